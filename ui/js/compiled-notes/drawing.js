// Drawing the tab: the note body, the title, the saved-notes list, the scripture menu and the
// sub-tabs.
(function (W) {
  'use strict';

  const { S, blank, callHome, el, escapeHtml, home, notes, notesFromVoice, addBookmarkToNote,
    addScriptureToNote, continueSavedNote, deleteSavedNote } = W;

  const hasNoteText = () => !blank(notes.text);

  function setTitle(title) {
    notes.title = String(title || '').slice(0, 120);
    const field = el('compiled-notes-title');
    if (field && field.value !== notes.title) field.value = notes.title;
  }

  // Only the AI menu waits for the AI: Save, "+ Scripture" and the menu stay usable meanwhile.
  // The toolkit closes only the menus of enabled buttons, so the menu that started the AI is
  // closed here before its button is disabled; it would stay open over the note otherwise.
  function setAiButtonDisabled(disabled) {
    const button = el('compiled-notes-ai-btn');
    if (!button) return;
    const toolkit = window.bootstrap && window.bootstrap.Dropdown;
    if (disabled && toolkit && button.getAttribute('aria-expanded') === 'true') toolkit.getOrCreateInstance(button).hide();
    button.disabled = disabled;
  }

  function busyLine(message, cancellable) {
    return '<div class="compiled-notes-busy"><span class="spinner-border spinner-border-sm" aria-hidden="true"></span>'
      + ` <span class="compiled-notes-busy-text">${escapeHtml(message)}</span>`
      + (cancellable ? ' <button id="compiled-notes-cancel-btn" class="btn btn-sm btn-link compiled-notes-cancel" type="button">Cancel</button>' : '')
      + '</div>';
  }

  function noteHtml() {
    if (!hasNoteText()) {
      const voice = notesFromVoice()
        ? 'With “Write notes from voice” on, scriptures and searches from the service are added here as they happen.'
        : 'Turn on “Write notes from voice” below to fill this note from the service as it happens.';
      const panelOff = S().aiNotesPanelEnabled === false
        ? ' Enable “Show AI notes panel on Home” in Settings → AI System to use compiled notes.' : '';
      return '<div class="compiled-notes-hint">'
        + '<p>Add scriptures with <strong>+ Scripture</strong> below or the ✎ button on a verse.</p>'
        + `<p>${escapeHtml(voice + panelOff)}</p></div>`;
    }
    const link = home().linkifyNoteReferences;
    const html = typeof link === 'function' ? link(notes.text) : escapeHtml(notes.text);
    return `<div class="compiled-notes-text">${html}</div>`;
  }

  function renderNoteBody(options = {}) {
    const box = el('compiled-notes-body');
    if (!box) return;
    const asked = options && options.busy;
    setAiButtonDisabled(Boolean(notes.aiBusy));
    const message = notes.aiBusy || (asked ? (typeof asked === 'string' ? asked : 'Working…') : '');
    box.innerHTML = (message ? busyLine(message, Boolean(notes.aiBusy)) : '') + noteHtml();
    const cancel = el('compiled-notes-cancel-btn');
    if (cancel) cancel.addEventListener('click', () => { W.cancelAiStep(); });
  }

  function timeLabel(ms) {
    const when = new Date(Number(ms) || 0);
    const today = new Date();
    if (when.toDateString() === today.toDateString()) return when.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
    return when.toLocaleDateString([], { month: 'short', day: 'numeric', year: 'numeric' });
  }

  function renderSavedList() {
    const list = el('compiled-notes-saved-list');
    const tab = el('compiled-notes-subtab-saved');
    if (tab) tab.textContent = notes.saved.length ? `Saved (${notes.saved.length})` : 'Saved';
    if (!list) return;
    list.textContent = '';
    if (!notes.saved.length) {
      list.innerHTML = '<div class="compiled-notes-hint">No saved notes yet. Use <strong>Save</strong> to keep a note here.</div>';
      return;
    }
    const ordered = notes.saved.slice().sort((a, b) => (Number(b.updatedAt) || 0) - (Number(a.updatedAt) || 0));
    for (const note of ordered) {
      const item = document.createElement('div');
      item.className = 'compiled-notes-saved-item';
      if (note.id === notes.activeId) item.classList.add('active');
      item.dataset.noteId = note.id;
      const open = document.createElement('button');
      open.type = 'button';
      open.className = 'compiled-notes-saved-open';
      open.title = 'Continue this note';
      const title = document.createElement('span');
      title.className = 'compiled-notes-saved-title';
      title.textContent = blank(note.title) ? 'Untitled note' : note.title;
      const time = document.createElement('span');
      time.className = 'compiled-notes-saved-time';
      time.textContent = timeLabel(note.updatedAt);
      open.append(title, time);
      open.addEventListener('click', () => { continueSavedNote(note.id); });
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'compiled-notes-saved-delete';
      remove.title = 'Delete saved note';
      remove.setAttribute('aria-label', 'Delete saved note');
      remove.textContent = '×';
      remove.addEventListener('click', () => { deleteSavedNote(note.id); });
      item.append(open, remove);
      list.append(item);
    }
  }

  function renderScriptureMenu() {
    const menu = el('compiled-notes-scripture-menu');
    if (!menu) return;
    menu.textContent = '';
    const item = (label, onClick) => {
      const li = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'dropdown-item';
      button.textContent = label;
      button.addEventListener('click', onClick);
      li.append(button);
      menu.append(li);
    };
    item('Selected or current verse', () => { addScriptureToNote('auto'); });
    item('Selected verse only', () => { addScriptureToNote('selected'); });
    item('Current position only', () => { addScriptureToNote('position'); });
    const divider = document.createElement('li');
    divider.innerHTML = '<hr class="dropdown-divider">';
    menu.append(divider);
    const header = document.createElement('li');
    header.innerHTML = '<h6 class="dropdown-header">Bookmarks</h6>';
    menu.append(header);
    const bookmarks = Array.isArray(S().bookmarks) ? S().bookmarks : [];
    if (!bookmarks.length) {
      const none = document.createElement('li');
      none.innerHTML = '<span class="dropdown-item-text text-muted small">No bookmarks yet</span>';
      menu.append(none);
      return;
    }
    for (const b of bookmarks) {
      const label = b.reference || `${b.bookName || b.bookId || ''} ${b.chapter}:${b.verse}`;
      item(label, () => { showCompiledNotesPanel(); addBookmarkToNote(b); });
    }
  }

  function emptyScriptureMenu() {
    const menu = el('compiled-notes-scripture-menu');
    if (menu) menu.textContent = '';
  }

  function renderAll() {
    renderNoteBody();
    renderSavedList();
  }

  function switchCompiledNotesSubtab(name) {
    notes.subtab = name === 'saved' ? 'saved' : 'note';
    const noteView = el('compiled-notes-note-view');
    const savedView = el('compiled-notes-saved-view');
    if (noteView) noteView.hidden = notes.subtab !== 'note';
    if (savedView) savedView.hidden = notes.subtab !== 'saved';
    for (const button of document.querySelectorAll('[data-notes-subtab]')) {
      const on = button.dataset.notesSubtab === notes.subtab;
      button.classList.toggle('active', on);
      button.setAttribute('aria-selected', String(on));
    }
    if (notes.subtab === 'saved') renderSavedList();
  }

  function ensurePanelVisible() {
    renderAll();
    switchCompiledNotesSubtab(notes.subtab);
  }

  function showCompiledNotesPanel() {
    callHome('showAiSearchColumn');
    callHome('switchAiPanelTab', 'compiled-notes');
    ensurePanelVisible();
  }

  Object.assign(W, { hasNoteText, setTitle, renderNoteBody, renderScriptureMenu, emptyScriptureMenu, renderAll,
    switchCompiledNotesSubtab, ensurePanelVisible, showCompiledNotesPanel });
})(window.CompiledNotes.parts);
