// The Bibles tab in the real application against the local HTTPS test server: a Bible made here
// is downloaded from the catalogue, used in the console and deleted again; a catalogue that never
// answers or sends no catalogue leaves the console usable; addresses that are not https are
// refused; an update of the file that holds a translation keeps it there, also after a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';
import { openConsole as openMain } from './support/console.mjs';
import { startHttpsServer } from '../support/https_server.mjs';

// A small Bible database: by default one translation, Genesis 1:1-3.
function makeBible(rows = `
    INSERT INTO Translation VALUES ('eng_tst', 'Test Bible', 'TST');
    INSERT INTO Book VALUES ('GEN', 'eng_tst', 'Genesis', 1, 1);
    INSERT INTO ChapterVerse VALUES ('eng_tst', 'GEN', 1, 1, 'In the beginning was the test.'),
      ('eng_tst', 'GEN', 1, 2, 'And the test was good.'), ('eng_tst', 'GEN', 1, 3, 'And it passed.');`) {
  const dir = mkdtempSync(join(tmpdir(), 'selvane-bible-'));
  const file = join(dir, 'test.db');
  execFileSync('sqlite3', [file, `
    CREATE TABLE Translation (id TEXT, englishName TEXT, shortName TEXT);
    CREATE TABLE Book (id TEXT, translationId TEXT, commonName TEXT, "order" INTEGER, numberOfChapters INTEGER);
    CREATE TABLE ChapterVerse (translationId TEXT, bookId TEXT, chapterNumber INTEGER, number INTEGER, text TEXT);
    ${rows}`]);
  const bytes = readFileSync(file);
  rmSync(dir, { recursive: true, force: true });
  return bytes;
}

// The translation upd1 with Genesis 1:1 alone.
const upd1 = (text) => makeBible(`
    INSERT INTO Translation VALUES ('upd1', 'Update Bible', 'UPD');
    INSERT INTO Book VALUES ('GEN', 'upd1', 'Genesis', 1, 1);
    INSERT INTO ChapterVerse VALUES ('upd1', 'GEN', 1, 1, '${text}');`);

const openConsole = (app) => openMain(app, {
  pageMs: 60000, what: 'the console ready', ready: 'return AppState.translations.length > 0 && AppState.books.length > 0' });

const click = (app, selector) => app.eval('main', `
  const el = document.querySelector(${JSON.stringify(selector)});
  if (!el) throw new Error('no element ' + ${JSON.stringify(selector)});
  el.click();
  return true;`);
const statusBar = (app) => app.eval('main', "return document.getElementById('status-bar').textContent");

test('a Bible from the catalogue is downloaded, used in the console and deleted again', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  await server.put('test.db', makeBible());
  await server.put('catalog.json', JSON.stringify({
    items: [{ id: 'eng_tst', englishName: 'Test Bible', shortName: 'TST', downloadUrl: server.url('/files/test.db'), fileName: 'test.db' }],
  }));
  const app = await startApp({ caFile: server.caFile, env: { BIBLE_CATALOG_URL: server.url('/files/catalog.json') } });
  t.after(() => app.stop());
  await openConsole(app);
  const folder = join(app.home, 'Documents', 'SelvaneBibles');

  await click(app, '#main-tabs [data-bs-target="#tab-bibles"]');
  await click(app, '#bibles-tab-online');
  await until('the catalogue row', () => app.eval('main',
    "return document.querySelector('#bibles-online-list [data-translation-id=\"eng_tst\"] button')?.textContent === 'Download Now'"));
  assert.equal(await app.eval('main', "return document.getElementById('bibles-online-count').textContent"), ' (1)');
  await click(app, '#bibles-online-list [data-translation-id="eng_tst"] button');
  await until('the download installed', async () => (await statusBar(app)) === 'Installed test.db');
  assert.deepEqual(readdirSync(folder), ['test.db']);
  assert.ok(server.log.some((r) => r.path === '/files/test.db'));

  // Listed on this computer, and usable as the working translation.
  await click(app, '#bibles-tab-local');
  await until('the installed row', () => app.eval('main',
    "return document.querySelector('#bibles-installed-list [data-translation-id=\"eng_tst\"] .bibles-item-name')?.textContent === 'Test Bible'"));
  await click(app, '#bibles-installed-list [data-translation-id="eng_tst"][data-action="use"]');
  await until('the test Bible in use', () => app.eval('main',
    "return AppState.translationId === 'eng_tst' && AppState.books.length === 1 && AppState.books[0].commonName === 'Genesis'"));
  const verses = await app.ipc('main', 'get-chapter', 'eng_tst', 'GEN', 1);
  assert.equal(verses[0].text, 'In the beginning was the test.');

  // Deleting it asks first, then switches back to a built-in translation.
  await click(app, '#main-tabs [data-bs-target="#tab-bibles"]');
  await click(app, '#bibles-installed-list [data-translation-id="eng_tst"][data-action="delete"]');
  await until('the question', () => app.eval('main', "return document.querySelector('.app-dialog-message')?.textContent"));
  assert.equal(await app.eval('main', "return document.querySelector('.app-dialog-message').textContent"),
    'Remove test.db from this computer? This cannot be undone.');
  await click(app, '.app-dialog-ok');
  await until('the deletion', async () => (await statusBar(app)) === 'Removed test.db');
  assert.deepEqual(readdirSync(folder), []);
  assert.equal(await app.eval('main', 'return AppState.translationId'), 'eng_kjv');
  await until('the built-in books again', () => app.eval('main', 'return AppState.books.length === 66'));
});

test('failed downloads name their Bible and both stay in their rows; an item on this computer is listed by name', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  await server.put('catalog.json', JSON.stringify([
    { id: 'eng_wbx', englishName: 'World English Bible', downloadUrl: server.url('/status/404') },
    { id: 'eng_bbx', name: 'Bible in Basic English', downloadUrl: server.url('/status/500') },
    { id: 'eng_kjv', name: 'King James Bible', downloadUrl: server.url('/status/404') },
  ]));
  const app = await startApp({ caFile: server.caFile, env: { BIBLE_CATALOG_URL: server.url('/files/catalog.json') } });
  t.after(() => app.stop());
  await openConsole(app);

  await click(app, '#main-tabs [data-bs-target="#tab-bibles"]');
  await click(app, '#bibles-tab-online');
  const cell = (id) => app.eval('main', `return [...(document.querySelector('#bibles-online-list [data-translation-id="${id}"] .bibles-item-actions')?.children || [])].map((c) => c.textContent)`);
  await until('the catalogue rows', async () => (await cell('eng_bbx'))[0] === 'Download Now');
  await click(app, '#bibles-online-list [data-translation-id="eng_wbx"] button');
  await click(app, '#bibles-online-list [data-translation-id="eng_bbx"] button');
  const failed = [['eng_wbx', 'Download of World English Bible failed (404)'], ['eng_bbx', 'Download of Bible in Basic English failed (500)']];
  await until('both failures shown', async () => {
    for (const [id, sentence] of failed) if ((await cell(id))[0] !== sentence) return false;
    return true;
  });
  // Still there well after the first failure, whichever the status bar shows.
  await new Promise((ok) => setTimeout(ok, 6000));
  for (const [id, sentence] of failed) assert.deepEqual(await cell(id), [sentence, 'Retry'], id);
  const bar = await statusBar(app);
  assert.ok(failed.some(([, sentence]) => sentence === bar), bar);

  await app.eval('main', `
    const field = document.getElementById('bibles-online-search');
    field.value = 'kjv';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;`);
  assert.equal(await app.eval('main',
    "return document.querySelector('#bibles-online-list [data-translation-id=\"eng_kjv\"] .bibles-item-name')?.textContent"), 'King James Bible');
});

test('a catalogue that never answers leaves the console showing its books', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  const app = await startApp({ caFile: server.caFile, env: { BIBLE_CATALOG_URL: server.url('/hang') } });
  t.after(() => app.stop());
  const asked = await until('the catalogue asked', () => server.log.find((r) => r.path === '/hang'), 90000);
  await until('the books', () => app.eval('main', 'return AppState.books.length === 66 && AppState.verseCache.length > 0'), 60000);
  // Shown while the catalogue is still being asked (it gives up after 20 s), well within 30 s.
  assert.equal(await app.eval('main', "return document.getElementById('bibles-catalog-status').textContent"), 'Checking online catalog…');
  assert.ok(Date.now() - asked.time < 30000, `the books came ${Date.now() - asked.time} ms after the catalogue was asked`);
  // The catalogue gives up by its own limit and says so.
  await until('the catalogue limit', () => app.eval('main',
    `return document.getElementById('bibles-catalog-status').textContent === ${JSON.stringify(
      `127.0.0.1 did not finish answering within 20 seconds (${server.url('/hang')}). Click Refresh catalog to try again.`)}`), 40000);
});

test('a catalogue nested 100,000 levels deep at start leaves the console running and is told in a sentence', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  await server.put('deep.json', '['.repeat(100000) + ']'.repeat(100000));
  const app = await startApp({ caFile: server.caFile, env: { BIBLE_CATALOG_URL: server.url('/files/deep.json') } });
  t.after(() => app.stop());
  await openConsole(app);
  const sentence = 'The online catalogue sent something that is not a catalogue. The answer from 127.0.0.1 is nested more than 64 levels deep.';
  await until('the catalogue sentence', () => app.eval('main',
    `return document.getElementById('bibles-catalog-status').textContent === ${JSON.stringify(
      `${sentence.replace(/\.$/, '')} (${server.url('/files/deep.json')}). Click Refresh catalog to try again.`)}`), 40000);
  assert.equal((await app.ipc('main', 'get-remote-bible-catalog')).message, sentence);
  assert.equal(app.process.exitCode, null);
});

test('downloads from addresses that are not https are refused and leave nothing behind', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  await server.put('test.db', makeBible());
  const app = await startApp({ caFile: server.caFile });
  t.after(() => app.stop());
  await openConsole(app);
  const folder = join(app.home, 'Documents', 'SelvaneBibles');

  await assert.rejects(app.ipc('main', 'download-bible', { url: server.url('/redirect-http/files/test.db'), translationId: 'eng_tst' }),
    { message: '127.0.0.1 redirected to an address that is not https; it was not followed.' });
  await assert.rejects(app.ipc('main', 'download-bible', { url: 'file:///etc/passwd' }),
    { message: 'Only https addresses can be used (this one is file).' });
  assert.deepEqual(readdirSync(folder), []);
  assert.ok(!existsSync(join(folder, 'passwd.db')));
  // The harness points the catalogue at a closed port; nothing leaves this machine.
  const catalog = await app.ipc('main', 'get-remote-bible-catalog');
  assert.equal(catalog.online, false);
  assert.match(catalog.message, /^Could not connect to 127\.0\.0\.1 \(/);
});

test('an update of the Bible file in use keeps its translation, whatever the dates say, also after a restart', async (t) => {
  const server = await startHttpsServer();
  t.after(() => server.close());
  await server.put('upd1-new.db', upd1('Updated text.'));
  const first = await startApp({
    caFile: server.caFile,
    files: { 'Documents/SelvaneBibles/a.db': upd1('First text.'), 'Documents/SelvaneBibles/b.db': upd1('Copy in b.') },
  });
  t.after(() => first.stop());
  await openConsole(first);
  const folder = join(first.home, 'Documents', 'SelvaneBibles');
  // b.db an hour newer than a.db; the update makes a.db the newest, a copy by hand comes old.
  const hoursAgo = (h) => new Date(Date.now() - h * 3600 * 1000);
  utimesSync(join(folder, 'a.db'), hoursAgo(2), hoursAgo(2));
  utimesSync(join(folder, 'b.db'), hoursAgo(1), hoursAgo(1));
  await first.ipc('main', 'refresh-bibles');
  const verse = async (app) => (await app.ipc('main', 'get-chapter', 'upd1', 'GEN', 1))[0].text;
  assert.equal(await verse(first), 'First text.');

  const reply = await first.ipc('main', 'download-bible', { url: server.url('/files/upd1-new.db'), fileName: 'a.db', translationId: 'upd1' });
  assert.equal(reply.ok, true);
  assert.equal(reply.fileName, 'a.db');
  assert.equal(await verse(first), 'Updated text.');
  writeFileSync(join(folder, 'c.db'), upd1('Copied by hand.'));
  utimesSync(join(folder, 'c.db'), hoursAgo(3), hoursAgo(3));
  await first.ipc('main', 'refresh-bibles');
  assert.equal(await verse(first), 'Updated text.');

  await first.close('main');
  assert.equal((await first.waitForExit(60000)).code, 0);
  const second = await startApp({ share: first, caFile: server.caFile });
  t.after(() => second.stop());
  await openConsole(second);
  assert.equal(await verse(second), 'Updated text.');
  // The Bibles tab names the copies left out, and where the text comes from.
  await click(second, '#main-tabs [data-bs-target="#tab-bibles"]');
  const notes = await until('the copies left out', () => second.eval('main', `
    const lines = [...document.querySelectorAll('#bibles-left-out p')].map((p) => p.textContent);
    return lines.length === 2 ? lines : null;`));
  assert.deepEqual(notes, ['b', 'c'].map((f) => `${f}.db holds upd1 too, which is already installed from a.db, whose name comes `
    + `first: the text of a.db is used and the copy in ${f}.db is left out.`));
});
