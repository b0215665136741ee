// The output windows in the real application: a verse sent live appears on the chosen display,
// clears, follows the projecting switch, survives a close from the window manager, and the
// virtual window works the same way; sends reach the page in the order they were made.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { startApp, untilAccepted } from './support/app.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const verse = {
  translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16,
  text: 'For God so loved the world, \u001Ethat he gave\u001F his only begotten Son', reference: 'stale',
};

const readPane = `return {
  ref: document.getElementById('reference').textContent,
  text: document.getElementById('verse-text').textContent,
  jesus: document.querySelectorAll('#verse-text .jesus-words').length,
}`;

const until = (read, accept, what, timeoutMs = 10000) => untilAccepted(what, read, accept, timeoutMs);

test('live over the chosen display: send, clear, hide, refused close, ordered sends', async (t) => {
  const app = await startApp({ screen: '1600x900x24',
    config: { styles: { scripture: { jesusWordsEnabled: true, jesusWordsColor: '#ff3333' } } } });
  t.after(() => app.stop());
  // Channels are called from the live window, which stays open (the splash closes itself).
  await app.waitForWindow('live');
  await app.waitForPage('live');

  const displays = await app.ipc('live', 'get-displays');
  assert.equal(displays.length, 1);
  assert.match(displays[0].label, /^Display 1(: .+)? — 1600×900/);
  const chosen = await app.ipc('live', 'set-live-display', String(displays[0].id));
  assert.equal(chosen.ok, true);
  assert.equal(chosen.styles.output.displayId, displays[0].id);
  assert.equal((await app.window('live')).visible, false);   // chosen, not yet shown

  const shown = await app.ipc('live', 'toggle-live-window', true);
  assert.equal(shown.projecting, true);
  const live = await app.waitForWindow('live', (w) => w.visible && w.width === 1600);
  assert.deepEqual([live.x, live.y, live.width, live.height], [0, 0, 1600, 900]);

  assert.equal(await app.ipc('live', 'send-to-live', verse), null);
  const drawn = await until(() => app.eval('live', readPane), (p) => p.ref === 'John 3:16', 'the verse on live');
  assert.equal(drawn.text, 'For God so loved the world, that he gave his only begotten Son');
  assert.equal(drawn.jesus, 1);

  if (process.env.SELVANE_SHOTS) {
    await run('import', ['-display', app.display, '-window', 'root', `${process.env.SELVANE_SHOTS}/live.png`]);
  }

  await app.ipc('live', 'clear-live-output');
  await until(() => app.eval('live', readPane), (p) => p.ref === '' && p.text === '', 'live cleared');

  // A close from the window manager does not take the output away.
  await app.close('live');
  await sleep(300);
  assert.ok(await app.window('live'), 'live still exists after a close request');

  // Twenty sends made one after the other, without waiting, end on the last one.
  await app.eval('live', `
    const calls = [];
    for (let i = 1; i <= 20; i++) calls.push(window.__selvane__.invoke('send-to-live', [{ bookName: 'Psalms', chapter: 119, verse: i, text: 'v' + i }]));
    await Promise.all(calls);
    return true`);
  await until(() => app.eval('live', readPane), (p) => p.ref === 'Psalms 119:20', 'the last of the sends');
  await sleep(200);
  assert.equal((await app.eval('live', readPane)).text, 'v20');

  const hidden = await app.ipc('live', 'toggle-live-window', false);
  assert.equal(hidden.visible, false);
  await app.waitForWindow('live', (w) => !w.visible);
});

test('the virtual window shows, draws and clears like live', async (t) => {
  const app = await startApp({ config: { styles: { output: { width: 800, height: 450 } } } });
  t.after(() => app.stop());
  await app.waitForWindow('live');
  await app.waitForPage('live');

  const reply = await app.ipc('live', 'set-live-display', 'virtual');
  assert.equal(reply.virtual, true);
  assert.equal(reply.projecting, false);
  const virtual = await app.waitForWindow('virtual', (w) => w.visible);
  assert.deepEqual([virtual.width, virtual.height], [800, 450]);
  await app.waitForPage('virtual');

  await app.ipc('live', 'send-to-live', verse);
  await until(() => app.eval('virtual', readPane), (p) => p.ref === 'John 3:16', 'the verse on virtual');
  assert.equal((await app.eval('live', readPane)).ref, '');   // live is not the target

  await app.ipc('live', 'clear-output');
  await until(() => app.eval('virtual', readPane), (p) => p.ref === '' && p.text === '', 'virtual cleared');

  const off = await app.ipc('live', 'toggle-live-window', false);
  assert.equal(off.virtual, false);
  await app.waitForWindow('virtual', (w) => !w.visible);
  const on = await app.ipc('live', 'toggle-live-window', true);
  assert.equal(on.virtual, true);
  await app.waitForWindow('virtual', (w) => w.visible);
});
