// The console's start sequence. In the start-up handshake the console is loaded hidden
// ("index.html?bootstrap=1"); it initialises every screen, reports each step to the splash
// through the back end, and says when it is complete (or why it failed).
(function () {
  'use strict';

  const ENGINE_WAIT_MS = 8 * 60 * 1000;
  const ENGINE_POLL_MS = 1500;
  const BUSY_STATUSES = new Set(['loading', 'downloading', 'starting']);
  const PREVIEW_PLACEHOLDER = 'Select a verse to preview';
  const LIVE_PLACEHOLDER = 'Nothing live yet';

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function isBootstrapMode() {
    try {
      return new URLSearchParams(window.location.search).get('bootstrap') === '1';
    } catch (_) {
      return false;
    }
  }

  function mod(name) {
    const value = window[name];
    return value && typeof value === 'object' ? value : null;
  }

  function fn(moduleName, member) {
    const m = mod(moduleName);
    return m && typeof m[member] === 'function' ? m[member].bind(m) : null;
  }

  function setStatusLine(text) {
    window.setStatus(text);
  }

  // ---- the console's own panes (used until and unless the workspace takes them over) ----

  function styles(payload) {
    return (payload && payload.styles) || (window.AppState && window.AppState.styles) || null;
  }

  function clearPane(refId, textId, placeholder, instant, payload) {
    window.ConsoleHelpers.clearPane(refId, textId, placeholder, instant, styles(payload));
  }

  function clearPreviewPane(payload) {
    if (window.AppState) window.AppState.previewPayload = null;
    clearPane('preview-ref', 'preview-text', PREVIEW_PLACEHOLDER, false, payload);
  }

  function clearLivePane() {
    if (window.AppState) window.AppState.livePayload = null;
    clearPane('live-ref', 'live-text', LIVE_PLACEHOLDER, true, null);
  }

  function clearAllPanes(payload) {
    if (window.AppState) {
      window.AppState.previewPayload = null;
      window.AppState.livePayload = null;
    }
    clearPane('preview-ref', 'preview-text', PREVIEW_PLACEHOLDER, false, payload);
    clearPane('live-ref', 'live-text', LIVE_PLACEHOLDER, false, payload);
  }

  // ---- back-end events that concern the console as a whole ----

  let handlersRegistered = false;

  function registerEventHandlers() {
    if (handlersRegistered || !window.api) return;
    handlersRegistered = true;
    const api = window.api;
    const state = window.AppState;

    api.onUpdatePreview((payload) => { state.previewPayload = payload; });
    api.onUpdateLive((payload) => {
      const follow = fn('Home', 'followLive');
      if (follow) follow(payload);
      else state.livePayload = payload;
    });
    api.onStylesChanged((payload) => {
      state.styles = payload;
      const apply = fn('Renderer', 'applyProjectionStyles');
      const redraw = fn('Renderer', 'rerenderActiveVerses');
      const populate = fn('Settings', 'populateStyleForm');
      try {
        if (apply) apply(payload);
        if (redraw) redraw(payload);
        if (populate) populate(payload);
      } catch (err) {
        console.error('Applying new styles failed:', err);
      }
    });
    api.onClearOutput((payload) => clearAllPanes(payload));
    api.onClearPreviewOutput((payload) => clearPreviewPane(payload));
    api.onClearLiveOutput(() => clearLivePane());

    const shortcuts = mod('Shortcuts');
    const clearAll = document.getElementById('clear-all-btn');
    if (clearAll && shortcuts) clearAll.addEventListener('click', () => shortcuts.performClearScreen());
    const clearLive = document.getElementById('clear-live-btn');
    if (clearLive && shortcuts) clearLive.addEventListener('click', () => shortcuts.performClearLive());
  }

  // ---- local engines ----

  function usesLocalStt() {
    const check = fn('SttProvider', 'usesLocalSttEngine');
    return Boolean(check && check(window.AppState.sttProvider));
  }

  function usesLocalLlm() {
    const check = fn('LlmProvider', 'usesLocalLlmEngine');
    return Boolean(check && check(window.AppState.llmProvider));
  }

  function isBusy(answer) {
    return Boolean(answer && !answer.ok && BUSY_STATUSES.has(answer.status));
  }

  function speechProgress(answer) {
    const downloading = answer.status === 'downloading';
    const raw = Number(answer.download && answer.download.percent);
    const p = Number.isFinite(raw) ? raw : 0;
    if (downloading && p !== 0) {
      return { percent: Math.min(94, 84 + Math.round(0.08 * p)), label: `Downloading speech model (${p}%)` };
    }
    return { percent: Math.min(94, 84 + Math.round(0.08 * p)), label: downloading ? 'Downloading speech model…' : 'Loading speech model…' };
  }

  // Answers whether an engine was reported busy. Each report also goes to the status bar: when
  // the start-up wait gives up before a slow engine is ready, the console is shown and still
  // says what it waits for.
  async function waitForLocalEngines(report) {
    const stt = usesLocalStt();
    const llm = usesLocalLlm();
    if (!stt && !llm) return false;
    const api = window.api;
    const ask = (enabled, call) => (enabled && typeof call === 'function'
      ? call().catch(() => null) : Promise.resolve(null));
    const started = Date.now();
    let reported = false;
    for (;;) {
      const [sttAnswer, llmAnswer] = await Promise.all([
        ask(stt, () => api.checkSttHealth({ provider: window.AppState.sttProvider, model: window.AppState.sttModel })),
        ask(llm, () => api.checkLlmHealth({ provider: window.AppState.llmProvider, model: window.AppState.llmModel })),
      ]);
      const sttBusy = isBusy(sttAnswer);
      const llmBusy = isBusy(llmAnswer);
      if (!sttBusy && !llmBusy) return reported;
      if (sttBusy) {
        const { percent, label } = speechProgress(sttAnswer);
        report(percent, label);
        setStatusLine(label);
      } else {
        const label = llmAnswer.status === 'downloading' ? 'Downloading AI model…' : 'Loading AI model…';
        report(92, label);
        setStatusLine(label);
      }
      reported = true;
      if (Date.now() - started >= ENGINE_WAIT_MS) return reported;
      await sleep(ENGINE_POLL_MS);
      if (Date.now() - started >= ENGINE_WAIT_MS) return reported;
    }
  }

  async function refreshModelsSummary() {
    const refresh = fn('AiModelsSummary', 'refresh');
    if (!refresh) return;
    try {
      await refresh();
    } catch (err) {
      console.error('AI models summary failed:', err);
    }
  }

  // ---- the start sequence ----

  function copyStoredState(state) {
    const app = window.AppState;
    if (!state || typeof state !== 'object') return;
    for (const key of Object.keys(app)) {
      if (Object.prototype.hasOwnProperty.call(state, key) && state[key] !== undefined && state[key] !== null) {
        app[key] = state[key];
      }
    }
  }

  async function initializeApp() {
    const bootstrap = isBootstrapMode();
    const api = window.api;
    if (!api) {
      // In the hidden console there is nobody to tell; the start-up wait ends by its limit.
      if (!bootstrap) setStatusLine('Error: preload bridge missing');
      return;
    }
    const report = (percent, label) => {
      if (bootstrap) api.reportBootstrapProgress({ percent, label });
    };
    const state = window.AppState;

    try {
      report(8, 'Loading preferences…');
      const initSettingsNotice = fn('SettingsNotice', 'initSettingsNotice');
      if (initSettingsNotice) await initSettingsNotice();
      const [stored, stylesDoc] = await Promise.all([api.getAppState(), api.getStyles()]);
      const appState = stored && typeof stored === 'object' ? stored : {};
      copyStoredState(appState);
      state.history = Array.isArray(appState.history) ? appState.history : [];
      state.bookmarks = Array.isArray(appState.bookmarks) ? appState.bookmarks : [];
      // From here on a save sends what changed, not what the settings already hold.
      if (typeof window.adoptStoredState === 'function') window.adoptStoredState();
      state.styles = stylesDoc || null;
      const stylesNow = state.styles || {};

      report(18, 'Applying settings…');
      const initSettings = fn('Settings', 'initSettings');
      if (initSettings) await initSettings(appState, stylesNow, { bootstrap });
      const initContact = fn('Contact', 'initContact');
      if (initContact) {
        // Started here, finished in its own time: the contact form needs the service.
        try {
          Promise.resolve(initContact()).catch((err) => console.error('Contact init failed:', err));
        } catch (err) {
          console.error('Contact init failed:', err);
        }
      }

      report(42, 'Loading profiles…');
      const initProfiles = fn('Profiles', 'initProfiles');
      if (initProfiles) await initProfiles();

      report(54, 'Preparing Bibles…');
      const initBibles = fn('Bibles', 'initBibles');
      if (initBibles) await initBibles();

      report(68, 'Loading scripture data…');
      const initHome = fn('Home', 'initHome');
      if (initHome) await initHome(appState, stylesNow);

      report(80, 'Starting audio…');
      const initAudio = fn('AudioInput', 'initAudio');
      if (initAudio) await initAudio(appState, { bootstrap });

      report(82, 'Applying theme…');
      const applyUiTheme = fn('Renderer', 'applyUiTheme');
      if (applyUiTheme) applyUiTheme(stylesNow.ui);

      registerEventHandlers();
      const initHelp = fn('Help', 'initHelp');
      if (initHelp) initHelp(appState);
      const initAbout = fn('About', 'initAbout');
      if (initAbout) initAbout();
      const bindShortcuts = fn('Shortcuts', 'bindGlobalShortcuts');
      if (bindShortcuts) bindShortcuts();
      const initResizer = fn('PanelResizer', 'initPanelResizer');
      if (initResizer) initResizer(state);

      report(84, 'Checking speech engine…');
      const refreshStt = fn('Settings', 'refreshSttHealthStatus');
      if (refreshStt) {
        try { await refreshStt(); } catch (err) { console.error('STT startup failed:', err); }
      }
      report(90, 'Checking AI engine…');
      const refreshLlm = fn('Settings', 'refreshLlmHealthStatus');
      if (refreshLlm) {
        try { await refreshLlm(); } catch (err) { console.error('LLM startup failed:', err); }
      }
      const waitedForEngines = await waitForLocalEngines(report);
      await refreshModelsSummary();

      report(95, 'Finishing audio…');
      const finishAudio = fn('AudioInput', 'finishAudioStartup');
      if (finishAudio) {
        try { await finishAudio(); } catch (err) { console.error('Audio startup failed:', err); }
      }

      report(100, 'Ready');
      if (bootstrap) {
        // The status bar no longer waits for an engine.
        if (waitedForEngines) setStatusLine('Ready');
        api.notifyBootstrapComplete();
      } else {
        setStatusLine('Ready');
        await refreshModelsSummary();
      }
    } catch (err) {
      const message = err && err.message ? err.message : '';
      console.error('Console start-up failed:', err);
      // The console is shown as far as it got; its status bar says why.
      setStatusLine(`Error: ${message || 'Startup failed'}`);
      if (bootstrap) api.notifyBootstrapFailed(message || 'Startup failed');
    }
  }

  window.App = {
    initializeApp,
    registerEventHandlers,
    clearPreviewPane,
    clearLivePane,
    clearAllPanes,
    isBootstrapMode,
  };
  window.initializeApp = initializeApp;

  // Settles when the start sequence has run (whatever its outcome).
  window.App.ready = new Promise((resolve) => {
    const started = () => {
      if (window.LiveOutputStatus) window.LiveOutputStatus.afterStart();
      resolve();
    };
    const start = () => initializeApp().then(started, started);
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
    else start();
  });
})();
