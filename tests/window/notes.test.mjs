// Compiled notes in the real application: with the real selvane-llm on a phrase model, activity
// from the service becomes an AI note in the console, and its reference button previews the
// verse (and only previews it, though automatic projection is on).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, until } from './support/app.mjs';
import { installPhraseModel } from './support/ai-model.mjs';
import { openConsole } from './support/console.mjs';

test('activity becomes an AI note whose reference button previews the verse', async (t) => {
  const app = await startApp({
    config: { aiSessionSummaryEnabled: true, audioReadScriptureEnabled: true, aiNotesPanelEnabled: true, aiAutoProjection: true },
  });
  t.after(() => app.stop());
  await installPhraseModel(app, 'clean');
  await openConsole(app, { visible: false, windowMs: 60000, pageMs: 60000, readyMs: 90000,
    ready: 'return window.AppState.verseCache.length > 0 && window.CompiledNotes && window.AppState.aiSessionSummaryEnabled === true' });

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
    ready: 'return window.AppState.verseCache.length > 0 && window.CompiledNotes && window.AppState.aiSessionSummaryEnabled === true' });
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
