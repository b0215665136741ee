// The model screens against a stand-in back end: byte labels, the engine chips and their
// loading estimate, the speech panel's first automatic download and its failures, the AI
// panel's real-click rule, the "Get AI assistant" button (confirm, cancel, ready), and the
// AI System tiles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole } from './support/console-page.mjs';
import { settle, emit } from './support/transport.mjs';
import { recorded } from './support/recorded.mjs';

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
      'check-llm-health': recorded('fresh-install.check-llm-health'), ...replies },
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
    .map((n) => window.ModelRows.formatBytes(n)).concat(window.ModelRows.decimalGb(4683073632)));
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

test('a failed speech download: no alert when automatic, a message when manual, the row as before', async () => {
  const { page } = await open({ 'download-stt-model': { __reject: 'Download failed (404)' } });
  await page.evaluate(() => window.SttModels.sync());
  await page.waitForFunction(() => document.getElementById('stt-model-hint').textContent === 'Download failed (404)');
  assert.equal(await page.locator('.app-dialog').count(), 0);
  assert.equal(await rowText(page, 'stt-model-list', 'small.en'), 'Available');
  assert.equal(await page.textContent('#status-bar'), 'Download failed (404)');

  await page.evaluate(() => { window.__ipc.replies['download-stt-model'] = { __reject: 'Downloaded file failed its integrity check.' }; });
  await showModels(page);
  await page.click(action('stt-model-list', 'medium.en-q5_0'));
  await page.waitForSelector('.app-dialog');
  assert.equal(await page.textContent('.app-dialog-message'), 'Downloaded file failed its integrity check.');
  // A message to acknowledge, not a question.
  assert.deepEqual(await page.$$eval('.app-dialog button', (b) => b.map((x) => x.textContent)), ['OK']);
  assert.equal(await page.textContent('#stt-model-hint'), 'Downloaded file failed its integrity check.');
  assert.equal(await rowText(page, 'stt-model-list', 'medium.en-q5_0'), 'Available');
  await page.click('.app-dialog-ok');
  assert.equal(await page.locator('.app-dialog').count(), 0);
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
  await emit(page, 'llm-model-download-progress', { modelId: 'qwen2.5-7b-instruct', model: 'qwen2.5-7b-instruct', status: 'cancelled', percent: 0, error: 'Download cancelled for Qwen 2.5 7B Instruct.' });
  assert.equal(await label(), 'Get AI assistant');
  await settle(page, 'download-llm-model', { __reject: 'Download cancelled for Qwen 2.5 7B Instruct.' });
  await page.clock.runFor(10);
  assert.equal(await label(), 'Get AI assistant');
  // The cancel is said where the download was shown: the button, the AI panel, the tile.
  assert.equal(await page.textContent('.ai-assistant-download-sub'), 'Download cancelled');
  assert.equal(await page.textContent('#status-bar'), 'Download cancelled for Qwen 2.5 7B Instruct.');
  assert.equal(await page.textContent('#llm-model-hint'), 'Download cancelled for Qwen 2.5 7B Instruct.');
  assert.equal(await page.textContent('#ai-system-tile-ai .ai-system-tile-state'), 'Download cancelled');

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
  // Without the readiness reply's own name, the tile names the model as the model list does.
  for (const [model, name] of [['small.en', 'Small (English)'], ['medium.en-q5_0', 'Medium (English)']]) {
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

const READY = { ok: true, status: 'ready', model: 'small.en', engine: 'whisper-cpp', message: 'Local speech ready: Whisper Small (English).' };
const chipOf = (page, kind) => page.evaluate((k) => {
  const c = document.querySelector(`.app-taskbar-ai-chip[data-kind="${k}"]`);
  return { dot: c.dataset.dot, detail: c.querySelector('.app-taskbar-ai-detail').textContent };
}, kind);
const bannerShown = (page) => page.evaluate(() => !document.getElementById('ai-models-download-banner').hidden);
const textOf = (page, selector) => page.evaluate((sel) => document.querySelector(sel)?.textContent ?? null, selector);

test('chips and the banner follow the last event of each download and the active model', async () => {
  const { page, errors } = await open({ 'list-stt-models': STT_LIST(true), 'check-stt-health': READY }, ['download-stt-model']);
  await page.waitForFunction(() => document.querySelector('.app-taskbar-ai-chip[data-kind="stt"]')?.dataset.dot === 'ready');
  await showModels(page);
  const medium = { modelId: 'medium.en-q5_0', model: 'medium.en-q5_0' };
  // Small stays active and ready while Medium downloads; however Medium's download ends, the
  // chip tells of Small again, and the banner goes.
  for (const [status, error] of [['error', 'Download failed (404)'], ['cancelled', 'Download cancelled for Whisper Medium (English).'], ['complete', null]]) {
    await page.click(action('stt-model-list', 'medium.en-q5_0'));
    await emit(page, 'stt-model-download-progress', { ...medium, status: 'downloading', received: 4, total: 10, percent: 40 });
    assert.deepEqual(await chipOf(page, 'stt'), { dot: 'downloading', detail: 'Downloading 40%' }, status);
    assert.equal(await bannerShown(page), true, status);
    await emit(page, 'stt-model-download-progress', { ...medium, status, percent: status === 'complete' ? 100 : 0, error });
    assert.equal(await bannerShown(page), false, status);
    if (status === 'complete') {
      await page.evaluate((list) => { window.__ipc.replies['list-stt-models'] = list; }, STT_LIST(true, true));
      await settle(page, 'download-stt-model', { ok: true, modelId: 'medium.en-q5_0' });
      await page.waitForFunction(() => document.querySelector('#stt-model-list [data-model-id="medium.en-q5_0"]').dataset.state === 'downloaded');
      await page.waitForFunction(() => document.querySelector('.app-taskbar-ai-chip[data-kind="stt"]').dataset.dot === 'ready');
    } else {
      assert.deepEqual(await chipOf(page, 'stt'), { dot: 'ready', detail: 'Whisper Small (English)' }, status);
      await settle(page, 'download-stt-model', { __reject: error });
      if (status === 'error') {
        await page.waitForSelector('.app-dialog');
        await page.click('.app-dialog-ok');
      }
      await page.waitForFunction(() => document.querySelector('#stt-model-list [data-model-id="medium.en-q5_0"]').dataset.state === 'available');
    }
    assert.deepEqual(await chipOf(page, 'stt'), { dot: 'ready', detail: 'Whisper Small (English)' }, status);
  }

  // An AI download the panel did not start (the header button's): its end hides the banner, and
  // a finished one never reads "Downloading 100%".
  const qwen = { modelId: 'qwen2.5-7b-instruct', model: 'qwen2.5-7b-instruct' };
  for (const status of ['error', 'cancelled', 'complete']) {
    await emit(page, 'llm-model-download-progress', { ...qwen, status: 'downloading', received: 3, total: 10, percent: 30 });
    assert.equal(await bannerShown(page), true, status);
    assert.deepEqual(await chipOf(page, 'llm'), { dot: 'downloading', detail: 'Downloading 30%' }, status);
    await emit(page, 'llm-model-download-progress', { ...qwen, status, percent: status === 'complete' ? 100 : 0, error: status === 'complete' ? null : 'Stopped.' });
    assert.equal(await bannerShown(page), false, status);
    const chip = await chipOf(page, 'llm');
    if (status === 'complete') assert.notEqual(chip.detail, 'Downloading 100%');
    else assert.deepEqual(chip, { dot: 'missing', detail: 'No model downloaded' }, status);
  }
  await page.evaluate((list) => { window.__ipc.replies['list-llm-models'] = list; }, LLM_LIST(true));
  await page.evaluate(() => window.LlmModelsUi.refreshModels());
  assert.doesNotMatch((await chipOf(page, 'llm')).detail, /Downloading/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a model file that did not load and a missing voice detector are shown so, with their download', async () => {
  const broken = 'Whisper Small (English) is on this computer but could not be loaded. Download it again in Settings.';
  const list = STT_LIST(false);
  list.models[0].loadError = broken;
  const { page, errors } = await open({ 'list-stt-models': list, 'check-stt-health': { ok: false, status: 'unloadable', model: 'small.en', error: broken } },
    ['download-stt-model']);
  await page.evaluate(() => window.SttModels.sync());
  await showModels(page);
  await page.waitForFunction(() => document.querySelector('#ai-system-tile-speech .ai-system-tile-state').textContent !== 'Checking…');
  const row = (id) => page.evaluate((i) => {
    const r = document.querySelector(`#stt-model-list [data-model-id="${i}"]`);
    const a = r.querySelector('.model-row-action');
    return { state: r.dataset.state, badge: r.querySelector('.model-row-badge').textContent,
      description: r.querySelector('.model-row-description').textContent, action: a.textContent, enabled: !a.disabled };
  }, id);
  assert.deepEqual(await row('small.en'), { state: 'unloadable', badge: 'Could not be loaded', description: broken, action: 'Download', enabled: true });
  assert.deepEqual(await chipOf(page, 'stt'), { dot: 'missing', detail: 'Could not be loaded' });
  assert.equal(await textOf(page, '#local-stt-preloader-title'), 'Speech model could not be loaded');
  assert.equal(await textOf(page, '#ai-system-tile-speech .ai-system-tile-state'), 'Could not be loaded');
  assert.equal(await textOf(page, '#ai-system-tile-speech .ai-system-tile-detail'), broken);
  // Offered, not replaced unasked; the operator's click fetches it again.
  assert.equal((await calls(page, 'download-stt-model')).length, 0);
  await page.click(action('stt-model-list', 'small.en'));
  assert.deepEqual(await calls(page, 'download-stt-model'), [{ modelId: 'small.en' }]);
  await settle(page, 'download-stt-model', { __reject: 'Download failed (500)' });
  await page.waitForSelector('.app-dialog');
  await page.click('.app-dialog-ok');

  // The model is there, its voice detector is not.
  const missing = 'The Silero voice detector is not downloaded. Download it in Settings.';
  await page.evaluate(([l, h]) => { window.__ipc.replies['list-stt-models'] = l; window.__ipc.replies['check-stt-health'] = h; },
    [{ ...STT_LIST(true), engineReady: false, engineError: missing }, { ok: false, status: 'waiting_for_model', model: 'small.en', error: missing }]);
  await page.evaluate(() => window.SttModels.refresh());
  assert.deepEqual(await row('small.en'), { state: 'incomplete', badge: 'Voice detector missing', description: missing, action: 'Download', enabled: true });
  assert.deepEqual(await chipOf(page, 'stt'), { dot: 'missing', detail: 'Voice detector missing' });
  await page.evaluate(() => window.AiSystemLayout.refreshTiles());
  await page.waitForFunction(() => document.querySelector('#ai-system-tile-speech .ai-system-tile-state').textContent === 'Voice detector missing');
  assert.equal(await textOf(page, '#ai-system-tile-speech .ai-system-tile-detail'), missing);
  await page.click(action('stt-model-list', 'small.en'));
  assert.deepEqual((await calls(page, 'download-stt-model')).at(-1), { modelId: 'small.en' });
  assert.deepEqual(errors, []);
  await page.close();
});

test('an AI model file that the helper could not load is shown so, with its download offered again', async () => {
  const broken = 'Qwen 2.5 7B Instruct is on this computer but could not be loaded. Download it again in Settings.';
  const list = LLM_LIST(false);
  list.models[0].loadError = broken;
  list.models[0].active = false;
  const { page, errors } = await open({ 'list-llm-models': list, 'check-llm-health': recorded('models.llm-unloadable.check-llm-health') },
    ['download-llm-model']);
  await page.evaluate(() => window.LlmModelsUi.sync());
  await showModels(page);
  await page.waitForFunction(() => document.querySelector('#ai-system-tile-ai .ai-system-tile-state').textContent !== 'Checking…');
  const row = await page.evaluate(() => {
    const r = document.querySelector('#llm-model-list [data-model-id="qwen2.5-7b-instruct"]');
    const a = r.querySelector('.model-row-action');
    return { state: r.dataset.state, badge: r.querySelector('.model-row-badge').textContent,
      description: r.querySelector('.model-row-description').textContent, action: a.textContent, enabled: !a.disabled };
  });
  assert.deepEqual(row, { state: 'unloadable', badge: 'Could not be loaded', description: broken, action: 'Download', enabled: true });
  assert.equal(await textOf(page, '#llm-model-hint'), broken);
  assert.equal(await textOf(page, '#ai-system-tile-ai .ai-system-tile-state'), 'Could not be loaded');
  assert.equal(await textOf(page, '#ai-system-tile-ai .ai-system-tile-detail'), broken);
  assert.equal(await page.isVisible('#ai-system-tile-download-btn'), true);
  assert.equal((await chipOf(page, 'llm')).detail, 'Could not be loaded');
  assert.equal(await page.isVisible('.ai-assistant-download-label'), true);
  assert.equal(await textOf(page, '.ai-assistant-download-label'), 'Get AI assistant');
  // Offered, not fetched unasked; the operator's click fetches it again.
  assert.equal((await calls(page, 'download-llm-model')).length, 0);
  await page.click(action('llm-model-list', 'qwen2.5-7b-instruct'));
  assert.deepEqual(await calls(page, 'download-llm-model'), [{ modelId: 'qwen2.5-7b-instruct' }]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a console loaded while downloads run shows them under way and starts no other', async () => {
  const stt = STT_LIST(false);
  Object.assign(stt.models[0], { downloading: true, downloadPercent: 37 });
  const llm = LLM_LIST(false);
  Object.assign(llm.models[0], { downloading: true, downloadPercent: 52 });
  const health = { ...NOT_READY, download: { modelId: 'small.en', model: 'small.en', status: 'downloading', percent: 37 } };
  const { page, errors } = await open({ 'list-stt-models': stt, 'list-llm-models': llm, 'check-stt-health': health });
  await page.waitForFunction(() => document.querySelector('.ai-assistant-download-label')?.textContent === 'Downloading AI assistant 52%');
  await page.waitForFunction(() => document.getElementById('local-stt-preloader-title').textContent === 'Downloading local Whisper model…');
  await page.evaluate(() => Promise.all([window.SttModels.refresh(), window.LlmModelsUi.refreshModels()]));
  assert.equal(await textOf(page, '#local-stt-preloader-detail'), 'Downloading Whisper Small (English) (37%)…');
  assert.equal(await rowText(page, 'stt-model-list', 'small.en'), 'Downloading…');
  assert.equal(await rowText(page, 'llm-model-list', 'qwen2.5-7b-instruct'), 'Downloading 52%');
  assert.equal(await bannerShown(page), true);
  assert.equal((await chipOf(page, 'stt')).dot, 'downloading');
  assert.deepEqual(await chipOf(page, 'llm'), { dot: 'downloading', detail: 'Downloading 52%' });
  assert.equal(await page.isVisible('#ai-assistant-cancel-btn'), true);
  assert.equal((await calls(page, 'download-stt-model')).length, 0, 'the running download is not started twice');

  // The running downloads' events carry on from there.
  await emit(page, 'llm-model-download-progress', { modelId: 'qwen2.5-7b-instruct', model: 'qwen2.5-7b-instruct', status: 'downloading', received: 6, total: 10, percent: 60 });
  assert.equal(await textOf(page, '.ai-assistant-download-label'), 'Downloading AI assistant 60%');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a speech download is cancelled from its row; status texts are the back end\'s, current and plain', async () => {
  const { page, errors } = await open({ 'list-stt-models': STT_LIST(true), 'check-stt-health': READY, 'cancel-stt-model-download': { ok: true } },
    ['download-stt-model']);
  await showModels(page);
  assert.equal(await textOf(page, '#stt-models-panel .ai-models-panel-intro'),
    'Each model runs on this computer once downloaded. Whisper Small (English) is the one to start with.');
  await page.click(action('stt-model-list', 'medium.en-q5_0'));
  assert.equal(await page.textContent(action('stt-model-list', 'medium.en-q5_0')), 'Cancel');
  await page.click(action('stt-model-list', 'medium.en-q5_0'));
  // Only this model's download: an AI model download running beside it goes on.
  assert.deepEqual(await calls(page, 'cancel-stt-model-download'), [{ modelId: 'medium.en-q5_0' }]);
  const cancelled = 'Download cancelled for Whisper Medium (English).';
  await emit(page, 'stt-model-download-progress', { modelId: 'medium.en-q5_0', model: 'medium.en-q5_0', status: 'cancelled', percent: 0, error: cancelled });
  await settle(page, 'download-stt-model', { __reject: cancelled });
  await page.waitForFunction((t) => document.getElementById('stt-model-hint').textContent === t, cancelled);
  assert.equal(await rowText(page, 'stt-model-list', 'medium.en-q5_0'), 'Available');
  assert.equal(await page.locator('.app-dialog').count(), 0, 'the operator asked for it: no message box');
  assert.equal(await page.textContent('#status-bar'), cancelled);

  // A parser's report never reaches the status line.
  await page.evaluate((r) => { window.__ipc.replies['list-stt-models'] = r; }, recorded('dispatcher.arm-threw'));
  await page.evaluate(() => window.SttModels.refresh());
  assert.equal(await page.textContent('#status-bar'), 'Could not load STT models.');
  // A success replaces an old error.
  await page.evaluate(() => { window.__ipc.held['download-llm-model'] = true; });
  await page.click(action('llm-model-list', 'qwen2.5-7b-instruct'));
  await settle(page, 'download-llm-model', { __reject: 'Download failed (503)' });
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Download failed (503)');
  await page.click(action('llm-model-list', 'qwen2.5-7b-instruct'));
  await page.evaluate((list) => { window.__ipc.replies['list-llm-models'] = list; }, LLM_LIST(true));
  await settle(page, 'download-llm-model', { ok: true, modelId: 'qwen2.5-7b-instruct' });
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Qwen 2.5 7B Instruct downloaded.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a failed first speech download stays in sight: the card, the tile and its download', async () => {
  // The console starts the first download by itself.
  const { page, errors } = await open({}, ['download-stt-model']);
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'download-stt-model'));
  // The download starts while the page's later scripts still load; its end comes after them.
  await page.waitForFunction(() => document.getElementById('settings-ai-system')?.dataset.layout === 'done');
  await emit(page, 'stt-model-download-progress', { modelId: 'small.en', model: 'small.en', status: 'error', percent: 0, error: 'Download failed (404)' });
  await settle(page, 'download-stt-model', { __reject: 'Download failed (404)' });
  await showModels(page);
  await page.waitForFunction(() => document.getElementById('local-stt-preloader-title').textContent === 'Speech model download failed');
  const card = await textOf(page, '#local-stt-preloader-detail');
  assert.match(card, /^Download failed \(404\) /);
  assert.doesNotMatch(await textOf(page, '#local-stt-preloader'), /Loading local Whisper/);
  await page.waitForFunction(() => document.querySelector('#ai-system-tile-speech .ai-system-tile-state').textContent === 'Download failed');
  assert.match(await textOf(page, '#ai-system-tile-speech .ai-system-tile-detail'), /^Download failed \(404\)/);
  assert.doesNotMatch(await textOf(page, '#ai-system-tile-speech'), /first time you listen/);
  assert.deepEqual(await chipOf(page, 'stt'), { dot: 'missing', detail: 'No model downloaded' });
  assert.equal(await page.locator('.app-dialog').count(), 0);
  // The tile offers the download it names.
  await page.click('#ai-system-tile-speech-download-btn');
  assert.equal((await calls(page, 'download-stt-model')).length, 2);
  assert.deepEqual(errors, []);
  await page.close();
});

const LLM_READY = recorded('models.llm-ready.check-llm-health');
const SMALL_BROKEN = 'Whisper Small (English) is on this computer but could not be loaded. Download it again in Settings.';
const QWEN_BROKEN = 'Qwen 2.5 7B Instruct is on this computer but could not be loaded. Download it again in Settings.';
const unloadableLists = () => {
  const stt = STT_LIST(false);
  stt.models[0].loadError = SMALL_BROKEN;
  const llm = LLM_LIST(false);
  llm.models[0].loadError = QWEN_BROKEN;
  return { stt, llm };
};

test('models found not loadable are shown so at once, in one state on every screen', async () => {
  const { page, errors } = await open({ 'list-stt-models': STT_LIST(true), 'check-stt-health': READY,
    'list-llm-models': LLM_LIST(true), 'check-llm-health': LLM_READY });
  await showModels(page);
  await page.waitForFunction(() => document.querySelector('#ai-system-tile-ai .ai-system-tile-state').textContent === 'Ready on this computer'
    && document.querySelector('#ai-system-tile-speech .ai-system-tile-state').textContent === 'Ready on this computer');
  assert.equal(await textOf(page, '#stt-model-hint'), 'Whisper Small (English) is downloaded and ready for transcription.');
  assert.equal(await rowText(page, 'llm-model-list', 'qwen2.5-7b-instruct'), 'Active');

  // The back end found both files not loadable (a start of listening, a Summarise) and says so;
  // nothing on the page is opened again.
  const { stt, llm } = unloadableLists();
  await page.evaluate(([s, l, sh, lh]) => Object.assign(window.__ipc.replies,
    { 'list-stt-models': s, 'list-llm-models': l, 'check-stt-health': sh, 'check-llm-health': lh }),
  [stt, llm, { ok: false, status: 'unloadable', model: 'small.en', error: SMALL_BROKEN },
    recorded('models.llm-unloadable.check-llm-health')]);
  await emit(page, 'model-state-changed', { kind: 'stt', modelId: 'small.en' });
  await emit(page, 'model-state-changed', { kind: 'llm', modelId: 'qwen2.5-7b-instruct' });
  await page.waitForFunction(() => ['speech', 'ai'].every((k) =>
    document.querySelector(`#ai-system-tile-${k} .ai-system-tile-state`).textContent === 'Could not be loaded')
    && document.getElementById('local-stt-preloader-title').textContent === 'Speech model could not be loaded'
    && document.querySelector('.app-taskbar-ai-chip[data-kind="llm"]').dataset.dot === 'missing');
  const speech = await page.evaluate(() => ({
    select: [...document.querySelectorAll('#stt-model-select option')].map((o) => o.textContent),
    hint: document.getElementById('stt-model-hint').textContent,
    badge: document.querySelector('#stt-model-list [data-model-id="small.en"] .model-row-badge').textContent,
    tile: document.querySelector('#ai-system-tile-speech .ai-system-tile-detail').textContent,
  }));
  assert.deepEqual(speech, { select: ['Whisper Small (English) (could not be loaded)'], hint: SMALL_BROKEN,
    badge: 'Could not be loaded', tile: SMALL_BROKEN });
  assert.deepEqual(await chipOf(page, 'stt'), { dot: 'missing', detail: 'Could not be loaded' });
  assert.equal(await rowText(page, 'llm-model-list', 'qwen2.5-7b-instruct'), 'Could not be loaded');
  assert.equal(await textOf(page, '#llm-model-hint'), QWEN_BROKEN);
  assert.equal(await textOf(page, '#ai-system-tile-ai .ai-system-tile-detail'), QWEN_BROKEN);
  assert.deepEqual(await chipOf(page, 'llm'), { dot: 'missing', detail: 'Could not be loaded' });
  await page.waitForFunction(() => document.querySelector('.ai-assistant-download-label')?.textContent === 'Get AI assistant'
    && !document.getElementById('ai-assistant-download').hidden);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a model downloaded again after a failed load says it is downloading', async () => {
  const { stt } = unloadableLists();
  stt.models[0].description = 'Best for live use: keeps up with speech on most computers.';
  const { page, errors } = await open({ 'list-stt-models': stt,
    'check-stt-health': { ok: false, status: 'unloadable', model: 'small.en', error: SMALL_BROKEN } }, ['download-stt-model']);
  await page.evaluate(() => window.SttModels.sync());
  await showModels(page);
  const row = () => page.evaluate(() => {
    const r = document.querySelector('#stt-model-list [data-model-id="small.en"]');
    return { state: r.dataset.state, description: r.querySelector('.model-row-description').textContent,
      select: document.getElementById('stt-model-select').textContent, hint: document.getElementById('stt-model-hint').textContent };
  });
  assert.deepEqual(await row(), { state: 'unloadable', description: SMALL_BROKEN,
    select: 'Whisper Small (English) (could not be loaded)', hint: SMALL_BROKEN });
  await page.click(action('stt-model-list', 'small.en'));
  await emit(page, 'stt-model-download-progress', { modelId: 'small.en', model: 'small.en', status: 'downloading', received: 5, total: 10, percent: 50 });
  assert.deepEqual(await row(), { state: 'downloading', description: 'Best for live use: keeps up with speech on most computers.',
    select: 'Whisper Small (English) (downloading)', hint: 'Whisper Small (English) is downloading.' });
  assert.doesNotMatch(await textOf(page, '#stt-models-panel'), /Download it again/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a speech model that failed to load is named on Home until a model is ready', async () => {
  const { page, errors } = await open({ 'list-stt-models': STT_LIST(true), 'check-stt-health': READY,
    'speech-start': { ok: true }, 'speech-stop': { ok: true } });
  await page.waitForFunction(() => window.AppState.localSttReady === true);
  const lines = () => page.evaluate(() => ({ home: document.getElementById('home-audio-status').textContent,
    bar: document.getElementById('status-bar').textContent }));
  // Listening fails: the model did not load. Then the microphone is missing, which no model mends.
  for (const [failure, model, stays] of [[SMALL_BROKEN, 'small.en', false], ['No microphone found.', undefined, true]]) {
    await page.evaluate(() => { window.AppState.audioInputEnabled = true; return window.NativeSpeech.start(''); });
    await emit(page, 'speech-status', { status: 'loading', detail: 'Loading the speech model…' });
    await emit(page, 'speech-status', { status: 'error', detail: failure, ...(model ? { model } : {}) });
    assert.deepEqual(await lines(), { home: failure, bar: `Audio input error: ${failure}` });
    // A model is ready again (downloaded anew, here told by the readiness check).
    await page.evaluate(() => window.SttLocalMonitor.sync());
    assert.equal((await lines()).home, stays ? failure : 'Turn on Audio Input above to listen', failure);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
