// What the congregation sees, in the real application: with John 3:16 live, sermon sentences
// that only sound like commands and a word search in Live mode leave the live window showing
// John 3:16; a live window switched off and on again shows what went live meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until } from './support/app.mjs';
import { openConsole, projectOnFirstDisplay, typeChapter } from './support/console.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const liveWindow = (app) => app.eval('live', `return {
  ref: document.getElementById('reference').textContent,
  text: document.getElementById('verse-text').textContent }`);

// The console up, the live output projected over the only display, John 3:16 sent live from its row.
async function consoleWithJohn316Live(app) {
  await openConsole(app, {
    pageMs: 60000, ready: 'await window.App.ready; return AppState.verseCache.length > 0 && AppState.books.length > 0' });
  await app.waitForPage('live', 60000);
  await projectOnFirstDisplay(app);
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  await app.eval('main', `document.querySelector('#verse-list .verse-item[data-index="15"] .verse-live-btn').click(); return true`);
  const shown = await until('John 3:16 on the live window', async () => {
    const page = await liveWindow(app);
    return page.ref === 'John 3:16' ? page : null;
  });
  assert.match(shown.text, /For God so loved the world/);
}

test('with John 3:16 live, sermon sentences and a word search in Live mode leave it on the live window', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await consoleWithJohn316Live(app);

  // Listening on, as the worker reports two final transcripts of the sermon.
  await app.eval('main', 'AppState.audioReadScriptureEnabled = true; return true');
  for (const text of ['it is clear that God loves you', 'the next chapter of your life begins today']) {
    await app.emit('main', 'speech-heard', { text, final: true, inBook: null });
  }
  await app.eval('main', 'await window.NativeSpeech.enqueue(() => {}); return true');

  // Live mode on (the verse in preview is John 3:16 already), then a word search typed in Home.
  await app.eval('main', `document.getElementById('go-live-toggle').click(); return AppState.goStraightToLive`);
  await app.eval('main', `
    const input = document.getElementById('search-input');
    input.value = 'living water';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    return true`);
  const found = await until('the search results', () => app.eval('main',
    'return AppState.searchCache.length > 0 ? { first: AppState.previewPayload && AppState.previewPayload.reference } : null'));
  assert.notEqual(found.first, 'John 3:16', 'the search previewed its first hit');

  // Give any stray send time to arrive, then look at what the congregation sees.
  await sleep(1500);
  const page = await liveWindow(app);
  assert.equal(page.ref, 'John 3:16');
  assert.match(page.text, /For God so loved the world/);
  const console = await app.eval('main', `return {
    live: AppState.livePayload && AppState.livePayload.reference,
    status: document.getElementById('status-bar').textContent }`);
  assert.equal(console.live, 'John 3:16');
  assert.doesNotMatch(console.status, /cleared/i);
});

test('a live window switched off and on again shows what went live and what was cleared meanwhile', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await consoleWithJohn316Live(app);

  // Projector off; Romans 8:28 goes live while it is off; projector on again.
  assert.equal((await app.ipc('main', 'toggle-live-window', false)).projecting, false);
  await app.ipc('main', 'send-to-live', {
    translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'ROM', bookName: 'Romans', chapter: 8, verse: 28,
    text: 'And we know that all things work together for good', reference: 'Romans 8:28',
  });
  assert.equal((await liveWindow(app)).ref, 'John 3:16', 'a hidden window is not sent verses');
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
  await until('Romans 8:28 on the live window', async () => (await liveWindow(app)).ref === 'Romans 8:28');

  // Cleared while off: shown again, the window is empty.
  assert.equal((await app.ipc('main', 'toggle-live-window', false)).projecting, false);
  await app.ipc('main', 'clear-live-output');
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
  await until('an empty live window', async () => (await liveWindow(app)).ref === '');

  // A reload of the page asks again as well.
  await app.ipc('main', 'send-to-live', {
    translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John', chapter: 11, verse: 35,
    text: 'Jesus wept.', reference: 'John 11:35',
  });
  await until('John 11:35', async () => (await liveWindow(app)).ref === 'John 11:35');
  await app.eval('live', 'setTimeout(() => location.reload(), 0); return true');
  await sleep(500);
  await app.waitForPage('live', 60000);
  await until('John 11:35 after the reload', async () => (await liveWindow(app)).ref === 'John 11:35');
});
