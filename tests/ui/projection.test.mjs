// The output page: drawing, clearing, restyling, chroma and the network-video paint report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { defaultStyles, stylesWith, openOutputPage } from './support/output-page.mjs';

openPerFile();

const verse = (styles, extra = {}) => ({
  translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John', chapter: 3,
  verse: 16, text: 'For God so loved the world', reference: 'John 3:16', ...extra, styles,
});

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__test.emit(e, p), [event, payload]);

const look = (page) => page.evaluate(() => {
  const css = (sel) => getComputedStyle(document.querySelector(sel));
  const ref = css('#reference'); const text = css('#verse-text');
  const color = css('.output-bg-color'); const image = css('.output-bg-image');
  return {
    ref: document.querySelector('#reference').textContent,
    text: document.querySelector('#verse-text').textContent,
    html: document.querySelector('#verse-text').innerHTML,
    refFont: ref.fontSize, textFont: text.fontSize, textColor: text.color, refTop: ref.top,
    bgColor: color.backgroundColor, bgOpacity: color.opacity,
    image: image.backgroundImage, imageOpacity: image.opacity, imageTransform: image.transform, imageFilter: image.filter,
    chroma: document.querySelector('#output-frame').classList.contains('chroma'),
  };
});

test('the page asks for the styles at load, draws a verse at font scale 1 and redraws it on new styles', async () => {
  const page = await openOutputPage(browser, server.url);
  await page.waitForFunction(() => document.querySelector('.output-bg-color'));
  let seen = await look(page);
  assert.equal(seen.bgColor, 'rgb(17, 17, 17)');
  assert.equal(seen.bgOpacity, '1');
  assert.ok(Math.abs(parseFloat(seen.refTop) - 0.12 * 540) < 0.5);

  await emit(page, 'display-verse', verse(defaultStyles()));
  seen = await look(page);
  assert.equal(seen.ref, 'John 3:16');
  assert.equal(seen.text, 'For God so loved the world');
  assert.equal(seen.refFont, '32px');   // CSS pixels whatever the window size
  assert.equal(seen.textFont, '40px');
  assert.equal(seen.textColor, 'rgb(255, 255, 255)');

  await emit(page, 'styles-changed', stylesWith({ scripture: { fontSize: 50, color: '#ff0000' } }));
  seen = await look(page);
  assert.equal(seen.text, 'For God so loved the world');
  assert.equal(seen.textFont, '50px');
  assert.equal(seen.textColor, 'rgb(255, 0, 0)');
  const calls = await page.evaluate(() => window.__test.calls.map((c) => c[0]));
  assert.deepEqual(calls, ['get-styles', 'get-live-verse']);   // only the live window, so no paint reports
  await page.close();
});

test('a clear uses the styles it carries, so a verse sent right after it stays', async () => {
  // The load-time answer comes last: nothing may wait for a styles round trip.
  const page = await openOutputPage(browser, server.url, { stylesDelayMs: 'held' });
  await emit(page, 'display-verse', verse(defaultStyles(), { reference: 'Genesis 1:1', text: 'In the beginning' }));
  const cleared = stylesWith({ background: { color: '#223344' } });
  await emit(page, 'clear-output', { styles: cleared });
  let seen = await look(page);
  assert.equal(seen.ref, '');
  assert.equal(seen.text, '');
  assert.equal(seen.bgColor, 'rgb(34, 51, 68)');
  await emit(page, 'display-verse', verse(cleared));
  await emit(page, 'clear-live-output', { styles: cleared });
  await emit(page, 'display-verse', verse(cleared, { text: 'Jesus wept.' }));
  await page.evaluate(() => window.__test.releaseStyles());
  await page.waitForTimeout(50);
  seen = await look(page);
  assert.equal(seen.ref, 'John 3:16');
  assert.equal(seen.text, 'Jesus wept.');
  assert.equal(seen.bgColor, 'rgb(34, 51, 68)');  // the late load-time answer does not undo newer styles
  assert.equal(await page.evaluate(() => window.__test.calls.filter((c) => c[0] === 'get-styles').length), 1);
  await page.close();
});

test('payloads that are not objects change nothing', async () => {
  const page = await openOutputPage(browser, server.url);
  await emit(page, 'display-verse', verse(defaultStyles()));
  for (const bad of [null, 5, ['x'], 'text']) await emit(page, 'display-verse', bad);
  assert.equal((await look(page)).ref, 'John 3:16');
  await page.close();
});

test('chroma turns the frame green under the picture, and toggle-chroma switches the class', async () => {
  const page = await openOutputPage(browser, server.url);
  const styles = stylesWith({ output: { chroma: true }, background: { color: '#ff0000', imagePath: '/tmp/bg.png' } });
  await emit(page, 'styles-changed', styles);
  let seen = await look(page);
  assert.equal(seen.chroma, true);
  assert.equal(seen.bgColor, 'rgb(0, 255, 0)');
  assert.equal(seen.bgOpacity, '1');
  assert.match(seen.image, /url\(/);
  assert.equal(seen.imageOpacity, '1');
  const frameBg = await page.evaluate(() => getComputedStyle(document.querySelector('#output-frame')).backgroundColor);
  assert.equal(frameBg, 'rgb(0, 255, 0)');
  await emit(page, 'toggle-chroma', false);
  assert.equal((await look(page)).chroma, false);
  await emit(page, 'toggle-chroma', true);
  assert.equal((await look(page)).chroma, true);
  await page.close();
});

test('the network-video window reports a paint at load, 40 ms after a clear, once per burst', async () => {
  const page = await openOutputPage(browser, server.url, { query: '?window=ndi', clock: true });
  const reports = () => page.evaluate(() => window.__test.calls.filter((c) => c[0] === 'ndi-painted').length);
  // One report at load, and one after the load-time restyle has settled.
  const atLoad = await reports();
  assert.equal(atLoad, 2);

  await emit(page, 'clear-output', { styles: defaultStyles() });
  await page.clock.runFor(39);
  assert.equal(await reports(), atLoad);
  await page.clock.runFor(2);
  assert.equal(await reports(), atLoad + 1);

  await emit(page, 'display-verse', verse(defaultStyles()));
  await page.clock.runFor(10);
  await emit(page, 'display-verse', verse(defaultStyles(), { text: 'Second' }));
  await page.clock.runFor(200);
  assert.equal(await reports(), atLoad + 2);
  await page.close();
});

test('a window other than "ndi" never reports paints', async () => {
  const page = await openOutputPage(browser, server.url, { query: '?window=virtual' });
  await emit(page, 'display-verse', verse(defaultStyles()));
  await page.waitForTimeout(120);
  assert.equal(await page.evaluate(() => window.__test.calls.filter((c) => c[0] === 'ndi-painted').length), 0);
  await page.close();
});

const shown = (page) => page.evaluate(() => ({
  ref: document.querySelector('#reference').textContent,
  text: document.querySelector('#verse-text').textContent,
}));

// The window is hidden and shown again by the shell (the projector switched off and on).
const showAgain = (page) => page.evaluate(() => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
  document.dispatchEvent(new Event('visibilitychange'));
});

test('a window that loads or is shown again asks what is live and draws it', async () => {
  const page = await openOutputPage(browser, server.url, { live: verse(defaultStyles()) });
  await page.waitForFunction(() => document.querySelector('#reference').textContent === 'John 3:16');
  assert.deepEqual(await shown(page), { ref: 'John 3:16', text: 'For God so loved the world' });

  // Hidden meanwhile, it missed a new verse and then a clear: shown again, it catches up.
  await page.evaluate((v) => { window.__test.live = v; },
    verse(defaultStyles(), { bookName: 'Romans', chapter: 8, verse: 28, reference: 'Romans 8:28', text: 'All things' }));
  await showAgain(page);
  await page.waitForFunction(() => document.querySelector('#reference').textContent === 'Romans 8:28');
  await page.evaluate(() => { window.__test.live = null; });
  await showAgain(page);
  await page.waitForFunction(() => document.querySelector('#reference').textContent === '');
  assert.equal(await page.evaluate(() => window.Projection.lastPayload), null);
  assert.equal(await page.evaluate(() => window.__test.calls.filter((c) => c[0] === 'get-live-verse').length), 3);
  await page.close();
});

test('a verse or clear that arrives while the question is out beats the answer', async () => {
  for (const newer of ['display-verse', 'clear-live-output']) {
    const page = await openOutputPage(browser, server.url, { live: verse(defaultStyles()), liveHeld: true });
    await page.waitForFunction(() => typeof window.__test.releaseLive === 'function');
    const romans = verse(defaultStyles(), { reference: 'Romans 8:28', text: 'All things' });
    await emit(page, newer, newer === 'display-verse' ? romans : { styles: defaultStyles() });
    await page.evaluate(() => window.__test.releaseLive());
    await page.evaluate(() => new Promise((ok) => setTimeout(ok, 50)));
    assert.equal((await shown(page)).ref, newer === 'display-verse' ? 'Romans 8:28' : '', newer);
    await page.close();
  }
});
