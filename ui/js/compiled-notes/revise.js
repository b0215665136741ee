// Summarise and Revise: the local AI rewrites the note and the original notes stay underneath.
(function (W) {
  'use strict';

  const { REVISE_DEFAULT, S, blank, errorText, notes, status, ORIGINAL_HEADING, splitOriginal } = W;
  const renderNoteBody = (...args) => W.renderNoteBody(...args);
  const switchCompiledNotesSubtab = (...args) => W.switchCompiledNotesSubtab(...args);

  async function transformNote(mode) {
    const parts = splitOriginal(notes.text);
    const original = (parts ? parts.original : notes.text).trim();
    if (!original) {
      status('Nothing to summarize or revise yet.');
      return;
    }
    if (notes.aiBusy) return;
    let instructions = '';
    if (mode === 'revise') {
      const answer = typeof window.appPrompt === 'function'
        ? await window.appPrompt('Revision instructions (optional):', REVISE_DEFAULT) : REVISE_DEFAULT;
      if (answer === null || answer === undefined || answer === false) return;
      instructions = String(answer).trim();
    }
    switchCompiledNotesSubtab('note');
    notes.revision += 1;
    const startRevision = notes.revision;
    notes.aiBusy = true;
    const busy = mode === 'revise' ? 'Revising note with AI…' : 'Summarizing note with AI…';
    renderNoteBody({ busy });
    status(busy);
    try {
      const request = { text: original, mode };
      if (instructions) request.instructions = instructions;
      request.translationId = S().translationId;
      const reply = await window.api.transformCompiledNote(request);
      if (notes.revision !== startRevision) return;
      if (reply && reply.ok && !blank(reply.text)) {
        const heading = mode === 'revise' ? 'Revised notes' : 'Summary';
        notes.text = `${heading}\n${String(reply.text).trim()}\n\n${ORIGINAL_HEADING}\n${original}`;
        status(mode === 'revise' ? 'Note revised — original kept below.' : 'Note summarized — original kept below.');
      } else {
        status((reply && reply.error) || 'Note update failed.');
      }
    } catch (err) {
      if (notes.revision === startRevision) status(errorText(err, 'Note update failed.'));
    } finally {
      notes.aiBusy = false;
      renderNoteBody();
    }
  }

  Object.assign(W, { transformNote });
})(window.CompiledNotes.parts);
