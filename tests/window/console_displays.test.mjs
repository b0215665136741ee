// The operator's display choices in the real console, on two monitors under openbox (console on
// display 1, projector on display 2): choosing the console's own display while projecting is
// asked first and, declined, moves nothing; a profile that names no output target keeps live
// projecting where it is and shows its book in the book fields; the display box follows a
// projector unplugged and plugged back in, and showing live on an unplugged one says so until it
// is back.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until } from './support/app.mjs';
import { chooseDisplay, openConsole, typeChapter, WORKSPACE_READY } from './support/console.mjs';

const monitors = ['1600x900', '1280x720'];

// Saved at another service with no target chosen and without the go-live and NDI switches.
const PLAIN = {
  name: 'Plain', translationId: 'eng_kjv', lastBookId: 'PSA', lastBookName: 'Psalms', lastChapter: 23, lastVerse: 1,
  styles: { reference: { fontSize: 44 }, output: { width: 1280, height: 720, displayId: null } },
};

const geometry = (w) => w && [w.x, w.y, w.width, w.height];

const pane = (app) => app.eval('main', `return {
  options: Array.from(document.querySelectorAll('#display-select option')).map((o) => [o.value, o.textContent]),
  chosen: document.getElementById('display-select').value,
  status: document.getElementById('status-bar').textContent,
  hint: document.getElementById('live-output-hint').hidden ? null : document.getElementById('live-output-hint').textContent,
}`);

const clickShow = (app) => app.eval('main', "document.getElementById('toggle-live-btn').click(); return true");

test('two displays: the console\'s display asked first, a profile without a target, a projector unplugged', async (t) => {
  const app = await startApp({
    monitors, windowManager: 'openbox',
    files: { 'Documents/SelvaneBibleProfiles/Plain.json': JSON.stringify(PLAIN) },
  });
  t.after(() => app.stop());
  await openConsole(app, { windowMs: 240000, pageMs: 120000, ready: WORKSPACE_READY, readyMs: 120000 });
  await app.waitForPage('live', 60000);
  const state = () => app.ipc('main', 'get-live-output-state');
  const [consoleDisplay, projector] = await app.ipc('main', 'get-displays');
  assert.ok((await app.window('main')).x < 1600, 'the console starts on display 1');
  await until('the displays listed by name', async () => (await pane(app)).options.some(([v, text]) => v === String(projector.id)
    && text === 'Display 2: DUMMY1 — 1280×720'));

  await chooseDisplay(app, projector.id);
  await until('the projector chosen', async () => (await state()).displayId === projector.id);
  await clickShow(app);
  await until('live projecting on display 2', async () => (await state()).projecting, 30000);
  assert.deepEqual(geometry(await app.window('live')), [1600, 0, 1280, 720]);
  await app.eval('main', "document.getElementById('go-live-toggle').click(); return AppState.goStraightToLive");
  await typeChapter(app, { book: 'John', chapter: 3, bookId: 'JHN' });
  const consoleBefore = geometry(await app.window('main'));

  // The console's own display: asked in the console, and declined nothing moves.
  await chooseDisplay(app, consoleDisplay.id);
  const question = await until('the question', () => app.eval('main', `
    const d = document.querySelector('.app-dialog');
    return d ? d.textContent : null`));
  assert.match(question, /Live output would cover Display 1 \(DUMMY0\), where this console is, and the console would move to Display 2 \(DUMMY1\), where the congregation may see it\./);
  await app.eval('main', "document.querySelector('.app-dialog-cancel').click(); return true");
  await until('the answer taken', async () => (await pane(app)).status.startsWith('Output target not changed'));
  assert.deepEqual([(await state()).displayId, (await state()).projecting], [projector.id, true]);
  assert.equal((await pane(app)).chosen, String(projector.id));
  assert.deepEqual(geometry(await app.window('main')), consoleBefore);
  assert.deepEqual(geometry(await app.window('live')), [1600, 0, 1280, 720]);

  // A profile that names no target: live keeps projecting there; go-live stays on; its book shows.
  const loaded = await app.eval('main', "return window.Profiles.loadProfileByName('Plain')");
  assert.deepEqual(loaded, { applied: true, missed: [] });
  assert.deepEqual([(await state()).displayId, (await state()).projecting], [projector.id, true]);
  assert.equal((await app.ipc('main', 'get-styles')).output.displayId, projector.id);
  const home = await app.eval('main', `return {
    goLive: AppState.goStraightToLive,
    quick: document.getElementById('book-quick-input').value,
    book: document.getElementById('book-select').value,
    rows: [AppState.verseCache[0].bookId, AppState.verseCache[0].chapterNumber],
    chosen: document.getElementById('display-select').value }`);
  assert.deepEqual(home, { goLive: true, quick: 'Psalms', book: 'PSA', rows: ['PSA', 23], chosen: String(projector.id) });

  // Unplugged: marked at once under its name; showing live on it says why nothing shows.
  await app.x('xrandr', '--output', 'DUMMY1', '--off');
  await until('the box marks it', async () => (await pane(app)).options
    .some(([v, text]) => v === String(projector.id) && text === 'Display 2: DUMMY1 — 1280×720 (not connected)'), 15000);
  await until('live hidden', () => app.window('live').then((w) => !w.visible));
  // The console has heard of it (the button offers to show live again) before the operator clicks.
  await until('the console told of the unplugged display', () => app.eval('main', `
    return /disconnected/.test(document.getElementById('status-bar').textContent)
      && document.getElementById('toggle-live-btn').textContent === 'Show live output'`), 30000);
  await clickShow(app);
  const sentence = 'The chosen display is not connected. Connect it, or choose another output target.';
  const told = await until('the operator told', async () => {
    const seen = await pane(app);
    return seen.status === sentence ? seen : null;
  });
  assert.equal(told.hint, sentence);

  // Plugged back in: named as connected at once (and live returns there, as it was projecting).
  await app.x('xrandr', '--output', 'DUMMY1', '--mode', 'selvane1280x720', '--pos', '1600x0');
  await until('the box names it again', async () => (await pane(app)).options
    .some(([v, text]) => v === String(projector.id) && text === 'Display 2: DUMMY1 — 1280×720'), 15000);
  await until('live back', async () => (await state()).projecting, 30000);
  await until('the hint gone with live back', async () => (await pane(app)).hint === null, 15000);

  // Shown in vain while not projecting: the hint goes, and the status line says so, once the
  // display is back.
  await clickShow(app);
  await until('live hidden', async () => !(await state()).visible);
  await app.x('xrandr', '--output', 'DUMMY1', '--off');
  await until('the box marks it again', async () => (await pane(app)).options
    .some(([v, text]) => v === String(projector.id) && text.endsWith('(not connected)')), 15000);
  await clickShow(app);
  await until('the operator told again', async () => (await pane(app)).hint === sentence);
  await app.x('xrandr', '--output', 'DUMMY1', '--mode', 'selvane1280x720', '--pos', '1600x0');
  const back = await until('the hint gone with the display back', async () => {
    const seen = await pane(app);
    return seen.hint === null ? seen : null;
  }, 15000);
  assert.equal(back.status, 'Display 2: DUMMY1 — 1280×720 is connected again. Show live output to project on it.');
  assert.equal((await state()).projecting, false);
  await clickShow(app);
  await until('live shown again', async () => (await state()).projecting, 30000);

  // None while projecting: the status line follows.
  await chooseDisplay(app, '');
  await until('the status follows', async () => (await pane(app)).status === 'Output target: None. Live output is off.');
  assert.equal((await state()).projecting, false);
});
