// The console's place when live output takes the display it is on, in the real console on two
// monitors under openbox (console on display 1, projector on display 2), with real clicks: showing
// live over the console's own display is asked first and, declined, moves nothing; confirmed, the
// console goes to the other display, and it gets its own place and size back once live leaves
// its display (hidden, or sent to the projector). The status line says what each click did.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until } from './support/app.mjs';
import { chooseDisplay, openConsole, outputPane as pane, realClickOn, settledPane, WORKSPACE_READY } from './support/console.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const monitors = ['1600x900', '1280x720'];
const QUESTION = /^Live output would cover Display 1 \(DUMMY0\), where this console is, and the console would move to Display 2 \(DUMMY1\), where the congregation may see it\. Move live output and the console\?/;

const geometry = (w) => w && [w.x, w.y, w.width, w.height];

test('live over the console\'s own display is asked first, and the console gets its place back after', async (t) => {
  const app = await startApp({ monitors, windowManager: 'openbox' });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 240000, pageMs: 120000, ready: WORKSPACE_READY, readyMs: 120000 });
  await app.waitForPage('live', 60000);
  const state = () => app.ipc('main', 'get-live-output-state');
  const [own, projector] = await app.ipc('main', 'get-displays');
  await realClickOn(app, '#main-tabs [data-bs-target="#tab-settings"]');
  const before = geometry(await app.waitForWindow('main', (w) => w.visible && !w.minimized));
  assert.ok(before[0] + before[2] <= 1600, `the console starts on display 1: ${before}`);
  const consoleBack = () => until('the console back in its place and size', async () => {
    const now = geometry(await app.window('main'));
    return JSON.stringify(now) === JSON.stringify(before) ? now : null;
  }, 15000);

  // Not projecting, the console's own display is chosen without a question: nothing moves yet.
  await chooseDisplay(app, own.id);
  await until('display 1 chosen', async () => (await state()).displayId === own.id);
  assert.equal((await pane(app)).question, null);

  // Show live output asks first; until the answer, and after a no, nothing moves.
  await realClickOn(app, '#toggle-live-btn');
  const asked = await until('the question', async () => ((await pane(app)).question ? pane(app) : null));
  assert.match(asked.question, QUESTION);
  assert.deepEqual(geometry(await app.window('main')), before);
  assert.equal((await app.window('live')).visible, false);
  await realClickOn(app, '.app-dialog-cancel');
  await until('the no taken', async () => (await pane(app)).status === 'Live output not shown: the console stays where it is.');
  await sleep(500);
  assert.deepEqual(geometry(await app.window('main')), before);
  assert.equal((await app.window('live')).visible, false);
  assert.deepEqual([(await state()).projecting, (await pane(app)).button], [false, 'Show live output']);

  // Yes: the console goes to display 2, live covers display 1, and the status line says so.
  const moveOff = async () => {
    await realClickOn(app, '#toggle-live-btn');
    await until('the question again', async () => (await pane(app)).question);
    await realClickOn(app, '.app-dialog-ok');
    await until('live over display 1', async () => (await state()).projecting, 30000);
    assert.deepEqual(geometry(await app.window('live')), [0, 0, 1600, 900]);
    const moved = await until('the console on display 2', async () => {
      const w = await app.window('main');
      return w.x >= 1600 ? w : null;
    }, 15000);
    assert.ok(moved.x + moved.width <= 2880 && moved.height <= 720, JSON.stringify(moved));
  };
  await moveOff();
  const projecting = { question: null, button: 'Hide live output',
    status: `Output target: ${own.label}. Live output is projecting there.` };
  assert.deepEqual(await settledPane(app, projecting), projecting);

  // Hidden: the console is back where it was, at its own size.
  await realClickOn(app, '#toggle-live-btn');
  await consoleBack();
  assert.equal((await state()).projecting, false);
  const hidden = { question: null, button: 'Show live output',
    status: `Output target: ${own.label}. Show live output to project on it.` };
  assert.deepEqual(await settledPane(app, hidden), hidden);

  // Moved off again, then live sent to the projector: the console goes back without a question.
  await moveOff();
  await chooseDisplay(app, projector.id);
  await until('live over the projector', async () => {
    const s = await state();
    return s.projecting && s.displayId === projector.id;
  }, 30000);
  await consoleBack();
  assert.deepEqual(geometry(await app.window('live')), [1600, 0, 1280, 720]);
  assert.equal((await pane(app)).question, null);
});
