// What the projector shows, read from the live window's own pixels on a real X server (Xorg's
// dummy driver, openbox, no compositor), not from its page: with a see-through background, the
// live output switched from one verse to a comparison, to another verse, off and on again and
// cleared shows, each time, only what its page draws now and never a verse drawn before.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, until, untilAccepted } from './support/app.mjs';

const single = (verse, text) => ({
  translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John', chapter: 3, verse, text,
});

const JOHN_3_16 = single(16, 'For God so loved the world, that he gave his only begotten Son, that whosoever believeth in '
  + 'him should not perish, but have everlasting life.');
const JOHN_3_17 = single(17, 'For God sent not his Son into the world to condemn the world.');
const COMPARED = {
  ...JOHN_3_16,
  comparisonLayout: 'horizontal',
  comparisonItems: [
    { translationId: 'eng_kjv', translationShortName: 'KJV', text: 'For God so loved the world' },
    { translationId: 'eng_web', translationShortName: 'WEB', text: 'For God so loved the world' },
  ],
};

// Where the live page draws text now: the boxes of its text lines, in window pixels, widened by
// a few pixels for the glyphs' edges.
const drawnBoxes = `
  const boxes = [];
  for (const el of document.querySelectorAll('.output-ref, .output-text')) {
    if (!el.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(el);
    for (const r of range.getClientRects()) {
      if (r.width > 0 && r.height > 0) boxes.push([r.left - 6, r.top - 6, r.right + 6, r.bottom + 6]);
    }
  }
  return { boxes, ratio: window.devicePixelRatio };`;

// The live window's pixels against its page: `stray`, the pixels outside every drawn box that
// differ from the plain background (taken at the bottom left corner, where no text ever goes),
// and `drawn`, the pixels inside the boxes that do (the text itself is on the screen).
async function picture(app) {
  const { boxes, ratio } = await app.eval('live', drawnBoxes);
  const shot = await app.windowPixels('Live Output');
  const inside = (x, y) => boxes.some(([l, t, r, b]) => x >= l * ratio && x < r * ratio && y >= t * ratio && y < b * ratio);
  const background = shot.rgb(2, shot.height - 3);
  const differs = (x, y) => shot.rgb(x, y).some((c, i) => Math.abs(c - background[i]) > 3);
  let stray = 0;
  let drawn = 0;
  for (let y = 0; y < shot.height; y += 1) {
    for (let x = 0; x < shot.width; x += 1) {
      if (!differs(x, y)) continue;
      if (inside(x, y)) drawn += 1;
      else stray += 1;
    }
  }
  return { lines: boxes.length, stray, drawn, size: [shot.width, shot.height] };
}

// Waits until the window shows what its page draws and nothing else; `empty` when the page
// draws no text at all.
async function showsOnly(app, what, { empty = false } = {}) {
  return untilAccepted(`the live window showing ${what} and nothing else`, () => picture(app),
    (p) => p.stray === 0 && (empty ? p.lines === 0 : p.lines > 0 && p.drawn > 50), 20000);
}

const liveReference = (app) => app.eval('live', "return document.getElementById('reference').textContent");

test('the live window shows only what its page draws: a verse, a comparison, another verse, off and on, cleared', async (t) => {
  const app = await startApp({ monitors: ['1280x720'], windowManager: 'openbox',
    config: { styles: { background: { color: '#204060', colorAlpha: 50 } } } });
  t.after(() => app.stop());
  await app.waitForPage('live', 120000);
  const [display] = await app.ipc('live', 'get-displays');
  await app.ipc('live', 'set-live-display', display.id);
  assert.equal((await app.ipc('live', 'toggle-live-window', true)).projecting, true);
  await app.waitForWindow('live', (w) => w.visible && w.width === 1280);

  await app.ipc('live', 'send-to-live', JOHN_3_16);
  await until('John 3:16 on the live page', async () => (await liveReference(app)) === 'John 3:16');
  const first = await showsOnly(app, 'John 3:16');
  assert.deepEqual(first.size, [1280, 720]);

  // The comparison draws two short panes at the top: the long verse under them is gone.
  await app.ipc('live', 'send-to-live', COMPARED);
  await until('the comparison on the live page', () => app.eval('live',
    "return document.querySelectorAll('.output-compare-pane').length === 2"));
  await showsOnly(app, 'the comparison');

  await app.ipc('live', 'send-to-live', JOHN_3_17);
  await until('John 3:17 on the live page', async () => (await liveReference(app)) === 'John 3:17');
  await showsOnly(app, 'John 3:17');

  // Off, a verse sent meanwhile, on again: the window shows that verse, not its last picture.
  await app.ipc('live', 'toggle-live-window', false);
  await app.waitForWindow('live', (w) => !w.visible);
  await app.ipc('live', 'send-to-live', JOHN_3_16);
  await app.ipc('live', 'toggle-live-window', true);
  await app.waitForWindow('live', (w) => w.visible);
  await until('John 3:16 on the live page again', async () => (await liveReference(app)) === 'John 3:16');
  await showsOnly(app, 'John 3:16 again');

  await app.ipc('live', 'clear-live-output');
  await until('the live page cleared', async () => (await liveReference(app)) === '');
  await showsOnly(app, 'the background alone', { empty: true });
});
