// Model states in the real application: a speech model file of the right size that whisper.cpp
// cannot load is listed as not loadable and replaced by a new download; a console page loaded
// again while an AI model download runs shows that download under way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { until } from './support/app.mjs';
import { openConsole } from './support/console.mjs';
import { startWithModels } from './support/model-server.mjs';

test('a speech model that does not load is told and downloaded again; a reloaded console shows a running download', async (t) => {
  const [vad, small, part1, part2] = [50_000, 300_000, 200_000, 20_000].map((n) => randomBytes(n));
  // The AI download stalls half way and stays there until it is cancelled.
  const { app } = await startWithModels(t, 600, { silero: ['/files/vad.bin', vad], 'small.en': ['/files/small.bin', small],
    'qwen2.5-7b-instruct-1': ['/stall/part1.bin', part1], 'qwen2.5-7b-instruct-2': ['/files/part2.bin', part2] });
  await openConsole(app, { pageMs: 90000, what: 'the header button', readyMs: 120000, ready: `
    return document.querySelector('.ai-assistant-download-label')?.textContent === 'Get AI assistant';` });

  // The console fetches the default speech model by itself on a fresh installation; then the
  // file is overwritten with bytes of the right size that are not a whisper model, as a damaged
  // disk leaves it.
  await until('the first speech download', async () => {
    const model = (await app.ipc('main', 'list-stt-models')).models[0];
    return model.installed && !model.downloading;
  }, 90000);
  const sttDir = join(app.dataDir, 'stt-models');
  await writeFile(join(sttDir, 'ggml-small.en.bin'), Buffer.alloc(small.length, 7));
  assert.equal((await app.ipc('main', 'check-stt-health', {})).status, 'ready', 'the size alone says nothing yet');
  await app.ipc('main', 'speech-start', '');
  const broken = 'Whisper Small (English) is on this computer but could not be loaded. Download it again in Settings.';
  const listed = await until('the failed load', async () => {
    const list = await app.ipc('main', 'list-stt-models');
    return list.models[0].loadError && list;
  }, 60000);
  assert.deepEqual([listed.models[0].installed, listed.models[0].loadError], [false, broken]);
  assert.deepEqual(await app.ipc('main', 'check-stt-health', {}), { ok: false, status: 'unloadable', model: 'small.en', error: broken });
  await app.ipc('main', 'speech-stop');
  // The console's row offers it again; its download replaces the file through the verified rename.
  await app.eval('main', 'return window.SttModels.refresh().then(() => true)');
  assert.equal(await app.eval('main', `
    return document.querySelector('#stt-model-list [data-model-id="small.en"] .model-row-badge').textContent`), 'Could not be loaded');
  assert.deepEqual(await app.ipc('main', 'download-stt-model', { modelId: 'small.en' }), { ok: true, modelId: 'small.en' });
  assert.ok((await readFile(join(sttDir, 'ggml-small.en.bin'))).equals(small));
  const after = (await app.ipc('main', 'list-stt-models')).models[0];
  assert.deepEqual([after.installed, 'loadError' in after], [true, false]);

  // An AI download under way, then the console page loaded again.
  const running = app.ipc('main', 'download-llm-model', { modelId: 'qwen2.5-7b-instruct' });
  running.catch(() => {});
  const half = await until('the download under way', async () => {
    const model = (await app.ipc('main', 'list-llm-models')).models[0];
    return model.downloading && model.downloadPercent > 0 && model.downloadPercent;
  }, 60000);
  await app.eval('main', 'window.__beforeReload = true; setTimeout(() => location.reload(), 100); return true;');
  await until('the reloaded console', async () => {
    try {
      return await app.eval('main', `return Boolean(window.App && window.App.ready && !window.__beforeReload)
        && document.querySelector('.ai-assistant-download-label')?.textContent`);
    } catch (_) {
      return false;
    }
  }, 120000).then((label) => assert.equal(label, `Downloading AI assistant ${half}%`));
  assert.equal(await app.eval('main', `
    await window.LlmModelsUi.sync();
    return document.querySelector('#llm-model-list [data-model-id="qwen2.5-7b-instruct"] .model-row-badge').textContent`),
  `Downloading ${half}%`);
  assert.equal(await app.eval('main', "return document.getElementById('ai-models-download-banner').hidden"), false);

  // Cancelled from the reloaded page, the download ends and the page shows it.
  await app.eval('main', "document.getElementById('ai-assistant-cancel-btn').click(); return true;");
  await assert.rejects(running, { message: 'Download cancelled for Qwen 2.5 7B Instruct.' });
  await until('the button back to idle', async () =>
    (await app.eval('main', "return document.querySelector('.ai-assistant-download-label').textContent")) === 'Get AI assistant', 30000);
  assert.equal(await app.eval('main', "return document.getElementById('ai-models-download-banner').hidden"), true);
});
