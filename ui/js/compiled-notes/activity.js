// The automatic updates of the note from the session activity log (as plain lines at once, then
// through the local AI when it is free; Cancel on the "Updating notes…" line ends the AI's part),
// and clearing the log.
(function (W) {
  'use strict';

  const { AI_INTERVAL_MS, MAX_WAIT_MS, QUIET_MS, REJECTED, S, blank, callHome, el, entryKey, listening,
    logEntries, merged, notes, notesFromVoice, status, lineKey, mergeEntriesIntoText, originalPart,
    withOriginalPart } = W;
  const renderNoteBody = (...args) => W.renderNoteBody(...args);

  let updating = false;
  // Increased by every AI update and every cancel: the answer of a cancelled update is not used.
  let updateStep = 0;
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

  // Every line of `before` is still in `after` (compared as the plain merge compares lines).
  function keepsEveryLine(before, after) {
    const present = new Set(String(after).split('\n').map(lineKey).filter(Boolean));
    return String(before).split('\n').map(lineKey).filter(Boolean).every((key) => present.has(key));
  }

  // Activity reaches the note at once as plain lines, whatever the AI is doing; the AI's rewrite
  // of those entries replaces them afterwards only when the note has not changed in between and
  // the rewrite kept every line the note had before.
  async function refreshFromActivity() {
    if (!notesFromVoice()) return;
    firstRequestAt = 0;
    const fresh = logEntries().filter((e) => !merged.has(entryKey(e)));
    if (!fresh.length) return;
    const startRevision = notes.revision;
    const before = originalPart(notes.text).trim();
    notes.text = withOriginalPart(notes.text, (text) => mergeEntriesIntoText(text, fresh));
    fresh.forEach((e) => merged.add(entryKey(e)));
    renderNoteBody();

    const now = Date.now();
    const api = window.api;
    if (updating || notes.aiBusy || (lastAiAt !== null && now - lastAiAt < AI_INTERVAL_MS)
      || !api) return;
    lastAiAt = now;
    updating = true;
    updateStep += 1;
    const mine = updateStep;
    const afterMerge = notes.text;
    showUpdating(true);
    try {
      const request = { entries: fresh };
      if (before) request.existingNote = before;
      request.translationId = S().translationId;
      const reply = await api.summarizeSession(request);
      if (mine !== updateStep || notes.revision !== startRevision || notes.text !== afterMerge) return;
      if (!reply || !reply.ok || blank(reply.summary)) return;
      const missing = new Set(Array.isArray(reply.missingEntries) ? reply.missingEntries.map(Number) : []);
      const written = mergeEntriesIntoText(String(reply.summary).trim(), fresh.filter((_, i) => missing.has(i)));
      if (!keepsEveryLine(before, written)) {
        status(REJECTED);
        return;
      }
      notes.text = withOriginalPart(notes.text, () => written);
      renderNoteBody();
    } catch (err) {
      console.error('Writing the notes with AI failed:', err);
    } finally {
      if (mine === updateStep) {
        updating = false;
        showUpdating(false);
      }
    }
  }

  // Ends the AI update in progress, if one is: the new activity stays in the note as the plain
  // lines it went in as. True when there was one. The caller tells the back end.
  function cancelUpdate() {
    if (!updating) return false;
    updateStep += 1;
    updating = false;
    showUpdating(false);
    return true;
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

  Object.assign(W, { scheduleRefresh, refreshFromActivity, cancelUpdate, clearSessionActivityLog });
})(window.CompiledNotes.parts);
