// The Profiles tab against a stand-in back end: the list and the detail (names always as text),
// saving and loading by name, applying a profile step by step with a notice of what could not
// be applied, importing with a question before replacing, and the bookmarks card's save.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openSettings, calls, resetCalls, STYLES } from './support/settings-backend.mjs';
import { recorded } from './support/recorded.mjs';

// Why the network-video runtime is missing, as the back end says it on a computer without one.
const NO_NDI = recorded('refusals.ndi-status').loadError;
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

openPerFile();

const HOSTILE = '<img src=x onerror="window.__xss=1">&amp;';

const profile = (name, extra = {}) => ({
  name, translationId: 'eng_web', lastBookId: 'JHN', lastBookName: 'John', lastChapter: 3, lastVerse: 16,
  goStraightToLive: true, showTranslationShortNameInReference: true,
  styles: { ...STYLES, output: { width: 1280, height: 720, displayId: 2222, chroma: true, ndi: false },
    transitions: { intro: 'fade', outro: 'slide-up', durationMs: 300 } },
  bookmarks: [{ translationId: 'eng_web', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, reference: 'John 3:16', text: 'For God' }],
  createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-02-01T10:00:00.000Z', savedAt: '2026-02-01T10:00:00.000Z',
  ...extra,
});

async function showProfiles(page) {
  await page.click('#main-tabs [data-bs-target="#tab-profiles"]');
}

const notice = (page) => page.evaluate(() => {
  const n = document.getElementById('profile-notice');
  return { text: n.textContent, className: n.className, hidden: n.hidden };
});

test('the list and the detail put every name and value in as text; the search filters', async () => {
  const profiles = { [HOSTILE]: profile(HOSTILE), 'Sunday AM': profile('Sunday AM', { lastChapter: null }) };
  const { page, errors } = await openSettings(browser, server, { profiles });
  await showProfiles(page);
  const cards = await page.evaluate(() => Array.from(document.querySelectorAll('.profile-card')).map((c) => ({
    name: c.dataset.profileName, text: c.querySelector('.profile-card-name').textContent,
    meta: c.querySelector('.profile-card-meta').textContent,
  })));
  assert.deepEqual(cards.map((c) => c.text), [HOSTILE, 'Sunday AM']);
  assert.equal(cards[0].name, HOSTILE);
  assert.equal(cards[0].meta, 'eng_web · JHN 3:16 · 1280×720');
  assert.equal(cards[1].meta, 'eng_web · JHN · 1280×720');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#tab-profiles img').length), 0);

  await page.click('.profile-card[data-profile-name="Sunday AM"]');
  const grid = await page.evaluate(() => Array.from(document.querySelectorAll('#profile-summary .profile-summary-item'))
    .map((i) => [i.querySelector('.profile-summary-label').textContent, i.querySelector('.profile-summary-value').textContent]));
  assert.deepEqual(grid.slice(0, 10), [
    ['Translation', 'eng_web'], ['Last position', 'JHN'], ['Output size', '1280×720'], ['Target display', 'Display 2 — 1280×720'],
    ['NDI', 'Off'], ['Chroma key', 'On'], ['Transition', 'fade'], ['Go straight to live', 'Yes'],
    ['Show version in reference', 'No'], ['Bookmarks', '1'],
  ]);
  assert.equal(await page.inputValue('#profile-name'), 'Sunday AM');
  assert.ok(await page.evaluate(() => document.querySelector('.profile-card.selected').dataset.profileName === 'Sunday AM'));

  await page.fill('#profile-search', 'nothing like it');
  assert.equal(await page.textContent('#profile-list'), 'No profiles yet. Save your current setup to create one.');
  await page.fill('#profile-search', '  SUNDAY ');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.profile-card').length), 1);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(errors, []);
  await page.close();
});

test('formatting: dates, transitions, targets', async () => {
  const { page } = await openSettings(browser, server);
  const out = await page.evaluate(() => {
    const p = window.Profiles;
    const item = (s, label) => p.formatSummaryItems(s).find(([l]) => l === label)[1];
    return {
      bad: p.formatProfileDateTime('not a date'),
      empty: p.formatProfileDateTime(''),
      good: p.formatProfileDateTime('2026-03-01T09:05:07.000Z') !== '—',
      transitions: [p.transitionText(null), p.transitionText({ type: 'zoom' }), p.transitionText({ intro: 'fade', outro: 'slide-up' }),
        p.transitionText({ intro: '', outro: '', type: '' })],
      topOutput: [item({ output: { displayId: 3141592653589, ndi: true, chroma: false } }, 'Target display'),
        item({ output: { displayId: 7, ndi: true } }, 'NDI'), item({}, 'Target display'),
        item({ displayId: 'virtual' }, 'Target display')],
      size: [item({ outputWidth: 0, outputHeight: 5, styles: { output: { width: 800, height: 600 } } }, 'Output size'), item({}, 'Output size')],
    };
  });
  assert.deepEqual([out.bad, out.empty, out.good], ['—', '—', true]);
  assert.deepEqual(out.transitions, ['—', 'zoom', 'slide-up → fade', 'fade']);
  assert.deepEqual(out.topOutput, ['A display not connected here', 'On', 'None', 'Virtual output window']);
  assert.deepEqual(out.size, ['800×600', '—']);

  // A display this computer listed, unplugged since: named, and said to be away.
  await page.evaluate(async () => {
    window.__backend.displays = window.__backend.displays.filter((d) => d.id !== 2222);
    await window.Settings.loadDisplays(2222);
  });
  assert.equal(await page.evaluate(() => window.Profiles.formatSummaryItems({ displayId: 2222 })
    .find(([l]) => l === 'Target display')[1]), 'Display 2 — 1280×720 (not connected)');
  await page.close();
});

test('save: no name only says so; a new name gets a fresh createdAt; saving again keeps it', async () => {
  const { page } = await openSettings(browser, server);
  await showProfiles(page);
  await resetCalls(page);
  await page.click('#save-profile-btn');
  assert.equal(await page.textContent('#status-bar'), 'Enter a profile name');
  await page.click('#load-profile-btn');
  assert.deepEqual((await calls(page)).map((c) => c.channel).filter((c) => /profile|styles/.test(c)), []);

  await page.fill('#profile-name', '  Youth service ');
  await page.click('#save-current-profile-btn');
  await page.waitForFunction(() => window.__backend.profiles['Youth service']);
  const sent = (await calls(page, 'save-profile'))[0].args[0];
  assert.deepEqual(Object.keys(sent), ['name', 'translationId', 'translationShortName', 'lastBookId', 'lastBookName',
    'lastChapter', 'lastVerse', 'goStraightToLive', 'showTranslationShortNameInReference', 'showSectionHelpIcons',
    'styles', 'output', 'bookmarks', 'createdAt', 'updatedAt', 'savedAt']);
  assert.equal(sent.name, 'Youth service');
  assert.deepEqual(sent.output, sent.styles.output);
  // The form's styles were written first, through the one styles writer.
  const order = (await calls(page)).map((c) => c.channel).filter((c) => ['load-profile', 'set-styles', 'set-app-state', 'save-profile'].includes(c));
  assert.deepEqual(order, ['load-profile', 'set-styles', 'set-app-state', 'save-profile']);
  assert.match((await notice(page)).text, /^Profile saved: Youth service · /);
  assert.equal((await notice(page)).className, 'profile-notice profile-notice-saved');
  assert.ok(await page.evaluate(() => document.querySelector('.profile-card.active-profile .profile-badge').textContent === 'Active'));

  await page.evaluate(() => { window.__backend.profiles['Youth service'].createdAt = '2020-01-01T00:00:00.000Z'; });
  await resetCalls(page);
  await page.click('#save-profile-btn');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'save-profile'));
  assert.equal((await calls(page, 'save-profile'))[0].args[0].createdAt, '2020-01-01T00:00:00.000Z');
  await page.close();
});

test('a refused save (two names sharing one file) is shown, not swallowed', async () => {
  const { page } = await openSettings(browser, server);
  await showProfiles(page);
  const refusal = recorded('profiles.file-name-taken').__reject;
  await page.evaluate((text) => { window.__backend.fail['save-profile'] = text; }, refusal);
  await page.fill('#profile-name', 'Youth?Night');
  await page.click('#save-profile-btn');
  await page.waitForFunction((text) => document.getElementById('status-bar').textContent === text, refusal);
  assert.deepEqual(await notice(page), { text: refusal, className: 'profile-notice profile-notice-error', hidden: false });
  await page.close();
});

test('loading applies every part; a missing runtime and another venue\'s display are named, the rest still applied', async () => {
  const profiles = { Evening: profile('Evening', { styles: { ...profile('x').styles,
    output: { width: 1280, height: 720, displayId: 9999, chroma: true, ndi: true },
    reference: { ...STYLES.reference, fontSize: 50 } } }) };
  const { page } = await openSettings(browser, server, { profiles });
  await showProfiles(page);
  await page.dblclick('.profile-card[data-profile-name="Evening"]');
  await page.waitForFunction(() => document.getElementById('profile-notice').textContent.startsWith('Profile loaded'));
  const n = await notice(page);
  assert.equal(n.className, 'profile-notice profile-notice-warning');
  assert.match(n.text, new RegExp(`^Profile loaded: Evening · last saved .+\\. Not applied: output display \\(Selected display is not connected\\.\\); NDI \\(NDI is unavailable: ${escaped(NO_NDI)}\\)\\.$`));
  assert.equal(await page.textContent('#status-bar'), 'Profile loaded: Evening, except output display, NDI');

  const after = await page.evaluate(() => ({
    bookmarks: window.Bookmarks ? document.getElementById('bookmark-count').textContent : null,
    fontSize: window.__backend.styles.reference.fontSize,
    ndiStored: window.__backend.styles.output.ndi,
    ndiSwitch: document.getElementById('ndi-toggle').checked,
    chroma: document.getElementById('chroma-toggle').checked,
    translation: window.AppState.translationId,
    goLive: window.AppState.goStraightToLive,
    shortName: document.getElementById('show-translation-short-name').checked,
    active: document.querySelector('.profile-card.active-profile').dataset.profileName,
  }));
  assert.deepEqual(after, { bookmarks: '1 saved', fontSize: 50, ndiStored: false, ndiSwitch: false, chroma: true,
    translation: 'eng_web', goLive: true, shortName: true, active: 'Evening' });
  await page.close();
});

test('a profile with only a top-level output drives display, chroma and NDI; help icons stay when absent', async () => {
  const plain = { name: 'Plain', translationId: 'eng_kjv', output: { displayId: 1111, chroma: true, ndi: false } };
  const { page } = await openSettings(browser, server, { profiles: { Plain: plain } });
  await page.evaluate(() => { document.getElementById('show-section-help-icons').checked = true; });
  await showProfiles(page);
  await resetCalls(page);
  await page.evaluate(() => window.Profiles.loadProfileByName('Plain'));
  assert.deepEqual((await calls(page, 'set-live-display')).map((c) => c.args), [[1111]]);
  assert.deepEqual((await calls(page, 'toggle-chroma')).map((c) => c.args), [[true]]);
  assert.deepEqual((await calls(page, 'toggle-ndi')).map((c) => c.args), [[false]]);
  assert.equal((await notice(page)).className, 'profile-notice profile-notice-loaded');
  assert.equal(await page.evaluate(() => document.getElementById('show-section-help-icons').checked), true);

  await page.evaluate(() => window.Profiles.loadProfileByName('Gone'));
  assert.deepEqual(await notice(page), { text: 'Profile not found: Gone', className: 'profile-notice profile-notice-error', hidden: false });
  await page.close();
});

test('import asks before replacing a profile of the same name', async () => {
  const { page } = await openSettings(browser, server, { profiles: { Evening: profile('Evening') } });
  await page.evaluate(() => {
    const inner = window.__ipc.handler;
    window.__ipc.handler = (channel, args) => {
      if (channel !== 'import-profile') return inner(channel, args);
      if (args[0] && args[0].replace === 'T1') return { ok: true, profile: { name: 'Evening', translationId: 'eng_kjv' } };
      return { ok: false, exists: true, name: 'Evening', token: 'T1' };
    };
  });
  await showProfiles(page);
  await page.click('#import-profile-btn');
  await page.waitForSelector('.app-dialog');
  const question = await page.evaluate(() => document.querySelector('.app-dialog').textContent);
  assert.match(question, /A profile named “Evening” already exists\. Replace it with the imported file\?/);
  await page.click('.app-dialog-cancel');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Import cancelled');
  assert.equal((await calls(page, 'import-profile')).length, 1);

  await page.click('#import-profile-btn');
  await page.click('.app-dialog button:has-text("Replace")');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Profile imported: Evening');
  assert.deepEqual((await calls(page, 'import-profile')).map((c) => c.args), [[], [], [{ replace: 'T1' }]]);
  await page.close();
});

test('delete forgets the selection and the active mark; the bookmarks card saves into the active profile', async () => {
  const { page } = await openSettings(browser, server, { profiles: { Evening: profile('Evening'), Morning: profile('Morning') } });
  await showProfiles(page);
  await page.evaluate(() => window.Profiles.loadProfileByName('Evening'));
  await page.click('.profile-card[data-profile-name="Evening"]');
  await page.click('#delete-profile-btn');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Profile deleted: Evening');
  assert.deepEqual(await page.evaluate(() => [window.Profiles.getActiveProfileName(), window.Profiles.getSelectedProfileName(),
    Array.from(document.querySelectorAll('.profile-card')).map((c) => c.dataset.profileName)]), [null, null, ['Morning']]);

  await page.evaluate(() => window.Profiles.setActiveProfile('Morning'));
  await page.evaluate(() => { window.AppState.bookmarks = []; window.Bookmarks.setBookmarks([]); });
  await page.click('#main-tabs [data-bs-target="#tab-home"]');
  await page.click('#save-bookmarks-profile-btn');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent.startsWith('Bookmarks saved to profile: Morning'));
  assert.deepEqual(await page.evaluate(() => window.__backend.profiles.Morning.bookmarks), []);
  // The profile holds the current session (Evening's translation, loaded above).
  assert.equal(await page.evaluate(() => window.__backend.profiles.Morning.translationId), 'eng_web');
  await page.close();
});

test('a profile changes only what it holds: no target, go-live or NDI switch keeps the current ones; its book is shown', async () => {
  const position = { translationId: 'eng_kjv', lastBookId: 'PSA', lastBookName: 'Psalms', lastChapter: 23, lastVerse: 1 };
  const profiles = {
    // Saved with no target chosen, and written by hand with no output at all.
    Unset: { name: 'Unset', ...position, styles: { reference: { fontSize: 50 }, output: { width: 1280, height: 720, displayId: null, ndi: null } } },
    Bare: { name: 'Bare', ...position, styles: { reference: { fontSize: 50 } } },
  };
  const books = [{ id: 'GEN', commonName: 'Genesis' }, { id: 'PSA', commonName: 'Psalms' }];
  for (const name of Object.keys(profiles)) {
    const { page } = await openSettings(browser, server, {
      profiles, ndi: { available: true },
      state: { translationId: 'eng_kjv', lastBookId: 'GEN', bookmarks: [], history: [], goStraightToLive: true },
    });
    await page.evaluate((list) => {
      const inner = window.__ipc.handler;
      window.__ipc.handler = (channel, args) => {
        if (channel === 'get-books') return list;
        if (channel === 'get-chapter') {
          return [{ verse: 1, text: 'The LORD is my shepherd' }, { verse: 2, text: 'He maketh me' }]
            .map((v) => ({ ...v, bookName: 'Psalms', bookId: 'PSA', chapterNumber: 23 }));
        }
        return inner(channel, args);
      };
    }, books);
    // Projecting on display 2 with network video running, as set up in the Output pane.
    await page.evaluate(async () => {
      await window.Settings.chooseDisplay(2222);
      await window.api.toggleLiveWindow(true);
      await window.api.toggleNdi(true);
      await window.Settings.loadDisplays(2222);
      await window.Home.loadBooksForTranslation({ refreshOutputs: false });
    });
    await resetCalls(page);

    const result = await page.evaluate((n) => window.Profiles.loadProfileByName(n), name);
    assert.deepEqual(result, { applied: true, missed: [] }, name);
    const channels = (await calls(page)).map((c) => c.channel);
    for (const untouched of ['set-live-display', 'toggle-ndi', 'toggle-chroma']) assert.ok(!channels.includes(untouched), `${name}: ${untouched}`);
    const after = await page.evaluate(async () => ({
      live: (({ displayId, projecting }) => ({ displayId, projecting }))(await window.api.getLiveOutputState()),
      ndi: window.__backend.ndi.active,
      stored: [window.__backend.styles.output.displayId, window.__backend.styles.reference.fontSize],
      box: document.getElementById('display-select').value,
      goLive: [window.AppState.goStraightToLive, document.getElementById('go-live-toggle').checked],
      book: [document.getElementById('book-quick-input').value, document.getElementById('book-select').value, window.AppState.lastBookId],
    }));
    assert.deepEqual(after, {
      live: { displayId: 2222, projecting: true }, ndi: true, stored: [2222, 50], box: '2222',
      goLive: [true, true], book: ['Psalms', 'PSA', 'PSA'],
    }, name);
    await page.close();
  }
});

test('import names what it could not apply, as load does', async () => {
  const { page } = await openSettings(browser, server);
  await page.evaluate(() => {
    const inner = window.__ipc.handler;
    window.__ipc.handler = (channel, args) => (channel === 'import-profile'
      ? { ok: true, profile: { name: 'Venue', translationId: 'eng_kjv', styles: { output: { displayId: 9999, ndi: true } } } }
      : inner(channel, args));
  });
  await showProfiles(page);
  await page.click('#import-profile-btn');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent.startsWith('Profile imported: Venue'));
  assert.equal(await page.textContent('#status-bar'), 'Profile imported: Venue, except output display, NDI');
  assert.deepEqual(await notice(page), {
    text: `Profile imported: Venue. Not applied: output display (Selected display is not connected.); NDI (NDI is unavailable: ${NO_NDI}).`,
    className: 'profile-notice profile-notice-warning', hidden: false });
  await page.close();
});

test('a profile naming a Bible not installed keeps the current one, says so, and applies the rest', async () => {
  const farAway = { name: 'Far Away', translationId: 'xyz_none', lastBookId: 'MAT', lastChapter: 5, lastVerse: 3 };
  const cases = {
    imported: { doc: farAway, notice: 'Profile imported: Far Away. Not applied: translation (xyz_none is not installed; King James Version is kept).',
      label: 'Matthew 5:3', stored: 'MAT 5 3' },
    // Places the book does not have: the position shows one it has, and says so.
    'past the end': { doc: { ...farAway, translationId: 'eng_kjv', lastChapter: 40 }, label: 'Matthew 1:1', stored: 'MAT 1 1',
      notice: 'Profile imported: Far Away. Not applied: position (MAT 40:3 is not in King James Version; Matthew 1:1 is shown).' },
    'unknown book': { doc: { ...farAway, lastBookId: 'XYZ', lastChapter: 99, lastVerse: 99 }, label: 'Genesis 1:1', stored: 'GEN 1 1',
      notice: 'Profile imported: Far Away. Not applied: translation (xyz_none is not installed; King James Version is kept); position (XYZ 99:99 is not in King James Version; Genesis 1:1 is shown).' },
  };
  for (const [name, { doc, notice: expected, label, stored }] of Object.entries(cases)) {
    const { page, errors } = await openSettings(browser, server, {
      state: { translationId: 'eng_kjv', lastBookId: 'GEN', lastChapter: 1, lastVerse: 1, bookmarks: [], history: [] } });
    await page.evaluate((d) => {
      const inner = window.__ipc.handler;
      window.__ipc.handler = (channel, args) => (channel === 'import-profile' ? { ok: true, profile: d } : inner(channel, args));
    }, doc);
    await showProfiles(page);
    await page.click('#import-profile-btn');
    await page.waitForFunction(() => document.getElementById('status-bar').textContent.startsWith('Profile imported'));
    assert.equal((await notice(page)).text, expected, name);
    const after = await page.evaluate(() => ({
      translation: [AppState.translationId, document.getElementById('selected-bible-badge').textContent,
        AppState.translationSelect.getValue(), window.__backend.state.translationId],
      label: document.getElementById('position-label').textContent,
      quick: document.getElementById('book-quick-input').value,
      rows: AppState.verseCache.length,
      stored: [window.__backend.state.lastBookId, window.__backend.state.lastChapter, window.__backend.state.lastVerse].join(' '),
    }));
    assert.deepEqual(after.translation, ['eng_kjv', 'eng_kjv — King James Version', 'eng_kjv', 'eng_kjv'], name);
    assert.equal(after.label, label, name);
    assert.equal(after.quick, label.replace(/ \d+:\d+$/, ''), name);
    assert.equal(after.rows, 31, name);
    assert.equal(after.stored, stored, name);
    assert.deepEqual(errors, [], name);
    await page.close();
  }
  // Loaded by name, the same: the rest of the profile is applied.
  const { page } = await openSettings(browser, server, { profiles: { 'Far Away': { ...farAway, goStraightToLive: true } } });
  await page.evaluate(() => window.Profiles.loadProfileByName('Far Away'));
  assert.match((await notice(page)).text, /^Profile loaded: Far Away · last saved —\. Not applied: translation \(xyz_none is not installed; King James Version is kept\)\.$/);
  assert.deepEqual(await page.evaluate(() => [AppState.translationId, AppState.goStraightToLive,
    document.getElementById('position-label').textContent]), ['eng_kjv', true, 'Matthew 5:3']);
  assert.equal(await page.textContent('#status-bar'), 'Profile loaded: Far Away, except translation');
  await page.close();
});
