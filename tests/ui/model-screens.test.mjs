// What the model screens say while downloads start, run and end: the AI System tiles follow the
// download that runs now, each tile speaks of its own model only and names it as the catalogue
// does, the sentence on why a speech download ended stays where the operator looks until
// something new is to be said, and the panels introduce the catalogue as the back end lists it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole } from './support/console-page.mjs';
import { settle, emit } from './support/transport.mjs';
import { recorded } from './support/recorded.mjs';

openPerFile();

// The back end's own replies for each state of the models (recorded.mjs): Small downloaded or
// not, the AI model not downloaded or refused by its engine.
const STT_LIST = (smallInstalled) => recorded(smallInstalled ? 'models.stt-ready.list-stt-models' : 'fresh-install.list-stt-models');
const LLM_LIST = (unloadable) => recorded(unloadable ? 'models.llm-unloadable.list-llm-models' : 'fresh-install.list-llm-models');
const READY = recorded('models.stt-ready.check-stt-health');
const NOT_READY = recorded('fresh-install.check-stt-health');
const QWEN = { modelId: 'qwen2.5-7b-instruct', model: 'qwen2.5-7b-instruct' };
const SMALL = { modelId: 'small.en', model: 'small.en' };
const MEDIUM = { modelId: 'medium.en-q5_0', model: 'medium.en-q5_0' };

// The console on Settings › AI System with the advanced section open. Downloads of speech models
// are held, so that the page's own first download of Small waits for the test.
async function openModels(replies) {
  const opened = await openConsole(browser, server, {
    replies: { 'check-llm-health': recorded('fresh-install.check-llm-health'), 'cancel-stt-model-download': recorded('models.cancel-stt'),
      'set-stt-model': recorded('fresh-install.set-stt-model'), ...replies },
    held: ['download-stt-model', 'download-llm-model'],
  });
  const { page } = opened;
  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
  await page.click('#settings-tabs [data-bs-target="#settings-ai-system"]');
  await page.evaluate(() => { document.getElementById('ai-system-advanced').open = true; });
  return opened;
}

const tile = (page, kind) => page.evaluate((k) => {
  const t = document.getElementById(`ai-system-tile-${k}`);
  const b = t.querySelector('.ai-system-tile-download');
  return { state: t.querySelector('.ai-system-tile-state').textContent, detail: t.querySelector('.ai-system-tile-detail').textContent,
    button: b.hidden ? null : `${b.textContent}${b.disabled ? ' (disabled)' : ''}` };
}, kind);
const count = (page, channel) => page.evaluate((ch) => window.__ipc.calls.filter((x) => x.channel === ch).length, channel);
// Waits for a call of `channel` after the first `before`, then for the page to have handled its
// answer (the replies are settled promises: one task later every handler has run).
async function answered(page, channel, before) {
  await page.waitForFunction(([ch, n]) => window.__ipc.calls.filter((x) => x.channel === ch).length > n, [channel, before]);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
}
const untilTile = (page, kind, state) => page.waitForFunction(([k, s]) =>
  document.querySelector(`#ai-system-tile-${k} .ai-system-tile-state`).textContent === s, [kind, state]);

test('the AI tile follows a new download, whatever the last one or the model file said', async () => {
  const cases = [
    { name: 'cancelled', event: { status: 'cancelled', error: 'Download cancelled for Qwen 2.5 7B Instruct.' }, shown: 'Download cancelled' },
    { name: 'failed', event: { status: 'error', error: 'Download of Qwen 2.5 7B Instruct failed (503)' }, shown: 'Download failed' },
    { name: 'not loadable', list: LLM_LIST(true), shown: 'Could not be loaded' },
  ];
  for (const c of cases) {
    const { page, errors } = await openModels({ 'list-llm-models': c.list || LLM_LIST(), 'list-stt-models': STT_LIST(true), 'check-stt-health': READY });
    if (c.event) await emit(page, 'llm-model-download-progress', { ...QWEN, percent: 0, ...c.event });
    await untilTile(page, 'ai', c.shown);
    // A new download, started from the header button or the AI panel.
    await emit(page, 'llm-model-download-progress', { ...QWEN, status: 'downloading', received: 2, total: 100, percent: 2 });
    const running = { state: 'Not downloaded', detail: 'Optional. Writes notes and answers questions on this computer.', button: 'Downloading 2% (disabled)' };
    assert.deepEqual(await tile(page, 'ai'), running, c.name);
    // Seen the same way when the tiles are read again while it runs.
    const listed = LLM_LIST(Boolean(c.list));
    Object.assign(listed.models[0], { downloading: true, downloadPercent: 2 });
    const asked = await count(page, 'list-llm-models');
    await page.evaluate((l) => { window.__ipc.replies['list-llm-models'] = l; window.AiSystemLayout.refreshTiles(); }, listed);
    await answered(page, 'list-llm-models', asked);
    assert.deepEqual(await tile(page, 'ai'), running, `${c.name}, read again`);
    assert.deepEqual(errors, [], c.name);
    await page.close();
  }
});

test('the Speech tile speaks of the model in use, not of another model downloading', async () => {
  const cases = [
    { name: 'Small ready', stt: STT_LIST(true), health: READY, tile: { state: 'Ready on this computer', detail: 'Whisper Small (English). Works without internet.', button: null } },
    { name: 'Small missing', stt: STT_LIST(false), health: NOT_READY, tile: { state: 'Model not downloaded yet', detail: NOT_READY.error, button: 'Download' } },
  ];
  for (const c of cases) {
    const { page, errors } = await openModels({ 'list-stt-models': c.stt, 'list-llm-models': LLM_LIST(), 'check-stt-health': c.health });
    // Small's own first download (when it is missing) ends before Medium starts.
    if (!c.stt.models[0].installed) {
      await page.waitForFunction(() => window.__ipc.calls.some((x) => x.channel === 'download-stt-model'));
      await settle(page, 'download-stt-model', { __reject: 'Download cancelled for Whisper Small (English).' });
      await page.evaluate(() => window.AiSystemLayout.refreshTiles());
    }
    await untilTile(page, 'speech', c.tile.state);
    await page.waitForFunction(() => !document.getElementById('stt-model-list').querySelector('[data-state="downloading"]'));
    assert.deepEqual(await tile(page, 'speech'), c.tile, c.name);
    await emit(page, 'stt-model-download-progress', { ...MEDIUM, status: 'downloading', received: 64, total: 100, percent: 64 });
    assert.deepEqual(await tile(page, 'speech'), c.tile, `${c.name}: while Medium downloads`);
    // Medium's end is no news about Small.
    const checks = await count(page, 'check-stt-health');
    await emit(page, 'stt-model-download-progress', { ...MEDIUM, status: 'error', percent: 0, error: 'Download of Whisper Medium (English) failed (503)' });
    await answered(page, 'check-stt-health', checks);
    assert.deepEqual(await tile(page, 'speech'), c.tile, `${c.name}: after Medium failed`);
    // Small's own download is shown on its tile.
    await emit(page, 'stt-model-download-progress', { ...SMALL, status: 'downloading', received: 40, total: 100, percent: 40 });
    assert.equal((await tile(page, 'speech')).state, 'Downloading 40%', c.name);
    assert.deepEqual(errors, [], c.name);
    await page.close();
  }
});

test('a cancelled speech download says so on the hint and the status line after the engine is checked again', async () => {
  const { page, errors } = await openModels({ 'list-stt-models': STT_LIST(true), 'list-llm-models': LLM_LIST(), 'check-stt-health': READY });
  await page.waitForFunction(() => window.AppState.localSttReady === true);
  const medium = '#stt-model-list [data-model-id="medium.en-q5_0"] .model-row-action';
  await page.click(medium);
  await page.click(medium);
  // As the back end sends them: the final event, the download's answer, then the check of the
  // engine that the event asked for.
  await page.evaluate(() => { window.__ipc.held['check-stt-health'] = true; });
  const cancelled = 'Download cancelled for Whisper Medium (English).';
  await emit(page, 'stt-model-download-progress', { ...MEDIUM, status: 'cancelled', percent: 0, error: cancelled });
  await settle(page, 'download-stt-model', { __reject: cancelled });
  await page.waitForFunction((t) => document.getElementById('stt-model-hint').textContent === t, cancelled);
  const lists = await count(page, 'list-stt-models');
  await page.waitForFunction(() => (window.__ipc.pending['check-stt-health'] || []).length > 0);
  await page.evaluate((ready) => {
    window.__ipc.held['check-stt-health'] = false;
    while (window.__ipc.settle('check-stt-health', ready));
  }, READY);
  // The ready engine lists the models again and announces itself.
  await answered(page, 'list-stt-models', lists);
  const said = await page.evaluate(() => ({ hint: document.getElementById('stt-model-hint').textContent,
    status: document.getElementById('status-bar').textContent }));
  assert.deepEqual(said, { hint: cancelled, status: cancelled });
  assert.equal(await page.locator('.app-dialog').count(), 0);

  // Something new to say replaces it: Medium's next download, then Small chosen again.
  await page.click(medium);
  await page.waitForFunction(() => document.getElementById('stt-model-hint').textContent !== 'Download cancelled for Whisper Medium (English).');
  await emit(page, 'stt-model-download-progress', { ...MEDIUM, status: 'error', percent: 0, error: 'Download of Whisper Medium (English) failed (503)' });
  await settle(page, 'download-stt-model', { __reject: 'Download of Whisper Medium (English) failed (503)' });
  await page.waitForSelector('.app-dialog');
  await page.click('.app-dialog-ok');
  await page.waitForFunction(() => document.getElementById('stt-model-hint').textContent === 'Download of Whisper Medium (English) failed (503)');
  await page.evaluate(() => window.SttModels.activateModel('small.en'));
  assert.equal(await page.textContent('#stt-model-hint'), 'Whisper Small (English) is downloaded and ready for transcription.');
  assert.deepEqual(errors, []);
  await page.close();
});

// Both speech models on this computer, as the back end answers: each choice of "set-stt-model"
// brings the recorded list and readiness of the model then in use.
const SPEECH = recorded('speech-models');
const catalogueName = (id) => SPEECH[id]['list-stt-models'].models.find((m) => m.id === id).label;
const tileDetail = (page) => page.textContent('#ai-system-tile-speech .ai-system-tile-detail');
const untilDetail = (page, text) => page.waitForFunction((t) =>
  document.querySelector('#ai-system-tile-speech .ai-system-tile-detail').textContent === t, text, { timeout: 5000 })
  .catch(async () => assert.fail(`the Speech tile says "${await tileDetail(page)}", not "${text}"`));

test('the Speech tile names the model in use by its catalogue name and follows a choice at once', async () => {
  const byModel = Object.fromEntries(['small.en', 'medium.en-q5_0'].map((id) => [id, SPEECH[id]]));
  const { page, errors } = await openConsole(browser, server, {
    replies: { 'get-app-state': SPEECH['get-app-state'], ...SPEECH['small.en'] },
    init: (models) => {
      window.__ipc.handler = (channel, args) => {
        const chosen = channel === 'set-stt-model' && models[args[0] && args[0].modelId];
        if (!chosen) return undefined;
        Object.assign(window.__ipc.replies, chosen);
        return chosen['set-stt-model'];
      };
    },
    initArg: byModel,
  });
  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
  await page.click('#settings-tabs [data-bs-target="#settings-ai-system"]');
  await page.evaluate(() => { document.getElementById('ai-system-advanced').open = true; });
  const works = (id) => `${catalogueName(id)}. Works without internet.`;
  await untilDetail(page, works('small.en'));
  for (const id of ['medium.en-q5_0', 'small.en', 'medium.en-q5_0']) {
    await page.selectOption('#stt-model-select', id);
    await untilDetail(page, works(id));
    // Read again when the pane is shown again.
    await page.click('#settings-tabs [data-bs-target="#settings-transitions"]');
    await page.click('#settings-tabs [data-bs-target="#settings-ai-system"]');
    await page.waitForTimeout(200);
    assert.equal(await tileDetail(page), works(id), `${id}, after another tab`);
    assert.equal(await page.textContent('#stt-model-hint'), `${catalogueName(id)} is downloaded and ready for transcription.`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the panels introduce the models the back end lists: its default speech model, its AI model size', async () => {
  const { page, errors } = await openConsole(browser, server, {});
  const stt = recorded('fresh-install.list-stt-models');
  const llm = recorded('fresh-install.list-llm-models');
  const first = stt.models.find((m) => m.id === stt.defaultModel);
  const expected = {
    speech: `Each model runs on this computer once downloaded. ${first.label} is the one to start with.`,
    ai: `One model, ${(llm.models[0].sizeBytes / 1e9).toFixed(1)} GB. Runs on this computer once downloaded.`,
  };
  const intros = () => page.evaluate(() => ({
    speech: document.querySelector('#stt-models-panel .ai-models-panel-intro').textContent,
    ai: document.querySelector('#llm-models-panel .ai-models-panel-intro').textContent,
  }));
  await page.waitForFunction((e) => document.querySelector('#llm-models-panel .ai-models-panel-intro').textContent === e.ai
    && document.querySelector('#stt-models-panel .ai-models-panel-intro').textContent === e.speech, expected, { timeout: 5000 })
    .catch(() => {});
  assert.deepEqual(await intros(), expected);
  assert.deepEqual(errors, []);
  await page.close();
});
