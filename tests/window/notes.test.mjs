// Compiled notes in the real application: with the real selvane-llm on a phrase model, activity
// from the service becomes an AI note in the console, and its reference button previews the
// verse (and only previews it, though automatic projection is on).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, symlink } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { executable, startApp, until } from './support/app.mjs';

const build = dirname(executable);
const modelName = 'qwen2.5-7b-instruct-q4_k_m';

async function installPhraseModel(app, kind) {
  const folder = join(app.dataDir, 'llm-models');
  await mkdir(folder, { recursive: true });
  for (const part of ['00001', '00002']) {
    const file = `${modelName}-${part}-of-00002.gguf`;
    await symlink(join(build, 'tests', 'ai', 'models', kind, file), join(folder, file));
  }
}

test('activity becomes an AI note whose reference button previews the verse', async (t) => {
  const app = await startApp({
    config: { aiSessionSummaryEnabled: true, audioReadScriptureEnabled: true, aiNotesPanelEnabled: true, aiAutoProjection: true },
  });
  t.after(() => app.stop());
  await installPhraseModel(app, 'clean');
  await app.waitForWindow('main', undefined, 60000);
  await app.waitForPage('main', 60000);
  await until('the workspace', () => app.eval('main',
    'return window.AppState.verseCache.length > 0 && window.CompiledNotes && window.AppState.aiSessionSummaryEnabled === true'), 90000);

  // A spoken reference reaches the activity log as the speech handler logs it.
  await app.eval('main', `
    window.Home.addAudioRecognitionEntry('Scripture', 'John 3:16', { bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, agent: 'SA' });
    return true;`);
  // 4 s of quiet, then the real helper writes the note.
  const note = await until('the AI note', () => app.eval('main', `
    const text = window.CompiledNotes.getNoteText();
    return text.includes('John 3:16') ? text : null;`), 120000);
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
