// What every browser test of a served screen needs: the host started on a free loopback port and
// stopped again, headless Chromium from this machine (never a downloaded one), and the page's
// accessibility tree as a screen reader gets it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, accessSync, constants, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { AxePuppeteer } from '@axe-core/puppeteer';

// axe-core's own script, injected into the page under test.
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// CHROMIUM names the browser; otherwise the first chromium on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH; install it or name it with CHROMIUM=');
}

export async function launchBrowser() {
  const userDataDir = mkdtempSync(join(tmpdir(), 'handset-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  // Chromium will not start as root with its sandbox; the project's users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, userDataDir });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// Starts a host with --serve on a free loopback port; resolves once it says where it serves.
export function startHost(program, args) {
  const child = spawn(program, [...args, '--serve', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const url = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /^serving (http:\/\/\S+)$/m.exec(output);
      if (found) resolve(found[1]);
    });
    exited.then(({ code }) => reject(new Error(`${program} exited (${code}) before serving: ${errors}`)));
  });
  return {
    url,
    pid: child.pid,
    output: () => output,
    errors: () => errors,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

// Serves program with args, opens its page and hands both to body; then closes the page and stops the
// host, which must end well.
export async function withServedPage(browser, program, args, body) {
  const served = startHost(program, args);
  try {
    const page = await openScreen(browser, await served.url);
    try {
      await body(page, served);
    } finally {
      await page.close();
    }
  } finally {
    const { code } = await served.stop();
    if (code !== 0) throw new Error(`${program} ended with ${code}: ${served.errors()}`);
  }
}

// Runs a program to its end; resolves with what it printed.
export function runProgram(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('error', reject);
    child.on('exit', (code) => resolve({ code, out, err }));
  });
}

// Sends one step as the page's own click would.
export async function sendStep(page, step) {
  const answer = await page.evaluate(async (body) => {
    const response = await fetch('/step', { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body });
    return { status: response.status, text: await response.text() };
  }, step);
  if (answer.status !== 200) throw new Error(`step "${step}": ${answer.status} ${answer.text}`);
}

// Opens the served page and waits until it follows the host's events.
export async function openScreen(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844 });
  await page.goto(url);
  await page.waitForSelector('body[data-live="true"]');
  return page;
}

// Chromium brings its accessibility tree up to date after the page changes, not with the change:
// reads the tree once a frame until found(tree) answers something, and answers that.
export async function waitForAccessible(page, found, frames = 600) {
  for (let frame = 0; frame < frames; ++frame) {
    const answer = found(await accessibilityTree(page));
    if (answer) return answer;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
  throw new Error(`the accessibility tree did not come to the state waited for in ${frames} frames`);
}

// The accessibility tree Chromium builds for the page, as nodes with role, name, description and
// states, and the elements directly below a node, skipping what a screen reader passes over.
export async function accessibilityTree(page) {
  const session = await page.createCDPSession();
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const describe = (node) => {
    const states = Object.fromEntries((node.properties || []).map((p) => [p.name, p.value.value]));
    return {
      role: node.role?.value,
      name: node.name?.value ?? '',
      description: node.description?.value,
      selected: states.selected === true,
      checked: states.checked,
      disabled: states.disabled === true,
      node,
    };
  };
  const passedOver = (node) => node.ignored || ['generic', 'none', 'StaticText', 'InlineTextBox'].includes(node.role?.value);
  const children = (node) => {
    const found = [];
    for (const id of node.childIds || []) {
      const child = byId.get(id);
      if (!child) continue;
      if (passedOver(child)) found.push(...children(child));
      else found.push(child);
    }
    return found;
  };
  return {
    find: (role, name) => nodes.filter((n) => !n.ignored && n.role?.value === role && n.name?.value === name).map(describe),
    findRole: (role) => nodes.filter((n) => !n.ignored && n.role?.value === role).map(describe),
    elementsBelow: (found) => children(found.node).map(describe),
  };
}

// Every rule axe-core has that the page breaks, whatever its impact, in the colour scheme asked for
// ("light" or "dark"): one line each, with the elements that break it.
export async function accessibilityViolations(page, scheme) {
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
  const { violations } = await new AxePuppeteer(page, axeSource).analyze();
  return violations.map((v) => `${scheme}: ${v.impact} ${v.id}: ${v.help} at ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// An element as a screen reader names it, with its role: 'button "Done"' (its label, else what it
// shows apart from what is hidden from the tree).
function describeElement(element) {
  const shown = element.cloneNode(true);
  for (const hidden of shown.querySelectorAll('[aria-hidden="true"]')) hidden.remove();
  const name = element.getAttribute('aria-label') ?? shown.textContent.trim().replace(/\s+/g, ' ');
  return `${element.getAttribute('role') ?? element.tagName.toLowerCase()} "${name}"`;
}

// Where focus is, described as above ("body" when it is nowhere).
export async function focusedName(page) {
  return page.evaluate(`(() => {
    const element = document.activeElement;
    return !element || element === document.body ? 'body' : (${describeElement})(element);
  })()`);
}

// The elements that match selector, described as above.
export async function elementNames(page, selector) {
  return page.evaluate(`[...document.querySelectorAll(${JSON.stringify(selector)})].map(${describeElement})`);
}

// Whether the page scrolls sideways at this width, with the browser's text size (its default font
// size, as its settings set it) at `textSize` percent.
export async function scrollsSideways(page, width, textSize) {
  const session = await page.createCDPSession();
  const fontSizes = (percent) => session.send('Page.setFontSizes', {
    fontSizes: { standard: (16 * percent) / 100, fixed: (13 * percent) / 100 },
  });
  try {
    await page.setViewport({ width, height: 844 });
    await fontSizes(textSize);
    return await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() =>
      resolve(document.documentElement.scrollWidth > document.documentElement.clientWidth))));
  } finally {
    await fontSizes(100);
    await page.setViewport({ width: 390, height: 844 });
    await session.detach();
  }
}
