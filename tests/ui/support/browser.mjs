// Shared page-test support: serves the staged pages on 127.0.0.1 and opens them in Debian's
// headless Chromium. A test installs its own stand-in for the native transport with
// page.addInitScript before loading a page.
import { createServer } from 'node:http';
import { after, before } from 'node:test';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = fileURLToPath(new URL('../../..', import.meta.url));
const { chromium } = require(join(root, 'node_modules/playwright-core'));

export const uiDir = process.env.SELVANE_UI_DIR || join(root, 'build/ui');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.jpg': 'image/jpeg', '.woff2': 'font/woff2', '.ico': 'image/x-icon',
};

// Serves `dir` (the staged pages by default) and returns { url, close }.
export async function serve(dir = uiDir) {
  const base = resolve(dir);
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = resolve(join(base, path));
    if (!file.startsWith(base)) { res.writeHead(403).end(); return; }
    try {
      const target = (await stat(file)).isDirectory() ? join(file, 'index.html') : file;
      const body = await readFile(target);
      res.writeHead(200, { 'content-type': types[extname(target)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run'],
  });
}

// The one static server and browser of a test file that calls openPerFile() at its top: live
// bindings, set before its first test and closed after its last. `setUp`, when given, runs once
// they are up, in the same hook: node runs a file's top-level before hooks side by side, as soon
// as each is declared, so a hook of the file's own would not wait for them.
export let server;
export let browser;

export function openPerFile(setUp) {
  before(async () => {
    server = await serve();
    browser = await launch();
    if (setUp) await setUp();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
}
