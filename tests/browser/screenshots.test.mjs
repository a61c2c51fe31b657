// The README's pictures script, run against the built programs (HANDSET_BIN) into a temporary folder:
// it makes every picture, each a PNG image, so that it cannot break unseen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts/screenshots.mjs');

test('the screenshots script makes every picture of the README', () => {
  const out = mkdtempSync(join(tmpdir(), 'handset-screenshots-'));
  try {
    const run = spawnSync(process.execPath, [script, process.env.HANDSET_BIN, out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const made = readdirSync(out).sort();
    assert.deepEqual(made, ['activity_detail.png', 'privacy_sheet.png', 'quick_panel_countdown.png',
      'student_list.png', 'teacher.png']);
    for (const name of made) {
      const bytes = readFileSync(join(out, name));
      assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], name);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
