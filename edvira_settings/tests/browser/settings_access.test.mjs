// The settings pane served to headless Chromium as keyboard and screen-reader users meet it: axe-core
// finds nothing on any state of the page in either colour scheme; each page has one h1, and the
// privacy sheet's headings and list are headings and a list; a walk with the keyboard alone finds
// focus where the person is after every key; the page reflows at 320 CSS px and at 200% text without
// scrolling sideways.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

const kit = await import(process.env.HANDSET_BROWSER_KIT);
const host = process.env.SETTINGS_HOST;
const bundle = ['--bundle', process.env.EDVIRA_SETTINGS_BUNDLE_DIR, '--lang', 'en'];
const samples = process.env.SETTINGS_SAMPLES;

let browser;
before(async () => { browser = await kit.launchBrowser(); });
after(async () => { await browser?.close(); });

// On the virtual clock, so that each state stays as its step left it (a world without a user loading).
const withPane = (world, body) =>
  kit.withServedPage(browser.browser, host, [...bundle, '--virtual-clock', '--world', `${samples}/${world}`], body);

const linkRows = (page) => page.$$eval('#screen button.row.link', (rows) => rows.length);
const waitForRows = (page, count) =>
  page.waitForFunction((n) => document.querySelectorAll('#screen button.row.link').length === n, {}, count);
const waitForPage = (page, name) => page.waitForSelector(`#screen[data-page="${name}"]`);
const detailPage = 'EDVSettingsActivityDetailController';
const listPage = 'EDVEdviraSettingsController';

// Each state of the pane, reached from the one before it by a step; then what shows it has come.
const studentStates = [
  ['the student list', null, (page) => waitForRows(page, 8)],
  ['Show More', 'tap 9', (page) => waitForRows(page, 20)],
  ['an activity', 'tap 1', (page) => waitForPage(page, detailPage)],
  ['the list again', 'back', (page) => waitForPage(page, listPage)],
  ['the privacy sheet', 'link', (page) => page.waitForSelector('#screen .sheet .document')],
];

async function violationsOf(page) {
  return [...await kit.accessibilityViolations(page, 'light'), ...await kit.accessibilityViolations(page, 'dark')];
}

test('axe-core finds nothing on any state of the pane, light or dark', async () => {
  await withPane('student_20.json', async (page) => {
    for (const [name, step, shown] of studentStates) {
      if (step) await kit.sendStep(page, step);
      await shown(page);
      assert.deepEqual(await violationsOf(page), [], name);
    }
  });
  for (const [name, world, shown] of [
    ['a teacher', 'teacher.json', (page) => page.waitForSelector('[role="switch"]')],
    ['an empty world', 'neither_role.json', (page) => page.waitForSelector('#screen .status')],
    ['a world without a user, loading', 'no_user.json', (page) => page.waitForSelector('#screen .status')],
  ]) {
    await withPane(world, async (page) => {
      await shown(page);
      assert.deepEqual(await violationsOf(page), [], name);
    });
  }
});

test('each page has one h1, and an activity is headed by the row that opened it', async () => {
  await withPane('student_20.json', async (page) => {
    await waitForRows(page, 8);
    const firstRow = await page.$eval('#screen button.row.link .title', (title) => title.textContent);
    const headings = () => page.$$eval('h1', (found) => found.filter((h) => h.checkVisibility() && !h.closest('[inert]'))
      .map((h) => h.textContent));
    assert.equal((await headings()).length, 1);
    await kit.sendStep(page, 'tap 1');
    await waitForPage(page, detailPage);
    assert.deepEqual(await headings(), [firstRow]);
    await kit.sendStep(page, 'back');
    await waitForPage(page, listPage);
    await kit.sendStep(page, 'link');
    await page.waitForSelector('#screen .sheet');
    assert.deepEqual(await headings(), ['Classwork & Privacy']);
    // The document's headings and its list are headings and a list, as its RTF marks them.
    const outline = await page.$$eval('#screen .sheet .document > :is(h2, h3, ul)', (parts) => parts.map((part) =>
      (part.tagName === 'UL' ? `ul ${[...part.children].map((li) => li.textContent.split(',')[0].split(' ').slice(0, 3).join(' ')).join(' | ')}`
        : `${part.tagName.toLowerCase()} ${part.textContent}`)));
    assert.deepEqual(outline, [
      'h2 Classwork & Privacy', 'h3 What apps report',
      'ul The activities you | How far along | Results the app',
      'h3 What is not reported', 'h3 Who can see your progress', 'h3 Seeing it for yourself', 'h3 Questions',
    ]);
  });
});

test('a keyboard walk through the student list finds focus where the person is after every key', async () => {
  await withPane('student_20.json', async (page) => {
    await waitForRows(page, 8);
    const [firstRow, secondRow] = await kit.elementNames(page, '#screen button.row.link');
    const title = await page.$eval('#screen button.row.link .title', (t) => t.textContent);
    const at = async (expected, what) => assert.equal(await kit.focusedName(page), expected, what);

    await page.keyboard.press('Tab');
    await at(firstRow, 'Tab: the first row');
    await page.keyboard.press('Tab');
    await at(secondRow, 'Tab: the second row');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    await at(firstRow, 'Shift+Tab: the first row again');

    await page.keyboard.press('Enter');
    await waitForPage(page, detailPage);
    await at(`h1 "${title}"`, 'Enter on a row: the activity\'s heading');
    await page.keyboard.press('Escape');
    await waitForPage(page, listPage);
    await at(firstRow, 'Escape: back on the row that opened the activity');

    await page.keyboard.press('Enter');
    await waitForPage(page, detailPage);
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    await at('button "‹ Back"', 'Shift+Tab from the heading: Back');
    await page.keyboard.press('Enter');
    await waitForPage(page, listPage);
    await at(firstRow, 'Enter on Back: back on the row that opened the activity');

    for (let row = 2; row <= 9; ++row) await page.keyboard.press('Tab');
    await at('button "Show More"', 'Tab to the ninth row');
    await page.keyboard.press('Enter');
    await waitForRows(page, 20);
    const ninth = (await kit.elementNames(page, '#screen button.row.link'))[8];
    await at(ninth, 'Enter on Show More: the row now in its place');

    while ((await kit.focusedName(page)).startsWith('button')) await page.keyboard.press('Tab');
    await at('a "About Classwork & Privacy…"', 'Tab past the last row: the footer link');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#screen .sheet');
    await at('h1 "Classwork & Privacy"', 'Enter on the link: the sheet\'s heading');
    await page.keyboard.press('Tab');
    await at('button "Done"', 'Tab: Done');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#screen .sheet'));
    await at('a "About Classwork & Privacy…"', 'Escape: the sheet closed, back on the link');

    await page.keyboard.press('Enter');
    await page.waitForSelector('#screen .sheet');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !document.querySelector('#screen .sheet'));
    await at('a "About Classwork & Privacy…"', 'Space on Done: back on the link');
    assert.equal(await linkRows(page), 20);
  });
});

test('Space on a switch keeps focus on it, and its new state is read there', async () => {
  await withPane('teacher.json', async (page) => {
    await page.waitForSelector('[role="switch"]');
    await page.keyboard.press('Tab');
    await assert.doesNotReject(page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'switch'));
    const name = await kit.focusedName(page);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-checked') === 'true');
    assert.equal(await kit.focusedName(page), name);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-checked') === 'false');
    assert.equal(await kit.focusedName(page), name);
  });
});

// WCAG's contrast ratio of two computed colours ("rgb(r, g, b)").
function contrast(one, two) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(one), luminance(two)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// axe judges text; a switch's track and knob are its state, and need 3:1 against what is beside them.
test('a switch stands out from its row, and its knob from its track, off and on, light and dark', async () => {
  await withPane('teacher.json', async (page) => {
    await page.waitForSelector('[role="switch"]');
    const colours = () => page.$eval('[role="switch"] .knob', (knob) => ({
      row: getComputedStyle(knob.closest('ul')).backgroundColor,
      track: getComputedStyle(knob).backgroundColor,
      knob: getComputedStyle(knob, '::after').backgroundColor,
    }));
    for (const scheme of ['light', 'dark']) {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      for (const on of ['false', 'true']) {
        if ((await page.$eval('[role="switch"]', (s) => s.getAttribute('aria-checked'))) !== on) {
          await kit.sendStep(page, 'toggle 1');
          await page.waitForSelector(`[role="switch"][aria-checked="${on}"]`);
        }
        const seen = await colours();
        const what = `${scheme}, on ${on}: ${JSON.stringify(seen)}`;
        assert.ok(contrast(seen.track, seen.row) >= 3, `track against the row, ${what}`);
        assert.ok(contrast(seen.knob, seen.track) >= 3, `knob against the track, ${what}`);
      }
    }
  });
});

test('no page scrolls sideways at 320 CSS px or at 200% text', async () => {
  await withPane('student_20.json', async (page) => {
    for (const [name, step, shown] of studentStates) {
      if (step) await kit.sendStep(page, step);
      await shown(page);
      for (const [width, text] of [[320, 100], [390, 200], [320, 200]]) {
        assert.equal(await kit.scrollsSideways(page, width, text), false, `${name} at ${width} px, ${text}% text`);
      }
    }
  });
});
