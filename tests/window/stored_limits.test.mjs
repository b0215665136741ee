// What the real application stores it reads back after a restart: a settings change that would
// make config.json too deep to read is refused with a sentence and costs no other setting; a
// profile too deep to be saved again is refused on load and on import, while one at the limit
// loads, saves again and still does after the next start; a note the settings cannot take is
// said not saved where Save was pressed, and is not in the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';
import { openConsole } from './support/console.mjs';

const CONFIG = '.config/com.selvane.bible/config.json';
const PROFILES = 'Documents/SelvaneBibleProfiles';

// `levels` arrays, each inside the next: [[[]]] for 3.
function nested(levels) {
  let value = [];
  for (let i = 1; i < levels; i += 1) value = [value];
  return value;
}

// How deeply a JSON text nests (strings skipped).
function depthOf(text) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i += 1;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '[' || c === '{') deepest = Math.max(deepest, ++depth);
    else if (c === ']' || c === '}') depth -= 1;
  }
  return deepest;
}

async function ready(app) {
  await openConsole(app, { visible: false, windowMs: 120000, pageMs: 120000 });
  await app.eval('main', 'await window.App.ready; return true');
}

const settingsNotice = `
  const box = document.getElementById('settings-notice');
  return box && !box.hidden ? box.textContent : null`;

const profileNotice = `
  const n = document.getElementById('profile-notice');
  return n && !n.hidden && n.textContent ? { text: n.textContent, type: n.className } : null`;

const TOO_DEEP = 'This change was not saved: your settings would be nested more than 64 levels deep, more than '
  + 'the app reads back at its next start. Your settings stay as they were.';
const STYLES_TOO_DEEP = 'This change was not saved: the styles would be nested more than 61 levels deep, too deep '
  + 'to be saved in a profile. Your settings stay as they were.';

test('a chroma switch too deep to read back is refused with a sentence, and every setting survives a restart', async (t) => {
  const first = await startApp({ config: { audioInputSensitivity: 37, history: [{ reference: 'John 3:16' }] } });
  t.after(() => first.stop());
  await ready(first);

  // Stored three levels down: at the limit the styles are 61 levels deep.
  assert.equal(await first.ipc('main', 'toggle-chroma', nested(59)), null);
  assert.deepEqual((await first.ipc('main', 'get-styles')).output.chroma, nested(59));
  await assert.rejects(first.ipc('main', 'toggle-chroma', nested(60)), { message: STYLES_TOO_DEEP });
  // 62 levels would make config.json 65 deep.
  await assert.rejects(first.ipc('main', 'toggle-chroma', nested(62)), { message: TOO_DEEP });
  assert.equal(await until('the settings notice', () => first.eval('main', settingsNotice)), TOO_DEEP);
  const text = await readFile(join(first.configDir, 'config.json'), 'utf8');
  assert.equal(depthOf(text), 62);
  assert.deepEqual(JSON.parse(text).styles.output.chroma, nested(59));
  await first.stop();

  const second = await startApp({ files: { [CONFIG]: text } });
  t.after(() => second.stop());
  await ready(second);
  assert.deepEqual(await second.ipc('main', 'get-settings-status'), { ok: true, message: null });
  const state = await second.ipc('main', 'get-app-state');
  assert.equal(state.audioInputSensitivity, 37);
  assert.deepEqual(state.history, [{ reference: 'John 3:16' }]);
  assert.deepEqual((await second.ipc('main', 'get-styles')).output.chroma, nested(59));
  assert.equal(await second.eval('main', settingsNotice), null);
});

test('a profile too deep to save again is neither loaded nor imported; one at the limit saves again after a restart', async (t) => {
  // The styles go into the settings and into the next profile, sent back inside a message two
  // levels deep: a profile may nest 62 levels.
  const profile = (name, levels) => ({ name, styles: { reference: { fontSize: 57 }, extra: nested(levels - 2) } });
  const first = await startApp({
    files: {
      [`${PROFILES}/profiles.json`]: JSON.stringify(['AtLimit', 'Deep']),
      [`${PROFILES}/AtLimit.json`]: JSON.stringify(profile('AtLimit', 62), null, 2),
      [`${PROFILES}/Deep.json`]: JSON.stringify(profile('Deep', 63), null, 2),
      'outside/deep.json': JSON.stringify(profile('Deep import', 63)),
    },
  });
  t.after(() => first.stop());
  await ready(first);
  await until('the profile list', () => first.eval('main',
    "return Array.from(document.querySelectorAll('.profile-card')).map((c) => c.dataset.profileName).join() === 'AtLimit,Deep'"));
  const before = await first.ipc('main', 'get-styles');
  const loadByName = (name) => `
    document.querySelector('#main-tabs [data-bs-target="#tab-profiles"]').click();
    document.getElementById('profile-name').value = ${JSON.stringify(name)};
    document.getElementById('load-profile-btn').click();
    return true`;

  await first.eval('main', loadByName('Deep'));
  const refused = await until('the refusal', () => first.eval('main', profileNotice));
  assert.deepEqual(refused, {
    text: 'The profile \u201cDeep\u201d was not loaded: it is nested more than 62 levels deep, too deep to be saved '
      + 'again. Nothing of it was applied.',
    type: 'profile-notice profile-notice-error',
  });
  assert.deepEqual(await first.ipc('main', 'get-styles'), before);

  await first.request('answer-next-dialog', { path: join(first.home, 'outside', 'deep.json') });
  await first.eval('main', "document.getElementById('import-profile-btn').click(); return true");
  await until('the import refused', async () => ((await first.eval('main', profileNotice)) || {}).text
    === 'The file deep.json was not imported: it is nested more than 62 levels deep, too deep to be saved again.');
  assert.deepEqual(await first.ipc('main', 'list-profiles'), ['AtLimit', 'Deep']);
  assert.deepEqual(await first.ipc('main', 'get-styles'), before);

  // At the limit: loaded, then saved from the console under a new name.
  await first.eval('main', loadByName('AtLimit'));
  await until('the profile loaded', async () => ((await first.eval('main', profileNotice)) || {}).text
    .startsWith('Profile loaded: AtLimit'));
  assert.deepEqual((await first.ipc('main', 'get-styles')).extra, nested(60));
  const profilesDir = join(first.home, PROFILES);
  const saveAs = (app, name) => app.eval('main', `
    document.getElementById('profile-name').value = ${JSON.stringify(name)};
    document.getElementById('save-current-profile-btn').click();
    return true`);
  await saveAs(first, 'Again');
  await until('the saved profile', () => existsSync(join(profilesDir, 'Again.json')));
  const again = await readFile(join(profilesDir, 'Again.json'), 'utf8');
  assert.equal(depthOf(again), 62);
  // The file is in place a moment before the console hears back and says so.
  await until('the save told', async () => ((await first.eval('main', profileNotice)) || {}).text
    .startsWith('Profile saved: Again'));

  const files = { [CONFIG]: await readFile(join(first.configDir, 'config.json'), 'utf8') };
  for (const name of ['profiles.json', 'AtLimit.json', 'Deep.json', 'Again.json']) {
    files[`${PROFILES}/${name}`] = await readFile(join(profilesDir, name), 'utf8');
  }
  await first.stop();

  const second = await startApp({ files });
  t.after(() => second.stop());
  await ready(second);
  assert.deepEqual(await second.ipc('main', 'get-settings-status'), { ok: true, message: null });
  assert.deepEqual((await second.ipc('main', 'get-styles')).extra, nested(60));
  await second.eval('main', "document.querySelector('#main-tabs [data-bs-target=\"#tab-profiles\"]').click(); return true");
  await saveAs(second, 'After restart');
  const saved = await until('the profile saved after the restart', () => second.eval('main', profileNotice)
    .then((n) => (n && n.text.startsWith('Profile saved: After restart') ? n : null)));
  assert.equal(saved.type, 'profile-notice profile-notice-saved');
  assert.deepEqual(JSON.parse(await readFile(join(second.home, PROFILES, 'After restart.json'), 'utf8')).styles.extra,
    nested(60));
});

test('a note saved with the settings near 8 MB is told as not saved beside Save and is not in the file; a smaller one is', async (t) => {
  // Room for about 4 KB more: a key the console does not read fills the rest.
  const app = await startApp({ config: { aiNotesPanelEnabled: true, kept: 'x'.repeat((8 << 20) - (4 << 10)) } });
  t.after(() => app.stop());
  await ready(app);
  const save = (body) => app.eval('main', `
    const notes = window.CompiledNotes;
    // The note not stored is still unsaved: starting a new one asks first, and Discard is taken.
    let started = false;
    const starting = notes.startNewNote().finally(() => { started = true; });
    for (const end = Date.now() + 10000; !started;) {
      if (Date.now() > end) throw new Error('no new note started within 10 s');
      const discard = document.querySelector('.app-dialog .app-dialog-ok');
      if (discard) discard.click();
      await new Promise((ok) => setTimeout(ok, 20));
    }
    await starting;
    await notes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16, text: ${JSON.stringify(body)} }, 'eng_kjv');
    const title = document.getElementById('compiled-notes-title');
    title.value = 'Sunday';
    title.dispatchEvent(new Event('input'));
    notes.showCompiledNotesPanel();
    document.getElementById('compiled-notes-save-btn').click();
    for (const end = Date.now() + 20000; Date.now() < end;) {
      const status = document.getElementById('status-bar').textContent;
      if (status === 'Note saved.' || status.startsWith('The note was not saved')) break;
      await new Promise((ok) => setTimeout(ok, 50));
    }
    const line = document.getElementById('compiled-notes-save-notice');
    return { status: document.getElementById('status-bar').textContent, line: line.hidden ? null : line.textContent,
      marked: document.getElementById('compiled-notes-save-btn').classList.contains('compiled-notes-unsaved'),
      listed: AppState.savedCompiledNotes.length }`);
  const stored = async () => JSON.parse(await readFile(join(app.configDir, 'config.json'), 'utf8')).savedCompiledNotes || [];

  const TOO_LARGE = 'This change was not saved: your settings would be larger than 8 MB, more than the app reads back at '
    + 'its next start. Your settings stay as they were.';
  assert.deepEqual(await save('word '.repeat(1600)),
    { status: `The note was not saved: ${TOO_LARGE}`, line: `Not saved: ${TOO_LARGE}`, marked: true, listed: 0 });
  assert.deepEqual(await stored(), []);
  assert.deepEqual(await save('For God so loved the world'), { status: 'Note saved.', line: null, marked: false, listed: 1 });
  assert.deepEqual((await stored()).map((n) => n.title), ['Sunday']);
});
