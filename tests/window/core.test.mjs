// The application core in a real window: start-up windows, the ipc command from a page, events,
// navigation limits, settings on disk, and the exit when the console closes or the desktop ends
// the application. The fixture pages stand in for the real ones so that no start-up handshake
// runs on its own here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import { join } from 'node:path';

import { fixturePages, startApp } from './support/app.mjs';

test('start-up shows splash, keeps live hidden at output size, and answers ipc from the page', async (t) => {
  const app = await startApp({ pages: fixturePages });
  t.after(() => app.stop());

  const splash = await app.waitForWindow('splash', (w) => w.visible);
  assert.equal(splash.width, 1400);
  assert.equal(splash.height, 900);
  const live = await app.window('live');
  assert.deepEqual([live.visible, live.width, live.height], [false, 1920, 1080]);
  // The console is made hidden at start-up, loading behind the splash until it hands over.
  const main = await app.waitForWindow('main');
  assert.deepEqual([main.visible, main.width, main.height], [false, 1400, 900]);

  // Channels are called from live: it stays open for the whole run, unlike the splash.
  await app.waitForPage('live');
  const info = await app.ipc('live', 'get-app-info');
  assert.deepEqual(Object.keys(info), ['name', 'version', 'lastUpdated', 'poweredBy', 'hub', 'stt']);
  assert.equal(info.name, 'Selvane Bible App');
  assert.equal(info.version, '2.0.1');
  assert.deepEqual(info.hub, { configured: false, apiUrl: null });

  await assert.rejects(app.ipc('live', 'no-such-channel', 1), {
    message: 'This feature is not available in this build yet (no-such-channel).',
  });
  await assert.rejects(app.ipc('live', 'Get-styles'), {
    message: 'This feature is not available in this build yet (Get-styles).',
  });
  assert.deepEqual(await app.ipc('live', 'request-microphone-access'), { ok: false, status: 'unavailable' });
  await assert.rejects(app.ipc('live', 'get-chapter', 'eng_kjv', 'GEN', 'x'));

  // Settings go to disk in the order the page sent them.
  assert.deepEqual(await app.ipc('live', 'set-app-state', { translationId: 'eng_web', zeta: 1, alpha: 2 }), { ok: true });
  const saved = await readFile(join(app.configDir, 'config.json'), 'utf8');
  assert.equal(saved, '{\n  "translationId": "eng_web",\n  "zeta": 1,\n  "alpha": 2\n}');
  const state = await app.ipc('live', 'get-app-state');
  assert.equal(state.translationId, 'eng_web');
  assert.equal(Object.keys(state).at(-1), 'ndiAvailable');
});

test('page events, navigation limits, local images and offscreen capture', async (t) => {
  // A 1 x 1 PNG, once inside the profiles folder and once beside it.
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  const app = await startApp({
    pages: fixturePages,
    files: { 'Documents/SelvaneBibleProfiles/assets/in.png': png, 'Documents/out.png': png },
  });
  t.after(() => app.stop());
  // The console window (blank here) and live stay open for the whole run, unlike the splash.
  await app.request('create-main');
  await app.waitForPage('main');
  await app.waitForPage('live');

  await t.test('events reach the page listeners of their window only', async () => {
    const listen = `window.__got = []; await window.__selvane__.listen('probe', (p) => window.__got.push(p)); return true`;
    await app.eval('main', listen);
    await app.eval('live', listen);
    await app.emit('main', 'probe', { b: 1, a: [1, 'two'] });
    const deadline = Date.now() + 10000;
    let got = [];
    while (Date.now() < deadline && got.length === 0) got = await app.eval('main', 'return window.__got');
    assert.deepEqual(got, [{ b: 1, a: [1, 'two'] }]);
    assert.deepEqual(Object.keys(got[0]), ['b', 'a']);
    assert.deepEqual(await app.eval('live', 'return window.__got'), []);
    assert.equal(await app.eval('main', 'return window.__selvane__.label'), 'main');
  });

  await t.test('local images load only from the profiles folder', async () => {
    const loads = (path) =>
      app.eval('main', `
        const img = new Image();
        const done = new Promise((ok) => { img.onload = () => ok(true); img.onerror = () => ok(false); });
        img.src = window.__selvane__.assetUrl(${JSON.stringify(path)});
        return await done;`);
    const profiles = join(app.home, 'Documents/SelvaneBibleProfiles');
    assert.equal(await loads(join(profiles, 'assets/in.png')), true);
    assert.equal(await loads(join(app.home, 'Documents/out.png')), false);
    assert.equal(await loads(join(profiles, '../out.png')), false);
    assert.equal(await loads('/etc/hostname'), false);
  });

  await t.test('an offscreen window is drawn at its size and captured as premultiplied BGRA', async () => {
    await app.createWindow({
      label: 'ndi', url: 'projection.html', width: 640, height: 360, offscreen: true, transparent: true,
      decorations: false, focus: false,
    });
    await app.waitForPage('ndi');
    const ndi = await app.window('ndi');
    assert.deepEqual([ndi.visible, ndi.width, ndi.height], [false, 640, 360]);
    await app.eval('ndi', "document.body.style.background = 'rgba(0, 255, 0, 0.5)'; return null");
    // The new background shows from the next paint on.
    let shot = await app.snapshot('ndi');
    for (const deadline = Date.now() + 10000; shot.center[1] !== 128 && Date.now() < deadline;) {
      await new Promise((ok) => setTimeout(ok, 100));
      shot = await app.snapshot('ndi');
    }
    assert.deepEqual(shot, { width: 640, height: 360, center: [0, 128, 0, 128] });
    await assert.rejects(app.snapshot('nowhere'), { message: 'There is no window labelled nowhere.' });
  });

  await t.test('pages cannot leave the embedded pages', async () => {
    await app.eval('main', "location.href = 'file:///etc/passwd'; return null");
    await app.eval('main', "location.href = 'http://127.0.0.1:9/'; return null");
    await new Promise((ok) => setTimeout(ok, 500));
    assert.match(await app.eval('main', 'return location.href'), /^app:\/\/localhost\/index\.html/);
  });
});

const run = promisify(execFile);

test('every window carries the application icon and the class the desktop entry names', async (t) => {
  const app = await startApp({ pages: fixturePages });
  t.after(() => app.stop());
  await app.waitForWindow('splash', (w) => w.visible);
  await app.waitForPage('live');
  const env = { ...process.env, DISPLAY: app.display };
  const xprop = async (id, ...atoms) =>
    (await run('xprop', ['-id', id, ...atoms], { env, timeout: 10000, maxBuffer: 64 << 20 })).stdout;
  const { stdout } = await run('xdotool', ['search', '--class', 'selvane-bible'], { env, timeout: 10000 });
  const windows = [];
  for (const id of stdout.split('\n').filter(Boolean)) {
    // The toolkit's hidden group leader is no window of ours.
    const leader = (await xprop(id, 'WM_CLIENT_LEADER')).match(/# (0x[0-9a-f]+)/);
    if (!leader || Number(leader[1]) !== Number(id)) windows.push(id);
  }
  assert.ok(windows.length >= 1, 'the splash is among the windows');
  for (const id of windows) {
    // The desktop matches windows to selvane-bible.desktop by this class (its StartupWMClass).
    assert.match(await xprop(id, 'WM_CLASS'), /= "selvane-bible", "selvane-bible"$/m, `window ${id}`);
    const icon = await xprop(id, '_NET_WM_ICON');
    const sizes = [...icon.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => Number(m[1]));
    for (const size of [16, 32, 48, 128]) assert.ok(sizes.includes(size), `window ${id} has a ${size} px icon (${sizes})`);
  }
});

test('a stored output size opens live at that size', async (t) => {
  const app = await startApp({ pages: fixturePages, config: { styles: { output: { width: 1280, height: 720 } } } });
  t.after(() => app.stop());
  const live = await app.waitForWindow('live');
  assert.deepEqual([live.width, live.height, live.visible], [1280, 720, false]);
});

test('closing main ends the application with status 0; closing splash does not once main is shown', async (t) => {
  const app = await startApp({ pages: fixturePages });
  t.after(() => app.stop());
  await app.waitForWindow('splash');
  await app.request('create-main');
  const main = await app.waitForWindow('main');
  assert.deepEqual([main.visible, main.width, main.height], [false, 1400, 900]);
  // "splash-finished" shows main and closes the splash (a hidden main would end the application).
  await app.waitForPage('main', 60000);
  await app.ipc('main', 'splash-finished');
  await app.waitForWindow('main', (w) => w.visible);
  await app.waitForWindow('live');
  assert.equal((await app.windows()).some((w) => w.label === 'splash'), false);
  // A call still waiting in a worker must not hold up or crash the exit.
  app.ipc('main', 'get-system-fonts').catch(() => {});
  await app.close('main');
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
});

test('the end of the session, a closed terminal and Ctrl+C close the console: what was kept is written, status 0', async (t) => {
  for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
    const app = await startApp({ pages: fixturePages });
    t.after(() => app.stop());
    await app.waitForPage('main', 60000);
    // The live payload is kept for the console's next save; only the exit writes it here.
    const payload = { bookName: 'John', chapter: 3, verse: 16, text: signal };
    await app.ipc('main', 'send-to-live', payload);
    const settings = join(app.configDir, 'config.json');
    const written = async () => JSON.parse(await readFile(settings, 'utf8').catch(() => '{}'));
    assert.equal((await written()).lastLivePayload, undefined, `${signal}: not written before the exit`);
    app.process.kill(signal);
    assert.deepEqual(await app.waitForExit(30000), { code: 0, signal: null }, signal);
    assert.deepEqual((await written()).lastLivePayload, payload, signal);
  }
});

test('without the shipped Bible database the application ends before any window', async (t) => {
  const app = await startApp({ resources: 'empty', expectExit: true });
  t.after(() => app.stop());
  const { code } = await app.waitForExit();
  assert.notEqual(code, 0);
  assert.match(app.stderr(), /Bible database not found at .*resources\/bible\.db/);
});

test('once the application has died every control request and page wait fails at once', async (t) => {
  const app = await startApp({ pages: fixturePages });
  t.after(() => app.stop());
  await app.waitForPage('splash');
  app.process.kill('SIGKILL');
  await app.waitForExit(10000);
  // Without the harness settling them, these would never answer and the test would hang here.
  const within = (promise) => Promise.race([
    promise.then(() => 'answered', (error) => error.message),
    new Promise((ok) => setTimeout(() => ok('still waiting'), 3000)),
  ]);
  // The connection may be seen closing before the process is seen ending, or after.
  const gone = /^The application (has ended|closed its test control)\.$/;
  assert.match(await within(app.windows()), gone);
  assert.match(await within(app.eval('splash', 'return 1')), gone);
  assert.match(await within(app.waitForPage('splash', 60000)), gone);
});
