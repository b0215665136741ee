// The recognition log (cap, count, route tags, search-again buttons, session summary) and the
// comparison check list with the payload's comparison items.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, resetCalls, lastPayload } from './support/workspace-backend.mjs';

openPerFile();

const log = (page) => page.evaluate(() => AppState.audioRecognitionHistory.map((e) => [e.kind, e.text]));

test('the log keeps the newest 25 entries, counts only what was heard, and is kept while hidden', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  assert.equal(await page.isVisible('#home-audio-recognition-card'), false);
  await page.evaluate(() => {
    const home = window.Home;
    home.addAudioRecognitionEntry('Heard', '   ', {});
    for (let i = 1; i <= 20; i += 1) home.addAudioRecognitionEntry('Heard', ` words ${i} `, {});
    home.addAudioRecognitionEntry('Scripture', 'John 3:16', { bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, agent: 'stream' });
    for (let i = 21; i <= 25; i += 1) home.addAudioRecognitionEntry('Heard', `words ${i}`, {});
  });
  const entries = await log(page);
  assert.equal(entries.length, 25);
  assert.deepEqual(entries[0], ['Heard', 'words 25']);
  assert.deepEqual(entries.at(-1), ['Heard', 'words 2'], 'the oldest entry was dropped');
  assert.equal(await page.textContent('#home-audio-recognition-count'), '24');
  const scripture = await page.evaluate(() => AppState.audioRecognitionHistory.find((e) => e.kind === 'Scripture').meta);
  assert.equal(scripture.agent, 'SA');
  assert.ok(['LLLM', 'OLLM'].includes(scripture.llm));

  // Shown: entries render as text, with their route tag; scripture entries are clickable.
  await page.evaluate(() => { AppState.audioShowRecognitionPanel = true; window.Home.refreshAudioRecognitionPanelVisibility(); });
  assert.equal(await page.isVisible('#home-audio-recognition-card'), true);
  assert.equal(await page.$$eval('.home-audio-recognition-item', (i) => i.length), 25);
  const clickable = page.locator('.home-audio-recognition-item--clickable');
  assert.equal(await clickable.count(), 1);
  assert.equal(await clickable.locator('.home-audio-recognition-route').textContent(), `SA/${scripture.llm}`);
  assert.equal(await clickable.getAttribute('role'), 'button');
  await resetCalls(page);
  await page.evaluate(() => { AppState.livePayload = null; AppState.previewPayload = null; });
  await clickable.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'send-to-live'));
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'John 3:16');

  // Expanding moves the search widget into the card.
  await page.click('#home-audio-recognition-expand-btn');
  assert.equal(await page.textContent('#home-audio-recognition-expand-btn'), 'Collapse');
  assert.equal(await page.evaluate(() => document.getElementById('search-input').closest('#home-search-slot-expanded') !== null), true);
  assert.equal(await page.isVisible('#home-search-card'), false);
  await page.evaluate(() => { AppState.audioShowRecognitionPanel = false; window.Home.refreshAudioRecognitionPanelVisibility(); });
  assert.equal(await page.evaluate(() => document.getElementById('search-input').closest('#home-search-slot-normal') !== null), true);
  assert.equal(await page.textContent('#home-audio-recognition-expand-btn'), 'Expand');
  await page.close();
});

test('a heard search without results offers Search and Topic; pressing one runs it and logs a search', async () => {
  const { page } = await openConsole(browser, server, { state: { audioVoiceSearchEnabled: true, audioShowRecognitionPanel: true }, clock: true });
  await page.evaluate(() => window.Home.performVoicePanelSearch('zzz nothing', 'normal', { source: 'voice-bible' }));
  assert.deepEqual(await log(page), [['Finding', 'No results: zzz nothing']]);
  const item = page.locator('.home-audio-recognition-item--pending-search');
  assert.deepEqual(await item.locator('button').allTextContents(), ['Search', 'Topic']);
  assert.ok((await item.locator('button', { hasText: 'Search' }).getAttribute('class')).includes('btn-accent'));
  await page.evaluate(() => { window.__backend.topic = { ok: true, results: [{ bookId: 'JHN', chapterNumber: 3, verse: 16, text: 'For God', bookName: 'John' }] }; });
  await item.locator('button', { hasText: 'Topic' }).click();
  await page.waitForFunction(() => AppState.audioRecognitionHistory.length === 3);
  assert.deepEqual(await log(page), [['Search', 'zzz nothing'], ['Search', 'zzz nothing'], ['Finding', 'No results: zzz nothing']]);
  assert.equal(await page.locator('.home-audio-recognition-item--pending-search').count(), 0);
  const sources = await page.evaluate(() => AppState.aiSearchHistory.map((e) => e.source));
  assert.deepEqual(sources, ['ignored', 'voice-bible']);
  assert.equal(await page.textContent('.ai-search-history-header .ai-search-history-source'), 'AI · Speech');
  await page.close();
});

test('the session summary groups the log, drops repeats and keeps the order of sections', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  const summary = await page.evaluate(() => {
    const home = window.Home;
    home.addAudioRecognitionEntry('Heard', 'and God so loved', {});
    home.addAudioRecognitionEntry('Scripture', 'John 3:16', { bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16 });
    home.addAudioRecognitionEntry('Version', 'World English Bible (WEB)', { translationId: 'eng_web' });
    home.addAudioRecognitionEntry('Search', 'faith', { query: 'faith', searchMode: 'ai' });
    home.addAudioRecognitionEntry('Finding', 'No results: zzz', { query: 'zzz', pendingSearch: true, searchMode: 'normal' });
    home.addAudioRecognitionEntry('scripture', 'john 3:16 ', { bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16 });
    home.addAudioRecognitionEntry('Finding', 'Romans 5:8 (+2 more)', { bookId: 'ROM', bookName: 'Romans', chapter: 5, verse: 8, query: 'love' });
    const entries = home.getSessionSummaryEntries();
    return { kinds: entries.map((e) => e.kind), first: entries[0], text: home.formatLocalSessionSummary(entries) };
  });
  assert.deepEqual(summary.kinds, ['finding', 'scripture', 'finding', 'search', 'version', 'scripture']);
  assert.deepEqual(Object.keys(summary.first), ['kind', 'text', 'reference', 'query', 'bookName', 'chapter', 'verse', 'searchMode', 'ts']);
  assert.equal(summary.first.reference, null);
  assert.equal(summary.text, [
    'Scriptures referenced',
    '- Romans 5:8 (+2 more)',
    '- john 3:16',
    '',
    'Topics and searches',
    '- Bible search: zzz',
    '- Topic search: faith',
    '',
    'Other notes',
    '- Translation changed to World English Bible (WEB)',
  ].join('\n'));
  assert.equal(await page.evaluate(() => window.Home.formatLocalSessionSummary([])), '');
  await page.evaluate(() => window.Home.clearSessionActivityLog());
  assert.deepEqual(await log(page), []);
  assert.equal(await page.textContent('#status-bar'), 'Session activity log cleared.');
  await page.close();
});

test('comparison: at most three versions, never none, and the payload carries every compared text', async () => {
  const { page } = await openConsole(browser, server, {
    state: { comparisonEnabled: true, comparisonTranslationIds: ['eng_kjv', 'eng_web', 'eng_gone'], comparisonLayout: 'vertical' },
    clock: true,
  });
  const boxes = page.locator('#comparison-version-list input[type="checkbox"]');
  assert.equal(await boxes.count(), 4);
  assert.deepEqual(await boxes.evaluateAll((b) => b.map((x) => x.checked)), [true, true, false, false]);
  assert.deepEqual(await page.evaluate(() => AppState.comparisonTranslationIds), ['eng_kjv', 'eng_web']);
  assert.ok((await page.textContent('#comparison-version-list')).includes('Odd <b>Version</b> (eng_odd)'));

  await page.click('#verse-list .verse-item[data-index="15"] .verse-preview-btn');
  let payload = await lastPayload(page, 'send-to-preview');
  assert.equal(payload.comparisonLayout, 'vertical');
  assert.equal(payload.comparisonAutoResizeFonts, true);
  assert.deepEqual(payload.comparisonItems.map((i) => [i.translationId, i.translationShortName, i.text.slice(0, 4)]),
    [['eng_kjv', 'KJV', 'KJV:'], ['eng_web', 'WEB', 'WEB:']]);

  await boxes.nth(3).check();
  await page.waitForFunction(() => AppState.comparisonTranslationIds.length === 3);
  payload = await lastPayload(page, 'send-to-preview');
  assert.equal(payload.comparisonItems.length, 3, 'the selected verse is sent again');
  assert.equal(payload.comparisonItems[2].translationName, 'Fourth Version');
  // A verse from another chapter gets no comparison texts from the loaded one.
  const other = await page.evaluate(() => window.Home.buildVerseActionPayload(null,
    { verse: 16, text: 'x', bookId: 'ROM', bookName: 'Romans', chapterNumber: 8 }));
  assert.ok(!('comparisonItems' in other));
  await boxes.nth(2).click();
  assert.equal(await page.textContent('#status-bar'), 'You can compare up to 3 versions.');
  assert.equal(await boxes.nth(2).isChecked(), false);
  assert.deepEqual(await page.evaluate(() => window.__backend.state.comparisonTranslationIds), ['eng_kjv', 'eng_web', 'eng_four']);

  // Unticking the current translation makes the first ticked one current; the last one stays.
  await boxes.nth(0).click();
  await page.waitForFunction(() => AppState.translationId === 'eng_web' && AppState.verseCache[0].text.startsWith('WEB'));
  await boxes.nth(3).click();
  await page.waitForFunction(() => AppState.comparisonTranslationIds.length === 1);
  await boxes.nth(1).click();
  assert.equal(await boxes.nth(1).isChecked(), true);
  assert.deepEqual(await page.evaluate(() => AppState.comparisonTranslationIds), ['eng_web']);

  await page.close();
});

test('with voice searches off, Search and Topic on a "No results" entry still run the search they log', async () => {
  const { page } = await openConsole(browser, server, { state: { audioVoiceSearchEnabled: false, audioShowRecognitionPanel: true }, clock: true });
  for (const [button, source] of [['Search', 'ignored-bible'], ['Topic', 'ignored']]) {
    await page.evaluate(() => {
      AppState.audioRecognitionHistory = [];
      window.Home.addAudioRecognitionEntry('Finding', 'No results: grace and peace', { query: 'grace and peace', pendingSearch: true, searchMode: 'normal' });
    });
    const before = await page.evaluate(() => AppState.aiSearchHistory.length);
    await page.locator('.home-audio-recognition-item--pending-search button', { hasText: button }).click();
    await page.waitForFunction(() => AppState.audioRecognitionHistory[0].kind === 'Search');
    await page.waitForFunction((n) => AppState.aiSearchHistory.length === n + 1 && !AppState.aiSearchHistory[0].loading, before);
    const ran = await page.evaluate(() => ({ source: AppState.aiSearchHistory[0].source, query: AppState.aiSearchHistory[0].query, rows: (AppState.aiSearchHistory[0].results || []).length }));
    assert.deepEqual(ran, { source, query: 'grace and peace', rows: ran.rows }, button);
    assert.ok(ran.rows > 0, `${button} found the verses`);
  }
  await page.close();
});

test('the expanded log takes the column from the Bible and Books cards, with and without the AI column', async () => {
  const { page } = await openConsole(browser, server, { state: { audioShowRecognitionPanel: true }, clock: true });
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.evaluate(() => {
    for (let i = 1; i <= 20; i += 1) window.Home.addAudioRecognitionEntry('Heard', `words heard number ${i}`, {});
  });
  const measure = () => page.evaluate(() => {
    const height = (sel) => Math.round(document.querySelector(sel).getBoundingClientRect().height);
    const col = document.getElementById('home-col1');
    return {
      list: height('#home-audio-recognition-list'),
      fits: col.scrollHeight <= col.clientHeight + 1,
      headers: [...document.querySelectorAll('[data-help="bible"] > .card-header, [data-help="books-chapters"] > .card-header')]
        .filter((h) => h.offsetParent !== null).length,
      hint: document.getElementById('book-match-hint').offsetParent !== null,
    };
  });
  for (const ai of [false, true]) {
    await page.evaluate((on) => {
      AppState.aiSearchColumnCollapsed = !on;
      if (on) AppState.aiSearchHistory = [{ id: 'ai-1', query: 'grace', results: [], ts: 1 }];
      window.Home.updateAiSearchColumnVisibility();
    }, ai);
    assert.equal(await page.isVisible('#home-ai-search-col'), ai);
    const collapsed = await measure();
    await page.click('#home-audio-recognition-expand-btn');
    const expanded = await measure();
    await page.click('#home-audio-recognition-expand-btn');
    const layout = ai ? 'with the AI column' : 'two columns';
    assert.ok(expanded.list >= collapsed.list + 40, `${layout}: ${collapsed.list} px collapsed, ${expanded.list} px expanded`);
    assert.equal(expanded.fits, true, `${layout}: the expanded card fits the column`);
    assert.deepEqual([expanded.headers, expanded.hint], [0, false], `${layout}: only the controls are left`);
    assert.deepEqual([collapsed.headers, collapsed.hint], [2, true], layout);
  }
  await page.close();
});
