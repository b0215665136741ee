// The in-page confirm and prompt dialogs: one at a time, keyboard handling, answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole } from './support/console-page.mjs';

let page;

openPerFile(async () => {
  ({ page } = await openConsole(browser, server, { query: '' }));
});

const open = () => page.$$eval('.app-dialog', (els) => els.map((e) => e.querySelector('.app-dialog-message').textContent));
const answers = () => page.evaluate(() => window.__answers);

test('two confirmations in a row open one after the other, never together', async () => {
  await page.evaluate(() => {
    window.__answers = [];
    window.appConfirm('First?').then((a) => window.__answers.push(['first', a]));
    window.appConfirm('Second?', { ok: 'Delete', cancel: 'Keep', danger: true }).then((a) => window.__answers.push(['second', a]));
  });
  await page.waitForSelector('.app-dialog');
  assert.deepEqual(await open(), ['First?']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'OK');
  await page.click('.app-dialog-ok');
  await page.waitForFunction(() => document.querySelector('.app-dialog-message')?.textContent === 'Second?');
  assert.deepEqual(await open(), ['Second?']);
  // A dangerous confirmation starts on its cancel button, and Enter there cancels.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep');
  assert.ok(await page.$eval('.app-dialog-ok', (b) => b.classList.contains('btn-danger')));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__answers.length === 2);
  assert.deepEqual(await answers(), [['first', true], ['second', false]]);
  assert.deepEqual(await open(), []);
});

test('a prompt answers its text on Enter, null on Escape, and Tab cycles through field and buttons', async () => {
  await page.focus('#search-input');
  await page.evaluate(() => {
    window.__answers = [];
    window.appPrompt('Profile name', 'Sunday').then((a) => window.__answers.push(a));
  });
  await page.waitForSelector('.app-dialog-input');
  assert.equal(await page.evaluate(() => [document.activeElement.value, document.activeElement.selectionStart, document.activeElement.selectionEnd].join()), 'Sunday,0,6');
  await page.keyboard.type('Evening');
  const order = [];
  for (let i = 0; i < 3; i += 1) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.className.split(' ').pop()));
  }
  assert.deepEqual(order, ['app-dialog-cancel', 'app-dialog-ok', 'app-dialog-input']);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className.split(' ').pop()), 'app-dialog-ok');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__answers.length === 1);
  // Focus goes back where it was.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search-input');

  await page.evaluate(() => { window.appPrompt('Again').then((a) => window.__answers.push(a)); });
  await page.waitForSelector('.app-dialog-input');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__answers.length === 2);
  assert.deepEqual(await answers(), ['Evening', null]);
});

test('a click on the backdrop cancels; a click inside the box does not', async () => {
  await page.evaluate(() => {
    window.__answers = [];
    window.appConfirm('Line one\nline two').then((a) => window.__answers.push(a));
  });
  await page.waitForSelector('.app-dialog');
  assert.equal(await page.$eval('.app-dialog-message', (e) => getComputedStyle(e).whiteSpace), 'pre-wrap');
  await page.click('.app-dialog-message');
  assert.deepEqual(await answers(), []);
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => window.__answers.length === 1);
  assert.deepEqual(await answers(), [false]);
});
