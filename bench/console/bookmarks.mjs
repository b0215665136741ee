// What the operator's saved lists cost on the live path: the same steps with 0, 1,000 and
// 16,000 saved bookmarks (and a full history of 250 verses), under Xvfb with software drawing.
// Run by hand after a build:
//
//   node bench/console/bookmarks.mjs
//   BENCH_COUNTS=0,16000 BENCH_PRESSES=10 BENCH_STARS=10 node bench/console/bookmarks.mjs
//   SELVANE_APP=<other build>/selvane-bible node bench/console/bookmarks.mjs   # another build
//
// Per count, in one start of the application:
//   start-up      exec to a console with its books listed and its bookmarks drawn
//   chapter open  Enter in the Chapter field to Psalm 119's 176 rows drawn (Psalm 118 between)
//   key to live   Arrow Down in Live mode to the next verse's words in the live window
//   star click    a click on a row's star to the next frame (bookmark on, then off again)
//   writes/verse  how often config.json is replaced per verse shown (Arrow Down, 700 ms apart)
// Each timing is the median of its repeats, with the worst in brackets.
import { watch } from 'node:fs';

import { startApp, until } from '../../tests/window/support/app.mjs';
import { projectOnFirstDisplay } from '../../tests/window/support/console.mjs';
import { machineLoad, sleep, startTime, uptime } from './support.mjs';

const COUNTS = (process.env.BENCH_COUNTS || '0,1000,16000').split(',').map(Number);
const PRESSES = Number(process.env.BENCH_PRESSES) || 20;
// A click waits for the next frame, which comes at any point of its 16.7 ms: many clicks give a
// steady median.
const STARS = Number(process.env.BENCH_STARS) || 30;

const BOOKS = [['GEN', 'Genesis', 50], ['PSA', 'Psalms', 150], ['ISA', 'Isaiah', 66], ['MAT', 'Matthew', 28],
  ['JHN', 'John', 21], ['ROM', 'Romans', 16]];

// Bookmarks as a church collects them: many books, many chapters, real-sized texts; none of
// them in Psalm 119, so the stars of the rows measured start empty.
function bookmarks(count) {
  const list = [];
  for (let i = 0; i < count; i += 1) {
    const [bookId, bookName, chapters] = BOOKS[i % BOOKS.length];
    let chapter = 1 + (Math.floor(i / BOOKS.length) % chapters);
    if (bookId === 'PSA' && chapter === 119) chapter = 120;
    const verse = 1 + (Math.floor(i / (BOOKS.length * chapters)) % 30);
    list.push({ translationId: 'eng_kjv', bookId, bookName, chapter, verse, reference: `${bookName} ${chapter}:${verse}`,
      text: `And it came to pass, as it is written in the book, that the word ${i} was kept and remembered by all the people.` });
  }
  return list;
}

function history() {
  return Array.from({ length: 250 }, (_, i) => ({ translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN',
    bookName: 'John', chapter: 1 + (i % 21), verse: 1 + (i % 25), reference: `John ${1 + (i % 21)}:${1 + (i % 25)}`,
    text: 'In the beginning was the Word, and the Word was with God, and the Word was God.', ts: 1.7e12 + i, kind: 'live' }));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);
const figure = (xs, unit = 'ms') => `${median(xs).toFixed(1)} ${unit} (worst ${worst(xs).toFixed(1)})`;

async function openChapter(app, chapter, rows) {
  return app.eval('main', `
    const field = document.getElementById('chapter-input');
    const t0 = performance.now();
    field.value = '${chapter}';
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    for (;;) {
      const drawn = document.querySelectorAll('#verse-list .verse-item').length;
      if (AppState.verseCache.length === ${rows} && AppState.verseCache[0].chapterNumber === ${chapter} && drawn === ${rows}) break;
      if (performance.now() - t0 > 30000) throw new Error('Psalm ${chapter} did not open in 30 s.');
      await new Promise((ok) => setTimeout(ok, 1));
    }
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    return performance.now() - t0`);
}

async function measure(count) {
  const app = await startApp({
    screen: '1920x1080x24',
    config: { bookmarks: bookmarks(count), history: history(), goStraightToLive: true, lastBookId: 'PSA',
      lastChapter: 118, lastVerse: 1 },
  });
  try {
    const started = await startTime(app.process.pid);
    await until('a usable console', async () => {
      const main = await app.window('main');
      if (!main || !main.visible) return false;
      return app.eval('main', `return (AppState.books || []).length > 0
        && document.getElementById('bookmark-count').textContent === '${count} saved'`).catch(() => false);
    }, 180000);
    const startup = (await uptime()) - started;
    await app.waitForPage('live', 60000);
    await projectOnFirstDisplay(app);

    const opens = [];
    for (let i = 0; i < 5; i += 1) {
      await openChapter(app, 118, 29);
      opens.push(await openChapter(app, 119, 176));
    }

    // Live mode: the first row goes live, then each Down steps on.
    await app.eval('main', `document.activeElement && document.activeElement.blur();
      document.querySelector('#verse-list .verse-item[data-index="0"] .verse-live-btn').click(); return true`);
    await until('Psalm 119:1 on the live window', () => app.eval('live',
      'return /Blessed are the undefiled/.test(document.getElementById("verse-text").textContent)'), 20000);
    await app.eval('live', `window.__seen = [];
      const text = document.getElementById('verse-text');
      new MutationObserver(() => window.__seen.push([Date.now(), text.textContent])).observe(text,
        { childList: true, subtree: true, characterData: true });
      return true`);
    let writes = 0;
    const watcher = watch(app.configDir, (type, name) => { if (name === 'config.json' && type === 'rename') writes += 1; });
    const keys = [];
    await sleep(1500);
    writes = 0;
    for (let i = 0; i < PRESSES; i += 1) {
      const expected = await app.eval('main', `return String(AppState.verseCache[${i + 1}].text)
        .replace(/[\\u001E\\u001F\\uE000\\uE001]/g, '').slice(0, 24)`);
      const sent = await app.eval('main', `const t = Date.now();
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
        return t`);
      const shown = await until(`verse ${i + 2} on the live window`, () => app.eval('live', `
        const hit = window.__seen.find(([t, words]) => t >= ${sent} && words.includes(${JSON.stringify(expected)}));
        return hit ? hit[0] : null`), 20000);
      keys.push(shown - sent);
      await sleep(700);
    }
    await sleep(1500);
    watcher.close();
    const writesPerVerse = writes / PRESSES;

    const stars = [];
    for (let i = 0; i < STARS; i += 1) {
      stars.push(await app.eval('main', `
        const star = document.querySelector('#verse-list .verse-item[data-index="40"] .verse-bookmark-btn');
        const t0 = performance.now();
        star.click();
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
        return performance.now() - t0`));
      await sleep(300);
    }
    return { count, startup, opens, keys, stars, writesPerVerse };
  } finally {
    await app.stop();
  }
}

console.log(`load before: ${machineLoad()}`);
const rows = [];
for (const count of COUNTS) {
  const r = await measure(count);
  rows.push(r);
  console.log(`\n${count} bookmarks, 250 history entries`);
  console.log(`  start-up       ${r.startup.toFixed(2)} s`);
  console.log(`  chapter open   ${figure(r.opens)}`);
  console.log(`  key to live    ${figure(r.keys)}`);
  console.log(`  star click     ${figure(r.stars)}`);
  console.log(`  writes/verse   ${r.writesPerVerse.toFixed(2)}`);
}
console.log(`\nload after: ${machineLoad()}`);
