// Searches: keyword and topic searches from the console, the AI panel and the voice, and the
// no-results card with its suggestions.
(function (W) {
  'use strict';

  const { S, api, el, status, escapeHtml, plainText, fieldNumber, setField, present, mod, call,
    save, errorText, plural, switchScriptureTab, showHomeTab, randomId, catalogEntry,
    translationDisplayName, loadBooksForTranslation, completeRows, foundIn, renderVerseList,
    setActiveVerseItem, clearHighlight, plainPayload, buildVerseActionPayload,
    syncSelectedVerseState, previewVerse, readTypedReference, bookName } = W;
  const addAiHistoryEntry = (...args) => W.addAiHistoryEntry(...args);
  const addLoadingEntry = (...args) => W.addLoadingEntry(...args);
  const finishEntry = (...args) => W.finishEntry(...args);
  const switchAiPanelTab = (...args) => W.switchAiPanelTab(...args);
  const adoptTranslationForComparison = (...args) => W.adoptTranslationForComparison(...args);
  const renderComparisonList = (...args) => W.renderComparisonList(...args);
  const logHeardSearch = (...args) => W.logHeardSearch(...args);

  function searchGoesToPanel(options) {
    if (options.searchTarget === 'ai-panel') return true;
    if (options.searchTarget === 'scriptures') return false;
    return Boolean(options.aiPanel || options.voiceFinding);
  }

  function shouldAutoProjectVoiceFinding(options) {
    if (options.userInitiated) return options.projectFirstResult !== false;
    if (!options.voiceFinding) return Boolean(options.projectFirstResult);
    return !S().previewPayload;
  }

  // Highlights the first row and previews it (or, for a heard search that must not disturb the
  // preview, only makes it the current position). Returns whether it was previewed. A search
  // never sends a verse live by itself, whatever the Preview / Live switch says: the operator
  // picks from the results what the congregation sees.
  function projectOrQueue(source, rows, options) {
    if (!rows.length) return false;
    const first = rows[0];
    if (shouldAutoProjectVoiceFinding(options)) {
      setActiveVerseItem(source, 0, true, { behavior: 'smooth' });
      previewVerse(first, { payload: buildVerseActionPayload(null, first) });
      return true;
    }
    setActiveVerseItem(source, 0, false);
    if (options.voiceFinding) syncSelectedVerseState(first, plainPayload(first));
    return false;
  }

  function renderSearchRows(rows, query) {
    S().searchQuery = query;
    return renderVerseList(rows, S().lastBookId, true);
  }

  function showListMessage(list, text, className) {
    if (!list) return;
    list.textContent = '';
    const line = document.createElement('div');
    line.className = className || 'verse-list-message small text-muted';
    line.textContent = text;
    list.appendChild(line);
  }

  async function searchByQuery(query, options = {}) {
    const q = String(query === null || query === undefined ? '' : query).trim();
    if (!q) return [];
    if (!searchGoesToPanel(options)) {
      setField('search-input', q);
      S().searchQuery = q;
    }
    return options.ai ? runAiSearch(q, options) : runSearch(q, options);
  }

  function performUserSearch(text, options = {}) {
    const q = String(text || '').trim();
    if (!q) return Promise.resolve([]);
    if (options.ai) return performAiPanelSearch(q, 'ai', options);
    setField('search-input', q);
    S().searchQuery = q;
    return searchByQuery(q, {
      aiSource: options.aiSource || 'manual',
      projectFirstResult: true,
      userInitiated: true,
      allowAiFallback: options.allowAiFallback !== false,
    });
  }

  function performAiPanelSearch(text, mode, options = {}) {
    const q = String(text || '').trim();
    if (!q) return Promise.resolve([]);
    setField('ai-panel-search-input', q);
    const topic = mode === 'ai';
    return searchByQuery(q, {
      ai: topic,
      aiSource: options.aiSource || 'manual',
      searchTarget: 'ai-panel',
      userInitiated: true,
      allowAiFallback: options.allowAiFallback !== undefined ? options.allowAiFallback : !topic,
    });
  }

  // `options.operatorAsked`: the operator clicked for it (the search buttons of the log), so it
  // runs also while voice searching is off.
  function performVoicePanelSearch(query, mode, options = {}) {
    const q = String(query || '').trim();
    if (!q || (!S().audioVoiceSearchEnabled && !options.operatorAsked)) return Promise.resolve([]);
    return searchByQuery(q, {
      ai: mode === 'ai',
      aiSource: options.source,
      searchTarget: 'ai-panel',
      voiceFinding: true,
      userInitiated: false,
      allowAiFallback: options.allowAiFallback === true,
    });
  }

  function runVoiceTopicSearch(query) {
    return performVoicePanelSearch(query, 'ai', { source: 'voice' });
  }

  // A search text that reads as a typed reference finds that passage first, ahead of the verses
  // whose words match; a chapter alone, its first verse. "search-verses" puts first what the
  // back end's reference finder reads ("first john 4 8", "john chapter 3 verse 16"); this adds
  // what quick find reads, such as the short book names of the translation ("1 cor 13", "gen 2"),
  // which the finder does not know (`found`: the back end's answer; a passage it starts with
  // already is not read again). Reading the chapter may fail: the words are still searched.
  async function typedPassageRows(query, translationId, found) {
    const typed = readTypedReference(query);
    if (!typed) return [];
    const head = Array.isArray(found) && found[0];
    if (head && head.bookId === typed.book.id && Number(head.chapterNumber) === typed.chapter
      && Number(head.verse) === (typed.verse || 1)) return [];
    let rows;
    try {
      rows = await api().getChapter(translationId, typed.book.id, typed.chapter);
    } catch (err) {
      console.error('Reading the typed reference failed:', err);
      return [];
    }
    const first = typed.verse || 1;
    const last = typed.verseEnd || first;
    return (Array.isArray(rows) ? rows : []).filter((r) => r && Number(r.verse) >= first && Number(r.verse) <= last)
      .map((r) => ({ ...r, bookId: r.bookId || typed.book.id, bookName: r.bookName || bookName(typed.book),
        chapterNumber: present(r.chapterNumber) ? r.chapterNumber : typed.chapter }));
  }

  function withPassageFirst(passage, found) {
    const key = (r) => [r.bookId, r.chapterNumber, r.verse].join('|');
    const taken = new Set(passage.map(key));
    return passage.concat((Array.isArray(found) ? found : []).filter((r) => r && !taken.has(key(r))));
  }

  async function runSearch(query, options = {}) {
    const q = String(present(options.query) ? options.query : (query || (el('search-input') || {}).value || '')).trim();
    if (!q) return [];
    const heard = Boolean(options.voiceFinding);
    const source = options.aiSource || (heard ? 'voice-bible' : 'manual');
    const toPanel = searchGoesToPanel(options);
    let entryId = null;
    if (toPanel) entryId = addLoadingEntry(q, source, heard).id;
    else status('Searching…');
    const searched = S().translationId;
    let rows;
    try {
      const found = await api().searchVerses(searched, q);
      rows = withPassageFirst(await typedPassageRows(q, searched, found), found);
    } catch (err) {
      if (toPanel) finishEntry(entryId, { query: q, source, results: [], summary: '', hubUsed: false, error: 'Search failed.' });
      status(errorText(err, 'Search failed'));
      return [];
    }
    rows = foundIn(completeRows(rows, null, fieldNumber('chapter-input') || 1), searched);
    if (rows.length) {
      let projected;
      if (toPanel) {
        finishEntry(entryId, { query: q, source, results: rows, summary: '', hubUsed: false });
        switchAiPanelTab('topic-searches');
        projected = projectOrQueue('ai-search', rows, options);
      } else {
        renderSearchRows(rows, q);
        switchScriptureTab('list-search');
        setActiveVerseItem('search', 0, false);
        projected = projectOrQueue('search', rows, options);
      }
      if (heard) logHeardSearch(q, 'normal', rows, projected);
      status(heard && !projected ? `${plural(rows.length, 'result')} in AI panel — preview unchanged`
        : plural(rows.length, 'result'));
      return rows;
    }
    if (!toPanel && options.allowAiFallback !== false) {
      return runAiSearch(q, { ...options, aiSource: options.aiSource || 'manual' });
    }
    if (toPanel) {
      const card = await buildNoResultsCard(q);
      finishEntry(entryId, { query: q, source, results: [], summary: '', hubUsed: false, suggestionsHtml: card });
      switchAiPanelTab('topic-searches');
    } else {
      const list = el('results-list');
      S().searchCache = [];
      showListMessage(list, 'Checking other Bible versions…');
      switchScriptureTab('list-search');
      const card = await buildNoResultsCard(q);
      if (list) {
        list.textContent = '';
        list.appendChild(cardElement(card));
      }
      clearHighlight();
    }
    if (heard) logHeardSearch(q, 'normal', [], false);
    status(toPanel ? 'No results — see AI panel' : 'No results — see suggestions');
    return [];
  }

  async function runAiSearch(query, options = {}) {
    const q = String(present(options.query) ? options.query : (query || (el('search-input') || {}).value || '')).trim();
    if (!q) return [];
    const heard = Boolean(options.voiceFinding);
    const toPanel = searchGoesToPanel(options);
    if (!toPanel) S().searchQuery = q;
    const source = options.aiSource || (heard ? 'voice' : 'ai');
    let entryId = null;
    if (toPanel) entryId = addLoadingEntry(q, source, heard).id;
    else status('Finding passages…');

    const searched = S().translationId;
    let rows = [];
    let summary = '';
    let hubUsed = false;
    try {
      const books = (S().books || []).slice(0, 80).map((b) => ({ id: b.id, commonName: b.commonName }));
      const reply = await api().resolveAiSearch({ query: q, translationId: searched, books });
      if (reply && reply.ok !== false && Array.isArray(reply.results)) {
        summary = String(reply.summary || '').trim();
        rows = foundIn(completeRows(reply.results, null, fieldNumber('chapter-input') || 1), searched);
        hubUsed = Boolean(reply.hubUsed);
      }
    } catch (err) {
      console.error('Topic search failed:', err);
      rows = [];
    }
    // No topic hits: fall back to the words themselves. When that fails too the search ends
    // with an error rather than staying "loading".
    let failure = null;
    if (!rows.length) {
      try {
        rows = foundIn(completeRows(await api().searchVerses(searched, q), null, fieldNumber('chapter-input') || 1), searched);
      } catch (err) {
        failure = err;
        rows = [];
      }
    }
    let card = '';
    if (!rows.length && !failure) card = await buildNoResultsCard(q);
    const outcome = { query: q, source, results: rows, summary, hubUsed };
    if (failure) outcome.error = 'Search failed.';
    else if (!rows.length) outcome.suggestionsHtml = card;

    let projected = false;
    if (!toPanel) {
      const list = el('results-list');
      if (rows.length) {
        renderSearchRows(rows, q);
        switchScriptureTab('list-search');
        setActiveVerseItem('search', 0, false);
        projected = projectOrQueue('search', rows, options);
      } else {
        S().searchCache = [];
        if (failure) showListMessage(list, 'Search failed.');
        else if (list) {
          list.textContent = '';
          list.appendChild(cardElement(card));
        }
        switchScriptureTab('list-search');
        clearHighlight();
      }
      addAiHistoryEntry({ id: randomId('ai-'), translationId: searched, ts: Date.now(), ...outcome, resultCount: rows.length });
    } else {
      finishEntry(entryId, outcome);
      switchAiPanelTab('topic-searches');
      if (rows.length) projected = projectOrQueue('ai-search', rows, options);
    }
    if (heard) logHeardSearch(q, 'ai', rows, projected);
    if (failure) {
      status(errorText(failure, 'Search failed'));
    } else if (rows.length) {
      if (heard && !projected) status(`${plural(rows.length, 'passage')} in AI panel — preview unchanged`);
      else status(summary || `Found ${plural(rows.length, 'passage')}${hubUsed ? '' : ' (keyword match)'}`);
    } else {
      status(toPanel ? 'No passages found — see AI panel' : 'No passages found — see suggestions');
    }
    return rows;
  }


  async function buildNoResultsCard(query) {
    const a = api();
    let matches = [];
    try {
      const reply = await a.searchVersesAcrossTranslations({ query, currentTranslationId: S().translationId });
      matches = Array.isArray(reply) ? reply.filter((m) => m && typeof m === 'object') : [];
    } catch (_) {
      matches = [];
    }
    let message = '';
    if (!matches.length) {
      let items = [];
      try {
        const catalog = await a.getRemoteBibleCatalog();
        const list = Array.isArray(catalog) ? catalog
          : (catalog && Array.isArray(catalog.translations) ? catalog.translations
            : (catalog && Array.isArray(catalog.items) ? catalog.items : []));
        const installed = new Set((S().translations || []).map((t) => t.id));
        items = list.filter((t) => t && t.id && !installed.has(t.id) && t.downloadUrl);
      } catch (_) {
        items = [];
      }
      if (items.length) {
        try {
          const reply = await a.suggestSearchAlternatives({
            query,
            currentTranslationId: S().translationId,
            currentTranslationName: translationDisplayName(S().translationId),
            catalogItems: items.map((t) => ({
              id: t.id, englishName: t.englishName, shortName: t.shortName, downloadUrl: t.downloadUrl, fileName: t.fileName,
            })),
          });
          if (reply && typeof reply.message === 'string') message = reply.message;
        } catch (err) {
          message = errorText(err, '');
        }
      }
    }
    const current = catalogEntry(S().translationId);
    const currentName = (current && (current.englishName || current.shortName)) || S().translationName || S().translationId;
    if (!message) {
      message = matches.length
        ? 'No matches in your current Bible, but the same phrase appears in another version you already have installed.'
        : 'No matches found. Try fewer words, another spelling, or a different Bible version.';
    }
    let html = `<div class="search-suggestion-card" data-query="${escapeHtml(query)}">`
      + '<div class="search-suggestion-kicker">AI search help</div>'
      + `<div class="search-suggestion-title">No results in ${escapeHtml(currentName)}</div>`
      + `<div class="search-suggestion-message">${escapeHtml(message)}</div>`;
    matches.forEach((m) => {
      const short = m.shortName || m.translationId;
      const count = Number(m.count) || 0;
      let detail = `${count} ${count === 1 ? 'result' : 'results'}`;
      const sample = m.sample && typeof m.sample === 'object' ? m.sample : null;
      if (sample) {
        detail += ` · e.g. ${sample.bookName || sample.bookId || ''} ${sample.chapterNumber}:${sample.verse}`;
        const plain = plainText(sample.text);
        detail += ` — “${plain.slice(0, 90)}${plain.length > 90 ? '…' : ''}”`;
      }
      html += '<div class="search-suggestion-item">'
        + `<div class="search-suggestion-found">Found in ${escapeHtml(m.englishName || m.translationId)} (${escapeHtml(short)})</div>`
        + `<div class="search-suggestion-detail small">${escapeHtml(detail)}</div>`
        + `<button type="button" class="btn btn-sm btn-outline-secondary search-suggestion-switch" data-action="switch-search" data-translation-id="${escapeHtml(m.translationId)}">Switch to ${escapeHtml(short)} and search</button>`
        + '</div>';
    });
    html += '<div class="search-suggestion-footer"><button type="button" class="btn btn-sm btn-link p-0" data-action="browse-bibles">Browse all Selvane Bible versions</button></div>';
    html += '</div>';
    return html;
  }

  // The stored card travels through the settings file; only the card's own tags and
  // attributes are let back into the page.
  const CARD_TAGS = new Set(['DIV', 'SPAN', 'BUTTON', 'STRONG', 'EM', 'SMALL', 'P']);
  const CARD_ATTRS = new Set(['class', 'type', 'data-action', 'data-translation-id', 'data-query']);

  function cardElement(html) {
    const item = document.createElement('div');
    item.className = 'search-suggestion-wrap';
    const template = document.createElement('template');
    template.innerHTML = String(html || '');
    const walk = (node) => {
      [...node.children].forEach((child) => {
        if (!CARD_TAGS.has(child.tagName)) {
          child.remove();
          return;
        }
        [...child.attributes].forEach((attr) => {
          if (!CARD_ATTRS.has(attr.name)) child.removeAttribute(attr.name);
        });
        walk(child);
      });
    };
    walk(template.content);
    item.appendChild(template.content);
    return item;
  }

  async function onSuggestionCardClick(event) {
    const button = event.target.closest('[data-action]');
    if (!button) return;
    const card = button.closest('.search-suggestion-card');
    if (!card) return;
    if (button.dataset.action === 'browse-bibles') {
      call('Bibles', 'openOnlineBiblesTab', '');
      status('Opened Bibles tab');
      return;
    }
    if (button.dataset.action !== 'switch-search') return;
    const id = button.dataset.translationId;
    const query = card.dataset.query || '';
    const inPanel = Boolean(card.closest('#ai-search-history-list'));
    const bibles = mod('Bibles');
    try {
      if (bibles) await bibles.selectTranslation(id);
      else await switchTranslationQuietly(id);
    } catch (err) {
      status(errorText(err, 'Switching the translation failed.'));
      return;
    }
    if (inPanel) {
      await searchByQuery(query, { ai: true, aiSource: 'ai-suggestion', projectFirstResult: true, searchTarget: 'scriptures' });
    } else {
      await searchByQuery(query, { searchTarget: 'scriptures', projectFirstResult: false, allowAiFallback: false });
    }
  }

  async function switchTranslationQuietly(id) {
    if (!id || id === S().translationId) return;
    const record = catalogEntry(id);
    if (S().translationSelect) S().translationSelect.setValue(id, true);
    window.setCurrentTranslation(id, record ? { translation: record } : {});
    adoptTranslationForComparison(id);
    renderComparisonList();
    await save();
    await loadBooksForTranslation();
    showHomeTab();
  }

  Object.assign(W, { searchGoesToPanel, shouldAutoProjectVoiceFinding, projectOrQueue,
    renderSearchRows, showListMessage, searchByQuery, performUserSearch, performAiPanelSearch,
    performVoicePanelSearch, runVoiceTopicSearch, runSearch, runAiSearch, buildNoResultsCard,
    CARD_TAGS, CARD_ATTRS, cardElement, onSuggestionCardClick, switchTranslationQuietly });
})(window.Home.parts);
