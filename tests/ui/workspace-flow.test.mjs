// The preview / live decision table of the verse workspace: which output channels each way of
// picking a verse sends, and in which order, with the mode switch off and on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, sends, resetCalls, lastPayload, PREVIEW, LIVE, row } from './support/workspace-backend.mjs';

openPerFile();

// Each way of choosing verse 5 of the loaded chapter (John 3).
const ACTIONS = {
  click: async (page) => { await page.click(`${row(5)} .verse-item-body`); },
  'double click': async (page) => { await page.dblclick(`${row(5)} .verse-item-body`); },
  'preview button': async (page) => { await page.click(`${row(5)} .verse-preview-btn`); },
  'live button': async (page) => { await page.click(`${row(5)} .verse-live-btn`); },
  'arrow key': async (page) => {
    await page.evaluate(() => { window.Home.setActiveVerseItem('scripture', 3, false); document.activeElement.blur(); });
    await page.keyboard.press('ArrowDown');
  },
  'Go button': async (page) => { await page.fill('#verse-input', '5'); await page.click('#go-btn'); },
  'Enter in the Verse field': async (page) => { await page.fill('#verse-input', '5'); await page.press('#verse-input', 'Enter'); },
  'verse chip': async (page) => {
    await page.click('.bcv-nav-tab[data-panel="verses"]');
    await page.click('.bcv-nav-verses-grid .bcv-nav-chip[data-verse="5"]');
  },
};

const TABLE = {
  off: {
    click: PREVIEW, 'double click': LIVE, 'preview button': PREVIEW, 'live button': LIVE,
    'arrow key': PREVIEW, 'Go button': PREVIEW, 'Enter in the Verse field': PREVIEW, 'verse chip': PREVIEW,
  },
  on: {
    click: LIVE, 'double click': LIVE, 'preview button': LIVE, 'live button': LIVE,
    'arrow key': LIVE, 'Go button': LIVE, 'Enter in the Verse field': PREVIEW, 'verse chip': LIVE,
  },
};

for (const mode of ['off', 'on']) {
  test(`with "go straight to live" ${mode}, every way of picking a verse sends the right channels in order`, async () => {
    const { page, errors } = await openConsole(browser, server, { state: { goStraightToLive: mode === 'on' }, clock: true });
    assert.equal(await page.isChecked('#go-live-toggle'), mode === 'on');
    for (const [name, act] of Object.entries(ACTIONS)) {
      await resetCalls(page);
      await act(page);
      await page.clock.runFor(300);
      await page.waitForTimeout(20);
      assert.deepEqual(await sends(page), TABLE[mode][name], `${name} (mode ${mode})`);
      const payload = await lastPayload(page, 'send-to-preview');
      assert.equal(payload.reference, 'John 3:5', name);
      assert.ok(!('highlightHtml' in payload), `${name} sends no highlight`);
      assert.equal(payload.chapter, 3);
      assert.equal(payload.translationShortName, 'KJV');
      const state = await page.evaluate(() => ({ v: AppState.lastVerse, field: document.getElementById('verse-input').value }));
      assert.deepEqual(state, { v: 5, field: '5' }, name);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
}

