// Navigation in the verse workspace: the quick book finder, Go, the navigator and the book
// modal, click timing on rows, drags that select words, arrow keys, and untrusted verse text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, sends, resetCalls, lastPayload, row } from './support/workspace-backend.mjs';

let shared;

openPerFile(async () => {
  shared = await openConsole(browser, server, { clock: true });
});

test('quick find ranks books by tier, then longer names first, and shows the hint', async () => {
  const { page } = shared;
  const cases = [
    ['ju', [], 'Type 3 letters to find a book'],
    ['jud', ['Judges', 'Jude'], '→ Judges (+1 more — Tab selects first)'],
    ['cor', [], 'No matching book — try another abbreviation'],
    ['1 cor', ['1 Corinthians'], '→ 1 Corinthians (press Tab to select)'],
    ['jude', ['Jude'], '→ Jude (press Tab to select)'],
    ['john 3', ['John'], '→ John (press Tab to select)'],
    ['inth', ['1 Corinthians'], '→ 1 Corinthians (press Tab to select)'],
    ['Gen.', ['Genesis'], '→ Genesis (press Tab to select)'],
  ];
  for (const [typed, names, hint] of cases) {
    await page.fill('#book-quick-input', typed);
    const found = await page.evaluate((t) => window.Home.findBookMatches(t).map((b) => b.commonName), typed);
    assert.deepEqual(found, names, typed);
    assert.equal(await page.textContent('#book-match-hint'), hint, typed);
    assert.equal(await page.evaluate(() => AppState.pendingBookMatch && AppState.pendingBookMatch.commonName), names[0] || null);
  }
  assert.ok(await page.evaluate(() => document.getElementById('book-match-hint').classList.contains('empty')) === false);
});

test('Tab keeps the focus in the finder; with a match it selects the book and moves to Chapter', async () => {
  const { page } = shared;
  await page.fill('#book-quick-input', 'cor');
  await page.press('#book-quick-input', 'Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'book-quick-input');
  await page.fill('#book-quick-input', 'rom');
  await resetCalls(page);
  await page.press('#book-quick-input', 'Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'chapter-input');
  assert.equal(await page.inputValue('#book-quick-input'), 'Romans');
  const state = await page.evaluate(() => ({ book: AppState.lastBookId, rows: AppState.verseCache.length }));
  assert.deepEqual(state, { book: 'ROM', rows: 0 });
  // Enter in Chapter loads the chapter from verse 1 and moves on to Verse.
  await page.fill('#chapter-input', '2');
  await page.press('#chapter-input', 'Enter');
  await page.waitForFunction(() => document.activeElement.id === 'verse-input');
  assert.equal(await page.inputValue('#verse-input'), '1');
  assert.equal(await page.textContent('#status-bar'), '31 verses loaded');
  assert.equal(await page.textContent('#position-label'), 'Romans 2:1');
  // Go with a verse past the end shows the last verse.
  await page.fill('#verse-input', '99');
  await page.click('#go-btn');
  await page.waitForFunction(() => AppState.previewPayload && AppState.previewPayload.verse === 31);
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'Romans 2:31');
  assert.equal(await page.getAttribute(row(31), 'class'), 'verse-item active');
});

test('an entry in quick find leaves the list, label, navigator and finder on one place; one that names no book changes nothing', async () => {
  // Live mode: a typed verse is previewed, as Enter in the Verse field does, never sent live.
  const { page } = await openConsole(browser, server, { clock: true, state: { goStraightToLive: true } });
  const place = () => page.evaluate(() => ({
    label: document.getElementById('position-label').textContent,
    quick: document.getElementById('book-quick-input').value,
    navigator: [...document.querySelectorAll('#bcv-nav .bcv-nav-tab-value')].map((v) => v.textContent).join(' '),
    list: AppState.verseCache.length ? `${AppState.verseCache[0].bookId} ${AppState.verseCache[0].chapterNumber}` : '',
    highlighted: [...document.querySelectorAll('#verse-list .verse-item.active')].map((r) => r.dataset.index).join(),
    focus: document.activeElement.id,
  }));
  const cases = [
    ['john 1:14', 'Enter', { label: 'John 1:14', quick: 'John', navigator: 'John Ch 1 v14', list: 'JHN 1', highlighted: '13' }, 'John 1:14'],
    ['Romans 8:28', 'Tab', { label: 'Romans 8:28', quick: 'Romans', navigator: 'Romans Ch 8 v28', list: 'ROM 8', highlighted: '27' }, 'Romans 8:28'],
    ['1 cor 13', 'Enter', { label: '1 Corinthians 13:1', quick: '1 Corinthians', navigator: '1 Corinthians Ch 13 v1', list: '1CO 13', highlighted: '0', focus: 'verse-input' }, null],
    // A book alone starts at its beginning; its chapter opens with the next step.
    ['gen', 'Tab', { label: 'Genesis 1:1', quick: 'Genesis', navigator: 'Genesis Ch 1 —', list: '', highlighted: '', focus: 'chapter-input' }, null],
    // What names no book, or a chapter the book lacks, leaves everything as it was.
    ['xyz 3:16', 'Enter', null, null],
    ['john 30:1', 'Enter', null, null],
  ];
  for (const [typed, key, expected, previewed] of cases) {
    await page.fill('#book-quick-input', 'Jude');
    await page.press('#book-quick-input', 'Tab');
    await page.fill('#chapter-input', '1');
    await page.press('#chapter-input', 'Enter');
    await page.waitForFunction(() => AppState.verseCache.length && AppState.verseCache[0].bookId === 'JUD');
    const before = await place();
    await resetCalls(page);
    await page.fill('#book-quick-input', '');
    await page.keyboard.type(typed);
    await page.keyboard.press(key);
    await page.clock.runFor(300);
    if (previewed) await page.waitForFunction((r) => AppState.previewPayload && AppState.previewPayload.reference === r, previewed);
    else await page.waitForFunction((list) => !list || AppState.verseCache.length, expected && expected.list);
    const now = await place();
    if (!expected) {
      assert.deepEqual({ ...now, quick: before.quick, focus: '' }, { ...before, focus: '' }, typed);
    } else {
      const { focus, ...rest } = now;
      assert.deepEqual(expected.focus ? now : rest, expected, typed);
    }
    assert.deepEqual((await sends(page)).filter((c) => c.startsWith('send-')), previewed ? ['send-to-preview'] : [], typed);
  }
  assert.equal(await page.textContent('#status-bar'), 'John has 21 chapters.');
  await page.close();
});

test('in a book of one chapter quick find reads a lone number as the verse', async () => {
  const { page } = shared;
  // [typed, previewed reference, status] (null: refused, nothing sent).
  const cases = [
    ['jude 2', 'Jude 1:2'],
    ['Jude 25', 'Jude 1:25'],
    ['jude 1', 'Jude 1:1'],
    ['jude 1:5', 'Jude 1:5'],
    ['jude 1 7', 'Jude 1:7'],
    ['jude 4-6', 'Jude 1:4'],
    ['jude 2:3', null, 'Jude has 1 chapter.'],
    // A book of many chapters still reads the number as the chapter.
    ['john 2', null, '31 verses loaded'],
  ];
  for (const [typed, previewed, said] of cases) {
    await page.evaluate(() => { AppState.previewPayload = null; });
    await page.fill('#book-quick-input', '');
    await resetCalls(page);
    await page.keyboard.type(typed);
    await page.keyboard.press('Enter');
    await page.clock.runFor(300);
    if (previewed) {
      await page.waitForFunction((r) => AppState.previewPayload && AppState.previewPayload.reference === r, previewed);
      assert.equal(await page.textContent('#position-label'), previewed, typed);
      assert.deepEqual((await sends(page)).filter((c) => c.startsWith('send-')), ['send-to-preview'], typed);
    } else {
      await page.waitForFunction((t) => document.getElementById('status-bar').textContent === t, said);
      assert.deepEqual((await sends(page)).filter((c) => c.startsWith('send-')), [], typed);
    }
  }
  // The word search puts the same passage first.
  await page.fill('#search-input', 'jude 3');
  await page.click('#search-btn');
  await page.waitForFunction(() => document.querySelector('#results-list .verse-item'));
  assert.equal(await page.textContent('#results-list .verse-item .verse-item-prefix'), 'Jude 1:3 — ');
  await page.click('#scripture-tabs [data-bs-target="#list-scriptures"]');
});

test('the navigator walks book, chapter and verse and shows its values', async () => {
  const { page } = shared;
  await page.click('.bcv-nav-tab[data-panel="books"]');
  const grids = await page.evaluate(() => [...document.querySelectorAll('.bcv-nav-books-grid')].map((g) => g.textContent));
  assert.deepEqual(grids, ['GenesisJudges', 'JohnRomans1 CorinthiansJude']);
  await page.click('.bcv-nav-chip[data-book-id="JHN"]');
  assert.equal(await page.evaluate(() => document.querySelector('.bcv-nav-panel[data-panel="chapters"]').hidden), false);
  assert.equal(await page.$$eval('.bcv-nav-chapters-grid .bcv-nav-chip', (c) => c.length), 21);
  await page.click('.bcv-nav-chapters-grid .bcv-nav-chip[data-chapter="3"]');
  await page.waitForFunction(() => !document.querySelector('.bcv-nav-panel[data-panel="verses"]').hidden);
  await resetCalls(page);
  await page.click('.bcv-nav-verses-grid .bcv-nav-chip[data-verse="16"]');
  assert.deepEqual(await sends(page), ['send-to-preview', 'set-app-state']);
  const values = await page.$$eval('.bcv-nav-tab-value', (v) => v.map((x) => x.textContent));
  assert.deepEqual(values, ['John', 'Ch 3', 'v16']);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('.bcv-nav-panel')].every((p) => p.hidden)), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'verse-list');
});

test('the book modal lists and filters books and opens the chosen one at 1:1', async () => {
  const { page } = shared;
  await page.click('#open-books-modal-btn');
  await page.waitForSelector('#books-modal.show');
  assert.equal(await page.$$eval('.books-modal-item', (b) => b.length), 6);
  await page.fill('#books-modal-search', 'JU');
  assert.deepEqual(await page.$$eval('.books-modal-item', (b) => b.map((x) => x.textContent)), ['Judges', 'Jude']);
  await page.click('.books-modal-item[data-book-id="JUD"]');
  await page.waitForFunction(() => AppState.lastBookId === 'JUD' && AppState.verseCache.length === 31);
  assert.equal(await page.textContent('#position-label'), 'Jude 1:1');
  assert.equal(await page.inputValue('#book-quick-input'), 'Jude');
  await page.clock.runFor(1000);
  await page.waitForSelector('#books-modal', { state: 'hidden' });
});

test('a single click acts after 250 ms; two clicks within 250 ms do only the double-click action', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.clock.pauseAt(new Date('2026-12-16T10:10:00Z'));
  await page.click(`${row(3)} .verse-item-body`);
  await page.clock.runFor(249);
  assert.deepEqual(await sends(page), []);
  await page.clock.runFor(2);
  assert.deepEqual(await sends(page), ['send-to-preview', 'set-app-state']);
  assert.equal(await page.getAttribute(row(3), 'class'), 'verse-item active');

  await resetCalls(page);
  await page.dblclick(`${row(4)} .verse-item-body`);
  assert.deepEqual(await sends(page), ['send-to-preview', 'send-to-live', 'set-app-state']);
  await page.clock.runFor(1000);
  assert.equal((await sends(page)).length, 3, 'the pending single click was cancelled');

  // A click on another row restarts the wait; only the last row acts.
  await resetCalls(page);
  await page.click(`${row(5)} .verse-item-body`);
  await page.clock.runFor(200);
  await page.click(`${row(6)} .verse-item-body`, { delay: 0 });
  await page.clock.runFor(600);
  const previews = (await page.evaluate(() => window.__ipc.calls.filter((c) => c.channel === 'send-to-preview').map((c) => c.args[0].verse)));
  assert.deepEqual(previews.slice(-1), [6]);
  await page.close();
});

test('a drag that selects words in a row does not preview it', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.clock.pauseAt(new Date('2026-12-16T10:10:00Z'));
  const box = await page.locator(`${row(2)} .verse-item-body`).boundingBox();
  await page.mouse.move(box.x + 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 80, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  assert.ok((await page.evaluate(() => window.getSelection().toString())).length > 0);
  await page.clock.runFor(400);
  assert.deepEqual(await sends(page), []);
  await page.close();
});

test('arrow keys step through the list, clamped at both ends, and never while typing', async () => {
  const { page } = await openConsole(browser, server, { state: { lastVerse: 30 }, clock: true });
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const verses = () => page.evaluate(() => window.__ipc.calls.filter((c) => c.channel === 'send-to-preview').map((c) => c.args[0].verse));
  assert.deepEqual(await verses(), [31]);
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await verses(), [31, 30]);
  await page.focus('#search-input');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await verses(), [31, 30]);
  await page.evaluate(() => { window.Home.setActiveVerseItem('scripture', 0, false); document.activeElement.blur(); });
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await verses(), [31, 30]);
  // A switch the operator touched keeps the focus, but only text fields stop the arrow keys.
  await page.click('#go-live-toggle');
  await page.click('#go-live-toggle');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'go-live-toggle');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual((await verses()).slice(-1), [2]);
  await page.close();
});

test('after fast arrow-key stepping the stored state holds the last position and the whole history', async () => {
  const { page } = await openConsole(browser, server, { state: { lastVerse: 1 }, clock: true });
  // Twenty steps as fast as the keyboard repeats, each key its own task: every step saves the
  // position with the history.
  await page.evaluate(async () => {
    document.activeElement.blur();
    for (let i = 0; i < 20; i += 1) {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
      await null;
    }
  });
  await page.waitForFunction(() => window.__ipc.calls.filter((c) => c.channel === 'set-app-state').length >= 20);
  const saved = await page.evaluate(async () => {
    await window.__ipc.handler('set-app-state', [{}]);  // queued behind every earlier write
    const s = window.__backend.state;
    return { at: `${s.lastBookId} ${s.lastChapter}:${s.lastVerse}`, history: s.history.map((h) => h.verse) };
  });
  assert.equal(saved.at, 'JHN 3:21');
  assert.deepEqual(saved.history, Array.from({ length: 20 }, (_, i) => 21 - i));
  await page.close();
});

test('verse text and names from a Bible file are shown as text, never as markup', async () => {
  const { page } = await openConsole(browser, server, { state: { lastBookId: 'ROM', lastChapter: 1, lastVerse: 1 }, clock: true });
  assert.equal(await page.$$eval('#verse-list img', (i) => i.length), 0);
  assert.ok((await page.textContent(`${row(1)} .verse-item-body`)).includes('<img src=x onerror="window.__xss=1">Paul'));
  await page.click(`${row(1)} .verse-live-btn`);
  assert.equal(await page.$$eval('#preview-frame img, #live-frame img', (i) => i.length), 0);
  await page.click(`${row(1)} .verse-bookmark-btn`);
  assert.equal(await page.$$eval('#bookmark-list img, #history-list img', (i) => i.length), 0);
  // A translation name with markup stays text in the box and the badge.
  await page.click('.ts-control');
  await page.waitForSelector('.ts-dropdown .option');
  const names = await page.$$eval('.ts-dropdown .option', (o) => o.map((x) => x.textContent));
  assert.ok(names.includes('Odd <b>Version</b> (eng_odd)'), names.join(' / '));
  assert.equal(await page.$$eval('.ts-dropdown b', (b) => b.length), 0);
  await page.keyboard.press('Escape');
  await page.fill('#search-input', 'onerror');
  await page.press('#search-input', 'Enter');
  await page.waitForFunction(() => AppState.searchCache.length > 0);
  assert.equal(await page.$$eval('#results-list img', (i) => i.length), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await page.close();
});
