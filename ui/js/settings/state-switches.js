// The application-state switches of the Settings tab: each switch, slider and select tied to
// its key in the application state, saved as it changes.
(function (W) {
  'use strict';

  const { call, el, errorText, isObject, mod, present, state, status, formatNumber } = W;

  function saveState() {
    return Promise.resolve(window.saveAppState()).catch((err) => console.error('Saving the application state failed:', err));
  }

  function summary() {
    call('Profiles', 'updateCurrentSessionSummary');
  }

  function showNotesColumn() {
    call('Home', 'showAiSearchColumn');
    call('Home', 'switchAiPanelTab', 'compiled-notes');
    call('CompiledNotes', 'ensurePanelVisible');
  }

  function notesSwitched() {
    call('Home', 'syncCompiledNotesTabVisibility');
    call('Home', 'updateAiSearchColumnVisibility');
  }

  // id, state key, kind, what else the change does. Every change is saved and awaited first.
  const STATE_SWITCHES = [
    ['show-translation-short-name', 'showTranslationShortNameInReference', 'switch', async () => {
      await call('Home', 'refreshReferenceDisplay');
      summary();
    }],
    ['comparison-enabled', 'comparisonEnabled', 'switch', async () => {
      if (!state().comparisonEnabled) call('Home', 'disableComparisonModeReset');
      await call('Home', 'refreshComparisonUi');
      summary();
    }],
    ['comparison-layout-horizontal', 'comparisonLayout', 'radio', async () => {
      await call('Home', 'refreshComparisonUi');
      summary();
    }],
    ['comparison-layout-vertical', 'comparisonLayout', 'radio', async () => {
      await call('Home', 'refreshComparisonUi');
      summary();
    }],
    ['comparison-auto-resize-fonts', 'comparisonAutoResizeFonts', 'switch'],
    ['audio-input-enabled', 'audioInputEnabled', 'switch', () => call('AudioInput', 'applyAudioInput')],
    ['audio-input-sensitivity', 'audioInputSensitivity', 'range'],
    ['audio-read-scripture-enabled', 'audioReadScriptureEnabled', 'switch', () => voiceSwitched()],
    ['audio-voice-search-enabled', 'audioVoiceSearchEnabled', 'switch', () => voiceSwitched()],
    ['ai-auto-projection', 'aiAutoProjection', 'switch'],
    ['audio-show-recognition-panel', 'audioShowRecognitionPanel', 'switch',
      () => call('Home', 'refreshAudioRecognitionPanelVisibility')],
    ['ai-follow-reading', 'aiFollowReading', 'switch'],
    ['ai-conversational', 'aiConversational', 'switch'],
    ['ai-notes-panel-enabled', 'aiNotesPanelEnabled', 'switch', () => {
      notesSwitched();
      if (state().aiNotesPanelEnabled) showNotesColumn();
      else call('Home', 'switchAiPanelTab', 'topic-searches');
    }],
    ['ai-session-summary-enabled', 'aiSessionSummaryEnabled', 'switch', () => {
      call('Home', 'syncCompiledNotesTabVisibility');
      call('CompiledNotes', 'renderNoteBody');
      call('Home', 'refreshSessionSummary');
      call('Home', 'updateAiSearchColumnVisibility');
      if (state().aiSessionSummaryEnabled && state().aiNotesPanelEnabled !== false) showNotesColumn();
    }],
    ['ai-transcription-strictness', 'aiTranscriptionStrictness', 'range'],
  ];

  const RANGE_UNITS = { 'audio-input-sensitivity': '%', 'ai-transcription-strictness': '%' };

  function voiceSwitched() {
    const s = state();
    s.audioReadSearchEnabled = Boolean(s.audioReadScriptureEnabled || s.audioVoiceSearchEnabled);
    call('AudioInput', 'syncAiActivityButton');
  }

  function readStateControl(kind, element) {
    if (kind === 'radio') return element.value;
    if (kind === 'range') return Number(element.value) || 0;
    return element.checked;
  }

  function writeStateControl(id, kind, element, value) {
    if (kind === 'radio') element.checked = element.value === value;
    else if (kind === 'range') {
      element.value = String(value);
      const label = el(`${id}-value`);
      if (label) label.textContent = `${formatNumber(value)}${RANGE_UNITS[id] || ''}`;
    } else element.checked = value === true;
  }

  function syncStateSwitches() {
    const s = state();
    for (const [id, key, kind] of STATE_SWITCHES) {
      const element = el(id);
      if (element) writeStateControl(id, kind, element, s[key]);
    }
  }

  function bindStateSwitches() {
    for (const [id, key, kind, also] of STATE_SWITCHES) {
      const element = el(id);
      if (!element) continue;
      const onChange = async () => {
        if (kind === 'radio' && !element.checked) return;
        state()[key] = readStateControl(kind, element);
        if (kind === 'range') writeStateControl(id, kind, element, state()[key]);
        if (key === 'audioReadScriptureEnabled' || key === 'audioVoiceSearchEnabled') voiceSwitched();
        await saveState();
        if (also) {
          try {
            await also();
          } catch (err) {
            console.error(`Applying ${key} failed:`, err);
          }
        }
      };
      element.addEventListener(kind === 'range' ? 'input' : 'change', () => { onChange(); });
    }
    const refresh = el('audio-input-refresh-btn');
    if (refresh) {
      refresh.addEventListener('click', async () => {
        try {
          await call('AudioInput', 'refreshDevices', { requestPermission: true });
        } catch (err) {
          const format = mod('AudioInput') && mod('AudioInput').formatAudioInputError;
          status(`Audio input error: ${typeof format === 'function' ? format(err) : errorText(err, 'Audio input failed.')}`);
        }
      });
    }
  }

  // The tab's application-state values as the back end stored them (older values migrated).
  function copyStoredState(stored) {
    const app = isObject(stored) ? stored : {};
    const s = state();
    const has = (key) => Object.prototype.hasOwnProperty.call(app, key) && present(app[key]);
    const bool = (key, fallback) => (has(key) ? app[key] === true : fallback);
    s.showTranslationShortNameInReference = bool('showTranslationShortNameInReference', false);
    s.comparisonEnabled = bool('comparisonEnabled', false);
    s.comparisonLayout = app.comparisonLayout === 'vertical' ? 'vertical' : 'horizontal';
    s.audioInputEnabled = bool('audioInputEnabled', false);
    s.audioInputSensitivity = Number.isFinite(Number(app.audioInputSensitivity)) && has('audioInputSensitivity')
      ? Number(app.audioInputSensitivity) : 100;
    if (!has('audioReadScriptureEnabled') && !has('audioVoiceSearchEnabled')) {
      s.audioReadScriptureEnabled = bool('audioReadSearchEnabled', false);
      s.audioVoiceSearchEnabled = s.audioReadScriptureEnabled;
    } else {
      s.audioReadScriptureEnabled = bool('audioReadScriptureEnabled', false);
      s.audioVoiceSearchEnabled = bool('audioVoiceSearchEnabled', false);
    }
    s.audioReadSearchEnabled = s.audioReadScriptureEnabled || s.audioVoiceSearchEnabled;
    s.audioShowRecognitionPanel = bool('audioShowRecognitionPanel', false);
    for (const key of ['sttProvider', 'sttModel', 'llmProvider', 'llmModel']) {
      if (typeof app[key] === 'string' && app[key]) s[key] = app[key];
    }
    s.aiTranscriptionStrictness = has('aiTranscriptionStrictness') && Number.isFinite(Number(app.aiTranscriptionStrictness))
      ? Number(app.aiTranscriptionStrictness) : 50;
    s.aiFollowReading = bool('aiFollowReading', false);
    s.aiConversational = bool('aiConversational', false);
    s.aiSessionSummaryEnabled = bool('aiSessionSummaryEnabled', false);
    s.aiNotesPanelEnabled = app.aiNotesPanelEnabled !== false;
    s.aiAutoProjection = app.aiAutoProjection !== false;
    s.comparisonAutoResizeFonts = app.comparisonAutoResizeFonts !== false;
  }

  Object.assign(W, { syncStateSwitches, bindStateSwitches, copyStoredState });
})(window.Settings.parts);
