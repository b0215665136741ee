// A speech model and the AI model downloading at the same time in the real application, from the
// local HTTPS server: the operator cancels the speech model from its row, the AI model's download
// goes on to its end, and the AI model (the phrase model the AI tests build) is then ready and
// writes a checked note through the real helper.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { open, readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';

import { executable, until } from './support/app.mjs';
import { openConsole, realClick, showAiSystem } from './support/console.mjs';
import { startWithModels } from './support/model-server.mjs';

const phraseModel = join(dirname(executable), 'tests', 'ai', 'models', 'clean');
const partFile = (n) => `qwen2.5-7b-instruct-q4_k_m-0000${n}-of-00002.gguf`;
// The bytes of a phrase model part without the hole that pads it to the catalogue size: the
// helper reads only what was written, and the server sends a few megabytes, not gigabytes.
async function written(file) {
  const end = Number(execFileSync('python3', ['-c',
    'import os, sys; fd = os.open(sys.argv[1], os.O_RDONLY); print(os.lseek(fd, 0, os.SEEK_HOLE))', file]).toString());
  const handle = await open(file);
  try {
    const data = Buffer.alloc(end);
    const { bytesRead } = await handle.read(data, 0, end, 0);
    return data.subarray(0, bytesRead);
  } finally {
    await handle.close();
  }
}
const headerText = "document.querySelector('.ai-assistant-download-label')?.textContent || ''";
const header = `return ${headerText}`;

test('cancelling a speech model download leaves the AI model download running to a ready model', async (t) => {
  // The speech model is cancelled before it is ever loaded: any bytes do.
  const [vad, small] = [60_000, 400_000].map((n) => randomBytes(n));
  const part1 = await written(join(phraseModel, partFile(1)));
  const part2 = await written(join(phraseModel, partFile(2)));
  // Neither transfer ends by itself: the speech model stalls half way, the AI model's first part
  // waits half way until the test lets it go on.
  const { app, server } = await startWithModels(t, 600, { silero: ['/files/vad.bin', vad], 'small.en': ['/stall/small.bin', small],
    'qwen2.5-7b-instruct-1': ['/gate/part1.bin', part1], 'qwen2.5-7b-instruct-2': ['/files/part2.bin', part2] });
  await openConsole(app, { pageMs: 90000, what: 'the header button', readyMs: 120000,
    ready: `return (${headerText}) === 'Get AI assistant'` });
  await app.eval('main', `
    window.__ended = [];
    window.api.onLlmModelDownloadProgress((p) => { if (p.status !== 'downloading') window.__ended.push(p.status); });
    return true;`);

  // The console fetches the default speech model by itself on a fresh installation; it stops
  // half way. Meanwhile the operator gets the AI assistant with two real clicks.
  await until('the speech model downloading', async () => {
    const model = (await app.ipc('main', 'list-stt-models')).models[0];
    return model.downloading && model.downloadPercent > 0;
  }, 90000);
  await realClick(app, '#ai-assistant-download-btn');
  await until('the confirmation', async () => (await app.eval('main', header)).startsWith('Start '), 10000);
  await realClick(app, '#ai-assistant-download-btn');
  await until('the AI model downloading', async () => /^Downloading AI assistant [1-9]\d*%$/.test(await app.eval('main', header)), 60000);

  // The speech model's Cancel in Settings › AI System.
  await showAiSystem(app);
  const cancel = '#stt-model-list [data-model-id="small.en"] .model-row-action';
  await until('the speech row offering Cancel', () => app.eval('main', `
    const b = document.querySelector(${JSON.stringify(cancel)});
    if (!b || b.textContent !== 'Cancel') return false;
    b.click();
    return true;`), 30000);
  const cancelled = 'Download cancelled for Whisper Small (English).';
  await until('the speech download cancelled', () => app.eval('main',
    `return document.getElementById('stt-model-hint').textContent === ${JSON.stringify(cancelled)}`), 30000);
  assert.equal(await app.eval('main',
    `return document.querySelector('#stt-model-list [data-model-id="small.en"] .model-row-badge').textContent`), 'Available');

  // The AI model's download was not touched: still under way, and it finishes once its server
  // goes on.
  const listed = (await app.ipc('main', 'list-llm-models')).models[0];
  assert.equal(listed.downloading, true);
  assert.match(await app.eval('main', header), /^Downloading AI assistant \d+%$/);
  assert.deepEqual(await app.eval('main', 'return window.__ended'), []);
  server.open('part1.bin');
  await until('the AI assistant ready', async () => (await app.eval('main', header)) === 'AI assistant ready', 120000);
  assert.deepEqual(await app.eval('main', 'return window.__ended'), ['complete']);
  const folder = join(app.dataDir, 'llm-models');
  assert.ok((await readFile(join(folder, partFile(1)))).equals(part1));
  assert.ok((await readFile(join(folder, partFile(2)))).equals(part2));
  await until('the AI tile ready', () => app.eval('main',
    "return document.querySelector('#ai-system-tile-ai .ai-system-tile-state').textContent === 'Ready on this computer'"), 30000);

  // Ready in truth: the real helper loads it and the note comes back checked.
  const note = await app.ipc('main', 'summarize-session',
    { entries: [{ type: 'scripture', reference: 'John 3:16', text: 'For God so loved the world' }] });
  assert.equal(note.ok, true, JSON.stringify(note));
  assert.equal(note.summary, 'Scriptures referenced\nJohn 3:16');
  // The speech model was left as the cancel left it: not on the computer, nothing half written.
  assert.equal((await app.ipc('main', 'list-stt-models')).models[0].installed, false);
});
