// The page bridge over the native transport, and the console state helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { ipcCalls } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';
import { recorded } from './support/recorded.mjs';

let page;

openPerFile(async () => {
  ({ page } = await openConsole(browser, server, {
    query: '',
    // Answers for the calls below, which look only at what the bridge sends ("stt-stream-chunk"
    // is not served by the back end, which refuses it as any channel it does not know).
    replies: { 'get-books': recorded('refusals.unknown-translation'), 'get-translations': recorded('library.get-translations'),
      'hub-ask-ai': recorded('console.hub-ask-ai') },
  }));
});

test('calls carry exactly the arguments given; wrapped calls send one object', async () => {
  await page.evaluate(async () => {
    window.__ipc.calls.length = 0;
    await window.api.getChapter('eng_kjv', 'JHN');
    await window.api.getTranslations();
    await window.api.sendSttStreamChunk('s1', 'AAAA').catch(() => {});
    await window.hub.askAi('Who was Ruth?', []);
    window.api.clearLiveOutput();
  });
  // The console's own polls may land among them; only the channels called here are compared.
  const mine = new Set(['get-chapter', 'get-translations', 'stt-stream-chunk', 'hub-ask-ai', 'clear-live-output']);
  const calls = (await ipcCalls(page)).filter((c) => mine.has(c.channel));
  assert.deepEqual(calls.map((c) => [c.channel, c.args, c.argCount]), [
    ['get-chapter', ['eng_kjv', 'JHN'], 2],
    ['get-translations', [], 0],
    ['stt-stream-chunk', [{ sessionId: 's1', pcmBase64: 'AAAA' }], 1],
    ['hub-ask-ai', [{ question: 'Who was Ruth?', history: [] }], 1],
    ['clear-live-output', [], 0],
  ]);
  assert.deepEqual(await page.evaluate(() => window.api.getTranslations()), recorded('library.get-translations'));
  assert.equal(await page.evaluate(() => window.api.platform), 'linux');
});

test('a rejection becomes an Error with the back end\'s sentence; a failed send only logs', async () => {
  const result = await page.evaluate(() => window.api.getBooks('eng_none').then(() => 'resolved', (e) => [e instanceof Error, e.message]));
  assert.deepEqual(result, [true, recorded('refusals.unknown-translation').__reject]);
  const logged = [];
  const onConsole = (m) => logged.push(m.text());
  page.on('console', onConsole);
  const notKept = recorded('console.send-to-live-not-kept');
  await page.evaluate((r) => { window.__ipc.replies['send-to-live'] = r; window.api.sendToLive({}); }, notKept);
  await page.waitForFunction(() => true);
  await new Promise((r) => setTimeout(r, 100));
  page.off('console', onConsole);
  assert.ok(logged.some((t) => t.includes('send-to-live') && t.includes(notKept.__reject)), logged.join('\n'));
});

test('progress listeners can be removed, speech listeners cannot, and a twice-registered callback keeps one', async () => {
  const result = await page.evaluate(async () => {
    const seen = [];
    const a = (p) => seen.push(`a${p.percent}`);
    const b = (p) => seen.push(`b${p.percent}`);
    const stopA = window.api.onBootstrapProgress(a);
    window.api.onBootstrapProgress(b);
    const stopB = window.api.onBootstrapProgress(b);
    const speech = window.api.onSpeech('speech-heard', (p) => seen.push(`heard ${p.text}`));
    window.__selvane__._emit('splash-bootstrap-progress', { percent: 1 });
    window.__selvane__._emit('speech-heard', { text: 'john three sixteen' });
    stopA();
    stopB();
    stopB();
    await new Promise((r) => setTimeout(r, 0));
    window.__selvane__._emit('splash-bootstrap-progress', { percent: 2 });
    return { stopA: typeof stopA, speech: typeof speech, seen };
  });
  assert.deepEqual([result.stopA, result.speech], ['function', 'undefined']);
  // b's first registration can no longer be removed, so it still hears the second report.
  assert.deepEqual(result.seen, ['a1', 'b1', 'b1', 'heard john three sixteen', 'b2']);
});

test('saveAppState sends what changed once per task, in the persisted order, and a refused write again', async () => {
  const out = await page.evaluate(async () => {
    const S = window.AppState;
    const sent = () => window.__ipc.calls.filter((c) => c.channel === 'set-app-state').map((c) => c.args[0]);
    window.__ipc.calls.length = 0;
    window.__ipc.replies['set-app-state'] = { ok: true };
    S.audioVoiceSearchEnabled = true;
    S.audioReadScriptureEnabled = false;
    await window.saveAppState({ whole: true });
    const whole = sent()[0];
    window.__ipc.calls.length = 0;

    // A verse shown: the position from one screen, the history (changed in place) from another,
    // in the same task.
    S.lastVerse = Number(S.lastVerse) + 1;
    S.comparisonTranslationIds.push('eng_web');
    const first = window.saveAppState();
    const second = window.saveAppState(['history']);
    await Promise.all([first, second]);
    const step = sent();
    await window.saveAppState();
    const idle = sent().length;

    window.__ipc.replies['set-app-state'] = { __reject: 'This change was not saved: your settings would be larger than 8 MB.' };
    S.lastChapter = Number(S.lastChapter) + 1;
    const refused = await window.saveAppState().then(() => 'stored', (err) => err.message);
    const status = document.getElementById('status-bar').textContent;
    window.__ipc.replies['set-app-state'] = { ok: true };
    window.__ipc.calls.length = 0;
    await window.saveAppState();
    return { keys: Object.keys(whole), readSearch: whole.audioReadSearchEnabled, step, idle, refused, status, again: sent() };
  });
  assert.deepEqual(out.keys, [
    'translationId', 'comparisonEnabled', 'comparisonLayout', 'comparisonTranslationIds', 'comparisonAutoResizeFonts',
    'audioInputEnabled', 'audioInputDeviceId', 'audioInputDeviceLabel', 'audioInputDeviceGroupId', 'audioInputSensitivity',
    'audioReadSearchEnabled', 'audioReadScriptureEnabled', 'audioVoiceSearchEnabled', 'audioShowRecognitionPanel',
    'sttProvider', 'sttModel', 'localSttPort', 'llmProvider', 'llmModel', 'localLlmPort', 'aiTranscriptionStrictness',
    'aiFollowReading', 'aiConversational', 'aiSessionSummaryEnabled', 'aiNotesPanelEnabled', 'aiTtsEnabled',
    'aiAutoProjection', 'lastBookId', 'lastChapter', 'lastVerse', 'goStraightToLive',
    'showTranslationShortNameInReference', 'leftPanelWidthPercent', 'scriptureListFontScale', 'bookmarks', 'history',
  ]);
  assert.equal(out.readSearch, true);
  assert.deepEqual(out.step.map((p) => Object.keys(p)), [['comparisonTranslationIds', 'lastVerse', 'history']],
    'one write with only what changed');
  assert.equal(out.idle, 1, 'nothing changed, nothing sent');
  assert.equal(out.refused, 'This change was not saved: your settings would be larger than 8 MB.');
  assert.equal(out.status, out.refused, 'the refusal is told');
  assert.deepEqual(out.again.map((p) => Object.keys(p)), [['lastChapter']], 'what was refused goes again');
});

test('the console\'s state starts at the settings schema\'s defaults, with no model of its own', async () => {
  // The state as state.js made it, before any other script or the stored state changed it.
  const { page: fresh, errors } = await openConsole(browser, server, {
    init: () => {
      let value;
      Object.defineProperty(window, 'AppState', {
        configurable: true,
        get: () => value,
        set: (v) => { value = v; window.__firstState = JSON.parse(JSON.stringify(v)); },
      });
    },
  });
  const { first, defaults } = await fresh.evaluate(() => ({ first: window.__firstState, defaults: window.SettingsSchema.defaults().state }));
  for (const [key, value] of Object.entries(defaults)) assert.deepEqual(first[key], value, key);
  assert.deepEqual([first.sttModel, first.llmModel], ['', ''], 'the back end\'s catalogue names the models');
  // The start brings the speech model in use from the back end.
  assert.equal(await fresh.evaluate(() => window.AppState.sttModel), recorded('fresh-install.list-stt-models').activeModel);
  assert.deepEqual(errors, []);
  await fresh.close();
});

test('reference, translation and position helpers', async () => {
  const out = await page.evaluate(() => {
    const f = window.formatBibleReference;
    const refs = [f('John', 3, 16, 'KJV', true), f('John', 3, 16, '', true), f('John', 3, 16, 'KJV', false)];
    window.AppState.showTranslationShortNameInReference = true;
    refs.push(f('John', 3, 16, 'KJV'));
    window.AppState.showTranslationShortNameInReference = false;

    window.setTranslationCatalog('nope');
    const emptyCatalog = window.AppState.translations;
    window.setTranslationCatalog([{ id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB' }, { id: 'eng_kjv' }]);
    window.AppState.translationId = 'eng_kjv';
    window.AppState.translationName = 'King James Version';
    window.AppState.translationShortName = 'KJV';
    const metas = [window.getTranslationMeta(), window.getTranslationMeta('eng_web'), window.getTranslationMeta('eng_xyz')];
    const record = window.setCurrentTranslation('eng_web');
    const badge = document.getElementById('selected-bible-badge').textContent;

    window.AppState.lastBookName = '';
    window.AppState.lastBookId = 'ROM';
    window.AppState.lastChapter = 8;
    window.AppState.lastVerse = 28;
    window.updatePositionLabel();
    const position = document.getElementById('position-label').textContent;
    window.switchScriptureTab('list-history');
    const shownTab = document.querySelector('#scripture-tabs .nav-link.active').getAttribute('data-bs-target');
    window.switchScriptureTab('#list-scriptures');
    return { refs, emptyCatalog, metas, record, badge, position, shownTab, name: window.AppState.translationShortName };
  });
  assert.deepEqual(out.refs, ['John 3:16 (KJV)', 'John 3:16', 'John 3:16', 'John 3:16 (KJV)']);
  assert.deepEqual(out.emptyCatalog, []);
  assert.deepEqual(out.metas, [
    { id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV' },
    { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB' },
    { id: 'eng_xyz', englishName: 'eng_xyz', shortName: 'eng_xyz' },
  ]);
  assert.equal(out.badge, 'eng_web — World English Bible');
  assert.equal(out.name, 'WEB');
  assert.equal(out.position, 'ROM 8:28');
  assert.equal(out.shownTab, '#list-history');
});
