// Help tips, the guided tour, the shortcut and voice-command cards, and the About tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { ipcCalls } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

openPerFile();

test('every section key with an entry gets a tip button; keys without one get none', async () => {
  const { page } = await openConsole(browser, server, { query: '' });
  const { keys, buttons, entries } = await page.evaluate(() => ({
    keys: [...document.querySelectorAll('[data-help]')].map((e) => e.getAttribute('data-help')),
    buttons: [...document.querySelectorAll('.help-btn')].map((b) => b.getAttribute('data-help-key')),
    entries: Object.keys(window.Help.HELP),
  }));
  assert.equal(entries.length, 27);
  // Every entry has its anchor on the page.
  assert.deepEqual(entries.filter((k) => !keys.includes(k)), []);
  assert.deepEqual([...buttons].sort(), keys.filter((k) => entries.includes(k)).sort());
  for (const k of ['audio-recognition-log', 'ai-searches', 'comparison', 'audio-input-settings']) {
    assert.ok(keys.includes(k) && !buttons.includes(k), k);
  }
  // Hidden until the switch is on.
  assert.equal(await page.isVisible('[data-help="bible"] > .help-btn'), false);
  await page.click('#main-tabs [data-bs-target="#tab-help"]');
  await page.check('#show-section-help-icons');
  assert.deepEqual((await ipcCalls(page, 'set-app-state')).map((c) => c.args[0]), [{ showSectionHelpIcons: true }]);
  await page.click('#main-tabs [data-bs-target="#tab-home"]');
  assert.equal(await page.getAttribute('[data-help="bible"] > .help-btn', 'aria-label'), 'About Bible');

  await page.click('[data-help="clear-toolbar"] > .help-btn');
  await page.waitForSelector('.help-popover');
  const tip = await page.textContent('.help-popover');
  assert.ok(tip.includes('Clear outputs') && tip.includes('Shortcut: Escape twice / Clear All'), tip);
  assert.ok(await page.$eval('body', (b) => b.classList.contains('help-open')));
  // A press outside closes the tip.
  await page.mouse.click(700, 300);
  assert.equal(await page.evaluate(() => window.Help.isHelpOpen()), false);
  assert.equal(await page.$eval('body', (b) => b.classList.contains('help-open')), false);
  await page.close();
});

test('the tour shows the icons without saving, runs 12 steps and Escape ends it without clearing live', async () => {
  const { page } = await openConsole(browser, server, { query: '' });
  await page.click('#main-tabs [data-bs-target="#tab-help"]');
  await page.click('#help-start-tutorial');
  await page.waitForSelector('.help-popover--tutorial');
  assert.ok(await page.$eval('body', (b) => b.classList.contains('show-section-help-icons')));
  assert.deepEqual(await ipcCalls(page, 'set-app-state'), []);
  assert.equal(await page.textContent('#status-bar'), 'Tutorial started');
  assert.ok((await page.textContent('.help-popover--tutorial')).includes('Welcome to Home'));
  assert.ok((await page.textContent('.help-popover--tutorial')).includes('Step 1 of 12'));
  assert.ok(await page.isDisabled('.help-tour-prev'));

  for (let i = 2; i <= 12; i += 1) {
    await page.click('.help-tour-next');
    await page.waitForFunction((n) => document.querySelector('.help-popover--tutorial')?.textContent.includes(`Step ${n} of 12`), i);
  }
  assert.equal(await page.textContent('.help-tour-next'), 'Finish');
  assert.ok((await page.textContent('.help-popover--tutorial')).includes('Clear outputs'));

  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.Help.isTutorialActive()), false);
  assert.equal(await page.$$eval('.help-popover', (e) => e.length), 0);
  assert.equal(await page.textContent('#status-bar'), 'Tutorial closed');
  assert.deepEqual(await ipcCalls(page, 'clear-live-output'), []);
  await page.close();
});

test('the shortcut card lists 13 rows and the voice-command card renders the sections, escaped', async () => {
  const { page } = await openConsole(browser, server, {
    query: '',
    init: () => {
      // Kept in place of the page's own voice-intent module, which loads after this.
      const stub = {
        getVoiceCommandHelp: () => [
          { title: '', body: 'Say a reference.', examples: ['John 3 16'] },
          { title: 'Clear <b>now</b>', body: '', examples: [] },
        ],
      };
      Object.defineProperty(window, 'VoiceIntent', { configurable: true, get: () => stub, set: () => {} });
    },
  });
  assert.equal(await page.$$eval('#help-shortcuts-list .help-shortcut-row', (r) => r.length), 13);
  const html = await page.innerHTML('#help-voice-commands');
  assert.ok(html.includes('<h4 class="help-voice-title">Commands</h4>'), html);
  assert.ok(html.includes('<li>“John 3 16”</li>'), html);
  assert.ok(html.includes('Clear &lt;b&gt;now&lt;/b&gt;'), html);
  await page.close();

  const bare = await openConsole(browser, server, {
    query: '',
    init: () => {
      const stub = {};
      Object.defineProperty(window, 'VoiceIntent', { configurable: true, get: () => stub, set: () => {} });
    },
  });
  assert.equal(await bare.page.textContent('#help-voice-commands'),
    'Enable Read Scripture in Settings → AI System, then use the microphone on Home.');
  await bare.page.close();
});

test('About shows the version, keeps dashes for a missing or invalid date, and credits the shipped data', async () => {
  const cases = [
    [{ version: '2.0.1', lastUpdated: null }, '2.0.1', '—'],
    [{ version: '2.0.1', lastUpdated: 'not a date' }, '2.0.1', '—'],
    [{ __reject: 'No info.' }, '—', '—'],
  ];
  for (const [info, version, updated] of cases) {
    const { page } = await openConsole(browser, server, { query: '', replies: { 'get-app-info': info } });
    await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'get-app-info'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await page.textContent('#about-version'), version);
    assert.equal(await page.textContent('#about-last-updated'), updated);
    const credit = await page.textContent('.about-data-credit');
    assert.ok(credit.includes("Nave's Topical Bible") && credit.includes('public domain') && !credit.includes('CC-BY'), credit);
    await page.close();
  }
  const dated = await openConsole(browser, server, { query: '', replies: { 'get-app-info': { version: '2.0.1', lastUpdated: '2026-03-01T09:05:00Z' } } });
  await dated.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.match(await dated.page.textContent('#about-last-updated'), /2026/);
  await dated.page.close();
});
