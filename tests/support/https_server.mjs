// A local HTTPS server for tests, on 127.0.0.1 with a certificate made for this run by
// `openssl req` (EC P-256, valid for 127.0.0.1 and localhost). Nothing here reaches outside the
// machine.
//
// From a node test:
//   import { startHttpsServer } from '../support/https_server.mjs';
//   const server = await startHttpsServer();          // or { root: folder of your own }
//   t.after(() => server.close());
//   await server.put('kjv.db', buffer);               // a file under the server's root
//   server.url('/files/kjv.db')                       // -> https://127.0.0.1:<port>/files/kjv.db
//   server.caFile                                     // the certificate to trust (--test-ca-file)
//   server.log                                        // [{method, path, headers, time}] in arrival order
//   server.open('part1.bin')                          // lets the /gate/ transfers of that file finish
//
// From any other program (GoogleTest: tests/support/https_server.hpp):
//   node https_server.mjs [--root DIR]
// prints one JSON line {port, origin, caFile, root, logFile} on standard output, appends one
// JSON line per request to logFile, and ends when its standard input closes or on SIGTERM.
//
// Routes (<name> is a file under the root):
//   /files/<name>             the file, with Content-Length (on every file route, ?file=<name>
//                             names the file instead, whatever the path)
//   /chunked/<name>           the file without a length (chunked), in pieces 10 ms apart (4, or
//                             ?pieces=<n>)
//   /short/<name>             announces the file's length, sends half of it, then closes
//   /stall/<name>             announces the file's length, sends half of it, then sends nothing
//   /gate/<name>              announces the file's length, sends half of it, then the rest once
//                             the test calls server.open('<name>') (from a node test only)
//   /hang                     reads the request and never answers
//   /trickle/<ms>             64 bytes every 100 ms for <ms> milliseconds (no length), then nothing
//   /huge                     announces 2 GiB, sends a few bytes, then closes
//   /status/<code>            that status with a short text body
//   /redirect/<n>/<rest>      n redirects (302) in a row, then to /<rest>
//   /redirect-http/<rest>     302 to http://127.0.0.1:<port>/<rest> (plain http)
//   /redirect-to?url=<url>    302 to any address (for example file:///etc/passwd)
//   /echo                     any method: {method, headers, body} of the request as JSON
//   /hub/<mode>/...           a stand-in of the service (api_url https://127.0.0.1:<port>/hub/<mode>):
//                             POST auth/token issues "tok-<n>" (expires_in 3600); any other path
//                             answers {success: true, message_id} for the newest tokens, else 401
//                             {message: "Unauthenticated."}. Modes: ok; deny (every request 401);
//                             slow (requests answered after 3 s); crlf, long (a token with a line
//                             break, of 9000 bytes); redirect (the token in a 302)
//   /hub-revoke               every token issued so far stops being taken
//   /__log                    the request log as JSON (not logged itself)
import { execFile } from 'node:child_process';
import { appendFileSync, mkdtempSync, rmSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

async function makeCertificate(dir) {
  const key = join(dir, 'key.pem');
  const cert = join(dir, 'cert.pem');
  await run('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
  ], { timeout: 30000 });
  return { key: await readFile(key), cert: await readFile(cert), certFile: cert };
}

export async function startHttpsServer(options = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'selvane-https-'));
  const root = resolve(options.root || join(dir, 'root'));
  await mkdir(root, { recursive: true });
  const logFile = join(dir, 'requests.log');
  const { key, cert, certFile } = await makeCertificate(dir);
  const log = [];
  const sockets = new Set();
  let port = 0;
  const hub = { issued: 0, taken: new Set(), messages: 0 };
  // name -> { opened, waiting: [resolve] } for the /gate/ route.
  const gates = new Map();
  const gate = (name) => {
    if (!gates.has(name)) gates.set(name, { opened: false, waiting: [] });
    return gates.get(name);
  };

  const fileOf = async (name) => {
    const path = normalize(join(root, decodeURIComponent(name)));
    if (path !== root && !path.startsWith(root + sep)) return null;
    return readFile(path).catch(() => null);
  };

  const handle = async (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    const path = url.pathname;
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks).toString('utf8');
    if (path === '/__log') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(log));
      return;
    }
    const entry = { method: req.method, path: req.url, headers: req.headers, time: Date.now() };
    log.push(entry);
    appendFileSync(logFile, JSON.stringify(entry) + '\n');

    let m;
    if ((m = path.match(/^\/(files|chunked|short|stall|gate)\/(.+)$/))) {
      const data = await fileOf(url.searchParams.get('file') || m[2]);
      if (!data) {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('Not found');
        return;
      }
      const kind = m[1];
      if (kind === 'files') {
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': data.length });
        res.end(data);
      } else if (kind === 'chunked') {
        res.writeHead(200, { 'content-type': 'application/octet-stream' });
        const piece = Math.max(1, Math.ceil(data.length / (Number(url.searchParams.get('pieces')) || 4)));
        for (let i = 0; i < data.length; i += piece) {
          res.write(data.subarray(i, i + piece));
          await new Promise((ok) => setTimeout(ok, 10));
        }
        res.end();
      } else if (kind === 'gate') {
        const name = url.searchParams.get('file') || m[2];
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': data.length });
        res.write(data.subarray(0, Math.floor(data.length / 2)));
        const g = gate(name);
        if (!g.opened) await new Promise((ok) => g.waiting.push(ok));
        if (!req.socket.destroyed) res.end(data.subarray(Math.floor(data.length / 2)));
      } else {
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': data.length });
        res.write(data.subarray(0, Math.floor(data.length / 2)));
        if (kind === 'short') setTimeout(() => req.socket.destroy(), 50);
        // stall: the socket stays open until the client gives up or the server closes
      }
      return;
    }
    if (path === '/hang') return;
    if ((m = path.match(/^\/trickle\/(\d+)$/))) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      const until = Date.now() + Number(m[1]);
      while (Date.now() < until && !req.socket.destroyed) {
        res.write(Buffer.alloc(64, 't'));
        await new Promise((ok) => setTimeout(ok, 100));
      }
      return;  // the socket stays open until the client gives up or the server closes
    }
    if (path === '/huge') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(2 ** 31) });
      res.write(Buffer.alloc(16));
      setTimeout(() => req.socket.destroy(), 50);
      return;
    }
    if ((m = path.match(/^\/status\/(\d{3})$/))) {
      res.writeHead(Number(m[1]), { 'content-type': 'text/plain' });
      res.end(`Status ${m[1]}`);
      return;
    }
    if ((m = path.match(/^\/redirect\/(\d+)\/(.*)$/))) {
      const n = Number(m[1]);
      const next = n > 1 ? `/redirect/${n - 1}/${m[2]}` : `/${m[2]}`;
      res.writeHead(302, { location: next + url.search });
      res.end();
      return;
    }
    if ((m = path.match(/^\/redirect-http\/(.*)$/))) {
      res.writeHead(302, { location: `http://127.0.0.1:${port}/${m[1]}` });
      res.end();
      return;
    }
    if (path === '/redirect-to') {
      res.writeHead(302, { location: url.searchParams.get('url') || '/' });
      res.end();
      return;
    }
    if (path === '/hub-revoke') {
      hub.taken.clear();
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{}');
      return;
    }
    if ((m = path.match(/^\/hub\/([a-z]+)\/(.+)$/))) {
      const [, mode, rest] = m;
      const answer = (status, value, headers = {}) => {
        res.writeHead(status, { 'content-type': 'application/json', ...headers });
        res.end(JSON.stringify(value));
      };
      if (rest === 'auth/token') {
        if (mode === 'crlf') return answer(200, { access_token: 'tok\r\nX-Injected: 1', expires_in: 3600 });
        if (mode === 'long') return answer(200, { access_token: 't'.repeat(9000), expires_in: 3600 });
        if (mode === 'redirect') return answer(302, { access_token: 'tok-moved' }, { location: '/elsewhere' });
        const token = `tok-${++hub.issued}`;
        hub.taken.add(token);
        return answer(200, { access_token: token, expires_in: 3600 });
      }
      const token = String(req.headers.authorization || '').replace(/^Bearer /, '');
      if (mode === 'deny' || !hub.taken.has(token)) return answer(401, { message: 'Unauthenticated.' });
      if (mode === 'slow') await new Promise((ok) => setTimeout(ok, 3000));
      return answer(200, { success: true, message_id: ++hub.messages });
    }
    if (path === '/echo') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ method: req.method, headers: req.headers, body }));
      return;
    }
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('Not found');
  };

  const server = https.createServer({ key, cert }, (req, res) => {
    handle(req, res).catch((error) => {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' });
      res.end(String(error));
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  port = server.address().port;
  const origin = `https://127.0.0.1:${port}`;

  let closed = false;
  return {
    port,
    origin,
    root,
    caFile: certFile,
    logFile,
    log,
    url: (path) => origin + path,
    async put(name, content) {
      const target = join(root, name);
      await mkdir(dirname(target), { recursive: true });
      await writeFile(target, content);
      return target;
    },
    open(name) {
      const g = gate(name);
      g.opened = true;
      for (const ok of g.waiting.splice(0)) ok();
    },
    async close() {
      if (closed) return;
      closed = true;
      for (const g of gates.values()) for (const ok of g.waiting.splice(0)) ok();
      for (const socket of sockets) socket.destroy();
      await new Promise((ok) => server.close(() => ok()));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Run as a program: one line with the addresses, then serve until stdin closes.
if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf('--root');
  const server = await startHttpsServer({ root: at > 0 ? process.argv[at + 1] : undefined });
  process.stdout.write(JSON.stringify({
    port: server.port, origin: server.origin, caFile: server.caFile, root: server.root, logFile: server.logFile,
  }) + '\n');
  const stop = () => server.close().finally(() => process.exit(0));
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
