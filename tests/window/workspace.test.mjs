// The verse workspace in the real application: the operator finds John 3:16 in the console,
// sends it live, and the live output window shows it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until } from './support/app.mjs';
import { projectOnFirstDisplay, typeChapter } from './support/console.mjs';

test('John 3:16 picked in the console and sent live appears on the live window', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());

  await app.waitForWindow('splash');
  // The splash's start-up handshake opens the console; where it does not (yet), ask for it.
  try {
    await app.waitForWindow('main', undefined, 20000);
  } catch (_) {
    await app.request('create-main');
    await app.waitForWindow('main');
  }
  await app.waitForPage('main', 60000);
  // The workspace needs the Bible and output channels of the back end.
  const served = await app.ipc('main', 'get-translations').then(() => true, (err) => !/not available in this build/.test(err.message));
  if (!served) {
    t.skip('this build does not serve the Bible channels yet');
    return;
  }
  await until('the workspace', () => app.eval('main',
    'return window.AppState.verseCache.length > 0 && window.AppState.translations.length > 0'), 60000);
  await app.waitForPage('live', 60000);
  // Put the live output on the (only) display, as the operator does in the output settings.
  await projectOnFirstDisplay(app);

  // The quick finder, Tab, the chapter with Enter: as the operator types it.
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN', focus: true });
  const sent = await app.eval('main', `
    const row = document.querySelector('#verse-list .verse-item[data-index="15"]');
    row.querySelector('.verse-live-btn').click();
    return { reference: AppState.livePayload.reference, pane: document.getElementById('live-text').textContent }`);
  assert.equal(sent.reference, 'John 3:16');
  assert.match(sent.pane, /For God so loved the world/);

  const shown = await until('the live window', async () => {
    const page = await app.eval('live', `return {
      reference: document.getElementById('reference').textContent,
      text: document.getElementById('verse-text').textContent }`);
    return /For God so loved the world/.test(page.text) ? page : null;
  });
  assert.equal(shown.reference, 'John 3:16');
  // The console got the completed payload back and kept its position on the verse.
  const state = await until('update-live', () => app.eval('main',
    'return AppState.livePayload && AppState.livePayload.styles ? { ref: AppState.livePayload.reference, verse: AppState.lastVerse } : null'));
  assert.deepEqual(state, { ref: 'John 3:16', verse: 16 });
  assert.equal(await app.eval('main', 'return document.getElementById("position-label").textContent'), 'John 3:16');
});
