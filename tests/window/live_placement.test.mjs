// Where live output goes on two monitors under openbox (console on display 1, 1920x1080; projector
// on display 2, 1280x720), in the real console with real clicks: whatever it was laid over before,
// shown on the projector it covers the projector; a console moved by live is wholly on the display
// it was moved to, and one the operator dragged there since stays where they put it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { until } from './support/app.mjs';
import { chooseDisplay, consoleWindow, openOnTwoDisplays, outputPane as pane, realClickOn, settledPane, showOnProjector } from './support/console.mjs';

const geometry = (w) => w && [w.x, w.y, w.width, w.height];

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

// Live confirmed onto the console's display while projecting on the projector: the console goes
// to the projector, live covers display 1.
async function confirmOntoConsoleDisplay(app, state, own) {
  await chooseDisplay(app, own.id);
  await until('the question', async () => (await pane(app)).question);
  await realClickOn(app, '.app-dialog-ok');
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

test('live shown on the projector covers it, after it was laid over the console\'s display and hidden', async (t) => {
  const two = await openOnTwoDisplays(t);
  const { app, state, own } = two;
  await showOnProjector(two);
  await confirmOntoConsoleDisplay(app, state, own);

  await realClickOn(app, '#toggle-live-btn');
  await until('live hidden', async () => !(await state()).visible, 30000);
  await until('the console back on display 1', async () => (await app.window('main')).x < 1920, 15000);

  // Back to the projector: laid over it as from a fresh start, and said so (when live covers it
  // only after Show has answered, the console hears it from the follow-up a moment later).
  await showOnProjector(two);
  const said = { question: null, button: 'Hide live output',
    status: `Output target: ${two.projector.label}. Live output is projecting there.` };
  assert.deepEqual(await settledPane(app, said), said);
  assert.ok((await app.window('main')).x < 1920, 'the console stays on display 1');
});

test('a console moved by live fits the projector whole, and one dragged there since stays put by Hide', async (t) => {
  const two = await openOnTwoDisplays(t);
  const { app, state, own } = two;
  await showOnProjector(two);
  await confirmOntoConsoleDisplay(app, state, own);

  // The whole frame on the projector, so the status bar and Clear Live are reachable.
  await until('the console framed on display 2', async () => {
    const f = await consoleFrame(app);
    return f[0] >= 1920 && f[0] + f[2] <= 3200 && f[1] >= 0 && f[1] + f[3] <= 720 ? f : null;
  }, 15000).catch(async () => assert.fail(`the console's frame is off display 2: ${await consoleFrame(app)}`));
  await realClickOn(app, '#main-tabs [data-bs-target="#tab-home"]');
  await realClickOn(app, '#clear-live-btn');
  await until('Clear Live heard', async () => /clear/i.test((await pane(app)).status), 15000);

  // Dragged elsewhere on display 2 by the operator (the window manager moves it), then Hide.
  await app.x('xdotool', 'windowmove', await consoleWindow(app), '2000', '0');
  const dragged = await until('the console where it was dragged', async () => {
    const w = await app.window('main');
    return w.x > 1960 && w.x < 2040 ? w : null;
  }, 15000);
  await realClickOn(app, '#main-tabs [data-bs-target="#tab-settings"]');
  await realClickOn(app, '#toggle-live-btn');
  await until('live hidden', async () => !(await state()).visible, 30000);
  await new Promise((ok) => setTimeout(ok, 1000));
  assert.deepEqual(geometry(await app.window('main')), geometry(dragged));
});
