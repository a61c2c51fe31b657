// The settings pane served to headless Chromium, used with the mouse as a person would: a student's
// walk through the list, Show More, an activity, back, the privacy sheet and Done; and a teacher's
// switch whose write fails, seen to go back by itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

const kit = await import(process.env.HANDSET_BROWSER_KIT);
const host = process.env.SETTINGS_HOST;
const bundle = ['--bundle', process.env.EDVIRA_SETTINGS_BUNDLE_DIR, '--lang', 'en'];

let browser;
before(async () => { browser = await kit.launchBrowser(); });
after(async () => { await browser?.close(); });

const withPane = (world, body, more = []) =>
  kit.withServedPage(browser.browser, host, [...bundle, '--world', world, ...more], body);

// The names of the list's rows a screen reader finds, in order.
async function rowNames(page) {
  return page.$$eval('#screen .group li > *', (rows) => rows.map((row) => row.querySelector('.title').textContent));
}

async function pageShown(page, name) {
  await page.waitForSelector(`#screen[data-page="${name}"]`);
}

test('a student walks through the list, an activity and the privacy sheet', async () => {
  await withPane(process.env.STUDENT_WORLD, async (page, served) => {
    await page.waitForSelector('::-p-aria([name="Show More"][role="button"])');
    let names = await rowNames(page);
    assert.equal(names.length, 9, names.join(' | '));
    assert.equal(names.at(-1), 'Show More');

    await page.locator('::-p-aria([name="Show More"][role="button"])').click();
    await page.waitForFunction(() => document.querySelectorAll('#screen button.row.link').length === 20);
    assert.equal((await rowNames(page)).includes('Show More'), false);

    await page.locator('#screen button.row.link').click();
    await pageShown(page, 'EDVSettingsActivityDetailController');
    names = await rowNames(page);
    assert.deepEqual(names.slice(0, 2), ['Progress', 'Time Spent']);

    await page.locator('::-p-aria([name="‹ Back"][role="button"])').click();
    await pageShown(page, 'EDVEdviraSettingsController');
    await page.waitForFunction(() => document.querySelectorAll('#screen button.row.link').length === 20);

    await page.locator('#screen .footer a').click();
    await page.waitForSelector('::-p-aria([role="dialog"])');
    await kit.waitForAccessible(page, (tree) => tree.find('dialog', 'Classwork & Privacy').length === 1);
    const text = await page.$eval('#screen .sheet .document', (doc) => doc.textContent);
    assert.match(text, /What apps report/);

    await page.locator('::-p-aria([name="Done"][role="button"])').click();
    await page.waitForFunction(() => document.querySelector('#screen .sheet') === null);
    assert.match(served.output(), /^> tap 9$/m);
    assert.match(served.output(), /^> done$/m);
  });
});

test('a switch whose write fails goes back by itself', async () => {
  // On the virtual clock, so that the switch stays on until the step that lets the time pass.
  await withPane(process.env.TEACHER_WRITE_FAILS_WORLD, async (page) => {
    const sync = '::-p-aria([name="Sync Browsed Contexts"][role="switch"])';
    await page.waitForSelector(sync);
    const checked = () => page.$eval('[role="switch"]', (s) => s.getAttribute('aria-checked'));
    assert.equal(await checked(), 'false');

    await page.locator(sync).click();
    // The write is refused half a second later on the host's clock: until then the switch is on.
    await page.waitForFunction(() => document.querySelector('[role="switch"]').getAttribute('aria-checked') === 'true');
    await kit.sendStep(page, 'wait 1');
    await page.waitForFunction(() => document.querySelector('[role="switch"]').getAttribute('aria-checked') === 'false');
    await kit.waitForAccessible(page, (tree) => tree.find('switch', 'Sync Browsed Contexts')[0]?.checked === 'false');
  }, ['--virtual-clock']);
});

test('the page speaks the pane\'s language', async () => {
  const german = ['--bundle', process.env.EDVIRA_SETTINGS_BUNDLE_DIR, '--lang', 'de', '--world', process.env.STUDENT_WORLD];
  await kit.withServedPage(browser.browser, host, german, async (page) => {
    await page.waitForSelector('#screen button.row.link');
    const top = await page.evaluate(() => ({
      lang: document.documentElement.lang, title: document.title, heading: document.querySelector('h1').textContent,
    }));
    assert.deepEqual(top, { lang: 'de', title: 'Einstellungen', heading: 'Einstellungen' });
    await page.locator('#screen button.row.link').click();
    await pageShown(page, 'EDVSettingsActivityDetailController');
    const back = await page.$eval('#screen button.back', (button) => button.textContent);
    assert.match(back, /Zurück/);
  });
});
