// The Home tab under the operator's hand, in a real window under openbox: with long content in
// every list, each visible, enabled control of Home and of the notes pane is what a click at its
// middle reaches (the web view's scroll bars float over the lists and take the clicks they cover),
// at 1400x900, 1280x720 and maximised; real clicks on a row's live button send that verse live,
// and Summarise closes the AI menu. After a restart and after a reload the highlighted verse is in
// view.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until, untilAccepted, untilQuick } from './support/app.mjs';
import { consoleWindow, openConsole, realClickAt, typeChapter } from './support/console.mjs';

const READY = 'return window.AppState.verseCache.length > 20 && !!window.CompiledNotes && !!window.BcvNav';

// Long lists from the saved state: bookmarks, a history, a long note being continued, many
// saved notes.
function longLists() {
  const day = 86400000;
  const now = Date.UTC(2026, 0, 4, 10);
  const text = 'For I reckon that the sufferings of this present time are not worthy to be compared with the glory which shall be revealed in us.';
  const verse = (n) => ({ translationId: 'eng_kjv', bookId: 'ROM', bookName: 'Romans', chapter: 8, verse: n, reference: `Romans 8:${n}`, text });
  const body = ['Scriptures referenced', ...Array.from({ length: 40 }, (_, i) => `- Romans 8:${(i % 39) + 1} — ${text}`),
    '', 'Commentary and key points', `- ${'the glory which shall be revealed '.repeat(12)}`].join('\n');
  const notes = Array.from({ length: 20 }, (_, i) => ({
    id: `note-${now - i * day}-abc${String(i).padStart(3, '0')}`, title: `Sunday service, week ${i + 1}`, body,
    createdAt: now - i * day, updatedAt: now - i * day,
  }));
  return {
    aiNotesPanelEnabled: true,
    bookmarks: Array.from({ length: 15 }, (_, i) => verse(i + 1)),
    history: Array.from({ length: 40 }, (_, i) => ({ ...verse((i % 39) + 1), translationShortName: 'KJV', ts: now - i * 60000, kind: i % 3 ? 'preview' : 'live' })),
    savedCompiledNotes: notes,
    activeCompiledNoteId: notes[0].id,
  };
}

// Sizes the console as the window manager does, then waits for the page to have that size.
async function resize(app, id, size) {
  const inner = () => app.eval('main', 'return [innerWidth, innerHeight]');
  if (size === 'maximised') {
    await app.x('wmctrl', '-i', '-r', id, '-b', 'add,maximized_vert,maximized_horz');
    return until('the console maximised', async () => ((await inner())[0] >= 1900 ? inner() : null), 30000);
  }
  await app.x('wmctrl', '-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz');
  let asked = 0;
  return until(`the console at ${size.join('x')}`, async () => {
    const [w, h] = await inner();
    if (w === size[0] && h === size[1]) return [w, h];
    // Leaving the maximised state puts back the old size after a moment; ask again after it.
    asked += 1;
    if (asked % 10 === 1) await app.x('xdotool', 'windowsize', id, String(size[0]), String(size[1]));
    return null;
  }, 30000);
}

const middleOf = (app, selector) => app.eval('main', `
  const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2]`);

// The views of Home checked in turn: each verse list, the navigator's book grid, both panes of
// the AI column and both sub-tabs of the notes.
const VIEWS = {
  'chapter': `Home.showAiSearchColumn(); BcvNav.closeAllPanels(); document.querySelector('#scripture-tabs [data-bs-target="#list-scriptures"]').click();`,
  'book grid': `if (!document.querySelector('.bcv-nav-panel:not([hidden])')) document.querySelector('.bcv-nav-tab').click();`,
  'search results': `BcvNav.closeAllPanels(); document.querySelector('#scripture-tabs [data-bs-target="#list-search"]').click();`,
  'history': `document.querySelector('#scripture-tabs [data-bs-target="#list-history"]').click();`,
  'topic searches': `Home.showAiSearchColumn(); Home.switchAiPanelTab('topic-searches');`,
  'note': `CompiledNotes.showCompiledNotesPanel(); CompiledNotes.switchCompiledNotesSubtab('note');`,
  'saved notes': `CompiledNotes.switchCompiledNotesSubtab('saved');`,
  'chapter without the AI column': `document.getElementById('hide-ai-search-col-btn').click(); document.querySelector('#scripture-tabs [data-bs-target="#list-scriptures"]').click();`,
};

// Every scrolling box of Home to its top or its end.
const scrollAll = (toEnd) => `
  for (const box of document.querySelectorAll('#tab-home *')) {
    if (box.scrollHeight > box.clientHeight && /(auto|scroll)/.test(getComputedStyle(box).overflowY)) box.scrollTop = ${toEnd ? 'box.scrollHeight' : '0'};
  }
  return true`;

// In the page: what is wrong with the controls of Home as they are shown now. A control counts
// when some of it is shown (inside every box that clips it); it must be shown whole across, and
// the element at its middle, when its middle is shown, must be the control or inside it. No box
// may scroll sideways.
const FAULTS = `
  const faults = [];
  const home = document.getElementById('tab-home');
  const name = (e) => {
    const label = (e.getAttribute('aria-label') || e.title || e.textContent || e.value || '').trim().replace(/\\s+/g, ' ').slice(0, 24);
    return e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\\s+/)[0] : '') + (label ? ' "' + label + '"' : '');
  };
  const shownArea = (e) => {
    let box = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (let p = e.parentElement; p && p !== document.documentElement; p = p.parentElement) {
      const style = getComputedStyle(p);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const r = p.getBoundingClientRect();
      const left = r.left + p.clientLeft;
      const top = r.top + p.clientTop;
      box = { left: Math.max(box.left, left), top: Math.max(box.top, top),
        right: Math.min(box.right, left + p.clientWidth), bottom: Math.min(box.bottom, top + p.clientHeight) };
    }
    return box;
  };
  for (const box of home.querySelectorAll('*')) {
    if (/(auto|scroll)/.test(getComputedStyle(box).overflowX) && box.getClientRects().length && box.scrollWidth > box.clientWidth + 1) {
      faults.push(name(box) + ' scrolls sideways by ' + (box.scrollWidth - box.clientWidth) + ' px');
    }
  }
  let checked = 0;
  const controls = home.querySelectorAll('button, input, select, textarea, a[href], [role="button"], [role="tab"], [role="switch"], [tabindex]:not([tabindex="-1"]), .verse-item, .bookmark-item, .history-item');
  for (const c of controls) {
    const r = c.getBoundingClientRect();
    // One pixel or less: kept only for screen readers.
    if (r.width <= 1 || r.height <= 1 || getComputedStyle(c).visibility !== 'visible') continue;
    if (c.disabled || c.closest('[aria-disabled="true"]')) continue;
    const area = shownArea(c);
    if (Math.min(r.right, area.right) <= Math.max(r.left, area.left) || Math.min(r.bottom, area.bottom) <= Math.max(r.top, area.top)) continue;
    if (r.left < area.left - 0.5 || r.right > area.right + 0.5) {
      faults.push(name(c) + ' cut: ' + Math.round(r.left) + '..' + Math.round(r.right) + ' shown in ' + Math.round(area.left) + '..' + Math.round(area.right));
      continue;
    }
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (y < area.top || y >= area.bottom) continue;
    checked += 1;
    const hit = document.elementFromPoint(x, y);
    if (!hit || !c.contains(hit)) faults.push(name(c) + ' at ' + Math.round(x) + ',' + Math.round(y) + ' is under ' + (hit ? name(hit) : 'nothing'));
  }
  return { checked, faults };`;

test('with long lists every control of Home and the notes takes a click at its middle, at three sizes', async (t) => {
  const app = await startApp({ screen: '1920x1080x24', windowManager: 'openbox', config: longLists() });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 180000, pageMs: 120000, ready: READY, readyMs: 120000 });
  // Many search results in both search lists, then a long chapter.
  await app.eval('main', `
    await Home.performUserSearch('love');
    Home.showAiSearchColumn();
    await Home.performAiPanelSearch('love', 'ai');
    return true`);
  await until('the search results', () => app.eval('main', 'return AppState.searchCache.length >= 20 && AppState.aiSearchCache.length >= 10'));
  await typeChapter(app, { book: 'Romans', chapter: 8, bookId: 'ROM' });
  const id = await consoleWindow(app);

  const faults = [];
  for (const [n, size] of [[1400, 900], [1280, 720], 'maximised'].entries()) {
    const at = (await resize(app, id, size)).join('x');
    for (const [view, show] of Object.entries(VIEWS)) {
      await app.eval('main', `${show} return true`);
      for (const end of [false, true]) {
        await app.eval('main', scrollAll(end));
        const seen = await app.eval('main', FAULTS);
        assert.ok(seen.checked > 10, `${at} ${view}: ${seen.checked} controls found`);
        faults.push(...seen.faults.map((f) => `${at} ${view}${end ? ' (scrolled to the end)' : ''}: ${f}`));
      }
    }
    await app.eval('main', scrollAll(false));

    // A real click on the live button of a row in the middle of the chapter.
    const index = 20 + n;
    await app.eval('main', `Home.setActiveVerseItem('scripture', ${index}, true); return true`);
    await realClickAt(app, await middleOf(app, `#verse-list .verse-item[data-index="${index}"] .verse-live-btn`), id);
    await untilQuick('the verse live', () => app.eval('main',
      `return AppState.livePayload && AppState.livePayload.reference === 'Romans 8:${index + 1}'`), 15000)
      .catch(() => faults.push(`${at}: a click on the live button of Romans 8:${index + 1} sent nothing live`));
  }
  assert.deepEqual(faults, []);

  // Summarise chosen from the AI menu with real clicks: the menu closes (the note stays, without
  // a model to ask).
  await app.eval('main', `${VIEWS.note} document.querySelector('.home-col3 > .app-card').scrollTop = 1e6; return true`);
  await realClickAt(app, await middleOf(app, '#compiled-notes-ai-btn'), id);
  await untilQuick('the AI menu open', () => app.eval('main', 'return !!document.querySelector("#compiled-notes-ai-btn + .dropdown-menu.show")'));
  await realClickAt(app, await middleOf(app, '#compiled-notes-summarize-btn'), id);
  await untilQuick('the answer', () => app.eval('main', 'return !document.getElementById("compiled-notes-ai-btn").disabled'));
  assert.deepEqual(await app.eval('main', `return [!!document.querySelector('.compiled-notes-bar .dropdown-menu.show'),
    document.getElementById('compiled-notes-ai-btn').getAttribute('aria-expanded')]`), [false, 'false']);
});

// In the page: the highlighted row of the chapter and whether it lies inside the list's view.
const HIGHLIGHT = `
  const list = document.getElementById('verse-list');
  const row = list.querySelector('.verse-item.active');
  if (!row) return null;
  const l = list.getBoundingClientRect();
  const r = row.getBoundingClientRect();
  return { index: Number(row.dataset.index), inView: r.top >= l.top && r.bottom <= l.bottom }`;

test('after a restart and after a reload the highlighted verse is in view', async (t) => {
  const app = await startApp({ config: { lastBookId: 'ROM', lastChapter: 8, lastVerse: 30 } });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 180000, pageMs: 120000, ready: READY, readyMs: 120000 });
  const inView = (what, index) => untilAccepted(what, () => app.eval('main', HIGHLIGHT),
    (seen) => seen && seen.index === index && seen.inView, 30000);
  await inView('Romans 8:30 highlighted in view', 29);

  // Another verse previewed, the list scrolled back to its top, and the page reloaded.
  await app.eval('main', `document.querySelector('#verse-list .verse-item[data-index="35"] .verse-preview-btn').click(); return true`);
  await until('the position saved', async () => (await app.ipc('main', 'get-app-state')).lastVerse === 36);
  await app.eval('main', `document.getElementById('verse-list').scrollTop = 0;
    window.__beforeReload = true;
    setTimeout(() => location.reload(), 0);
    return true`);
  await until('the page reloaded', () => app.eval('main', `return !window.__beforeReload && ${READY.replace(/^return /, '')}`), 120000);
  await inView('Romans 8:36 highlighted in view', 35);
});
