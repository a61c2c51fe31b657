// The served student pane with a long list, in headless Chromium, at each size of list (by default 100
// and 1,000,000 activities): Show More clicked, then a fling through 10,000 rows. Figures for each
// round, medians over the rounds:
// - answer to paint: from the host's answer (the screen event that carries the list, as the page
//   receives it) to the first frame painted after the list is on the page; beside it the click to
//   the answer, which is the host's own Show More;
// - frames: Chromium's own trace of the page's compositor during the fling (a quarter of a second a
//   screen's worth of rows... the whole fling in about 4 s): for each frame it presented, the time
//   it took to make, from the frame's start to its submission to the display (the figure with the
//   16 ms target), and the time since the one before (on the beat when it came at the next tick of
//   the display); and the page's main-thread tasks then;
// - DOM nodes (elements and text in the document) and page heap (V8's used heap), the most seen
//   after Show More and at every sample during the fling;
// - the host's peak resident memory (VmHWM), and the 1,000,000 figures against the 100 ones.
//
//   node bench/hosts/show_more_bench.mjs build/bench/bin/settings_host \
//        build/bench/lib/handset/EdviraSettings.bundle [ROUNDS] [SIZE,SIZE...]
import { existsSync, mkdirSync, readFileSync, renameSync, lstatSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const kit = await import(new URL('../../tests/browser/lib/screen.mjs', import.meta.url));
const { writeStudentWorld } = await import(new URL('../../tests/browser/lib/worlds.mjs', import.meta.url));
const [host, bundle, roundsText, sizesText] = process.argv.slice(2);
const rounds = Number(roundsText || 3);
const sizes = (sizesText || '100,1000000').split(',').map(Number);
const flung = 10000; // rows
const flingSpeed = 40000; // px/s: a screen's height in about 20 ms

// The benchmarks' own folder (as bench/scratch.h makes it); a world is written once per size.
function worldFile(activities) {
  const folder = join(tmpdir(), `handset-bench-${process.geteuid()}`);
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const stat = lstatSync(folder);
  if (!stat.isDirectory() || stat.uid !== process.geteuid() || (stat.mode & 0o077) !== 0) {
    throw new Error(`${folder}: not a folder of this user's alone`);
  }
  const file = join(folder, `handset_served_list_${activities}_v1.json`);
  if (!existsSync(file)) {
    const partial = `${file}.${process.pid}.partial`;
    writeStudentWorld(partial, Math.max(activities, 9));
    renameSync(partial, file);
  }
  return file;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const peakKiB = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// The frames the page's compositor presented during [from, to] (trace microseconds), and the
// page's main-thread tasks then. The page's renderer is the one that reported the most frames.
function frames(trace, from, to) {
  const events = trace.traceEvents;
  const reporters = events.filter((e) => e.name === 'PipelineReporter');
  const perPid = new Map();
  for (const e of reporters) perPid.set(e.pid, (perPid.get(e.pid) || 0) + 1);
  const pid = [...perPid].sort((a, b) => b[1] - a[1])[0][0];
  // A frame's stages are async events of its id, between its own begin and end; ids are reused.
  const open = new Map();
  const seen = new Set();
  const presented = [];
  const production = [];
  let dropped = 0;
  const timeline = events.filter((e) => e.pid === pid && (e.ph === 'b' || e.ph === 'e')
    && (e.name === 'PipelineReporter' || e.name === 'EndActivateToSubmitCompositorFrame'));
  timeline.sort((a, b) => a.ts - b.ts);
  for (const e of timeline) {
    const id = JSON.stringify(e.id2 ?? e.id);
    if (e.name === 'PipelineReporter' && e.ph === 'b') {
      open.set(id, { start: e, submitted: null });
      continue;
    }
    const frame = open.get(id);
    if (!frame) continue;
    if (e.name === 'EndActivateToSubmitCompositorFrame') {
      frame.submitted = e.ts;
      continue;
    }
    open.delete(id);
    if (frame.start.ts < from || e.ts > to) continue;
    const reported = frame.start.args?.frame_reporter ?? {};
    const state = reported.state ?? '';
    // a frame may be reported more than once (by each of its sources): counted once
    const key = `${reported.frame_source}:${reported.frame_sequence}`;
    if (seen.has(key)) continue;
    seen.add(key);
    if (state.startsWith('STATE_PRESENTED')) {
      presented.push(e.ts);
      if (frame.submitted !== null) production.push((frame.submitted - frame.start.ts) / 1000);
    } else if (state === 'STATE_DROPPED') {
      ++dropped;
    }
  }
  presented.sort((a, b) => a - b);
  const intervals = presented.slice(1).map((ts, i) => (ts - presented[i]) / 1000);
  const beat = 1000 / 60; // the display's
  const main = events.find((e) => e.name === 'thread_name' && e.pid === pid && e.args.name === 'CrRendererMain');
  const tasks = events.filter((e) => e.ph === 'X' && e.pid === pid && e.tid === main?.tid
    && e.name === 'ThreadControllerImpl::RunTask' && e.ts >= from && e.ts <= to).map((e) => e.dur / 1000);
  return {
    presented: presented.length,
    dropped,
    within16: production.length ? production.filter((ms) => ms <= 16).length / production.length : 0,
    productionP95: production.length ? quantile(production, 0.95) : 0,
    onBeat: intervals.length ? intervals.filter((ms) => ms < 1.5 * beat).length / intervals.length : 0,
    p95: intervals.length ? quantile(intervals, 0.95) : 0,
    taskP95: tasks.length ? quantile(tasks, 0.95) : 0,
    taskMax: tasks.length ? Math.max(...tasks) : 0,
  };
}

// Elements and text nodes in the document, and V8's used heap in MB.
async function size(page, session) {
  const nodes = await page.evaluate(() => {
    let count = 0;
    const walker = document.createTreeWalker(document, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) ++count;
    return count;
  });
  const { metrics } = await session.send('Performance.getMetrics');
  const heap = metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1e6;
  return { nodes, heap };
}

async function round(browser, activities) {
  const running = kit.startHost(host, ['--bundle', bundle, '--lang', 'en', '--world', worldFile(activities)]);
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 390, height: 844 });
    // Each screen event as the page receives it, before the page's own script handles it.
    await page.evaluateOnNewDocument(() => {
      window.screenEvents = [];
      const Events = window.EventSource;
      window.EventSource = class extends Events {
        constructor(...args) {
          super(...args);
          super.addEventListener('screen', () => window.screenEvents.push(performance.now()));
        }
      };
    });
    await page.goto(await running.url);
    await page.waitForSelector('body[data-live="true"]');
    await page.waitForSelector('::-p-aria([name="Show More"][role="button"])');
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    const shown = await page.evaluate((count) => new Promise((resolve) => {
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (!document.querySelector(`#screen ul.windowed[data-count="${count}"]`)) return;
        observer.disconnect();
        const listed = performance.now();
        const answer = window.screenEvents.filter((at) => at <= listed).at(-1);
        requestAnimationFrame(() => setTimeout(() => resolve({
          clickToAnswer: answer - start, answerToPaint: performance.now() - answer }), 0));
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
      document.querySelector('#screen li:last-child button.row').click();
    }), activities);
    const hostPeak = peakKiB(running.pid);
    let most = await size(page, session);

    // The fling: the mouse wheel through 10,000 rows of the list's room, sampled as it goes.
    const perRow = await page.$eval('#screen ul.windowed', (ul) => ul.getBoundingClientRect().height / Number(ul.dataset.count));
    const rows = Math.min(flung, activities - 15);
    await page.tracing.start({ categories: ['toplevel', 'benchmark', 'cc', 'disabled-by-default-devtools.timeline.frame'] });
    const clock = async () => (await session.send('Runtime.evaluate', { expression: 'performance.timeOrigin + performance.now()', returnByValue: true })).result.value;
    const gestureStart = await clock();
    let flinging = true;
    const sampling = (async () => {
      while (flinging) {
        const now = await size(page, session).catch(() => most);
        most = { nodes: Math.max(most.nodes, now.nodes), heap: Math.max(most.heap, now.heap) };
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    })();
    await session.send('Input.synthesizeScrollGesture', { x: 195, y: 500, yDistance: -Math.round(rows * perRow),
      speed: flingSpeed, gestureSourceType: 'mouse' });
    const gestureEnd = await clock();
    flinging = false;
    await sampling;
    // The trace holds the fling alone: it starts just before and stops just after.
    const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString());
    const span = gestureEnd - gestureStart;
    const frameFigures = frames(trace, -Infinity, Infinity);
    const reached = await page.evaluate(() => {
      const li = [...document.querySelectorAll('#screen ul.windowed > li')].find((row) => row.getBoundingClientRect().bottom > 0);
      return Number(li?.getAttribute('aria-posinset'));
    });
    return { ...shown, ...frameFigures, ...most, hostPeak, reached, flingMs: span };
  } finally {
    await page.close();
    await running.stop();
  }
}

// The anchor: the same fling over the same rows written whole into a file by --html (12,000
// activities), a page with no script and nothing to ask for: Chromium's own frames for these rows.
function anchorFile() {
  const file = join(tmpdir(), `handset-bench-${process.geteuid()}`, 'handset_served_list_anchor_v1.html');
  if (!existsSync(file)) {
    const made = spawnSync(host, ['--bundle', bundle, '--lang', 'en', '--world', worldFile(12000), '-c', 'tap 9',
      '--html', `${file}.partial`], { stdio: 'ignore' });
    if (made.status !== 0) throw new Error('the anchor page could not be written');
    renameSync(`${file}.partial`, file);
  }
  return file;
}

async function anchor(browser) {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 390, height: 844 });
    await page.goto(`file://${anchorFile()}`);
    const session = await page.createCDPSession();
    await page.tracing.start({ categories: ['toplevel', 'benchmark', 'cc', 'disabled-by-default-devtools.timeline.frame'] });
    await session.send('Input.synthesizeScrollGesture', { x: 195, y: 500, yDistance: -flung * 56, speed: flingSpeed,
      gestureSourceType: 'mouse' });
    return frames(JSON.parse(Buffer.from(await page.tracing.stop()).toString()), -Infinity, Infinity);
  } finally {
    await page.close();
  }
}

for (const activities of sizes) worldFile(activities);
anchorFile();
const browser = await kit.launchBrowser();
const results = new Map(sizes.map((n) => [n, []]));
const anchors = [];
try {
  for (let r = 0; r < rounds; ++r) {
    anchors.push(await anchor(browser.browser));
    const order = r % 2 ? [...sizes].reverse() : sizes;
    for (const activities of order) results.get(activities).push(await round(browser.browser, activities));
  }
} finally {
  await browser.close();
}

const figures = [
  ['clickToAnswer', 'click to the host\'s answer', 'ms', 0],
  ['answerToPaint', 'answer to painted rows (target 200 ms)', 'ms', 1],
  ['within16', 'fling: frames made within 16 ms (target 95%)', '%', 1],
  ['productionP95', 'fling: frame made, p95', 'ms', 1],
  ['onBeat', 'fling: frames on the next beat after the last', '%', 1],
  ['p95', 'fling: time between frames, p95', 'ms', 1],
  ['dropped', 'fling: frames dropped', '', 0],
  ['taskP95', 'fling: main-thread task, p95', 'ms', 2],
  ['taskMax', 'fling: main-thread task, longest', 'ms', 1],
  ['nodes', 'DOM nodes, most (target 3,000)', '', 0],
  ['heap', 'page heap, most (target 50 MB)', 'MB', 1],
  ['hostPeak', 'host peak resident', 'MiB', 0],
  ['reached', 'first row in view after the fling', '', 0],
];
const medians = new Map(sizes.map((n) => [n, Object.fromEntries(figures.map(([key]) => [key, median(results.get(n).map((x) => x[key]))]))]));
console.log(`served list, ${rounds} rounds (medians), a fling of ${flung} rows at ${flingSpeed} px/s`);
const anchored = (key) => median(anchors.map((a) => a[key]));
console.log(`anchor, the same rows all in a page of no script: frames made within 16 ms ${(anchored('within16') * 100).toFixed(1)}%, `
  + `on the beat ${(anchored('onBeat') * 100).toFixed(1)}%, time between frames p95 ${anchored('p95').toFixed(1)} ms`);
console.log(['figure'.padEnd(44), ...sizes.map((n) => String(n).padStart(12)), sizes.length > 1 ? '       ratio' : ''].join(''));
for (const [key, label, unit, digits] of figures) {
  const shown = sizes.map((n) => {
    let value = medians.get(n)[key];
    if (unit === '%') value *= 100;
    if (key === 'hostPeak') value /= 1024;
    return `${value.toFixed(digits)}${unit === '%' ? '%' : ''}`.padStart(12);
  });
  const first = medians.get(sizes[0])[key];
  const last = medians.get(sizes.at(-1))[key];
  const ratio = sizes.length > 1 && first > 0 ? (last / first).toFixed(2).padStart(12) : '';
  console.log([`${label}${unit && unit !== '%' ? ` (${unit})` : ''}`.padEnd(44), ...shown, ratio].join(''));
}
