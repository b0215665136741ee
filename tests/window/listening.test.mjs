// A spoken reference in the real application: the speech events the worker sends to "main"
// (a final transcript, then its spot) move the console to the verse, to preview in preview
// mode and onto the live window in live mode.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until } from './support/app.mjs';
import { openConsole } from './support/console.mjs';

// As the worker emits them: one "speech-heard" per transcript, then one "speech-spot" per
// released reference.
async function speak(app, text, [bookId, chapter, verse]) {
  await app.emit('main', 'speech-heard', { text, final: true, inBook: null });
  await app.emit('main', 'speech-spot', {
    bookId, chapter, verse, verseEnd: null, source: 'Reference', key: `${bookId}.${chapter}.${verse}`,
  });
}

// The live window part needs the output windows' channels ("toggle-live-window"), which this
// build does not have yet; the console side is checked here.
test('heard references navigate the console to the verse and preview it', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());

  await openConsole(app, { ready: 'return window.AppState.books.length > 0 && Boolean(window.App && window.App.ready)' });
  await app.eval('main', 'AppState.audioReadScriptureEnabled = true; AppState.goStraightToLive = false; return true');

  await speak(app, 'John three sixteen', ['JHN', 3, 16]);
  const shown = await until('the preview', () => app.eval('main', `
    const p = AppState.previewPayload;
    return p && p.reference === 'John 3:16' ? { live: AppState.livePayload, book: AppState.lastBookId, chapter: AppState.lastChapter,
      verse: AppState.lastVerse, pane: document.getElementById('preview-text').textContent,
      log: AppState.audioRecognitionHistory.map((e) => e.kind + ': ' + e.text) } : null`));
  assert.equal(shown.live, null);
  assert.match(shown.pane, /For God so loved the world/);
  assert.deepEqual([shown.book, shown.chapter, shown.verse], ['JHN', 3, 16]);
  assert.deepEqual(shown.log.slice(0, 2), ['Scripture: John 3:16', 'Heard: John three sixteen']);
});
