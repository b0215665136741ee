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
//   args:       extra command-line arguments
//   screen:     Xvfb screen, default '2560x1440x24'
//   startTimeoutMs: how long to wait for the control socket (default 60000)
//   expectExit: true for a start that is meant to fail; startApp then returns without connecting
//               and the test awaits app.waitForExit() and reads app.stderr()
//
// App members:
//   home, configDir, dataDir, resourcesDir, display ('":N"'), process (the ChildProcess)
//   stderr()                        -> text the app wrote to standard error so far
//   windows()                       -> [{label, visible, x, y, width, height}] (logical pixels)
//   window(label)                   -> one of those, or undefined
//   waitForWindow(label, pred?, ms) -> the window once it exists (and pred(window) holds)
//   waitForPage(label, ms)          -> resolves once the window's page has loaded with its bridge
//   eval(label, script)             -> the value the script returns (JSON); rejects with its error
//   ipc(label, channel, ...args)    -> the reply of the `ipc` call made by that window's page;
//                                      rejects with an Error whose message is the back end's text
//   emit(label, event, payload)     -> delivers a back-end event to that window
//   close(label)                    -> asks the window to close (as the user would)
//   snapshot(label)                 -> {width, height, center: [b, g, r, a]} of the page as drawn
//   createWindow(options)              -> opens a window straight through the shell ({label, url, width,
//                                      height, visible, decorations, transparent, offscreen, focus})
//   request(op, fields)             -> a raw control request (for example 'create-main')
//   waitForExit(ms)                 -> {code, signal} once the process has ended
//   stop()                          -> ends the app and Xvfb, removes the temporary folders
//
// Each call starts its own Xvfb (on a display number Xvfb picks itself), so tests run in parallel.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../../..');
export const executable = process.env.SELVANE_APP || join(root, 'build/selvane-bible');
export const fixturePages = join(import.meta.dirname, '..', 'fixtures', 'pages');

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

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

class Control {
  constructor(socket) {
    this.socket = socket;
    this.next = 1;
    this.pending = new Map();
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
    const failAll = () => {
      for (const w of this.pending.values()) w.fail(new Error('The application closed its test control.'));
      this.pending.clear();
    };
    socket.on('close', failAll);
    socket.on('error', failAll);
  }

  request(op, fields = {}) {
    const id = this.next++;
    return new Promise((ok, fail) => {
      this.pending.set(id, { ok, fail });
      this.socket.write(JSON.stringify({ id, op, ...fields }) + '\n');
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
  const home = join(base, 'home');
  const configHome = join(home, '.config');
  const dataHome = join(home, '.local', 'share');
  const runtime = join(base, 'runtime');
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

  let resourcesDir = dirname(executable);
  const resources = options.resources || 'auto';
  if (resources === 'empty' || (resources === 'auto' && !existsSync(join(resourcesDir, 'resources', 'bible.db')))) {
    resourcesDir = join(base, 'app-resources');
    await mkdir(join(resourcesDir, 'resources'), { recursive: true });
    if (resources === 'auto') await writeFile(join(resourcesDir, 'resources', 'bible.db'), '');
  } else if (resources !== 'auto') {
    resourcesDir = resources;
  }

  const xvfb = await startXvfb(options.screen || '2560x1440x24');
  const socketPath = join(base, 'control.sock');
  const args = [`--test-control=${socketPath}`];
  if (resourcesDir !== dirname(executable)) args.push(`--resources-dir=${resourcesDir}`);
  if (options.pages) args.push(`--test-pages=${options.pages}`);
  if (options.caFile) args.push(`--test-ca-file=${options.caFile}`);
  const closedPort = await closedLoopbackPort();
  const remote = Object.fromEntries(Object.entries(remoteAddresses).map(([name, url]) => [name, url(closedPort)]));
  const child = spawn(executable, [...args, ...(options.args || [])], {
    cwd: base,
    stdio: ['ignore', 'ignore', 'pipe'],
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: configHome,
      XDG_DATA_HOME: dataHome,
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      DISPLAY: xvfb.display,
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
    if (xvfb.process.exitCode === null) {
      xvfb.process.kill('SIGTERM');
      await once(xvfb.process, 'exit').catch(() => {});
    }
    await rm(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };

  const app = {
    home, configDir, dataDir, resourcesDir, display: xvfb.display, process: child,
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
          .catch(() => false);
        if (ready) return;
        if (Date.now() > deadline) throw new Error(`The page of window ${label} did not load in time.`);
        await sleep(50);
      }
    },
    eval: (label, script) => control.request('eval', { window: label, script }),
    ipc: (label, channel, ...callArgs) => control.request('ipc', { window: label, channel, args: callArgs }),
    emit: (label, event, payload = null) => control.request('emit', { window: label, event, payload }),
    close: (label) => control.request('close', { window: label }),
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
    stop,
    exited,
  };

  if (options.expectExit) return app;  // a start that is meant to fail: no control to reach
  try {
    control = new Control(await connect(socketPath, child, options.startTimeoutMs || 60000));
  } catch (error) {
    const text = stderr;
    await stop();
    throw new Error(`${error.message}\n${text}`);
  }
  return app;
}
