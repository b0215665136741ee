// The console hears when the live output stops or starts projecting by itself and says so in the
// status line; the state reaches the output settings' show button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { emit } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

openPerFile();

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

test('a page left alone after stopping again is named in the status line', async () => {
  const { page, errors } = await openConsole(browser, server, { query: '' });
  const left = 'The page of the live output stopped again (it crashed) and was not reloaded: it stopped 4 times within a minute. Restart the application to bring it back.';
  await emit(page, 'page-stopped', { label: 'live', message: left });
  assert.equal(await page.textContent('#status-bar'), left);
  assert.deepEqual(errors, []);
});

test('a long status is cut to its room at 1400 px, whole in its tooltip; the taskbar buttons keep their size and one line', async () => {
  const { page } = await openConsole(browser, server, { query: '', viewport: { width: 1400, height: 900 } });
  const bar = () => page.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return [Math.round(r.width), Math.round(r.height)];
    };
    const status = document.getElementById('status-bar');
    return {
      buttons: [box('clear-all-btn'), box('clear-live-btn'), box('app-taskbar-mode')],
      statusHeight: box('status-bar')[1],
      cut: status.scrollWidth > status.clientWidth,
      title: status.title,
    };
  });
  const before = await bar();
  assert.equal(before.cut, false);
  const long = `Bookmarks saved to profile: ${'Sunday morning service with the youth choir and guests '.repeat(4)}· 17 Dec 2026, 10:30`;
  await page.evaluate((text) => window.setStatus(text), long);
  const after = await bar();
  assert.deepEqual(after.buttons, before.buttons, 'the buttons and the mode switch keep their size');
  assert.equal(after.statusHeight, before.statusHeight, 'the status stays on one line');
  assert.equal(after.cut, true);
  assert.equal(after.title, long);
  await page.evaluate(() => window.setStatus('Ready'));
  assert.equal((await bar()).title, 'Ready');
});
