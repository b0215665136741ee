// The verse workspace in the real application: the operator finds John 3:16 in the console,
// sends it live, and the live output window shows it; and the keys between readings, pressed
// through the X server: the arrows after a clear and after a click on a tab, Shift+Escape from a
// drop-down toggle.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until, untilQuick } from './support/app.mjs';
import { openConsole, projectOnFirstDisplay, realClick, realKeys, typeChapter } from './support/console.mjs';

// Start-up opens and shows the console by itself; then its workspace has loaded the
// translations and a chapter.
const WORKSPACE = 'return window.AppState.verseCache.length > 0 && window.AppState.translations.length > 0';

test('John 3:16 picked in the console and sent live appears on the live window', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());

  await app.waitForWindow('splash');
  await openConsole(app, { pageMs: 60000, ready: WORKSPACE });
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

test('real keys: after a clear the arrows step on, a clicked tab leaves them to the verses, Shift+Escape jumps', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await openConsole(app, { pageMs: 60000, ready: WORKSPACE });
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  const live = () => app.eval('main', 'return AppState.livePayload ? AppState.livePayload.reference : null');
  const focused = () => app.eval('main', 'return document.activeElement && document.activeElement.id');

  // Live mode, John 3:3 live by a real click, Escape clears it, Down sends John 3:4.
  await app.eval('main', `
    const toggle = document.getElementById('go-live-toggle');
    if (!toggle.checked) toggle.click();
    return toggle.checked`);
  await realClick(app, '#verse-list .verse-item[data-index="2"] .verse-item-body');
  await untilQuick('John 3:3 live', async () => (await live()) === 'John 3:3');
  await realKeys(app, ['Escape']);
  await untilQuick('live cleared', () => app.eval('main', 'return AppState.livePayload === null'));
  await realKeys(app, ['Down']);
  await untilQuick('John 3:4 live', async () => (await live()) === 'John 3:4');
  await realKeys(app, ['Escape', 'Escape']);
  await untilQuick('all cleared', () => app.eval('main', 'return AppState.livePayload === null && AppState.previewPayload === null'));
  await realKeys(app, ['Up']);
  await untilQuick('John 3:3 live again', async () => (await live()) === 'John 3:3');

  // A click on the Home tab keeps the focus there; Down still steps the verse.
  await realClick(app, '#main-tabs [data-bs-target="#tab-home"]');
  await realKeys(app, ['Down']);
  await untilQuick('John 3:4 live from the tab', async () => (await live()) === 'John 3:4');
  assert.equal(await app.eval('main', 'return document.querySelector("#main-tabs .nav-link.active").textContent'), 'Home');

  // Shift+Escape from the open "Resize text" drop-down, then twice quickly: the Bible box.
  await realClick(app, '#scripture-text-size-toggle');
  await untilQuick('the drop-down open', () => app.eval('main', 'return document.querySelector(".scripture-text-size-menu.show") !== null'));
  await realKeys(app, ['shift+Escape']);
  await untilQuick('Books & Chapters', async () => (await focused()) === 'book-quick-input');
  await new Promise((ok) => setTimeout(ok, 700));
  await realKeys(app, ['shift+Escape', 'shift+Escape'], 120);
  await untilQuick('the Bible box', async () => /^translation-select(-ts-control)?$/.test(await focused()));
  assert.equal(await app.eval('main', 'return document.getElementById("status-bar").textContent'), 'Bible');
  assert.equal(await live(), 'John 3:4', 'the jumps left live alone');
});
