// The console hears when the live output stops or starts projecting by itself and says so in the
// status line; the state reaches the output settings' show button.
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

test('the output settings\' show button follows every state', async () => {
  const { page, errors } = await openConsole(browser, server, { query: '' });
  const button = () => page.textContent('#toggle-live-btn');
  await emit(page, 'live-output-changed', state(true, null));
  assert.equal(await button(), 'Hide live output');
  await emit(page, 'live-output-changed', state(false, 'Live output was minimised.'));
  assert.equal(await button(), 'Show live output');
  assert.equal(await page.textContent('#status-bar'), 'Live output was minimised.');
  assert.deepEqual(errors, []);
});
