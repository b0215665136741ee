// The speech-model panel of Settings › AI System: the Whisper models with their sizes and
// states, Download and Use, the "Using now" select, and the first automatic download of the
// default model on a fresh installation. The models, their names, sizes and the default are the
// back end's catalogue, as "list-stt-models" last gave it.
(function () {
  'use strict';

  let catalog = [];
  let defaultModel = '';

  const S = () => window.AppState || {};
  const el = (id) => document.getElementById(id);
  const rows = () => window.ModelRows;

  let modelsCache = [];
  let activeDownloadId = null;
  let listening = false;
  let bound = false;
  let autoDownloadStarted = false;
  let drawnKey = '';
  // What the hint says when it tells the state of the chosen model ('ready', 'downloading'):
  // once that no longer holds, the sentence must go. Empty for any other sentence.
  let hintState = '';
  // The hint says why the last download ended (failed or cancelled): the chosen model being
  // ready is no news beside it, so it stays until a download starts or ends well, or a model is
  // chosen.
  let endedHint = false;

  const { call, status } = window.ConsoleHelpers;

  function setHint(text) {
    const hint = el('stt-model-hint');
    if (hint) hint.textContent = text;
    hintState = '';
    endedHint = false;
  }

  const labelOf = (id) => ((modelsCache.find((r) => r.id === id) || {}).label || id);

  function draw() {
    drawnKey = rows().drawRows(el('stt-model-list'), modelsCache, {
      prefix: 'stt-model', activeDownloadId, followerText: 'Downloading…', drawnKey,
    });
  }

  // The hint says what the select and the rows say: ready, downloading, not loadable, or (in
  // place of a state sentence that no longer holds) missing. Other sentences, such as why a
  // download failed, stay until something new is to be said.
  function drawSelect() {
    const selected = rows().drawSelect(el('stt-model-select'), modelsCache, S().sttModel);
    const stateHint = (text, state) => {
      setHint(text);
      hintState = state;
    };
    if (selected) {
      if (endedHint) return;
      stateHint(`${selected.label || selected.id} is downloaded and ready for transcription.`, 'ready');
      return;
    }
    const row = modelsCache.find((m) => m.id === S().sttModel);
    const label = labelOf(S().sttModel);
    if (row && row.downloading) stateHint(`${label} is downloading.`, 'downloading');
    else if (row && row.loadError) setHint(row.loadError);
    else if (hintState) setHint(`${label} is not downloaded. Download it below to use it for transcription.`);
  }

  // The panel's introduction names the catalogue's default model, as the back end lists it.
  function drawIntro() {
    const intro = el('stt-models-panel') && el('stt-models-panel').querySelector('.ai-models-panel-intro');
    const first = catalog.find((m) => m.id === defaultModel);
    if (intro && first) intro.textContent = `Each model runs on this computer once downloaded. ${first.label || first.id} is the one to start with.`;
  }

  // detector: the list's word on the voice detector ({engineReady, engineError}), when it came.
  // A downloaded model without its detector cannot listen: it is shown as missing a file.
  function merge(remote, detector) {
    const before = modelsCache;
    if (Array.isArray(remote)) catalog = remote.filter((m) => m && typeof m.id === 'string' && m.id);
    modelsCache = rows().mergeRows(catalog, remote, modelsCache, activeDownloadId, S().sttModel);
    for (const row of modelsCache) {
      const old = before.find((m) => m.id === row.id) || {};
      const missing = detector ? detector.engineReady === false : Boolean(old.detectorMissing);
      row.detectorMissing = missing && rows().isInstalled(row);
      row.detectorError = row.detectorMissing ? String((detector ? detector.engineError : old.detectorError) || '') : '';
    }
  }

  // A download that runs without this panel (another control, or one from before the page was
  // loaded again) still shows in the banner.
  function showFollowedDownload() {
    if (activeDownloadId) return;
    const row = modelsCache.find((m) => m.downloading);
    if (row) call('AiModelsSummary', 'setDownloadBanner', { kind: 'stt', modelId: row.id, status: 'downloading', percent: row.downloadPercent });
  }

  function renderImmediate() {
    merge(null);
    draw();
    drawSelect();
  }

  function listen() {
    if (listening || !window.api) return;
    listening = true;
    window.api.onSttModelDownloadProgress(onProgress);
  }

  async function refresh() {
    renderImmediate();
    listen();
    let reply;
    try {
      reply = await window.api.listSttModels();
    } catch (err) {
      reply = { ok: false, error: rows().errorText(err, 'Could not load STT models.'), models: modelsCache };
    }
    const r = reply && typeof reply === 'object' ? reply : { ok: false, models: modelsCache };
    if (typeof r.activeModel === 'string' && r.activeModel) S().sttModel = r.activeModel;
    if (typeof r.defaultModel === 'string' && r.defaultModel) defaultModel = r.defaultModel;
    const listed = Array.isArray(r.models);
    merge(listed ? r.models : null, listed && r.ok !== false ? r : null);
    draw();
    drawSelect();
    drawIntro();
    call('AiModelsSummary', 'refresh');
    showFollowedDownload();
    if (!r.ok && r.error) {
      setHint(r.error);
      status(r.error);
    }
    // The first automatic download needs the back end's own word that the model is missing:
    // a failed list says nothing about the disk, and the download is half a gigabyte.
    if (r.ok && !autoDownloadStarted && !activeDownloadId && !modelsCache.some((m) => m.downloading)
      && defaultModel && S().sttModel === defaultModel) {
      autoDownloadStarted = true;
      const row = modelsCache.find((m) => m.id === defaultModel);
      // A file that did not load is offered for download, not replaced unasked.
      if (rows().isInstalled(row) && !row.detectorMissing) activateModel(defaultModel, { skipRefresh: true });
      else if (row && !row.loadError) startModelDownload(defaultModel, { automatic: true });
    }
    return reply;
  }

  function applyProgress(payload) {
    const id = payload.modelId || payload.model;
    const complete = payload.status === 'complete' || payload.status === 'done';
    const row = modelsCache.find((m) => m.id === id);
    const was = Boolean(row && row.downloading);
    if (row) {
      row.downloading = !complete && ['downloading', 'starting', 'extracting'].includes(payload.status);
      row.downloadPercent = complete ? 100 : rows().percentOf(payload.percent);
      if (complete) row.installed = true;
    }
    if (complete || (row && row.downloading && !was)) endedHint = false;
    draw();
    // The select and its hint follow the start and the end of a download, not every percent.
    if (complete || (row && row.downloading !== was)) drawSelect();
    call('AiModelsSummary', 'refresh');
    call('AiModelsSummary', 'setDownloadBanner', { kind: 'stt', modelId: id, status: payload.status, percent: payload.percent });
    call('SttLocalMonitor', 'setDownloadProgress', payload);
  }

  function onProgress(payload) {
    if (!payload || typeof payload !== 'object') return;
    applyProgress(payload);
  }

  async function startModelDownload(id, options = {}) {
    if (activeDownloadId) return false;
    const automatic = Boolean(options.automatic);
    activeDownloadId = id;
    applyProgress({ modelId: id, status: 'starting', percent: 0 });
    try {
      await window.api.downloadSttModel({ modelId: id });
      await refresh();
      if (automatic || id === S().sttModel) await activateModel(id, { skipRefresh: true });
      status(`${labelOf(id)} downloaded.`);
      call('SttLocalMonitor', 'sync');
      return true;
    } catch (err) {
      rows().endDownload(modelsCache, id, { failed: true });
      const text = rows().errorText(err, 'Model download failed.');
      setHint(text);
      endedHint = true;
      status(text);
      // A failure is told, not asked about; a cancel the operator gave needs no message.
      const cancelled = /^Download cancelled for /.test(text);
      if (!automatic && !cancelled) window.appAlert(text);
      return false;
    } finally {
      activeDownloadId = null;
      rows().endDownload(modelsCache, id);
      draw();
      call('AiModelsSummary', 'setDownloadBanner', { kind: 'stt', modelId: id, status: 'ended' });
    }
  }

  // Cancels this model's download only (an AI model download goes on); the download's own call
  // then fails with its cancel sentence.
  function cancelDownload(id) {
    Promise.resolve(window.api.cancelSttModelDownload({ modelId: id })).catch((err) => {
      status(rows().errorText(err, 'The download could not be cancelled.'));
    });
  }

  async function activateModel(id, options = {}) {
    const row = modelsCache.find((m) => m.id === id);
    if (!rows().isInstalled(row)) {
      status(`Download ${labelOf(id)} before using it.`);
      return false;
    }
    S().sttModel = id;
    endedHint = false;
    try {
      await window.api.setSttModel({ modelId: id });
      await Promise.resolve(window.saveAppState()).catch(() => {});
    } catch (err) {
      const text = rows().errorText(err, 'Could not switch local STT model.');
      setHint(text);
      status(text);
      return false;
    }
    if (options.skipRefresh) {
      modelsCache.forEach((m) => { m.active = m.id === id && rows().isInstalled(m); });
      draw();
      drawSelect();
      call('AiModelsSummary', 'refresh');
    } else {
      await refresh();
    }
    // The Speech tile names the model in use: it follows the choice at once.
    call('AiSystemLayout', 'refreshSpeechTile');
    call('SttLocalMonitor', 'sync');
    return true;
  }

  function buildReadySummary(reply, given) {
    const list = Array.isArray(given) ? given : modelsCache;
    const ready = list.filter(rows().isInstalled);
    const r = reply && typeof reply === 'object' ? reply : {};
    if (!ready.length) return r.message || 'Local Whisper is ready.';
    const active = ready.find((m) => m.id === (r.model || S().sttModel)) || ready.find((m) => m.active) || ready[0];
    const label = active.label || active.id;
    if (ready.length === 1) return `${label} is downloaded and ready.`;
    const others = ready.filter((m) => m !== active).map((m) => m.label || m.id);
    return `${label} is active. Also downloaded: ${others.join(', ')}.`;
  }

  function sync() {
    autoDownloadStarted = false;
    drawnKey = '';
    return refresh();
  }

  function reset() {
    activeDownloadId = null;
    autoDownloadStarted = false;
    call('AiModelsSummary', 'syncSectionVisibility');
  }

  function bind() {
    if (bound) return;
    bound = true;
    const list = el('stt-model-list');
    if (list) {
      list.addEventListener('click', (event) => {
        const button = event.target.closest('.model-row-action');
        if (!button || button.disabled) return;
        if (button.dataset.action === 'download') startModelDownload(button.dataset.modelId);
        else if (button.dataset.action === 'use') activateModel(button.dataset.modelId);
        else if (button.dataset.action === 'cancel') cancelDownload(button.dataset.modelId);
      });
    }
    const select = el('stt-model-select');
    if (select) select.addEventListener('change', () => { if (select.value) activateModel(select.value); });
  }

  const localProvider = () => {
    const p = window.SttProvider;
    return Boolean(p && p.usesLocalSttEngine(S().sttProvider));
  };

  function start() {
    bind();
    if (localProvider()) refresh().catch((err) => console.error('Speech model list failed:', err));
  }

  window.SttModels = {
    renderImmediate,
    refresh,
    sync,
    reset,
    activateModel,
    startModelDownload,
    buildReadySummary,
    getModels: () => modelsCache.map((m) => ({ ...m })),
    // The catalogue's default ('' until the back end has listed its models).
    getDefaultModel: () => defaultModel,
  };

  window.addEventListener('app-settings-ready', () => { refresh().catch((err) => console.error('Speech model list failed:', err)); });
  // A speech model that failed to load (or loaded after a failure) is shown so at once.
  if (window.api && typeof window.api.onModelStateChanged === 'function') {
    window.api.onModelStateChanged((change) => {
      if (change && change.kind === 'stt') refresh().catch((err) => console.error('Speech model list failed:', err));
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
})();
