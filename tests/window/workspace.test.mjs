// The verse workspace in the real application: the operator finds John 3:16 in the console,
// sends it live, and the live output window shows it; and the keys between readings, pressed
// through the X server: the arrows after a clear and after a click on a tab, Shift+Escape from a
// drop-down toggle; an Escape that only closes a list, menu or panel; Down after a word search,
// after the star and the notes button, and a reference typed into quick find or the word search.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until, untilQuick } from './support/app.mjs';
import { openConsole, projectOnFirstDisplay, realClick, realKeys, typeChapter } from './support/console.mjs';

// Start-up opens and shows the console by itself; then its workspace has loaded the
// translations and a chapter.
const WORKSPACE = 'return window.AppState.verseCache.length > 0 && window.AppState.translations.length > 0';

// The console's live verse, and the place its label, quick find, navigator and highlight show.
const liveReference = (app) => app.eval('main', 'return AppState.livePayload ? AppState.livePayload.reference : null');
const placeShown = (app) => app.eval('main', `return {
  label: document.getElementById('position-label').textContent,
  quick: document.getElementById('book-quick-input').value,
  navigator: [...document.querySelectorAll('#bcv-nav .bcv-nav-tab-value')].map((v) => v.textContent).join(' '),
  highlighted: [...document.querySelectorAll('#verse-list .verse-item.active')].map((r) => r.dataset.index).join() }`);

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

// Presses `key` twice, 60 ms apart, until `done` holds. A loaded machine may hand the page the
// second press more than 450 ms after the first, which the console rightly takes as two single
// presses; the pair is then pressed again, after a pause that grows each time so that the work
// the last presses started is done (at most eight times).
async function pressTwiceQuickly(app, key, done) {
  await app.eval('main', `window.__presses = [];
    window.addEventListener('keydown', (e) => { if (e.key === ${JSON.stringify(key)}) window.__presses.push(Date.now()); }, true);
    return true`);
  for (let attempt = 1; ; attempt += 1) {
    await realKeys(app, [key, key]);
    const [first, second] = await untilQuick(`both ${key} presses`, () => app.eval('main',
      'return window.__presses.length >= 2 ? window.__presses.splice(0) : null'));
    if (second - first <= 400) {
      await untilQuick(`${key} twice quickly`, done);
      return;
    }
    assert.ok(attempt < 8, `the page got every pair of ${key} presses more than 400 ms apart`);
    await new Promise((resolve) => { setTimeout(resolve, 250 * attempt); });
  }
}

test('real keys: after a clear the arrows step on, a clicked tab leaves them to the verses, Shift+Escape jumps', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await openConsole(app, { pageMs: 60000, ready: WORKSPACE });
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  const live = () => liveReference(app);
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
  await pressTwiceQuickly(app, 'Escape',
    () => app.eval('main', 'return AppState.livePayload === null && AppState.previewPayload === null'));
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

// Text typed into a field with real keys (what was there replaced), then Return; waits until
// `reference` is in preview.
async function typeAndEnter(app, field, text, reference) {
  await realClick(app, field);
  await realKeys(app, ['ctrl+a']);
  await app.x('xdotool', 'type', '--delay', '40', text);
  await realKeys(app, ['Return']);
  if (reference) {
    await until(`${reference} in preview`, () => app.eval('main',
      `return Boolean(AppState.previewPayload && AppState.previewPayload.reference === ${JSON.stringify(reference)})`));
  }
}

// The live window's verse text, as the congregation sees it.
const onScreen = (app) => app.eval('live', 'return document.getElementById("verse-text").textContent');

test('real keys: an Escape that closes the Bible box, a menu or a navigator panel leaves live alone', async (t) => {
  // As in a service: the console on the first monitor, the live output on the second.
  const app = await startApp({ monitors: ['1600x900', '1280x720'] });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 240000, pageMs: 120000, ready: WORKSPACE, readyMs: 120000 });
  await app.waitForPage('live', 60000);
  const [, projector] = await app.ipc('main', 'get-displays');
  assert.equal((await app.ipc('main', 'set-live-display', projector.id)).ok, true);
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  const live = () => liveReference(app);
  const sendLive = async () => {
    await app.eval('main', `document.querySelector('#verse-list .verse-item[data-index="2"] .verse-live-btn').click(); return true`);
    await until('John 3:3 on the live window', async () => /Except a man be born again/.test(await onScreen(app)));
  };
  const open = (selector) => `const e = document.querySelector(${JSON.stringify(selector)}); return Boolean(e && e.offsetParent !== null)`;
  const starts = {
    'the Bible box': ['#translation-select + .ts-wrapper .ts-control', '#translation-select + .ts-wrapper .ts-dropdown'],
    'Resize text': ['#scripture-text-size-toggle', '.scripture-text-size-menu.show'],
    'the navigator\'s Books': ['#bcv-nav .bcv-nav-tab[data-panel="books"]', '#bcv-nav .bcv-nav-panel[data-panel="books"]'],
    'the navigator\'s Verses': ['#bcv-nav .bcv-nav-tab[data-panel="verses"]', '#bcv-nav .bcv-nav-panel[data-panel="verses"]'],
  };
  for (const [name, [control, list]] of Object.entries(starts)) {
    await sendLive();
    await new Promise((ok) => setTimeout(ok, 600));  // past the double-Escape window
    await realClick(app, control);
    await until(`${name} open`, () => app.eval('main', open(list)), 10000);
    await realKeys(app, ['Escape']);
    await until(`${name} closed`, async () => !(await app.eval('main', open(list))), 10000);
    // No clear went out: the back end answers in the order of the console's calls, so what it
    // holds live now is what that key left live.
    assert.equal(await live(), 'John 3:3', `${name}: live stays`);
    assert.equal((await app.ipc('main', 'get-live-verse')).reference, 'John 3:3', `${name}: the projector keeps the verse`);
    assert.match(await onScreen(app), /Except a man be born again/, `${name}: the live window keeps the verse`);
    await realKeys(app, ['Escape']);
    await untilQuick(`${name}: the next Escape clears live`, async () => (await live()) === null);
    await until('the live window cleared', async () => !/born again/.test(await onScreen(app)));
    assert.equal(await app.eval('main', 'return AppState.previewPayload && AppState.previewPayload.reference'),
      'John 3:3', `${name}: a single clear, not a double`);
  }
  // With the caret in a text field Escape still clears live.
  await sendLive();
  await realClick(app, '#search-input');
  await realKeys(app, ['Escape']);
  await untilQuick('live cleared from the search field', async () => (await live()) === null);
});

test('real keys: after a word search, Down steps on from the verse live, and the position shows the list', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await openConsole(app, { pageMs: 60000, ready: WORKSPACE });
  await app.eval('main', `
    const quick = document.getElementById('book-quick-input');
    quick.value = 'Psalms';
    quick.dispatchEvent(new Event('input', { bubbles: true }));
    quick.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true }));
    const chapter = document.getElementById('chapter-input');
    chapter.value = '23';
    chapter.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    const toggle = document.getElementById('go-live-toggle');
    if (!toggle.checked) toggle.click();
    return true`);
  await until('Psalm 23', () => app.eval('main',
    'const r = AppState.verseCache; return r.length === 6 && r[0].bookId === "PSA" && r[0].chapterNumber === 23'));
  const live = () => liveReference(app);
  const shown = () => placeShown(app);

  await realClick(app, '#verse-list .verse-item[data-index="2"] .verse-item-body');
  await untilQuick('Psalms 23:3 live', async () => (await live()) === 'Psalms 23:3');
  await typeAndEnter(app, '#search-input', 'shepherd');
  await until('the search results', () => app.eval('main',
    'return AppState.searchCache.length > 0 && AppState.previewPayload && AppState.previewPayload.reference === "Genesis 46:32"'));
  assert.equal(await live(), 'Psalms 23:3', 'a search sends nothing live');

  await realClick(app, '#scripture-tabs [data-bs-target="#list-scriptures"]');
  await untilQuick('the Scriptures tab', () => app.eval('main',
    'return document.getElementById("list-scriptures").classList.contains("active")'));
  assert.deepEqual(await shown(), { label: 'Psalms 23:3', quick: 'Psalms', navigator: 'Psalms Ch 23 v3', highlighted: '2' });
  await realKeys(app, ['Down']);
  await untilQuick('Psalms 23:4 live', async () => (await live()) === 'Psalms 23:4');
  assert.deepEqual(await shown(), { label: 'Psalms 23:4', quick: 'Psalms', navigator: 'Psalms Ch 23 v4', highlighted: '3' });
});

test('real keys: the star and the notes button leave the place alone, Down steps on from the verse live; quick find goes to a typed verse', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await openConsole(app, { pageMs: 60000, ready: WORKSPACE });
  await typeChapter(app, { book: 'Psalms', chapter: 119, bookId: 'PSA' });
  await app.eval('main', `const toggle = document.getElementById('go-live-toggle'); if (!toggle.checked) toggle.click(); return true`);
  const live = () => liveReference(app);
  const shown = () => placeShown(app);
  const inView = (index) => app.eval('main', `document.querySelector('#verse-list .verse-item[data-index="${index}"]')
    .scrollIntoView({ block: 'center' }); return true`);
  const taskbar = () => app.eval('main', `return ['clear-all-btn', 'clear-live-btn'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; })`);
  const buttons = await taskbar();

  await inView(99);
  await realClick(app, '#verse-list .verse-item[data-index="99"] .verse-item-body');
  await until('Psalms 119:100 live', async () => (await live()) === 'Psalms 119:100');
  const at100 = { label: 'Psalms 119:100', quick: 'Psalms', navigator: 'Psalms Ch 119 v100', highlighted: '99' };
  assert.deepEqual(await shown(), at100);
  for (const button of ['.verse-notes-btn', '.verse-bookmark-btn']) {
    // A note's first verse opens the AI column, which moves the rows.
    await inView(30);
    await app.eval('main', `window.setStatus(''); return true`);
    await realClick(app, `#verse-list .verse-item[data-index="30"] ${button}`);
    await until(`${button} done`, () => app.eval('main', `return document.getElementById('status-bar').textContent !== ''`), 10000);
    assert.deepEqual(await shown(), at100, button);
    assert.equal(await live(), 'Psalms 119:100', button);
  }
  assert.equal(await app.eval('main', 'return window.Bookmarks.getBookmarks().map((b) => b.reference).join()'), 'Psalms 119:31');
  await realKeys(app, ['Down']);
  await untilQuick('Psalms 119:101 live', async () => (await live()) === 'Psalms 119:101');
  assert.deepEqual(await shown(), { label: 'Psalms 119:101', quick: 'Psalms', navigator: 'Psalms Ch 119 v101', highlighted: '100' });

  // A verse typed into quick find is previewed there; live stays.
  await typeAndEnter(app, '#book-quick-input', 'john 3:16', 'John 3:16');
  assert.deepEqual(await shown(), { label: 'John 3:16', quick: 'John', navigator: 'John Ch 3 v16', highlighted: '15' });
  assert.equal(await live(), 'Psalms 119:101');

  // A word search whose text is a reference as the back end's finder reads it finds that
  // passage first (previewed; live stays).
  await typeAndEnter(app, '#search-input', 'first john 4 8', '1 John 4:8');
  assert.equal(await app.eval('main', `return document.querySelector('#results-list .verse-item .verse-item-prefix').textContent`),
    '1 John 4:8 — ');
  assert.equal(await live(), 'Psalms 119:101');

  // A long status line gives way; the clear buttons keep their size.
  await app.eval('main', `window.setStatus('Bookmarks saved to profile: ' + 'Sunday morning service with the youth choir '.repeat(6)); return true`);
  assert.deepEqual(await taskbar(), buttons);
});
