// The page bridge: loaded first by every page, the only way a page reaches the back end.
//
// Requests go to the desktop shell's script message handler "ipc" as {channel, args}; the
// handler answers with a promise of the JSON reply, or rejects with the back end's sentence.
// Events come the other way: the shell calls window.__selvaneEmit(event, payload) in this
// page, and the bridge hands the payload to the listeners registered for that event.
(function () {
  'use strict';

  function nativeHandler() {
    const handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.ipc ? handlers.ipc : null;
  }

  // The back end rejects with plain text; pages want an Error whose message is that text.
  function toError(reason) {
    if (reason instanceof Error) return reason;
    if (typeof reason === 'string') return new Error(reason);
    if (reason && typeof reason.message === 'string') return new Error(reason.message);
    return new Error(String(reason));
  }

  function invoke(channel, ...args) {
    const handler = nativeHandler();
    if (!handler) return Promise.reject(new Error('The connection to the application is not available.'));
    let pending;
    try {
      pending = handler.postMessage({ channel, args });
    } catch (err) {
      return Promise.reject(toError(err));
    }
    return Promise.resolve(pending).then(
      (reply) => (reply === undefined ? null : reply),
      (reason) => { throw toError(reason); });
  }

  function send(channel, ...args) {
    invoke(channel, ...args).catch((err) => console.error(channel, err));
  }

  // event name -> Set of callbacks. A Set would merge a callback registered twice, so each
  // registration is wrapped in an entry of its own.
  const listeners = new Map();

  function listen(event, callback) {
    const entry = { callback };
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    const unlisten = () => {
      const set = listeners.get(event);
      if (set) set.delete(entry);
    };
    return Promise.resolve(unlisten);
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry.callback(payload);
      } catch (err) {
        console.error(`Listener for ${event} failed:`, err);
      }
    }
  }

  window.__selvaneEmit = emit;

  // callback -> its pending registration, so that the returned remover can wait for it.
  // A callback registered twice keeps only the later registration here.
  const registrations = new Map();

  function removable(event) {
    return (callback) => {
      registrations.set(callback, listen(event, callback));
      return () => {
        const pending = registrations.get(callback);
        if (!pending) return;
        registrations.delete(callback);
        pending.then((unlisten) => unlisten());
      };
    };
  }

  function permanent(event) {
    return (callback) => { listen(event, callback); };
  }

  const call = (channel) => (...args) => invoke(channel, ...args);
  const fire = (channel) => (...args) => send(channel, ...args);

  function platformName() {
    const text = String(navigator.platform || navigator.userAgent || '').toLowerCase();
    if (text.includes('mac')) return 'darwin';
    if (text.includes('win')) return 'win32';
    return 'linux';
  }

  const api = {
    platform: platformName(),
    invoke,
    send,
    listen,

    // Application and start-up
    getAppInfo: call('get-app-info'),
    writeClipboardText: call('write-clipboard-text'),
    runBootstrap: call('run-bootstrap'),
    cancelBootstrap: call('cancel-bootstrap'),
    getHubStatus: call('get-hub-status'),

    // Bibles
    getTranslations: call('get-translations'),
    getBiblesOverview: call('get-bibles-overview'),
    getRemoteBibleCatalog: call('get-remote-bible-catalog'),
    openBiblesFolder: call('open-bibles-folder'),
    refreshBibles: call('refresh-bibles'),
    deleteInstalledBible: call('delete-installed-bible'),
    downloadBible: call('download-bible'),
    getBooks: call('get-books'),
    getChapter: call('get-chapter'),
    searchVerses: call('search-verses'),
    searchVersesAcrossTranslations: call('search-verses-across-translations'),
    suggestSearchAlternatives: call('suggest-search-alternatives'),
    resolveAiSearch: call('resolve-ai-search'),

    // Settings
    getAppState: call('get-app-state'),
    setAppState: call('set-app-state'),
    getStyles: call('get-styles'),
    setStyles: call('set-styles'),
    getSystemFonts: call('get-system-fonts'),

    // Output
    toggleLiveWindow: call('toggle-live-window'),
    toggleNdi: call('toggle-ndi'),
    getNdiStatus: call('get-ndi-status'),
    getDisplays: call('get-displays'),
    setLiveDisplay: call('set-live-display'),
    resizeLiveOutput: call('resize-live-output'),
    getLiveOutputState: call('get-live-output-state'),
    pickBackgroundImage: call('pick-background-image'),

    // Speech
    transcribeAudio: call('run-online-stt'),
    openSttStream: call('stt-stream-open'),
    sendSttStreamChunk: (sessionId, pcmBase64) => invoke('stt-stream-chunk', { sessionId, pcmBase64 }),
    closeSttStream: (sessionId) => invoke('stt-stream-close', { sessionId }),
    abortSttStream: (sessionId) => invoke('stt-stream-abort', { sessionId }),
    speechStart: call('speech-start'),
    speechStop: call('speech-stop'),
    listAudioInputs: call('list-audio-inputs'),
    getSttStatus: call('get-stt-status'),
    requestMicrophoneAccess: call('request-microphone-access'),
    openMicrophonePrivacySettings: call('open-microphone-privacy-settings'),

    // Models and AI
    checkSttHealth: call('check-stt-health'),
    listSttModels: call('list-stt-models'),
    downloadSttModel: call('download-stt-model'),
    setSttModel: call('set-stt-model'),
    cancelSttModelDownload: call('cancel-stt-model-download'),
    getLlmStatus: call('get-llm-status'),
    checkLlmHealth: call('check-llm-health'),
    listLlmModels: call('list-llm-models'),
    downloadLlmModel: call('download-llm-model'),
    setLlmModel: call('set-llm-model'),
    cancelLlmModelDownload: call('cancel-llm-model-download'),
    refineTranscript: call('refine-transcript'),
    refineTranscriptLocal: call('refine-transcript-local'),
    runVoiceCommand: call('run-voice-command'),
    runGroqCommand: call('run-groq-command'),
    summarizeSession: call('summarize-session'),
    transformCompiledNote: call('transform-compiled-note'),
    synthesizeSpeech: call('synthesize-speech'),

    // Profiles
    listProfiles: call('list-profiles'),
    listProfileSummaries: call('list-profile-summaries'),
    saveProfile: call('save-profile'),
    loadProfile: call('load-profile'),
    deleteProfile: call('delete-profile'),
    exportProfile: call('export-profile'),
    importProfile: call('import-profile'),

    // Fire and forget
    notifySplashFinished: fire('splash-finished'),
    reportBootstrapProgress: fire('bootstrap-progress'),
    notifyBootstrapComplete: fire('bootstrap-complete'),
    notifyBootstrapFailed: fire('bootstrap-failed'),
    sendToPreview: fire('send-to-preview'),
    sendToLive: fire('send-to-live'),
    clearPreviewOutput: fire('clear-preview-output'),
    clearLiveOutput: fire('clear-live-output'),
    clearOutput: fire('clear-output'),
    toggleChroma: fire('toggle-chroma'),
    ndiPainted: fire('ndi-painted'),

    // Events whose listeners can be removed again
    onBootstrapProgress: removable('splash-bootstrap-progress'),
    onBibleDownloadProgress: removable('bible-download-progress'),
    onSttModelDownloadProgress: removable('stt-model-download-progress'),
    onLlmModelDownloadProgress: removable('llm-model-download-progress'),

    // Events listened to for the page's whole life
    onSpeech: (name, callback) => { listen(name, callback); },
    onUpdatePreview: permanent('update-preview'),
    onUpdateLive: permanent('update-live'),
    onStylesChanged: permanent('styles-changed'),
    onDisplayVerse: permanent('display-verse'),
    onClearPreviewOutput: permanent('clear-preview-output'),
    onClearLiveOutput: permanent('clear-live-output'),
    onClearOutput: permanent('clear-output'),
    onToggleChroma: permanent('toggle-chroma'),
  };

  const hub = {
    getStatus: call('get-hub-status'),
    testAuth: call('hub-test-auth'),
    askAi: (question, history) => invoke('hub-ask-ai', { question, history }),
    getContactPurposes: call('hub-contact-purposes'),
    submitContact: call('hub-contact-submit'),
  };

  window.api = api;
  window.hub = hub;
})();
