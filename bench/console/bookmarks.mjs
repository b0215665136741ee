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
import { startApp, until } from '../../tests/window/support/app.mjs';
import { projectOnFirstDisplay } from '../../tests/window/support/console.mjs';
import { bookmarks, figure, history, keyToLive } from './lists.mjs';
import { machineLoad, sleep, startTime, uptime } from './support.mjs';

const COUNTS = (process.env.BENCH_COUNTS || '0,1000,16000').split(',').map(Number);
const PRESSES = Number(process.env.BENCH_PRESSES) || 20;
// A click waits for the next frame, which comes at any point of its 16.7 ms: many clicks give a
// steady median.
const STARS = Number(process.env.BENCH_STARS) || 30;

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

    const { keys, writesPerVerse } = await keyToLive(app, PRESSES);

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
