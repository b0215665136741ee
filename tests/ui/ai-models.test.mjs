// The model screens against a stand-in back end: byte labels, the engine chips and their
// loading estimate, the speech panel's first automatic download and its failures, the AI
// panel's real-click rule, the "Get AI assistant" button (confirm, cancel, ready), and the
// AI System tiles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole } from './support/console-page.mjs';
import { settle, emit } from './support/transport.mjs';

openPerFile();

const sttEntry = (id, label, size, installed, active = false) => ({
  id, label, description: '', sizeBytes: size, sizeOnDisk: installed ? size : 0, installed, downloading: false, active, engine: 'whisper-cpp',
});
const STT_LIST = (smallInstalled = false, mediumInstalled = false) => ({
  ok: true, activeModel: 'small.en', defaultModel: 'small.en', engineReady: true,
  models: [sttEntry('small.en', 'Whisper Small (English)', 487614201, smallInstalled, smallInstalled),
    sttEntry('medium.en-q5_0', 'Whisper Medium (English)', 539225533, mediumInstalled)],
});
const LLM_LIST = (installed = false) => ({
  ok: true, activeModel: 'qwen2.5-7b-instruct', defaultModel: 'qwen2.5-7b-instruct',
  models: [{ id: 'qwen2.5-7b-instruct', label: 'Qwen 2.5 7B Instruct', description: 'Writes session notes on this computer.',
    sizeBytes: 4683073632, sizeOnDisk: installed ? 4683073632 : 0, installed, downloading: false, active: installed, engine: 'llama-cpp' }],
});
const NOT_READY = { ok: false, status: 'waiting_for_model', model: 'small.en', error: "Speech model 'small.en' is not downloaded. Download it in Settings." };

async function open(replies = {}, held = []) {
  return openConsole(browser, server, {
    replies: { 'list-stt-models': STT_LIST(), 'list-llm-models': LLM_LIST(), 'check-stt-health': NOT_READY,
      'check-llm-health': { ok: false, status: 'not_installed' }, ...replies },
    held,
  });
}

// The Settings tab on its AI System pane, with the advanced section open.
async function showModels(page) {
  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
  await page.click('#settings-tabs [data-bs-target="#settings-ai-system"]');
  await page.evaluate(() => { document.getElementById('ai-system-advanced').open = true; });
}

// Timers started during the start sequence run on the real clock; once the engines have
// settled (speech ready, no AI model) none is left, and the page clock takes over.
async function pageClock(page) {
  await page.waitForFunction(() => window.AiModelsSummary.getEngineProgress('stt').phase === 'ready');
  await page.waitForTimeout(700);
  await page.clock.install({ time: new Date('2026-12-16T10:00:00Z') });
  await page.clock.pauseAt(new Date('2026-12-16T10:00:01Z'));
}

const calls = (page, channel) => page.evaluate((ch) => window.__ipc.calls.filter((c) => c.channel === ch).map((c) => c.args[0]), channel);
const rowText = (page, list, id) => page.textContent(`#${list} [data-model-id="${id}"] .model-row-badge`);
const action = (list, id) => `#${list} [data-model-id="${id}"] .model-row-action`;

test('byte labels, and the chips: estimate while loading, states, kinds that do not exist', async () => {
  const { page, errors } = await open({ 'list-stt-models': STT_LIST(true),
    'check-stt-health': { ok: true, status: 'ready', model: 'small.en', engine: 'whisper-cpp', message: 'Local speech ready (small.en).' } });
  const labels = await page.evaluate(() => [0, -5, 'x', 1023, 1048575, 1048576, 487614201, 4683073632]
    .map((n) => window.ModelRows.formatBytes(n)).concat(window.AiAssistantDownload.decimalGb(4683073632)));
  assert.deepEqual(labels, ['—', '—', '—', '~1 KB', '~1024 KB', '~1 MB', '~465 MB', '~4.4 GB', '4.7 GB']);

  await pageClock(page);
  await page.evaluate(() => window.SttModels.refresh());
  const chip = (kind) => page.evaluate((k) => {
    const c = document.querySelector(`.app-taskbar-ai-chip[data-kind="${k}"]`);
    return { dot: c.dataset.dot, detail: c.querySelector('.app-taskbar-ai-detail').textContent, title: c.title,
      percent: (c.querySelector('.app-taskbar-ai-percent') || {}).textContent };
  }, kind);
  // Downloaded but the speech monitor has not reported ready: loading.
  await page.evaluate(() => { AppState.localSttReady = false; window.AiModelsSummary.setEngineProgress('stt', { status: 'idle' }); });
  assert.equal((await chip('stt')).dot, 'loading');
  assert.equal((await chip('stt')).detail, 'Whisper Small (English)');

  // A completed download reports loading with the estimate; the speech estimate creeps to 92%.
  await page.evaluate(() => window.AiModelsSummary.setDownloadBanner({ kind: 'stt', modelId: 'small.en', status: 'complete' }));
  assert.equal(await page.evaluate(() => window.AiModelsSummary.getEngineProgress('stt').phase), 'loading');
  await page.clock.runFor(45000);
  assert.deepEqual(await chip('stt'), { dot: 'loading', detail: 'Loading 46%', percent: '46%',
    title: 'Speech-to-text (STT): Local Whisper. Whisper Small (English) — Loading 46%. Click for AI settings.' });
  await page.clock.runFor(45000);
  assert.equal((await chip('stt')).percent, '92%');
  await page.clock.runFor(120000);
  assert.equal((await chip('stt')).percent, '92%');
  await page.evaluate(() => { AppState.localSttReady = true; window.AiModelsSummary.setEngineProgress('stt', { status: 'ready' }); });
  assert.deepEqual(await page.evaluate(() => AppState.aiEngineProgress.stt), { phase: 'ready', percent: 100, label: 'small.en', startedAt: 0 });
  assert.equal((await chip('stt')).dot, 'ready');

  // "waiting_for_model" counts as loading; an unknown kind changes nothing.
  await page.evaluate(() => window.AiModelsSummary.setEngineProgress('llm', { status: 'waiting_for_model', percent: 30 }));
  assert.equal(await page.evaluate(() => window.AiModelsSummary.getEngineProgress('llm').phase), 'loading');
  const before = await page.evaluate(() => JSON.stringify(AppState.aiEngineProgress));
  await page.evaluate(() => window.AiModelsSummary.setEngineProgress('tts', { status: 'ready' }));
  assert.equal(await page.evaluate(() => JSON.stringify(AppState.aiEngineProgress)), before);
  assert.equal((await chip('llm')).dot, 'loading');
  await page.evaluate(() => window.AiModelsSummary.setEngineProgress('llm', { status: 'error' }));
  assert.equal((await chip('llm')).dot, 'missing');
  assert.equal((await chip('llm')).detail, 'No model downloaded');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a fresh installation downloads the default speech model by itself and then uses it', async () => {
  const { page, errors } = await open({}, ['download-stt-model']);
  await page.evaluate(() => window.SttModels.sync());
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'download-stt-model'));
  assert.deepEqual(await calls(page, 'download-stt-model'), [{ modelId: 'small.en' }]);
  assert.equal(await rowText(page, 'stt-model-list', 'small.en'), 'Downloading…');
  assert.equal(await page.textContent(`#stt-model-list [data-model-id="small.en"] .model-row-progress-label`), 'Starting download…');
  assert.equal(await page.textContent('#ai-models-download-banner-title'), 'Downloading Speech model…');
  await emit(page, 'stt-model-download-progress', { modelId: 'small.en', model: 'small.en', status: 'downloading', received: 195398000, total: 488499299, percent: 40 });
  assert.equal(await rowText(page, 'stt-model-list', 'small.en'), 'Downloading 40%');
  assert.equal(await page.textContent('#ai-models-download-banner-detail'), 'Whisper Small (English) — 40% complete');
  // A second refresh does not start it again.
  await page.evaluate(() => window.SttModels.refresh());
  assert.equal((await calls(page, 'download-stt-model')).length, 1);

  await emit(page, 'stt-model-download-progress', { modelId: 'small.en', model: 'small.en', status: 'complete', percent: 100, error: null });
  await page.evaluate((list) => { window.__ipc.replies['list-stt-models'] = list; }, STT_LIST(true));
  await settle(page, 'download-stt-model', { ok: true, modelId: 'small.en' });
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'set-stt-model'));
  assert.deepEqual(await calls(page, 'set-stt-model'), [{ modelId: 'small.en' }]);
  await page.waitForFunction(() => document.querySelector('#stt-model-list [data-model-id="small.en"]').dataset.state === 'active');
  assert.equal(await page.textContent(action('stt-model-list', 'small.en')), 'Using');
  assert.equal(await page.textContent('#stt-model-list [data-model-id="small.en"] .model-row-size'), '~465 MB on disk');
  assert.equal(await page.isHidden('#ai-models-download-banner'), true);
  assert.deepEqual(await page.$$eval('#stt-model-select option', (o) => o.map((x) => x.textContent)), ['Whisper Small (English) — active']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a failed speech download: no alert when automatic, an alert when manual, the row as before', async () => {
  const { page } = await open({ 'download-stt-model': { __reject: 'Download failed (404)' } });
  await page.evaluate(() => window.SttModels.sync());
  await page.waitForFunction(() => document.getElementById('stt-model-hint').textContent === 'Download failed (404)');
  assert.equal(await page.locator('.app-dialog').count(), 0);
  assert.equal(await rowText(page, 'stt-model-list', 'small.en'), 'Available');
  assert.equal(await page.textContent('#status-bar'), 'Download failed (404)');

  await page.evaluate(() => { window.__ipc.replies['download-stt-model'] = { __reject: 'Download cancelled for medium.en-q5_0.' }; });
  await showModels(page);
  await page.click(action('stt-model-list', 'medium.en-q5_0'));
  await page.waitForSelector('.app-dialog');
  assert.equal(await page.textContent('.app-dialog-message'), 'Download cancelled for medium.en-q5_0.');
  assert.equal(await page.textContent('#stt-model-hint'), 'Download cancelled for medium.en-q5_0.');
  assert.equal(await rowText(page, 'stt-model-list', 'medium.en-q5_0'), 'Available');
  await page.close();
});

test('the AI model downloads only from a real click; a part on disk is still "Available"', async () => {
  const partial = LLM_LIST(false);
  const { page } = await open({ 'list-llm-models': partial }, ['download-llm-model']);
  await page.evaluate(() => window.LlmModelsUi.sync());
  assert.equal(await rowText(page, 'llm-model-list', 'qwen2.5-7b-instruct'), 'Available');
  await page.evaluate((sel) => document.querySelector(sel).click(), action('llm-model-list', 'qwen2.5-7b-instruct'));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal((await calls(page, 'download-llm-model')).length, 0);

  await showModels(page);
  await page.click(action('llm-model-list', 'qwen2.5-7b-instruct'));
  assert.deepEqual(await calls(page, 'download-llm-model'), [{ modelId: 'qwen2.5-7b-instruct' }]);
  await settle(page, 'download-llm-model', { __reject: 'The AI assistant is already downloading.' });
  await page.waitForFunction(() => document.getElementById('llm-model-hint').textContent === 'The AI assistant is already downloading.');
  assert.equal(await page.textContent('#status-bar'), 'The AI assistant is already downloading.');
  await page.close();
});

test('"Get AI assistant": real clicks only, a confirming second click, cancel, ready, hidden when installed', async () => {
  const { page, errors } = await open({ 'cancel-llm-model-download': { ok: true } }, ['download-llm-model']);
  await page.waitForSelector('#ai-assistant-download-btn:visible');
  const label = () => page.textContent('.ai-assistant-download-label');
  assert.equal(await label(), 'Get AI assistant');
  assert.equal(await page.textContent('.ai-assistant-download-sub'), '4.7 GB');
  await page.evaluate(() => document.getElementById('ai-assistant-download-btn').click());
  await page.evaluate(() => window.AiAssistantDownload.start(new MouseEvent('click')));
  assert.equal(await label(), 'Get AI assistant');

  await page.clock.install({ time: new Date('2026-12-16T10:00:00Z') });
  await page.clock.pauseAt(new Date('2026-12-16T10:00:01Z'));
  await page.click('#ai-assistant-download-btn');
  assert.equal(await label(), 'Start 4.7 GB download?');
  await page.clock.runFor(8100);
  assert.equal(await label(), 'Get AI assistant', 'the confirmation lapses after 8 s');
  await page.click('#ai-assistant-download-btn');
  await page.clock.runFor(3000);
  await page.click('#ai-assistant-download-btn');
  assert.deepEqual(await calls(page, 'download-llm-model'), [{ modelId: 'qwen2.5-7b-instruct' }]);
  assert.equal(await label(), 'Starting download…');

  await emit(page, 'llm-model-download-progress', { modelId: 'qwen2.5-7b-instruct', model: 'qwen2.5-7b-instruct', status: 'downloading', received: 1873229452, total: 4683073632, percent: 40 });
  assert.equal(await label(), 'Downloading AI assistant 40%');
  assert.equal(await page.textContent('.ai-assistant-download-sub'), '1.9 GB of 4.7 GB');
  // A refresh while it runs keeps it on screen.
  await page.evaluate(() => window.AiAssistantDownload.refresh());
  assert.equal(await page.isVisible('#ai-assistant-download-btn'), true);
  await page.click('#ai-assistant-cancel-btn');
  assert.equal((await calls(page, 'cancel-llm-model-download')).length, 1);
  await emit(page, 'llm-model-download-progress', { modelId: 'qwen2.5-7b-instruct', model: 'qwen2.5-7b-instruct', status: 'cancelled', percent: 0, error: 'Download cancelled for qwen2.5-7b-instruct.' });
  assert.equal(await label(), 'Get AI assistant');
  await settle(page, 'download-llm-model', { __reject: 'Download cancelled for qwen2.5-7b-instruct.' });
  await page.clock.runFor(10);
  assert.equal(await label(), 'Get AI assistant');

  // Again, to the end: ready, then gone 6 s later.
  await page.click('#ai-assistant-download-btn');
  await page.click('#ai-assistant-download-btn');
  await emit(page, 'llm-model-download-progress', { modelId: 'qwen2.5-7b-instruct', model: 'qwen2.5-7b-instruct', status: 'complete', percent: 100, error: null });
  assert.equal(await label(), 'AI assistant ready');
  await page.evaluate((list) => { window.__ipc.replies['list-llm-models'] = list; }, LLM_LIST(true));
  await settle(page, 'download-llm-model', { ok: true, modelId: 'qwen2.5-7b-instruct' });
  await page.clock.runFor(5000);
  assert.equal(await page.isVisible('#ai-assistant-download-btn'), true);
  await page.clock.runFor(1100);
  assert.equal(await page.isVisible('#ai-assistant-download-btn'), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a failed AI download shows the error state with the reason; an installed model hides the button', async () => {
  const { page } = await open({ 'download-llm-model': { __reject: 'Downloaded file failed its integrity check.' } });
  await page.waitForSelector('#ai-assistant-download-btn:visible');
  await page.click('#ai-assistant-download-btn');
  await page.click('#ai-assistant-download-btn');
  await page.waitForFunction(() => document.querySelector('.ai-assistant-download-label').textContent === 'Download failed. Try again');
  assert.equal(await page.getAttribute('#ai-assistant-download-btn', 'title'), 'Downloaded file failed its integrity check.');
  assert.equal(await page.textContent('#status-bar'), 'Downloaded file failed its integrity check.');
  await page.close();

  const { page: done } = await open({ 'list-llm-models': LLM_LIST(true) });
  await done.evaluate(() => window.AiAssistantDownload.refresh());
  assert.equal(await done.isVisible('#ai-assistant-download-btn'), false);
  await done.close();
});

test('the AI System card: relabelled switches, sections, tiles with the model names', async () => {
  const ready = (model) => ({ ok: true, status: 'ready', model, engine: 'whisper-cpp', message: `Local speech ready (${model}).` });
  for (const [model, name] of [['small.en', 'Small'], ['medium.en-q5_0', 'Medium-q5_0']]) {
    const { page } = await open({ 'check-stt-health': ready(model) });
    assert.equal(await page.textContent('#ai-system-tile-speech .ai-system-tile-state'), 'Checking…');
    await showModels(page);
    await page.waitForFunction(() => document.querySelector('#ai-system-tile-speech .ai-system-tile-state').textContent !== 'Checking…');
    assert.equal(await page.textContent('#ai-system-tile-speech .ai-system-tile-detail'), `Whisper ${name}. Works without internet.`);
    await page.close();
  }
  const { page } = await open();
  await showModels(page);
  await page.waitForFunction(() => document.querySelector('#ai-system-tile-ai .ai-system-tile-state').textContent !== 'Checking…');
  const card = await page.evaluate(() => ({
    speech: document.querySelector('#ai-system-tile-speech .ai-system-tile-state').textContent,
    ai: document.querySelector('#ai-system-tile-ai .ai-system-tile-state').textContent,
    button: document.getElementById('ai-system-tile-download-btn').textContent,
    sections: [...document.querySelectorAll('#settings-ai-system > .settings-group > .settings-group-title')].map((h) => h.textContent),
    voice: [...document.querySelectorAll('.ai-system-voice .form-check-label')].map((l) => l.textContent),
    readHint: document.querySelector('#audio-read-scripture-enabled').closest('.form-check').querySelector('.ai-system-switch-hint').textContent,
    panels: [...document.querySelectorAll('.ai-models-panel-title')].map((h) => h.textContent),
    advancedHolds: ['ai-transcription-strictness', 'ai-models-section'].map((id) => Boolean(document.getElementById(id).closest('#ai-system-advanced'))),
    aiUsingHidden: document.querySelector('#llm-models-panel .ai-models-using').hidden,
  }));
  assert.deepEqual(card, {
    speech: 'Model not downloaded yet', ai: 'Not downloaded', button: 'Download (4.7 GB)',
    sections: ['Voice', 'AI assistant', 'Advanced: models and recognition'],
    voice: ['Find spoken scripture', 'Voice searches', 'Follow reading', 'Send to Live automatically', 'Show recognised speech on Home'],
    readHint: 'References you say are shown in Preview, ready to send live.',
    panels: ['Speech model', 'AI assistant model'], advancedHolds: [true, true], aiUsingHidden: true,
  });
  // The tile's button follows the same two-click rule.
  await page.evaluate(() => document.getElementById('ai-system-tile-download-btn').click());
  assert.equal(await page.textContent('#ai-system-tile-download-btn'), 'Download (4.7 GB)');
  await page.click('#ai-system-tile-download-btn');
  assert.equal(await page.textContent('#ai-system-tile-download-btn'), 'Start 4.7 GB download? Click again');
  await page.click('#ai-system-tile-download-btn');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'download-llm-model'));
  await page.close();
});
