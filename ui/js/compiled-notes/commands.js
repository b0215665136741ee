// The note commands: start a new note, save it, continue or delete a saved note, copy.
(function (W) {
  'use strict';

  const { MAX_SAVED, blank, el, errorText, markLogMerged, merged, notes, notesFromVoice, status,
    writeNotesState, writeNotesStateTold, scheduleRefresh } = W;
  const hasNoteText = (...args) => W.hasNoteText(...args);
  const renderAll = (...args) => W.renderAll(...args);
  const setTitle = (...args) => W.setTitle(...args);
  const showCompiledNotesPanel = (...args) => W.showCompiledNotesPanel(...args);
  const switchCompiledNotesSubtab = (...args) => W.switchCompiledNotesSubtab(...args);

  function savedNote(id) {
    return notes.saved.find((n) => n && n.id === id) || null;
  }

  function hasUnsavedChanges() {
    const copy = notes.activeId ? savedNote(notes.activeId) : null;
    if (copy) return copy.body !== notes.text || String(copy.title || '') !== notes.title;
    return !blank(notes.text) || !blank(notes.title);
  }

  async function confirm(message, ok) {
    return Boolean(await window.appConfirm(message, { ok }));
  }

  async function startNewNote() {
    if (hasUnsavedChanges() && !(await confirm('Discard unsaved changes and start a new note?', 'Discard'))) return false;
    notes.text = '';
    setTitle('');
    notes.activeId = null;
    notes.revision += 1;
    merged.clear();
    switchCompiledNotesSubtab('note');
    writeNotesStateTold();
    renderAll();
    status('New note started — add a title and scriptures.');
    return true;
  }

  function newNoteId(now) {
    const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
    return `note-${now}-${random}`;
  }

  async function saveCurrentNote() {
    if (blank(notes.text)) {
      status('Nothing to save yet.');
      return false;
    }
    const field = el('compiled-notes-title');
    let title = String((field && field.value) || '').trim() || notes.title.trim();
    if (!title) {
      const answer = await window.appPrompt('Name this note:', 'Session notes', { ok: 'Save' });
      title = answer === null || answer === undefined ? '' : String(answer).trim();
    }
    if (!title) {
      status('Save cancelled — enter a note title.');
      return false;
    }
    setTitle(title);
    const now = Date.now();
    const before = { saved: notes.saved, activeId: notes.activeId };
    const saved = notes.saved.slice();
    const index = notes.activeId ? saved.findIndex((n) => n && n.id === notes.activeId) : -1;
    if (index >= 0) {
      saved[index] = { ...saved[index], title, body: notes.text, updatedAt: now };
    } else {
      const id = newNoteId(now);
      saved.unshift({ id, title, body: notes.text, createdAt: now, updatedAt: now });
      notes.activeId = id;
    }
    notes.saved = saved.slice(0, MAX_SAVED);
    try {
      await writeNotesState();
    } catch (err) {
      // Not stored: the Saved list stays as the settings hold it, and the note stays unsaved
      // (marked beside Save) until a save is stored.
      notes.saved = before.saved;
      notes.activeId = before.activeId;
      W.S().savedCompiledNotes = notes.saved;
      W.S().activeCompiledNoteId = notes.activeId;
      const why = errorText(err, 'The settings did not take it.');
      showSaveRefusal(`Not saved: ${why}`);
      renderAll();
      status(`The note was not saved: ${why}`);
      return false;
    }
    showSaveRefusal('');
    // While Summarise or Revise runs the note stays in view, with its spinner and Cancel; the
    // count on the Saved tab tells of the save.
    if (!notes.aiBusy) switchCompiledNotesSubtab('saved');
    renderAll();
    status('Note saved.');
    return true;
  }

  // The line under the note's buttons, where Save was pressed; the Save button is marked while
  // the note it would store is not stored.
  function showSaveRefusal(text) {
    const line = el('compiled-notes-save-notice');
    const button = el('compiled-notes-save-btn');
    if (line) {
      line.textContent = text;
      line.hidden = !text;
    }
    if (button) {
      button.classList.toggle('compiled-notes-unsaved', Boolean(text));
      if (text) button.setAttribute('aria-describedby', 'compiled-notes-save-notice');
      else button.removeAttribute('aria-describedby');
    }
  }

  async function continueSavedNote(id) {
    const note = savedNote(id);
    if (!note) return false;
    if (notes.activeId !== id && hasUnsavedChanges()
      && !(await confirm('Replace the current note with the selected saved note? Unsaved changes will be lost.', 'Replace'))) {
      return false;
    }
    notes.text = String(note.body || '');
    setTitle(String(note.title || ''));
    notes.activeId = id;
    notes.revision += 1;
    markLogMerged();
    writeNotesStateTold();
    showCompiledNotesPanel();
    switchCompiledNotesSubtab('note');
    renderAll();
    status(`Continuing: ${note.title || 'Untitled note'}`);
    if (notesFromVoice()) scheduleRefresh();
    return true;
  }

  async function deleteSavedNote(id) {
    const note = savedNote(id);
    if (!note) return false;
    if (!(await confirm(`Delete saved note "${note.title || 'Untitled note'}"?`, 'Delete'))) return false;
    notes.saved = notes.saved.filter((n) => n !== note);
    if (notes.activeId === id) {
      notes.activeId = null;
      notes.text = '';
      setTitle('');
      notes.revision += 1;
    }
    writeNotesStateTold();
    renderAll();
    status('Saved note deleted.');
    return true;
  }

  async function copyNotes() {
    const shown = (el('compiled-notes-body') && hasNoteText() ? el('compiled-notes-body').textContent : '') || '';
    const body = (notes.text.length >= shown.length ? notes.text : shown).trim();
    const text = [notes.title.trim(), body].filter(Boolean).join('\n\n');
    if (!text) {
      status('Nothing to copy yet.');
      return false;
    }
    const attempts = [
      () => window.api.writeClipboardText(text),
      () => navigator.clipboard.writeText(text),
      () => {
        const area = document.createElement('textarea');
        area.value = text;
        area.setAttribute('readonly', '');
        area.style.position = 'fixed';
        area.style.opacity = '0';
        document.body.append(area);
        area.select();
        const ok = document.execCommand('copy');
        area.remove();
        if (!ok) throw new Error('copy refused');
      },
    ];
    for (const attempt of attempts) {
      try {
        await attempt();
        status('Notes copied to clipboard.');
        return true;
      } catch (_) { /* try the next way */ }
    }
    status('Could not copy notes.');
    return false;
  }

  Object.assign(W, { savedNote, startNewNote, saveCurrentNote, continueSavedNote, deleteSavedNote,
    copyNotes });
})(window.CompiledNotes.parts);
