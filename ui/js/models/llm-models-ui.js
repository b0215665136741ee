// The AI-model panel of Settings › AI System: the one language model with its size and state,
// Download (only from a real click: a download of gigabytes never starts from a script) and
// Use. The model, its name and size are the back end's catalogue, as "list-llm-models" last
// gave it.
(function () {
  'use strict';

  let catalog = [];

  const S = () => window.AppState || {};
  const el = (id) => document.getElementById(id);
  const rows = () => window.ModelRows;

  let modelsCache = [];
  let activeDownloadId = null;
  let listening = false;
  let bound = false;
  let drawnKey = '';

  const { call, status } = window.ConsoleHelpers;

  function setHint(text) {
    const hint = el('llm-model-hint');
    if (hint) hint.textContent = text;
  }

  function draw({ keepHint = false } = {}) {
    drawnKey = rows().drawRows(el('llm-model-list'), modelsCache, { prefix: 'llm-model', activeDownloadId, followerText: null, drawnKey });
    if (keepHint) return;
    const selected = rows().drawSelect(el('llm-model-select'), modelsCache, S().llmModel);
    setHint(selected ? `${selected.label || selected.id} is ready for offline AI.` : 'Download a model below to enable local AI understanding.');
  }

  // The panel's introduction: how many models the catalogue offers and, for one, its size.
  function drawIntro() {
    const intro = el('llm-models-panel') && el('llm-models-panel').querySelector('.ai-models-panel-intro');
    if (!intro || !catalog.length) return;
    intro.textContent = catalog.length === 1
      ? `One model, ${rows().decimalGb(catalog[0].sizeBytes)}. Runs on this computer once downloaded.`
      : `${catalog.length} models. Each runs on this computer once downloaded.`;
  }

  function merge(remote) {
    if (Array.isArray(remote)) catalog = remote.filter((m) => m && typeof m.id === 'string' && m.id);
    modelsCache = rows().mergeRows(catalog, remote, modelsCache, activeDownloadId, S().llmModel);
  }

  function listen() {
    if (listening || !window.api) return;
    listening = true;
    window.api.onLlmModelDownloadProgress(onProgress);
  }

  async function refreshModels() {
    listen();
    try {
      const reply = await window.api.listLlmModels();
      const r = reply && typeof reply === 'object' ? reply : {};
      if (typeof r.activeModel === 'string' && r.activeModel) S().llmModel = r.activeModel;
      merge(Array.isArray(r.models) ? r.models : null);
      draw();
      drawIntro();
      const loadError = modelsCache.map((m) => m.loadError).find(Boolean);
      if (loadError) setHint(loadError);
      // The chips read these rows.
      call('AiModelsSummary', 'refresh');
      // A download that runs without this panel (the header button, or one from before the page
      // was loaded again) still shows in the banner.
      const running = activeDownloadId ? null : modelsCache.find((m) => m.downloading);
      if (running) call('AiModelsSummary', 'setDownloadBanner', { kind: 'llm', modelId: running.id, status: 'downloading', percent: running.downloadPercent });
      return reply;
    } catch (err) {
      merge(null);
      draw();
      setHint(rows().errorText(err, 'Could not load AI models.'));
      return null;
    }
  }

  function onProgress(payload) {
    if (!payload || typeof payload !== 'object') return;
    const id = payload.modelId || payload.model;
    const complete = payload.status === 'complete';
    if (complete && activeDownloadId === id) activeDownloadId = null;
    const row = modelsCache.find((m) => m.id === id);
    if (row) {
      row.downloading = !complete && (payload.status === 'downloading' || payload.status === 'starting');
      row.downloadPercent = complete ? 100 : rows().percentOf(payload.percent);
      if (complete) {
        row.installed = true;
        row.active = id === S().llmModel;
      }
    }
    draw();
    // However the download was started, its end is said where it was followed.
    if ((payload.status === 'cancelled' || payload.status === 'error') && payload.error) setHint(String(payload.error));
    call('AiModelsSummary', 'refresh');
    call('AiModelsSummary', 'setDownloadBanner', { kind: 'llm', modelId: id, status: payload.status, percent: payload.percent });
  }

  async function startDownload(id) {
    if (activeDownloadId) return false;
    activeDownloadId = id;
    onProgress({ modelId: id, status: 'starting', percent: 0 });
    try {
      await window.api.downloadLlmModel({ modelId: id });
      await refreshModels();
      status(`${(modelsCache.find((m) => m.id === id) || {}).label || id} downloaded.`);
      call('Settings', 'refreshLlmHealthStatus');
      return true;
    } catch (err) {
      rows().endDownload(modelsCache, id, { failed: true });
      const text = rows().errorText(err, 'Model download failed.');
      setHint(text);
      status(text);
      return false;
    } finally {
      activeDownloadId = null;
      rows().endDownload(modelsCache, id);
      draw({ keepHint: true });
      call('AiModelsSummary', 'setDownloadBanner', { kind: 'llm', modelId: id, status: 'ended' });
      call('AiModelsSummary', 'refresh');
    }
  }

  async function useModel(id) {
    try {
      await window.api.setLlmModel({ modelId: id });
    } catch (err) {
      status(rows().errorText(err, 'Could not switch the AI model.'));
      return false;
    }
    S().llmModel = id;
    await Promise.resolve(window.saveAppState()).catch(() => {});
    await refreshModels();
    call('Settings', 'refreshLlmHealthStatus');
    return true;
  }

  function bind() {
    if (bound) return;
    bound = true;
    const list = el('llm-model-list');
    if (!list) return;
    list.addEventListener('click', (event) => {
      const button = event.target.closest('.model-row-action');
      if (!button || button.disabled) return;
      if (button.dataset.action === 'download') {
        if (!event.isTrusted) return;
        startDownload(button.dataset.modelId);
      } else if (button.dataset.action === 'use') {
        useModel(button.dataset.modelId);
      } else if (button.dataset.action === 'cancel') {
        Promise.resolve(window.api.cancelLlmModelDownload()).catch((err) => {
          status(rows().errorText(err, 'The download could not be cancelled.'));
        });
      }
    });
  }

  function sync() {
    bind();
    return refreshModels();
  }

  window.LlmModelsUi = { refreshModels, sync, getModels: () => modelsCache.map((m) => ({ ...m })) };

  window.addEventListener('app-settings-ready', () => { refreshModels().catch((err) => console.error('AI model list failed:', err)); });
  // The AI model failed to load (or loaded after a failure): its row and hint say so at once.
  if (window.api && typeof window.api.onModelStateChanged === 'function') {
    window.api.onModelStateChanged((change) => {
      if (change && change.kind === 'llm') refreshModels().catch((err) => console.error('AI model list failed:', err));
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind, { once: true });
  else bind();
})();
