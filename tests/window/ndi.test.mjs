// The network-video output in the real application: with the stand-in NDI runtime in the
// resource folder and one receiver connected, a verse sent live on a chroma background reaches
// the runtime as a frame of the output size whose centre is the chroma green.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { executable, startApp } from './support/app.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const standin = join(dirname(executable), 'tests', 'ndi', 'standin', 'libndi.so');

// A resource folder of our own: the shipped one's Bible database, plus ndi/libndi.so.
async function resourceFolder(base) {
  const dir = join(base, 'resources-root');
  await mkdir(join(dir, 'ndi'), { recursive: true });
  await copyFile(standin, join(dir, 'ndi', 'libndi.so'));
  const shipped = join(dirname(executable), 'resources');
  if (existsSync(join(shipped, 'bible.db'))) {
    await symlink(shipped, join(dir, 'resources'));
  } else {
    await mkdir(join(dir, 'resources'), { recursive: true });
    await writeFile(join(dir, 'resources', 'bible.db'), '');
  }
  return dir;
}

// The application with the stand-in runtime, one receiver connected and the frame report at
// `report` (the file the stand-in rewrites with every frame it is sent).
async function startWithStandin(t, config) {
  const base = await mkdtemp(join(tmpdir(), 'selvane-ndi-'));
  t.after(() => rm(base, { recursive: true, force: true }));
  const report = join(base, 'frame.json');
  const app = await startApp({
    resources: await resourceFolder(base),
    env: { NDI_STANDIN_CONNECTIONS: '1', NDI_STANDIN_REPORT: report },
    config,
  });
  t.after(() => app.stop());
  return { app, report };
}

async function readReport(path) {
  try {
    return JSON.parse(await readFile(path, 'utf8'));
  } catch {
    return null;
  }
}

test('a live verse on chroma reaches the NDI runtime as a frame of the output size with a green centre', async (t) => {
  const { app, report } = await startWithStandin(t, {
    styles: {
      output: { width: 640, height: 360, chroma: true },
      // Text away from the centre, so the centre pixel shows the background.
      scripture: { topPercent: 4, heightPercent: 12 },
      reference: { topPercent: 84, heightPercent: 10 },
    },
    // The verse that was live when the application last ran: the start shows it at once.
    lastLivePayload: {
      translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John',
      chapter: 11, verse: 35, text: 'Jesus wept.', reference: 'John 11:35',
    },
  });
  // Channels are called from the live window, which stays open (the splash closes itself).
  await app.waitForPage('live', 60000);

  const status = await app.ipc('live', 'get-ndi-status');
  assert.deepEqual(status, { available: true, active: false, sourceName: null, loadError: null });

  // A start waits at most 5 s for the new page's first paint; on a busy machine the page may load
  // later than that and miss the verse. Start once to have the page loaded, then start again:
  // the second start keeps the window and shows the live verse on the page that is there.
  assert.deepEqual(await app.ipc('live', 'toggle-ndi', true), { ok: true, active: true, sourceName: 'Selvane Bible App' });
  await app.waitForPage('ndi', 60000);
  assert.deepEqual(await app.ipc('live', 'toggle-ndi', false), { ok: true, active: false });
  const started = await app.ipc('live', 'toggle-ndi', true);
  assert.deepEqual(started, { ok: true, active: true, sourceName: 'Selvane Bible App' });
  let verse = '';
  for (const deadline = Date.now() + 30000; Date.now() < deadline && !verse.includes('Jesus wept.');) {
    verse = await app.eval('ndi', 'return document.body.innerText');
    await sleep(50);
  }
  assert.match(verse, /Jesus wept\./, 'the live verse is on the network-video page');

  // Frames keep coming at the runtime's pace; wait for one of the chroma page.
  const deadline = Date.now() + 30000;
  let frame = null;
  for (;;) {
    frame = await readReport(report);
    if (frame && frame.width === 640 && frame.centre[1] === 255) break;
    if (Date.now() > deadline) break;
    await sleep(100);
  }
  assert.ok(frame, `no frame reached the runtime\n${app.stderr()}`);
  assert.equal(frame.width, 640);
  assert.equal(frame.height, 360);
  assert.equal(frame.stride, 640 * 4);
  assert.equal(frame.fourcc, 0x41524742);
  assert.deepEqual([frame.frameRateN, frame.frameRateD], [30000, 1001]);
  assert.deepEqual(frame.centre, [0, 255, 0, 255], 'B, G, R, A of #00ff00');

  const running = await app.ipc('live', 'get-ndi-status');
  assert.deepEqual(running, { available: true, active: true, sourceName: 'Selvane Bible App', loadError: null });
  const window = await app.window('ndi');
  assert.ok(window, 'the network-video window exists');
  assert.deepEqual([window.width, window.height], [640, 360]);

  assert.deepEqual(await app.ipc('live', 'toggle-ndi', false), { ok: true, active: false });
});

test('a snapshot that does not complete fails that capture and the stream goes on with the next', async (t) => {
  const { app, report } = await startWithStandin(t, { styles: { output: { width: 320, height: 180, chroma: true } } });
  await app.waitForPage('live', 60000);
  assert.equal((await app.ipc('live', 'toggle-ndi', true)).active, true);
  await app.waitForPage('ndi', 60000);

  const frameWithCentre = async (centre, ms) => {
    for (const deadline = Date.now() + ms; Date.now() < deadline; await sleep(100)) {
      const frame = await readReport(report);
      if (frame && frame.centre.join() === centre.join()) return frame;
    }
    return null;
  };
  assert.ok(await frameWithCentre([0, 255, 0, 255], 30000), `no chroma frame\n${app.stderr()}`);

  // The page is given a red cover, then its script thread is held for 10 s: it can neither paint
  // the cover nor answer a snapshot until it is free again.
  await app.eval('ndi', `setTimeout(() => {
    const cover = document.createElement('div');
    cover.style.cssText = 'position:fixed;inset:0;background:#ff0000;z-index:2147483647';
    document.body.appendChild(cover);
    for (const end = Date.now() + 10000; Date.now() < end;) {}
  }, 100);
  return null;`);
  for (const deadline = Date.now() + 20000; Date.now() < deadline && !/NDI capture failed: /.test(app.stderr());) {
    await sleep(100);
  }
  assert.match(app.stderr(), /NDI capture failed: The snapshot did not complete in time\./);
  // Once the page answers again, the next capture puts the cover on the air.
  assert.ok(await frameWithCentre([0, 0, 255, 255], 40000), `the stream did not go on\n${app.stderr()}`);
  assert.deepEqual(await app.ipc('live', 'toggle-ndi', false), { ok: true, active: false });
});
