// Readiness of the local speech model, polled every 3 s while the provider is local and shown
// in the loading card of Settings › AI System.
(function () {
  'use strict';

  const S = () => window.AppState || {};
  const el = (id) => document.getElementById(id);
  const POLL_MS = 3000;
  const HIDE_READY_MS = 4000;

  let pollTimer = null;
  let lastProgress = null;

  const isLocal = () => {
    const p = window.SttProvider;
    return Boolean(p && p.usesLocalSttEngine(S().sttProvider));
  };

  const { call } = window.ConsoleHelpers;

  const engineProgress = (progress) => call('AiModelsSummary', 'setEngineProgress', 'stt', progress);
  const aiStatus = (text) => {
    const line = el('ai-system-status');
    if (line) line.textContent = text;
  };
  const statusBar = (text) => { window.setStatus(text); };

  function setBar(percent, indeterminate) {
    const bar = el('local-stt-preloader-bar');
    if (!bar) return;
    bar.classList.toggle('progress-bar-striped', Boolean(indeterminate));
    bar.classList.toggle('progress-bar-animated', Boolean(indeterminate));
    const value = indeterminate ? 100 : Math.max(0, Math.min(100, Number(percent) || 0));
    bar.style.width = `${value}%`;
    bar.setAttribute('aria-valuenow', String(value));
  }

  function drawCard(mode, title, detail, bar) {
    const card = el('local-stt-preloader');
    if (!card) return;
    card.dataset.mode = mode;
    card.classList.toggle('local-stt-preloader--ready', mode === 'ready');
    card.classList.toggle('local-stt-preloader--error', mode === 'error');
    const t = el('local-stt-preloader-title');
    if (t) t.textContent = title;
    const d = el('local-stt-preloader-detail');
    if (d) d.textContent = detail;
    const spinner = el('local-stt-preloader-spinner');
    if (spinner) spinner.hidden = mode !== 'loading';
    if (mode === 'ready') setBar(100, false);
    else if (mode === 'error') setBar(0, false);
    else setBar(bar.percent, bar.indeterminate);
    card.classList.remove('d-none');
  }

  function hideCard() {
    const card = el('local-stt-preloader');
    if (card) card.classList.add('d-none');
    lastProgress = null;
    setBar(0, false);
  }

  function schedule() {
    if (pollTimer || !isLocal()) return;
    pollTimer = setTimeout(() => { pollTimer = null; poll(); }, POLL_MS);
  }

  function percentText(percent) {
    return Number(percent) > 0 ? `${Math.round(Number(percent))}%` : 'in progress';
  }

  function applyReady(reply) {
    // Checked because a download ended (failed, or cancelled: another model's, while this one
    // was ready): the status line keeps the sentence that says why, the news of that moment.
    const afterEnded = Boolean(lastProgress && ENDED.includes(lastProgress.status));
    if (afterEnded) lastProgress = null;
    // A model that failed to load before is usable again: its failure is no longer the news.
    call('AudioInput', 'speechModelReady');
    const message = reply.message || 'Local Whisper is ready.';
    drawCard('ready', 'Local Whisper ready', message, {});
    S().localSttReady = true;
    engineProgress({ status: 'ready', label: reply.model || S().sttModel || '', percent: 100 });
    const announce = () => {
      if (!afterEnded) statusBar('Local speech-to-text is ready.');
      aiStatus('Local speech-to-text ready.');
    };
    announce();
    if (pollTimer) { clearTimeout(pollTimer); pollTimer = null; }
    const models = window.SttModels;
    if (models) {
      Promise.resolve(models.refresh()).then((rows) => {
        if (!isLocal() || !S().localSttReady) return;
        const summary = models.buildReadySummary(reply, rows);
        const d = el('local-stt-preloader-detail');
        if (d) d.textContent = summary || reply.message || 'Local Whisper is ready.';
        announce();
      }).catch((err) => console.error('Speech model list failed:', err));
    }
    setTimeout(() => {
      if (isLocal() && S().localSttReady) {
        const card = el('local-stt-preloader');
        if (card) card.classList.add('d-none');
      }
    }, HIDE_READY_MS);
  }

  const RUNNING = ['starting', 'downloading'];
  const ENDED = ['error', 'cancelled'];

  // The model is not on this computer and no download of it runs: the card says so, with the
  // reason the last download ended when it failed, rather than a loading spinner.
  function applyMissing(reply) {
    const failed = lastProgress && ENDED.includes(lastProgress.status) ? lastProgress : null;
    const title = failed
      ? (failed.status === 'cancelled' ? 'Speech model download cancelled' : 'Speech model download failed')
      : 'Speech model not downloaded';
    const detail = [failed && failed.error, reply.error].filter(Boolean).join(' ') || 'The speech model is not on this computer.';
    drawCard('error', title, detail, {});
    S().localSttReady = false;
    engineProgress({ status: 'missing', label: reply.model || S().sttModel || '' });
    aiStatus(detail);
    schedule();
  }

  function applyLoading(reply) {
    const running = lastProgress && RUNNING.includes(lastProgress.status) ? lastProgress : null;
    const progress = reply.download || running;
    if (reply.status === 'waiting_for_model' && !progress) {
      applyMissing(reply);
      return;
    }
    const downloading = reply.status === 'downloading' || Boolean(progress && RUNNING.includes(progress.status));
    const percent = progress && Number(progress.percent) ? Number(progress.percent) : 0;
    // While the file downloads, the back end's "not downloaded" is no news: the progress is.
    const detail = (downloading ? '' : reply.error) || reply.message || (downloading
      ? `Downloading ${modelName(progress && (progress.modelId || progress.model))} (${percentText(percent)})…`
      : 'Loading local Whisper model into memory…');
    drawCard('loading', downloading ? 'Downloading local Whisper model…' : 'Loading local Whisper model…', detail,
      { percent, indeterminate: !(downloading && percent > 0) });
    S().localSttReady = false;
    const entry = { status: downloading ? 'downloading' : 'loading', label: reply.model || (progress && progress.model) || S().sttModel || '' };
    if (downloading) entry.percent = percent;
    engineProgress(entry);
    aiStatus(detail);
    schedule();
  }

  function applyUnavailable(reply) {
    const detail = String(reply.error || '');
    drawCard('error', reply.status === 'unloadable' ? 'Speech model could not be loaded' : 'Local STT unavailable', detail, {});
    S().localSttReady = false;
    engineProgress({ status: 'error', label: reply.model || (lastProgress && lastProgress.model) || S().sttModel || '' });
    aiStatus(detail);
    schedule();
  }

  function apply(reply) {
    const r = reply && typeof reply === 'object' ? reply : {};
    const state = r.status || (r.ok ? 'ready' : 'error');
    if (r.ok || state === 'ready') applyReady(r);
    else if (state === 'loading' || state === 'downloading' || state === 'waiting_for_model') applyLoading(r);
    else applyUnavailable(r);
  }

  async function poll() {
    if (!isLocal()) {
      stop();
      return;
    }
    let reply;
    try {
      reply = await window.api.checkSttHealth({});
    } catch (err) {
      reply = { ok: false, status: 'error', error: (err && err.message) || 'STT check failed.' };
    }
    apply(reply);
  }

  function sync() {
    if (!isLocal()) {
      stop();
      return Promise.resolve();
    }
    return poll();
  }

  function stop() {
    if (pollTimer) { clearTimeout(pollTimer); pollTimer = null; }
    hideCard();
    S().localSttReady = false;
    engineProgress({ status: 'idle' });
  }

  // Models are named as the screens name them.
  function modelName(id) {
    const models = window.SttModels;
    const rows = models ? models.getModels() : [];
    const row = id ? rows.find((r) => r.id === id) : null;
    return (row && row.label) || id || 'the Whisper model';
  }

  function setDownloadProgress(payload) {
    lastProgress = payload || null;
    if (!payload || !isLocal()) return;
    // The download's last event: the card shows the engine as it now is (the model that was
    // active may be ready all along), with the failure's reason while the model is missing.
    if (ENDED.includes(payload.status)) {
      sync();
      return;
    }
    const complete = payload.status === 'complete';
    if (complete && !pollTimer) schedule();
    const percent = Number(payload.percent) || 0;
    const name = modelName(payload.modelId || payload.model);
    drawCard('loading', 'Downloading local Whisper model…',
      complete ? 'Download complete. Loading model into memory…' : `Downloading ${name} (${percentText(percent)})…`,
      { percent, indeterminate: percent <= 0 });
    const entry = { status: complete ? 'loading' : (payload.status || 'downloading'), label: payload.modelId || payload.model || S().sttModel || '' };
    if (!complete) entry.percent = percent;
    engineProgress(entry);
  }

  window.SttLocalMonitor = { sync, stop, setDownloadProgress };
  // A speech model that failed to load (or loaded after a failure): checked again at once, also
  // after polling has stopped on a ready model.
  if (window.api && typeof window.api.onModelStateChanged === 'function') {
    window.api.onModelStateChanged((change) => {
      if (change && change.kind === 'stt') sync().catch((err) => console.error('STT check failed:', err));
    });
  }
})();
