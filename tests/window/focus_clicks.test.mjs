// Real clicks right after the Bible box had the focus, in a real window under openbox: the
// translation picked with the mouse leaves the focus in the box; a click at the middle of each
// control of Home, as the operator sees it then, reaches that control. (A box that grew while
// focused would shrink under the press, move the control away before the release, and lose the
// click.)
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, untilQuick } from './support/app.mjs';
import { consoleWindow, openConsole, realClickAt, realClickOn, typeChapter, WORKSPACE_READY } from './support/console.mjs';

const middleOf = (app, selector) => app.eval('main', `
  const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2]`);

// The Bible box: the select-with-autocomplete widget put beside the translation select.
const BOX = '#translation-select + .ts-wrapper';

// [control, what shows that the click reached it, what puts Home back afterwards, and what
// shows that it is back]
const CONTROLS = [
  ['#go-btn', 'return AppState.previewPayload !== null', ''],
  // Shown once its filter has the focus (a modal still opening ignores hide).
  ['#open-books-modal-btn', 'return document.activeElement.id === "books-modal-search"',
    'const modal = bootstrap.Modal.getInstance(document.getElementById("books-modal")); if (modal) modal.hide();',
    'return !document.querySelector("#books-modal.show, .modal-backdrop") && !document.body.classList.contains("modal-open")'],
  ['#book-quick-input', 'return document.activeElement.id === "book-quick-input"', ''],
  ['#chapter-input', 'return document.activeElement.id === "chapter-input"', ''],
  ['#verse-input', 'return document.activeElement.id === "verse-input"', ''],
  ['#search-input', 'return document.activeElement.id === "search-input"', ''],
  ['#search-btn', 'return document.querySelector("#scripture-tabs [data-bs-target=\\"#list-search\\"]").classList.contains("active")',
    'document.querySelector("#scripture-tabs [data-bs-target=\\"#list-scriptures\\"]").click();'],
  ['.bcv-nav-tab[data-panel="books"]', 'return !document.querySelector(".bcv-nav-panel[data-panel=\\"books\\"]").hidden',
    'BcvNav.closeAllPanels();'],
  ['#verse-list .verse-item[data-index="4"] .verse-preview-btn',
    'return AppState.previewPayload !== null && AppState.previewPayload.verse === 5', ''],
  ['#scripture-tabs [data-bs-target="#list-history"]',
    'return document.querySelector("#scripture-tabs [data-bs-target=\\"#list-history\\"]").classList.contains("active")',
    'document.querySelector("#scripture-tabs [data-bs-target=\\"#list-scriptures\\"]").click();'],
];

test('right after the Bible box had the focus, a real click at the middle of each control of Home reaches it', async (t) => {
  const app = await startApp({ screen: '1366x768x24', windowManager: 'openbox' });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 180000, pageMs: 120000, ready: WORKSPACE_READY, readyMs: 120000 });
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  const id = await consoleWindow(app);
  await app.eval('main', `document.getElementById('search-input').value = 'love';
    window.__clicked = [];
    document.addEventListener('click', (e) => { window.__clicked.push(e.target); }, true);
    return true`);

  const lost = [];
  for (const [selector, reached, reset, settled] of CONTROLS) {
    // The current translation picked again with the mouse: its list closes, the box keeps the focus.
    const translation = await app.eval('main', 'return AppState.translationId');
    await realClickOn(app, `${BOX} > .ts-control`);
    await realClickOn(app, `#translation-select-ts-dropdown .option[data-value="${translation}"]`);
    await untilQuick('the Bible box focused, its list closed', () => app.eval('main', `
      const box = document.querySelector(${JSON.stringify(BOX)});
      return box.classList.contains('focus') && !box.classList.contains('dropdown-active')`));
    await app.eval('main', 'AppState.previewPayload = null; window.__clicked = []; return true');

    await realClickAt(app, await middleOf(app, selector), id);
    const ok = await untilQuick(`the click on ${selector}`, () => app.eval('main', `
      const control = document.querySelector(${JSON.stringify(selector)});
      if (!window.__clicked.some((target) => control.contains(target))) return null;
      ${reached}`), 5000).then(() => true, () => false);
    if (!ok) lost.push(selector);
    await app.eval('main', `${reset} return true`);
    if (settled) await untilQuick(`Home back after ${selector}`, () => app.eval('main', settled), 15000);
  }
  assert.deepEqual(lost, []);
});
