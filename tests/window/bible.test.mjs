// The Bible channels from a real page over the shipped database: translations, books, chapters,
// searches, and the words-of-Jesus markers arriving intact through the page bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { startApp } from './support/app.mjs';

test('a page lists KJV and WEB and reads books, chapters and searches', async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  // The live window stays open for the whole run (the splash closes itself after start-up).
  await app.waitForWindow('live');
  await app.waitForPage('live');

  const translations = await app.ipc('live', 'get-translations');
  assert.deepEqual(translations, [
    { id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV', source: 'builtin' },
    { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB', source: 'builtin' },
  ]);
  assert.ok(existsSync(join(app.home, 'Documents', 'SelvaneBibles')));

  const books = await app.ipc('live', 'get-books', 'eng_kjv');
  assert.equal(books.length, 66);
  assert.deepEqual(books[8], { id: '1SA', commonName: '1 Samuel', order: 9, numberOfChapters: 31 });

  const john = await app.ipc('live', 'get-chapter', 'eng_kjv', 'JHN', 11);
  assert.deepEqual(john[34], { verse: 35, text: 'Jesus wept.', bookName: 'John', bookId: 'JHN', chapterNumber: 11 });

  // The markers are control characters; they must reach the page as they are stored.
  for (const id of ['eng_kjv', 'eng_web']) {
    const matthew = await app.ipc('live', 'get-chapter', id, 'MAT', '5');
    const text = matthew[2].text;
    assert.equal(text[0], '\u001e', id);
    assert.equal(text.at(-1), '\u001f', id);
  }

  const hits = await app.ipc('live', 'search-verses', 'eng_web', '  Jesus wept  ');
  assert.deepEqual(hits, [{ bookId: 'JHN', chapterNumber: 11, verse: 35, text: 'Jesus wept.', bookName: 'John' }]);
  assert.deepEqual(await app.ipc('live', 'search-verses', 'nope', '   '), []);
  await assert.rejects(app.ipc('live', 'search-verses', 'nope', 'grace'), { message: 'Unknown translation: nope' });
  await assert.rejects(app.ipc('live', 'get-chapter', 'eng_kjv', 'JHN'), { message: 'Expected a number, got null' });

  const across = await app.ipc('live', 'search-verses-across-translations', {
    query: 'living water',
    currentTranslationId: 'eng_kjv',
  });
  assert.deepEqual(across.map((m) => Object.keys(m)), [['translationId', 'englishName', 'shortName', 'count', 'sample']]);
  assert.equal(across[0].translationId, 'eng_web');
});
