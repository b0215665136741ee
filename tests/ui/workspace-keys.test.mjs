// The workspace between readings, as the operator drives it with the keys: the arrows after a
// clear and after a click on a tab, a chapter the book does not have, typing into the book list,
// and the navigator and History header staying in view above their lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, sends, resetCalls, row, lastPayload } from './support/workspace-backend.mjs';

openPerFile();

// The verses sent on a channel since the last reset.
const sent = (page, channel) => page.evaluate((ch) => window.__ipc.calls
  .filter((c) => c.channel === ch).map((c) => c.args[0].verse), channel);

test('after a clear the arrow keys step on from the verse that was shown, in both modes', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  const clears = {
    'Escape': async () => page.keyboard.press('Escape'),
    'Escape twice': async () => { await page.keyboard.press('Escape'); await page.keyboard.press('Escape'); },
    'Clear All': async () => page.click('#clear-all-btn'),
    'Clear Live': async () => page.click('#clear-live-btn'),
  };
  for (const [live, screen] of [[false, 'send-to-preview'], [true, 'send-to-live']]) {
    await page.evaluate((on) => { AppState.goStraightToLive = on; }, live);
    for (const [name, clear] of Object.entries(clears)) {
      const what = `${name}, ${live ? 'Live' : 'Preview'} mode`;
      await page.click(`${row(10)} .verse-item-body`);
      await page.clock.runFor(300);
      await clear();
      await page.clock.runFor(600);  // past the double-Escape window
      assert.equal(await page.locator('.verse-item.active').count(), 0, `${what}: the highlight went with the verse`);
      await resetCalls(page);
      await page.keyboard.press('ArrowDown');
      assert.deepEqual(await sent(page, screen), [11], what);
      await clear();
      await page.clock.runFor(600);
      await page.keyboard.press('ArrowUp');
      assert.deepEqual(await sent(page, screen), [11, 10], what);
    }
  }
  // A new chapter starts the steps again from its first verse.
  await page.keyboard.press('Escape');
  await page.clock.runFor(600);
  await page.fill('#chapter-input', '4');
  await page.press('#chapter-input', 'Enter');
  await page.waitForFunction(() => AppState.verseCache[0].chapterNumber === 4);
  await page.keyboard.press('Escape');
  await page.clock.runFor(600);
  await resetCalls(page);
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await sent(page, 'send-to-live'), [2]);
  await page.close();
});

test('after a click on a tab Up and Down step the verses; tabs never switch by them', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  const homeTab = '#main-tabs [data-bs-target="#tab-home"]';
  const shownTab = () => page.evaluate(() => document.querySelector('#main-tabs .nav-link.active').textContent);
  for (const tab of [homeTab, '#scripture-tabs [data-bs-target="#list-scriptures"]']) {
    await page.click(tab);
    const from = await page.evaluate(() => AppState.lastVerse);
    await resetCalls(page);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await sent(page, 'send-to-preview'), [from + 1, from + 2, from + 1], tab);
    assert.equal(await shownTab(), 'Home', tab);
    assert.ok(await page.$eval('#list-scriptures', (p) => p.classList.contains('active')), tab);
  }
  await page.click('#main-tabs [data-bs-target="#tab-bibles"]');
  await resetCalls(page);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  assert.equal(await shownTab(), 'Bibles');
  assert.deepEqual(await sends(page), []);
  await page.close();
});

test('after a search the chapter list keeps its place: its tab shows it again and the arrows step on from it', async () => {
  const { page } = await openConsole(browser, server, {
    clock: true, state: { lastBookId: 'ROM', lastChapter: 1, lastVerse: 1, goStraightToLive: true } });
  const shown = () => page.evaluate(() => ({
    label: document.getElementById('position-label').textContent,
    fields: ['book-quick-input', 'chapter-input', 'verse-input'].map((id) => document.getElementById(id).value),
    navigator: [...document.querySelectorAll('#bcv-nav .bcv-nav-tab-value')].map((v) => v.textContent),
    highlighted: [...document.querySelectorAll('.verse-item.active')].map((r) => r.querySelector('.verse-item-prefix').textContent),
  }));
  await page.click(`${row(3)} .verse-item-body`);
  await page.clock.runFor(300);
  assert.equal(await page.evaluate(() => AppState.livePayload.reference), 'Romans 1:3');
  // Eleven hits, John 3:1 first: previewed, never live; the position follows it.
  await page.fill('#search-input', 'JHN 3:1');
  await page.press('#search-input', 'Enter');
  await page.waitForFunction(() => AppState.previewPayload && AppState.previewPayload.reference === 'John 3:1');
  assert.equal((await shown()).label, 'John 3:1');

  await resetCalls(page);
  await page.click('#scripture-tabs [data-bs-target="#list-scriptures"]');
  assert.deepEqual(await shown(), { label: 'Romans 1:3', fields: ['Romans', '1', '3'],
    navigator: ['Romans', 'Ch 1', 'v3'], highlighted: ['3. '] });
  assert.deepEqual(await sends(page), ['set-app-state'], 'showing a list sends nothing to the outputs');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await sent(page, 'send-to-live'), [4]);
  assert.equal(await page.evaluate(() => AppState.livePayload.reference), 'Romans 1:4');
  assert.deepEqual((await shown()).label, 'Romans 1:4');

  // Back on Search results: its hit again, and the arrows step through the hits.
  await page.click('#scripture-tabs [data-bs-target="#list-search"]');
  assert.deepEqual(await shown(), { label: 'John 3:1', fields: ['John', '3', '1'],
    navigator: ['John', 'Ch 3', 'v1'], highlighted: ['John 3:1 — '] });
  await resetCalls(page);
  await page.keyboard.press('ArrowDown');
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'John 3:10');
  // A clear takes the highlight with the verse; the list's tab brings the place back, not the highlight.
  await page.keyboard.press('Escape');
  await page.clock.runFor(600);
  await page.click('#scripture-tabs [data-bs-target="#list-scriptures"]');
  await page.click('#scripture-tabs [data-bs-target="#list-search"]');
  assert.deepEqual(await shown(), { label: 'John 3:10', fields: ['John', '3', '10'],
    navigator: ['John', 'Ch 3', 'v10'], highlighted: [] });
  await resetCalls(page);
  await page.keyboard.press('ArrowDown');
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'John 3:11');
  await page.close();
});

test('the star and the notes button on a row move nothing: Down steps on from the verse live, and every view agrees', async () => {
  const { page } = await openConsole(browser, server, { clock: true, state: { goStraightToLive: true } });
  const shown = () => page.evaluate(() => ({
    label: document.getElementById('position-label').textContent,
    fields: ['book-quick-input', 'chapter-input', 'verse-input'].map((id) => document.getElementById(id).value),
    navigator: [...document.querySelectorAll('#bcv-nav .bcv-nav-tab-value')].map((v) => v.textContent),
    highlighted: [...document.querySelectorAll('.verse-item.active')].map((r) => r.dataset.index),
  }));
  await page.click(`${row(20)} .verse-item-body`);
  await page.clock.runFor(300);
  assert.equal(await page.evaluate(() => AppState.livePayload.reference), 'John 3:20');
  const atTwenty = { label: 'John 3:20', fields: ['John', '3', '20'], navigator: ['John', 'Ch 3', 'v20'], highlighted: ['19'] };
  for (const button of ['.verse-bookmark-btn', '.verse-notes-btn']) {
    await resetCalls(page);
    await page.click(`${row(5)} ${button}`);
    await page.clock.runFor(300);
    assert.deepEqual(await shown(), atTwenty, button);
    assert.deepEqual((await sends(page)).filter((c) => c.startsWith('send-')), [], `${button} sends nothing`);
  }
  assert.equal(await page.evaluate(() => window.Bookmarks.getBookmarks().map((b) => b.verse).join()), '5');
  await resetCalls(page);
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await sent(page, 'send-to-live'), [21]);
  assert.deepEqual(await shown(), { label: 'John 3:21', fields: ['John', '3', '21'], navigator: ['John', 'Ch 3', 'v21'], highlighted: ['20'] });
  await page.close();
});

test('a chapter past the book\'s end is refused with the number of chapters; the list stays; the label names no such place', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  const cases = [
    ['', '99', () => page.press('#chapter-input', 'Enter'), 'John has 21 chapters.'],
    ['Jude', '2', () => page.click('#go-btn'), 'Jude has 1 chapter.'],
    ['John', '22', () => page.press('#verse-input', 'Enter'), 'John has 21 chapters.'],
  ];
  for (const [book, chapter, go, message] of cases) {
    if (book) await page.fill('#book-quick-input', book);
    await page.fill('#chapter-input', chapter);
    await resetCalls(page);
    await go();
    await page.clock.runFor(300);
    assert.equal(await page.textContent('#status-bar'), message, chapter);
    const kept = await page.evaluate(() => ({
      book: AppState.lastBookId, rows: AppState.verseCache.length, chapter: AppState.verseCache[0].chapterNumber,
    }));
    assert.deepEqual(kept, { book: 'JHN', rows: 31, chapter: 3 }, chapter);
    assert.equal(await page.$$eval('#verse-list .verse-item', (r) => r.length), 31, chapter);
    assert.equal(await page.inputValue('#chapter-input'), '3', chapter);
    assert.deepEqual(await sends(page), [], chapter);
  }
  // The last chapter itself loads.
  await page.fill('#book-quick-input', '');
  await page.fill('#chapter-input', '21');
  await page.press('#chapter-input', 'Enter');
  await page.waitForFunction(() => AppState.verseCache[0].chapterNumber === 21);
  // A book picked before its chapter is opened: the label never names a chapter it lacks; the
  // book starts at its beginning, as a pick in the navigator does.
  await page.fill('#book-quick-input', 'Jude');
  await page.press('#book-quick-input', 'Tab');
  assert.equal(await page.textContent('#position-label'), 'Jude 1:1');
  await page.fill('#chapter-input', '1');
  await page.press('#chapter-input', 'Enter');
  await page.waitForFunction(() => AppState.verseCache[0].bookId === 'JUD');
  assert.equal(await page.textContent('#position-label'), 'Jude 1:1');
  await page.close();
});

test('the book list opens with its filter focused: typed letters filter it', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.evaluate(() => {
    window.__listShown = new Promise((done) => document.getElementById('books-modal')
      .addEventListener('shown.bs.modal', done, { once: true }));
  });
  await page.click('#open-books-modal-btn');
  await page.clock.runFor(1000);
  await page.evaluate(() => window.__listShown);
  await page.keyboard.type('rom');
  assert.deepEqual(await page.$$eval('.books-modal-item', (b) => b.map((x) => x.textContent)), ['Romans']);
  await page.click('.books-modal-item');
  await page.waitForFunction(() => AppState.lastBookId === 'ROM' && AppState.verseCache.length === 31);
  assert.equal(await page.textContent('#position-label'), 'Romans 1:1');
  await page.close();
});

// Where `selector` sits against the visible box of the scripture pane that is shown.
function placeInPane(page, selector) {
  return page.evaluate((sel) => {
    const pane = document.querySelector('.scripture-tab-content > .tab-pane.active').getBoundingClientRect();
    const box = document.querySelector(sel).getBoundingClientRect();
    return { above: Math.round(pane.top - box.top), below: Math.round(box.bottom - pane.bottom) };
  }, selector);
}

test('the navigator and the History header stay above their lists at a late verse and a long history', async () => {
  const history = Array.from({ length: 60 }, (_, i) => ({
    translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John', chapter: 3,
    verse: (i % 31) + 1, reference: `John 3:${(i % 31) + 1}`, text: 'grace and peace', ts: 1000 + i, kind: 'preview',
  }));
  const { page } = await openConsole(browser, server, { state: { lastVerse: 28, scriptureListFontScale: 150, history }, clock: true });
  await page.evaluate(() => document.activeElement.blur());
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => AppState.lastVerse), 31);
  const nav = await placeInPane(page, '#bcv-nav');
  assert.ok(nav.above <= 0 && nav.below <= 0, `navigator ${JSON.stringify(nav)}`);
  const active = await placeInPane(page, `${row(31)}`);
  assert.ok(active.above <= 0 && active.below <= 0, `verse 31 ${JSON.stringify(active)}`);
  const navBottom = await page.$eval('#bcv-nav', (n) => n.getBoundingClientRect().bottom);
  assert.ok(await page.$eval(row(31), (r, b) => r.getBoundingClientRect().top >= b, navBottom), 'verse 31 is below the navigator');

  await page.click('#scripture-tabs [data-bs-target="#list-history"]');
  const list = await page.$('#history-list');
  const box = await list.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height, 200) / 2);
  await page.mouse.wheel(0, 20000);
  // The wheel scrolls outside the page's clock: look from here until the oldest entry is in view.
  const oldestInView = () => page.evaluate(() => {
    const items = document.querySelectorAll('#history-list .history-item');
    const pane = document.getElementById('list-history').getBoundingClientRect();
    return items.length > 60 && items[items.length - 1].getBoundingClientRect().bottom <= pane.bottom + 1;
  });
  for (const deadline = Date.now() + 10000; !(await oldestInView());) {
    assert.ok(Date.now() < deadline, 'the wheel scrolled the history to its oldest entry');
    await new Promise((done) => setTimeout(done, 50));
  }
  for (const sel of ['#history-count', '#clear-history-btn']) {
    const place = await placeInPane(page, sel);
    assert.ok(place.above <= 0 && place.below <= 0, `${sel} ${JSON.stringify(place)}`);
  }
  await page.close();
});
