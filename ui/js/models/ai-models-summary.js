// The two engine chips of the status bar (speech and AI: ready, downloading, loading or missing
// a model) and the download banner of Settings › AI System. Other scripts report the engines'
// progress here; the model state of each kind comes from the rows of its model panel.
(function () {
  'use strict';

  const LOAD_ESTIMATE_MS = { stt: 90000, llm: 25000 };
  const ESTIMATE_CEILING = 92;
  const TICK_MS = 500;

  const S = () => window.AppState || {};
  const el = (id) => document.getElementById(id);

  const fresh = () => ({ phase: 'idle', percent: 0, label: '', startedAt: 0, estimated: false });
  const records = { stt: fresh(), llm: fresh() };
  let ticker = null;

  function clampPercent(value) {
    const n = Number(value);
    if (value === null || value === undefined || value === '' || !Number.isFinite(n)) return 0;
    return Math.max(0, Math.min(100, Math.round(n)));
  }

  const hasPercent = (report) => report.percent !== undefined && report.percent !== null && report.percent !== '';

  function estimate(kind) {
    const rec = records[kind];
    const elapsed = Math.max(0, Date.now() - (rec.startedAt || Date.now()));
    return Math.round(Math.min(ESTIMATE_CEILING, (elapsed / LOAD_ESTIMATE_MS[kind]) * ESTIMATE_CEILING));
  }

  function mirror() {
    const copy = (r) => ({ phase: r.phase, percent: r.percent, label: r.label, startedAt: r.startedAt });
    S().aiEngineProgress = { stt: copy(records.stt), llm: copy(records.llm) };
  }

  function tick() {
    let changed = false;
    let loading = false;
    for (const kind of ['stt', 'llm']) {
      const rec = records[kind];
      if (rec.phase !== 'loading') continue;
      loading = true;
      if (!rec.estimated) continue;
      const next = estimate(kind);
      if (next !== rec.percent) {
        rec.percent = next;
        changed = true;
      }
    }
    if (changed) {
      mirror();
      refreshTaskbar();
    }
    if (!loading) stopTicker();
  }

  function startTicker() {
    if (!ticker) ticker = setInterval(tick, TICK_MS);
  }

  function stopTicker() {
    if (ticker) clearInterval(ticker);
    ticker = null;
  }

  function setEngineProgress(kind, report) {
    if (kind !== 'stt' && kind !== 'llm') return;
    const r = report && typeof report === 'object' ? report : {};
    const rec = records[kind];
    const status = String(r.status || r.phase || '').toLowerCase();
    const phase = String(r.phase || '').toLowerCase();
    const label = String(r.label || r.modelId || r.model || rec.label || '').trim();
    if (status === 'ready' || status === 'complete' || status === 'done') {
      Object.assign(rec, { phase: 'ready', percent: 100, startedAt: 0, estimated: false });
    } else if (status === 'idle') {
      Object.assign(rec, { phase: 'idle', percent: 0, startedAt: 0, estimated: false });
    } else if (status === 'error' || status === 'missing' || status === 'offline') {
      Object.assign(rec, { phase: 'error', percent: 0, startedAt: 0, estimated: false });
    } else if (status === 'downloading' || status === 'starting' || status === 'extracting' || phase === 'downloading') {
      Object.assign(rec, { phase: 'downloading', percent: clampPercent(r.percent), startedAt: 0, estimated: false });
    } else if (status === 'loading' || status === 'waiting_for_model' || phase === 'loading') {
      if (rec.phase !== 'loading') rec.startedAt = Date.now();
      rec.phase = 'loading';
      rec.estimated = !hasPercent(r);
      rec.percent = rec.estimated ? estimate(kind) : clampPercent(r.percent);
      startTicker();
    } else if (hasPercent(r)) {
      rec.percent = clampPercent(r.percent);
    }
    rec.label = label;
    mirror();
    refreshTaskbar();
  }

  function getEngineProgress(kind) {
    const rec = records[kind];
    return rec ? { phase: rec.phase, percent: rec.percent, label: rec.label, startedAt: rec.startedAt } : null;
  }

  // ---------------------------------------------------------------- model state of a kind

  function rowsOf(kind) {
    const panel = kind === 'stt' ? window.SttModels : window.LlmModelsUi;
    if (!panel) return [];
    try {
      const rows = panel.getModels();
      return Array.isArray(rows) ? rows : [];
    } catch (_) {
      return [];
    }
  }

  const installed = (row) => Boolean(row && (row.installed === true || Number(row.sizeOnDisk) > 0));

  function modelState(kind) {
    const rows = rowsOf(kind);
    const chosen = kind === 'stt' ? S().sttModel : S().llmModel;
    const row = rows.find((r) => r && r.id === chosen) || rows.find((r) => r && r.active) || rows.find(installed) || null;
    if (!row) return { state: 'not-downloaded', text: 'Not downloaded', label: chosen || '—' };
    const label = row.label || row.id;
    const percent = clampPercent(row.downloadPercent);
    // Only a download that runs counts: a finished one leaves its 100% on the row.
    if (row.downloading) {
      return { state: 'downloading', text: percent > 0 ? `Downloading ${percent}%` : 'Downloading…', label };
    }
    if (row.loadError) return { state: 'unusable', text: 'Could not be loaded', label };
    if (row.detectorMissing) return { state: 'unusable', text: 'Voice detector missing', label };
    if (row.active) return { state: 'active', text: 'Active', label };
    if (installed(row)) return { state: 'downloaded', text: 'Downloaded', label };
    return { state: 'not-downloaded', text: 'Not downloaded', label };
  }

  // ---------------------------------------------------------------- chips

  const CHIPS = [
    { kind: 'stt', glyph: 'Mic', title: 'Speech', abbr: 'STT', routing: 'Local Whisper', flag: 'localSttReady',
      tip: 'Speech-to-text (STT)' },
    { kind: 'llm', glyph: 'AI', title: 'Understanding', abbr: 'LLM', routing: 'Local', flag: 'localLlmReady',
      tip: 'AI understanding (LLM)' },
  ];

  function progressText(rec, stateText) {
    if (rec.phase === 'downloading') return rec.percent > 0 ? `Downloading ${rec.percent}%` : 'Downloading…';
    if (rec.phase === 'loading') return rec.percent > 0 ? `Loading ${rec.percent}%` : 'Loading…';
    if (rec.phase === 'error') return 'Unavailable';
    return stateText;
  }

  function chipDot(chip, rec, model) {
    const flag = S()[chip.flag];
    const hasModel = model.state === 'active' || model.state === 'downloaded';
    if (rec.phase === 'downloading' || model.state === 'downloading') return 'downloading';
    if (model.state === 'unusable') return 'missing';
    if (rec.phase === 'loading' || (chip.kind === 'stt' && hasModel && flag !== true)) return 'loading';
    if (hasModel || rec.phase === 'ready') {
      if (chip.kind === 'stt') return flag === true ? 'ready' : 'loading';
      return flag === false ? 'loading' : 'ready';
    }
    return 'missing';
  }

  function drawChip(chip) {
    const rec = records[chip.kind];
    const model = modelState(chip.kind);
    const busy = model.state === 'downloading' || rec.phase === 'downloading' || (rec.phase === 'loading' && model.state !== 'unusable');
    let detail = model.label;
    if (model.state === 'not-downloaded') detail = 'No model downloaded';
    else if (busy) detail = progressText(rec, model.text);
    else if (model.state === 'unusable') detail = model.text;
    const dot = chipDot(chip, rec, model);

    const button = document.createElement('button');
    button.type = 'button';
    button.className = `app-taskbar-ai-chip app-taskbar-ai-chip--${chip.kind}`;
    button.dataset.kind = chip.kind;
    button.dataset.dot = dot;
    button.title = `${chip.tip}: ${chip.routing}. ${model.label} — ${progressText(rec, model.text)}. Click for AI settings.`;
    const glyph = document.createElement('span');
    glyph.className = 'app-taskbar-ai-glyph';
    glyph.textContent = chip.glyph;
    const dotEl = document.createElement('span');
    dotEl.className = `app-taskbar-ai-dot app-taskbar-ai-dot--${dot}`;
    const body = document.createElement('span');
    body.className = 'app-taskbar-ai-body';
    const head = document.createElement('span');
    head.className = 'app-taskbar-ai-head';
    const title = document.createElement('span');
    title.className = 'app-taskbar-ai-title';
    title.textContent = chip.title;
    const abbr = document.createElement('span');
    abbr.className = 'app-taskbar-ai-abbr';
    abbr.textContent = chip.abbr;
    const badge = document.createElement('span');
    badge.className = 'app-taskbar-ai-badge';
    badge.textContent = chip.routing;
    head.append(title, abbr, badge);
    const detailEl = document.createElement('span');
    detailEl.className = 'app-taskbar-ai-detail';
    detailEl.textContent = detail;
    body.append(head, detailEl);
    if (dot === 'loading' || dot === 'downloading') {
      const progress = document.createElement('span');
      progress.className = 'app-taskbar-ai-progress';
      const bar = document.createElement('span');
      bar.className = 'app-taskbar-ai-bar';
      const indeterminate = rec.percent <= 0;
      bar.style.width = `${indeterminate ? 35 : rec.percent}%`;
      bar.classList.toggle('app-taskbar-ai-bar--indeterminate', indeterminate);
      const percent = document.createElement('span');
      percent.className = 'app-taskbar-ai-percent';
      percent.textContent = indeterminate ? '…' : `${rec.percent}%`;
      progress.append(bar);
      body.append(progress, percent);
    }
    button.append(glyph, dotEl, body);
    button.addEventListener('click', openAiSettings);
    return button;
  }

  function refreshTaskbar() {
    const box = el('app-taskbar-ai-status');
    if (!box) return;
    box.textContent = '';
    for (const chip of CHIPS) box.append(drawChip(chip));
  }

  function openAiSettings() {
    const settingsTab = document.querySelector('#main-tabs [data-bs-target="#tab-settings"]');
    const show = (button) => {
      if (!button) return;
      if (window.bootstrap && window.bootstrap.Tab) window.bootstrap.Tab.getOrCreateInstance(button).show();
      else button.click();
    };
    show(settingsTab);
    requestAnimationFrame(() => {
      show(document.querySelector('#settings-tabs [data-bs-target="#settings-ai-system"]'));
      const settings = window.Settings;
      if (settings) settings.showAiSystemAdvanced();
      const layout = window.AiSystemLayout;
      if (layout) layout.openAdvanced();
    });
  }

  // ---------------------------------------------------------------- section and banner

  function syncSectionVisibility() {
    for (const id of ['ai-models-section', 'stt-models-panel', 'llm-models-panel']) {
      const element = el(id);
      if (element) element.hidden = false;
    }
  }

  function refresh() {
    syncSectionVisibility();
    refreshTaskbar();
  }

  // The engine's record as it was when a download began: a download that ends without its file
  // (failed, cancelled, or refused before any event) changed nothing about the engine, so its
  // chip goes back to that.
  const beforeDownload = { stt: null, llm: null };

  function restoreEngine(kind) {
    const saved = beforeDownload[kind];
    beforeDownload[kind] = null;
    if (!saved) return;
    Object.assign(records[kind], saved);
    if (saved.phase === 'loading') startTicker();
    mirror();
    refreshTaskbar();
  }

  let bannerKind = null;

  function hideBanner() {
    bannerKind = null;
    const banner = el('ai-models-download-banner');
    const bar = el('ai-models-download-banner-bar');
    if (banner) banner.hidden = true;
    if (bar) {
      bar.style.width = '0%';
      bar.classList.remove('progress-bar-striped', 'progress-bar-animated');
    }
  }

  // Banner reports follow the last event of a download: running ones show it, "complete" hides
  // it and reports the engine loading the new file, "error" and "cancelled" hide it and give
  // the engine back its state from before, and so does "ended" (a panel's download call has
  // returned, also one refused before any event); none only hides it.
  function setDownloadBanner(report) {
    const banner = el('ai-models-download-banner');
    const bar = el('ai-models-download-banner-bar');
    const r = report && typeof report === 'object' ? report : null;
    const kind = r && (r.kind === 'stt' || r.kind === 'llm') ? r.kind : null;
    if (!r) {
      hideBanner();
      return;
    }
    if (['complete', 'error', 'cancelled', 'ended'].includes(r.status)) {
      // The end of one kind's download leaves the other kind's banner alone.
      if (!kind || !bannerKind || bannerKind === kind) hideBanner();
      if (!kind) return;
      if (r.status === 'complete') {
        beforeDownload[kind] = null;
        setEngineProgress(kind, { status: 'loading', modelId: r.modelId });
      } else {
        restoreEngine(kind);
      }
      return;
    }
    if (!kind) return;
    if (!beforeDownload[kind] && records[kind].phase !== 'downloading') beforeDownload[kind] = { ...records[kind] };
    const row = rowsOf(r.kind).find((x) => x && x.id === r.modelId);
    const label = (row && row.label) || r.modelId || 'model';
    const percent = clampPercent(r.percent);
    const status = r.status || 'downloading';
    setEngineProgress(r.kind, { status, percent, label });
    if (!banner) return;
    banner.hidden = false;
    bannerKind = kind;
    const title = el('ai-models-download-banner-title');
    if (title) title.textContent = status === 'starting' ? `Downloading ${r.kind === 'stt' ? 'Speech' : 'AI'} model…` : `Downloading ${label}…`;
    const detail = el('ai-models-download-banner-detail');
    if (detail) detail.textContent = percent > 0 ? `${label} — ${percent}% complete` : `Preparing download for ${label}…`;
    if (bar) {
      bar.style.width = `${percent > 0 ? percent : 100}%`;
      bar.classList.toggle('progress-bar-striped', percent === 0);
      bar.classList.toggle('progress-bar-animated', percent === 0);
      bar.setAttribute('aria-valuenow', String(percent));
    }
  }

  window.AiModelsSummary = {
    setEngineProgress,
    getEngineProgress,
    refreshTaskbar,
    refresh,
    syncSectionVisibility,
    setDownloadBanner,
  };
})();
