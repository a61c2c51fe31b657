// Makes the README's pictures of the served screens in headless Chromium: the teacher's pane, the
// student's list, an activity, the privacy sheet, and the quick panel counting down. The hosts find
// their plug-ins beside themselves, as in the build and install trees.
//
//   node scripts/screenshots.mjs [BIN [OUT]]   # BIN: the built programs, default build/release/bin;
//                                              # OUT: where the pictures go, default docs/images
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const kit = await import(join(root, 'tests/browser/lib/screen.mjs'));
const bin = resolve(process.argv[2] || join(root, 'build/release/bin'));
const samples = join(root, 'platform/settings_host/samples');
const out = resolve(process.argv[3] || join(root, 'docs/images'));
mkdirSync(out, { recursive: true });

const browser = await kit.launchBrowser();
async function serve(program, args, shots) {
  const running = kit.startHost(join(bin, program), args);
  try {
    const page = await kit.openScreen(browser.browser, await running.url);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    for (const [name, reach] of shots) {
      await reach(page);
      const phone = await page.$('.phone');
      await phone.screenshot({ path: join(out, `${name}.png`) });
      console.log(join(out, `${name}.png`));
    }
    await page.close();
  } finally {
    await running.stop();
  }
}

try {
  const pane = (world) => ['--lang', 'en', '--world', join(samples, world)];
  await serve('settings_host', pane('teacher.json'), [
    ['teacher', (page) => page.waitForSelector('[role="switch"]')],
  ]);
  await serve('settings_host', pane('student_20.json'), [
    ['student_list', (page) => page.waitForSelector('#screen button.row.link')],
    ['activity_detail', async (page) => {
      await page.locator('#screen button.row.link').click();
      await page.waitForSelector('#screen[data-page="EDVSettingsActivityDetailController"]');
    }],
    ['privacy_sheet', async (page) => {
      await page.locator('#screen button.back').click();
      await page.waitForSelector('#screen[data-page="EDVEdviraSettingsController"] .footer a');
      await page.locator('#screen .footer a').click();
      await page.waitForSelector('#screen .sheet');
    }],
  ]);
  // On the virtual clock the countdown stays where the steps left it: at "2", one second in.
  await serve('quickpane_host', ['--virtual-clock', '-c', 'tap record; wait 1'], [
    ['quick_panel_countdown', (page) => page.waitForFunction(
      () => document.querySelectorAll('#captions li').length === 2
        && document.querySelector('#screen').dataset.countingDown === 'true')],
  ]);
} finally {
  await browser.close();
}
