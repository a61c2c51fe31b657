// World files of a student with many activities, for the browser tests and benchmarks of long lists:
// `activities` activities over `contexts` contexts of one app, newest first in the order they are
// numbered (activity i is titled "Unit (i % contexts) + 1", modified i minutes before the first). Written in pieces, so a
// million activities never sit in memory as one text.
import { openSync, writeSync, closeSync } from 'node:fs';

export function writeStudentWorld(file, activities, contexts = 10) {
  const fd = openSync(file, 'w');
  try {
    const units = Array.from({ length: contexts }, (_, i) => ({
      objectID: `ctx-${i}`, title: `Unit ${i + 1}`, type: 2, appIdentifier: 'app.mathquest' }));
    writeSync(fd, `{"user": {"roles": [1]}, "browse_sync": false, "apps": [{"appIdentifier": "app.mathquest", `
      + `"bundleIdentifier": "org.mathquest.MathQuest"}], "contexts": ${JSON.stringify(units)}, "items": [], `
      + '"activities": [\n');
    const start = Date.parse('2026-03-30T12:00:00Z');
    let piece = '';
    for (let i = 0; i < activities; ++i) {
      const date = new Date(start - i * 60000).toISOString().replace('.000Z', 'Z');
      piece += `${i ? ',\n' : ''}{"objectID": "act-${i}", "parentObjectID": "ctx-${i % contexts}", "dateLastModified": "${date}", `
        + `"progress": ${(i % 100) / 100}, "duration": ${60 + (i % 5000)}, "primaryActivityItemIdentifier": "none", `
        + '"additionalActivityItems": []}';
      if (piece.length > 1 << 20) {
        writeSync(fd, piece);
        piece = '';
      }
    }
    writeSync(fd, `${piece}\n]}\n`);
  } finally {
    closeSync(fd);
  }
  return file;
}
