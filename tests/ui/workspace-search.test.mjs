// Keyword and topic searches of the verse workspace: results, the topic fallback, the
// no-results card, the topic-search history with its cap, failures and restored entries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, sends, resetCalls, lastPayload } from './support/workspace-backend.mjs';

openPerFile();

const calls = (page, channel) => page.evaluate((ch) => window.__ipc.calls.filter((c) => c.channel === ch).map((c) => c.args), channel);
const status = (page) => page.textContent('#status-bar');
const stored = (page, key) => page.evaluate((k) => window.__backend.state[k], key);

const lookup = (bookId, bookName, chapter, verse, text) => ({ bookId, chapterNumber: chapter, verse, text, bookName });

test('a Home keyword search fills Search results, marks the words and previews the first hit', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.fill('#search-input', '  peace number 2 ');
  await page.press('#search-input', 'Enter');
  await page.waitForFunction(() => AppState.searchCache.length > 0);
  const rows = await page.$$eval('#results-list .verse-item', (r) => r.map((x) => x.querySelector('.verse-item-prefix').textContent));
  // Verses 2 and 20 to 29 of John 3 and of Romans 1.
  assert.equal(rows.length, 22);
  assert.equal(rows[0], 'John 3:2 — ');
  assert.equal(await page.$eval('#results-list .verse-item mark', (m) => m.textContent), 'peace number 2');
  assert.equal(await status(page), '22 results');
  assert.equal(await page.evaluate(() => AppState.searchQuery), 'peace number 2');
  assert.ok(await page.evaluate(() => document.getElementById('list-search').classList.contains('active')));
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'John 3:2');
  assert.deepEqual(await calls(page, 'resolve-ai-search'), []);
  // A click on a later result previews that one.
  await page.click('#results-list .verse-item[data-index="11"] .verse-item-body');
  await page.clock.runFor(300);
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'Romans 1:2');
  await page.close();
});

test('a Home search without matches runs the topic search, which adds a history entry', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.evaluate((rows) => { window.__backend.topic = { ok: true, summary: '', keywords: [], results: rows, hubUsed: false, provider: 'bible-text' }; },
    [lookup('JHN', 'John', 3, 16, 'KJV: For God so loved'), lookup('ROM', 'Romans', 1, 5, 'grace')]);
  await page.fill('#search-input', 'gift of love');
  await page.click('#search-btn');
  await page.waitForFunction(() => AppState.aiSearchHistory.length === 1);
  const [args] = await calls(page, 'resolve-ai-search');
  assert.equal(args[0].query, 'gift of love');
  assert.equal(args[0].translationId, 'eng_kjv');
  assert.equal(args[0].books.length, 6);
  assert.deepEqual(args[0].books[0], { id: 'GEN', commonName: 'Genesis' });
  assert.equal(await status(page), 'Found 2 passages (keyword match)');
  assert.equal(await page.$$eval('#results-list .verse-item', (r) => r.length), 2);
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'John 3:16');
  const entry = (await stored(page, 'aiSearchHistory'))[0];
  assert.match(entry.id, /^ai-\d+-[0-9a-z]{6}$/);
  assert.equal(entry.resultCount, 2);
  assert.equal(entry.source, 'manual');
  assert.ok(!('loading' in entry));
  assert.equal(await page.isVisible('#home-ai-search-col'), true);
  assert.equal(await page.textContent('#ai-search-history-count'), '1 topic search');
  assert.equal(await page.textContent('#ai-search-tab-count'), '(1)');
  assert.equal(await page.textContent('.ai-search-history-header .ai-search-history-source'), 'Manual');
  await page.close();
});

test('without the topic fallback a search that finds nothing shows the card; its switch button searches the other version', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.evaluate(() => window.Home.performUserSearch('WEB:', { allowAiFallback: false }));
  await page.waitForSelector('#results-list .search-suggestion-card');
  assert.deepEqual(await calls(page, 'resolve-ai-search'), []);
  const card = await page.textContent('#results-list .search-suggestion-card');
  assert.ok(card.startsWith('AI search helpNo results in King James Version'));
  assert.ok(card.includes('No matches in your current Bible, but the same phrase appears in another version you already have installed.'));
  assert.ok(card.includes('Found in World English Bible (WEB)'));
  assert.ok(card.includes('2 results · e.g. John 3:16 — “WEB: For God so loved the world, that he gave his only begotten Son.”'));
  assert.equal(await status(page), 'No results — see suggestions');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.verse-item.active').length), 0);
  await resetCalls(page);
  await page.click('#results-list [data-action="switch-search"]');
  await page.waitForFunction(() => AppState.translationId === 'eng_web' && AppState.searchCache.length === 2);
  assert.equal(await status(page), '2 results');
  assert.ok(!(await sends(page)).includes('send-to-preview'), 'switching searches without projecting');
  await page.close();
});

test('a topic search whose keyword fallback fails ends with an error, never loading forever', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.evaluate(() => {
    window.__backend.topic = { __reject: 'Topic tables are not available.' };
    window.__backend.fail['search-verses'] = 'database is locked';
  });
  await page.evaluate(() => window.Home.performAiPanelSearch('hope', 'ai'));
  const entry = (await stored(page, 'aiSearchHistory'))[0];
  assert.ok(!('loading' in entry) && !('loadingFromSpeech' in entry));
  assert.equal(entry.error, 'Search failed.');
  assert.equal(await page.textContent('.ai-search-history-error'), 'Search failed.');
  assert.equal(await page.$$eval('#ai-search-history-list .spinner-border', (s) => s.length), 0);
  assert.equal(await status(page), 'database is locked');
  // The keyword search in the panel fails the same way.
  await page.evaluate(() => window.Home.performAiPanelSearch('hope', 'normal'));
  const [latest] = await stored(page, 'aiSearchHistory');
  assert.equal(latest.error, 'Search failed.');
  assert.equal((await stored(page, 'aiSearchHistory')).length, 2);
  await page.close();
});

test('an entry saved while loading comes back finished; the history keeps at most 40 searches', async () => {
  const saved = [
    { id: 'pending-1700000000000-abcdef', query: 'mercy', source: 'voice', translationId: 'eng_kjv', ts: 1700000000000, results: [], resultCount: 0, summary: '', hubUsed: false, loading: true, loadingFromSpeech: true },
    ...Array.from({ length: 39 }, (_, i) => ({
      id: `ai-${1600000000000 + i}-aaaaaa`, query: `q${i}`, source: 'manual', translationId: 'eng_kjv', ts: 1600000000000 + i,
      results: [], resultCount: 0, summary: '', hubUsed: false,
    })),
  ];
  const { page } = await openConsole(browser, server, { state: { aiSearchHistory: saved }, clock: true });
  assert.equal(await page.isVisible('#home-ai-search-col'), true);
  assert.equal(await page.$$eval('#ai-search-history-list .spinner-border', (s) => s.length), 0);
  const first = await page.textContent('#ai-search-history-list .ai-search-history-header');
  assert.ok(first.startsWith('AI · Voice“mercy”'), first);
  assert.ok(!first.includes('Searching'));
  assert.equal(await page.textContent('#ai-search-history-list .ai-search-history-error'), 'Search did not finish.');
  assert.equal(await page.textContent('#ai-search-history-count'), '40 topic searches');
  assert.ok(await page.evaluate(() => document.querySelector('.ai-search-history-header').classList.contains('ai-search-history-block--active')));

  await page.evaluate(() => window.Home.performAiPanelSearch('loved', 'normal'));
  const history = await stored(page, 'aiSearchHistory');
  assert.equal(history.length, 40);
  assert.equal(history[0].query, 'loved');
  assert.equal(history[0].resultCount, 1);
  assert.equal(history.at(-1).query, 'q37', 'the oldest search was dropped');
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'John 3:16');

  await page.click('#clear-ai-search-history-btn');
  assert.deepEqual(await stored(page, 'aiSearchHistory'), []);
  assert.equal(await status(page), 'AI search history cleared.');
  assert.equal(await page.isVisible('#home-ai-search-col'), false);
  // With nothing to show, "Show AI panel" leaves the column hidden and does not say it was shown.
  await page.click('#show-ai-search-col-btn');
  assert.equal(await page.isVisible('#home-ai-search-col'), false);
  assert.equal(await status(page), 'The AI panel opens once it has something to show: a topic search, or notes from voice.');
  assert.equal(await page.isVisible('#show-ai-search-col-btn'), true);
  // Once a search fills it, Hide and "Show AI panel" hide and show it.
  await page.evaluate(() => window.Home.searchByQuery('loved', { searchTarget: 'ai-panel', userInitiated: true }));
  await page.waitForFunction(() => AppState.aiSearchHistory.length === 1 && !AppState.aiSearchHistory[0].loading);
  await page.click('#hide-ai-search-col-btn');
  assert.equal(await page.isVisible('#home-ai-search-col'), false);
  await page.click('#show-ai-search-col-btn');
  assert.equal(await page.isVisible('#home-ai-search-col'), true);
  assert.equal(await status(page), 'AI panel shown.');
  await page.close();
});

test('a search text that reads as a typed reference finds that passage first; other text is searched as words', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  // The topic search that a word search without hits falls back to answers with other verses.
  await page.evaluate((rows) => { window.__backend.topic = { ok: true, summary: '', keywords: [], results: rows, hubUsed: false, provider: 'bible-text' }; },
    [lookup('GEN', 'Genesis', 3, 1, 'KJV: Now the serpent'), lookup('ROM', 'Romans', 1, 5, 'grace')]);
  const cases = [
    ['john 3:16', ['John 3:16'], '1 result'],
    ['Romans 1:4-6', ['Romans 1:4', 'Romans 1:5', 'Romans 1:6'], '3 results'],
    ['1 cor 13 4', ['1 Corinthians 13:4'], '1 result'],
    // A chapter alone: its first verse.
    ['gen 2', ['Genesis 2:1'], '1 result'],
    // Not a reference: the words are searched (and, found nowhere, the topic search answers).
    ['johnny 3:16', ['Genesis 3:1', 'Romans 1:5'], 'Found 2 passages (keyword match)'],
    ['number 31', ['John 3:31', 'Romans 1:31'], '2 results'],
  ];
  for (const [query, first, line] of cases) {
    await resetCalls(page);
    await page.fill('#search-input', query);
    await page.press('#search-input', 'Enter');
    await page.waitForFunction(() => !/^(Searching|Finding)/.test(document.getElementById('status-bar').textContent));
    await page.waitForFunction((q) => AppState.searchQuery === q && AppState.previewPayload, query);
    assert.equal(await status(page), line, query);
    const shown = await page.$$eval('#results-list .verse-item .verse-item-prefix', (r) => r.map((x) => x.textContent.replace(/ — $/, '')));
    assert.deepEqual(shown.slice(0, first.length), first, query);
    assert.equal(new Set(shown).size, shown.length, `${query}: each verse once`);
    assert.equal((await lastPayload(page, 'send-to-preview')).reference, first[0], query);
  }
  await page.close();
});

test('a heard topic search leaves the preview alone, makes its first hit current and logs a finding', async () => {
  const { page } = await openConsole(browser, server, { state: { audioVoiceSearchEnabled: true, audioShowRecognitionPanel: true }, clock: true });
  await page.click('#verse-list .verse-item[data-index="0"] .verse-preview-btn');
  await page.evaluate((rows) => { window.__backend.topic = { ok: true, summary: '', keywords: [], results: rows, hubUsed: false }; },
    [lookup('ROM', 'Romans', 5, 8, 'But God commendeth'), lookup('JHN', 'John', 3, 16, 'For God'), lookup('JHN', 'John', 15, 13, 'Greater love')]);
  await resetCalls(page);
  await page.evaluate(() => window.Home.runVoiceTopicSearch('the love of god'));
  assert.ok(!(await sends(page)).includes('send-to-preview'));
  assert.equal(await status(page), '3 passages in AI panel — preview unchanged');
  assert.equal(await page.evaluate(() => `${AppState.lastBookId} ${AppState.lastChapter}:${AppState.lastVerse}`), 'ROM 5:8');
  assert.equal(await page.evaluate(() => AppState.previewPayload.reference), 'John 3:1');
  const entry = (await stored(page, 'aiSearchHistory'))[0];
  assert.equal(entry.source, 'voice');
  assert.ok(await page.evaluate(() => document.querySelector('#ai-search-history-list .verse-item').classList.contains('active')));
  const log = await page.evaluate(() => AppState.audioRecognitionHistory.map((e) => [e.kind, e.text]));
  assert.deepEqual(log, [['Finding', 'Romans 5:8 (+2 more)']]);
  await page.close();
});

test('in Live mode a search only previews its first hit; the fields follow it and Go goes there', async () => {
  const { page } = await openConsole(browser, server, { state: { goStraightToLive: true }, clock: true });
  await page.click('#verse-list .verse-item[data-index="15"] .verse-live-btn');
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'John 3:16');
  await resetCalls(page);
  for (const run of [
    () => page.evaluate(() => window.Home.performUserSearch('ROM 1:4 grace')),
    () => page.evaluate(() => window.Home.performAiPanelSearch('ROM 1:4 grace', 'normal')),
    () => page.evaluate(() => window.Home.performAiPanelSearch('ROM 1:4 grace', 'ai')),
  ]) {
    await run();
    assert.ok(!(await sends(page)).includes('send-to-live'), 'no search sends a verse live');
  }
  // Heard with nothing in preview: previewed, never live, even with auto-projection on.
  await page.evaluate(() => { window.Home.clearPreviewScreen(); AppState.audioVoiceSearchEnabled = true; });
  await page.evaluate(() => window.Home.runVoiceTopicSearch('ROM 1:4 grace'));
  assert.ok(!(await sends(page)).includes('send-to-live'));
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'Romans 1:4');
  assert.equal(await page.evaluate(() => AppState.livePayload.reference), 'John 3:16');
  // The fields show where the search went, so Go sends that verse, not John 1:4 or 3:4.
  const fields = await page.evaluate(() => ['book-quick-input', 'chapter-input', 'verse-input']
    .map((id) => document.getElementById(id).value));
  assert.deepEqual(fields, ['Romans', '1', '4']);
  await resetCalls(page);
  await page.click('#go-btn');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'send-to-live'));
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'Romans 1:4');
  await page.close();
});

test('a search result sent after a translation change goes out in the translation it was found in', async () => {
  const { page } = await openConsole(browser, server, { state: { showTranslationShortNameInReference: true }, clock: true });
  await page.evaluate(() => window.Home.performUserSearch('ROM 1:4 grace'));
  await page.evaluate(() => window.Home.performAiPanelSearch('ROM 1:5 grace', 'normal'));
  await page.evaluate(() => AppState.translationSelect.setValue('eng_web'));
  await page.waitForFunction(() => AppState.translationId === 'eng_web' && AppState.verseCache[0].text.startsWith('WEB'));
  await page.evaluate(() => window.switchScriptureTab('list-search'));
  const checks = [['#results-list', 'Romans 1:4 (KJV)'], ['#ai-search-history-list', 'Romans 1:5 (KJV)']];
  for (const [list, reference] of checks) {
    await resetCalls(page);
    await page.click(`${list} .verse-item[data-index="0"] .verse-live-btn`);
    const live = await lastPayload(page, 'send-to-live');
    assert.deepEqual([live.reference, live.translationId, live.text.slice(0, 3)], [reference, 'eng_kjv', 'KJV'], list);
  }
  // The star on such a row bookmarks the verse of that translation.
  await page.click('#results-list .verse-item[data-index="0"] .verse-bookmark-btn');
  assert.equal((await stored(page, 'bookmarks'))[0].translationId, 'eng_kjv');
  await page.close();
});
