// The console hears when the live output stops or starts projecting by itself and says so in the
// status line; the state reaches the output settings' show button. A live page left stopped is
// shown in the Live pane with a way to load it again, and no send is told as if it reached it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { emit, ipcCalls } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';
import { recorded } from './support/recorded.mjs';
import * as workspace from './support/workspace-backend.mjs';

openPerFile();

const state = (projecting, message) => ({
  visible: projecting, displayId: 42, projecting, previewing: false, virtual: false, ndiActive: false, message,
});
const STOPPED = 'The page of the live output stopped again (it crashed) and was not reloaded: it stopped 4 times '
  + 'within a minute. Load it again from the console\'s Live pane, or restart the application.';
const notice = (page) => page.$eval('#live-stopped', (n) => (n.hidden ? null : n.querySelector('#live-stopped-text').textContent));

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

test('a page left alone after stopping again is named in the status line; only the live output\'s in the Live pane', async () => {
  const { page, errors } = await openConsole(browser, server, { query: '' });
  const ndi = 'The page of the NDI output stopped again (it crashed) and was not reloaded: it stopped 4 times within a minute. Restart the application to bring it back.';
  await emit(page, 'page-stopped', { label: 'ndi', message: ndi });
  assert.equal(await page.textContent('#status-bar'), ndi);
  assert.equal(await notice(page), null);
  await emit(page, 'page-stopped', { label: 'live', message: STOPPED });
  assert.equal(await page.textContent('#status-bar'), STOPPED);
  assert.equal(await notice(page), STOPPED);
  assert.deepEqual(errors, []);
});

test('a console started while the live page is stopped says so, and its Live pane loads the page again', async () => {
  const { page, errors } = await openConsole(browser, server, {
    query: '',
    replies: {
      'get-live-output-state': { ...state(false, undefined), pageStopped: STOPPED },
      'load-live-page-again': { __reject: 'There is no live output to load.' },
    },
  });
  await page.waitForFunction((s) => document.getElementById('status-bar').textContent === s, STOPPED);
  assert.equal(await notice(page), STOPPED);
  assert.equal(await page.textContent('#live-stopped-load-btn'), 'Load the live output again');
  // A refusal is told and the pane still offers the button.
  await page.click('#live-stopped-load-btn');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'There is no live output to load.');
  assert.equal(await notice(page), STOPPED);
  await page.evaluate((s) => { window.__ipc.replies['load-live-page-again'] = s; }, recorded('displays.load-live-page-again'));
  await page.click('#live-stopped-load-btn');
  await page.waitForFunction(() => document.getElementById('live-stopped').hidden);
  assert.equal(await page.textContent('#status-bar'), 'The live output was loaded again and shows what is live.');
  assert.equal((await ipcCalls(page, 'load-live-page-again')).length, 2);
  assert.deepEqual(errors, []);
});

test('while the live page is stopped every way of sending live says the verse did not reach it', async () => {
  const { page, errors } = await workspace.openConsole(browser, server, { clock: true });
  const status = () => page.textContent('#status-bar');
  const missed = (ref) => `${ref} did not reach the live output: its page stopped. Load the live output again in the Live pane.`;
  await emit(page, 'page-stopped', { label: 'live', message: STOPPED });
  const ways = [
    ['live button', () => page.click(`${workspace.row(17)} .verse-live-btn`), 'John 3:17'],
    ['Enter on a preview', async () => {
      await page.evaluate(() => { AppState.aiAutoProjection = false; });
      await page.click(`${workspace.row(18)} .verse-preview-btn`);
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press('Enter');
    }, 'John 3:18'],
  ];
  for (const [way, send, ref] of ways) {
    await send();
    assert.equal(await status(), missed(ref), way);
    // The verse is still sent: the back end is the one to say what the live output holds.
    assert.equal((await workspace.lastPayload(page, 'send-to-live')).reference, ref, way);
  }
  // A state without the stopped page (loaded again) ends it: sends are live as ever.
  await emit(page, 'live-output-changed', state(true, null));
  assert.equal(await notice(page), null);
  await page.click(`${workspace.row(19)} .verse-live-btn`);
  assert.equal(await status(), 'Live: John 3:19');
  assert.deepEqual(errors, []);
});

test('the Live pane shows what the live output holds: a verse it did not take gives way, an earlier answer never undoes a later send', async () => {
  const { page, errors } = await workspace.openConsole(browser, server, { clock: true });
  const pane = () => page.evaluate(() => ({
    ref: document.getElementById('live-ref').textContent,
    text: document.getElementById('live-text').textContent,
    held: AppState.livePayload && AppState.livePayload.reference,
  }));
  // The real dispatcher's answer to John 3:17 sent while the page was stopped, John 3:16 live before.
  const stopped = recorded('live-page-stopped');
  const held = stopped['update-live'];
  const { reference, styles, ...verse } = held;
  await page.evaluate((v) => window.Home.sendLive(v), verse);
  await emit(page, 'update-live', held);
  assert.deepEqual(await pane(), { ref: 'John 3:16', text: 'For God so loved the world', held: 'John 3:16' });

  await emit(page, 'page-stopped', { label: 'live', message: STOPPED });
  await page.click(`${workspace.row(17)} .verse-live-btn`);
  await emit(page, 'update-live', held);
  assert.deepEqual(await pane(), { ref: 'John 3:16', text: 'For God so loved the world', held: 'John 3:16' });

  // Loaded again: two quick sends, answered in their order; the pane stays on the later one.
  await emit(page, 'live-output-changed', state(true, null));
  await page.click(`${workspace.row(18)} .verse-live-btn`);
  await page.click(`${workspace.row(19)} .verse-live-btn`);
  const sentLive = await page.evaluate(() => window.__ipc.calls.filter((c) => c.channel === 'send-to-live').map((c) => c.args[0]));
  for (const sent of sentLive.slice(-2)) {
    await emit(page, 'update-live', sent);
    assert.equal((await pane()).ref, 'John 3:19', sent.reference);
  }
  // A send whose answer never came (refused before the back end took it) does not keep the pane
  // from following the answers after it.
  await page.click(`${workspace.row(21)} .verse-live-btn`);
  await page.click(`${workspace.row(22)} .verse-live-btn`);
  const john322 = await workspace.lastPayload(page, 'send-to-live');
  await emit(page, 'update-live', john322);
  await emit(page, 'page-stopped', { label: 'live', message: STOPPED });
  await page.click(`${workspace.row(23)} .verse-live-btn`);
  await emit(page, 'update-live', john322);
  assert.deepEqual(await pane(), { ref: 'John 3:22', text: john322.text, held: 'John 3:22' });
  await emit(page, 'live-output-changed', state(true, null));
  // Nothing held (cleared while stopped): the pane says nothing is live.
  await emit(page, 'page-stopped', { label: 'live', message: STOPPED });
  await page.click(`${workspace.row(20)} .verse-live-btn`);
  await emit(page, 'update-live', null);
  assert.deepEqual(await pane(), { ref: '', text: 'Nothing live yet', held: null });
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
