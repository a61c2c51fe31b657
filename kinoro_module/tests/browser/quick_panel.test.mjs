// The quick panel served to headless Chromium: served, it runs on the real clock and the countdown
// goes on by itself; on the virtual clock its captions appear one second apart on the host's clock,
// and the accessibility tree Chromium builds gives, element for element, what quickpane_host show
// prints for the same steps, with KinoroModule and without it; a caption's sound is a WAV file the
// page fetches, behind a Sound toggle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

const kit = await import(process.env.HANDSET_BROWSER_KIT);
const host = process.env.QUICKPANE_HOST;

let browser;
before(async () => { browser = await kit.launchBrowser(); });
after(async () => { await browser?.close(); });

const withPanel = (args, body) => kit.withServedPage(browser.browser, host, args, body);

test('served, the countdown goes on by itself on the real clock', async () => {
  await withPanel([], async (page) => {
    await page.locator('::-p-aria([name="Start Recording"][role="button"])').click();
    await page.waitForFunction(() => document.querySelectorAll('#captions li').length === 4, { timeout: 20000 });
    const captions = await page.$$eval('#captions li', (items) =>
      items.map((li) => ({ at: Number(li.querySelector('time').textContent), text: li.querySelector('q').textContent })));
    assert.deepEqual(captions.map((c) => c.text), ['3', '2', '1', '0']);
    // A timer never fires early: three seconds at least passed between the first and the last.
    assert.ok(captions[3].at - captions[0].at >= 3, JSON.stringify(captions));
  });
});

test('the countdown is captioned 3, 2, 1, 0 one second apart', async () => {
  await withPanel(['--virtual-clock'], async (page) => {
    await page.locator('::-p-aria([name="Start Recording"][role="button"])').click();
    // The panel runs on the virtual clock: each wait step lets one second pass, and the page shows
    // the caption spoken in it.
    for (let spoken = 1; spoken <= 4; ++spoken) {
      await page.waitForFunction((n) => document.querySelectorAll('#captions li').length === n, {}, spoken);
      if (spoken < 4) await kit.sendStep(page, 'wait 1');
    }
    const captions = await page.$$eval('#captions li', (items) =>
      items.map((li) => ({ at: li.querySelector('time').textContent, text: li.querySelector('q').textContent })));
    assert.deepEqual(captions, [
      { at: '0.000', text: '3' }, { at: '1.000', text: '2' }, { at: '2.000', text: '1' }, { at: '3.000', text: '0' },
    ]);
    const region = await page.$eval('#captions', (list) => list.getAttribute('aria-live'));
    assert.equal(region, 'polite');
  });
});

// A long session's page lists only the captions the host still keeps (8), numbered as the host counts
// them, live and after a reload alike.
test('the page keeps the last 8 captions, numbered as spoken', async () => {
  await withPanel(['--virtual-clock'], async (page) => {
    for (const step of ['tap record', 'wait 4', 'tap record', 'tap record', 'wait 4', 'tap record', 'tap record', 'wait 4']) {
      await kit.sendStep(page, step);
    }
    const listed = () => page.$eval('#captions', (list) => ({
      start: list.start,
      texts: [...list.querySelectorAll('li q')].map((q) => q.textContent),
    }));
    const wanted = { start: 5, texts: ['3', '2', '1', '0', '3', '2', '1', '0'] };
    await page.waitForFunction(() => {
      const list = document.getElementById('captions');
      return list.start === 5 && list.children.length === 8 && list.lastElementChild.textContent.includes('0');
    });
    assert.deepEqual(await listed(), wanted);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.live === 'true');
    assert.deepEqual(await listed(), wanted);
  });
});

// One line of show: "  2. label "Photos"; traits selected; value "00:00" {DurationTimeMMSS: true}".
function parseShowLine(line) {
  const found = /^ {2}\d+\. label (none|"((?:[^"\\]|\\.)*)"); traits (.+?); value (none|"((?:[^"\\]|\\.)*)")( \{.*\})?$/.exec(line);
  assert.ok(found, `not a show line: ${line}`);
  const unquote = (text) => text.replace(/\\(.)/g, '$1');
  return {
    label: found[1] === 'none' ? null : unquote(found[2]),
    traits: found[3] === 'none' ? [] : found[3].split(', '),
    value: found[4] === 'none' ? null : unquote(found[5]),
  };
}

// The ARIA the panel's page gives traits, as platform/quickpane/README.md lists it: a destination is an
// option, selected or not.
function roleOf(traits, destination) {
  if (destination) return 'option';
  for (const [trait, role] of [['button', 'button'], ['link', 'link'], ['header', 'heading'], ['image', 'img'],
    ['static text', 'note']]) {
    if (traits.includes(trait)) return role;
  }
  return 'group';
}

for (const [name, args] of [['with KinoroModule', []], ['without a plug-in', ['--without-plugin']]]) {
  test(`the accessibility tree reads what show prints, ${name}`, async () => {
    const steps = 'select 3; tap record; wait 4';
    const printed = await kit.runProgram(host, [...args, '-c', `${steps}; show`]);
    assert.equal(printed.code, 0, printed.err);
    const expected = printed.out.split('\n').filter((line) => /^ {2}\d+\. label /.test(line)).map(parseShowLine);
    assert.equal(expected.length, 4);

    await withPanel([...args, '--virtual-clock', '-c', steps], async (page) => {
      // The record button comes first; the rows after it are the destinations, one listbox.
      const want = expected.map((e, index) => ({
        role: roleOf(e.traits, index > 0), name: e.label ?? '', value: e.value, selected: e.traits.includes('selected'),
      }));
      const read = (tree) => {
        const [panel] = tree.find('group', 'Screen Recording');
        if (!panel) return null;
        const below = tree.elementsBelow(panel);
        const listboxes = below.filter((e) => e.role === 'listbox');
        if (listboxes.length !== 1 || listboxes[0].name !== 'Destinations') return null;
        return below.flatMap((e) => (e.role === 'listbox' ? tree.elementsBelow(e) : [e])).map((e) => ({
          role: e.role, name: e.name, value: e.description ?? null, selected: e.selected,
        }));
      };
      // The tree is read again until it holds the panel's elements; then they must be what show printed.
      const elements = await kit.waitForAccessible(page, (tree) => {
        const found = read(tree);
        return found?.length === want.length ? found : null;
      });
      assert.deepEqual(elements, want);
    });
  });
}

// The fields of a WAV file's header, and whether any sample after it is not silence.
function readWav(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
  let loud = false;
  for (let at = 44; at + 1 < bytes.length; at += 2) {
    if (Math.abs(view.getInt16(at, true)) > 100) { loud = true; break; }
  }
  return {
    riff: text(0, 4), wave: text(8, 4), format: view.getUint16(20, true), channels: view.getUint16(22, true),
    rate: view.getUint32(24, true), bits: view.getUint16(34, true), data: text(36, 4),
    size: view.getUint32(40, true) === bytes.length - 44, loud,
  };
}

test('a caption offers the sound the host spoke, behind a Sound toggle', async () => {
  await withPanel([], async (page) => {
    const soundPressed = (pressed) => kit.waitForAccessible(page, (tree) => {
      const [toggle] = tree.find('button', 'Sound');
      const state = toggle?.node.properties?.find((p) => p.name === 'pressed')?.value.value;
      return toggle && String(state) === pressed;
    });
    await soundPressed('false');
    await page.locator('::-p-aria([name="Sound"][role="button"])').click();
    await soundPressed('true');

    await page.locator('::-p-aria([name="Start Recording"][role="button"])').click();
    await page.waitForFunction(() => [...document.querySelectorAll('#captions li q')].some((q) => q.textContent === '3'));
    const fetched = await page.evaluate(async () => {
      const caption = [...document.querySelectorAll('#captions li')].find((li) => li.querySelector('q').textContent === '3');
      const response = await fetch(caption.dataset.audio);
      return { address: caption.dataset.audio, status: response.status, type: response.headers.get('Content-Type'),
        bytes: [...new Uint8Array(await response.arrayBuffer())] };
    });
    assert.equal(fetched.address, '/speech/1.wav');
    assert.equal(fetched.status, 200);
    assert.equal(fetched.type, 'audio/wav');
    assert.deepEqual(readWav(Uint8Array.from(fetched.bytes)), {
      riff: 'RIFF', wave: 'WAVE', format: 1, channels: 1, rate: 22050, bits: 16, data: 'data', size: true, loud: true,
    });
    const unknown = await page.evaluate(async () => (await fetch('/speech/99.wav')).status);
    assert.equal(unknown, 404);
  });
});
