// The console hears when the live output stops or starts projecting by itself and says so in the
// status line; the state reaches the output settings' show button when that module is there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch } from './support/browser.mjs';
import { emit } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

let server;
let browser;

before(async () => {
  server = await serve();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const state = (projecting, message) => ({
  visible: projecting, displayId: 42, projecting, previewing: false, virtual: false, ndiActive: false, message,
});

test('a sentence goes to the status line; a change without one leaves the line alone', async () => {
  const { page, errors } = await openConsole(browser, server, { query: '' });
  const gone = 'The output display was disconnected, so live output is no longer projecting.';
  await emit(page, 'live-output-changed', state(false, gone));
  assert.equal(await page.textContent('#status-bar'), gone);
  await emit(page, 'live-output-changed', state(true, null));
  assert.equal(await page.textContent('#status-bar'), gone);
  assert.deepEqual(errors, []);
});

test('the output settings get every state, and a failing button does not stop the status line', async () => {
  const { page } = await openConsole(browser, server, {
    query: '',
    init: () => {
      window.__buttons = [];
      window.Settings = {
        updateLiveOutputButton(s) {
          window.__buttons.push(s.projecting);
          if (!s.projecting) throw new Error('button gone');
        },
      };
    },
  });
  await emit(page, 'live-output-changed', state(true, null));
  await emit(page, 'live-output-changed', state(false, 'Live output was minimised.'));
  assert.deepEqual(await page.evaluate(() => window.__buttons), [true, false]);
  assert.equal(await page.textContent('#status-bar'), 'Live output was minimised.');
});
