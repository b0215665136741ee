// The page-test stand-in for the native object answers like the desktop shell does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch, serve } from './support/browser.mjs';
import { installNative } from './support/native.mjs';

test('stand-in invoke, rejection text and events', async (t) => {
  const dir = await mkdtemp(join(tmpdir(), 'selvane-native-'));
  await writeFile(join(dir, 'blank.html'), '<!doctype html><title>t</title>');
  const server = await serve(dir);
  const browser = await launch();
  t.after(async () => { await browser.close(); await server.close(); await rm(dir, { recursive: true, force: true }); });
  const page = await browser.newPage();
  const native = await installNative(page, {
    label: 'splash',
    handle: async (channel, args) => {
      if (channel === 'echo') return { b: args[0], a: args.length };
      throw new Error(`This feature is not available in this build yet (${channel}).`);
    },
  });
  await page.goto(`${server.url}/blank.html`);
  assert.deepEqual(await page.evaluate(() => window.__selvane__.invoke('echo', [7, 8])), { b: 7, a: 2 });
  assert.equal(
    await page.evaluate(() => window.__selvane__.invoke('nope', []).catch((e) => e instanceof Error && e.message)),
    'This feature is not available in this build yet (nope).');
  await page.evaluate(async () => {
    window.got = [];
    await window.__selvane__.listen('probe', (p) => window.got.push(p));
  });
  await native.emit('probe', { x: 1 });
  assert.deepEqual(await page.evaluate(() => window.got), [{ x: 1 }]);
  assert.equal(await page.evaluate(() => window.__selvane__.label), 'splash');
  assert.deepEqual(native.calls, [{ channel: 'echo', args: [7, 8] }, { channel: 'nope', args: [] }]);
});
