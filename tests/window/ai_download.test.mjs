// "Get AI assistant" in the real application: a script's click starts nothing; two real clicks
// (pointer moved, pressed and released through the X server) download the AI model from the
// local HTTPS server while the header button and the download banner follow the progress.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startHttpsServer } from '../support/https_server.mjs';
import { startApp, until } from './support/app.mjs';
import { openConsole, realClick } from './support/console.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const sha256 = (data) => createHash('sha256').update(data).digest('hex');
const label = "return document.querySelector('.ai-assistant-download-label')?.textContent || ''";

test('two real clicks on "Get AI assistant" download the model with the progress shown', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  const part1 = randomBytes(1_500_000);
  const part2 = randomBytes(300_000);
  await server.put('part1.bin', part1);
  await server.put('part2.bin', part2);
  const entry = (route, data) => ({ url: server.url(route), sha256: sha256(data), size: data.length });
  const app = await startApp({
    caFile: server.caFile,
    modelCatalog: {
      files: {
        'qwen2.5-7b-instruct-1': entry('/chunked/part1.bin', part1),
        'qwen2.5-7b-instruct-2': entry('/files/part2.bin', part2),
      },
    },
  });
  t.after(() => app.stop());
  await openConsole(app, { pageMs: 60000, what: 'the header button', readyMs: 90000, ready: `
    const b = document.getElementById('ai-assistant-download-btn');
    return Boolean(b && !b.closest('[hidden]') && document.querySelector('.ai-assistant-download-label').textContent === 'Get AI assistant');` });
  await app.eval('main', `
    window.__seen = [];
    window.api.onLlmModelDownloadProgress((p) => window.__seen.push({
      status: p.status, percent: p.percent,
      header: document.querySelector('.ai-assistant-download-label').textContent,
      banner: document.getElementById('ai-models-download-banner-detail').textContent,
    }));
    return true;`);

  // A click from a script asks nothing.
  await app.eval('main', "document.getElementById('ai-assistant-download-btn').click(); return true;");
  await sleep(300);
  assert.equal(await app.eval('main', label), 'Get AI assistant');

  await realClick(app, '#ai-assistant-download-btn');
  await until('the confirmation', async () => (await app.eval('main', label)).startsWith('Start '), 10000);
  await realClick(app, '#ai-assistant-download-btn');
  await until('the finished download', async () => (await app.eval('main', label)) === 'AI assistant ready', 120000);

  const seen = await app.eval('main', 'return window.__seen');
  const moving = seen.filter((e) => e.status === 'downloading');
  assert.ok(moving.length >= 3, JSON.stringify(seen));
  for (let i = 1; i < moving.length; i += 1) assert.ok(moving[i].percent >= moving[i - 1].percent, JSON.stringify(moving));
  for (const e of moving) {
    assert.equal(e.header, `Downloading AI assistant ${e.percent}%`);
    if (e.percent > 0) assert.equal(e.banner, `Qwen 2.5 7B Instruct — ${e.percent}% complete`);
  }
  assert.equal(seen.at(-1).status, 'complete');
  const folder = join(app.dataDir, 'llm-models');
  assert.ok((await readFile(join(folder, 'qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf'))).equals(part1));
  assert.ok((await readFile(join(folder, 'qwen2.5-7b-instruct-q4_k_m-00002-of-00002.gguf'))).equals(part2));
  assert.equal((await app.ipc('main', 'list-llm-models')).models[0].installed, true);
  // The button goes away a few seconds later.
  await until('the button hidden', () => app.eval('main',
    "return document.getElementById('ai-assistant-download').hidden"), 15000);
});
