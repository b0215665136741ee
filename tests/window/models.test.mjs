// Model downloads in the real application against the local HTTPS server: a speech model with
// the voice detector arrives with progress events in the pages and is then listed as installed;
// a file with the wrong digest is never installed; a stalled and a cancelled AI model download
// end with their sentences and leave nothing behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { untilQuick as until } from './support/app.mjs';
import { sha256, startWithModels } from './support/model-server.mjs';

test('speech model downloads with progress; corrupt, stalled and cancelled downloads install nothing', async (t) => {
  const [vad, small, medium, part1] = [60_000, 400_000, 70_000, 90_000].map((n) => randomBytes(n));
  // The stall limit is long enough that a cancel on a loaded machine still answers well before
  // the stall does.
  const { app } = await startWithModels(t, 4, { silero: ['/files/vad.bin', vad], 'small.en': ['/files/small.bin', small],
    'medium.en-q5_0': ['/files/medium.bin', medium, sha256('another file')], 'qwen2.5-7b-instruct-1': ['/stall/part1.bin', part1] });
  await app.waitForWindow('live');
  await app.waitForPage('live');
  // Progress goes to every window: the live page hears it without asking.
  await app.eval('live', `
    window.__heard = [];
    for (const name of ['stt-model-download-progress', 'llm-model-download-progress']) {
      await window.__selvane__.listen(name, (payload) => window.__heard.push({ name, ...payload }));
    }
    return null`);
  const heard = () => app.eval('live', 'return window.__heard');

  assert.deepEqual(await app.ipc('live', 'download-stt-model', { modelId: 'small.en' }), { ok: true, modelId: 'small.en' });
  const events = await until('the final event', async () => {
    const all = await heard();
    return all.at(-1)?.status === 'complete' && all;
  });
  const progress = events.filter((e) => e.status === 'downloading');
  assert.ok(progress.length >= 3, JSON.stringify(events));
  const total = vad.length + small.length;
  assert.deepEqual(progress.at(-1), { name: 'stt-model-download-progress', modelId: 'small.en', model: 'small.en',
    status: 'downloading', received: total, total, percent: 100 });
  for (let i = 1; i < progress.length; i += 1) assert.ok(progress[i].percent > progress[i - 1].percent);
  assert.deepEqual(events.at(-1), { name: 'stt-model-download-progress', modelId: 'small.en', model: 'small.en',
    status: 'complete', percent: 100, error: null });

  const sttDir = join(app.dataDir, 'stt-models');
  assert.deepEqual((await readFile(join(sttDir, 'ggml-small.en.bin'))).equals(small), true);
  assert.deepEqual((await readFile(join(sttDir, 'ggml-silero-v5.1.2.bin'))).equals(vad), true);
  const listed = await app.ipc('live', 'list-stt-models');
  assert.equal(listed.engineReady, true);
  assert.deepEqual(listed.models.map((m) => [m.id, m.installed, m.sizeOnDisk]),
    [['small.en', true, small.length], ['medium.en-q5_0', false, 0]]);
  assert.equal((await app.ipc('live', 'check-stt-health', {})).status, 'ready');

  // The wrong digest: refused after the transfer, nothing installed, no temporary file.
  await assert.rejects(app.ipc('live', 'download-stt-model', { model: 'medium.en-q5_0' }),
    { message: 'The downloaded file of Whisper Medium (English) failed its integrity check.' });
  assert.deepEqual((await readdir(sttDir)).sort(), ['ggml-silero-v5.1.2.bin', 'ggml-small.en.bin']);
  assert.equal((await app.ipc('live', 'list-stt-models')).models[1].installed, false);

  // A stalled transfer ends with its sentence after the stall limit.
  const started = Date.now();
  await assert.rejects(app.ipc('live', 'download-llm-model', { modelId: 'qwen2.5-7b-instruct' }),
    { message: 'Download of Qwen 2.5 7B Instruct failed: The transfer from 127.0.0.1 stalled: less than 1 byte a second arrived for 4 seconds.' });
  assert.ok(Date.now() - started < 15000);
  assert.equal((await heard()).at(-1).status, 'error');

  // A cancel interrupts the same stalled transfer at once, while no byte arrives.
  const before = (await heard()).length;
  const running = app.ipc('live', 'download-llm-model', { modelId: 'qwen2.5-7b-instruct' });
  await until('the first bytes', async () => (await heard()).slice(before).some((e) => e.status === 'downloading'));
  const asked = Date.now();
  assert.deepEqual(await app.ipc('live', 'cancel-llm-model-download'), { ok: true });
  await assert.rejects(running, { message: 'Download cancelled for Qwen 2.5 7B Instruct.' });
  assert.ok(Date.now() - asked < 3900, 'sooner than the stall limit');
  assert.deepEqual((await heard()).at(-1), { name: 'llm-model-download-progress', modelId: 'qwen2.5-7b-instruct',
    model: 'qwen2.5-7b-instruct', status: 'cancelled', percent: 0, error: 'Download cancelled for Qwen 2.5 7B Instruct.' });
  assert.deepEqual(await readdir(join(app.dataDir, 'llm-models')), []);
  assert.equal((await app.ipc('live', 'list-llm-models')).models[0].installed, false);
});
