// Hostile Bible files in the user's Bibles folder, made here with sqlite3: an endless recursive
// view saved as the current translation, a 2 MB verse, 200,000 translations in one file and a
// WAL file. The console still opens on John 3:16 from the shipped KJV, a keyword search with no
// hit still reports the other translations, and the bad files are left out or passed by.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';


const schema = `
CREATE TABLE Translation (id TEXT, englishName TEXT, shortName TEXT);
CREATE TABLE Book (id TEXT, translationId TEXT, commonName TEXT, "order" INTEGER, numberOfChapters INTEGER);
CREATE TABLE ChapterVerse (translationId TEXT, bookId TEXT, chapterNumber INTEGER, number INTEGER, text TEXT);
`;

const fixtures = {
  // Views over a query that never ends, where the tables should be.
  'loop.db': `
    CREATE TABLE Translation (id TEXT, englishName TEXT, shortName TEXT);
    INSERT INTO Translation VALUES ('loop', 'Loop Bible', 'LOOP');
    CREATE VIEW Book AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
      SELECT 'JHN' AS id, 'loop' AS translationId, 'John' AS commonName, i AS "order", 21 AS numberOfChapters FROM n;
    CREATE VIEW ChapterVerse AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
      SELECT 'loop' AS translationId, 'JHN' AS bookId, 3 AS chapterNumber, i AS number, 'zzneedle' AS text
      FROM n WHERE i < 0;`,
  'huge.db': `${schema}
    INSERT INTO Translation VALUES ('huge', 'Huge Bible', 'HUGE');
    INSERT INTO Book VALUES ('JHN', 'huge', 'John', 43, 21);
    INSERT INTO ChapterVerse VALUES ('huge', 'JHN', 3, 16, printf('%.*c', 2000000, 'a') || ' zzneedle');`,
  'many.db': `${schema}
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)
      INSERT INTO Translation SELECT 'many' || i, 'Many ' || i, 'M' || i FROM n;`,
  'wal.db': `PRAGMA journal_mode = WAL; ${schema}
    INSERT INTO Translation VALUES ('walx', 'Wal Bible', 'WAL');
    INSERT INTO Book VALUES ('JHN', 'walx', 'John', 43, 21);
    INSERT INTO ChapterVerse VALUES ('walx', 'JHN', 3, 16, 'A zzneedle in the WAL file');`,
};

async function makeFixtures() {
  const dir = await mkdtemp(join(tmpdir(), 'selvane-bibles-'));
  const files = {};
  for (const [name, sql] of Object.entries(fixtures)) {
    execFileSync('sqlite3', [join(dir, name)], { input: sql });
    files[`Documents/SelvaneBibles/${name}`] = await readFile(join(dir, name));
  }
  await rm(dir, { recursive: true, force: true });
  return files;
}

test('the console opens on the shipped KJV past hostile Bible files and searches past them', async (t) => {
  const app = await startApp({
    files: await makeFixtures(),
    config: { translationId: 'loop', lastBookId: 'JHN', lastChapter: 3, lastVerse: 16 },
  });
  t.after(() => app.stop());
  const bibles = join(app.home, 'Documents', 'SelvaneBibles');

  // The splash's start-up handshake shows the console before the back end's 120 s quiet limit
  // (a stalled start would only end through it); the rest is room for a loaded machine.
  await app.waitForWindow('main', (w) => w.visible, 110000);
  const shown = await until('John 3 from the KJV', () => app.eval('main', `
    const rows = AppState.verseCache;
    return rows.length > 20 && rows[0].bookId === 'JHN' && rows[0].chapterNumber === 3
      ? { translation: AppState.translationId, text: rows[15].text } : null`));
  assert.equal(shown.translation, 'eng_kjv');
  assert.match(shown.text, /For God so loved the world/);

  const ids = (await app.ipc('main', 'get-translations')).map((tr) => tr.id);
  assert.deepEqual(ids, ['eng_kjv', 'eng_web', 'huge', 'walx']);
  assert.match(app.stderr(), /Left out the Bible file .*loop\.db/);
  assert.match(app.stderr(), /Left out the Bible file .*many\.db/);
  await assert.rejects(app.ipc('main', 'get-chapter', 'huge', 'JHN', 3), {
    message: `The Bible file ${join(bibles, 'huge.db')} holds a text too large to read.`,
  });

  // A keyword search with no hit in the KJV asks the other translations: the 2 MB verse is
  // passed by, the WAL file answers.
  await app.eval('main', `
    const input = document.getElementById('search-input');
    input.value = 'zzneedle';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    return true`);
  const card = await until('the no-results card', () => app.eval('main', `
    const card = document.querySelector('.search-suggestion-card');
    return card ? card.textContent : null`));
  assert.match(card, /Found in Wal Bible \(WAL\)/);
  assert.doesNotMatch(card, /Huge Bible/);

  // Read through an immutable connection, the WAL file got nothing beside it.
  assert.equal(existsSync(join(bibles, 'wal.db-wal')), false);
  assert.equal(existsSync(join(bibles, 'wal.db-shm')), false);
  assert.deepEqual(readdirSync(bibles).sort(), ['huge.db', 'loop.db', 'many.db', 'wal.db']);
});
