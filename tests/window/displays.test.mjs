// The live output under a real window manager (openbox) on two monitors of a real X server:
// minimised or hidden for show desktop it is reported as not projecting and comes back when
// shown; it keeps out of the taskbar and the pager; a projector unplugged takes it away with the
// console told so, and plugged back in gets it again; a console reaching onto the projector is
// moved wholly off it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { fixturePages, startApp, untilAccepted as until } from './support/app.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
// Display 1 (DUMMY0) at 0,0 and the projector, display 2 (DUMMY1), to its right.
const monitors = ['1600x900', '1280x720'];
const projector = { x: 1600, y: 0, width: 1280, height: 720 };

const geometry = (w) => w && [w.x, w.y, w.width, w.height];

// The app with its console shown (the fixture pages run no start-up handshake of their own).
async function startOnTwoMonitors(t) {
  const app = await startApp({ pages: fixturePages, monitors, windowManager: 'openbox' });
  t.after(() => app.stop());
  await app.waitForPage('live');
  await app.request('create-main');
  await app.waitForPage('main');
  await app.ipc('main', 'splash-finished');
  await app.waitForWindow('main', (w) => w.visible && !w.minimized);
  await until('the splash gone', () => app.window('splash'), (w) => w === undefined);
  const displays = await app.ipc('main', 'get-displays');
  assert.deepEqual(displays.map((d) => d.label), ['Display 1: DUMMY0 — 1600×900 (Primary)', 'Display 2: DUMMY1 — 1280×720']);
  return { app, chosen: displays[1].id };
}

// The one visible X window of that title (openbox frames carry no name of their own). The search
// walks the window tree and fails when a window goes away under it; it is simply asked again.
async function xWindow(app, title) {
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      const found = (await app.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`)).trim().split('\n');
      if (found.length === 1 && found[0]) return found[0];
      if (Date.now() > deadline) assert.fail(`one window named ${title}, got ${found}`);
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await sleep(100);
  }
}

test('minimised or hidden for show desktop, live is not projecting until it is shown again', async (t) => {
  const { app, chosen } = await startOnTwoMonitors(t);
  const state = () => app.ipc('main', 'get-live-output-state');

  assert.equal((await app.ipc('main', 'set-live-display', chosen)).ok, true);
  const shown = await app.ipc('main', 'toggle-live-window', true);
  assert.equal(shown.projecting, true);
  assert.deepEqual(geometry(await app.window('live')), [1600, 0, 1280, 720]);
  const id = await xWindow(app, 'Live Output');
  const hints = await app.x('xprop', '-id', id, '_NET_WM_STATE');
  for (const hint of ['_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER', '_NET_WM_STATE_ABOVE']) {
    assert.ok(hints.includes(hint), `${hint} in ${hints}`);
  }

  // Each way the operator may ask for it again brings it back from minimised.
  const askAgain = [
    ['toggle-live-window', true],
    ['set-live-display', chosen],
  ];
  for (const [channel, arg] of askAgain) {
    await app.x('xdotool', 'windowminimize', id);
    await until('live reported minimised', state, (s) => !s.projecting && !s.visible);
    assert.equal((await app.window('live')).minimized, true);
    const reply = await app.ipc('main', channel, arg);
    assert.equal(reply.projecting, true, `${channel} restores it`);
    const live = await app.window('live');
    assert.equal(live.minimized, false);
    assert.deepEqual(geometry(live), [1600, 0, 1280, 720]);
    assert.match(await app.x('xprop', '-id', id, 'WM_STATE'), /window state: Normal/);
  }
  // Off and on again too.
  await app.x('xdotool', 'windowminimize', id);
  await until('live reported minimised', state, (s) => !s.projecting);
  assert.equal((await app.ipc('main', 'toggle-live-window', false)).visible, false);
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);

  // Show desktop (as a taskbar's button asks for it) hides every ordinary window; showing live
  // ends it.
  await app.x('wmctrl', '-k', 'on');
  await until('live reported hidden by show desktop', state, (s) => !s.projecting);
  assert.match(await app.x('xprop', '-root', '_NET_SHOWING_DESKTOP'), /= 1/);
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
  // The window manager maps the windows again before it clears its flag on the root window.
  await until('show desktop ended', () => app.x('xprop', '-root', '_NET_SHOWING_DESKTOP'), (s) => /= 0/.test(s), 5000);
  assert.equal((await app.window('live')).minimized, false);
});

test('an unplugged projector takes live away with the console told, and replugged gets it back', async (t) => {
  const { app, chosen } = await startOnTwoMonitors(t);
  await app.eval('main', `
    window.__told = [];
    await window.__selvane__.listen('live-output-changed', (state) => window.__told.push(state));
    return true`);
  const told = () => app.eval('main', 'return window.__told');
  const state = () => app.ipc('main', 'get-live-output-state');

  // The console reaches onto the projector, mostly on display 1.
  const mainId = await xWindow(app, 'Selvane Bible App');
  await app.x('xdotool', 'windowmove', mainId, '500', '60');
  await until('the console straddling both displays', () => app.window('main'), (w) => w.x + w.width > 1600);

  assert.equal((await app.ipc('main', 'set-live-display', chosen)).ok, true);
  assert.equal((await app.ipc('main', 'toggle-live-window', true)).projecting, true);
  const main = await until('the console wholly on display 1', () => app.window('main'), (w) => w.x + w.width <= 1600);
  assert.ok(main.x >= 0 && main.y >= 0, JSON.stringify(main));
  assert.deepEqual(geometry(await app.window('live')), [1600, 0, 1280, 720]);

  await app.x('xrandr', '--output', 'DUMMY1', '--off');
  await until('live hidden', () => app.window('live'), (w) => !w.visible);
  const lost = await until('the console told', told, (list) => list.some((s) => s.message));
  const report = lost.find((s) => s.message);
  assert.match(report.message, /disconnected.*no longer projecting/);
  assert.equal(report.projecting, false);
  assert.equal(report.displayId, chosen);   // the choice stays
  assert.deepEqual([(await state()).projecting, (await state()).displayId], [false, chosen]);
  // Nothing of live is left over the console.
  await sleep(500);
  assert.equal((await app.window('live')).visible, false);

  await app.x('xrandr', '--output', 'DUMMY1', '--mode', 'selvane1280x720', '--pos', '1600x0');
  await until('live back over the projector', state, (s) => s.projecting);
  assert.deepEqual(geometry(await app.window('live')), [projector.x, projector.y, projector.width, projector.height]);
  const back = await until('the console told again', told, (list) => list.filter((s) => s.message).length >= 2);
  assert.match(back.filter((s) => s.message)[1].message, /connected again/);
});
