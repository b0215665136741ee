// The console of a started app as the window tests reach it: the window up, the page loaded
// with its bridge, the workspace ready; the live output projected over the only display; a
// chapter opened by typing in the quick finder; real clicks and keys through the X server, with
// or without a window manager.
import assert from 'node:assert/strict';

import { startApp, until } from './app.mjs';

// Waits for the "main" window (shown, unless `visible` is false: then only created) within
// `windowMs`, for its page within `pageMs` (the harness's default when absent), and then, when
// `ready` (the body of an async function run in the page) is given, polls it for `readyMs` until
// it answers something truthy, waiting for `what`. Answers that last answer.
export async function openConsole(app, {
  visible = true, windowMs = 90000, pageMs, ready, what = 'the workspace', readyMs = 60000,
} = {}) {
  await app.waitForWindow('main', visible ? (w) => w.visible : undefined, windowMs);
  await app.waitForPage('main', pageMs);
  if (ready) return until(what, () => app.eval('main', ready), readyMs);
  return undefined;
}

// Settings › AI System with its model lists open, as the operator reaches them.
export const showAiSystem = (app) => app.eval('main', `
  document.querySelector('#main-tabs [data-bs-target="#tab-settings"]').click();
  document.querySelector('#settings-tabs [data-bs-target="#settings-ai-system"]').click();
  document.getElementById('ai-system-advanced').open = true;
  return true;`);

// Puts the live output on the machine's first display and shows it, as the operator does in the
// output settings.
export async function projectOnFirstDisplay(app) {
  const [display] = await app.ipc('main', 'get-displays');
  assert.equal((await app.ipc('main', 'set-live-display', display.id)).ok, true);
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
}

// The quick finder, Tab, the chapter with Enter, as the operator types it (with `focus`, the
// finder is focused first, as a click would); then waits until the verse list holds that
// chapter of `bookId`.
export async function typeChapter(app, { book, chapter, bookId, focus = false }) {
  await app.eval('main', `
    const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    const quick = document.getElementById('book-quick-input');${focus ? '\n    quick.focus();' : ''}
    quick.value = ${JSON.stringify(book)};
    quick.dispatchEvent(new Event('input', { bubbles: true }));
    key(quick, 'Tab');
    const chapter = document.getElementById('chapter-input');
    chapter.value = ${JSON.stringify(String(chapter))};
    key(chapter, 'Enter');
    return true`);
  await until(`${book} ${chapter}`, () => app.eval('main',
    `const r = AppState.verseCache; return r.length > 20 && r[0].bookId === ${JSON.stringify(bookId)} && r[0].chapterNumber === ${chapter}`));
}

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// The console's own X window, wherever a window manager has put it: its frame carries no name,
// and the toolkit's other windows with its title are not mapped. A window going away under the
// search makes it fail, and it is simply asked again.
export async function consoleWindow(app) {
  return until('the console\'s X window', async () => {
    const found = (await app.x('xdotool', 'search', '--onlyvisible', '--name', '^Selvane Bible App$')).trim().split('\n');
    return found.length === 1 && found[0] ? found[0] : null;
  }, 15000);
}

// A real click at a point of the console's page (`[x, y]` from its top left corner): the pointer
// is moved there over the console's own X window (`id`, looked up when absent), so a window
// manager's title bar does not shift it; then wait, press, release.
export async function realClickAt(app, [x, y], id) {
  const win = id || await consoleWindow(app);
  await app.x('xdotool', 'mousemove', '--window', win, '--sync', String(Math.round(x)), String(Math.round(y)));
  await sleep(150);
  await app.x('xdotool', 'mousedown', '1');
  await sleep(50);
  await app.x('xdotool', 'mouseup', '1');
}

// A real click on the middle of an element of the console.
export async function realClick(app, selector, id) {
  const box = await app.eval('main', `
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];`);
  await realClickAt(app, box, id);
}

// Real key presses (xdotool key names, for example 'Down' or 'shift+Escape'), sent by the X
// server to the window that has the keyboard, `delayMs` apart.
export async function realKeys(app, keys, delayMs = 60) {
  await app.x('xdotool', 'key', '--clearmodifiers', '--delay', String(delayMs), ...keys);
}

// Picks `value` (a display's id, or '' for None) in the Output pane's display box, as the
// operator does.
export const chooseDisplay = (app, value) => app.eval('main', `
  const box = document.getElementById('display-select');
  box.value = ${JSON.stringify(String(value))};
  box.dispatchEvent(new Event('change', { bubbles: true }));
  return true`);

// A real click at the middle of an element of the console, scrolled into view first as the
// operator would in a console made smaller to fit a display; waits until the element is the one
// under that point (nothing covers it, a dialog or a backdrop).
export async function realClickOn(app, selector, ms = 15000) {
  const point = await until(`${selector} under its own middle`, () => app.eval('main', `
    const el = document.querySelector(${JSON.stringify(selector)});
    if (!el || el.offsetParent === null) return null;
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
    const hit = document.elementFromPoint(x, y);
    return hit && el.contains(hit) ? { x, y } : null`), ms);
  await realClickAt(app, [point.x, point.y]);
}

// The workspace ready, as openConsole's `ready` polls it: the app started, the books listed and
// a chapter's verses loaded. Start-up under load (several copies of the application at once) may
// take minutes.
export const WORKSPACE_READY = 'await window.App.ready; return AppState.verseCache.length > 0 && AppState.books.length > 0';

// The console on display 1 of two monitors under openbox (1920x1080, and a 1280x720 projector on
// its right), its Settings tab open by a real click. Answers {app, state (reads the live state),
// own, projector (the two display records)}; the app ends with the test `t`.
export async function openOnTwoDisplays(t) {
  const app = await startApp({ monitors: ['1920x1080', '1280x720'], windowManager: 'openbox' });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 240000, pageMs: 120000, ready: WORKSPACE_READY, readyMs: 120000 });
  await app.waitForPage('live', 60000);
  await realClickOn(app, '#main-tabs [data-bs-target="#tab-settings"]');
  const state = () => app.ipc('main', 'get-live-output-state');
  const [own, projector] = await app.ipc('main', 'get-displays');
  return { app, state, own, projector };
}

// Live output shown on the projector as the operator does: chosen in the display box, then a real
// click on Show; answers once live covers the projector.
export async function showOnProjector({ app, state, projector }) {
  await chooseDisplay(app, projector.id);
  await until('the projector chosen', async () => (await state()).displayId === projector.id);
  await realClickOn(app, '#toggle-live-btn');
  await until('live over the projector', async () => (await state()).projecting, 30000);
  const live = await app.window('live');
  assert.deepEqual([live.x, live.y, live.width, live.height], [1920, 0, 1280, 720]);
}

// What the Output pane tells the operator: the status line, the show button's text and the
// question of an open in-page dialog (null without one).
export const outputPane = (app) => app.eval('main', `
  const dialog = document.querySelector('.app-dialog-message');
  return {
    status: document.getElementById('status-bar').textContent,
    button: document.getElementById('toggle-live-btn').textContent,
    question: dialog ? dialog.textContent : null,
  }`);

// The Output pane once it says `want`, or as it is after `ms`: the window may already be where it
// goes while the reply that words it (or the follow-up after it) is still on its way to the page.
export async function settledPane(app, want, ms = 15000) {
  const same = (now) => Object.keys(want).every((key) => now[key] === want[key]);
  return until('the Output pane saying so', async () => {
    const now = await outputPane(app);
    return same(now) ? now : null;
  }, ms).catch(() => outputPane(app));
}
