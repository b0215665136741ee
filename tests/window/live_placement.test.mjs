// Where live output goes on two monitors under openbox (console on display 1, 1920x1080; projector
// on display 2, 1280x720), in the real console with real clicks: whatever it was laid over before,
// shown on the projector it covers the projector; a console moved by live is wholly on the display
// it was moved to, and one the operator dragged there since stays where they put it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until } from './support/app.mjs';
import { chooseDisplay, consoleWindow, openConsole, realClickAt } from './support/console.mjs';

const monitors = ['1920x1080', '1280x720'];
// Start-up under load (several copies of the application at once) may take minutes.
const READY = 'await window.App.ready; return AppState.verseCache.length > 0 && AppState.books.length > 0';

const geometry = (w) => w && [w.x, w.y, w.width, w.height];

// A real click at the middle of an element of the console, which must be the one under that point.
async function click(app, selector) {
  const point = await until(`${selector} under its own middle`, () => app.eval('main', `
    const el = document.querySelector(${JSON.stringify(selector)});
    if (!el || el.offsetParent === null) return null;
    // Scrolled to first, as the operator does in a console made smaller to fit a display.
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
    const hit = document.elementFromPoint(x, y);
    return hit && el.contains(hit) ? { x, y } : null`), 15000);
  await realClickAt(app, [point.x, point.y]);
}

const pane = (app) => app.eval('main', `
  const dialog = document.querySelector('.app-dialog-message');
  return {
    status: document.getElementById('status-bar').textContent,
    button: document.getElementById('toggle-live-btn').textContent,
    question: dialog ? dialog.textContent : null,
  }`);

// The console's whole frame (title bar and borders included) as the X server has it: its own
// window grown by the window manager's frame extents.
async function consoleFrame(app) {
  const id = await consoleWindow(app);
  const out = await app.x('xwininfo', '-id', id);
  const read = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(out)[1]);
  const extents = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(await app.x('xprop', '-id', id, '_NET_FRAME_EXTENTS'));
  const [left, right, top, bottom] = extents ? extents.slice(1).map(Number) : [0, 0, 0, 0];
  return [read('Absolute upper-left X') - left, read('Absolute upper-left Y') - top,
    read('Width') + left + right, read('Height') + top + bottom];
}

async function startConsole(t) {
  const app = await startApp({ monitors, windowManager: 'openbox' });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 240000, pageMs: 120000, ready: READY, readyMs: 120000 });
  await app.waitForPage('live', 60000);
  await click(app, '#main-tabs [data-bs-target="#tab-settings"]');
  const state = () => app.ipc('main', 'get-live-output-state');
  const [own, projector] = await app.ipc('main', 'get-displays');
  return { app, state, own, projector };
}

// Live confirmed onto the console's display while projecting on the projector: the console goes
// to the projector, live covers display 1.
async function confirmOntoConsoleDisplay(app, state, own) {
  await chooseDisplay(app, own.id);
  await until('the question', async () => (await pane(app)).question);
  await click(app, '.app-dialog-ok');
  await until('live over display 1', async () => {
    const s = await state();
    return s.projecting && s.displayId === own.id;
  }, 30000);
  assert.deepEqual(geometry(await app.window('live')), [0, 0, 1920, 1080]);
  return until('the console on display 2', async () => {
    const w = await app.window('main');
    return w.x >= 1920 ? w : null;
  }, 15000);
}

async function showOnProjector(app, state, projector) {
  await chooseDisplay(app, projector.id);
  await until('the projector chosen', async () => (await state()).displayId === projector.id);
  await click(app, '#toggle-live-btn');
  await until('live over the projector', async () => (await state()).projecting, 30000);
  assert.deepEqual(geometry(await app.window('live')), [1920, 0, 1280, 720]);
}

test('live shown on the projector covers it, after it was laid over the console\'s display and hidden', async (t) => {
  const { app, state, own, projector } = await startConsole(t);
  await showOnProjector(app, state, projector);
  await confirmOntoConsoleDisplay(app, state, own);

  await click(app, '#toggle-live-btn');
  await until('live hidden', async () => !(await state()).visible, 30000);
  await until('the console back on display 1', async () => (await app.window('main')).x < 1920, 15000);

  // Back to the projector: laid over it as from a fresh start, and said so.
  await showOnProjector(app, state, projector);
  assert.deepEqual(await pane(app), { question: null, button: 'Hide live output',
    status: `Output target: ${projector.label}. Live output is projecting there.` });
  assert.ok((await app.window('main')).x < 1920, 'the console stays on display 1');
});

test('a console moved by live fits the projector whole, and one dragged there since stays put by Hide', async (t) => {
  const { app, state, own, projector } = await startConsole(t);
  await showOnProjector(app, state, projector);
  await confirmOntoConsoleDisplay(app, state, own);

  // The whole frame on the projector, so the status bar and Clear Live are reachable.
  const frame = await until('the console framed on display 2', async () => {
    const f = await consoleFrame(app);
    return f[0] >= 1920 && f[0] + f[2] <= 3200 && f[1] >= 0 && f[1] + f[3] <= 720 ? f : null;
  }, 15000).catch(async () => assert.fail(`the console's frame is off display 2: ${await consoleFrame(app)}`));
  assert.ok(frame[3] <= 720, `${frame}`);
  await click(app, '#main-tabs [data-bs-target="#tab-home"]');
  await click(app, '#clear-live-btn');
  await until('Clear Live heard', async () => /clear/i.test((await pane(app)).status), 15000);

  // Dragged elsewhere on display 2 by the operator (the window manager moves it), then Hide.
  await app.x('xdotool', 'windowmove', await consoleWindow(app), '2000', '0');
  const dragged = await until('the console where it was dragged', async () => {
    const w = await app.window('main');
    return w.x > 1960 && w.x < 2040 ? w : null;
  }, 15000);
  await click(app, '#main-tabs [data-bs-target="#tab-settings"]');
  await click(app, '#toggle-live-btn');
  await until('live hidden', async () => !(await state()).visible, 30000);
  await new Promise((ok) => setTimeout(ok, 1000));
  assert.deepEqual(geometry(await app.window('main')), geometry(dragged));
});
