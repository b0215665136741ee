// What a settings save costs the operator, with 0 and 16,000 saved bookmarks (and a full
// history), on the normal disk and on a disk held to about 10 MB/s of writes, under Xvfb with
// software drawing. Run by hand after a build (the slow disk needs root; without it, or where
// the kernel cannot limit a device's writes, that part is skipped with a line saying why):
//
//   node bench/console/settings.mjs
//   BENCH_COUNTS=0,16000 BENCH_DISKS=normal,throttled BENCH_SAVES=20 BENCH_PRESSES=20 node bench/console/settings.mjs
//   SELVANE_APP=<other build>/selvane-bible node bench/console/settings.mjs   # another build
//
// Per disk and count, in one start of the application, each timed in the console's page from
// the call to its reply (a reply comes once the change is on disk):
//   small key     "set-app-state" with one number
//   history save  "set-app-state" with the whole history of 250 verses
//   star's save   "change-bookmark": one bookmark added at the end, then removed again
//   key to live   Arrow Down in Live mode to the next verse's words in the live window, keys
//                 700 ms apart
//   quick keys    the same with keys 250 ms apart, as an operator stepping through a passage:
//                 quicker than a whole write on the slow disk
// Each timing is the median of its repeats, with the worst in brackets.
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startApp, until } from '../../tests/window/support/app.mjs';
import { projectOnFirstDisplay } from '../../tests/window/support/console.mjs';
import { bookmarks, figure, history, keyToLive } from './lists.mjs';
import { machineLoad, sleep } from './support.mjs';
import { throttledDisk } from './throttled_disk.mjs';

const COUNTS = (process.env.BENCH_COUNTS || '0,16000').split(',').map(Number);
const DISKS = (process.env.BENCH_DISKS || 'normal,throttled').split(',');
const SAVES = Number(process.env.BENCH_SAVES) || 20;
const PRESSES = Number(process.env.BENCH_PRESSES) || 20;
const RATE = 10 << 20;

// Times `script` (the body of an async function in the console) `times` times, 150 ms apart.
async function timed(app, times, script) {
  const out = [];
  for (let i = 0; i < times; i += 1) {
    out.push(await app.eval('main', `const i = ${i}; const t0 = performance.now(); ${script}; return performance.now() - t0`));
    await sleep(150);
  }
  return out;
}

async function measure(count, disk) {
  const config = { bookmarks: bookmarks(count), history: history(), goStraightToLive: true, lastBookId: 'PSA',
    lastChapter: 119, lastVerse: 1 };
  // On the slow disk the settings folder is there, and the application writes under its limit.
  let configDir = null;
  const options = { screen: '1920x1080x24' };
  if (disk) {
    const configHome = join(disk.dir, `config-${count}`);
    configDir = join(configHome, 'com.selvane.bible');
    await mkdir(configDir, { recursive: true });
    await writeFile(join(configDir, 'config.json'), JSON.stringify(config, null, 2));
    options.env = { XDG_CONFIG_HOME: configHome };
  } else {
    options.config = config;
  }
  const app = await startApp(options);
  try {
    if (disk) await disk.join(app.process.pid);
    await until('a usable console on Psalm 119', async () => {
      const main = await app.window('main');
      if (!main || !main.visible) return false;
      return app.eval('main', `return document.getElementById('bookmark-count').textContent === '${count} saved'
        && (AppState.verseCache || []).length === 176 && AppState.verseCache[0].chapterNumber === 119
        && document.querySelectorAll('#verse-list .verse-item').length === 176`).catch(() => false);
    }, 180000);
    await app.waitForPage('live', 60000);
    await projectOnFirstDisplay(app);
    await sleep(1000);

    const small = await timed(app, SAVES, 'await window.api.setAppState({ leftPanelWidthPercent: 50 + (i % 2) })');
    await app.eval('main', `window.__history = (await window.api.getAppState()).history; return window.__history.length`);
    const historySaves = await timed(app, SAVES, 'await window.api.setAppState({ history: window.__history })');
    const entry = { translationId: 'eng_kjv', bookId: 'PSA', bookName: 'Psalms', chapter: 119, verse: 41,
      reference: 'Psalms 119:41', text: 'Let thy mercies come also unto me, O LORD, even thy salvation.' };
    const stars = await timed(app, SAVES, `const entry = ${JSON.stringify(entry)};
      const reply = i % 2 === 0 ? await window.api.changeBookmark({ add: entry })
        : await window.api.changeBookmark({ remove: ${count}, entry });
      if (!reply || reply.ok !== true) throw new Error('The bookmark change was refused.')`);
    const { keys, writesPerVerse } = await keyToLive(app, PRESSES, configDir || app.configDir);
    const quick = (await keyToLive(app, PRESSES, configDir || app.configDir, 250)).keys;
    return { small, historySaves, stars, keys, quick, writesPerVerse };
  } finally {
    await app.stop();
  }
}

console.log(`load before: ${machineLoad()}`);
for (const name of DISKS) {
  let disk = null;
  if (name === 'throttled') {
    disk = await throttledDisk(RATE);
    if (disk.skipped) {
      console.log(`\n${disk.skipped}`);
      continue;
    }
  } else if (name !== 'normal') {
    throw new Error(`BENCH_DISKS: "${name}" is neither normal nor throttled.`);
  }
  try {
    for (const count of COUNTS) {
      const r = await measure(count, disk);
      console.log(`\n${name} disk${disk ? ` (writes held to ${RATE >> 20} MB/s)` : ''}: ${count} bookmarks, 250 history entries`);
      console.log(`  small key      ${figure(r.small)}`);
      console.log(`  history save   ${figure(r.historySaves)}`);
      console.log(`  star's save    ${figure(r.stars)}`);
      console.log(`  key to live    ${figure(r.keys)}`);
      console.log(`  quick keys     ${figure(r.quick)}`);
      console.log(`  writes/verse   ${r.writesPerVerse.toFixed(2)}`);
    }
  } finally {
    if (disk) await disk.stop();
  }
}
console.log(`\nload after: ${machineLoad()}`);
