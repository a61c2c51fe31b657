// The quick panel served to headless Chromium as keyboard and screen-reader users meet it: axe-core
// finds nothing before, during or after the countdown in either colour scheme; a walk with the
// keyboard alone finds focus on the control used after every key; the captions read the spoken word
// alone; the panel reflows at 320 CSS px and at 200% text without scrolling sideways.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

const kit = await import(process.env.HANDSET_BROWSER_KIT);
const host = process.env.QUICKPANE_HOST;

let browser;
before(async () => { browser = await kit.launchBrowser(); });
after(async () => { await browser?.close(); });

// On the virtual clock, so that each state stays as its step left it while it is looked at.
const withPanel = (args, body) => kit.withServedPage(browser.browser, host, ['--virtual-clock', ...args], body);
const selected = (page, name) => page.waitForFunction((wanted) => [...document.querySelectorAll('[role="option"]')]
  .find((option) => option.querySelector('.text').textContent === wanted)?.getAttribute('aria-selected') === 'true', {}, name);
const captions = (page, count) =>
  page.waitForFunction((n) => document.querySelectorAll('#captions li').length === n, {}, count);

// Each state of the panel, reached from the one before it by a step; then what shows it has come.
const states = [
  ['before the countdown', null, (page) => page.waitForSelector('#screen[data-counting-down="false"]')],
  ['during the countdown', 'tap record', (page) => captions(page, 1)],
  ['after the countdown', 'wait 4', (page) => page.waitForSelector('#screen[data-recording="true"]')],
];

test('axe-core finds nothing on the panel before, during and after the countdown, light or dark', async () => {
  for (const args of [[], ['--speech', 'browser']]) {
    await withPanel(args, async (page) => {
      // With speech, the Sound toggle is held to axe on.
      if (args.length > 0) {
        await page.locator('#sound').click();
        await page.waitForSelector('#sound[aria-pressed="true"]');
      }
      for (const [name, step, shown] of states) {
        if (step) await kit.sendStep(page, step);
        await shown(page);
        const found = [...await kit.accessibilityViolations(page, 'light'), ...await kit.accessibilityViolations(page, 'dark')];
        assert.deepEqual(found, [], `${name} ${args.join(' ')}`);
      }
    });
  }
});

test('a keyboard walk through the panel keeps focus on the control used', async () => {
  await withPanel([], async (page) => {
    const at = async (expected, what) => assert.equal(await kit.focusedName(page), expected, what);
    await page.waitForSelector('#screen [data-step]');
    assert.equal(await page.$$eval('h1', (found) => found.length), 1, 'one h1');

    await page.keyboard.press('Tab');
    await at('button "Start Recording"', 'Tab: the record button');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#screen[data-counting-down="true"]');
    await at('button "Cancel"', 'Enter on record: the same button, now Cancel');

    await page.keyboard.press('Tab');
    await at('option "Photos"', 'Tab: the selected destination');
    await page.keyboard.press('Tab');
    await at('option "Files"', 'Tab: the next destination');
    await page.keyboard.press('Space');
    await selected(page, 'Files');
    await at('option "Files"', 'Space on a destination: still on it, now selected');
    await page.keyboard.press('ArrowUp');
    await at('option "Photos"', 'ArrowUp: the destination above');
    await page.keyboard.press('Enter');
    await selected(page, 'Photos');
    await at('option "Photos"', 'Enter on a destination: still on it, now selected');

    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    await at('button "Cancel"', 'Shift+Tab: the record button');
    await page.keyboard.press('Space');
    await page.waitForSelector('#screen[data-counting-down="false"]');
    await at('button "Start Recording"', 'Space on Cancel: the same button, Start Recording again');
  });
});

test('the destinations are one listbox of options, and a caption reads the spoken word alone', async () => {
  await withPanel([], async (page) => {
    const options = await kit.waitForAccessible(page, (tree) => {
      const [list] = tree.find('listbox', 'Destinations');
      return list && tree.elementsBelow(list).map((e) => `${e.role} ${e.name} ${e.selected}`);
    });
    assert.deepEqual(options, ['option Photos true', 'option Files false', 'option Kinoro Live false']);

    await kit.sendStep(page, 'tap record');
    await captions(page, 1);
    assert.equal(await page.$eval('#captions time', (time) => time.textContent), '0.000', 'the time is seen');
    await kit.waitForAccessible(page, (tree) => tree.find('StaticText', '3').length > 0
      && tree.find('StaticText', '0.000').length === 0 && tree.find('StaticText', '“').length === 0);
  });
});

test('the panel does not scroll sideways at 320 CSS px or at 200% text', async () => {
  await withPanel(['--speech', 'browser'], async (page) => {
    for (const [name, step, shown] of states) {
      if (step) await kit.sendStep(page, step);
      await shown(page);
      for (const [width, text] of [[320, 100], [390, 200], [320, 200]]) {
        assert.equal(await kit.scrollsSideways(page, width, text), false, `${name} at ${width} px, ${text}% text`);
      }
    }
  });
});
