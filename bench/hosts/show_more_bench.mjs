// The served student pane after Show More on 10,000 activities: how long from the click until
// Chromium has laid out and painted the full list. The anchor is the same list put into a page that
// has nothing else to do (the new screen's HTML set directly), so the ratio is what the step on the
// host, the event to the page and the swap of the screen add to Chromium's own work.
//
//   node bench/hosts/show_more_bench.mjs build/bench/bin/settings_host build/bench/bundles/EdviraSettings.bundle [ROUNDS]
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const kit = await import(new URL('../../tests/browser/lib/screen.mjs', import.meta.url));
const [host, bundle, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
const activities = 10000;

function world() {
  const contexts = Array.from({ length: 10 }, (_, i) => ({
    objectID: `ctx-${i}`, title: `Unit ${i + 1}`, type: 2, appIdentifier: 'app.mathquest' }));
  const start = Date.parse('2026-03-30T12:00:00Z');
  return {
    user: { roles: [1] }, browse_sync: false,
    apps: [{ appIdentifier: 'app.mathquest', bundleIdentifier: 'org.mathquest.MathQuest' }],
    contexts,
    activities: Array.from({ length: activities }, (_, i) => ({
      objectID: `act-${i}`, parentObjectID: `ctx-${i % 10}`,
      dateLastModified: new Date(start - i * 60000).toISOString().replace('.000Z', 'Z'),
      progress: (i % 100) / 100, duration: 60 + i, primaryActivityItemIdentifier: 'none', additionalActivityItems: [] })),
    items: [],
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const dir = mkdtempSync(join(tmpdir(), 'show-more-bench-'));
const file = join(dir, 'student_10000.json');
writeFileSync(file, JSON.stringify(world()));
const browser = await kit.launchBrowser();
const served = [];
const anchored = [];
try {
  for (let round = 0; round < rounds; ++round) {
    const running = kit.startHost(host, ['--bundle', bundle, '--lang', 'en', '--world', file]);
    const page = await kit.openScreen(browser.browser, await running.url);
    await page.waitForSelector('::-p-aria([name="Show More"][role="button"])');
    // From the click to the first frame painted after the full list is on the page.
    const took = await page.evaluate((count) => new Promise((resolve) => {
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (document.querySelectorAll('#screen button.row.link').length === count) {
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        }
      });
      observer.observe(document.body, { childList: true, subtree: true });
      document.querySelector('#screen button.row.button').click();
    }), activities);
    served.push(took);
    const screen = await page.$eval('#screen', (element) => element.outerHTML);
    anchored.push(await page.evaluate((html) => new Promise((resolve) => {
      document.getElementById('screen').outerHTML = '<main id="screen"></main>';
      requestAnimationFrame(() => {
        const start = performance.now();
        document.getElementById('screen').outerHTML = html;
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      });
    }), screen));
    await page.close();
    await running.stop();
  }
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
console.log(`show more on ${activities} activities, ${rounds} rounds (medians)`);
console.log(`  click to painted list: ${median(served).toFixed(0)} ms (target under 1000 ms)`);
console.log(`  anchor, the same list set in the page: ${median(anchored).toFixed(0)} ms`);
console.log(`  ratio: ${(median(served) / median(anchored)).toFixed(2)}`);
