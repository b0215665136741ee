// A change the settings refuse is never left looking kept: every screen that writes settings
// says so where the operator made the change, and a control goes back to what is stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, row } from './support/workspace-backend.mjs';
import { recorded } from './support/recorded.mjs';

openPerFile();

// The back end's refusal of a change while the settings are at their limit (recorded.mjs).
const WHY = recorded('console.change-bookmark-refused').__reject;

test('a refused write is told in the status line by every screen that writes settings, and a control goes back', async () => {
  const { page } = await openConsole(browser, server);
  await page.evaluate((why) => {
    window.__backend.fail['set-app-state'] = why;
    window.__backend.fail['change-bookmark'] = why;
    window.__ipc.replies['set-styles'] = { __reject: why };
  }, WHY);
  const tab = (target) => page.click(`#main-tabs [data-bs-target="${target}"]`);
  const cases = [
    ['a star', () => page.click(`${row(5)} .verse-bookmark-btn`), () => page.textContent(`${row(5)} .verse-bookmark-btn`)],
    ['a verse previewed', () => page.click(`${row(7)} .verse-preview-btn`)],
    ['the Preview / Live switch', () => page.click('#go-live-toggle')],
    ['the help icon switch', async () => { await tab('#tab-help'); await page.click('#show-section-help-icons'); },
      () => page.isChecked('#show-section-help-icons')],
    ['a style control', async () => {
      await tab('#tab-settings');
      await page.click('#settings-tabs [data-bs-target="#settings-reference"]');
      await page.fill('#ref-size', '77');
    }, () => page.inputValue('#ref-size')],
  ];
  const restored = { 'a star': '☆', 'the help icon switch': false, 'a style control': '32' };
  for (const [name, act, control] of cases) {
    await page.evaluate(() => window.setStatus('Ready'));
    await act();
    await page.waitForFunction((why) => document.getElementById('status-bar').textContent === why, WHY, { timeout: 5000 })
      .catch(() => {});
    assert.equal(await page.textContent('#status-bar'), WHY, name);
    if (control) {
      // The control may go back a moment after the status line: it is read until it has, or 5 s.
      for (const end = Date.now() + 5000; await control() !== restored[name] && Date.now() < end;) {
        await new Promise((ok) => setTimeout(ok, 50));
      }
      assert.equal(await control(), restored[name], `${name}: back to what is stored`);
    }
    await tab('#tab-home');
  }
  await page.close();
});
