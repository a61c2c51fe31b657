// A student's list of 5,000 activities served to headless Chromium: the page holds only the rows
// near the screen and asks the host for the others; a screen reader hears the list's real length;
// the keyboard reaches every row; a live update leaves the screen where it was; and a range the host
// cannot answer is refused without harm.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const kit = await import(process.env.HANDSET_BROWSER_KIT);
const { writeStudentWorld } = await import(new URL('worlds.mjs', `file://${process.env.HANDSET_BROWSER_KIT}`));
const host = process.env.SETTINGS_HOST;
const bundle = ['--bundle', process.env.EDVIRA_SETTINGS_BUNDLE_DIR, '--lang', 'en'];
const activities = 5000;

let browser;
let dir;
let world;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'long-list-test-'));
  // one context each, so that every row's title is its own
  world = writeStudentWorld(join(dir, 'student_5000.json'), activities, activities);
  browser = await kit.launchBrowser();
});
after(async () => {
  await browser?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// The whole list served, after Show More (unless the test shows more itself).
async function withLongList(body, { showMore = true } = {}) {
  await kit.withServedPage(browser.browser, host, [...bundle, '--world', world], async (page, served) => {
    await page.waitForSelector('::-p-aria([name="Show More"][role="button"])');
    if (showMore) {
      await kit.sendStep(page, 'tap 9');
      await page.waitForSelector(`#screen ul.windowed[data-count="${activities}"]`);
    }
    await body(page, served);
  });
}

// The rows the page holds and those on the screen, by place in the list.
const rowsHeld = (page) => page.$$eval('#screen ul.windowed > li', (rows) => rows.map((li) => {
  const box = li.getBoundingClientRect();
  return { at: Number(li.getAttribute('aria-posinset')), size: li.getAttribute('aria-setsize'),
    title: li.querySelector('.title').textContent, top: box.top, inView: box.bottom > 0 && box.top < innerHeight };
}));

// Waits until every row on the screen is held, and answers the rows held.
async function settled(page) {
  await page.waitForFunction(() => {
    const ul = document.querySelector('#screen ul.windowed');
    const height = ul.getBoundingClientRect().height / Number(ul.dataset.count);
    const top = ul.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / height));
    const last = Math.min(Number(ul.dataset.count) - 1, Math.floor((innerHeight - top) / height) - 1);
    const held = new Set([...ul.children].map((li) => Number(li.getAttribute('aria-posinset'))));
    for (let at = first + 1; at <= last + 1; ++at) if (!held.has(at)) return false;
    return true;
  });
  return rowsHeld(page);
}

// The rows of `show` on the same list: number, kind, title and subtitle.
async function shownRows() {
  const { code, out } = await kit.runProgram(host, [...bundle, '--world', world, '-c', 'tap 9; show']);
  assert.equal(code, 0);
  const rows = new Map();
  for (const line of out.split('\n')) {
    const found = /^ {4}(\d+) {2}(\w+) {2}"([^"]*)"(?: {2}subtitle: "([^"]*)")?/.exec(line);
    if (found) rows.set(Number(found[1]), { kind: found[2], title: found[3], subtitle: found[4] });
  }
  return rows;
}

const focusedRow = (page) => page.evaluate(() => {
  const li = document.activeElement?.closest('#screen ul > li');
  return li ? { at: Number(li.getAttribute('aria-posinset')), size: li.getAttribute('aria-setsize'),
    title: li.querySelector('.title').textContent } : null;
});
const waitForFocus = (page, at) => page.waitForFunction(
  (want) => document.activeElement?.closest('#screen ul > li')?.getAttribute('aria-posinset') === String(want), {}, at);

test('the page holds a window of the list, each row with its place in the whole', async () => {
  await withLongList(async (page) => {
    const height = await page.$eval('#screen ul.windowed', (ul) => ul.getBoundingClientRect().height);
    let rows = await settled(page);
    const rowHeight = height / activities;
    assert.ok(rowHeight > 40 && rowHeight < 80, `rows of ${rowHeight} px`);
    // the screen's rows and at most three screens' worth either side
    const most = 8 * Math.ceil(844 / rowHeight);
    assert.ok(rows.length <= most, `${rows.length} rows in the page`);
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight * 0.75));
    rows = await settled(page);
    assert.ok(rows.length <= most, `${rows.length} rows in the page`);
    for (const row of rows) {
      assert.equal(row.size, String(activities));
      assert.equal(row.title, `Unit ${row.at}`);
    }
    assert.ok(rows.some((row) => row.inView && row.at > 3700 && row.at < 3800), JSON.stringify(rows.map((r) => r.at)));
    // The footer follows the whole list.
    const footer = await page.$eval('#screen .footer', (p) => p.getBoundingClientRect().top + scrollY);
    const end = await page.$eval('#screen ul.windowed', (ul) => ul.getBoundingClientRect().bottom + scrollY);
    assert.ok(footer >= end, `footer at ${footer}, list ends at ${end}`);
  });
});

test('the keyboard alone reaches the end of the list and comes back', async () => {
  await withLongList(async (page) => {
    await page.keyboard.press('Tab');
    assert.deepEqual(await focusedRow(page), { at: 1, size: '9', title: 'Unit 1' });
    await page.keyboard.press('End');
    await waitForFocus(page, 9);
    await page.keyboard.press('Enter');
    await page.waitForSelector(`#screen ul.windowed[data-count="${activities}"]`);
    if (!(await focusedRow(page))) await page.keyboard.press('Tab');
    await page.keyboard.press('Home');
    await waitForFocus(page, 1);
    assert.deepEqual(await focusedRow(page), { at: 1, size: String(activities), title: 'Unit 1' });
    await page.keyboard.press('ArrowDown');
    await waitForFocus(page, 2);
    await page.keyboard.press('PageDown');
    const paged = (await focusedRow(page)).at;
    assert.ok(paged > 10 && paged < 20, `Page Down went to row ${paged}`);

    await page.keyboard.press('End');
    await waitForFocus(page, activities);
    assert.deepEqual(await focusedRow(page), { at: activities, size: String(activities), title: `Unit ${activities}` });
    const last = await page.$eval(`#screen ul.windowed > li[aria-posinset="${activities}"]`,
      (li) => ({ text: li.textContent, bottom: li.getBoundingClientRect().bottom, top: li.getBoundingClientRect().top }));
    assert.match(last.text, new RegExp(`^MUnit ${activities}Mar \\d+, 2026 · Unit›$`));
    assert.ok(last.top >= 0 && last.bottom <= 844, `the last row at ${last.top} to ${last.bottom}`);

    await page.keyboard.press('ArrowUp');
    await waitForFocus(page, activities - 1);
    await page.keyboard.press('PageUp');
    const up = (await focusedRow(page)).at;
    assert.ok(up < activities - 10 && up > activities - 20, `Page Up went to row ${up}`);

    // The focused row stays in the page while the screen scrolls far away from it.
    await page.evaluate(() => window.scrollTo(0, 0));
    await settled(page);
    assert.equal((await focusedRow(page))?.at, up);

    await page.keyboard.press('Home');
    await waitForFocus(page, 1);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#screen[data-page="EDVSettingsActivityDetailController"]');
  }, { showMore: false });
});

test('the accessibility tree has the rows in view as show has them', async () => {
  await withLongList(async (page) => {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    const rows = await settled(page);
    const shown = await shownRows();
    const inView = rows.filter((row) => row.inView).map((row) => row.at);
    assert.ok(inView.length > 10, `${inView.length} rows in view`);
    const items = await kit.waitForAccessible(page, (tree) => {
      const [list] = tree.findRole('list');
      const found = list ? tree.elementsBelow(list) : [];
      return found.length === rows.length
        ? found.map((item) => ({ ...item, elements: tree.elementsBelow(item) })) : null;
    });
    // The rows the page holds, in the order it holds them, are the list's items.
    rows.forEach((row, index) => {
      const item = items[index];
      assert.equal(item.role, 'listitem');
      if (!inView.includes(row.at)) return;
      const expected = shown.get(row.at);
      assert.equal(expected.kind, 'link');
      assert.deepEqual(item.elements.map((e) => [e.role, e.name]), [['button', `${expected.title} ${expected.subtitle}`]]);
    });
  });
});

test('a live update while scrolled halfway keeps the first row in view where it was', async () => {
  await withLongList(async (page) => {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2 + 17));
    const before = (await settled(page)).find((row) => row.inView);
    const screens = await page.evaluate(() => document.body.dataset.screen);
    await kit.sendStep(page, 'reload');
    await page.waitForFunction((seen) => document.body.dataset.screen !== seen, {}, screens);
    const after = (await settled(page)).find((row) => row.inView);
    assert.deepEqual(after, before);
  });
});

test('back from a row far down the list, the screen shows the rows around it and it has the focus', async () => {
  await withLongList(async (page) => {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight * 0.6));
    const rows = await settled(page);
    const before = rows.find((row) => row.inView);
    const tapped = rows.filter((row) => row.inView)[5];
    await page.locator(`#screen li[aria-posinset="${tapped.at}"] button`).click();
    await page.waitForSelector('#screen[data-page="EDVSettingsActivityDetailController"]');
    await page.locator('::-p-aria([name="‹ Back"][role="button"])').click();
    await page.waitForSelector('#screen[data-page="EDVEdviraSettingsController"]');
    await waitForFocus(page, tapped.at);
    assert.deepEqual((await settled(page)).find((row) => row.inView), before);
    assert.equal((await focusedRow(page)).title, tapped.title);
  });
});

test('the windowed list breaks no rule of axe-core', async () => {
  await withLongList(async (page) => {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 3));
    await settled(page);
    assert.deepEqual([...await kit.accessibilityViolations(page, 'light'), ...await kit.accessibilityViolations(page, 'dark')], []);
  });
});

test('a range out of bounds or malformed is refused, and the host goes on', async () => {
  await withLongList(async (page) => {
    const list = await page.$eval('#screen ul.windowed', (ul) => ul.dataset.list);
    const statuses = await page.evaluate(async (queries) => {
      const answered = [];
      for (const query of queries) answered.push((await fetch(`/rows?${query}`)).status);
      return answered;
    }, [`list=${list}&from=${activities}&count=1`, `list=${list}&from=${activities - 1}&count=2`,
      `list=${list}&from=0&count=0`, `list=${list}&from=0&count=100000`, `list=${list}&from=-1&count=1`,
      `list=${list}&from=0`, 'list=9.9&from=0&count=1', `list=${list}&from=0&count=1&count=2`, '']);
    assert.deepEqual(statuses, [400, 400, 400, 400, 400, 400, 400, 400, 400]);
    const last = await page.evaluate(async (query) => (await fetch(`/rows?${query}`)).text(),
      `list=${list}&from=${activities - 1}&count=1`);
    assert.match(last, new RegExp(`aria-posinset="${activities}"[^>]*><button class="row link" data-step="tap ${activities}">`));
    await kit.sendStep(page, 'show');
  });
});
