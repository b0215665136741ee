// Profiles and the Settings tab in the real application: a profile saved from the console comes
// back after the settings changed; a profile from another venue with network video on still
// brings its styles and bookmarks on a machine without the runtime, and says what it left out;
// export, import and the background image go through the file dialogs; a slider moved quickly
// ends with its last value stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';
import { openConsole } from './support/console.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const VENUE = {
  name: 'Venue',
  translationId: 'eng_kjv',
  lastBookId: 'PSA',
  lastBookName: 'Psalms',
  lastChapter: 23,
  lastVerse: 1,
  styles: {
    reference: { fontSize: 61 },
    output: { width: 1280, height: 720, displayId: null, chroma: false, ndi: true },
  },
  bookmarks: [
    { translationId: 'eng_kjv', bookId: 'PSA', bookName: 'Psalms', chapter: 23, verse: 1, reference: 'Psalms 23:1', text: 'The LORD is my shepherd' },
    { translationId: 'eng_kjv', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, reference: 'John 3:16', text: 'For God so loved' },
  ],
};

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64)]);

function typeInto(id, value) {
  return `
    const e = document.getElementById(${JSON.stringify(id)});
    e.value = ${JSON.stringify(String(value))};
    e.dispatchEvent(new Event('input', { bubbles: true }));
    return true`;
}

test('save, change, load back; a venue profile with network video; dialogs; a quick slider', async (t) => {
  const app = await startApp({
    files: {
      // Another venue's profile copied in by hand, without an index: the library finds it.
      'Documents/SelvaneBibleProfiles/Venue.json': JSON.stringify(VENUE, null, 2),
      'pictures/cross.png': PNG,
      'pictures/notes.png': 'not an image at all',
    },
  });
  t.after(() => app.stop());
  await openConsole(app, { visible: false, windowMs: 120000, pageMs: 120000 });
  await app.eval('main', 'await window.App.ready; return true');
  await until('the profile list', () => app.eval('main',
    "return Array.from(document.querySelectorAll('.profile-card')).map((c) => c.dataset.profileName).join() === 'Venue'"));
  const profilesDir = join(app.home, 'Documents', 'SelvaneBibleProfiles');
  const styles = () => app.ipc('main', 'get-styles');

  // Save the current setup with a larger reference.
  await app.eval('main', typeInto('ref-size', 50));
  await until('the size stored', async () => (await styles()).reference.fontSize === 50);
  await app.eval('main', `
    document.querySelector('#main-tabs [data-bs-target="#tab-profiles"]').click();
    document.getElementById('profile-name').value = 'Sunday AM';
    document.getElementById('save-current-profile-btn').click();
    return true`);
  await until('the saved file', () => existsSync(join(profilesDir, 'Sunday AM.json')));
  const saved = JSON.parse(await readFile(join(profilesDir, 'Sunday AM.json'), 'utf8'));
  assert.equal(saved.styles.reference.fontSize, 50);
  assert.match(saved.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z$/);
  assert.deepEqual(JSON.parse(await readFile(join(profilesDir, 'profiles.json'), 'utf8')), ['Venue', 'Sunday AM']);

  // Change it, then load the profile back.
  await app.eval('main', typeInto('ref-size', 30));
  await until('the change stored', async () => (await styles()).reference.fontSize === 30);
  // The file is written before the console has its reply and draws the card.
  await until('the card of the saved profile', () => app.eval('main',
    `return !!document.querySelector('.profile-card[data-profile-name="Sunday AM"]')`));
  await app.eval('main', `
    document.querySelector('.profile-card[data-profile-name="Sunday AM"]').click();
    document.getElementById('load-profile-btn').click();
    return true`);
  await until('the profile applied', async () => (await styles()).reference.fontSize === 50
    && (await app.eval('main', "return document.getElementById('ref-size').value")) === '50');

  // The venue profile: network video cannot start here, everything else is applied.
  await app.eval('main', "window.Profiles.loadProfileByName('Venue'); return true");
  const notice = await until('the notice', () => app.eval('main', `
    const n = document.getElementById('profile-notice');
    return n.textContent.startsWith('Profile loaded: Venue') ? { text: n.textContent, type: n.className } : null`));
  assert.match(notice.text, /Not applied: NDI \(NDI is unavailable: .+\)\.$/);
  assert.equal(notice.type, 'profile-notice profile-notice-warning');
  const after = await styles();
  assert.equal(after.reference.fontSize, 61);
  assert.deepEqual([after.output.width, after.output.height, after.output.ndi], [1280, 720, false]);
  assert.equal(await app.eval('main', "return document.getElementById('bookmark-count').textContent"), '2 saved');
  assert.equal((await app.ipc('main', 'get-app-state')).bookmarks.length, 2);

  // Export through the save dialog, import it back under the same name: asked first.
  const exported = join(app.home, 'exported.json');
  await app.request('answer-next-dialog', { path: exported });
  assert.deepEqual(await app.ipc('main', 'export-profile', 'Sunday AM'), { ok: true, filePath: exported });
  const copy = JSON.parse(await readFile(exported, 'utf8'));
  copy.translationId = 'eng_web';
  await writeFile(exported, JSON.stringify(copy));
  await app.request('answer-next-dialog', { path: exported });
  await app.eval('main', "document.getElementById('import-profile-btn').click(); return true");
  await until('the question', () => app.eval('main', `
    const d = document.querySelector('.app-dialog');
    return d && d.textContent.includes('A profile named “Sunday AM” already exists.')`));
  await app.eval('main', `
    Array.from(document.querySelectorAll('.app-dialog button')).find((b) => b.textContent === 'Replace').click();
    return true`);
  await until('the import', async () => (await app.ipc('main', 'load-profile', 'Sunday AM')).translationId === 'eng_web');

  // A background image: only a real image is taken, and it is copied beside the profiles.
  await app.request('answer-next-dialog', { path: join(app.home, 'pictures', 'notes.png') });
  await assert.rejects(app.ipc('main', 'pick-background-image'), { message: 'The chosen file is not a JPEG, PNG, WebP or GIF image.' });
  await app.request('answer-next-dialog', { path: null });
  assert.deepEqual(await app.ipc('main', 'pick-background-image'), { ok: false, canceled: true });
  await app.request('answer-next-dialog', { path: join(app.home, 'pictures', 'cross.png') });
  const picked = await app.ipc('main', 'pick-background-image');
  assert.equal(picked.ok, true);
  assert.ok(picked.path.startsWith(join(profilesDir, 'assets') + '/'));
  assert.ok(picked.path.endsWith('_cross.png'));
  assert.equal((await styles()).background.imagePath, picked.path);

  // A slider moved quickly: the last of many input events is what stays stored.
  await app.eval('main', `
    document.querySelector('#main-tabs [data-bs-target="#tab-settings"]').click();
    const range = document.getElementById('ref-top');
    for (let i = 0; i < 300; i++) {
      range.value = String(i % 100);
      range.dispatchEvent(new Event('input', { bubbles: true }));
    }
    range.value = '47';
    range.dispatchEvent(new Event('input', { bubbles: true }));
    return true`);
  await until('the last value stored', async () => (await styles()).reference.topPercent === 47);
  await sleep(1500);
  assert.equal((await styles()).reference.topPercent, 47);
  const config = JSON.parse(await readFile(join(app.configDir, 'config.json'), 'utf8'));
  assert.equal(config.styles.reference.topPercent, 47);
  assert.equal(await app.eval('main', "return document.getElementById('ref-top').value"), '47');
});

test('a profile nested 100,000 levels deep at start is left out and the others are listed', async (t) => {
  const deep = `{"name": "Deep", "bookmarks": ${'['.repeat(100000)}${']'.repeat(100000)}}`;
  const app = await startApp({
    files: {
      'Documents/SelvaneBibleProfiles/profiles.json': JSON.stringify(['Venue', 'Deep']),
      'Documents/SelvaneBibleProfiles/Venue.json': JSON.stringify(VENUE, null, 2),
      'Documents/SelvaneBibleProfiles/Deep.json': deep,
    },
  });
  t.after(() => app.stop());
  await openConsole(app, { visible: false, windowMs: 120000, pageMs: 120000 });
  await app.eval('main', 'await window.App.ready; return true');
  await until('the profile list', () => app.eval('main',
    "return Array.from(document.querySelectorAll('.profile-card')).map((c) => c.dataset.profileName).join() === 'Venue'"));
  assert.deepEqual(await app.ipc('main', 'load-profile', 'Deep'),
    { ok: false, error: 'The profile \u201cDeep\u201d is nested more than 64 levels deep.' });
  assert.match(app.stderr(), /The profile \u201cDeep\u201d was left out of the list: /);
  assert.equal(app.process.exitCode, null);
});
