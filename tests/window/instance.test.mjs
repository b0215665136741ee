// One running copy per user: a second start brings the running console to the front and ends,
// and settings survive copies killed in the middle of their saves while two starts race for
// the same settings folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { fixturePages, startApp, until } from './support/app.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));


test('a second start with the first running brings its console forward and ends', async (t) => {
  const first = await startApp({ pages: fixturePages });
  t.after(() => first.stop());
  await first.waitForWindow('splash');
  await first.request('create-main');
  await first.waitForPage('main');
  await first.ipc('main', 'splash-finished');
  await first.waitForWindow('main', (w) => w.visible);
  // Another window takes the focus away from the console.
  await first.createWindow({ label: 'other', url: 'projection.html', width: 400, height: 300, visible: true, focus: true });
  await first.waitForPage('other');
  await until('the other window to have the focus', () => first.eval('other', 'return document.hasFocus()'));
  assert.equal(await first.eval('main', 'return document.hasFocus()'), false);

  const second = await startApp({ share: first, pages: fixturePages, expectExit: true });
  t.after(() => second.stop());
  assert.deepEqual(await second.waitForExit(), { code: 0, signal: null });
  assert.match(second.stderr(), /Selvane Bible App is already running; its console was brought to the front\./);

  await until('the console to have the focus', () => first.eval('main', 'return document.hasFocus()'));
  const labels = (await first.windows()).map((w) => w.label).sort();
  assert.deepEqual(labels, ['live', 'main', 'other']);
});

test('settings survive copies killed while saving, with two starts racing each time', async (t) => {
  const first = await startApp({ pages: fixturePages, config: { lastVerse: 1 } });
  const running = [first];
  t.after(async () => {
    for (const app of running.reverse()) await app.stop();  // the first owns the folders: last
  });
  const config = join(first.configDir, 'config.json');
  let current = first;
  let acknowledged = 1;

  for (let round = 1; round <= 5; round += 1) {
    await current.waitForPage('splash');
    // Saves as fast as the page can send them, each a new lastVerse with some bulk.
    let stop = false;
    let next = acknowledged;
    const saving = (async () => {
      while (!stop) {
        next += 1;
        await current.ipc('splash', 'set-app-state', { lastVerse: next, history: Array(200).fill(`round ${round}`) });
        acknowledged = next;
      }
    })().catch(() => {});
    await sleep(300 + Math.floor(Math.random() * 400));
    current.process.kill('SIGKILL');
    await current.exited;
    stop = true;
    await saving;

    // The file is always one whole document, at least as new as the last save answered.
    const saved = JSON.parse(await readFile(config, 'utf8'));
    assert.ok(saved.lastVerse >= acknowledged && saved.lastVerse <= next,
      `round ${round}: the file holds ${saved.lastVerse}, the last answered save was ${acknowledged}`);

    // Two starts at once on the same settings: one runs, the other ends at once.
    const [a, b] = await Promise.all([
      startApp({ share: first, pages: fixturePages, expectExit: true }),
      startApp({ share: first, pages: fixturePages, expectExit: true }),
    ]);
    running.push(a, b);
    const ended = await Promise.race([a.exited.then(() => a), b.exited.then(() => b), sleep(30000).then(() => null)]);
    assert.ok(ended, `round ${round}: neither start ended`);
    assert.equal(ended.process.exitCode, 0, ended.stderr());
    const winner = ended === a ? b : a;
    assert.equal(winner.process.exitCode, null, `round ${round}: both starts ended`);
    await winner.attach();
    current = winner;

    await current.waitForPage('splash');
    const state = await current.ipc('splash', 'get-app-state');
    assert.equal(state.lastVerse, saved.lastVerse);
    acknowledged = saved.lastVerse;
    // Leftovers of the killed saves are gone once the next copy has the settings.
    assert.deepEqual(readdirSync(first.configDir).filter((name) => name.includes('.tmp')), []);
  }
});
