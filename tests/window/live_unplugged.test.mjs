// Displays that go away or change under live output, on two monitors under openbox (console on
// display 1, 1920x1080; projector on display 2, 1280x720), in the real console with real clicks:
// the projector back by a mode change gets live back and is listed once; the console's own
// display gone from under it never leaves the console under live output, and once that display is
// back and live is hidden the console is in its own place again.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { until } from './support/app.mjs';
import { chooseDisplay, openOnTwoDisplays, realClickOn, showOnProjector } from './support/console.mjs';

const geometry = (w) => w && [w.x, w.y, w.width, w.height];

const pane = (app) => app.eval('main', `return {
  options: Array.from(document.querySelectorAll('#display-select option')).slice(2).map((o) => o.textContent),
  status: document.getElementById('status-bar').textContent,
  button: document.getElementById('toggle-live-btn').textContent,
}`);

// The console's window lies within x0..x1 and above `bottom` (it has stopped moving there).
async function whollyOn(app, x0, x1, bottom) {
  const w = await app.window('main');
  return w.x >= x0 && w.x + w.width <= x1 && w.y + w.height <= bottom;
}

async function projecting(t) {
  const two = await openOnTwoDisplays(t);
  await showOnProjector(two);
  return two;
}

test('the projector back at its own mode after another one gets live back, listed once', async (t) => {
  const { app, state, projector } = await projecting(t);
  await app.x('xrandr', '--output', 'DUMMY1', '--off');
  await until('live hidden', async () => !(await state()).projecting, 30000);
  // Back at another mode (another id), then at its own without another unplug.
  await app.x('xrandr', '--addmode', 'DUMMY1', 'selvane1920x1080');
  await app.x('xrandr', '--output', 'DUMMY1', '--mode', 'selvane1920x1080', '--pos', '1920x0');
  await until('the other mode listed', async () => (await pane(app)).options.includes('Display 2: DUMMY1 — 1920×1080'), 15000);
  assert.equal((await state()).projecting, false);
  await app.x('xrandr', '--output', 'DUMMY1', '--mode', 'selvane1280x720', '--pos', '1920x0');
  await until('live back over the projector', async () => {
    const s = await state();
    return s.projecting && s.displayId === projector.id;
  }, 30000);
  assert.deepEqual(geometry(await app.window('live')), [1920, 0, 1280, 720]);
  const seen = await until('the box and the status line follow', async () => {
    const p = await pane(app);
    return p.options.length === 2 && /connected again|projecting again/.test(p.status) ? p : null;
  }, 15000).catch(async () => assert.fail(JSON.stringify(await pane(app))));
  assert.deepEqual(seen.options, ['Display 1: DUMMY0 — 1920×1080 (Primary)', 'Display 2: DUMMY1 — 1280×720']);
  assert.equal(seen.button, 'Hide live output');
});

test('the console\'s display unplugged under live keeps the console reachable, and its place comes back', async (t) => {
  const { app, state, own } = await projecting(t);
  const before = geometry(await app.window('main'));
  await chooseDisplay(app, own.id);
  await realClickOn(app, '.app-dialog-ok');
  await until('live over display 1', async () => {
    const s = await state();
    return s.projecting && s.displayId === own.id;
  }, 30000);
  await until('the console on display 2', async () => (await app.window('main')).x >= 1920, 15000);

  // Display 2 (the console's now) unplugged: live goes off display 1, the console is reachable there.
  await app.x('xrandr', '--output', 'DUMMY1', '--off');
  await until('live off the only display', async () => !(await app.window('live')).visible, 30000);
  await until('the console wholly on display 1', () => whollyOn(app, 0, 1920, 1080), 30000);
  const told = await until('the console told', async () => {
    const p = await pane(app);
    return /within reach/.test(p.status) ? p : null;
  }, 30000);
  assert.equal(told.button, 'Show live output');
  assert.deepEqual([(await state()).displayId, (await state()).projecting], [own.id, false]);
  // Asked whether live comes back with a display: yes, by a real click; then Show does not put
  // live over the console again.
  const asked = await until('the question', () => app.eval('main', `
    const d = document.querySelector('.app-dialog-message');
    return d ? d.textContent : null`), 15000);
  assert.match(asked, /within reach/);
  await realClickOn(app, '.app-dialog-ok');
  await realClickOn(app, '#toggle-live-btn');
  await until('Show refused', async () => /only display left/.test((await pane(app)).status), 15000);
  assert.equal((await app.window('live')).visible, false);

  // Display 2 back: live over display 1 again, the console on display 2; Hide gives its place back.
  await app.x('xrandr', '--output', 'DUMMY1', '--mode', 'selvane1280x720', '--pos', '1920x0');
  await until('live back over display 1', async () => (await state()).projecting, 30000);
  await until('the console wholly on display 2 again', () => whollyOn(app, 1920, 3200, 720), 15000);
  assert.deepEqual(geometry(await app.window('live')), [0, 0, 1920, 1080]);
  await realClickOn(app, '#toggle-live-btn');
  await until('the console back in its own place', async () => JSON.stringify(geometry(await app.window('main')))
    === JSON.stringify(before), 15000).catch(async () => assert.fail(`${geometry(await app.window('main'))} not ${before}`));
  assert.equal((await state()).visible, false);
});
