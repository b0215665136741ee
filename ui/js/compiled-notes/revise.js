// Summarise and Revise: the local AI rewrites the note and the original notes stay underneath.
// While it works the note stays in use (saving, adding verses, activity from the service going
// into the original part), and Cancel beside the spinner ends the request.
(function (W) {
  'use strict';

  const { REVISE_DEFAULT, S, errorText, notes, status, ORIGINAL_HEADING, blank, originalPart } = W;
  const renderNoteBody = (...args) => W.renderNoteBody(...args);
  const switchCompiledNotesSubtab = (...args) => W.switchCompiledNotesSubtab(...args);

  // Increased by every start and every cancel: an answer for an older step is not used.
  let step = 0;

  async function transformNote(mode) {
    const original = originalPart(notes.text).trim();
    if (!original) {
      status('Nothing to summarize or revise yet.');
      return;
    }
    if (notes.aiBusy) return;
    let instructions = '';
    if (mode === 'revise') {
      const answer = await window.appPrompt('Revision instructions (optional):', REVISE_DEFAULT);
      if (answer === null || answer === undefined || answer === false) return;
      instructions = String(answer).trim();
    }
    if (notes.aiBusy) return;
    switchCompiledNotesSubtab('note');
    step += 1;
    const mine = step;
    const startRevision = notes.revision;
    const busy = mode === 'revise' ? 'Revising note with AI…' : 'Summarizing note with AI…';
    notes.aiBusy = busy;
    renderNoteBody();
    status(busy);
    const current = () => step === mine && notes.revision === startRevision;
    try {
      const request = { text: original, mode };
      if (instructions) request.instructions = instructions;
      request.translationId = S().translationId;
      const reply = await window.api.transformCompiledNote(request);
      if (!current()) return;
      if (reply && reply.ok && !blank(reply.text)) {
        const heading = mode === 'revise' ? 'Revised notes' : 'Summary';
        // The original as it is now: what was added while the AI worked stays in it.
        const kept = originalPart(notes.text).trim();
        notes.text = `${heading}\n${String(reply.text).trim()}\n\n${ORIGINAL_HEADING}\n${kept}`;
        notes.revision += 1;
        status(mode === 'revise' ? 'Note revised — original kept below.' : 'Note summarized — original kept below.');
      } else {
        status((reply && reply.error) || 'Note update failed.');
      }
    } catch (err) {
      if (current()) status(errorText(err, 'Note update failed.'));
    } finally {
      if (step === mine) {
        notes.aiBusy = false;
        renderNoteBody();
      }
    }
  }

  // Ends the AI steps in progress, from the Cancel beside either spinner (Summarise or Revise, and
  // the automatic update): the back end ends every AI note request made so far and stops the
  // helper (a fresh one answers the next request), so both end together. The note stays as it is.
  function cancelAiStep() {
    const transforming = Boolean(notes.aiBusy);
    const updating = W.cancelUpdate();
    if (!transforming && !updating) return;
    if (transforming) {
      step += 1;
      notes.aiBusy = false;
    }
    const api = window.api;
    if (api) Promise.resolve(api.cancelAiNote()).catch(() => {});
    if (transforming) renderNoteBody();
    status(transforming ? 'AI note cancelled — your note is unchanged.'
      : 'AI update cancelled — the new activity stays in the note as plain lines.');
  }

  Object.assign(W, { transformNote, cancelAiStep });
})(window.CompiledNotes.parts);
