// The "Get AI assistant" button of the application header: offers the AI model download with a
// confirming second click, shows its progress with a cancel button, and goes away once the
// model is on the computer. Only real clicks count: a 4.7 GB download never starts from a script.
(function () {
  'use strict';

  const CONFIRM_MS = 8000;
  const HIDE_READY_MS = 6000;
  const TOOLTIP = 'Download the AI assistant once. It then runs on this computer, without internet.';
  const FAILED = 'The download did not finish.';

  const el = (id) => document.getElementById(id);

  let model = null;
  let busy = false;
  let shown = 'idle';
  let confirmTimer = null;
  let hideTimer = null;
  let parts = null;
  // How the last download ended when it did not finish ("Download cancelled"), shown under the
  // offer until the operator asks again.
  let idleNote = '';

  const { call, status } = window.ConsoleHelpers;

  const { decimalGb } = window.ModelRows;

  const size = () => Number(model && model.sizeBytes) || 0;
  const installed = () => Boolean(model && (model.installed === true || Number(model.sizeOnDisk) > 0));

  function build() {
    const header = document.querySelector('.app-header');
    if (!header) return null;
    const wrap = document.createElement('div');
    wrap.id = 'ai-assistant-download';
    wrap.className = 'ai-assistant-download';
    wrap.hidden = true;
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'ai-assistant-download-btn';
    button.className = 'ai-assistant-download-btn';
    button.title = TOOLTIP;
    const fill = document.createElement('span');
    fill.className = 'ai-assistant-download-fill';
    const label = document.createElement('span');
    label.className = 'ai-assistant-download-label';
    const sub = document.createElement('span');
    sub.className = 'ai-assistant-download-sub';
    button.append(fill, label, sub);
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.id = 'ai-assistant-cancel-btn';
    cancel.className = 'ai-assistant-cancel-btn';
    cancel.title = 'Cancel download';
    cancel.setAttribute('aria-label', 'Cancel download');
    cancel.textContent = '×';
    cancel.hidden = true;
    wrap.append(button, cancel);
    header.append(wrap);
    button.addEventListener('click', onClick);
    cancel.addEventListener('click', () => {
      Promise.resolve(window.api.cancelLlmModelDownload()).catch((err) => console.error('Cancelling the download failed:', err));
    });
    return { wrap, button, fill, label, sub, cancel };
  }

  function show(state, { label, sub, percent = 0, tooltip } = {}) {
    shown = state;
    if (!parts) return;
    parts.wrap.hidden = false;
    parts.wrap.dataset.state = state;
    parts.label.textContent = label;
    parts.sub.textContent = sub || '';
    parts.fill.style.width = state === 'downloading' ? `${Math.max(0, Math.min(100, percent))}%` : '0%';
    parts.cancel.hidden = state !== 'downloading';
    parts.button.title = tooltip || TOOLTIP;
  }

  const showIdle = () => show('idle', { label: 'Get AI assistant', sub: idleNote || decimalGb(size()), tooltip: idleNote ? `${idleNote}. ${TOOLTIP}` : TOOLTIP });
  const showError = (text) => show('error', { label: 'Download failed. Try again', tooltip: text || FAILED });

  function hide() {
    if (parts) parts.wrap.hidden = true;
  }

  async function refresh() {
    let reply = null;
    try {
      reply = await window.api.listLlmModels();
    } catch (_) {
      reply = null;
    }
    const models = reply && Array.isArray(reply.models) ? reply.models : null;
    if (models) model = models.find((m) => m && m.id === reply.defaultModel) || models[0] || null;
    // A download the back end runs (started before this page was loaded) is followed as one
    // started here.
    if (model && model.downloading && !busy) {
      busy = true;
      const p = Math.max(0, Math.min(100, Math.round(Number(model.downloadPercent) || 0)));
      show('downloading', { label: `Downloading AI assistant ${p}%`, sub: decimalGb(size()), percent: p });
    }
    if (busy || shown === 'downloading') return reply;
    if (!models || !model || installed()) {
      if (shown !== 'ready') hide();
      return reply;
    }
    if (shown === 'idle' || (parts && parts.wrap.hidden)) showIdle();
    return reply;
  }

  const clickable = (event) => Boolean(event && event.isTrusted) && !busy && model && !installed() && shown !== 'ready';

  function onClick(event) {
    if (!clickable(event)) return;
    if (shown === 'confirm') {
      clearTimeout(confirmTimer);
      confirmTimer = null;
      start(event);
      return;
    }
    idleNote = '';
    show('confirm', { label: `Start ${decimalGb(size())} download?`, sub: 'Click again' });
    clearTimeout(confirmTimer);
    confirmTimer = setTimeout(() => {
      confirmTimer = null;
      if (shown === 'confirm') showIdle();
    }, CONFIRM_MS);
  }

  async function start(event) {
    if (!clickable(event)) return false;
    busy = true;
    idleNote = '';
    show('downloading', { label: 'Starting download…', sub: decimalGb(size()) });
    try {
      await window.api.downloadLlmModel({ modelId: model.id });
    } catch (err) {
      const text = typeof err === 'string' ? err : (err && err.message) || '';
      // Another control's download is running: follow it through its events.
      if (/already downloading/i.test(text)) return false;
      if (shown === 'downloading') showError(text || FAILED);
      if (shown === 'error') {
        if (parts) parts.button.title = text || FAILED;
        status(text || FAILED);
      }
    }
    busy = false;
    await refresh();
    return true;
  }

  function onProgress(payload) {
    if (!payload || typeof payload !== 'object') return;
    const p = Math.max(0, Math.min(100, Math.round(Number(payload.percent) || 0)));
    switch (payload.status) {
      case 'downloading':
      case 'starting': {
        busy = true;
        idleNote = '';
        const received = Number(payload.received);
        const total = Number(payload.total) || size();
        show('downloading', {
          label: `Downloading AI assistant ${p}%`,
          sub: Number.isFinite(received) ? `${decimalGb(received)} of ${decimalGb(total)}` : decimalGb(total),
          percent: p,
        });
        break;
      }
      case 'complete':
        busy = false;
        show('ready', { label: 'AI assistant ready' });
        clearTimeout(hideTimer);
        hideTimer = setTimeout(() => {
          hideTimer = null;
          if (shown === 'ready') hide();
        }, HIDE_READY_MS);
        call('LlmModelsUi', 'refreshModels');
        call('Settings', 'refreshLlmHealthStatus');
        break;
      case 'cancelled':
        busy = false;
        idleNote = 'Download cancelled';
        showIdle();
        status(payload.error || 'The AI assistant download was cancelled.');
        break;
      case 'error':
        busy = false;
        showError(payload.error || FAILED);
        break;
      default:
        break;
    }
  }

  function init() {
    if (!window.api) return;
    parts = build();
    window.api.onLlmModelDownloadProgress(onProgress);
    // A model that did not load is offered again at once.
    if (typeof window.api.onModelStateChanged === 'function') {
      window.api.onModelStateChanged((change) => {
        if (change && change.kind === 'llm') refresh().catch((err) => console.error('AI model list failed:', err));
      });
    }
    refresh().catch((err) => console.error('AI model list failed:', err));
  }

  window.AiAssistantDownload = { start, size, refresh };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init, { once: true });
  else init();
})();
