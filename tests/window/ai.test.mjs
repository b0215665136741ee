// AI session notes in the real application: the plain explanation without a model, checked notes
// from the real selvane-llm beside the executable on a phrase model, and a stand-in helper placed
// beside a link of the executable that answers two requests from one process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, link, copyFile, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { executable, fixturePages, startApp } from './support/app.mjs';
import { installPhraseModel } from './support/ai-model.mjs';

const build = dirname(executable);
const notInstalled = { ok: false, error: 'AI notes are optional. Download the model in Settings to turn them on.' };
const johnLog = { entries: [{ type: 'scripture', reference: 'John 3:16', text: 'For God so loved the world' }] };

test('without the AI model both note channels explain it and the status stays the same', async (t) => {
  const app = await startApp({ pages: fixturePages });
  t.after(() => app.stop());
  await app.waitForPage('live');
  const status = await app.ipc('live', 'get-llm-status');
  assert.deepEqual(status, {
    provider: 'local-llm',
    engine: 'llama-cpp',
    description: 'Optional AI notes on this computer, checked against what was said.',
    llmModel: 'qwen2.5-7b-instruct',
  });
  assert.deepEqual(await app.ipc('live', 'summarize-session', johnLog), notInstalled);
  assert.deepEqual(await app.ipc('live', 'transform-compiled-note', { text: 'John 3:16', mode: 'revise' }), notInstalled);
  await installPhraseModel(app, 'clean');
  assert.deepEqual(await app.ipc('live', 'get-llm-status'), status);
});

test('summarize-session writes checked notes through the real helper', async (t) => {
  const app = await startApp({ pages: fixturePages });
  t.after(() => app.stop());
  await app.waitForPage('live');
  await installPhraseModel(app, 'clean');
  const reply = await app.ipc('live', 'summarize-session', johnLog);
  assert.deepEqual(reply, {
    ok: true,
    summary: 'Scriptures referenced\nJohn 3:16',
    text: 'Scriptures referenced\nJohn 3:16',
    provider: 'local-llm',
    missingEntries: [],
  });
  // The same helper process answers the next request.
  const again = await app.ipc('live', 'transform-compiled-note', { text: 'Scriptures referenced\nJohn 3:16' });
  assert.equal(again.ok, true, JSON.stringify(again));
});

test('a stand-in helper beside a link of the executable answers ids 1 and 2 from one process', async (t) => {
  const folder = await mkdtemp(join(tmpdir(), 'selvane-ai-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const program = join(folder, 'selvane-bible');
  await link(executable, program).catch(() => copyFile(executable, program));
  await writeFile(join(folder, 'selvane-llm'), [
    '#!/usr/bin/python3',
    'import json, os, sys',
    'for line in sys.stdin:',
    '    request = json.loads(line)',
    "    note = 'Scriptures referenced\\nJohn 3:16\\nprocess %d request %d' % (os.getpid(), request['id'])",
    "    sys.stdout.write(json.dumps({'id': request['id'], 'content': note}) + '\\n')",
    '    sys.stdout.flush()',
    '',
  ].join('\n'));
  await chmod(join(folder, 'selvane-llm'), 0o755);

  const app = await startApp({ pages: fixturePages, executable: program, resources: build });
  t.after(() => app.stop());
  await app.waitForPage('live');
  await installPhraseModel(app, 'clean');
  const first = await app.ipc('live', 'summarize-session', johnLog);
  const second = await app.ipc('live', 'summarize-session', johnLog);
  const [, pid1, id1] = first.summary.match(/process (\d+) request (\d+)/);
  const [, pid2, id2] = second.summary.match(/process (\d+) request (\d+)/);
  assert.deepEqual([id1, id2], ['1', '2']);
  assert.equal(pid1, pid2);
});
