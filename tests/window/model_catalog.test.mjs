// A speech model that only the catalogue names, in the real application: a test catalogue adds a
// third model; Settings lists it with the catalogue's name, size and description, the operator
// downloads and chooses it there, the Speech tile names it, the choice holds through a restart,
// and the speech worker loads that model's file; the AI panel gives the catalogue's AI model size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';
import { openConsole, showAiSystem } from './support/console.mjs';
import { serveModels } from './support/model-server.mjs';

const ready = { pageMs: 90000, what: 'the console', readyMs: 120000, ready: 'return Boolean(window.App && window.App.ready)' };
const tinyRow = '#stt-model-list [data-model-id="tiny.en"]';

const rowOf = (app) => app.eval('main', `
  const row = document.querySelector('${tinyRow}');
  return row && { text: row.textContent.replace(/\\s+/g, ' ').trim(), badge: row.querySelector('.model-row-badge').textContent,
    action: row.querySelector('.model-row-action').textContent };`);

test('a model added to the catalogue is listed in Settings, chosen, kept through a restart and loaded', async (t) => {
  const vad = randomBytes(50_000);
  const small = randomBytes(300_000);
  const tiny = randomBytes(200_000);
  const { server, entry } = await serveModels(t, { 'vad.bin': vad, 'small.bin': small, 'tiny.bin': tiny });
  const modelCatalog = {
    // The AI model of another size (never downloaded here): the AI panel introduces it so.
    files: { silero: entry('/files/vad.bin', vad), 'small.en': entry('/files/small.bin', small),
      'qwen2.5-7b-instruct-1': { size: 1_500_000_000 }, 'qwen2.5-7b-instruct-2': { size: 500_000_000 } },
    speechModels: [{ id: 'tiny.en', name: 'Whisper Tiny (English)', description: 'Quick to load on an older computer.',
      file: 'ggml-tiny.en.bin', ...entry('/files/tiny.bin', tiny) }],
  };
  const first = await startApp({ caFile: server.caFile, modelCatalog });
  t.after(() => first.stop());
  await openConsole(first, ready);
  // The console fetches the default model by itself on a fresh installation; that comes first.
  await until('the first speech download', async () => {
    const model = (await first.ipc('main', 'list-stt-models')).models[0];
    return model.installed && !model.downloading;
  }, 90000);

  await showAiSystem(first);
  await until('the AI panel introducing the catalogue\'s model', () => first.eval('main', `
    return document.querySelector('#llm-models-panel .ai-models-panel-intro').textContent
      === 'One model, 2.0 GB. Runs on this computer once downloaded.';`), 15000);
  await first.eval('main', 'return window.SttModels.refresh().then(() => true)');
  const listed = await rowOf(first);
  assert.ok(listed, 'the added model has a row');
  assert.ok(listed.text.includes('Whisper Tiny (English)') && listed.text.includes('Quick to load on an older computer.')
    && listed.text.includes('~195 KB'), listed.text);
  assert.deepEqual([listed.badge, listed.action], ['Available', 'Download']);

  await first.eval('main', `document.querySelector('${tinyRow} .model-row-action').click(); return true;`);
  await until('the added model downloaded', async () => (await rowOf(first)).action === 'Use', 60000);
  await first.eval('main', `document.querySelector('${tinyRow} .model-row-action').click(); return true;`);
  await until('the added model in use', async () => (await rowOf(first)).badge === 'Active', 30000);
  // The Speech tile follows the choice and names the model as the catalogue does.
  await until('the Speech tile naming the added model', () => first.eval('main', `
    return document.querySelector('#ai-system-tile-speech .ai-system-tile-detail').textContent
      === 'Whisper Tiny (English). Works without internet.';`), 15000);
  assert.equal((await first.ipc('main', 'get-app-state')).sttModel, 'tiny.en');
  assert.equal(JSON.parse(await readFile(join(first.configDir, 'config.json'), 'utf8')).sttModel, 'tiny.en');
  // Closed as the operator closes it: the X server and the folders stay for the next start.
  await first.close('main');
  assert.equal((await first.waitForExit(60000)).code, 0);

  const second = await startApp({ share: first, caFile: server.caFile, modelCatalog });
  t.after(() => second.stop());
  await openConsole(second, ready);
  assert.equal((await second.ipc('main', 'get-app-state')).sttModel, 'tiny.en');
  await showAiSystem(second);
  await until('the added model still chosen in Settings', () => second.eval('main', `
    return document.getElementById('stt-model-select').value === 'tiny.en'
      && document.querySelector('${tinyRow} .model-row-badge')?.textContent === 'Active';`), 60000);

  // Its bytes are no whisper model: the worker that loads them says so of this model, not of Small.
  await second.ipc('main', 'speech-start', '');
  const list = await until('the failed load of the added model', async () => {
    const reply = await second.ipc('main', 'list-stt-models');
    return reply.models.find((m) => m.id === 'tiny.en').loadError && reply;
  }, 60000);
  assert.deepEqual(list.models.map((m) => [m.id, m.loadError || null]), [
    ['small.en', null], ['medium.en-q5_0', null],
    ['tiny.en', 'Whisper Tiny (English) is on this computer but could not be loaded. Download it again in Settings.'],
  ]);
  await second.ipc('main', 'speech-stop');
});
