// The splash page: intro timing, the bootstrap phase and its progress bar, and the finish.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { installTransport, ipcCalls, settle, emit } from './support/transport.mjs';

openPerFile();

const APP_INFO = { name: 'Selvane Bible App', version: '2.0.1', lastUpdated: null, poweredBy: 'Selvane Studio' };

async function openSplash({ replies = {}, init, held = ['run-bootstrap'] } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await installTransport(page, { 'get-app-info': APP_INFO, ...replies }, held);
  if (init) await page.addInitScript(init);
  await page.goto(`${server.url}/splash.html`);
  return { page, errors };
}

const visibleItems = (page) => page.$$eval('.splash-item', (els) => els.map((e) => e.classList.contains('is-visible')));
const label = (page) => page.textContent('#splash-loader-label');
const barWidth = (page) => page.$eval('#splash-loader-bar', (e) => e.style.width);
const count = async (page, channel) => (await ipcCalls(page, channel)).length;

test('the intro staggers five items 120 ms apart, slides 520 ms and holds 900 ms before run-bootstrap', async () => {
  const { page, errors } = await openSplash();
  await page.clock.runFor(1);
  assert.equal(await page.textContent('#splash-version'), 'v2.0.1');
  assert.equal(await page.textContent('#splash-powered-name'), 'Selvane Studio');
  assert.equal(await page.title(), 'Loading…');

  assert.deepEqual(await visibleItems(page), [true, false, false, false, false]);
  await page.clock.runFor(120);
  assert.deepEqual(await visibleItems(page), [true, true, false, false, false]);
  await page.clock.runFor(360);
  assert.deepEqual(await visibleItems(page), [true, true, true, true, true]);

  // 4 x 120 + 520 + 900 = 1900 ms after the first item.
  await page.clock.runFor(1900 - 480 - 2);
  assert.equal(await count(page, 'run-bootstrap'), 0);
  await page.clock.runFor(4);
  assert.equal(await count(page, 'run-bootstrap'), 1);

  // The loader comes in 30 ms later at 0 % with "Preparing…".
  await page.clock.runFor(40);
  assert.equal(await page.getAttribute('#splash-loader', 'aria-hidden'), 'false');
  assert.ok(await page.$eval('#splash-loader', (e) => e.classList.contains('is-visible')));
  assert.equal(await label(page), 'Preparing…');
  assert.equal(await barWidth(page), '0%');
  assert.deepEqual(errors, []);
  await page.close();
});

test('progress reports are clamped, keep the label when it is empty, and a missing report changes nothing', async () => {
  const { page, errors } = await openSplash();
  await page.clock.runFor(2500);
  assert.equal(await count(page, 'run-bootstrap'), 1);

  const cases = [
    [{ percent: 42, label: 'Loading profiles…' }, '42%', 'Loading profiles…', '42'],
    [{ percent: 150, label: '' }, '100%', 'Loading profiles…', '100'],
    [{ percent: 'lots', label: 'Preparing Bibles…' }, '0%', 'Preparing Bibles…', '0'],
    [{ percent: -5 }, '0%', 'Preparing Bibles…', '0'],
    [{ percent: 33.6, label: 'Starting audio…' }, '33.6%', 'Starting audio…', '34'],
    [null, '33.6%', 'Starting audio…', '34'],
  ];
  for (const [report, width, text, now] of cases) {
    await emit(page, 'splash-bootstrap-progress', report);
    assert.equal(await barWidth(page), width, JSON.stringify(report));
    assert.equal(await label(page), text, JSON.stringify(report));
    assert.equal(await page.getAttribute('#splash-loader-track', 'aria-valuenow'), now, JSON.stringify(report));
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('after success the splash shows Ready, holds 380 ms, slides out 520 ms and sends splash-finished', async () => {
  const { page } = await openSplash();
  await page.clock.runFor(2500);
  assert.ok(await settle(page, 'run-bootstrap', null));
  await page.clock.runFor(1);
  assert.equal(await label(page), 'Ready');
  assert.equal(await barWidth(page), '100%');

  await page.clock.runFor(370);
  assert.equal(await page.$$eval('.is-leaving', (e) => e.length), 0);
  await page.clock.runFor(20);
  // Five intro items and the loader leave together.
  assert.equal(await page.$$eval('.is-leaving', (e) => e.length), 6);
  await page.clock.runFor(500);
  assert.equal(await count(page, 'splash-finished'), 0);
  await page.clock.runFor(30);
  assert.equal(await count(page, 'splash-finished'), 1);

  // Progress after the wait ended is not listened to any more.
  await emit(page, 'splash-bootstrap-progress', { percent: 10, label: 'Late' });
  assert.equal(await label(page), 'Ready');
  await page.close();
});

test('a console ready before the splash asks: the loader still comes in on Ready and the splash lasts as long', async () => {
  const { page, errors } = await openSplash({ replies: { 'run-bootstrap': null }, held: [] });
  await page.clock.runFor(1);
  // Intro 1900 ms, loader 30 + 520 ms, ready hold 380 ms, slide out 520 ms.
  await page.clock.runFor(1900 + 550 + 380 + 520 - 10);
  assert.equal(await label(page), 'Ready');
  assert.equal(await barWidth(page), '100%');
  assert.equal(await count(page, 'splash-finished'), 0);
  await page.clock.runFor(20);
  assert.equal(await count(page, 'splash-finished'), 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a failed start-up shows its reason and still finishes; an empty reason reads "Starting…"', async () => {
  for (const [reason, text] of [['Startup timed out', 'Starting (Startup timed out)…'], ['', 'Starting…']]) {
    const { page } = await openSplash();
    await page.clock.runFor(2500);
    await settle(page, 'run-bootstrap', { __reject: reason });
    await page.clock.runFor(1);
    assert.equal(await label(page), text);
    assert.equal(await barWidth(page), '100%');
    // 500 ms failure hold, 380 ms ready hold, 520 ms slide.
    await page.clock.runFor(1390);
    assert.equal(await count(page, 'splash-finished'), 0);
    await page.clock.runFor(20);
    assert.equal(await count(page, 'splash-finished'), 1);
    await page.close();
  }
});

test('a failed get-app-info keeps the initial texts and the sequence goes on', async () => {
  const { page } = await openSplash({ replies: { 'get-app-info': { __reject: 'No info.' } } });
  await page.clock.runFor(2000);
  assert.equal(await page.textContent('#splash-name'), 'Selvane Bible App');
  assert.equal(await count(page, 'run-bootstrap'), 1);
  await page.close();
});

test('with nothing to animate the splash still starts the console before it finishes', async () => {
  const { page } = await openSplash({
    init: () => document.addEventListener('DOMContentLoaded', () => {
      document.querySelectorAll('.splash-item').forEach((e) => { e.hidden = true; });
    }),
  });
  await page.clock.runFor(5);
  assert.equal(await count(page, 'run-bootstrap'), 1);
  assert.equal(await count(page, 'splash-finished'), 0);
  await settle(page, 'run-bootstrap', null);
  await page.clock.runFor(5);
  assert.equal(await count(page, 'splash-finished'), 1);
  await page.close();
});
