// The start-up handshake in the real application: the splash plays, the hidden console
// initialises and reports progress, the console is shown and the splash closed; closing the
// console ends the application with status 0. Closing the splash by hand shows the console at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, untilQuick } from './support/app.mjs';

// Generous limits: the hidden console's whole start runs in these waits, and a machine busy with
// parallel builds can stretch it to minutes.
const until = (what, probe, ms = 180000) => untilQuick(what, probe, ms);

test('splash, hidden console with progress, console shown, then closing it exits 0', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());

  await app.waitForWindow('splash', (w) => w.visible);
  await app.waitForPage('splash', 60000);
  // The splash closes itself about a second after "Ready"; on a busy machine that is shorter than
  // a few polls. Hold its "splash-finished" until the test has looked, then let it through.
  await app.eval('splash', `
    const finish = window.api.notifySplashFinished;
    window.__finishAsked = false;
    window.__releaseFinish = () => finish();
    window.api.notifySplashFinished = () => { window.__finishAsked = true; };
    return null`);
  // The intro plays: the items come into their visible state (and leave it again at the end).
  await until('the intro', () => app.eval('splash',
    "return document.querySelector('.splash-item.is-visible, .splash-item.is-leaving') !== null"));
  assert.equal(await app.eval('splash', "return document.getElementById('splash-version').textContent"), 'v2.0.1');

  // The console is created hidden at start-up; it is not shown before the splash finishes.
  const hidden = await app.waitForWindow('main', undefined, 180000);
  assert.equal(hidden.visible, false);
  assert.deepEqual([hidden.width, hidden.height], [1400, 900]);

  // The splash shows the console's reports, the last one being "Ready", then asks to finish.
  const done = await until('the splash to finish on Ready', () => app.eval('splash', `
    return window.__finishAsked && {
      label: document.getElementById('splash-loader-label').textContent,
      width: document.getElementById('splash-loader-bar').style.width,
    }`));
  assert.deepEqual(done, { label: 'Ready', width: '100%' });
  assert.equal((await app.window('main')).visible, false, 'the console waits for the splash');
  await app.eval('splash', 'window.__releaseFinish(); return null').catch(() => {});

  const shown = await app.waitForWindow('main', (w) => w.visible, 180000);
  assert.ok(shown.visible);
  await until('the splash to close', async () => (await app.window('splash')) === undefined);
  // The workspace may report its own loading after start-up; nothing may have failed.
  assert.doesNotMatch(await app.eval('main', "return document.getElementById('status-bar').textContent"), /error|failed/i);
  assert.equal(await app.eval('main', 'return document.title'), 'Selvane Bible App');
  assert.equal(await app.eval('main', "return new URLSearchParams(location.search).get('bootstrap')"), '1');

  await app.close('main');
  assert.equal((await app.waitForExit(30000)).code, 0);
});

test('closing the splash by hand opens the console at once; closing the console then exits 0', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await app.waitForWindow('splash', (w) => w.visible);
  await app.waitForPage('splash', 60000);
  await app.close('splash');
  const shown = await app.waitForWindow('main', (w) => w.visible, 30000);
  assert.ok(shown.visible);
  await until('the splash to close', async () => (await app.window('splash')) === undefined);
  // The console finishes its start in view and the application keeps running.
  await app.waitForPage('main', 60000);
  assert.equal(await app.eval('main', 'await window.App.ready; return true'), true);
  assert.equal(app.process.exitCode, null);
  await app.close('main');
  assert.equal((await app.waitForExit(30000)).code, 0);
});
