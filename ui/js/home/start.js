// Start of the workspace, and the members it adds to window.Home. Loaded last.
(function (W) {
  'use strict';

  const { S, api, el, setField, present, call, save, ensureStyleSheet, catalogEntry, bookName,
    currentBook, buildTranslationBox, fillTranslationBox, buildBookBox, emptyChapterRows,
    updatePositionLabel, loadBooksForTranslation, renderVerseList, loadChapterVerses,
    setActiveVerseItem, centerRow, verseForRow, bindRowPointer, bindArrowKeys, bindListTabs, findBookMatches,
    makeBookCurrent, goToReference, bindBooksModal, buildVerseActionPayload, shouldAiAutoProject,
    shouldProjectToLive, handleVerseAction, syncSelectedVerseState, sendPreview, sendLive, followLive,
    previewVerse, liveVerse, takePreviewLive, liveSentence, applyGoLiveUi, refreshReferenceDisplay,
    refreshOutputForTranslationChange, clearPreviewScreen, clearLiveScreen, clearScreen,
    openStoredVerse, applyListFontScale, bindControls, searchByQuery, performUserSearch,
    performAiPanelSearch, performVoicePanelSearch, runVoiceTopicSearch, restoreAiHistory,
    renderAiHistory, notesHaveContent, updateAiSearchColumnVisibility, showAiSearchColumn,
    switchAiPanelTab, syncCompiledNotesTabVisibility, cleanComparisonIds, renderComparisonList,
    onComparisonTick, loadComparisonRows, refreshComparisonUi, disableComparisonModeReset,
    getSelectedVerse, fetchVerseAtCurrentPosition, fetchVerseFromBookmark, versePayloadForNote,
    resolveBook, navigateToReference, switchTranslation, addAudioRecognitionEntry,
    updateAudioRecognitionCount, bindRecognitionLog, setRecognitionLogExpanded,
    refreshAudioRecognitionPanelVisibility, getSessionSummaryEntries, formatLocalSessionSummary,
    clearSessionActivityLog, refreshSessionSummary } = W;

  let started = false;

  async function initHome(appState, styles) {
    ensureStyleSheet();
    const app = appState && typeof appState === 'object' ? appState : {};
    const s = S();
    s.styles = styles || s.styles;
    s.showTranslationShortNameInReference = app.showTranslationShortNameInReference === true;
    if (typeof app.translationId === 'string' && app.translationId) s.translationId = app.translationId;
    if (typeof app.lastBookId === 'string' && app.lastBookId) s.lastBookId = app.lastBookId;
    s.lastChapter = Number(app.lastChapter) > 0 ? Math.trunc(Number(app.lastChapter)) : 1;
    s.lastVerse = Number(app.lastVerse) > 0 ? Math.trunc(Number(app.lastVerse)) : 1;
    s.goStraightToLive = app.goStraightToLive === true;
    s.aiAutoProjection = app.aiAutoProjection !== false;
    s.comparisonEnabled = app.comparisonEnabled === true;
    s.comparisonLayout = app.comparisonLayout === 'vertical' ? 'vertical' : 'horizontal';
    s.comparisonAutoResizeFonts = app.comparisonAutoResizeFonts !== false;
    s.comparisonTranslationIds = Array.isArray(app.comparisonTranslationIds) && app.comparisonTranslationIds.length
      ? app.comparisonTranslationIds.slice() : [s.translationId];
    applyListFontScale(present(app.scriptureListFontScale) ? app.scriptureListFontScale : 100);
    s.audioRecognitionHistory = [];
    s.aiSearchHistory = restoreAiHistory(app.aiSearchHistory);
    s.activeAiSearchId = s.aiSearchHistory.length ? s.aiSearchHistory[0].id : null;
    s.aiSearchCache = s.aiSearchHistory.length ? s.aiSearchHistory[0].results : [];
    s.aiSearchColumnCollapsed = !(s.aiSessionSummaryEnabled || s.aiNotesPanelEnabled !== false
      || notesHaveContent() || s.aiSearchHistory.length);

    setField('chapter-input', s.lastChapter);
    setField('verse-input', s.lastVerse);
    applyGoLiveUi(s.goStraightToLive);

    const translations = await api().getTranslations();
    window.setTranslationCatalog(translations);
    cleanComparisonIds();
    buildTranslationBox();
    buildBookBox();
    if (!catalogEntry(s.translationId)) {
      const fallback = catalogEntry('eng_kjv') ? 'eng_kjv' : (s.translations[0] ? s.translations[0].id : 'eng_kjv');
      if (fallback !== s.translationId) {
        s.translationId = fallback;
        cleanComparisonIds();
        save();
      }
    }
    if (s.translationSelect) s.translationSelect.setValue(s.translationId, true);
    const record = catalogEntry(s.translationId);
    window.setCurrentTranslation(s.translationId, record ? { translation: record } : {});

    await loadBooksForTranslation();
    await W.showWhatIsLive();
    await loadComparisonRows();
    renderComparisonList();
    if (!started) {
      started = true;
      bindBooksModal();
      bindRecognitionLog();
      bindRowPointer();
      bindArrowKeys();
      bindListTabs();
      bindControls();
      const box = el('comparison-version-list');
      if (box) box.addEventListener('change', (event) => { onComparisonTick(event); });
    }
    call('Bookmarks', 'initBookmarks', Array.isArray(app.bookmarks) ? app.bookmarks : s.bookmarks);
    call('ScriptureHistory', 'init', Array.isArray(app.history) ? app.history : s.history);
    call('Renderer', 'applyProjectionStyles', s.styles);
    updatePositionLabel();
    call('BcvNav', 'init');
    renderAiHistory();
    refreshAudioRecognitionPanelVisibility();
    syncCompiledNotesTabVisibility();
    updateAiSearchColumnVisibility();
    call('CompiledNotes', 'init', s);
    showHighlightedRowOnceSized();
  }

  // After a reload or a restart the list opens on the saved verse, not on the chapter's top. The
  // console starts hidden, without a size of its own; the row is centred once the list has one.
  function showHighlightedRowOnceSized() {
    const list = el('verse-list');
    if (!list) return;
    const centre = () => {
      const row = list.querySelector('.verse-item.active');
      if (row) centerRow(row, 'auto');
    };
    if (list.clientHeight > 0 || typeof ResizeObserver !== 'function') {
      centre();
      return;
    }
    const watch = new ResizeObserver(() => {
      if (list.clientHeight <= 0) return;
      watch.disconnect();
      centre();
    });
    watch.observe(list);
  }

  // Screens loaded earlier (the voice handling) may already have put members of their own on
  // Home; those stay, and the workspace adds the rest.
  const members = {
    initHome,
    loadChapterVerses,
    loadBooksForTranslation,
    renderVerseList,
    setActiveVerseItem,
    goToReference,
    refreshTranslationOptions: fillTranslationBox,
    getSelectedVerse,
    fetchVerseAtCurrentPosition,
    fetchVerseFromBookmark,
    // search and comparison
    searchByQuery,
    runVoiceTopicSearch,
    showAiSearchColumn,
    updateAiSearchColumnVisibility,
    switchAiPanelTab,
    syncCompiledNotesTabVisibility,
    refreshComparisonUi,
    disableComparisonModeReset,
    performUserSearch,
    performAiPanelSearch,
    performVoicePanelSearch,
    // preview and live
    handleVerseAction,
    previewVerse,
    liveVerse,
    takePreviewLive,
    liveSentence,
    sendPreview,
    sendLive,
    followLive,
    buildVerseActionPayload,
    versePayloadForNote,
    shouldProjectToLive,
    shouldAiAutoProject,
    applyGoLiveUi,
    refreshReferenceDisplay,
    refreshOutputForTranslationChange,
    clearPreviewScreen,
    clearLiveScreen,
    clearScreen,
    syncSelectedVerseState,
    // recognition log
    addAudioRecognitionEntry,
    refreshAudioRecognitionPanelVisibility,
    updateAudioRecognitionCount,
    setRecognitionLogExpanded,
    getSessionSummaryEntries,
    formatLocalSessionSummary,
    clearSessionActivityLog,
    refreshSessionSummary,
    // shared with the voice handling, bookmarks, history and the navigator
    navigateToReference,
    resolveBook,
    currentBook,
    switchTranslation,
    findBookMatches,
    makeBookCurrent,
    emptyChapterRows,
    verseForRow,
    openStoredVerse,
    bookName,
  };
  const existing = window.Home && typeof window.Home === 'object' ? window.Home : {};
  window.Home = Object.assign(members, existing);
})(window.Home.parts);
