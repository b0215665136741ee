// The preview / live flow of the verse workspace beyond the decision table: heard references,
// taking preview live, clearing, the refresh after a translation change, references and
// highlights in the payload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, sends, resetCalls, lastPayload, PREVIEW, LIVE, row } from './support/workspace-backend.mjs';

openPerFile();

test('a heard reference goes live only while auto-projection is on, whatever the mode switch says', async () => {
  const { page } = await openConsole(browser, server);
  for (const [auto, goLive, expected] of [[true, false, LIVE], [true, true, LIVE], [false, true, PREVIEW], [false, false, PREVIEW]]) {
    await page.evaluate(([a, g]) => { AppState.aiAutoProjection = a; AppState.goStraightToLive = g; }, [auto, goLive]);
    await resetCalls(page);
    await page.fill('#verse-input', '7');
    await page.evaluate(() => window.Home.goToReference({ aiInitiated: true }));
    assert.deepEqual(await sends(page), expected, `auto ${auto}, mode ${goLive}`);
  }
  await page.close();
});

test('switching the mode to Live takes the preview live at once and records it as live', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.click(`${row(16)} .verse-preview-btn`);
  await resetCalls(page);
  await page.click('#go-live-toggle');
  assert.deepEqual(await sends(page), ['send-to-live', 'set-app-state']);
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'John 3:16');
  const history = await page.evaluate(() => AppState.history);
  assert.equal(history.length, 1);
  assert.equal(history[0].kind, 'live');
  assert.equal(await page.textContent('#status-bar'), 'Live: John 3:16');
  assert.ok((await page.getAttribute('#app-taskbar-mode', 'class')).split(' ').includes('is-live'));
  assert.ok((await page.getAttribute('#go-live-label-live', 'class')).includes('is-active'));
  assert.equal((await page.evaluate(() => window.__backend.state.goStraightToLive)), true);
  await page.close();
});

// The colour of one pixel of a screenshot, read back through a canvas of the page.
async function pixel(page, png, x, y) {
  return page.evaluate(async ([data, px, py]) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return Array.from(ctx.getImageData(px, py, 1, 1).data.slice(0, 3));
  }, [png.toString('base64'), x, y]);
}

test('the preview and live panes show their green and red top edges over the verse background', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.dblclick(`${row(16)} .verse-item-body`);
  const close = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 24);
  for (const [id, edge] of [['#preview-frame', [34, 197, 94]], ['#live-frame', [239, 68, 68]]]) {
    const frame = page.locator(id);
    const box = await frame.boundingBox();
    const png = await frame.screenshot();
    const top = await pixel(page, png, Math.round(box.width / 2), 2);
    const below = await pixel(page, png, Math.round(box.width / 2), 8);
    assert.ok(close(top, edge), `${id} top edge ${top}`);
    assert.ok(close(below, [17, 17, 17]), `${id} background ${below}`);  // the verse's own background
  }
  await page.close();
});

test('the panes show the verse at once; clearing empties them and the payloads', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.dblclick(`${row(16)} .verse-item-body`);
  assert.equal(await page.textContent('#preview-ref'), 'John 3:16');
  assert.ok((await page.textContent('#live-text')).includes('For God so loved the world'));
  assert.ok(!(await page.textContent('#live-text')).includes('\u001E'));

  await resetCalls(page);
  await page.click('#clear-live-btn');
  assert.deepEqual(await sends(page), ['clear-live-output']);
  assert.equal(await page.textContent('#live-text'), 'Nothing live yet');
  assert.equal(await page.textContent('#status-bar'), 'Live cleared');
  assert.ok(await page.evaluate(() => AppState.previewPayload !== null && AppState.livePayload === null));

  await resetCalls(page);
  await page.click('#clear-all-btn');
  await page.clock.runFor(1000);
  assert.deepEqual(await sends(page), ['clear-output']);
  assert.equal(await page.textContent('#preview-text'), 'Select a verse to preview');
  assert.equal(await page.textContent('#status-bar'), 'Preview and live cleared');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.verse-item.active').length), 0);
  assert.equal(await page.evaluate(() => window.Home.takePreviewLive()), false);
  await page.close();
});

test('after a translation change the preview shows the same verse in the new translation, fetched by its own book', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.click(`${row(16)} .verse-preview-btn`);
  // Move the workspace to Romans before switching.
  await page.click('.bcv-nav-tab[data-panel="books"]');
  await page.click('.bcv-nav-chip[data-book-id="ROM"]');
  await resetCalls(page);
  await page.evaluate(() => AppState.translationSelect.setValue('eng_web', false));
  await page.waitForFunction(() => document.getElementById('status-bar').textContent.startsWith('Preview updated'));
  const chapters = (await page.evaluate(() => window.__ipc.calls.filter((c) => c.channel === 'get-chapter').map((c) => c.args)));
  assert.deepEqual(chapters.at(-1), ['eng_web', 'JHN', 3]);
  const payload = await lastPayload(page, 'send-to-preview');
  assert.equal(payload.translationId, 'eng_web');
  assert.equal(payload.reference, 'John 3:16');
  assert.ok(payload.text.startsWith('WEB: For God so loved'));
  assert.equal(await page.textContent('#status-bar'), 'Preview updated — World English Bible');
  // Not recorded in the history, and nothing went live.
  assert.deepEqual((await sends(page)).filter((s) => s !== 'set-app-state'), ['send-to-preview']);
  await page.close();
});

test('in Live mode a change of comparison or translation draws the verse again, and live only while a verse is live', async () => {
  const { page } = await openConsole(browser, server, { state: { goStraightToLive: true, comparisonEnabled: true }, clock: true });
  const box = (id) => page.locator(`#comparison-version-list input[value="${id}"]`);
  const outputs = async () => (await sends(page)).filter((s) => s.startsWith('send-to-'));
  const compared = (payload) => (payload.comparisonItems || []).map((i) => i.translationId);
  // Sends the change, then waits for the verse drawn again in preview (its live send, when
  // there is one, goes out in the same step).
  async function change(act, previewed) {
    await resetCalls(page);
    await act();
    await page.waitForFunction((want) => window.__ipc.calls.some((c) => c.channel === 'send-to-preview'
      && c.args[0].translationId === want), previewed);
    return outputs();
  }

  await page.click(`${row(16)} .verse-item-body`);
  await page.clock.runFor(300);
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'John 3:16');

  // While John 3:16 is live, a tick draws it again there, compared.
  assert.deepEqual(await change(() => box('eng_web').check(), 'eng_kjv'), ['send-to-preview', 'send-to-live']);
  assert.deepEqual(compared(await lastPayload(page, 'send-to-live')), ['eng_kjv', 'eng_web']);

  // With the live output cleared, ticking, unticking the current translation (the next one
  // becomes current) and choosing a translation in the box only draw the preview.
  await page.click('#clear-live-btn');
  assert.deepEqual(await change(() => box('eng_four').check(), 'eng_kjv'), ['send-to-preview']);
  assert.deepEqual(compared(await lastPayload(page, 'send-to-preview')), ['eng_kjv', 'eng_web', 'eng_four']);
  assert.deepEqual(await change(() => box('eng_kjv').uncheck(), 'eng_web'), ['send-to-preview']);
  assert.deepEqual(compared(await lastPayload(page, 'send-to-preview')), ['eng_web', 'eng_four']);
  assert.deepEqual(await change(() => page.evaluate(() => AppState.translationSelect.setValue('eng_kjv', false)), 'eng_kjv'),
    ['send-to-preview']);
  assert.equal(await page.textContent('#live-text'), 'Nothing live yet');
  assert.equal(await page.evaluate(() => AppState.livePayload), null);

  // Live again: the translation box draws the new translation there too.
  await page.click(`${row(16)} .verse-item-body`);
  await page.clock.runFor(300);
  assert.deepEqual(await change(() => page.evaluate(() => AppState.translationSelect.setValue('eng_web', false)), 'eng_web'),
    ['send-to-preview', 'send-to-live']);
  assert.equal((await lastPayload(page, 'send-to-live')).translationId, 'eng_web');
  await page.close();
});

test('references carry the short name only when the switch is on and the name is not empty', async () => {
  const { page } = await openConsole(browser, server, { state: { showTranslationShortNameInReference: true }, clock: true });
  await page.click(`${row(16)} .verse-preview-btn`);
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'John 3:16 (KJV)');
  // The odd translation has an empty short name and lacks John: its first book is taken.
  await page.evaluate(() => AppState.translationSelect.setValue('eng_odd', false));
  await page.waitForFunction(() => AppState.lastBookId === 'GEN' && AppState.verseCache.length === 31);
  assert.equal(await page.inputValue('#book-quick-input'), 'Genesis');
  await page.click(`${row(2)} .verse-preview-btn`);
  const payload = await lastPayload(page, 'send-to-preview');
  assert.equal(payload.reference, 'Genesis 3:2');
  assert.equal(payload.translationShortName, '');
  await page.close();
});

test('a selection inside a row followed by its live button marks exactly the selected words', async () => {
  const { page } = await openConsole(browser, server, { clock: true });
  await page.evaluate(() => {
    const body = document.querySelector('#verse-list .verse-item[data-index="15"] .verse-item-body');
    const node = body.firstChild;
    const start = node.textContent.indexOf('so loved');
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, start + 'so loved '.length);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  });
  await page.evaluate(() => document.querySelector('#verse-list .verse-item[data-index="15"] .verse-live-btn').click());
  const payload = await lastPayload(page, 'send-to-live');
  assert.equal(payload.highlightHtml,
    'KJV: For God <mark>so loved </mark>the world, that he gave his only begotten Son.');
  assert.equal(payload.highlightQuery, 'so loved');
  // The same verse without a selection carries no highlight.
  await page.evaluate(() => window.getSelection().removeAllRanges());
  await page.click(`${row(16)} .verse-preview-btn`);
  const plain = await lastPayload(page, 'send-to-preview');
  assert.ok(!('highlightHtml' in plain) && !('highlightQuery' in plain));
  await page.close();
});
