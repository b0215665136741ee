// The console's start sequence: steps, percents and labels in bootstrap mode, the engine wait,
// failures in and outside bootstrap mode, and the console's reactions to back-end events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { ipcCalls, emit } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

openPerFile();

// Stand-ins for the screens that later modules provide; each records when it was called.
function screens() {
  window.__order = [];
  const note = (name, result) => (...args) => {
    window.__order.push([name, JSON.parse(JSON.stringify(args))]);
    return result;
  };
  // Pinned, so that the page's own scripts do not replace the stand-ins.
  const pin = (name, value) => Object.defineProperty(window, name, { configurable: true, get: () => value, set: () => {} });
  pin('Settings', {
    initSettings: note('initSettings'),
    refreshSttHealthStatus: note('refreshSttHealthStatus'),
    refreshLlmHealthStatus: () => { window.__order.push(['refreshLlmHealthStatus', []]); return Promise.reject(new Error('no engine')); },
    populateStyleForm: note('populateStyleForm'),
  });
  pin('Contact', { initContact: note('initContact') });
  pin('Profiles', { initProfiles: note('initProfiles') });
  pin('Bibles', { initBibles: note('initBibles') });
  window.Home = {
    initHome: note('initHome'),
    clearScreen: note('clearScreen'),
    clearLiveScreen: note('clearLiveScreen'),
  };
  // Pinned, so that the page's own audio-input script does not replace the stand-in.
  const audio = { initAudio: note('initAudio'), finishAudioStartup: note('finishAudioStartup') };
  Object.defineProperty(window, 'AudioInput', { configurable: true, get: () => audio, set: () => {} });
  pin('AiModelsSummary', { refresh: note('refreshModelsSummary') });
}

const STATE = { translationId: 'eng_web', lastBookId: 'JHN', history: [{ reference: 'John 3:16' }], bookmarks: 'oops', showSectionHelpIcons: true };
const STYLES = { ui: { accent: '#336699' }, output: { width: 1280, height: 720 } };

test('in bootstrap mode every step reports its percent and label in order, then bootstrap-complete', async () => {
  const { page, errors } = await openConsole(browser, server, {
    query: '?bootstrap=1', init: screens, replies: { 'get-app-state': STATE, 'get-styles': STYLES },
  });
  const progress = (await ipcCalls(page, 'bootstrap-progress')).map((c) => [c.args[0].percent, c.args[0].label]);
  assert.deepEqual(progress, [
    [8, 'Loading preferences…'], [18, 'Applying settings…'], [42, 'Loading profiles…'],
    [54, 'Preparing Bibles…'], [68, 'Loading scripture data…'], [80, 'Starting audio…'],
    [82, 'Applying theme…'], [84, 'Checking speech engine…'], [90, 'Checking AI engine…'],
    [95, 'Finishing audio…'], [100, 'Ready'],
  ]);
  assert.equal((await ipcCalls(page, 'bootstrap-complete')).length, 1);
  assert.equal((await ipcCalls(page, 'bootstrap-failed')).length, 0);

  // The speech-model panel refreshes the summary on its own when the page loads; the start
  // sequence's calls are those from the settings step on.
  const order = await page.evaluate(() => window.__order.map(([n]) => n).filter((n, i, all) => i >= all.indexOf('initSettings')));
  assert.deepEqual(order, ['initSettings', 'initContact', 'initProfiles', 'initBibles', 'initHome', 'initAudio',
    'refreshSttHealthStatus', 'refreshLlmHealthStatus', 'refreshModelsSummary', 'finishAudioStartup']);
  const args = await page.evaluate(() => Object.fromEntries(window.__order));
  assert.deepEqual(args.initSettings, [STATE, STYLES, { bootstrap: true }]);
  assert.deepEqual(args.initAudio, [STATE, { bootstrap: true }]);
  // The renderer applied the styles' ui part as the console theme.
  const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--ui-accent').trim());
  assert.match(accent, /#336699|51,\s*102,\s*153/i);

  const state = await page.evaluate(() => ({
    history: window.AppState.history, bookmarks: window.AppState.bookmarks,
    translationId: window.AppState.translationId, styles: window.AppState.styles,
  }));
  assert.deepEqual(state, { history: STATE.history, bookmarks: [], translationId: 'eng_web', styles: STYLES });
  // The help icons follow the stored switch.
  assert.ok(await page.$eval('body', (b) => b.classList.contains('show-section-help-icons')));
  assert.ok(await page.isChecked('#show-section-help-icons'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('outside bootstrap mode nothing is reported and the status bar reads Ready', async () => {
  const { page } = await openConsole(browser, server, { init: screens, query: '' });
  assert.equal((await ipcCalls(page, 'bootstrap-progress')).length, 0);
  assert.equal((await ipcCalls(page, 'bootstrap-complete')).length, 0);
  assert.equal(await page.textContent('#status-bar'), 'Ready');
  // The speech-model panel refreshes the summary on its own when the page loads; the start
  // sequence's calls are those from the settings step on.
  const order = await page.evaluate(() => window.__order.map(([n]) => n).filter((n, i, all) => i >= all.indexOf('initSettings')));
  assert.equal(order.filter((n) => n === 'refreshModelsSummary').length, 2);
  assert.equal(await page.title(), 'Selvane Bible App');
  await page.close();
});

test('a failing step ends with bootstrap-failed and its message; outside bootstrap mode the status bar says it', async () => {
  const rejecting = { 'get-styles': { __reject: 'The settings file could not be read.' } };
  const { page } = await openConsole(browser, server, { query: '?bootstrap=1', replies: rejecting });
  const failed = await ipcCalls(page, 'bootstrap-failed');
  assert.deepEqual(failed.map((c) => c.args), [['The settings file could not be read.']]);
  assert.equal((await ipcCalls(page, 'bootstrap-complete')).length, 0);
  await page.close();

  const second = await openConsole(browser, server, { query: '', replies: rejecting });
  assert.equal(await second.page.textContent('#status-bar'), 'Error: The settings file could not be read.');
  await second.page.close();

  // An error without a message is reported as "Startup failed".
  const third = await openConsole(browser, server, {
    query: '?bootstrap=1',
    init: () => {
      const failing = { initProfiles: () => { throw new Error(''); } };
      Object.defineProperty(window, 'Profiles', { configurable: true, get: () => failing, set: () => {} });
    },
  });
  assert.deepEqual((await ipcCalls(third.page, 'bootstrap-failed')).map((c) => c.args), [['Startup failed']]);
  await third.page.close();
});

test('without the bridge the console says so outside bootstrap mode', async () => {
  const page = await browser.newPage();
  await page.route('**/js/core/bridge.js', (route) => route.fulfill({ status: 404, body: '' }));
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => window.App && window.App.ready);
  await page.evaluate(() => window.App.ready);
  assert.equal(await page.textContent('#status-bar'), 'Error: preload bridge missing');
  await page.close();
});

test('a local speech engine that is downloading is waited for and reported, then the sequence goes on', async () => {
  const { page } = await openConsole(browser, server, {
    query: '?bootstrap=1',
    clock: true,
    init: () => {
      window.SttProvider = { usesLocalSttEngine: (p) => p === 'stt-auto' };
      // Pinned, so that the page's own provider script does not replace the stand-in.
      const llm = { usesLocalLlmEngine: () => false };
      Object.defineProperty(window, 'LlmProvider', { configurable: true, get: () => llm, set: () => {} });
      const answers = [
        { ok: false, status: 'downloading', download: { percent: 50 } },
        { ok: false, status: 'downloading' },
        { ok: false, status: 'loading' },
        { ok: true, status: 'ready' },
      ];
      // The Settings step's own check (no provider named) sees the current answer; the engine
      // wait's checks (provider named) move through the sequence.
      window.__ipc.handler = (channel, args) => {
        if (channel !== 'check-stt-health') return undefined;
        return args[0] && args[0].provider ? answers.shift() : answers[0];
      };
    },
  });
  const labels = async () => (await ipcCalls(page, 'bootstrap-progress')).map((c) => [c.args[0].percent, c.args[0].label]);
  // Each report also stands in the status bar, which the console shows if the start-up wait
  // gives up first.
  const bar = () => page.evaluate(() => document.getElementById('status-bar').textContent);
  await page.clock.runFor(10);
  assert.deepEqual((await labels()).slice(-1), [[88, 'Downloading speech model (50%)']]);
  assert.match(await bar(), /Downloading speech model \(50%\)/);
  // The Settings step checks the AI engine once; the engine wait never asks for it.
  const llmChecks = (await ipcCalls(page, 'check-llm-health')).length;
  assert.ok(llmChecks <= 1);
  await page.clock.runFor(1500);
  assert.deepEqual((await labels()).slice(-1), [[84, 'Downloading speech model…']]);
  await page.clock.runFor(1500);
  assert.deepEqual((await labels()).slice(-1), [[84, 'Loading speech model…']]);
  assert.match(await bar(), /Loading speech model…/);
  assert.equal((await ipcCalls(page, 'bootstrap-complete')).length, 0);
  await page.clock.runFor(1500);
  assert.deepEqual((await labels()).slice(-2), [[95, 'Finishing audio…'], [100, 'Ready']]);
  assert.match(await bar(), /Ready/);
  // Four checks by the engine wait (they name the provider); the speech monitor's own polls do not.
  const waitChecks = (await ipcCalls(page, 'check-stt-health')).filter((c) => c.args[0] && c.args[0].provider);
  assert.equal(waitChecks.length, 4);
  assert.equal((await ipcCalls(page, 'check-llm-health')).length, llmChecks);
  assert.equal((await ipcCalls(page, 'bootstrap-complete')).length, 1);
  await page.close();
});

test('back-end events update the payloads and clear the panes', async () => {
  const { page } = await openConsole(browser, server, { query: '' });
  const preview = { reference: 'John 3:16', text: 'For God so loved the world' };
  await emit(page, 'update-preview', preview);
  await emit(page, 'update-live', { reference: 'John 3:17' });
  assert.deepEqual(await page.evaluate(() => window.AppState.previewPayload), preview);

  await page.evaluate(() => {
    document.getElementById('live-text').textContent = 'something live';
    document.getElementById('preview-text').textContent = 'something in preview';
  });
  await emit(page, 'clear-live-output', null);
  assert.equal(await page.evaluate(() => window.AppState.livePayload), null);
  assert.equal(await page.textContent('#live-text'), 'Nothing live yet');
  assert.equal(await page.textContent('#preview-text'), 'something in preview');

  await emit(page, 'clear-output', null);
  assert.equal(await page.evaluate(() => window.AppState.previewPayload), null);
  // The preview leaves with its out transition.
  await page.waitForFunction(() => document.getElementById('preview-text').textContent === 'Select a verse to preview');

  const styles = { ui: { accent: '#112233' } };
  await emit(page, 'styles-changed', styles);
  assert.deepEqual(await page.evaluate(() => window.AppState.styles), styles);

  // The taskbar buttons send their clear channels.
  await page.click('#clear-live-btn');
  await page.click('#clear-all-btn');
  const sent = (await ipcCalls(page)).map((c) => c.channel).filter((c) => c.startsWith('clear-'));
  assert.deepEqual(sent, ['clear-live-output', 'clear-output']);
  await page.close();
});
