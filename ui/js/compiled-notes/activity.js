// The automatic updates of the note from the session activity log (through the local AI when it
// is free, else as plain lines), and clearing the log.
(function (W) {
  'use strict';

  const { AI_INTERVAL_MS, MAX_WAIT_MS, QUIET_MS, S, blank, callHome, el, entryKey, listening,
    logEntries, merged, notes, notesFromVoice, status, mergeEntriesIntoText } = W;
  const renderNoteBody = (...args) => W.renderNoteBody(...args);

  let updating = false;
  let updateAgain = false;
  let firstRequestAt = 0;
  let lastAiAt = null;
  let timer = null;

  function scheduleRefresh() {
    if (!notesFromVoice() || !listening()) return;
    const now = Date.now();
    if (!firstRequestAt) firstRequestAt = now;
    const wait = Math.max(0, Math.min(QUIET_MS, firstRequestAt + MAX_WAIT_MS - now));
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      refreshFromActivity();
    }, wait);
  }

  function showUpdating(on) {
    const line = el('compiled-notes-updating');
    if (line) line.hidden = !on;
  }

  async function refreshFromActivity() {
    if (!notesFromVoice()) return;
    if (updating) {
      updateAgain = true;
      return;
    }
    firstRequestAt = 0;
    const fresh = logEntries().filter((e) => !merged.has(entryKey(e)));
    if (!fresh.length) return;
    updating = true;
    const startRevision = notes.revision;
    const startText = notes.text.trim();
    showUpdating(true);
    let next = null;
    try {
      const now = Date.now();
      const api = window.api;
      if ((lastAiAt === null || now - lastAiAt >= AI_INTERVAL_MS) && api && typeof api.summarizeSession === 'function') {
        lastAiAt = now;
        const request = { entries: fresh };
        if (startText) request.existingNote = startText;
        request.translationId = S().translationId;
        const reply = await api.summarizeSession(request);
        if (reply && reply.ok && !blank(reply.summary) && notes.revision === startRevision && notes.text.trim() === startText) {
          const missing = new Set(Array.isArray(reply.missingEntries) ? reply.missingEntries.map(Number) : []);
          next = mergeEntriesIntoText(String(reply.summary).trim(), fresh.filter((_, i) => missing.has(i)));
        }
      }
    } catch (err) {
      console.error('Writing the notes with AI failed:', err);
    } finally {
      updating = false;
      if (notes.revision === startRevision) {
        notes.text = next !== null ? next : mergeEntriesIntoText(notes.text, fresh);
        fresh.forEach((e) => merged.add(entryKey(e)));
        renderNoteBody();
      }
      showUpdating(false);
      if (updateAgain) {
        updateAgain = false;
        scheduleRefresh();
      }
    }
  }

  function clearSessionActivityLog() {
    if (timer) {
      clearTimeout(timer);
      timer = null;
    }
    firstRequestAt = 0;
    notes.revision += 1;
    merged.clear();
    callHome('clearSessionActivityLog');
    if (notesFromVoice()) scheduleRefresh();
    else status('Session activity log cleared.');
  }

  Object.assign(W, { scheduleRefresh, refreshFromActivity, clearSessionActivityLog });
})(window.CompiledNotes.parts);
