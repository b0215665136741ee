// The recognition log: what was heard and done, its entries' actions, and the session summary
// built from it.
(function (W) {
  'use strict';

  const { MAX_RECOGNITION, S, el, status, present, mod, call, catalogEntry, bookName, plainPayload,
    showListMessage, performUserSearch, performAiPanelSearch, performVoicePanelSearch, resolveBook } = W;

  function recognitionAgent(agent) {
    const a = String(agent || '').toUpperCase();
    return a === 'SA' || a === 'SCRIPTURE' || a === 'STREAM' ? 'SA' : 'NA';
  }

  function recognitionLlm() {
    const provider = mod('LlmProvider');
    if (provider) {
      try {
        return provider.usesLocalLlmEngine(S().llmProvider) ? 'LLLM' : 'OLLM';
      } catch (_) { /* fall through */ }
    }
    const id = String(S().llmProvider || '');
    return id === 'llm-auto' || id.startsWith('local') ? 'LLLM' : 'OLLM';
  }

  function addAudioRecognitionEntry(kind, text, meta) {
    const shown = String(text === null || text === undefined ? '' : text).trim();
    if (!shown) return null;
    const copy = meta && typeof meta === 'object' ? { ...meta } : {};
    copy.agent = recognitionAgent(copy.agent);
    copy.llm = recognitionLlm();
    const entry = { kind: String(kind || ''), text: shown, meta: copy, ts: Date.now() };
    const list = Array.isArray(S().audioRecognitionHistory) ? S().audioRecognitionHistory : [];
    list.unshift(entry);
    if (list.length > MAX_RECOGNITION) list.length = MAX_RECOGNITION;
    S().audioRecognitionHistory = list;
    const card = el('home-audio-recognition-card');
    if (card && !card.hidden) renderRecognitionLog();
    else updateAudioRecognitionCount();
    call('CompiledNotes', 'scheduleRefresh');
    return entry;
  }

  function kindOf(entry) {
    return String((entry && entry.kind) || '').toLowerCase();
  }

  function entryCanAct(entry) {
    const k = kindOf(entry);
    const m = entry.meta || {};
    if (k === 'scripture' || k === 'finding') return Boolean(m.bookId || m.bookName);
    if (k === 'search') return Boolean(m.query);
    if (k === 'version') return Boolean(m.translationId);
    return false;
  }

  function entryCanSearch(entry) {
    const m = entry.meta || {};
    return kindOf(entry) === 'finding' && Boolean(m.pendingSearch) && Boolean(String(entry.text || m.query || '').trim());
  }

  function updateAudioRecognitionCount() {
    const count = el('home-audio-recognition-count');
    const heard = (S().audioRecognitionHistory || []).filter((e) => kindOf(e) === 'heard').length;
    if (count) count.textContent = String(heard);
    return heard;
  }

  function renderRecognitionLog() {
    updateAudioRecognitionCount();
    const list = el('home-audio-recognition-list');
    if (!list) return;
    list.textContent = '';
    const entries = S().audioRecognitionHistory || [];
    if (!entries.length) {
      showListMessage(list, 'No recognized speech yet.', 'home-audio-recognition-empty small text-muted');
      return;
    }
    entries.forEach((entry, index) => {
      const item = document.createElement('div');
      item.className = 'home-audio-recognition-item';
      item.dataset.index = String(index);
      const m = entry.meta || {};
      const head = document.createElement('div');
      head.className = 'home-audio-recognition-item-head';
      const kind = document.createElement('span');
      kind.className = 'home-audio-recognition-kind';
      kind.textContent = entry.kind || 'Text';
      const route = document.createElement('span');
      route.className = 'home-audio-recognition-route';
      route.textContent = `${m.agent}/${m.llm}`;
      route.title = `${m.agent === 'SA' ? 'Scripture stream agent' : 'Normal voice agent'} · ${m.llm === 'LLLM' ? 'Local LLM' : 'Online LLM'}`;
      head.append(kind, route);
      const text = document.createElement('div');
      text.className = 'home-audio-recognition-text';
      text.textContent = entry.text;
      item.append(head, text);
      if (entryCanAct(entry)) {
        item.classList.add('home-audio-recognition-item--clickable');
        item.setAttribute('role', 'button');
        item.tabIndex = 0;
      }
      if (entryCanSearch(entry)) {
        item.classList.add('home-audio-recognition-item--pending-search');
        const actions = document.createElement('div');
        actions.className = 'home-audio-recognition-actions';
        const mode = m.searchMode === 'ai' ? 'ai' : 'normal';
        [['normal', 'Search'], ['ai', 'Topic']].forEach(([value, label]) => {
          const button = document.createElement('button');
          button.type = 'button';
          button.dataset.searchMode = value;
          button.className = `btn btn-sm ${value === mode ? 'btn-accent' : 'btn-outline-secondary'} home-audio-recognition-search-btn`;
          button.textContent = label;
          actions.appendChild(button);
        });
        item.appendChild(actions);
      }
      list.appendChild(item);
    });
  }

  async function actOnRecognitionEntry(entry) {
    const k = kindOf(entry);
    const m = entry.meta || {};
    if (k === 'scripture' || k === 'finding') {
      const book = resolveBook(m.bookId, m.bookName);
      if (!book) {
        status(`Book not found: ${m.bookName || m.bookId || ''}`);
        return;
      }
      const chapter = Math.max(1, Number(m.chapter) || 1);
      const verse = Math.max(1, Number(m.verse) || 1);
      // The voice handling may have put its own navigation on Home; use Home's.
      const nav = window.Home.navigateToReference;
      await nav(book, chapter, verse);
    } else if (k === 'search') {
      const mode = m.searchMode === 'ai' ? 'ai' : 'normal';
      const query = m.query || entry.text;
      if (mode === 'ai') await performAiPanelSearch(query, 'ai', { aiSource: 'voice', allowAiFallback: false });
      else await performUserSearch(query, { aiSource: 'voice-bible', allowAiFallback: false });
    } else if (k === 'version') {
      const t = catalogEntry(m.translationId);
      if (!t) return;
      const sw = window.Home.switchTranslation;
      await sw(t);
    }
  }

  async function searchAgainFromEntry(entry, mode) {
    if (!entryCanSearch(entry)) return;
    entry.meta.pendingSearch = false;
    renderRecognitionLog();
    // The shown text of a "No results" entry carries its prefix; search the words themselves.
    const query = String(entry.meta.query || entry.text || '').trim();
    const source = mode === 'ai' ? 'ignored' : 'ignored-bible';
    await performVoicePanelSearch(query, mode, { source, allowAiFallback: false, operatorAsked: true });
    addAudioRecognitionEntry('Search', query, { query, searchMode: mode });
  }

  function logHeardSearch(query, mode, rows, projected) {
    if (projected) {
      addAudioRecognitionEntry('Search', query, { query, searchMode: mode });
      return;
    }
    if (rows.length) {
      const first = rows[0];
      const payload = plainPayload(first);
      const more = rows.length - 1;
      addAudioRecognitionEntry('Finding', `${payload.reference}${more > 0 ? ` (+${more} more)` : ''}`, {
        bookId: first.bookId,
        bookName: first.bookName,
        chapter: first.chapterNumber,
        verse: first.verse,
        reference: payload.reference,
        query,
        searchMode: mode,
        resultCount: rows.length,
      });
      return;
    }
    addAudioRecognitionEntry('Finding', `No results: ${query}`, { query, pendingSearch: true, searchMode: mode });
  }

  function bindRecognitionLog() {
    const list = el('home-audio-recognition-list');
    if (list) {
      const entryOf = (node) => {
        const item = node.closest('.home-audio-recognition-item');
        return item ? (S().audioRecognitionHistory || [])[Number(item.dataset.index)] : null;
      };
      list.addEventListener('click', (event) => {
        const button = event.target.closest('.home-audio-recognition-search-btn');
        const entry = entryOf(event.target);
        if (!entry) return;
        if (button) {
          searchAgainFromEntry(entry, button.dataset.searchMode === 'ai' ? 'ai' : 'normal');
          return;
        }
        if (entryCanAct(entry)) actOnRecognitionEntry(entry);
      });
      list.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        const item = event.target.closest('.home-audio-recognition-item--clickable');
        if (!item || event.target !== item) return;
        event.preventDefault();
        const entry = entryOf(item);
        if (entry) actOnRecognitionEntry(entry);
      });
    }
    const expand = el('home-audio-recognition-expand-btn');
    if (expand) {
      expand.addEventListener('click', () => {
        const card = el('home-audio-recognition-card');
        setRecognitionLogExpanded(!(card && card.classList.contains('home-audio-recognition-card--expanded')));
      });
    }
  }

  function setRecognitionLogExpanded(expanded) {
    const on = Boolean(expanded);
    const col = el('home-col1');
    const card = el('home-audio-recognition-card');
    const widget = el('home-search-widget');
    const toolbar = el('home-audio-recognition-toolbar');
    const slotExpanded = el('home-search-slot-expanded');
    const slotNormal = el('home-search-slot-normal');
    const searchCard = el('home-search-card');
    const button = el('home-audio-recognition-expand-btn');
    if (col) col.classList.toggle('home-col1--recognition-expanded', on);
    if (card) card.classList.toggle('home-audio-recognition-card--expanded', on);
    if (widget && (on ? slotExpanded : slotNormal)) (on ? slotExpanded : slotNormal).appendChild(widget);
    if (toolbar) toolbar.hidden = !on;
    if (searchCard) searchCard.hidden = on;
    if (button) {
      button.textContent = on ? 'Collapse' : 'Expand';
      button.title = on ? 'Restore normal height' : 'Expand to full height';
      button.setAttribute('aria-label', on ? 'Collapse recognized speech log' : 'Expand recognized speech log to full height');
    }
  }

  function refreshAudioRecognitionPanelVisibility() {
    const card = el('home-audio-recognition-card');
    const show = Boolean(S().audioShowRecognitionPanel);
    if (card) card.hidden = !show;
    if (!show) setRecognitionLogExpanded(false);
    else renderRecognitionLog();
    updateAudioRecognitionCount();
  }

  function getSessionSummaryEntries() {
    const kinds = new Set(['scripture', 'finding', 'search', 'version']);
    const value = (v) => (present(v) && v !== '' ? v : null);
    return (S().audioRecognitionHistory || [])
      .map((entry, index) => ({ entry, index }))
      .filter(({ entry }) => kinds.has(kindOf(entry)) && entry.text)
      .map(({ entry, index }) => {
        const m = entry.meta || {};
        return {
          kind: kindOf(entry),
          text: entry.text,
          reference: value(m.reference),
          query: value(m.query),
          bookName: value(m.bookName),
          chapter: value(m.chapter),
          verse: value(m.verse),
          searchMode: value(m.searchMode),
          ts: present(entry.ts) ? entry.ts : index,
        };
      })
      .sort((a, b) => b.ts - a.ts);
  }

  function formatLocalSessionSummary(entries) {
    const list = Array.isArray(entries) ? entries : [];
    if (!list.length) return '';
    const scriptures = [];
    const searches = [];
    const other = [];
    list.forEach((e) => {
      if (e.kind === 'scripture' || (e.kind === 'finding' && e.bookName)) scriptures.push(e.text);
      else if (e.kind === 'search' || e.kind === 'finding') {
        searches.push(`${e.searchMode === 'ai' ? 'Topic search' : 'Bible search'}: ${e.query || e.text}`);
      } else if (e.kind === 'version') other.push(`Translation changed to ${e.text}`);
    });
    const sections = [];
    const add = (heading, lines) => {
      const seen = new Set();
      const kept = [];
      lines.forEach((line) => {
        const key = String(line).trim().toLowerCase();
        if (seen.has(key)) return;
        seen.add(key);
        kept.push(`- ${line}`);
      });
      if (kept.length) sections.push([heading, ...kept].join('\n'));
    };
    add('Scriptures referenced', scriptures);
    add('Topics and searches', searches);
    add('Commentary and key points', []);
    add('Other notes', other);
    return sections.join('\n\n');
  }

  function clearSessionActivityLog() {
    S().audioRecognitionHistory = [];
    renderRecognitionLog();
    status('Session activity log cleared.');
  }

  function refreshSessionSummary() {
    return call('CompiledNotes', 'refreshFromActivity');
  }

  Object.assign(W, { recognitionAgent, recognitionLlm, addAudioRecognitionEntry, kindOf,
    entryCanAct, entryCanSearch, updateAudioRecognitionCount, renderRecognitionLog,
    actOnRecognitionEntry, searchAgainFromEntry, logHeardSearch, bindRecognitionLog,
    setRecognitionLogExpanded, refreshAudioRecognitionPanelVisibility, getSessionSummaryEntries,
    formatLocalSessionSummary, clearSessionActivityLog, refreshSessionSummary });
})(window.Home.parts);
