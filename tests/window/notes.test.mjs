// Compiled notes in the real application: with the real selvane-llm on a phrase model, activity
// from the service becomes an AI note in the console, and its reference button previews the
// verse (and only previews it, though automatic projection is on); with a stand-in helper that
// never answers, Cancel on the "Updating notes…" line ends the request and kills that helper.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, copyFile, link, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { executable, startApp, until } from './support/app.mjs';
import { installPhraseModel } from './support/ai-model.mjs';
import { openConsole } from './support/console.mjs';

// The console once its start sequence has run: the notes tab takes the activity log as it finds
// it then as already in the note, so an entry made before would never reach the note. Each look
// waits at most a second for the start sequence.
const NOTES_READY = `
  const started = await Promise.race([window.App.ready.then(() => true), new Promise((ok) => setTimeout(ok, 1000, false))]);
  return started && window.AppState.verseCache.length > 0 && window.AppState.aiSessionSummaryEnabled === true;`;

test('activity becomes an AI note whose reference button previews the verse', async (t) => {
  const app = await startApp({
    config: { aiSessionSummaryEnabled: true, audioReadScriptureEnabled: true, aiNotesPanelEnabled: true, aiAutoProjection: true },
  });
  t.after(() => app.stop());
  await installPhraseModel(app, 'clean');
  await openConsole(app, { visible: false, windowMs: 60000, pageMs: 60000, readyMs: 90000,
    ready: NOTES_READY });

  // A spoken reference reaches the activity log as the speech handler logs it.
  await app.eval('main', `
    window.Home.addAudioRecognitionEntry('Scripture', 'John 3:16', { bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, agent: 'SA' });
    return true;`);
  // 4 s of quiet: the plain line at once, then the real helper's note in its place (as long as the
  // console itself would wait for the helper, which a loaded machine can need).
  const note = await until('the AI note', () => app.eval('main', `
    const text = window.CompiledNotes.getNoteText();
    return text.includes('John 3:16') && document.getElementById('compiled-notes-updating').hidden ? text : null;`), 240000);
  assert.equal(note, 'Scriptures referenced\nJohn 3:16');
  const asked = await app.eval('main', 'return document.querySelectorAll("#compiled-notes-body .ai-answer-ref").length');
  assert.equal(asked, 1);

  await app.eval('main', `
    window.AppState.livePayload = null;
    window.AppState.previewPayload = null;
    document.querySelector('#compiled-notes-body .ai-answer-ref').click();
    return true;`);
  const preview = await until('the preview', () => app.eval('main',
    'return window.AppState.previewPayload && window.AppState.previewPayload.reference'), 30000);
  assert.equal(preview, 'John 3:16');
  assert.equal(await app.eval('main', 'return window.AppState.livePayload'), null);
  assert.equal(await app.eval('main', 'return document.getElementById("status-bar").textContent'), 'Preview: John 3:16');
});

test('through the real helper an update and two revisions keep every earlier line and reference', async (t) => {
  const app = await startApp({
    config: { aiSessionSummaryEnabled: true, audioReadScriptureEnabled: true, aiNotesPanelEnabled: true },
  });
  t.after(() => app.stop());
  // Answers every request with "Scriptures referenced\nJohn 3:16\nRomans 8:28".
  await installPhraseModel(app, 'repair');
  await openConsole(app, { visible: false, windowMs: 60000, pageMs: 60000, readyMs: 90000,
    ready: NOTES_READY });
  const noteText = () => app.eval('main', 'return window.CompiledNotes.getNoteText()');
  const speak = (book, bookId, chapter, verse) => app.eval('main', `
    window.Home.addAudioRecognitionEntry('Scripture', '${book} ${chapter}:${verse}',
      { bookId: '${bookId}', bookName: '${book}', chapter: ${chapter}, verse: ${verse}, agent: 'SA' });
    return true;`);
  const lines = (text) => text.split('\n').filter((line) => line.trim());
  const assertKeeps = (text, earlier) => {
    for (const line of lines(earlier)) assert.ok(text.includes(line), `${JSON.stringify(line)} kept in ${JSON.stringify(text)}`);
  };

  await app.eval('main', `
    window.CompiledNotes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16,
      text: 'For God so loved the world' }, 'eng_kjv');
    return true;`);
  const operator = await noteText();
  assert.match(operator, /^Scriptures referenced\n- John 3:16.* — For God so loved the world$/);

  // The update: the answer drops the operator's line, so the plain merge stays.
  await speak('Romans', 'ROM', 8, 28);
  const rejected = 'The AI note did not match what was said, so your plain notes were kept.';
  await until('the AI update', () => app.eval('main',
    `return document.getElementById('status-bar').textContent === ${JSON.stringify(rejected)}`), 120000);
  const updated = await noteText();
  assert.equal(updated, `${operator}\n- Romans 8:28`);

  const revise = async () => {
    await app.eval('main', `
      window.appPrompt = async () => 'Keep every reference.';
      window.__revised = null;
      window.CompiledNotes.reviseNote().then(() => { window.__revised = window.CompiledNotes.getNoteText(); });
      return true;`);
    return until('the revision', () => app.eval('main', 'return window.__revised'), 120000);
  };
  const first = await revise();
  assert.equal(first, `Revised notes\nScriptures referenced\nJohn 3:16\nRomans 8:28\n\nOriginal notes\n${updated}`);

  // Spoken after the revision: into the original part, and back in the next revision's text,
  // though the model's answer leaves it out.
  await speak('Acts', 'ACT', 2, 38);
  await until('the spoken reference', () => app.eval('main',
    'return window.CompiledNotes.getNoteText().endsWith("- Acts 2:38")'), 30000);
  const second = await revise();
  assertKeeps(second, updated);
  assert.equal(second,
    `Revised notes\nScriptures referenced\nJohn 3:16\nRomans 8:28\n- Acts 2:38\n\nOriginal notes\n${updated}\n- Acts 2:38`);
});

test('Cancel on the "Updating notes…" line ends a request the helper never answers; a fresh helper answers the next', async (t) => {
  const folder = await mkdtemp(join(tmpdir(), 'selvane-notes-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const program = join(folder, 'selvane-bible');
  await link(executable, program).catch(() => copyFile(executable, program));
  // The first helper process never answers; the ones after it answer at once. Each request
  // leaves the answering process's id in requests.log.
  await writeFile(join(folder, 'selvane-llm'), [
    '#!/usr/bin/python3',
    'import json, os, sys, time',
    'here = os.path.dirname(os.path.abspath(sys.argv[0]))',
    "first = not os.path.exists(os.path.join(here, 'started'))",
    "open(os.path.join(here, 'started'), 'a').close()",
    'for line in sys.stdin:',
    '    request = json.loads(line)',
    "    with open(os.path.join(here, 'requests.log'), 'a') as log:",
    "        log.write('%d\\n' % os.getpid())",
    '    if first:',
    '        time.sleep(3600)',
    "    sys.stdout.write(json.dumps({'id': request['id'], 'content': 'Scriptures referenced\\nJohn 3:16'}) + '\\n')",
    '    sys.stdout.flush()',
    '',
  ].join('\n'));
  await chmod(join(folder, 'selvane-llm'), 0o755);
  const helpers = async () => (await readFile(join(folder, 'requests.log'), 'utf8').catch(() => '')).split('\n').filter(Boolean).map(Number);
  const gone = (pid) => {
    try {
      process.kill(pid, 0);
      return false;
    } catch (error) {
      return error.code === 'ESRCH';
    }
  };

  const app = await startApp({
    executable: program,
    resources: dirname(executable),
    config: { aiSessionSummaryEnabled: true, audioReadScriptureEnabled: true, aiNotesPanelEnabled: true },
  });
  t.after(() => app.stop());
  await installPhraseModel(app, 'clean');
  await openConsole(app, { visible: false, windowMs: 60000, pageMs: 60000, readyMs: 90000,
    ready: NOTES_READY });

  await app.eval('main', `
    window.Home.addAudioRecognitionEntry('Scripture', 'John 3:16', { bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, agent: 'SA' });
    return true;`);
  const [pid] = await until('the request at the helper', async () => {
    const pids = await helpers();
    return pids.length ? pids : null;
  }, 60000);
  const plain = 'Scriptures referenced\n- John 3:16';
  assert.deepEqual(await app.eval('main', `return [window.CompiledNotes.getNoteText(),
    document.getElementById('compiled-notes-updating').hidden,
    document.getElementById('compiled-notes-update-cancel-btn').textContent]`), [plain, false, 'Cancel']);

  await app.eval('main', "document.getElementById('compiled-notes-update-cancel-btn').click(); return true;");
  const cancelled = 'AI update cancelled — the new activity stays in the note as plain lines.';
  assert.deepEqual(await app.eval('main', `return [document.getElementById('compiled-notes-updating').hidden,
    document.getElementById('status-bar').textContent]`), [true, cancelled]);
  await until('the hung helper killed', () => gone(pid), 30000);
  assert.equal(await app.eval('main', 'return window.CompiledNotes.getNoteText()'), plain);

  const reply = await app.ipc('main', 'summarize-session', { entries: [{ type: 'scripture', reference: 'John 3:16' }] });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  const pids = await helpers();
  assert.equal(pids.length, 2);
  assert.notEqual(pids[1], pid, 'a fresh helper answers the next request');
});
