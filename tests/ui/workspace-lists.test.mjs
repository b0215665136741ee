// Bookmarks and history of the verse workspace: keys, stars, saved lists, merging and the cap.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, sends, resetCalls, row, PREVIEW, LIVE } from './support/workspace-backend.mjs';
import { ipcCalls } from './support/transport.mjs';

openPerFile();

const stored = (page, key) => page.evaluate((k) => window.__backend.state[k], key);

test('history: a repeat of the newest verse renews it and never goes back from live; the cap is 250', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.click(`${row(16)} .verse-preview-btn`);
  await page.clock.runFor(5000);
  await page.click(`${row(16)} .verse-live-btn`);
  let history = await stored(page, 'history');
  assert.equal(history.length, 1);
  assert.equal(history[0].kind, 'live');
  const liveAt = history[0].ts;
  await page.clock.runFor(5000);
  await page.click(`${row(16)} .verse-preview-btn`);
  history = await stored(page, 'history');
  assert.equal(history.length, 1);
  assert.equal(history[0].kind, 'live');
  assert.ok(history[0].ts > liveAt);
  assert.equal(await page.textContent('#history-count'), '1 opened');
  assert.equal(await page.textContent('#history-list .history-kind'), 'Live');

  // Another translation of the same verse is another entry.
  await page.evaluate(() => window.ScriptureHistory.record({ ...AppState.previewPayload, translationId: 'eng_web' }, 'preview'));
  assert.equal((await stored(page, 'history')).length, 2);

  await page.close();
});

test('history keeps at most 250 entries: a new verse on a full list drops the oldest', async () => {
  const full = Array.from({ length: 250 }, (_, i) => ({
    translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'GEN', bookName: 'Genesis', chapter: 250 - i, verse: 1,
    reference: `Genesis ${250 - i}:1`, text: 'x', ts: 1000 + 250 - i, kind: 'preview',
  }));
  const { page } = await openConsole(browser, server, { state: { history: full }, clock: true });
  assert.equal(await page.textContent('#history-count'), '250 opened');
  await page.click(`${row(16)} .verse-preview-btn`);
  const history = await stored(page, 'history');
  assert.equal(history.length, 250);
  assert.equal(history[0].reference, 'John 3:16');
  assert.equal(history[1].reference, 'Genesis 250:1');
  assert.equal(history[249].reference, 'Genesis 2:1');
  assert.equal(await page.textContent('#history-count'), '250 opened');
  // A payload without a reference is not recorded.
  await page.evaluate(() => window.ScriptureHistory.record({ bookId: 'GEN', chapter: 1, verse: 1 }, 'live'));
  assert.equal((await stored(page, 'history')).length, 250);
  await page.close();
});

test('history entries open again: a click previews after 250 ms, a double click sends live', async () => {
  const history = [
    { translationId: 'eng_web', translationShortName: 'WEB', bookId: 'ROM', bookName: 'Romans', chapter: 5, verse: 8, reference: 'Romans 5:8', text: 'a \u001Eb\u001F', ts: Date.parse('2026-12-15T09:00:00Z'), kind: 'preview' },
  ];
  const { page } = await openConsole(browser, server, { state: { history }, clock: true });
  assert.ok((await page.textContent('#history-list .history-item-time')).includes(','), 'yesterday shows its date');
  assert.equal(await page.textContent('#history-list .history-item-snippet'), 'a b');
  await page.evaluate(() => window.switchScriptureTab('list-history'));
  await page.click('#history-list .history-item');
  await page.clock.runFor(300);
  await page.waitForFunction(() => AppState.previewPayload && AppState.previewPayload.reference === 'Romans 5:8');
  const state = await page.evaluate(() => ({ t: AppState.translationId, b: AppState.lastBookId, c: AppState.lastChapter, v: AppState.lastVerse }));
  assert.deepEqual(state, { t: 'eng_web', b: 'ROM', c: 5, v: 8 });
  assert.equal(await page.textContent('#selected-bible-badge'), 'eng_web — World English Bible');
  await resetCalls(page);
  await page.evaluate(() => window.switchScriptureTab('list-history'));
  await page.dblclick('#history-list .history-item');
  await page.waitForFunction(() => AppState.livePayload && AppState.livePayload.reference === 'Romans 5:8');
  assert.ok((await sends(page)).includes('send-to-live'));
  await page.close();
});

test('bookmarks: keyed by translation, book, chapter and verse; the star follows the current translation', async () => {
  const saved = [
    { translationId: 'eng_kjv', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 1, reference: 'John 3:1', text: 't' },
    { translationId: 'eng_kjv', bookId: '', chapter: 1, verse: 1 },
    { translationId: 'eng_kjv', book_id: 'GEN', chapter: 0, verse: 1 },
    { translation_id: 'eng_web', book_id: 'GEN', book_name: 'Genesis', chapter: '2', verse: 3 },
    'junk',
  ];
  const { page } = await openConsole(browser, server, { state: { bookmarks: saved }, clock: true });
  const list = await page.evaluate(() => AppState.bookmarks);
  assert.deepEqual(list.map((b) => [b.translationId, b.bookId, b.chapter, b.verse, b.reference]),
    [['eng_kjv', 'JHN', 3, 1, 'John 3:1'], ['eng_web', 'GEN', 2, 3, 'Genesis 2:3']]);
  assert.equal(await page.textContent('#bookmark-count'), '2 saved');
  assert.equal(await page.getAttribute(`${row(1)} .verse-bookmark-btn`, 'aria-pressed'), 'true');
  assert.equal(await page.textContent(`${row(1)} .verse-bookmark-btn`), '★');

  await resetCalls(page);
  await page.click(`${row(16)} .verse-bookmark-btn`);
  // The list read is not the one stored (entries were dropped): the first change sends it whole.
  assert.deepEqual(await sends(page), ['set-app-state:bookmarks'], 'the star only bookmarks');
  assert.equal(await page.textContent('#status-bar'), 'Bookmarked: John 3:16');
  assert.equal(await page.getAttribute(`${row(16)} .verse-bookmark-btn`, 'title'), 'Remove bookmark');
  let bookmarks = await stored(page, 'bookmarks');
  assert.equal(bookmarks.length, 3);
  assert.deepEqual(bookmarks[2], {
    translationId: 'eng_kjv', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, reference: 'John 3:16',
    text: 'KJV: For God so loved the world, \u001Ethat he gave his only begotten Son\u001F.',
  });
  assert.equal(await page.textContent('#bookmark-list .bookmark-item:last-child .bookmark-item-snippet'),
    'KJV: For God so loved the world, that he gave his only begotten Son.');

  // The same verse in another translation is another bookmark, and stars do not cross over.
  await page.evaluate(() => AppState.translationSelect.setValue('eng_web', false));
  await page.waitForFunction(() => AppState.translationId === 'eng_web' && AppState.verseCache.length === 31
    && AppState.verseCache[0].text.startsWith('WEB'));
  assert.equal(await page.getAttribute(`${row(16)} .verse-bookmark-btn`, 'aria-pressed'), 'false');
  await page.click(`${row(16)} .verse-bookmark-btn`);
  bookmarks = await stored(page, 'bookmarks');
  assert.equal(bookmarks.length, 4);
  assert.equal(bookmarks[3].translationId, 'eng_web');
  await page.click(`${row(16)} .verse-bookmark-btn`);
  assert.equal((await stored(page, 'bookmarks')).length, 3);
  assert.equal(await page.textContent('#status-bar'), 'Removed bookmark: John 3:16');

  // The remove button takes one entry out without opening it.
  await resetCalls(page);
  await page.click('#bookmark-list .bookmark-item:first-child .bookmark-remove-btn');
  await page.clock.runFor(400);
  assert.deepEqual(await sends(page), ['change-bookmark:remove']);
  assert.equal(await page.textContent('#bookmark-count'), '2 saved');
  assert.equal((await stored(page, 'bookmarks')).length, 2);
  await page.close();
});

test('with thousands of bookmarks, a verse shown writes only its step, a star click only the list, and few cards are drawn', async () => {
  const many = Array.from({ length: 3000 }, (_, i) => ({ translationId: 'eng_kjv', bookId: 'GEN', bookName: 'Genesis',
    chapter: 1 + (i % 50), verse: 1 + Math.floor(i / 50), reference: `Genesis ${1 + (i % 50)}:${1 + Math.floor(i / 50)}`, text: 't' }));
  many.push({ translationId: 'eng_kjv', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 2, reference: 'John 3:2', text: 't' });
  const { page } = await openConsole(browser, server, { state: { bookmarks: many } });
  assert.equal(await page.textContent('#bookmark-count'), '3001 saved');
  const stars = () => page.$$eval('#verse-list .verse-bookmark-btn', (b) => b.map((x) => x.getAttribute('aria-pressed') === 'true'));
  assert.deepEqual((await stars()).flatMap((on, i) => (on ? [i + 1] : [])), [2], 'the rows know their stars');

  // Three verses shown three ways: one write each, after the sends, none with the bookmarks.
  await resetCalls(page);
  await page.click(`${row(5)} .verse-preview-btn`);
  await page.evaluate(() => { document.activeElement.blur(); document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true })); });
  await page.click(`${row(9)} .verse-live-btn`);
  await page.waitForFunction(() => window.__ipc.calls.filter((c) => c.channel === 'set-app-state').length >= 3);
  assert.deepEqual(await sends(page), [...PREVIEW, ...PREVIEW, ...LIVE]);
  const writes = await ipcCalls(page, 'set-app-state');
  assert.deepEqual(writes.map((c) => 'bookmarks' in c.args[0]), [false, false, false]);

  // Only the cards near the list's view are in the page; scrolled to its end, the last ones.
  assert.ok(await page.$$eval('#bookmark-list .bookmark-item', (c) => c.length) < 100);
  await page.$eval('#bookmark-list', (box) => { box.scrollTop = box.scrollHeight; });
  await page.waitForFunction(() => {
    const cards = document.querySelectorAll('#bookmark-list .bookmark-item');
    return cards.length && cards[cards.length - 1].textContent.startsWith('John 3:2');
  });

  // A star: the list alone, its card added to the others (they stay the same elements).
  await page.evaluate(() => { document.querySelector('#bookmark-list .bookmark-item').dataset.kept = 'yes'; });
  await resetCalls(page);
  await page.click(`${row(5)} .verse-bookmark-btn`);
  assert.deepEqual(await sends(page), ['change-bookmark:add'], 'the one entry, not the list');
  assert.deepEqual((await ipcCalls(page, 'change-bookmark'))[0].args, [{ add: {
    translationId: 'eng_kjv', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 5, reference: 'John 3:5',
    text: (await stored(page, 'bookmarks'))[3001].text } }]);
  assert.equal((await stored(page, 'bookmarks')).length, 3002);
  assert.equal(await page.textContent('#bookmark-count'), '3002 saved');
  assert.equal(await page.getAttribute('#bookmark-list .bookmark-item', 'data-kept'), 'yes');
  const lastCard = () => page.locator('#bookmark-list .bookmark-item').last();
  assert.equal(await lastCard().locator('.bookmark-item-ref').textContent(), 'John 3:5');
  assert.deepEqual((await stars()).flatMap((on, i) => (on ? [i + 1] : [])), [2, 5]);
  // Its × takes that card out, and the row's star with it; the cards before it still open theirs.
  await resetCalls(page);
  await lastCard().locator('.bookmark-remove-btn').click();
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'change-bookmark'));
  assert.deepEqual((await ipcCalls(page, 'change-bookmark')).map((c) => c.args[0].remove), [3001]);
  assert.equal(await page.textContent('#bookmark-count'), '3001 saved');
  assert.equal(await lastCard().locator('.bookmark-item-ref').textContent(), 'John 3:2');
  assert.deepEqual((await stars()).flatMap((on, i) => (on ? [i + 1] : [])), [2]);
  assert.equal((await stored(page, 'bookmarks')).length, 3001);
  await lastCard().locator('.bookmark-item-body').dblclick();
  await page.waitForFunction(() => AppState.livePayload && AppState.livePayload.reference === 'John 3:2');
  await page.close();
});

test('a bookmark opens in its own translation; clearing all asks first', async () => {
  const saved = [{ translationId: 'eng_web', bookId: 'ROM', bookName: 'Romans', chapter: 8, verse: 28, reference: 'Romans 8:28', text: 't' }];
  const { page } = await openConsole(browser, server, { state: { bookmarks: saved }, clock: true });
  await page.dblclick('#bookmark-list .bookmark-item');
  await page.waitForFunction(() => AppState.livePayload && AppState.livePayload.reference === 'Romans 8:28');
  assert.equal(await page.evaluate(() => AppState.translationId), 'eng_web');
  assert.ok(await page.evaluate(() => document.querySelector('#bookmark-list .bookmark-item').classList.contains('active')));

  await page.click('#clear-bookmarks-btn');
  await page.waitForSelector('.app-dialog-backdrop');
  assert.ok((await page.textContent('.app-dialog-backdrop')).includes('Are you sure you want to delete all bookmarks? This cannot be undone.'));
  await page.keyboard.press('Escape');
  await page.waitForSelector('.app-dialog-backdrop', { state: 'detached' });
  assert.equal((await stored(page, 'bookmarks')).length, 1);
  await page.click('#clear-bookmarks-btn');
  await page.waitForSelector('.app-dialog-backdrop');
  await page.click('.app-dialog-backdrop button:has-text("Delete all")');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'All bookmarks cleared');
  assert.deepEqual(await stored(page, 'bookmarks'), []);
  assert.ok((await page.textContent('#bookmark-list')).startsWith('No bookmarks yet.'));
  await page.click('#clear-bookmarks-btn');
  assert.equal(await page.textContent('#status-bar'), 'No bookmarks to clear');
  await page.close();
});

test('in Live mode a bookmark or history entry of another translation goes live once, alone', async () => {
  const saved = [{ translationId: 'eng_web', bookId: 'ROM', bookName: 'Romans', chapter: 8, verse: 28, reference: 'Romans 8:28', text: 't' }];
  const { page } = await openConsole(browser, server, { state: { bookmarks: saved, goStraightToLive: true }, clock: true });
  await page.click(`${row(16)} .verse-live-btn`);
  const lives = () => page.evaluate(() => window.__ipc.calls.filter((c) => c.channel === 'send-to-live')
    .map((c) => `${c.args[0].reference} ${c.args[0].translationId}`));
  await resetCalls(page);
  await page.click('#bookmark-list .bookmark-item');
  await page.clock.runFor(300);
  await page.waitForFunction(() => AppState.livePayload && AppState.livePayload.reference === 'Romans 8:28');
  // The book reload of the new translation does not send John 3:16 again first.
  assert.deepEqual(await lives(), ['Romans 8:28 eng_web']);

  await resetCalls(page);
  await page.evaluate(() => window.switchScriptureTab('list-history'));
  await page.click('#history-list .history-item[data-index="1"]');
  await page.clock.runFor(300);
  await page.waitForFunction(() => AppState.translationId === 'eng_kjv' && AppState.livePayload.reference === 'John 3:16');
  assert.deepEqual(await lives(), ['John 3:16 eng_kjv']);
  await page.close();
});
