// The settings notice of the console: a settings file that could not be read, or settings that
// could not be saved, are said above the tabs until the problem is gone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch } from './support/browser.mjs';
import { emit } from './support/transport.mjs';
import { openConsole } from './support/console-page.mjs';

let server;
let browser;

before(async () => {
  server = await serve();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const notice = (page) => page.evaluate(() => {
  const box = document.getElementById('settings-notice');
  return box.hidden ? null : box.textContent;
});

test('a standing settings problem is shown from the start and follows the back end\'s events', async () => {
  const unreadable = 'Your settings could not be read (config.json is not valid JSON), so the app started with the default settings.';
  const { page, errors } = await openConsole(browser, server, {
    replies: { 'get-settings-status': { ok: false, message: unreadable } },
  });
  assert.equal(await notice(page), unreadable);

  const failing = 'Settings could not be saved (No space left on device). Changes are kept until the app is closed.';
  await emit(page, 'settings-problem', { message: failing });
  assert.equal(await notice(page), failing);
  assert.equal(await page.textContent('#status-bar'), failing);
  await emit(page, 'settings-problem', { message: null });
  assert.equal(await notice(page), null);
  assert.deepEqual(errors, []);
  await page.close();
});

test('with settings read and saved there is no notice', async () => {
  const { page } = await openConsole(browser, server, { replies: { 'get-settings-status': { ok: true, message: null } } });
  assert.equal(await notice(page), null);
  assert.equal(await page.textContent('#status-bar'), 'Ready');
  await page.close();
});
