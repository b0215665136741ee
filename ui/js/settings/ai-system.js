// The AI System pane of the Settings tab: the checks of the speech and language engines and
// the engine details.
(function (W) {
  'use strict';

  const { api, call, el, errorText, isObject, state, status } = W;

  const LLM_RETRY_MS = 2500;
  const LLM_BUSY = new Set(['loading', 'downloading', 'waiting_for_model', 'starting']);
  let llmReady = false;
  let llmRetry = null;

  function engineProgress(kind, report) {
    call('AiModelsSummary', 'setEngineProgress', kind, report);
  }

  async function refreshLlmHealthStatus() {
    if (llmRetry) {
      clearTimeout(llmRetry);
      llmRetry = null;
    }
    const line = el('ai-system-status');
    if (line) line.textContent = 'Checking local LLM…';
    if (!llmReady) engineProgress('llm', { status: 'loading' });
    let reply;
    try {
      reply = await api().checkLlmHealth({ provider: state().llmProvider, model: state().llmModel });
    } catch (err) {
      reply = { ok: false, error: errorText(err, 'LLM check failed.') };
    }
    const r = isObject(reply) ? reply : { ok: false, error: 'LLM check failed.' };
    if (r.ok || r.status === 'ready') {
      llmReady = true;
      engineProgress('llm', { status: 'ready', percent: 100, label: r.model || state().llmModel });
    } else if (LLM_BUSY.has(r.status)) {
      llmReady = false;
      const downloading = r.status === 'downloading';
      engineProgress('llm', downloading
        ? { status: 'downloading', percent: r.download && r.download.percent, label: r.model || state().llmModel }
        : { status: 'loading', label: r.model || state().llmModel });
      llmRetry = setTimeout(() => {
        llmRetry = null;
        if (!llmReady) refreshLlmHealthStatus();
      }, LLM_RETRY_MS);
    } else {
      llmReady = false;
      engineProgress('llm', { status: 'error', label: r.model || state().llmModel });
    }
    if (line) line.textContent = r.message || r.error || (llmReady ? 'Local LLM ready.' : 'Local LLM not ready.');
    call('LlmModelsUi', 'refreshModels');
    call('AiModelsSummary', 'refreshTaskbar');
    return r;
  }

  async function refreshSttHealthStatus() {
    await call('SttLocalMonitor', 'sync');
    try {
      const engine = await api().getSttStatus();
      const badge = el('stt-engine-badge');
      if (badge && isObject(engine)) badge.textContent = engine.status || engine.state || '';
    } catch (_) {
      // The badge is only a hint; a failed read leaves it as it was.
    }
  }

  // ---------------------------------------------------------------- AI System pane

  let engineDetailsShown = false;

  function setEngineDetailsShown(on) {
    engineDetailsShown = Boolean(on);
    const chips = el('app-taskbar-ai-status');
    if (chips) chips.hidden = !engineDetailsShown;
    if (engineDetailsShown) {
      call('AiModelsSummary', 'refresh');
      call('SttModels', 'refresh');
      call('LlmModelsUi', 'refreshModels');
      refreshSttHealthStatus().catch((err) => console.error('STT check failed:', err));
      refreshLlmHealthStatus().catch((err) => console.error('LLM check failed:', err));
    }
  }

  function showAiSystemAdvanced() {
    setEngineDetailsShown(true);
  }

  function aiPaneShown() {
    const pane = el('settings-ai-system');
    return Boolean(pane && pane.classList.contains('active') && el('tab-settings')
      && el('tab-settings').classList.contains('active'));
  }

  function onAiPaneKey(event) {
    if (event.key !== 'Escape' || !event.shiftKey || event.altKey || !aiPaneShown()) return;
    const mac = window.api && window.api.platform === 'darwin';
    if (!(mac ? event.metaKey : event.ctrlKey)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    setEngineDetailsShown(!engineDetailsShown);
  }

  Object.assign(W, { refreshLlmHealthStatus, refreshSttHealthStatus, setEngineDetailsShown,
    showAiSystemAdvanced, onAiPaneKey });
})(window.Settings.parts);
