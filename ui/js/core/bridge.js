// The page bridge: loaded first by every page, the only way a page reaches the back end.
//
// The desktop shell gives every page one native object, window.__selvane__, before any page
// script runs: invoke(channel, args) is the `ipc` command (a promise of the reply, rejected with
// the back end's sentence), listen(event, callback) registers for events sent to this window
// or to every window (a promise of an id), and unlisten(id) removes such a listener.
(function () {
  'use strict';

  function native() {
    const n = window.__selvane__;
    return n && typeof n.invoke === 'function' ? n : null;
  }

  // The back end rejects with plain text; pages want an Error whose message is that text.
  function toError(reason) {
    if (reason instanceof Error) return reason;
    if (typeof reason === 'string') return new Error(reason);
    if (reason && typeof reason.message === 'string') return new Error(reason.message);
    return new Error(String(reason));
  }

  const UNAVAILABLE = 'The connection to the application is not available.';

  function invoke(channel, ...args) {
    const n = native();
    if (!n) return Promise.reject(new Error(UNAVAILABLE));
    let pending;
    try {
      pending = n.invoke(channel, args);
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

  // Resolves with a function that removes the listener again.
  function listen(event, callback) {
    const n = native();
    if (!n || typeof n.listen !== 'function') return Promise.reject(new Error(UNAVAILABLE));
    return Promise.resolve(n.listen(event, (payload) => callback(payload))).then((id) => () => {
      if (typeof n.unlisten === 'function') return n.unlisten(id);
      return undefined;
    });
  }

  // callback -> its pending registration, so that the returned remover can wait for it.
  // A callback registered twice keeps only the later registration here.
  const registrations = new Map();

  function removable(event) {
    return (callback) => {
      const pending = listen(event, callback);
      pending.catch((err) => console.error(`Listening to ${event} failed:`, err));
      registrations.set(callback, pending);
      return () => {
        const registration = registrations.get(callback);
        if (!registration) return;
        registrations.delete(callback);
        registration.then((unlisten) => unlisten(), () => {});
      };
    };
  }

  function permanent(event) {
    return (callback) => {
      listen(event, callback).catch((err) => console.error(`Listening to ${event} failed:`, err));
    };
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
    changeBookmark: call('change-bookmark'),
    getStyles: call('get-styles'),
    setStyles: call('set-styles'),
    getSystemFonts: call('get-system-fonts'),
    getSettingsStatus: call('get-settings-status'),

    // Output
    toggleLiveWindow: call('toggle-live-window'),
    toggleNdi: call('toggle-ndi'),
    getNdiStatus: call('get-ndi-status'),
    getDisplays: call('get-displays'),
    setLiveDisplay: call('set-live-display'),
    resizeLiveOutput: call('resize-live-output'),
    getLiveOutputState: call('get-live-output-state'),
    loadLivePageAgain: call('load-live-page-again'),
    getLiveVerse: call('get-live-verse'),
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
    cancelAiNote: call('cancel-ai-note'),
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
    onSpeech: (name, callback) => { permanent(name)(callback); },
    onUpdatePreview: permanent('update-preview'),
    onUpdateLive: permanent('update-live'),
    onStylesChanged: permanent('styles-changed'),
    onSettingsProblem: permanent('settings-problem'),
    // {kind: "stt" or "llm", modelId}: a model's files were found loadable or not; list again.
    onModelStateChanged: permanent('model-state-changed'),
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
