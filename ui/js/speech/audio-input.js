// The audio card of Home and the device boxes of Settings: the saved microphone choice,
// listening on and off, the AI switch, the level meter and the status lines. The device list
// comes from the back end ("list-audio-inputs"); the page's own media interface is optional
// (WebKitGTK may not offer it), so nothing here depends on it being present.
(function () {
  'use strict';

  const S = () => window.AppState || {};
  const el = (id) => document.getElementById(id);
  const NETWORK_SUFFIX = ' (NDI/Network)';
  const NDI_LIKE = /\b(?:ndi|network device interface|audio direct)\b/i;
  const BOX_IDS = ['home-audio-input-select', 'audio-input-select'];
  // The line under the Audio Input switch, while listening is off.
  const OFF_HINT = 'Turn on Audio Input above to listen';
  const SETTINGS_SWITCHES = [
    ['audio-read-scripture-enabled', 'audioReadScriptureEnabled'],
    ['audio-voice-search-enabled', 'audioVoiceSearchEnabled'],
    ['audio-show-recognition-panel', 'audioShowRecognitionPanel'],
    ['ai-follow-reading', 'aiFollowReading'],
    ['ai-conversational', 'aiConversational'],
  ];

  let applying = false;
  let modelFailure = '';
  let deviceChangeBound = false;
  let deviceChangeTimer = null;

  function save() {
    Promise.resolve(window.saveAppState()).catch((err) => console.error('Saving the application state failed:', err));
  }

  function setStatusBar(text) {
    window.setStatus(text);
  }

  function setText(id, text) {
    const node = el(id);
    if (node) node.textContent = text;
  }

  function setTextIfChanged(id, text) {
    const node = el(id);
    if (node && node.textContent !== text) node.textContent = text;
  }

  function call(moduleName, member, ...args) {
    const m = window[moduleName];
    if (!m || typeof m[member] !== 'function') return undefined;
    return m[member](...args);
  }

  const provider = () => window.SttProvider;
  const localProvider = () => {
    const p = provider();
    return p ? p.usesLocalSttEngine(S().sttProvider) : false;
  };

  function escapeMarkup(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
  }

  const stripSuffix = (text) => {
    const t = String(text || '');
    return (t.endsWith(NETWORK_SUFFIX) ? t.slice(0, -NETWORK_SUFFIX.length) : t).trim();
  };
  const normalLabel = (text) => stripSuffix(text).trim().toLowerCase();

  function labelFromOption(option) {
    return option ? stripSuffix(option.textContent || '') : '';
  }

  function boxes() {
    return BOX_IDS.map(el).filter(Boolean);
  }

  function mediaCaptureAvailable() {
    return Boolean(navigator.mediaDevices && typeof navigator.mediaDevices.getUserMedia === 'function');
  }

  // ---------------------------------------------------------------- start-up state

  function takeStoredState(stored) {
    const s = S();
    const from = stored && typeof stored === 'object' ? stored : {};
    // What the settings schema gives a member the stored state lacks or holds in another type.
    const fallback = window.SettingsSchema.defaults().state;
    const text = (v) => (typeof v === 'string' ? v : '');
    s.audioInputEnabled = from.audioInputEnabled === true;
    s.audioInputDeviceId = text(from.audioInputDeviceId);
    s.audioInputDeviceLabel = text(from.audioInputDeviceLabel);
    s.audioInputDeviceGroupId = text(from.audioInputDeviceGroupId);
    s.audioInputSensitivity = typeof from.audioInputSensitivity === 'number' ? from.audioInputSensitivity : fallback.audioInputSensitivity;
    const hasNewer = 'audioReadScriptureEnabled' in from || 'audioVoiceSearchEnabled' in from;
    if (hasNewer) {
      s.audioReadScriptureEnabled = Boolean(from.audioReadScriptureEnabled);
      s.audioVoiceSearchEnabled = Boolean(from.audioVoiceSearchEnabled);
    } else {
      s.audioReadScriptureEnabled = from.audioReadSearchEnabled === true;
      s.audioVoiceSearchEnabled = from.audioReadSearchEnabled === true;
    }
    s.audioReadSearchEnabled = Boolean(s.audioReadScriptureEnabled || s.audioVoiceSearchEnabled);
    s.audioShowRecognitionPanel = from.audioShowRecognitionPanel === true;
    s.aiFollowReading = from.aiFollowReading === true;
    s.aiConversational = from.aiConversational === true;
    const p = provider();
    s.sttProvider = p ? p.normalizeSttProvider(from.sttProvider) : (from.sttProvider || 'stt-auto');
    // The back end names the speech model in use; without its word the page keeps what it holds.
    if (typeof from.sttModel === 'string' && from.sttModel) s.sttModel = from.sttModel;
    s.localSttPort = typeof from.localSttPort === 'number' ? from.localSttPort : fallback.localSttPort;
    s.aiTranscriptionStrictness = typeof from.aiTranscriptionStrictness === 'number' ? from.aiTranscriptionStrictness : fallback.aiTranscriptionStrictness;
    s.localSttReady = false;
  }

  function reconcileFlags() {
    const s = S();
    const absent = (v) => v === null || v === undefined;
    if (absent(s.audioReadScriptureEnabled) && absent(s.audioVoiceSearchEnabled)) {
      s.audioReadScriptureEnabled = Boolean(s.audioReadSearchEnabled);
      s.audioVoiceSearchEnabled = Boolean(s.audioReadSearchEnabled);
    }
  }

  // ---------------------------------------------------------------- meter and status lines

  // Speech sends a level ten times a second, also while the room is silent: only what visibly
  // changes is written, since every write makes the console draw again. The fill is scaled, not
  // resized, so a new level needs no layout.
  function setMeter(levelPercent, statusText) {
    const level = Number(levelPercent) || 0;
    const meter = document.querySelector('.home-audio-meter');
    const clipping = level >= 95;
    if (meter && meter.classList.contains('is-clipping') !== clipping) meter.classList.toggle('is-clipping', clipping);
    const fill = el('home-audio-meter-fill');
    const scale = `scaleX(${Math.max(0, Math.min(100, level)) / 100})`;
    if (fill && fill.style.transform !== scale) fill.style.transform = scale;
    const peak = el('home-audio-meter-peak');
    if (peak && peak.style.left !== '0%') peak.style.left = '0%';
    setTextIfChanged('home-audio-meter-value', `${Math.round(level)}%`);
    if (statusText) setTextIfChanged('home-audio-status', statusText);
  }

  function updateAiStatus(text) {
    setText('ai-system-status', text);
  }

  function formatAudioInputError(err) {
    if (err && err.message) return err.message;
    const text = err === null || err === undefined ? '' : String(err);
    return text || 'Audio input failed.';
  }

  // ---------------------------------------------------------------- the AI switch

  function syncAiActivityButton(enabled) {
    reconcileFlags();
    const on = enabled === undefined ? Boolean(S().audioReadScriptureEnabled || S().audioVoiceSearchEnabled) : Boolean(enabled);
    const button = el('home-ai-toggle');
    if (!button) return;
    button.classList.toggle('is-active', on);
    button.classList.toggle('is-inactive', !on);
    button.setAttribute('aria-pressed', on ? 'true' : 'false');
    button.title = on ? 'Deactivate AI voice features and turn off audio input'
      : 'Activate AI voice features (mic, speech-to-text, follow reading, Q&A)';
    button.setAttribute('aria-label', on ? 'AI activated — click to deactivate' : 'AI deactivated — click to activate');
    const width = button.getBoundingClientRect().width;
    const narrow = width > 0 && width < 168;
    const label = el('home-ai-toggle-label');
    const text = narrow ? (on ? 'AI ON' : 'AI OFF') : (on ? 'AI ACTIVATED' : 'AI DE-ACTIVATED');
    if (label) label.textContent = text;
  }

  function setAiActivitiesEnabled(enabled) {
    const on = Boolean(enabled);
    const s = S();
    ['audioInputEnabled', 'audioReadScriptureEnabled', 'audioVoiceSearchEnabled', 'audioReadSearchEnabled',
      'audioShowRecognitionPanel', 'aiFollowReading', 'aiConversational'].forEach((k) => { s[k] = on; });
    save();
    for (const [id, key] of SETTINGS_SWITCHES) {
      const node = el(id);
      if (node) node.checked = Boolean(s[key]);
    }
    syncAiActivityButton(on);
    call('Home', 'refreshAudioRecognitionPanelVisibility');
    if (!on) updateAiStatus('AI deactivated — audio input off.');
    return applyAudioInput();
  }

  function setAudioInputEnabled(enabled) {
    S().audioInputEnabled = Boolean(enabled);
    save();
    return applyAudioInput();
  }

  // ---------------------------------------------------------------- device boxes

  function resolveSaved(entries) {
    const s = S();
    const id = String(s.audioInputDeviceId || '');
    const group = String(s.audioInputDeviceGroupId || '');
    const label = normalLabel(s.audioInputDeviceLabel);
    return (id && entries.find((e) => e.deviceId === id))
      || (group && entries.find((e) => e.groupId === group))
      || (label && entries.find((e) => normalLabel(e.label) === label))
      || null;
  }

  function syncAudioInputSelectsState() {
    const s = S();
    for (const id of ['home-audio-input-toggle', 'audio-input-enabled']) {
      const node = el(id);
      if (node) node.checked = Boolean(s.audioInputEnabled);
    }
    // The boxes stay usable without the page's media interface: the list is the back end's.
    const usable = mediaCaptureAvailable() || Boolean(window.api);
    for (const box of boxes()) box.disabled = !usable;
  }

  function syncAudioInputSelect() {
    for (const box of boxes()) {
      const entries = Array.from(box.options).filter((o) => o.value).map((o) => ({
        deviceId: o.value, groupId: o.getAttribute('data-group-id') || '', label: labelFromOption(o),
      }));
      const found = resolveSaved(entries);
      const saved = String(S().audioInputDeviceId || '');
      if (found) box.value = found.deviceId;
      else if (saved && Array.from(box.options).some((o) => o.value === saved)) box.value = saved;
      else box.value = '';
    }
  }

  async function refreshDevices() {
    if (!boxes().length) return [];
    const listed = await window.NativeSpeech.listInputs();
    const entries = listed.filter((d) => d && d.kind === 'audioinput').map((d, i) => {
      const label = String(d.label || '').trim() || `Audio input ${i + 1}`;
      return { ...d, label, ndiLike: NDI_LIKE.test(label) };
    });
    entries.sort((a, b) => (a.ndiLike === b.ndiLike ? a.label.localeCompare(b.label) : (a.ndiLike ? -1 : 1)));

    const s = S();
    const found = resolveSaved(entries);
    if (found) {
      const changed = s.audioInputDeviceId !== found.deviceId || s.audioInputDeviceLabel !== found.label
        || s.audioInputDeviceGroupId !== (found.groupId || '');
      s.audioInputDeviceId = found.deviceId;
      s.audioInputDeviceLabel = found.label;
      s.audioInputDeviceGroupId = found.groupId || '';
      if (changed) save();
    } else if (s.audioInputDeviceId) {
      s.audioInputDeviceId = '';
      s.audioInputDeviceLabel = '';
      s.audioInputDeviceGroupId = '';
      save();
    }

    const options = ['<option value="">Default input</option>'].concat(entries.map((e) =>
      `<option value="${escapeMarkup(e.deviceId)}" data-group-id="${escapeMarkup(e.groupId || '')}">`
      + `${escapeMarkup(e.label + (e.ndiLike ? NETWORK_SUFFIX : ''))}</option>`)).join('');
    for (const box of boxes()) box.innerHTML = options;
    syncAudioInputSelect();
    syncAudioInputSelectsState();
    setText('audio-input-hint', entries.some((e) => e.ndiLike)
      ? 'NDI-ready input detected. Select it here for AI read/search audio.'
      : 'To use NDI audio, first route it to a system microphone device, then select it here.');
    return entries;
  }

  function setSelectedAudioInputDevice(deviceId, label, groupId) {
    const s = S();
    const id = String(deviceId || '').trim();
    s.audioInputDeviceId = id;
    s.audioInputDeviceLabel = id ? String(label || '').trim() : '';
    s.audioInputDeviceGroupId = id ? String(groupId || '').trim() : '';
    save();
    syncAudioInputSelect();
    if (s.audioInputEnabled) return applyAudioInput();
    return refreshDevices().catch((err) => console.error('Audio device enumeration failed:', err && err.message));
  }

  function bindBox(box) {
    if (!box || box.dataset.audioBound) return;
    box.dataset.audioBound = '1';
    box.addEventListener('change', () => {
      const option = box.options[box.selectedIndex];
      setSelectedAudioInputDevice(box.value, labelFromOption(option), option ? option.getAttribute('data-group-id') : '');
    });
  }

  // ---------------------------------------------------------------- listening

  async function applyAudioInput() {
    if (applying) return;
    applying = true;
    try {
      syncAudioInputSelectsState();
      const s = S();
      if (!s.audioInputEnabled) {
        window.NativeSpeech.stop();
        setText('home-audio-source', 'Disabled');
        setMeter(0, OFF_HINT);
        setText('audio-input-status', 'Disabled.');
        return;
      }
      try {
        await refreshDevices();
        const box = boxes()[0];
        const option = box ? box.options[box.selectedIndex] : null;
        const chosen = option ? option.textContent.trim() : '';
        const label = chosen || s.audioInputDeviceLabel || 'Default input';
        setText('home-audio-source', label);
        setText('audio-input-status', `Listening: ${label}`);
        await window.NativeSpeech.start(s.audioInputDeviceLabel || '');
      } catch (err) {
        listeningFailed(formatAudioInputError(err));
      }
    } finally {
      applying = false;
    }
  }

  // Listening could not start (the speech model or the voice detector is missing, no microphone,
  // the engine failed): the switch goes back off, so that it never claims to listen, and the
  // line under it says why in the back end's own words.
  // model: the id of a model file that did not load, when that was the failure; its sentence
  // stays until a model is ready again (speechModelReady).
  function listeningFailed(message, model) {
    const s = S();
    modelFailure = model ? String(model) : '';
    window.NativeSpeech.stop();
    if (s.audioInputEnabled) {
      s.audioInputEnabled = false;
      save();
    }
    syncAudioInputSelectsState();
    setText('home-audio-source', 'Disabled');
    setText('audio-input-status', `Audio input error: ${message}`);
    setStatusBar(`Audio input error: ${message}`);
    setMeter(0, message);
  }

  // A speech model is ready (downloaded again, or loaded): a load failure shown on Home and in
  // Settings no longer holds, so the lines go back to what they say while listening is off.
  function speechModelReady() {
    if (!modelFailure) return;
    modelFailure = '';
    if (S().audioInputEnabled) return;
    setText('home-audio-source', 'Disabled');
    setMeter(0, OFF_HINT);
    setText('audio-input-status', 'Disabled.');
  }

  function bindDeviceChange() {
    if (deviceChangeBound) return;
    const media = navigator.mediaDevices;
    if (!media || typeof media.addEventListener !== 'function') return;
    deviceChangeBound = true;
    media.addEventListener('devicechange', () => {
      clearTimeout(deviceChangeTimer);
      deviceChangeTimer = setTimeout(async () => {
        try {
          await refreshDevices();
          syncAudioInputSelect();
          if (S().audioInputEnabled) await applyAudioInput();
        } catch (err) {
          console.error('Audio device enumeration failed:', err && err.message);
        }
      }, 250);
    });
  }

  function bindOnce(node, key, handler, event = 'click') {
    if (!node || node.dataset[key]) return;
    node.dataset[key] = '1';
    node.addEventListener(event, handler);
  }

  async function initAudio(appState, { bootstrap } = {}) {
    takeStoredState(appState);
    const toggle = el('home-audio-input-toggle');
    bindOnce(toggle, 'audioBound', () => setAudioInputEnabled(toggle.checked), 'change');
    const settingsToggle = el('audio-input-enabled');
    bindOnce(settingsToggle, 'audioBound', () => setAudioInputEnabled(settingsToggle.checked), 'change');
    bindOnce(el('home-ai-toggle'), 'audioBound', () => {
      setAiActivitiesEnabled(!(S().audioReadScriptureEnabled || S().audioVoiceSearchEnabled));
    });
    bindOnce(el('home-ai-settings-btn'), 'audioBound', () => {
      const tab = document.querySelector('[data-bs-target="#tab-settings"]');
      if (tab) tab.click();
      const sub = document.querySelector('[data-bs-target="#settings-ai-system"]');
      if (sub) sub.click();
    });
    syncAiActivityButton();
    if (typeof ResizeObserver === 'function') {
      const button = el('home-ai-toggle');
      if (button && !button.dataset.audioResize) {
        button.dataset.audioResize = '1';
        const observer = new ResizeObserver(() => syncAiActivityButton());
        observer.observe(button);
        const header = document.querySelector('.right-panel-audio-header');
        if (header) observer.observe(header);
      }
    }
    boxes().forEach(bindBox);
    try {
      await refreshDevices();
    } catch (err) {
      console.error('Audio device enumeration failed:', err && err.message ? err.message : err);
    }
    if (!bootstrap) await applyAudioInput();
    bindDeviceChange();
    if (!bootstrap && localProvider()) call('SttLocalMonitor', 'sync');
  }

  async function finishAudioStartup() {
    await applyAudioInput();
    if (localProvider()) call('SttLocalMonitor', 'sync');
  }

  window.AudioInput = {
    initAudio,
    finishAudioStartup,
    applyAudioInput,
    refreshDevices,
    syncAudioInputSelect,
    syncAudioInputSelectsState,
    syncAiActivityButton,
    formatAudioInputError,
    updateAiStatus,
    setMeter,
    setAiActivitiesEnabled,
    setAudioInputEnabled,
    listeningFailed,
    speechModelReady,
    setSelectedAudioInputDevice,
    labelFromOption,
    applyVoiceSearch() {},
  };
})();
