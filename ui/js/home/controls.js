// The workspace controls: the Go, Preview / Live, text size, search and comparison controls.
(function (W) {
  'use strict';

  const { S, el, status, fieldNumber, setField, save, loadChapterVerses, updateBookHint,
    enterQuickFind, refuseChapterPastEnd, currentBook, goToReference, takePreviewLive,
    applyGoLiveUi } = W;
  const performUserSearch = (...args) => W.performUserSearch(...args);
  const performAiPanelSearch = (...args) => W.performAiPanelSearch(...args);
  const onSuggestionCardClick = (...args) => W.onSuggestionCardClick(...args);
  const setActiveAiEntry = (...args) => W.setActiveAiEntry(...args);
  const clearAiSearchHistory = (...args) => W.clearAiSearchHistory(...args);
  const updateAiSearchColumnVisibility = (...args) => W.updateAiSearchColumnVisibility(...args);

  function applyListFontScale(value) {
    let n = Math.round(Number(value));
    if (!Number.isFinite(n)) n = 100;
    n = Math.max(75, Math.min(150, n));
    S().scriptureListFontScale = n;
    const card = document.querySelector('.scripture-card');
    if (card) card.style.setProperty('--scripture-list-font-size', `${(0.875 * n) / 100}rem`);
    const label = el('scripture-text-size-value');
    if (label) label.textContent = `${n}%`;
    const range = el('scripture-text-size-range');
    if (range && Number(range.value) !== n) range.value = String(n);
    return n;
  }

  function bindControls() {
    const quick = el('book-quick-input');
    if (quick) {
      quick.addEventListener('input', () => updateBookHint(quick.value));
      quick.addEventListener('keydown', (event) => {
        if (event.key !== 'Tab' && !(event.key === 'Enter' && S().pendingBookMatch)) return;
        event.preventDefault();
        enterQuickFind(quick.value).catch((err) => console.error('Going to the reference failed:', err));
      });
    }
    const chapter = el('chapter-input');
    if (chapter) {
      chapter.addEventListener('keydown', async (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        if (refuseChapterPastEnd(currentBook(), fieldNumber('chapter-input') || 1)) {
          chapter.select();
          return;
        }
        setField('verse-input', 1);
        try {
          await loadChapterVerses(true);
        } catch (err) {
          console.error('Loading the chapter failed:', err);
          return;
        }
        const verse = el('verse-input');
        if (verse) {
          verse.focus();
          verse.select();
        }
      });
    }
    const verse = el('verse-input');
    if (verse) {
      verse.addEventListener('keydown', async (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        try {
          await goToReference({ previewOnly: true });
        } catch (err) {
          console.error('Going to the reference failed:', err);
        }
        verse.blur();
      });
    }
    const go = el('go-btn');
    if (go) {
      go.addEventListener('click', () => {
        goToReference({}).catch((err) => console.error('Going to the reference failed:', err));
      });
    }
    const range = el('scripture-text-size-range');
    if (range) {
      range.addEventListener('input', () => applyListFontScale(range.value));
      range.addEventListener('change', () => {
        applyListFontScale(range.value);
        save();
      });
    }
    const toggle = el('go-live-toggle');
    if (toggle) {
      toggle.addEventListener('change', () => {
        S().goStraightToLive = toggle.checked;
        applyGoLiveUi(toggle.checked);
        if (toggle.checked) takePreviewLive();
        save();
      });
    }
    const searchInput = el('search-input');
    const searchBtn = el('search-btn');
    if (searchBtn) searchBtn.addEventListener('click', () => performUserSearch(searchInput ? searchInput.value : ''));
    if (searchInput) {
      searchInput.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        performUserSearch(searchInput.value);
      });
    }
    const panelInput = el('ai-panel-search-input');
    const words = el('ai-panel-keyword-search-btn');
    const topic = el('ai-panel-topic-search-btn');
    if (words) words.addEventListener('click', () => performAiPanelSearch(panelInput ? panelInput.value : '', 'normal'));
    if (topic) topic.addEventListener('click', () => performAiPanelSearch(panelInput ? panelInput.value : '', 'ai'));
    if (panelInput) {
      panelInput.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        performAiPanelSearch(panelInput.value, 'normal');
      });
    }
    const hide = el('hide-ai-search-col-btn');
    if (hide) {
      hide.addEventListener('click', () => {
        S().aiSearchColumnCollapsed = true;
        updateAiSearchColumnVisibility();
        status('AI searches panel hidden.');
      });
    }
    const show = el('show-ai-search-col-btn');
    if (show) {
      show.addEventListener('click', () => {
        // With nothing to put in it the column stays hidden, and the status says what will fill it.
        S().aiSearchColumnCollapsed = false;
        status(updateAiSearchColumnVisibility() ? 'AI panel shown.'
          : 'The AI panel opens once it has something to show: a topic search, or notes from voice.');
      });
    }
    const clear = el('clear-ai-search-history-btn');
    if (clear) clear.addEventListener('click', () => clearAiSearchHistory());
    const history = el('ai-search-history-list');
    if (history) {
      history.addEventListener('click', (event) => {
        const header = event.target.closest('.ai-search-history-header');
        if (header) {
          setActiveAiEntry(header.dataset.entryId, true);
          header.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
        }
      });
    }
    [el('results-list'), el('ai-search-history-list')].forEach((list) => {
      if (list) list.addEventListener('click', onSuggestionCardClick);
    });
  }

  Object.assign(W, { applyListFontScale, bindControls });
})(window.Home.parts);
