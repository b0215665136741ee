// The panel divider: limits from the window width, keys, double-click, and what is saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { ipcCalls } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

openPerFile();

const divider = (page) => page.$eval('#panel-resizer', (d) => ({
  now: d.getAttribute('aria-valuenow'), min: d.getAttribute('aria-valuemin'), max: d.getAttribute('aria-valuemax'),
  width: document.documentElement.style.getPropertyValue('--left-panel-width'),
}));
const saved = async (page) => (await ipcCalls(page, 'set-app-state')).map((c) => c.args[0].leftPanelWidthPercent);

test('on a 1000 px window a stored 90 is shown at 67.4 % and not saved until the divider moves', async () => {
  const { page } = await openConsole(browser, server, {
    query: '', viewport: { width: 1000, height: 800 },
    replies: { 'get-app-state': { leftPanelWidthPercent: 90, bookmarks: [], history: [] } },
  });
  assert.deepEqual(await divider(page), { now: '67', min: '28', max: '67', width: '67.4%' });
  assert.equal(await page.evaluate(() => window.AppState.leftPanelWidthPercent), 67.4);
  assert.deepEqual(await saved(page), []);
  // The right column keeps its 320 px.
  const right = await page.$eval('.right-panel', (e) => e.getBoundingClientRect().width);
  assert.ok(Math.abs(right - 320) < 1.5, `right column ${right}px`);

  await page.focus('#panel-resizer');
  const steps = [['ArrowLeft', 65.4], ['ArrowRight', 67.4], ['ArrowRight', 67.4], ['Home', 28], ['ArrowLeft', 28], ['End', 67.4]];
  for (const [key, expected] of steps) {
    await page.keyboard.press(key);
    const values = await saved(page);
    assert.ok(Math.abs(values.at(-1) - expected) < 1e-9, `${key}: ${values.at(-1)}`);
  }
  // A key that leaves the divider where it is writes nothing.
  assert.equal((await saved(page)).length, 4);

  await page.dblclick('#panel-resizer');
  assert.equal((await saved(page)).at(-1), 58);
  assert.equal((await divider(page)).width, '58%');
  await page.close();
});

test('dragging follows the pointer, saves on release, and a window resize re-clamps without saving', async () => {
  const { page } = await openConsole(browser, server, { query: '', viewport: { width: 1400, height: 800 } });
  const box = await page.$eval('#panel-resizer', (d) => d.getBoundingClientRect().toJSON());
  await page.mouse.move(box.x + 3, box.y + 100);
  await page.mouse.down();
  assert.ok(await page.$eval('body', (b) => b.classList.contains('panel-resize-active')));
  await page.mouse.move(697, box.y + 100);
  // (697 - 0) / (1400 - 6) = 50 %
  assert.equal((await divider(page)).width, '50%');
  assert.deepEqual(await saved(page), []);
  await page.mouse.up();
  assert.deepEqual(await saved(page), [50]);
  assert.equal(await page.$eval('body', (b) => b.classList.contains('panel-resize-active')), false);

  await page.evaluate(() => window.PanelResizer.applyLeftPanelWidth(80));
  await page.evaluate(() => { window.AppState.leftPanelWidthPercent = 80; });
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--left-panel-width') === '67.4%');
  assert.deepEqual(await saved(page), [50]);
  await page.setViewportSize({ width: 2000, height: 800 });
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--left-panel-width') === '80%');
  await page.close();
});
