// Background images through the asset scheme in a real window: pictures from the profiles
// folder load, a large one is streamed in, and a page dressed up as an image or a file over the
// size cap is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { truncate } from 'node:fs/promises';
import { join } from 'node:path';

import { fixturePages, startApp } from './support/app.mjs';

// A 1 x 1 PNG; decoders ignore what follows its end, which makes a large picture cheaply.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

test('only pictures under the size cap load from the profiles folder, large ones streamed', async (t) => {
  const assets = 'Documents/SelvaneBibleProfiles/assets';
  const app = await startApp({
    pages: fixturePages,
    files: {
      [`${assets}/in.png`]: png,
      [`${assets}/large.png`]: Buffer.concat([png, Buffer.alloc(40 << 20)]),
      [`${assets}/page.png`]: '<!doctype html><script>parent.postMessage("read", "*")</script>',
      [`${assets}/huge.png`]: png,
    },
  });
  t.after(() => app.stop());
  const folder = join(app.home, assets);
  await truncate(join(folder, 'huge.png'), (64 << 20) + 1);
  await app.waitForPage('live');

  const loads = (name) => app.eval('live', `
    const img = new Image();
    const done = new Promise((ok) => { img.onload = () => ok(img.naturalWidth); img.onerror = () => ok(0); });
    img.src = window.__selvane__.assetUrl(${JSON.stringify(join(folder, name))});
    return await done;`);
  const fetched = (name) => app.eval('live', `
    try {
      const reply = await fetch(window.__selvane__.assetUrl(${JSON.stringify(join(folder, name))}));
      return reply.ok ? (await reply.text()).length : 0;
    } catch (error) { return -1; }`);

  assert.equal(await loads('in.png'), 1);
  assert.equal(await loads('large.png'), 1);
  assert.equal(await loads('page.png'), 0);
  assert.equal(await loads('huge.png'), 0);
  assert.ok((await fetched('page.png')) <= 0, 'a page read a file that is not a picture');
  // The window thread kept answering.
  assert.equal(await app.eval('live', 'return 1 + 1'), 2);
});
