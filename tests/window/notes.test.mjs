// Compiled notes in the real application: with the real selvane-llm on a phrase model, activity
// from the service becomes an AI note in the console, and its reference button previews the
// verse (and only previews it, though automatic projection is on).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, until } from './support/app.mjs';
import { installPhraseModel } from './support/ai-model.mjs';
import { openConsole } from './support/console.mjs';

test('activity becomes an AI note whose reference button previews the verse', async (t) => {
  const app = await startApp({
    config: { aiSessionSummaryEnabled: true, audioReadScriptureEnabled: true, aiNotesPanelEnabled: true, aiAutoProjection: true },
  });
  t.after(() => app.stop());
  await installPhraseModel(app, 'clean');
  await openConsole(app, { visible: false, windowMs: 60000, pageMs: 60000, readyMs: 90000,
    ready: 'return window.AppState.verseCache.length > 0 && window.CompiledNotes && window.AppState.aiSessionSummaryEnabled === true' });

  // A spoken reference reaches the activity log as the speech handler logs it.
  await app.eval('main', `
    window.Home.addAudioRecognitionEntry('Scripture', 'John 3:16', { bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, agent: 'SA' });
    return true;`);
  // 4 s of quiet, then the real helper writes the note.
  const note = await until('the AI note', () => app.eval('main', `
    const text = window.CompiledNotes.getNoteText();
    return text.includes('John 3:16') ? text : null;`), 120000);
  assert.equal(note, 'Scriptures referenced\nJohn 3:16');
  const asked = await app.eval('main', 'return document.querySelectorAll("#compiled-notes-body .ai-answer-ref").length');
  assert.equal(asked, 1);

  await app.eval('main', `
    window.AppState.livePayload = null;
    window.AppState.previewPayload = null;
    document.querySelector('#compiled-notes-body .ai-answer-ref').click();
    return true;`);
  const preview = await until('the preview', () => app.eval('main',
    'return window.AppState.previewPayload && window.AppState.previewPayload.reference'), 30000);
  assert.equal(preview, 'John 3:16');
  assert.equal(await app.eval('main', 'return window.AppState.livePayload'), null);
  assert.equal(await app.eval('main', 'return document.getElementById("status-bar").textContent'), 'Preview: John 3:16');
});
