// Real-window test support: runs build/selvane-bible under a private Xvfb with temporary HOME and
// XDG folders, and drives it through its test-only control socket (--test-control).
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { startApp } from './support/app.mjs';
//
//   test('something', async (t) => {
//     const app = await startApp();            // Xvfb + app; t.after(() => app.stop()) is up to you
//     t.after(() => app.stop());
//     await app.waitForPage('live');           // call channels from a window that stays open: the
//                                              // splash closes itself once start-up is done
//     const info = await app.ipc('live', 'get-app-info');             // as the page's bridge calls it
//     await assert.rejects(app.ipc('live', 'nope'), { message: 'This feature ...' });
//     const title = await app.eval('live', 'return document.title');    // body of an async function
//     await app.close('main');                                          // a close request, as by the user
//     assert.equal((await app.waitForExit()).code, 0);
//   });
//
// startApp(options) -> App. Options (all optional):
//   config:     object written as <config>/config.json before start (settings document)
//   files:      { 'relative/path': text|Buffer } written under the temporary HOME before start
//   resources:  'auto' (default): the executable's folder when it holds resources/bible.db, else a
//               temporary resource folder with an empty resources/bible.db; 'empty': a temporary
//               resource folder with nothing in it; or a path of your own resource folder
//   pages:      a folder whose files are served before the embedded pages (for example
//               fixturePages, blank splash/index/projection pages that start nothing by themselves)
//   env:        extra environment variables for the app; every remote address the app reads from
//               the environment (remoteAddresses below: BIBLE_CATALOG_URL, ...) points at a closed
//               loopback port unless set here, so no test reaches outside this machine
//   caFile:     a certificate the app's HTTPS client trusts in place of the system's (the local
//               test server's caFile, tests/support/https_server.mjs); passed as --test-ca-file
//   modelCatalog: test entries of the model catalogue ({stallSeconds, files: {<catalogue id>:
//               {url, sha256, size, file}}}, see models::use_test_catalogue); every address it does
//               not replace points at the closed loopback port, also when the option is absent
//   executable: another path of the executable to start (for example a link of it in a folder
//               with a stand-in helper beside it); default: the built executable
//   args:       extra command-line arguments
//   screen:     Xvfb screen, default '2560x1440x24'
//   monitors:   ['1600x900', '1280x720', ...]: run a real Xorg server (dummy video driver) instead
//               of Xvfb, with one monitor per entry (outputs DUMMY0, DUMMY1, ...; DUMMY0 primary),
//               placed left to right at y 0 with xrandr; `screen` is then not used
//   windowManager: 'openbox' to run that window manager on the display before the app starts
//   startTimeoutMs: how long to wait for the control socket (default 60000)
//   expectExit: true for a start that is meant to fail; startApp then returns without connecting
//               and the test awaits app.waitForExit() and reads app.stderr()
//   share:      another App: this start uses its HOME, XDG folders and Xvfb display (a second
//               copy of the application on the same settings); stop() leaves those to the other
//
// App members:
//   home, configDir, dataDir, resourcesDir, display ('":N"'), process (the ChildProcess)
//   stderr()                        -> text the app wrote to standard error so far
//   windows()                       -> [{label, visible, x, y, width, height, minimized}] (logical
//                                      pixels; minimized: shown but not on the screen)
//   window(label)                   -> one of those, or undefined
//   waitForWindow(label, pred?, ms) -> the window once it exists (and pred(window) holds)
//   waitForPage(label, ms)          -> resolves once the window's page has loaded with its bridge
//   eval(label, script)             -> the value the script returns (JSON); rejects with its error
//   ipc(label, channel, ...args)    -> the reply of the `ipc` call made by that window's page;
//                                      rejects with an Error whose message is the back end's text
//   emit(label, event, payload)     -> delivers a back-end event to that window
//   close(label)                    -> asks the window to close (as the user would); null also when
//                                      that ends the application before it answers
//   snapshot(label)                 -> {width, height, center: [b, g, r, a]} of the page as drawn
//   createWindow(options)              -> opens a window straight through the shell ({label, url, width,
//                                      height, visible, decorations, transparent, offscreen, focus})
//   request(op, fields)             -> a raw control request (for example 'create-main';
//                                      'message-dialogs' lists the shell's open message dialogs as
//                                      [{title, text, buttons, visible}], 'answer-message-dialog'
//                                      with {button} clicks that button of one)
//   (every request rejects at once, with 'The application has ended.', once the process is gone)
//   waitForExit(ms)                 -> {code, signal} once the process has ended
//   x(command, ...args)             -> stdout of an X client run on this display (xdotool, xrandr,
//                                      xwininfo, xprop, wmctrl), with a 10 s deadline; rejects on
//                                      failure. A monitor given as WxH has the mode "selvaneWxH", so
//                                      x('xrandr', '--output', 'DUMMY1', '--off') unplugs display 2
//                                      and x('xrandr', '--output', 'DUMMY1', '--mode',
//                                      'selvane1280x720', '--pos', '1600x0') plugs it back in
//   windowPixels(title)             -> {width, height, rgb(x, y) -> [r, g, b]}: what the one viewable
//                                      X window titled `title` shows on the screen, read from the X
//                                      server as a screenshot is (ImageMagick's import), not from its
//                                      page ('Live Output' is the live window)
//   serverPid, windowManagerPid     -> pids of the X server and of the window manager (or null)
// until(what, probe, ms) (exported) -> polls probe until it answers something truthy
// untilQuick(what, probe, ms) (exported) -> the same on a 50 ms poll, with one more look once
//                                      the deadline has passed
// untilAccepted(what, read, accept, ms) (exported) -> polls read every 50 ms until accept(answer)
//                                      holds and answers it; an assertion failure with the last
//                                      answer after ms
//   attach(ms)                      -> connects the test control of a start made with expectExit
//                                      that turned out to keep running
//   stop()                          -> ends the app, the window manager and the X server (not a
//                                      shared one), removes the temporary folders
//
// Each call starts its own X server (on a display number the server picks itself), so tests run in
// parallel.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../..', import.meta.url));
export const executable = process.env.SELVANE_APP || join(root, 'build/selvane-bible');
export const fixturePages = fileURLToPath(new URL('../fixtures/pages', import.meta.url));

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const CONTROL_CLOSED = 'The application closed its test control.';
const APP_ENDED = 'The application has ended.';

// Polls `probe` every 100 ms until it answers something truthy (a throw counts as not yet) and
// answers that; fails after `ms` with `what` and the last answer or error.
export async function until(what, probe, ms = 60000) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    await sleep(100);
  }
  throw new Error(`Timed out waiting for ${what} (last: ${last && last.message ? last.message : JSON.stringify(last)})`);
}

// Like until, but polling every 50 ms; an answer the probe gives just after the deadline still
// counts.
export async function untilQuick(what, probe, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Polls `read` every 50 ms until `accept` holds for its answer and answers that; a read that
// throws fails at once. After `timeoutMs` an assertion failure names `what` and the last answer.
export async function untilAccepted(what, read, accept, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await read();
    if (accept(last)) return last;
    await sleep(50);
  }
  assert.fail(`${what}: last seen ${JSON.stringify(last)}`);
}

// The remote addresses the application takes from its environment, each given the closed port.
// Add the model and service addresses here the same way as they are built.
export const remoteAddresses = {
  BIBLE_CATALOG_URL: (port) => `https://127.0.0.1:${port}/apps/bible/bible_catalog`,
};

// A loopback port that nothing listens on: taken from the system, then given back.
export async function closedLoopbackPort() {
  const server = net.createServer();
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

async function startXvfb(screen) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-noreset', '-screen', '0', screen], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  xvfb.stderr.on('data', (d) => { errors += d; });
  const number = await new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`Xvfb did not start: ${errors}`)), 60000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); ok(text.trim()); }
    });
    xvfb.on('exit', (code) => { clearTimeout(timer); fail(new Error(`Xvfb ended (${code}): ${errors}`)); });
  });
  return { process: xvfb, display: `:${number}` };
}

// The dummy driver of Xorg has sixteen outputs (DUMMY0..DUMMY15) that xrandr turns on and off
// like plugged and unplugged displays; GDK sees each active one as a monitor named after it.
function xorgConfig(width, height) {
  const videoRamKb = Math.ceil((width * height * 4) / 1024) + 4096;
  return `Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
  Option "AllowMouseOpenFail" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam ${videoRamKb}
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual ${width} ${height}
  EndSubSection
EndSection
`;
}

function runX(display, command, args, timeoutMs = 10000, encoding = 'utf8') {
  return new Promise((ok, fail) => {
    execFile(command, args, { env: { PATH: process.env.PATH, DISPLAY: display }, timeout: timeoutMs, killSignal: 'SIGKILL',
      encoding, maxBuffer: 256 * 1024 * 1024 },
      (error, stdout, stderr) => {
        if (error) fail(new Error(`${command} ${args.join(' ')} failed: ${error.message} ${stderr}`));
        else ok(stdout);
      });
  });
}

// The pixels of a binary PPM of 8 bits a channel, as import writes it.
function readPpm(data) {
  const fields = [];
  let at = 0;
  const space = () => at < data.length && /\s/.test(String.fromCharCode(data[at]));
  while (fields.length < 4 && at < data.length) {
    while (space()) at += 1;
    if (data[at] === 0x23) {  // a comment, to the end of its line
      while (at < data.length && data[at] !== 0x0a) at += 1;
      continue;
    }
    const start = at;
    while (at < data.length && !space()) at += 1;
    fields.push(data.toString('latin1', start, at));
  }
  const [magic, width, height, max] = [fields[0], Number(fields[1]), Number(fields[2]), Number(fields[3])];
  const pixels = data.subarray(at + 1);
  if (magic !== 'P6' || max !== 255 || !(width > 0 && height > 0) || pixels.length < width * height * 3) {
    throw new Error(`Not a PPM of 8-bit pixels: ${fields.join(' ')}`);
  }
  return {
    width, height,
    rgb: (x, y) => {
      const i = (y * width + x) * 3;
      return [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}

// Waits for a server started with -displayfd 3 to write its display number.
function displayNumber(server, name, errors) {
  return new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`${name} did not start: ${errors()}`)), 60000);
    server.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); ok(text.trim()); }
    });
    server.on('exit', (code) => { clearTimeout(timer); fail(new Error(`${name} ended (${code}): ${errors()}`)); });
  });
}

async function startXorg(monitors, dir) {
  const sizes = monitors.map((m) => {
    const [w, h] = String(m).split('x').map(Number);
    if (!(w > 0 && h > 0)) throw new Error(`A monitor is given as WIDTHxHEIGHT, not ${m}`);
    return [w, h];
  });
  const width = sizes.reduce((sum, [w]) => sum + w, 0);
  const height = Math.max(...sizes.map(([, h]) => h));
  await mkdir(join(dir, 'xorg.conf.d'), { recursive: true });
  await writeFile(join(dir, 'xorg.conf'), xorgConfig(width, height));
  // A private configuration, log and configuration folder; no VT switching and no claim on the
  // console, so that several servers run side by side as root.
  const server = spawn('Xorg', ['-config', join(dir, 'xorg.conf'), '-configdir', join(dir, 'xorg.conf.d'),
    '-logfile', join(dir, 'Xorg.log'), '-displayfd', '3', '-nolisten', 'tcp', '-noreset',
    '-keeptty', '-novtswitch', '-sharevts'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  server.stderr.on('data', (d) => { errors += d; });
  const display = `:${await displayNumber(server, 'Xorg', () => errors)}`;
  try {
    // Modes of our own for every size, then one call that places the outputs left to right.
    const arrange = [];
    let x = 0;
    for (const [i, [w, h]] of sizes.entries()) {
      const name = `selvane${w}x${h}`;
      const [htotal, vtotal] = [w + 160, h + 30];
      const clock = ((htotal * vtotal * 30) / 1e6).toFixed(2);
      await runX(display, 'xrandr', ['--newmode', name, clock, `${w}`, `${w + 48}`, `${w + 80}`, `${htotal}`,
        `${h}`, `${h + 3}`, `${h + 8}`, `${vtotal}`]).catch(() => {});  // already there for a repeated size
      await runX(display, 'xrandr', ['--addmode', `DUMMY${i}`, name]);
      arrange.push('--output', `DUMMY${i}`, '--mode', name, '--pos', `${x}x0`, ...(i === 0 ? ['--primary'] : []));
      x += w;
    }
    await runX(display, 'xrandr', arrange);
    // The driver reports an output connected only once a client has probed it; GDK reads the
    // cached state and would see one monitor.
    await runX(display, 'xrandr', ['--query']);
  } catch (error) {
    server.kill('SIGKILL');
    throw error;
  }
  return { process: server, display };
}

async function startWindowManager(name, display, env) {
  if (name !== 'openbox') throw new Error(`Unknown window manager ${name}`);
  const wm = spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...env, DISPLAY: display } });
  let errors = '';
  wm.stderr.on('data', (d) => { errors += d; });
  // Ready once it names itself on the root window.
  const deadline = Date.now() + 30000;
  for (;;) {
    if (wm.exitCode !== null) throw new Error(`openbox ended (${wm.exitCode}): ${errors}`);
    const check = await runX(display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).catch(() => '');
    if (check.includes('window id')) return wm;
    if (Date.now() > deadline) {
      wm.kill('SIGKILL');
      throw new Error(`openbox did not start in time: ${errors}`);
    }
    await sleep(50);
  }
}

async function endProcess(child, timeoutMs = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = once(child, 'exit').catch(() => {});
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  await ended;
  clearTimeout(timer);
}

// The requests of one test control connection. Once the connection has closed or the process
// has ended, every request fails at once: an answer can no longer come, and a request that never
// settles would hold its wait past its own deadline.
class Control {
  constructor(socket, child) {
    this.socket = socket;
    this.next = 1;
    this.pending = new Map();
    this.gone = null;  // why requests can no longer be answered
    let buffer = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 1);
        const answer = JSON.parse(line);
        const waiting = this.pending.get(answer.id);
        if (!waiting) continue;
        this.pending.delete(answer.id);
        if (answer.ok) waiting.ok(answer.value);
        else waiting.fail(new Error(answer.error));
      }
    });
    const failAll = (why) => {
      this.gone ??= why;
      for (const w of this.pending.values()) w.fail(new Error(this.gone));
      this.pending.clear();
    };
    socket.on('close', () => failAll(CONTROL_CLOSED));
    socket.on('error', () => failAll(CONTROL_CLOSED));
    // Answers written just before the end are still read: the socket closes after them. Should
    // it stay open (a child process holding it), the requests still fail soon after the exit.
    const ended = () => {
      this.gone ??= APP_ENDED;
      setTimeout(() => failAll(APP_ENDED), 1000).unref();
    };
    if (child.exitCode !== null || child.signalCode !== null) ended();
    else child.once('exit', ended);
  }

  request(op, fields = {}) {
    if (this.gone) return Promise.reject(new Error(this.gone));
    const id = this.next++;
    return new Promise((ok, fail) => {
      this.pending.set(id, { ok, fail });
      this.socket.write(JSON.stringify({ id, op, ...fields }) + '\n', (error) => {
        if (error && this.pending.delete(id)) fail(new Error(this.gone || CONTROL_CLOSED));
      });
    });
  }
}

async function connect(path, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error('The application ended before it could be reached.');
    if (existsSync(path)) {
      try {
        const socket = net.connect(path);
        await once(socket, 'connect');
        return socket;
      } catch {
        // not listening yet
      }
    }
    if (Date.now() > deadline) throw new Error('The application did not open its test control in time.');
    await sleep(50);
  }
}

export async function startApp(options = {}) {
  const base = await mkdtemp(join(tmpdir(), 'selvane-window-'));
  const shared = options.share || null;
  const home = shared ? shared.home : join(base, 'home');
  const configHome = join(home, '.config');
  const dataHome = join(home, '.local', 'share');
  const runtime = shared ? shared.runtimeDir : join(base, 'runtime');
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  await mkdir(join(home, 'Documents'), { recursive: true });
  const configDir = join(configHome, 'com.selvane.bible');
  const dataDir = join(dataHome, 'com.selvane.bible');
  if (options.config !== undefined) {
    await mkdir(configDir, { recursive: true });
    await writeFile(join(configDir, 'config.json'), JSON.stringify(options.config, null, 2));
  }
  for (const [relative, content] of Object.entries(options.files || {})) {
    const target = join(home, relative);
    await mkdir(dirname(target), { recursive: true });
    await writeFile(target, content);
  }

  const program = options.executable || executable;
  let resourcesDir = dirname(program);
  const resources = options.resources || 'auto';
  if (resources === 'empty' || (resources === 'auto' && !existsSync(join(resourcesDir, 'resources', 'bible.db')))) {
    resourcesDir = join(base, 'app-resources');
    await mkdir(join(resourcesDir, 'resources'), { recursive: true });
    if (resources === 'auto') await writeFile(join(resourcesDir, 'resources', 'bible.db'), '');
  } else if (resources !== 'auto') {
    resourcesDir = resources;
  }

  const server = shared
    ? { process: null, display: shared.display }
    : options.monitors
      ? await startXorg(options.monitors, join(base, 'xorg'))
      : await startXvfb(options.screen || '2560x1440x24');
  const socketPath = join(base, 'control.sock');
  const args = [`--test-control=${socketPath}`];
  if (resourcesDir !== dirname(program)) args.push(`--resources-dir=${resourcesDir}`);
  if (options.pages) args.push(`--test-pages=${options.pages}`);
  const desktopEnv = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: configHome,
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    DISPLAY: server.display,
  };
  let wm = null;
  if (options.windowManager) {
    try {
      wm = await startWindowManager(options.windowManager, server.display, desktopEnv);
    } catch (error) {
      await endProcess(server.process);
      await rm(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      throw error;
    }
  }
  if (options.caFile) args.push(`--test-ca-file=${options.caFile}`);
  const closedPort = await closedLoopbackPort();
  const remote = Object.fromEntries(Object.entries(remoteAddresses).map(([name, url]) => [name, url(closedPort)]));
  // The model files' built-in addresses are public; a test run only ever reaches its own server.
  const modelCatalog = join(base, 'model-catalog.json');
  await writeFile(modelCatalog, JSON.stringify({ origin: `https://127.0.0.1:${closedPort}`, ...(options.modelCatalog || {}) }));
  args.push(`--test-model-catalog=${modelCatalog}`);
  const child = spawn(program, [...args, ...(options.args || [])], {
    cwd: base,
    stdio: ['ignore', 'ignore', 'pipe'],
    env: {
      ...desktopEnv,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      LANG: 'C.UTF-8',
      ...remote,
      ...(options.env || {}),
    },
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((ok) => child.on('exit', (code, signal) => ok({ code, signal })));

  let control = null;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await exited;
    }
    control?.socket.destroy();
    await endProcess(wm);
    await endProcess(server.process);
    await rm(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };

  const app = {
    home, configDir, dataDir, resourcesDir, runtimeDir: runtime, display: server.display, process: child,
    serverPid: server.process ? server.process.pid : null, windowManagerPid: wm ? wm.pid : null,
    x: (command, ...xArgs) => runX(server.display, command, xArgs),
    async windowPixels(title) {
      const name = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
      const found = await runX(server.display, 'xdotool', ['search', '--onlyvisible', '--name', name]).catch(() => '');
      const ids = found.trim().split('\n').filter(Boolean);
      if (ids.length !== 1) throw new Error(`Not one viewable window titled ${title}: ${JSON.stringify(ids)}`);
      return readPpm(await runX(server.display, 'import', ['-window', ids[0], '-depth', '8', 'ppm:-'], 20000, 'buffer'));
    },
    stderr: () => stderr,
    request: (op, fields) => control.request(op, fields),
    windows: () => control.request('windows'),
    async window(label) {
      return (await control.request('windows')).find((w) => w.label === label);
    },
    async waitForWindow(label, predicate = () => true, timeoutMs = 60000) {
      const deadline = Date.now() + timeoutMs;
      let last;
      for (;;) {
        last = (await control.request('windows')).find((w) => w.label === label);
        if (last && predicate(last)) return last;
        if (Date.now() > deadline) {
          throw new Error(`Window ${label} not as expected in time: ${JSON.stringify(last)}`);
        }
        await sleep(50);
      }
    },
    async waitForPage(label, timeoutMs = 60000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const ready = await control
          .request('eval', { window: label, script: "return document.readyState === 'complete' && !!window.__selvane__" })
          .catch((error) => {
            if (error.message === APP_ENDED || error.message === CONTROL_CLOSED) throw error;  // it never will
            return false;
          });
        if (ready) return;
        if (Date.now() > deadline) throw new Error(`The page of window ${label} did not load in time.`);
        await sleep(50);
      }
    },
    eval: (label, script) => control.request('eval', { window: label, script }),
    ipc: (label, channel, ...callArgs) => control.request('ipc', { window: label, channel, args: callArgs }),
    emit: (label, event, payload = null) => control.request('emit', { window: label, event, payload }),
    // Closing the last window ends the application, which may close the test control before the
    // answer is written: that is a close done, and the test then checks how the process ended.
    close: (label) => control.request('close', { window: label }).catch((error) => {
      if (error.message === CONTROL_CLOSED || error.message === APP_ENDED) return null;
      throw error;
    }),
    snapshot: (label) => control.request('snapshot', { window: label }),
    createWindow: (options) => control.request('create-window', { options }),
    async waitForExit(timeoutMs = 60000) {
      let timer;
      const timeout = new Promise((_, fail) => {
        timer = setTimeout(() => fail(new Error('The application did not end in time.')), timeoutMs);
      });
      try {
        return await Promise.race([exited, timeout]);
      } finally {
        clearTimeout(timer);
      }
    },
    async attach(timeoutMs = 60000) {
      control = new Control(await connect(socketPath, child, timeoutMs), child);
    },
    stop,
    exited,
  };

  if (options.expectExit) return app;  // a start that is meant to fail: no control to reach
  try {
    control = new Control(await connect(socketPath, child, options.startTimeoutMs || 60000), child);
  } catch (error) {
    const text = stderr;
    await stop();
    throw new Error(`${error.message}\n${text}`);
  }
  return app;
}
