// Settings › AI System made easy to read, once when the page loads: two status tiles (speech and
// AI assistant), the voice switches, the AI assistant switches, and a folded advanced section
// with the recognition slider and the model panels. The existing controls are moved, not
// rebuilt, so the Settings script keeps working on them.
(function () {
  'use strict';

  const CONFIRM_MS = 8000;
  const el = (id) => document.getElementById(id);

  const LABELS = [
    ['audio-read-scripture-enabled', 'Find spoken scripture', 'References you say are shown in Preview, ready to send live.'],
    ['audio-voice-search-enabled', 'Voice searches', 'Spoken keyword and topic searches open in the AI panel.'],
    ['ai-follow-reading', 'Follow reading', null],
    ['ai-auto-projection', 'Send to Live automatically', 'When off, everything goes to Preview first. Press Enter to send it live.'],
    ['audio-show-recognition-panel', 'Show recognised speech on Home', null],
    ['ai-conversational', 'Answer questions and give commentary', null],
    ['ai-notes-panel-enabled', 'Show notes panel on Home', 'Save, summarise and revise notes from the session.'],
    ['ai-session-summary-enabled', 'Write notes from voice', 'Adds scriptures, searches and commentary to the open note as you go.'],
  ];
  const VOICE_SWITCHES = ['audio-read-scripture-enabled', 'audio-voice-search-enabled', 'ai-follow-reading', 'ai-auto-projection', 'audio-show-recognition-panel'];
  const AI_SWITCHES = ['ai-conversational', 'ai-notes-panel-enabled', 'ai-session-summary-enabled'];
  // Controls of engines and ports this system does not use; kept (hidden) for the Settings script.
  const UNUSED = ['ai-tts-enabled', 'show-ai-engines-btn', 'local-stt-port-panel', 'local-llm-port-panel', 'stt-provider-select', 'llm-provider-select'];

  let tiles = null;
  let sttEnded = null;  // the last speech download's final event when it failed or was cancelled
  let llmEnded = null;  // the same for the AI model
  let advanced = null;
  let confirming = false;
  let confirmTimer = null;

  const { call } = window.ConsoleHelpers;

  function node(tag, className, text) {
    const n = document.createElement(tag);
    if (className) n.className = className;
    if (text !== undefined) n.textContent = text;
    return n;
  }

  const switchBlock = (id) => {
    const input = el(id);
    return input ? input.closest('.form-check') || input : null;
  };

  function relabel(id, label, hint) {
    const block = switchBlock(id);
    if (!block) return;
    const text = block.querySelector('label');
    if (text) text.textContent = label;
    if (hint) {
      let line = block.querySelector('.ai-system-switch-hint');
      if (!line) {
        line = node('div', 'settings-hint ai-system-switch-hint');
        block.append(line);
      }
      line.textContent = hint;
    }
  }

  function section(title, className) {
    const group = node('div', `settings-group ${className}`);
    group.append(node('h3', 'settings-group-title', title));
    return group;
  }

  function buildTile(kind, title) {
    const tile = node('div', `ai-system-tile ai-system-tile--${kind}`);
    tile.id = `ai-system-tile-${kind}`;
    const dot = node('span', 'ai-system-tile-dot ai-system-tile-dot--checking');
    const head = node('div', 'ai-system-tile-head');
    head.append(dot, node('strong', 'ai-system-tile-title', title));
    const state = node('div', 'ai-system-tile-state', 'Checking…');
    const detail = node('div', 'ai-system-tile-detail settings-hint', '');
    tile.append(head, state, detail);
    return { tile, dot, state, detail };
  }

  function setTile(t, dotState, stateText, detailText) {
    t.dot.className = `ai-system-tile-dot ai-system-tile-dot--${dotState}`;
    t.state.textContent = stateText;
    t.detail.textContent = detailText;
  }

  // The catalogue's name of a speech model: the readiness reply's, else the model list's.
  const speechLabel = (reply) => {
    if (typeof reply.label === 'string' && reply.label) return reply.label;
    const row = (call('SttModels', 'getModels') || []).find((r) => r.id === reply.model);
    return (row && row.label) || String(reply.model || '');
  };

  let speechAsked = 0;

  // The speech tile tells what is so and what the operator can do: the model in use by its
  // catalogue name, the back end's sentence on what is missing or did not load, the reason the
  // last download ended, and a Download button while no download runs. Only the answer to the
  // latest question is shown: a choice made twice quickly ends on the second model.
  async function refreshSpeechTile() {
    if (!tiles) return;
    const asked = ++speechAsked;
    let reply;
    try {
      reply = await window.api.checkSttHealth({});
    } catch (_) {
      return;
    }
    if (asked !== speechAsked || !reply || typeof reply !== 'object') return;
    const t = tiles.speech;
    if (reply.ok || reply.status === 'ready') {
      sttEnded = null;
      setTile(t, 'ready', 'Ready on this computer', `${speechLabel(reply)}. Works without internet.`);
      tiles.speechButton.hidden = true;
      return;
    }
    const download = reply.download && typeof reply.download === 'object' ? reply.download : null;
    if (download) {
      setTile(t, 'checking', speechDownloadText(download.percent), String(reply.error || ''));
      tiles.speechButton.hidden = true;
      return;
    }
    const why = String(reply.error || '');
    if (reply.status === 'unloadable') setTile(t, 'missing', 'Could not be loaded', why);
    else if (sttEnded) setTile(t, 'missing', sttEnded.status === 'cancelled' ? 'Download cancelled' : 'Download failed',
      [sttEnded.error, why].filter(Boolean).join(' '));
    else setTile(t, 'missing', detectorMissing() ? 'Voice detector missing' : 'Model not downloaded yet', why);
    tiles.speechButton.hidden = false;
    tiles.speechButton.disabled = false;
    tiles.speechButton.textContent = 'Download';
  }

  const detectorMissing = () => {
    const rows = call('SttModels', 'getModels') || [];
    const chosen = window.AppState && window.AppState.sttModel;
    return rows.some((r) => r.id === chosen && r.detectorMissing);
  };

  const speechDownloadText = (percent) => {
    const p = Math.max(0, Math.min(100, Math.round(Number(percent) || 0)));
    return p > 0 ? `Downloading ${p}%` : 'Downloading…';
  };

  // The speech model in use, as the back end reads the choice: any stored id that is not one of
  // the catalogue's (an older default, or none yet) reads as the catalogue's default. Before
  // the catalogue's rows have come, the stored choice is all there is to go by.
  const speechModelInUse = () => {
    const chosen = window.AppState && window.AppState.sttModel;
    const rows = call('SttModels', 'getModels') || [];
    if (!rows.length) return chosen || call('SttModels', 'getDefaultModel');
    return rows.some((r) => r.id === chosen) ? chosen : call('SttModels', 'getDefaultModel');
  };

  function onSpeechTileDownload() {
    tiles.speechButton.disabled = true;
    call('SttModels', 'startModelDownload', speechModelInUse());
  }

  const decimalGb = (bytes) => window.ModelRows.decimalGb(bytes);

  function tileButtonIdle() {
    const button = tiles.aiButton;
    const size = decimalGb(call('AiAssistantDownload', 'size') || tiles.aiSize || 0);
    confirming = false;
    button.disabled = false;
    button.textContent = `Download (${size})`;
  }

  // A download of the AI model runs: what the last one or the model file said is past.
  function aiTileDownloading(percent) {
    llmEnded = null;
    setTile(tiles.ai, 'checking', 'Not downloaded', 'Optional. Writes notes and answers questions on this computer.');
    tiles.aiButton.hidden = false;
    tiles.aiButton.disabled = true;
    tiles.aiButton.textContent = speechDownloadText(percent);
  }

  async function refreshAiTile() {
    if (!tiles) return;
    let reply;
    try {
      reply = await window.api.listLlmModels();
    } catch (_) {
      return;
    }
    const models = reply && Array.isArray(reply.models) ? reply.models : null;
    if (!models) return;
    const model = models.find((m) => m && m.id === reply.defaultModel) || models[0];
    if (!model) return;
    tiles.aiSize = Number(model.sizeBytes) || 0;
    if (model.downloading || model.installed === true) llmEnded = null;
    if (model.downloading) {
      aiTileDownloading(model.downloadPercent);
    } else if (model.loadError) {
      setTile(tiles.ai, 'missing', 'Could not be loaded', String(model.loadError));
      tiles.aiButton.hidden = false;
      tileButtonIdle();
    } else if (model.installed === true) {
      setTile(tiles.ai, 'ready', 'Ready on this computer', 'Writes notes and answers questions without internet.');
      tiles.aiButton.hidden = true;
    } else if (llmEnded) {
      setTile(tiles.ai, 'missing', llmEnded.status === 'cancelled' ? 'Download cancelled' : 'Download failed', String(llmEnded.error || ''));
      tiles.aiButton.hidden = false;
      tileButtonIdle();
    } else {
      setTile(tiles.ai, 'missing', 'Not downloaded', 'Optional. Writes notes and answers questions on this computer.');
      tiles.aiButton.hidden = false;
      tileButtonIdle();
    }
  }

  function refreshTiles() {
    refreshSpeechTile();
    refreshAiTile();
  }

  function refreshModelLists() {
    call('SttModels', 'refresh');
    call('LlmModelsUi', 'refreshModels');
  }

  function onTileDownload(event) {
    if (!event.isTrusted) return;
    if (!confirming) {
      confirming = true;
      const size = decimalGb(call('AiAssistantDownload', 'size') || tiles.aiSize || 0);
      tiles.aiButton.textContent = `Start ${size} download? Click again`;
      clearTimeout(confirmTimer);
      confirmTimer = setTimeout(() => {
        confirmTimer = null;
        if (confirming) tileButtonIdle();
      }, CONFIRM_MS);
      return;
    }
    clearTimeout(confirmTimer);
    confirmTimer = null;
    confirming = false;
    call('AiAssistantDownload', 'start', event);
  }

  // A tile's download button, hidden until the tile offers a download.
  function tileButton(t, id, onClick) {
    const button = node('button', 'btn btn-sm btn-accent ai-system-tile-download');
    button.type = 'button';
    button.id = id;
    button.hidden = true;
    button.addEventListener('click', onClick);
    t.tile.append(button);
    return button;
  }

  function layout() {
    const pane = el('settings-ai-system');
    if (!pane || pane.dataset.layout === 'done') return;
    pane.dataset.layout = 'done';
    const title = pane.querySelector('.settings-pane-title');
    const oldGroups = Array.from(pane.querySelectorAll(':scope > .settings-group')).filter((g) => g.id !== 'ai-models-section');

    for (const [id, label, hint] of LABELS) relabel(id, label, hint);

    // Status tiles.
    const block = node('div', 'ai-system-tiles');
    const speech = buildTile('speech', 'Speech');
    const ai = buildTile('ai', 'AI assistant');
    const aiButton = tileButton(ai, 'ai-system-tile-download-btn', onTileDownload);
    const speechButton = tileButton(speech, 'ai-system-tile-speech-download-btn', onSpeechTileDownload);
    block.append(speech.tile, ai.tile);
    tiles = { speech, ai, aiButton, speechButton, aiSize: 0 };

    const voice = section('Voice', 'ai-system-voice');
    for (const id of VOICE_SWITCHES) { const b = switchBlock(id); if (b) voice.append(b); }
    const assistant = section('AI assistant', 'ai-system-assistant');
    for (const id of AI_SWITCHES) { const b = switchBlock(id); if (b) assistant.append(b); }

    advanced = node('details', 'settings-group ai-system-advanced');
    advanced.id = 'ai-system-advanced';
    advanced.append(node('summary', 'settings-group-title', 'Advanced: models and recognition'));
    const strictness = el('ai-transcription-strictness');
    const slider = strictness ? strictness.closest('.settings-range') : null;
    if (slider) advanced.append(slider);
    const models = el('ai-models-section');
    if (models) {
      for (const n of models.querySelectorAll('.ai-models-heading, .ai-models-intro, .ai-models-kind-badge')) n.remove();
      // The panels write their introductions from the catalogue as the back end lists it.
      const setTitle = (id, heading) => {
        const h = el(id) && el(id).querySelector('.ai-models-panel-title');
        if (h) h.textContent = heading;
      };
      setTitle('stt-models-panel', 'Speech model');
      setTitle('llm-models-panel', 'AI assistant model');
      const using = el('llm-models-panel') && el('llm-models-panel').querySelector('.ai-models-using');
      if (using) using.hidden = true;
      advanced.append(models);
    }
    advanced.addEventListener('toggle', () => { if (advanced.open) refreshModelLists(); });

    const holder = node('div', 'ai-system-unused');
    holder.hidden = true;
    for (const id of UNUSED) { const n = el(id); if (n) holder.append(n.closest('.form-check') || n); }

    const anchor = title ? title.nextSibling : pane.firstChild;
    for (const n of [block, voice, assistant, advanced]) pane.insertBefore(n, anchor);
    for (const g of oldGroups) if (!g.querySelector('input, select, button')) g.remove();
    pane.append(holder);
    const line = el('ai-system-status');
    if (line) pane.append(line);

    const tab = document.querySelector('#settings-tabs [data-bs-target="#settings-ai-system"]');
    if (tab) tab.addEventListener('shown.bs.tab', () => { refreshTiles(); refreshModelLists(); });
    const api = window.api;
    if (api) {
      api.onLlmModelDownloadProgress((payload) => {
        if (!payload) return;
        if (payload.status === 'downloading') {
          aiTileDownloading(payload.percent);
          return;
        }
        llmEnded = payload.status === 'error' || payload.status === 'cancelled' ? payload : null;
        refreshTiles();
      });
      // A model found not loadable (or loadable again) is shown so at once.
      if (typeof api.onModelStateChanged === 'function') api.onModelStateChanged(() => refreshTiles());
    }
    if (api) {
      // The tile speaks of the model in use: another model's download (Medium fetched beside
      // a ready Small) neither shows on it nor leaves its failure there.
      api.onSttModelDownloadProgress((payload) => {
        if (!payload) return;
        const own = (payload.modelId || payload.model) === speechModelInUse();
        if (payload.status === 'downloading') {
          if (!own) return;
          sttEnded = null;
          setTile(tiles.speech, 'checking', speechDownloadText(payload.percent), '');
          speechButton.hidden = true;
          return;
        }
        if (own) sttEnded = payload.status === 'error' || payload.status === 'cancelled' ? payload : null;
        refreshTiles();
      });
    }
  }

  function openAdvanced() {
    if (advanced && !advanced.open) advanced.open = true;
  }

  window.AiSystemLayout = { refreshTiles, refreshSpeechTile, openAdvanced };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', layout, { once: true });
  else layout();
})();
