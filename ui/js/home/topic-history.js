// The topic-search history of the AI panel, and what the AI column shows.
(function (W) {
  'use strict';

  const { MAX_AI_HISTORY, S, api, el, status, aiStatus, escapeHtml, plainText, mod, isPaneShown,
    showTab, formatTime, randomId, catalogShortName, foundIn, markedBodyHtml, rowReferenceText,
    makeRow, rowElement, aiEntry, showListMessage, cardElement } = W;

  const SOURCE_LABELS = {
    voice: 'AI · Voice',
    'voice-bible': 'AI · Voice (Bible)',
    ignored: 'AI · Speech',
    'ignored-bible': 'AI · Speech (Bible)',
    'ai-suggestion': 'AI · Suggestion',
  };

  function sourceLabel(source) {
    if (!source) return 'AI';
    if (String(source).startsWith('manual')) return 'Manual';
    return SOURCE_LABELS[source] || `AI · ${source}`;
  }

  function saveAiHistory() {
    if (api()) {
      // Not stored: said in the status line, where the search that added it reported.
      api().setAppState({ aiSearchHistory: S().aiSearchHistory }).catch((err) => window.reportSettingsRefusal(err));
    }
  }

  function addAiHistoryEntry(entry) {
    const list = Array.isArray(S().aiSearchHistory) ? S().aiSearchHistory : [];
    list.unshift(entry);
    if (list.length > MAX_AI_HISTORY) list.length = MAX_AI_HISTORY;
    S().aiSearchHistory = list;
    S().activeAiSearchId = entry.id;
    S().aiSearchCache = Array.isArray(entry.results) ? entry.results : [];
    S().aiSearchColumnCollapsed = false;
    saveAiHistory();
    renderAiHistory();
    updateAiSearchColumnVisibility();
    return entry;
  }

  function addLoadingEntry(query, source, heard) {
    const fromSpeech = Boolean(heard) || source !== 'manual';
    const entry = {
      id: randomId('pending-'),
      query,
      source,
      translationId: S().translationId,
      ts: Date.now(),
      results: [],
      resultCount: 0,
      summary: '',
      hubUsed: false,
      loading: true,
      loadingFromSpeech: fromSpeech,
    };
    addAiHistoryEntry(entry);
    switchAiPanelTab('topic-searches');
    const text = fromSpeech ? `Searching for that speech: “${query}”…` : `Searching: “${query}”…`;
    status(text);
    aiStatus(text);
    return entry;
  }

  function finishEntry(id, outcome) {
    const list = S().aiSearchHistory || [];
    const at = list.findIndex((e) => e && e.id === id);
    const results = Array.isArray(outcome.results) ? outcome.results : [];
    if (at < 0) {
      return addAiHistoryEntry({
        id: randomId('ai-'), translationId: S().translationId, ts: Date.now(), ...outcome, results, resultCount: results.length,
      });
    }
    const [entry] = list.splice(at, 1);
    Object.assign(entry, outcome, { results, resultCount: results.length });
    delete entry.loading;
    delete entry.loadingFromSpeech;
    return addAiHistoryEntry(entry);
  }

  // A search cut off by a restart was saved while it ran; it comes back finished, not spinning.
  function restoreAiHistory(saved) {
    const list = (Array.isArray(saved) ? saved : []).filter((e) => e && typeof e === 'object' && e.id);
    list.forEach((entry) => {
      if (entry.loading || entry.loadingFromSpeech) {
        delete entry.loading;
        delete entry.loadingFromSpeech;
        if (!Array.isArray(entry.results) || !entry.results.length) {
          entry.results = [];
          entry.resultCount = 0;
          if (!entry.suggestionsHtml) entry.error = 'Search did not finish.';
        }
      }
      if (!Array.isArray(entry.results)) entry.results = [];
      // Entries saved before rows carried their translation: the entry's own is theirs.
      entry.results = foundIn(entry.results.filter((r) => r && typeof r === 'object'), entry.translationId);
    });
    return list.slice(0, MAX_AI_HISTORY);
  }

  function setActiveAiEntry(id, render) {
    const entry = aiEntry(id);
    if (!entry) return;
    S().activeAiSearchId = id;
    S().aiSearchCache = Array.isArray(entry.results) ? entry.results : [];
    if (render) {
      renderAiHistory();
    } else {
      document.querySelectorAll('#ai-search-history-list [data-entry-id]').forEach((node) => {
        node.classList.toggle('ai-search-history-block--active', node.dataset.entryId === id);
      });
    }
  }

  function resultCountText(n) {
    return `${n} ${n === 1 ? 'result' : 'results'}`;
  }

  function renderAiHistory() {
    const list = el('ai-search-history-list');
    const history = S().aiSearchHistory || [];
    const count = history.length;
    const footer = el('ai-search-history-count');
    if (footer) footer.textContent = count === 1 ? '1 topic search' : `${count} topic searches`;
    const tabCount = el('ai-search-tab-count');
    if (tabCount) tabCount.textContent = count ? `(${count})` : '';
    if (!list) return;
    list.textContent = '';
    if (!count) {
      showListMessage(list, 'Voice and topic searches appear here. Use the search box above or enable Search Scriptures in AI settings. Home “Search by words” stays for manual lookup.', 'ai-search-history-empty small text-muted');
      return;
    }
    const fragment = document.createDocumentFragment();
    history.forEach((entry) => {
      const active = entry.id === S().activeAiSearchId;
      const mark = (node) => {
        node.dataset.entryId = entry.id;
        if (active) node.classList.add('ai-search-history-block--active');
        return node;
      };
      const header = mark(document.createElement('div'));
      header.className += ' ai-search-history-header';
      const label = document.createElement('div');
      label.className = 'ai-search-history-source';
      label.textContent = sourceLabel(entry.source);
      const query = document.createElement('div');
      query.className = 'ai-search-history-query';
      query.textContent = `“${entry.query || ''}”`;
      header.append(label, query);
      if (entry.loading) {
        const busy = document.createElement('div');
        busy.className = 'ai-search-history-loading small';
        const spinner = document.createElement('span');
        spinner.className = 'spinner-border spinner-border-sm me-1';
        spinner.setAttribute('aria-hidden', 'true');
        busy.append(spinner, document.createTextNode(entry.loadingFromSpeech ? 'Searching for that speech…' : 'Searching…'));
        header.appendChild(busy);
      } else {
        if (entry.summary) {
          const summary = document.createElement('div');
          summary.className = 'ai-search-history-summary small';
          summary.textContent = entry.summary;
          header.appendChild(summary);
        }
        const meta = document.createElement('div');
        meta.className = 'ai-search-history-meta small text-muted';
        const short = catalogShortName(entry.translationId) || entry.translationId || '';
        meta.textContent = [resultCountText(Number(entry.resultCount) || 0), short, formatTime(entry.ts)].join(' · ');
        header.appendChild(meta);
      }
      fragment.appendChild(header);
      const results = Array.isArray(entry.results) ? entry.results : [];
      if (entry.loading) return;
      if (results.length) {
        results.forEach((row, index) => {
          const body = row.aiReason ? escapeHtml(plainText(row.text)) : markedBodyHtml(row.text, entry.query);
          const item = mark(makeRow(row, index, 'ai-search', `${rowReferenceText(row)} — `, body, entry.id));
          if (row.aiReason) {
            const reason = document.createElement('div');
            reason.className = 'verse-item-reason small text-muted';
            reason.textContent = row.aiReason;
            const text = item.querySelector('.verse-item-text');
            (text || item).appendChild(reason);
          }
          fragment.appendChild(item);
        });
      } else if (entry.error) {
        const line = mark(document.createElement('div'));
        line.className += ' ai-search-history-error small';
        line.textContent = entry.error;
        fragment.appendChild(line);
      } else if (entry.suggestionsHtml) {
        fragment.appendChild(mark(cardElement(entry.suggestionsHtml)));
      } else {
        const none = mark(document.createElement('div'));
        none.className += ' ai-search-history-none small text-muted';
        none.textContent = 'No results.';
        fragment.appendChild(none);
      }
    });
    list.appendChild(fragment);
    if (S().selectedListSource === 'ai-search') {
      const row = rowElement('ai-search', S().selectedListIndex);
      if (row) row.classList.add('active');
    }
  }

  function clearAiSearchHistory() {
    S().aiSearchHistory = [];
    S().activeAiSearchId = null;
    S().aiSearchCache = [];
    S().aiSearchColumnCollapsed = false;
    saveAiHistory();
    renderAiHistory();
    updateAiSearchColumnVisibility();
    status('AI search history cleared.');
  }

  function notesHaveContent() {
    const notes = mod('CompiledNotes');
    try {
      if (notes && notes.hasContent()) return true;
      if (notes && notes.hasSavedNotes()) return true;
    } catch (_) { /* treat as no notes */ }
    return false;
  }

  function aiColumnHasContent() {
    return (S().aiSearchHistory || []).length > 0 || Boolean(S().aiSessionSummaryEnabled) || notesHaveContent();
  }

  function updateAiSearchColumnVisibility() {
    const col = el('home-ai-search-col');
    const show = aiColumnHasContent() && !S().aiSearchColumnCollapsed;
    if (col) col.hidden = !show;
    const grid = document.querySelector('#tab-home .home-grid');
    if (grid) grid.classList.toggle('home-grid--ai-search-visible', show);
    const button = el('show-ai-search-col-btn');
    if (button) button.hidden = show;
    return show;
  }

  function showAiSearchColumn() {
    S().aiSearchColumnCollapsed = false;
    return updateAiSearchColumnVisibility();
  }

  function switchAiPanelTab(name) {
    showTab(document.querySelector(`#home-ai-panel-tabs [data-bs-target="#ai-panel-${name}"]`));
  }

  function syncCompiledNotesTabVisibility() {
    const item = el('ai-panel-compiled-notes-tab-item');
    const on = S().aiNotesPanelEnabled !== false;
    if (item) item.hidden = !on;
    if (!on && isPaneShown('ai-panel-compiled-notes')) switchAiPanelTab('topic-searches');
  }

  Object.assign(W, { SOURCE_LABELS, sourceLabel, saveAiHistory, addAiHistoryEntry, addLoadingEntry,
    finishEntry, restoreAiHistory, setActiveAiEntry, resultCountText, renderAiHistory,
    clearAiSearchHistory, notesHaveContent, aiColumnHasContent, updateAiSearchColumnVisibility,
    showAiSearchColumn, switchAiPanelTab, syncCompiledNotesTabVisibility });
})(window.Home.parts);
