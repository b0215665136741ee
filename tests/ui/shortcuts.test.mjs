// Global shortcuts of the console: Enter takes the preview live, Escape clears (twice within
// 450 ms: everything), also from a text field, Shift+Escape jumps, and Escape only closes what
// is open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { ipcCalls } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

openPerFile();

function stubHome() {
  window.__home = [];
  window.Home = {
    takePreviewLive: () => { window.__home.push('takePreviewLive'); return true; },
    clearScreen: () => window.__home.push('clearScreen'),
    clearLiveScreen: () => window.__home.push('clearLiveScreen'),
  };
}

async function open(options = {}) {
  const { page } = await openConsole(browser, server, { query: '', init: stubHome, ...options });
  if (options.clock) {
    await page.clock.runFor(5);
    await page.evaluate(() => window.App.ready);
  }
  return page;
}

const homeCalls = (page) => page.evaluate(() => window.__home.splice(0));
const clears = async (page) => (await ipcCalls(page)).map((c) => c.channel).filter((c) => c.startsWith('clear-'));
const status = (page) => page.textContent('#status-bar');

test('Enter takes the preview live only with auto-projection off, a preview, and the focus outside fields', async () => {
  const page = await open();
  const setState = (auto, preview) => page.evaluate(([a, p]) => {
    window.AppState.aiAutoProjection = a;
    window.AppState.previewPayload = p;
  }, [auto, preview]);

  await page.evaluate(() => document.activeElement.blur());
  await setState(true, { reference: 'John 3:16' });
  await page.keyboard.press('Enter');
  assert.deepEqual(await homeCalls(page), []);

  await setState(false, null);
  await page.keyboard.press('Enter');
  assert.deepEqual(await homeCalls(page), []);

  await setState(false, { reference: 'John 3:16' });
  await page.focus('#search-input');
  await page.keyboard.press('Enter');
  assert.deepEqual(await homeCalls(page), []);

  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Shift+Enter');
  assert.deepEqual(await homeCalls(page), []);
  await page.keyboard.press('Enter');
  assert.deepEqual(await homeCalls(page), ['takePreviewLive']);
  assert.equal(await status(page), 'Live: John 3:16');

  await setState(false, { text: 'no reference' });
  await page.keyboard.press('Enter');
  assert.equal(await status(page), 'Live: Preview');
  await page.close();
});

test('Escape clears live; a second press within 450 ms clears everything; 600 ms later live only again', async () => {
  const page = await open({ clock: true });
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Escape');
  assert.deepEqual(await clears(page), ['clear-live-output']);
  assert.deepEqual(await homeCalls(page), ['clearLiveScreen']);

  await page.clock.runFor(400);
  await page.keyboard.press('Escape');
  assert.deepEqual(await clears(page), ['clear-live-output', 'clear-output']);
  assert.deepEqual(await homeCalls(page), ['clearScreen']);

  await page.clock.runFor(600);
  await page.keyboard.press('Escape');
  assert.deepEqual(await clears(page), ['clear-live-output', 'clear-output', 'clear-live-output']);
  assert.deepEqual(await homeCalls(page), ['clearLiveScreen']);
  await page.close();
});

test('Escape clears live from the Verse, Chapter, quick-find and search fields and the Bible box, and leaves the field', async () => {
  const translations = [{ id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV' },
    { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB' }];
  const page = await open({ clock: true, replies: { 'get-translations': translations } });
  const expected = [];
  for (const id of ['verse-input', 'chapter-input', 'book-quick-input', 'search-input']) {
    await page.focus(`#${id}`);
    await page.keyboard.type('3');
    await page.clock.runFor(600);
    await page.keyboard.press('Escape');
    expected.push('clear-live-output');
    assert.deepEqual(await clears(page), expected, id);
    assert.deepEqual(await homeCalls(page), ['clearLiveScreen'], id);
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true, `${id} is left`);
  }
  assert.equal(await page.inputValue('#search-input'), '3', 'the search words stay');
  // The Bible box with its list closed is a field like the others.
  await page.clock.runFor(600);
  await page.click('#translation-select + .ts-wrapper .ts-control');
  await page.clock.runFor(100);
  await page.keyboard.press('Escape');
  await page.clock.runFor(600);
  await page.focus('#translation-select-ts-control');
  await page.keyboard.press('Escape');
  expected.push('clear-live-output');
  assert.deepEqual(await clears(page), expected, 'Bible box');
  // A quick second press clears everything, as anywhere else.
  await page.focus('#verse-input');
  await page.keyboard.press('Escape');
  expected.push('clear-output');
  assert.deepEqual(await clears(page), expected);
  await page.close();
});

// Every panel, popover, list, menu, modal and dialog the console can open: the Escape that closes
// it does nothing else (live stays, and Home is not asked to clear), and the next press, even a
// quick one, is a first press again: live only, never everything.
test('an Escape that closes any panel, popover, list, menu, modal or dialog does only that; the next one clears live', async () => {
  const translations = [{ id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV' },
    { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB' }];
  const page = await open({ clock: true, replies: { 'get-translations': translations } });
  // The navigator over a small book list, as the workspace builds it at start.
  await page.evaluate(() => {
    window.AppState.books = [{ id: 'GEN', commonName: 'Genesis', order: 1, numberOfChapters: 50 }];
    window.AppState.lastBookId = 'GEN';
    window.BcvNav.init();
  });
  const shown = (selector) => async () => page.isVisible(selector);
  const cases = {
    'the Bible box': [() => page.click('#translation-select + .ts-wrapper .ts-control'),
      shown('#translation-select + .ts-wrapper .ts-dropdown')],
    'Resize text': [() => page.click('#scripture-text-size-toggle'), shown('.scripture-text-size-menu')],
    // Focus on the menu's own control: it goes back to the toggle as the menu closes.
    'Resize text, its slider focused': [async () => {
      await page.click('#scripture-text-size-toggle');
      await page.focus('#scripture-text-size-range');
    }, shown('.scripture-text-size-menu')],
    'the notes\' menu': [() => page.evaluate(() => window.bootstrap.Dropdown
      .getOrCreateInstance(document.getElementById('compiled-notes-more-btn')).show()),
    () => page.evaluate(() => document.getElementById('compiled-notes-more-btn').classList.contains('show'))],
    'the navigator\'s Books': [() => page.click('#bcv-nav .bcv-nav-tab[data-panel="books"]'),
      shown('#bcv-nav .bcv-nav-panel[data-panel="books"]')],
    'the navigator\'s Chapters': [() => page.click('#bcv-nav .bcv-nav-tab[data-panel="chapters"]'),
      shown('#bcv-nav .bcv-nav-panel[data-panel="chapters"]')],
    'the navigator\'s Verses': [() => page.click('#bcv-nav .bcv-nav-tab[data-panel="verses"]'),
      shown('#bcv-nav .bcv-nav-panel[data-panel="verses"]')],
    // Shown, the book list has its filter focused: Escape there closes the list, no more.
    'the book modal': [async () => {
      await page.evaluate(() => window.bootstrap.Modal.getOrCreateInstance(document.getElementById('books-modal')).show());
      await page.clock.runFor(600);
      await page.waitForFunction(() => document.activeElement.id === 'books-modal-search');
    }, () => page.evaluate(() => document.querySelector('#books-modal.show') !== null)],
    'a confirmation': [() => page.evaluate(() => { window.__answer = window.appConfirm('Delete it?'); }),
      shown('.app-dialog')],
    // A prompt's own field counts as the dialog, not as a field of the page.
    'a prompt': [async () => {
      await page.evaluate(() => { window.__answer = window.appPrompt('Name?', 'x'); });
      await page.waitForSelector('.app-dialog input');
    }, shown('.app-dialog')],
    'a help tip': [async () => {
      await page.evaluate(() => window.Help.setSectionHelpIconsVisible(true));
      await page.click('[data-help="preview"] > .help-btn');
      await page.clock.runFor(300);
      await page.waitForSelector('.help-popover');
    }, () => page.evaluate(() => window.Help.isHelpOpen())],
    'the tour': [() => page.evaluate(() => window.Help.startTutorial()),
      () => page.evaluate(() => window.Help.isTutorialActive())],
  };
  for (const [name, [start, isOpen]] of Object.entries(cases)) {
    await page.clock.runFor(600);
    await page.evaluate(() => document.activeElement.blur());
    await start();
    await page.clock.runFor(100);
    assert.equal(await isOpen(), true, `${name} open`);
    await page.keyboard.press('Escape');
    await page.clock.runFor(100);
    assert.equal(await isOpen(), false, `${name} closed`);
    assert.deepEqual(await clears(page), [], `${name}: live stays`);
    assert.deepEqual(await homeCalls(page), [], name);
    if (name === 'a confirmation') assert.equal(await page.evaluate(() => window.__answer), false);
    if (name === 'a prompt') assert.equal(await page.evaluate(() => window.__answer), null);
    // The next press, even a quick one, is a first press: live only.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Escape');
    assert.deepEqual(await clears(page), ['clear-live-output'], name);
    assert.deepEqual(await homeCalls(page), ['clearLiveScreen'], name);
    await page.evaluate(() => { window.__ipc.calls.length = 0; });
  }
  // The help texts say what Escape does.
  const shortcut = await page.$$eval('#help-shortcuts-list *', (nodes) => nodes.map((n) => n.textContent).join(' '));
  assert.match(shortcut, /Clear live output, also while typing in a field/);
  await page.close();
});

test('Shift+Escape focuses Books & Chapters; twice within 500 ms the Bible box', async () => {
  const page = await open({ clock: true });
  await page.click('#main-tabs [data-bs-target="#tab-help"]');
  await page.keyboard.press('Shift+Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'book-quick-input');
  assert.ok(await page.$eval('#tab-home', (e) => e.classList.contains('active')));
  assert.equal(await status(page), 'Books & Chapters');

  await page.clock.runFor(300);
  await page.keyboard.press('Shift+Escape');
  // With the autocomplete widget on the translation box, focus lands in the widget's own control.
  assert.match(await page.evaluate(() => document.activeElement.id), /^translation-select(-ts-control)?$/);
  assert.equal(await status(page), 'Bible');

  // The count was reset: the next press (even soon) starts over.
  await page.clock.runFor(100);
  await page.keyboard.press('Shift+Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'book-quick-input');
  await page.clock.runFor(600);
  await page.keyboard.press('Shift+Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'book-quick-input');
  assert.deepEqual(await clears(page), []);
  await page.close();
});

test('Shift+Escape jumps from a focused drop-down toggle and from the Bible box with its list open', async () => {
  const translations = [{ id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV' },
    { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB' }];
  const page = await open({ clock: true, replies: { 'get-translations': translations } });
  const focused = () => page.evaluate(() => document.activeElement.id);
  const starts = {
    'Resize text, closed': async () => {
      await page.focus('#scripture-text-size-toggle');
    },
    'Resize text, open': async () => {
      await page.click('#scripture-text-size-toggle');
      await page.waitForSelector('.scripture-text-size-menu.show');
    },
    'Bible box, list open': async () => {
      await page.click('#translation-select + .ts-wrapper .ts-control');
      await page.clock.runFor(100);
      await page.waitForSelector('#translation-select + .ts-wrapper .ts-dropdown', { state: 'visible' });
    },
  };
  for (const [name, start] of Object.entries(starts)) {
    await page.clock.runFor(600);
    await page.evaluate(() => document.activeElement.blur());
    await start();
    await page.keyboard.press('Shift+Escape');
    assert.equal(await focused(), 'book-quick-input', name);
    assert.equal(await status(page), 'Books & Chapters', name);
    assert.equal(await page.isVisible('.scripture-text-size-menu'), false, `${name}: no menu left open`);
    await page.clock.runFor(200);
    await page.keyboard.press('Shift+Escape');
    assert.match(await focused(), /^translation-select(-ts-control)?$/, name);
    assert.equal(await status(page), 'Bible', name);
  }
  assert.deepEqual(await clears(page), []);
  await page.close();
});
