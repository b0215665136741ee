// The Bibles tab: local and online lists, catalogue text kept as text, search counts, downloads
// with progress and failures that name their Bible and stay in their rows, deletion with its
// question, the working translation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole } from './support/workspace-backend.mjs';
import { emit } from './support/transport.mjs';

openPerFile();

const HOSTILE = '<img src=x onerror="window.__xss=1">';

// Runs in the page after the workspace stand-in: the Bibles channels over a small library.
function biblesBackend(catalog) {
  const base = window.__ipc.handler;
  const lib = {
    builtin: [
      { id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV', source: 'builtin', dbPath: '/r/bible.db', year: null },
      { id: 'eng_web', englishName: 'World English Bible (2000)', shortName: 'WEB', source: 'builtin', dbPath: '/r/bible.db', year: null },
    ],
    installed: [
      { id: 'eng_odd', englishName: 'Odd <b>Version</b>', shortName: '', source: 'installed', dbPath: '/u/two.db', fileName: 'two.db' },
      { id: 'eng_four', englishName: 'Fourth Version', shortName: 'FOUR', source: 'installed', dbPath: '/u/two.db', fileName: 'two.db' },
    ],
    catalog,
    downloads: {},
  };
  window.__bibles = lib;
  const list = () => [...lib.builtin, ...lib.installed].map(({ id, englishName, shortName, source }) => ({ id, englishName, shortName, source }));
  window.__ipc.handler = (channel, args) => {
    switch (channel) {
      case 'get-translations':
      case 'refresh-bibles':
        return list();
      case 'get-bibles-overview':
        return { bundledDbPath: '/r/bible.db', userBiblesDir: '/u', builtin: lib.builtin, installed: lib.installed, userFiles: [], remoteCatalogUrl: null, leftOut: lib.leftOut || [] };
      case 'get-remote-bible-catalog':
        return JSON.parse(JSON.stringify(lib.catalog));
      case 'download-bible':
        return new Promise((resolve, reject) => { lib.downloads[args[0].translationId] = { resolve, reject, request: args[0] }; });
      case 'delete-installed-bible': {
        const gone = lib.installed.find((t) => t.id === args[0]);
        const removed = lib.installed.filter((t) => t.dbPath === gone.dbPath);
        lib.installed = lib.installed.filter((t) => t.dbPath !== gone.dbPath);
        return { ok: true, fileName: gone.fileName, deletedPath: gone.dbPath, removedTranslationIds: removed.map((t) => t.id) };
      }
      case 'open-bibles-folder':
        return { ok: true, path: '/u' };
      default:
        return base(channel, args);
    }
  };
}

const CATALOG = {
  configured: true,
  online: true,
  url: 'https://catalog.test/bibles',
  items: [
    { id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV', downloadUrl: 'https://catalog.test/kjv.db', installed: true, installedSource: 'builtin' },
    { id: 'eng_asv', englishName: 'American Standard Version', shortName: 'ASV', downloadUrl: 'https://catalog.test/asv.db', fileName: 'asv.db', installed: false, installedSource: null },
    { id: 'eng_nasb', name: 'New American Standard Bible', shortName: 'NASB', installed: false, installedSource: null },
    { id: `x"${HOSTILE}`, englishName: HOSTILE, shortName: '<b>B</b>', url: `https://catalog.test/x.db" onclick="window.__xss=3`, fileName: `"><script>window.__xss=4</script>`, installed: false, installedSource: null },
  ],
  installedCount: 1,
  message: null,
};

async function open(options = {}) {
  const catalog = options.catalog || CATALOG;
  const { page, errors } = await openConsole(browser, server, {
    clock: options.clock,
    state: options.state,
    init: `(${biblesBackend.toString()})(${JSON.stringify(catalog)});`
      + (options.holdCatalog ? "window.__ipc.held['get-remote-bible-catalog'] = true;" : ''),
  });
  await page.click('#main-tabs [data-bs-target="#tab-bibles"]');
  return { page, errors };
}

const rows = (page, list) => page.$$eval(`#${list} .bibles-item`, (items) => items.map((r) => ({
  name: r.querySelector('.bibles-item-name').textContent,
  detail: r.querySelector('.bibles-item-detail').textContent,
  actions: [...r.querySelectorAll('.bibles-item-actions > *')].map((a) => `${a.textContent}${a.disabled ? ' (disabled)' : ''}`),
})));
const text = (page, id) => page.textContent(`#${id}`);
const calls = (page, channel) => page.evaluate((ch) => window.__ipc.calls.filter((c) => c.channel === ch).map((c) => c.args), channel);

async function showOnline(page) {
  await page.click('#bibles-tab-online');
  await page.waitForFunction(() => document.getElementById('bibles-catalog-status').textContent !== 'Checking online catalog…');
}

test('the local lists show built-in and installed translations with their details and actions', async () => {
  const { page, errors } = await open();
  assert.deepEqual(await rows(page, 'bibles-builtin-list'), [
    { name: 'King James Version', detail: 'eng_kjv · KJV · Built in', actions: ['In use (disabled)'] },
    { name: 'World English Bible (2000)', detail: 'eng_web · WEB · 2000 · Built in', actions: ['Use'] },
  ]);
  assert.deepEqual(await rows(page, 'bibles-installed-list'), [
    { name: 'Odd <b>Version</b>', detail: 'eng_odd · — · Installed', actions: ['Use', 'Delete'] },
    { name: 'Fourth Version', detail: 'eng_four · FOUR · Installed', actions: ['Use', 'Delete'] },
  ]);
  assert.equal(await page.$eval('#bibles-installed-list [data-action="delete"]', (b) => b.title), 'Delete Bible file');
  assert.equal(await page.$eval('#bibles-installed-empty', (p) => p.hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the local pane names each copy of a translation that another file keeps, until it is gone', async () => {
  const { page, errors } = await open();
  const notes = () => page.$eval('#bibles-left-out', (n) => ({
    hidden: n.hidden, lines: [...n.querySelectorAll('p')].map((p) => p.textContent), markup: n.querySelectorAll('img, b').length,
  }));
  assert.deepEqual(await notes(), { hidden: true, lines: [], markup: 0 });
  const kept = 'extra.db holds shadow1 too, which is already installed from shadowme.db, whose name comes first: the text of '
    + 'shadowme.db is used and the copy in extra.db is left out.';
  const hostile = `${HOSTILE}.db holds eng_kjv too, which is built in: the built-in text is used and the copy in ${HOSTILE}.db is left out.`;
  await page.evaluate(([a, b]) => {
    window.__bibles.leftOut = [
      { translationId: 'shadow1', fileName: 'extra.db', path: '/u/extra.db', message: a },
      { translationId: 'eng_kjv', fileName: 'x.db', path: '/u/x.db', message: b },
    ];
  }, [kept, hostile]);
  await page.click('#refresh-bibles-btn');
  await page.waitForFunction(() => !document.getElementById('bibles-left-out').hidden);
  assert.deepEqual(await notes(), { hidden: false, lines: [kept, hostile], markup: 0 });
  assert.equal(await page.evaluate(() => window.__xss), undefined);

  await page.evaluate(() => { window.__bibles.leftOut = []; });
  await page.click('#refresh-bibles-btn');
  await page.waitForFunction(() => document.getElementById('bibles-left-out').hidden);
  assert.deepEqual(await notes(), { hidden: true, lines: [], markup: 0 });
  assert.deepEqual(errors, []);
  await page.close();
});

test('catalogue text lands in the page as text, attributes included', async () => {
  const { page, errors } = await open();
  await showOnline(page);
  assert.equal(await text(page, 'bibles-online-count'), ' (3)');
  assert.equal(await text(page, 'bibles-catalog-status'), '3 available to download. Files are saved to your Selvane Bibles folder.');
  assert.equal(await page.$eval('#bibles-online-search-wrap', (w) => w.hidden), false);
  assert.deepEqual(await rows(page, 'bibles-online-list'), [
    { name: 'American Standard Version', detail: 'eng_asv · ASV', actions: ['Download Now'] },
    { name: 'New American Standard Bible', detail: 'eng_nasb · NASB', actions: ['Unavailable'] },
    { name: HOSTILE, detail: `x"${HOSTILE} · <b>B</b>`, actions: ['Download Now'] },
  ]);
  const hostile = await page.$eval('#bibles-online-list .bibles-item:last-child', (row) => {
    const b = row.querySelector('button');
    return { id: row.dataset.translationId, url: b.dataset.url, file: b.dataset.fileName, attributes: b.getAttributeNames(), images: row.querySelectorAll('img, b, script').length };
  });
  assert.deepEqual(hostile, {
    id: CATALOG.items[3].id, url: CATALOG.items[3].url, file: CATALOG.items[3].fileName,
    attributes: ['class', 'type', 'data-action', 'data-translation-id', 'data-url', 'data-file-name'], images: 0,
  });
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a search lists catalogue and local matches with their counts', async () => {
  const { page } = await open();
  await showOnline(page);
  const cases = [
    // a built-in match is a local row with Use, also with a catalogue item of the same id
    ['kjv', '1 of 7 match “kjv”.', [['King James Version', 'In use (disabled)']]],
    ['american', '2 of 7 match “american”.', [['American Standard Version', 'Download Now'], ['New American Standard Bible', 'Unavailable']]],
    ['four', '1 of 7 match “four”.', [['Fourth Version', 'Use,Delete']]],
    ['zzz', 'No Bibles match “zzz”.', []],
  ];
  for (const [query, line, expected] of cases) {
    await page.fill('#bibles-online-search', `  ${query} `);
    assert.equal(await text(page, 'bibles-catalog-status'), line, query);
    assert.deepEqual((await rows(page, 'bibles-online-list')).map((r) => [r.name, r.actions.join(',').replace(' (disabled)', '')]),
      expected.map(([n, a]) => [n, a.replace(' (disabled)', '')]), query);
  }
  assert.equal(await text(page, 'bibles-online-empty'), 'No Bibles match “zzz”. Try a name or abbreviation like NKJV or NASB.');
  await page.fill('#bibles-online-search', '');
  assert.equal(await page.$eval('#bibles-online-empty', (p) => p.hidden), true);
  assert.equal((await rows(page, 'bibles-online-list')).length, 3);
  await page.close();
});

test('a catalogue item already on this computer is listed by its name, not its id', async () => {
  const named = { id: 'eng_odd', name: 'Odd Version (catalogue)', shortName: 'ODD', installed: true, installedSource: 'installed' };
  const { page } = await open({ catalog: { ...CATALOG, items: [named] } });
  await showOnline(page);
  await page.fill('#bibles-online-search', 'odd');
  assert.deepEqual((await rows(page, 'bibles-online-list')).map((r) => [r.name, r.actions.join(',')]),
    [['Odd Version (catalogue)', 'Use,Delete']]);
  await page.close();
});

test('an offline or empty catalogue says so; every item installed says that too', async () => {
  const cases = [
    [{ configured: true, online: false, url: 'https://catalog.test/bibles', items: [], message: 'Could not connect to catalog.test within 10 seconds.' },
      'Could not connect to catalog.test within 10 seconds (https://catalog.test/bibles). Click Refresh catalog to try again.', ''],
    [{ ...CATALOG, items: [] }, 'No translations in the online catalog yet. (https://catalog.test/bibles)', ' (0)'],
    [{ ...CATALOG, items: [CATALOG.items[0]] }, 'All available online Bibles are already installed on this computer.', ' (0)'],
  ];
  for (const [catalog, line, count] of cases) {
    const { page } = await open({ catalog });
    await showOnline(page);
    assert.equal(await text(page, 'bibles-catalog-status'), line);
    assert.equal(await text(page, 'bibles-online-count'), count);
    assert.equal(await page.$eval('#bibles-online-search-wrap', (w) => w.hidden), catalog.items.length === 0);
    assert.deepEqual(await page.evaluate(() => ['refresh-catalog-btn', 'bibles-catalog-folder-btn']
      .map((id) => document.getElementById(id).hidden)), [false, true]);
    await page.close();
  }
});

test('a build without a catalogue offers the Bibles folder instead of a refresh', async () => {
  const { page, errors } = await open({ catalog: { configured: false, online: false, url: null, items: [], message: 'This build has no online Bible catalogue.' } });
  await showOnline(page);
  assert.equal(await text(page, 'bibles-catalog-status'), 'This build has no online Bible catalogue. Bible files copied into '
    + 'your Selvane Bibles folder are picked up and listed under On this computer.');
  assert.equal(await page.isVisible('#refresh-catalog-btn'), false);
  assert.equal(await page.textContent('#bibles-catalog-folder-btn'), 'Open Bibles folder');
  await page.click('#bibles-catalog-folder-btn');
  assert.equal((await calls(page, 'open-bibles-folder')).length, 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a download shows its progress, installs and refreshes the lists', async () => {
  const { page } = await open();
  await showOnline(page);
  await page.click('#bibles-online-list [data-translation-id="eng_asv"] button');
  assert.deepEqual(await calls(page, 'download-bible'), [[{ url: 'https://catalog.test/asv.db', fileName: 'asv.db', translationId: 'eng_asv' }]]);
  const bar = () => page.$eval('#bibles-online-list [data-translation-id="eng_asv"] .progress-bar', (b) => [b.textContent, b.style.width, b.classList.contains('progress-bar-animated')]);
  assert.deepEqual(await bar(), ['0%', '0%', false]);
  await emit(page, 'bible-download-progress', { translationId: 'eng_asv', fileName: 'asv.db', received: 40, total: 100, percent: 40, status: 'downloading' });
  assert.deepEqual(await bar(), ['40%', '40%', false]);
  await emit(page, 'bible-download-progress', { translationId: 'eng_asv', fileName: 'asv.db', received: 50, total: 0, percent: null, status: 'downloading' });
  assert.deepEqual(await bar(), ['Downloading…', '100%', true]);
  // Events for a translation that is not downloading change nothing.
  await emit(page, 'bible-download-progress', { translationId: 'eng_nasb', received: 1, total: 2, percent: 50, status: 'downloading' });
  assert.deepEqual((await rows(page, 'bibles-online-list'))[1].actions, ['Unavailable']);
  // A second request for the same translation while it runs does nothing.
  await page.evaluate(() => { window.Bibles.downloadCatalogTranslation('eng_asv'); });
  assert.equal((await calls(page, 'download-bible')).length, 1);

  await page.evaluate(() => {
    const lib = window.__bibles;
    lib.installed.push({ id: 'eng_asv', englishName: 'American Standard Version', shortName: 'ASV', source: 'installed', dbPath: '/u/asv.db', fileName: 'asv.db' });
    lib.catalog.items[1].installed = true;
    lib.catalog.items[1].installedSource = 'installed';
    lib.downloads.eng_asv.resolve({ ok: true, fileName: 'asv.db', path: '/u/asv.db', translationId: 'eng_asv' });
  });
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Installed asv.db');
  await page.waitForFunction(() => document.getElementById('bibles-online-count').textContent === ' (2)');
  assert.equal((await calls(page, 'refresh-bibles')).length, 1);
  assert.ok((await rows(page, 'bibles-installed-list')).some((r) => r.name === 'American Standard Version'));
  assert.ok(await page.evaluate(() => AppState.translations.some((t) => t.id === 'eng_asv')));
  const options = await page.evaluate(() => {
    const box = AppState.translationSelect;
    return box.widget ? Object.keys(box.widget.options) : [...box.element.options].map((o) => o.value);
  });
  assert.ok(options.includes('eng_asv'), String(options));
  await page.close();
});

test('failed downloads name their Bible and stay in their rows, beside Retry, until tried again', async () => {
  const catalog = { ...CATALOG, items: [...CATALOG.items,
    { id: 'eng_bbe', name: 'Bible in Basic English', downloadUrl: 'https://catalog.test/bbe.db', installed: false, installedSource: null }] };
  const { page } = await open({ clock: true, catalog });
  await showOnline(page);
  // From here on only runFor moves the page's time, however slowly the machine runs.
  await page.clock.pauseAt(new Date('2026-12-16T11:00:00Z'));
  const cell = (id) => page.$eval(`#bibles-online-list [data-translation-id="${id}"] .bibles-item-actions`, (c) => [...c.children].map((x) => x.textContent));
  const cases = [
    ['eng_asv', 'Download failed (404)', 'Download of American Standard Version failed (404)'],
    ['eng_bbe', 'The transfer from catalog.test stalled: less than 1 byte a second arrived for 60 seconds.',
      'Download of Bible in Basic English failed: The transfer from catalog.test stalled: less than 1 byte a second arrived for 60 seconds.'],
  ];
  for (const [id, reason, sentence] of cases) {
    await page.click(`#bibles-online-list [data-translation-id="${id}"] button`);
    await page.evaluate(([which, why]) => window.__bibles.downloads[which].reject(why), [id, reason]);
    await page.waitForFunction((line) => document.getElementById('status-bar').textContent === line, sentence);
  }
  await page.clock.runFor(60000);
  for (const [id, , sentence] of cases) assert.deepEqual(await cell(id), [sentence, 'Retry'], id);

  // Retry starts it again; a success then clears its row.
  await page.click('#bibles-online-list [data-translation-id="eng_asv"] button');
  assert.equal((await calls(page, 'download-bible')).length, 3);
  assert.equal(await page.$$eval('#bibles-online-list [data-translation-id="eng_asv"] .progress-bar', (b) => b.length), 1);
  await page.evaluate(() => window.__bibles.downloads.eng_asv.resolve({ ok: true, fileName: 'asv.db', path: '/u/asv.db', translationId: 'eng_asv' }));
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Installed asv.db');
  assert.deepEqual(await cell('eng_asv'), ['Download Now']);
  assert.deepEqual(await cell('eng_bbe'), [cases[1][2], 'Retry']);
  await page.close();
});

test('deleting a file asks first, names every translation in it, and switches away from a removed one', async () => {
  const { page } = await open({ state: { translationId: 'eng_four' } });
  await page.click('#bibles-installed-list [data-translation-id="eng_odd"][data-action="delete"]');
  await page.waitForSelector('.app-dialog');
  assert.equal(await page.textContent('.app-dialog-message'),
    'Remove two.db from this computer? This cannot be undone.\n\nThis file includes 2 translations:\n• Odd <b>Version</b>\n• Fourth Version');
  assert.equal(await page.textContent('.app-dialog-ok'), 'Delete');
  await page.click('.app-dialog-cancel');
  assert.deepEqual(await calls(page, 'delete-installed-bible'), []);

  await page.click('#bibles-installed-list [data-translation-id="eng_odd"][data-action="delete"]');
  await page.click('.app-dialog-ok');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Removed two.db');
  assert.deepEqual(await calls(page, 'delete-installed-bible'), [['eng_odd']]);
  assert.equal(await page.evaluate(() => AppState.translationId), 'eng_kjv');
  assert.equal(await page.evaluate(() => window.__backend.state.translationId), 'eng_kjv');
  assert.equal((await calls(page, 'get-books')).at(-1)[0], 'eng_kjv');
  assert.deepEqual(await rows(page, 'bibles-installed-list'), []);
  assert.equal(await page.$eval('#bibles-installed-empty', (p) => p.hidden), false);
  await page.close();
});

test('Use makes a translation the working one and shows Home; the console opens the online search', async () => {
  const { page } = await open();
  await page.click('#bibles-builtin-list [data-translation-id="eng_web"][data-action="use"]');
  await page.waitForFunction(() => AppState.translationId === 'eng_web' && document.getElementById('tab-home').classList.contains('active'));
  assert.equal(await page.evaluate(() => window.__backend.state.translationId), 'eng_web');
  assert.equal((await calls(page, 'get-books')).at(-1)[0], 'eng_web');
  assert.equal(await page.textContent('#selected-bible-badge'), 'eng_web — World English Bible (2000)');

  await page.evaluate(() => window.Bibles.openOnlineBiblesTab('NASB'));
  await page.waitForFunction(() => document.getElementById('bibles-catalog-status').textContent === '1 of 7 match “NASB”.');
  assert.ok(await page.evaluate(() => document.getElementById('bibles-pane-online').classList.contains('active')));
  assert.equal(await page.inputValue('#bibles-online-search'), 'NASB');
  assert.deepEqual(await page.evaluate(() => window.Bibles.downloadCatalogTranslation('eng_nope')),
    { ok: false, error: 'Translation not found in the online catalog.' });
  assert.deepEqual(await page.evaluate(() => window.Bibles.downloadCatalogItem({ id: 'eng_nasb' })),
    { ok: false, error: 'This Bible is not available to download.' });
  await page.close();
});

test('start-up does not wait for the catalogue: the console is ready with its books while it is still asked', async () => {
  const { page } = await open({ holdCatalog: true });
  assert.equal(await text(page, 'status-bar'), 'Ready');
  assert.equal(await text(page, 'bibles-catalog-status'), 'Checking online catalog…');
  assert.equal((await rows(page, 'bibles-builtin-list')).length, 2);
  assert.ok(await page.evaluate(() => AppState.books.length > 0));
  assert.equal(await page.$eval('#refresh-catalog-btn', (b) => b.disabled), true);
  await page.evaluate(() => window.__ipc.settle('get-remote-bible-catalog', { configured: true, online: false, url: 'https://c.test', items: [], message: 'Slow.' }));
  await page.waitForFunction(() => !document.getElementById('refresh-catalog-btn').disabled);
  assert.equal(await text(page, 'bibles-catalog-status'), 'Slow (https://c.test). Click Refresh catalog to try again.');
  await page.close();
});
