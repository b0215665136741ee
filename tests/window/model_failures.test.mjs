// Model failures in the real application: an AI model whose files the real helper cannot load is
// shown so at once on the AI System card, the chips and the header, without the card being opened
// again; a failed download names its model; a folder at a model's temporary download path does not
// block its download; "Open Bibles folder" on a computer that has no program for folders names the
// folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, symlink } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';
import { openConsole, showAiSystem } from './support/console.mjs';
import { serveModels, sha256 } from './support/model-server.mjs';

const models = '.local/share/com.selvane.bible';
const text = (app, selector) => app.eval('main', `return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

test('an AI model that the helper cannot load is shown so at once on every screen', async (t) => {
  // Bytes of the catalogue size that are no model, as a damaged disk leaves them.
  const part1 = randomBytes(300_000);
  const part2 = randomBytes(20_000);
  const entry = (data) => ({ sha256: sha256(data), size: data.length });
  const app = await startApp({
    modelCatalog: { files: { 'qwen2.5-7b-instruct-1': entry(part1), 'qwen2.5-7b-instruct-2': entry(part2) } },
    files: {
      [`${models}/llm-models/qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf`]: part1,
      [`${models}/llm-models/qwen2.5-7b-instruct-q4_k_m-00002-of-00002.gguf`]: part2,
    },
  });
  t.after(() => app.stop());
  await openConsole(app, { pageMs: 90000, what: 'the console', readyMs: 120000, ready: 'return Boolean(window.App && window.App.ready)' });
  await showAiSystem(app);
  const row = '#llm-model-list [data-model-id="qwen2.5-7b-instruct"]';
  const screens = () => app.eval('main', `
    const chip = document.querySelector('.app-taskbar-ai-chip[data-kind="llm"]');
    return {
      tile: document.querySelector('#ai-system-tile-ai .ai-system-tile-state').textContent,
      badge: document.querySelector(${JSON.stringify(`${row} .model-row-badge`)}).textContent,
      action: document.querySelector(${JSON.stringify(`${row} .model-row-action`)}).textContent,
      hint: document.getElementById('llm-model-hint').textContent,
      chip: chip.dataset.dot + ' ' + chip.querySelector('.app-taskbar-ai-detail').textContent,
      header: document.getElementById('ai-assistant-download').hidden ? '' : document.querySelector('.ai-assistant-download-label').textContent,
    };`);
  // The size alone says nothing yet: shown as ready.
  await until('the model shown as ready', async () => {
    const s = await screens();
    return s.tile === 'Ready on this computer' && s.badge === 'Active' && s.chip.startsWith('ready ') && s;
  }, 60000);

  const broken = 'Qwen 2.5 7B Instruct is on this computer but could not be loaded. Download it again in Settings.';
  const note = await app.ipc('main', 'summarize-session',
    { entries: [{ type: 'scripture', reference: 'John 3:16', text: 'For God so loved the world' }] });
  assert.deepEqual(note, { ok: false, error: broken });
  // Nothing is opened again: the screens follow on their own.
  const after = await until('the screens following the failure', async () => {
    const s = await screens();
    return s.tile === 'Could not be loaded' && s;
  }, 30000);
  assert.deepEqual(after, { tile: 'Could not be loaded', badge: 'Could not be loaded', action: 'Download', hint: broken,
    chip: 'missing Could not be loaded', header: 'Get AI assistant' });
  assert.equal(await text(app, '#ai-system-tile-ai .ai-system-tile-detail'), broken);
});

test('failures name what failed; a folder at the temporary path does not block a download', async (t) => {
  const vad = randomBytes(50_000);
  const small = randomBytes(300_000);
  const { server, entry } = await serveModels(t, { 'vad.bin': vad, 'small.bin': small });
  // No program for folders on this computer: the desktop's data folders hold no applications.
  const desktop = await mkdtemp(join(tmpdir(), 'selvane-no-apps-'));
  t.after(() => rm(desktop, { recursive: true, force: true }));
  for (const shared of ['glib-2.0', 'icons', 'mime']) {
    if (existsSync(`/usr/share/${shared}`)) await symlink(`/usr/share/${shared}`, join(desktop, shared));
  }
  const app = await startApp({
    caFile: server.caFile,
    env: { XDG_DATA_DIRS: desktop },
    modelCatalog: {
      files: {
        silero: entry('/files/vad.bin', vad),
        'small.en': entry('/files/small.bin', small),
        'medium.en-q5_0': { url: server.url('/status/503'), sha256: sha256('medium'), size: 1000 },
      },
    },
    // A folder, with things in it, where the speech model is downloaded to before it is checked.
    files: { [`${models}/stt-models/ggml-small.en.download/inner/left`]: 'left behind' },
  });
  t.after(() => app.stop());
  await openConsole(app, { pageMs: 90000, what: 'the console', readyMs: 120000, ready: 'return Boolean(window.App && window.App.ready)' });

  // The console's first automatic download of the default speech model gets past the folder.
  const sttDir = join(app.dataDir, 'stt-models');
  await until('the first speech download', async () => {
    const model = (await app.ipc('main', 'list-stt-models')).models[0];
    return model.installed && !model.downloading;
  }, 90000);
  assert.ok((await readFile(join(sttDir, 'ggml-small.en.bin'))).equals(small));
  assert.equal(existsSync(join(sttDir, 'ggml-small.en.download')), false);

  // A refused download says which model it was, in the message the operator acknowledges.
  await showAiSystem(app);
  await until('Small in use', () => app.eval('main',
    `return document.querySelector('#stt-model-list [data-model-id="small.en"]')?.dataset.state === 'active'`), 60000);
  const medium = '#stt-model-list [data-model-id="medium.en-q5_0"] .model-row-action';
  // The operator's click on its Download, again while the panel is still busy with the first
  // download and lets it pass.
  await until('the message', () => app.eval('main', `
    if (document.querySelector('.app-dialog-message')) return true;
    const b = document.querySelector(${JSON.stringify(medium)});
    if (b && b.textContent === 'Download') b.click();
    return false;`), 60000);
  assert.equal(await text(app, '.app-dialog-message'), 'Download of Whisper Medium (English) failed (503)');
  await app.eval('main', "document.querySelector('.app-dialog-ok').click(); return true;");

  // "Open Bibles folder" with nothing to open it: the folder is named, to be opened another way.
  await app.eval('main', `
    document.querySelector('#main-tabs [data-bs-target="#tab-bibles"]').click();
    document.getElementById('open-bibles-folder-btn').click();
    return true;`);
  const folder = join(app.home, 'Documents', 'SelvaneBibles');
  const said = await until('the status line', async () => {
    const line = await text(app, '#status-bar');
    return line.includes(folder) && line;
  }, 30000);
  assert.match(said, /^The Bibles folder could not be opened here \(.+\)\. It is .+; open it another way\.$/);
  assert.ok(said.endsWith(`It is ${folder}; open it another way.`), said);
});
