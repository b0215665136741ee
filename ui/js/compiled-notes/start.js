// Start of the "Compiled notes" tab: binding its controls, the stored notes, and the members of
// window.CompiledNotes. Loaded last.
(function (W) {
  'use strict';

  const { blank, callHome, el, markLogMerged, notes, mergeEntriesIntoText, clearSessionActivityLog,
    refreshFromActivity, scheduleRefresh, addScriptureToNote, addVerseToNote, transformNote, cancelAiStep,
    continueSavedNote, copyNotes, deleteSavedNote, saveCurrentNote, savedNote, startNewNote,
    ensurePanelVisible, renderAll, renderNoteBody, renderScriptureMenu, emptyScriptureMenu, setTitle,
    showCompiledNotesPanel, switchCompiledNotesSubtab } = W;

  let bound = false;

  function bind() {
    if (bound) return;
    bound = true;
    const on = (id, event, handler) => {
      const element = el(id);
      if (element) element.addEventListener(event, handler);
    };
    on('compiled-notes-title', 'input', (event) => { notes.title = String(event.target.value || '').slice(0, 120); });
    on('compiled-notes-save-btn', 'click', () => { saveCurrentNote(); });
    on('compiled-notes-summarize-btn', 'click', () => { transformNote('summarize'); });
    on('compiled-notes-revise-btn', 'click', () => { transformNote('revise'); });
    on('compiled-notes-new-btn', 'click', () => { startNewNote(); });
    on('compiled-notes-copy-btn', 'click', () => { copyNotes(); });
    on('compiled-notes-clear-log-btn', 'click', () => { clearSessionActivityLog(); });
    on('compiled-notes-update-cancel-btn', 'click', () => { cancelAiStep(); });
    // The menu lists every bookmark, so it is in the page only while it is open: thousands of
    // items kept there made every key and frame of the console pay for them.
    on('compiled-notes-scripture-btn', 'show.bs.dropdown', renderScriptureMenu);
    on('compiled-notes-scripture-btn', 'hidden.bs.dropdown', emptyScriptureMenu);
    on('compiled-notes-body', 'click', (event) => {
      const button = event.target.closest('.ai-answer-ref');
      if (button) callHome('handleNoteReferenceClick', button);
    });
    for (const button of document.querySelectorAll('[data-notes-subtab]')) {
      button.addEventListener('click', () => switchCompiledNotesSubtab(button.dataset.notesSubtab));
    }
  }

  function init(appState) {
    const app = appState && typeof appState === 'object' ? appState : {};
    notes.saved = (Array.isArray(app.savedCompiledNotes) ? app.savedCompiledNotes : [])
      .filter((n) => n && typeof n === 'object' && typeof n.id === 'string');
    const active = typeof app.activeCompiledNoteId === 'string' ? savedNote(app.activeCompiledNoteId) : null;
    notes.text = active ? String(active.body || '') : '';
    setTitle(active ? String(active.title || '') : '');
    notes.activeId = active ? active.id : null;
    markLogMerged();
    bind();
    switchCompiledNotesSubtab('note');
    renderAll();
  }

  // The module object replaces the one that carried the parts' table.
  window.CompiledNotes = {
    init,
    scheduleRefresh,
    refreshFromActivity,
    renderNoteBody,
    startNewNote,
    saveCurrentNote,
    continueSavedNote,
    deleteSavedNote,
    copyNotes,
    clearSessionActivityLog,
    hasContent: () => !blank(notes.text) || !blank(notes.title),
    hasSavedNotes: () => notes.saved.length > 0,
    addVerseToNote,
    addScriptureToNote,
    summarizeNote: () => transformNote('summarize'),
    reviseNote: () => transformNote('revise'),
    showCompiledNotesPanel,
    ensurePanelVisible,
    switchCompiledNotesSubtab,
    getNoteText: () => notes.text,
    mergeEntriesIntoText,
  };
})(window.CompiledNotes.parts);
