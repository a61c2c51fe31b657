// What the served pane's events promise a page: the first screen a page hears is the host's screen as
// it is now, never an older one that it was published before.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

const kit = await import(process.env.HANDSET_BROWSER_KIT);
const host = process.env.SETTINGS_HOST;
const bundle = ['--bundle', process.env.EDVIRA_SETTINGS_BUNDLE_DIR, '--lang', 'en'];

let browser;
before(async () => { browser = await kit.launchBrowser(); });
after(async () => { await browser?.close(); });

test('a user that loads slowly: the page shows the switch, not "Loading…"', async () => {
  await kit.withServedPage(browser.browser, host, [...bundle, '--world', process.env.SLOW_USER_WORLD], async (page) => {
    // The first screen of the event stream has been shown.
    await page.waitForSelector('body[data-version]');
    const screen = await page.$eval('#screen', (element) => element.textContent);
    assert.doesNotMatch(screen, /Loading/);
    await page.waitForSelector('::-p-aria([name="Sync Browsed Contexts"][role="switch"])');
  });
});
