// What the list benchmarks share: the operator's saved lists as a church collects them, the
// figure printed for a set of timings, and Arrow Down in Live mode timed to the next verse's
// words in the live window.
import { watch } from 'node:fs';

import { until } from '../../tests/window/support/app.mjs';
import { sleep } from './support.mjs';

const BOOKS = [['GEN', 'Genesis', 50], ['PSA', 'Psalms', 150], ['ISA', 'Isaiah', 66], ['MAT', 'Matthew', 28],
  ['JHN', 'John', 21], ['ROM', 'Romans', 16]];

// Bookmarks as a church collects them: many books, many chapters, real-sized texts; none of
// them in Psalm 119, so the stars of the rows measured start empty.
export function bookmarks(count) {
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

// A full history: 250 verses.
export function history() {
  return Array.from({ length: 250 }, (_, i) => ({ translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN',
    bookName: 'John', chapter: 1 + (i % 21), verse: 1 + (i % 25), reference: `John ${1 + (i % 21)}:${1 + (i % 25)}`,
    text: 'In the beginning was the Word, and the Word was with God, and the Word was God.', ts: 1.7e12 + i, kind: 'live' }));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);
// The median of a set of timings, with the worst in brackets.
export const figure = (xs, unit = 'ms') => `${median(xs).toFixed(1)} ${unit} (worst ${worst(xs).toFixed(1)})`;

// With the console in Live mode on Psalm 119: the first row goes live, then each of `presses`
// Arrow Downs (`gapMs` apart) is timed from the key to the next verse's words in the live
// window. Also counts how often config.json in `configDir` is replaced per verse.
export async function keyToLive(app, presses, configDir = app.configDir, gapMs = 700) {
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
  const watcher = watch(configDir, (type, name) => { if (name === 'config.json' && type === 'rename') writes += 1; });
  const keys = [];
  await sleep(1500);
  writes = 0;
  for (let i = 0; i < presses; i += 1) {
    const expected = await app.eval('main', `return String(AppState.verseCache[${i + 1}].text)
      .replace(/[\\u001E\\u001F\\uE000\\uE001]/g, '').slice(0, 24)`);
    const sent = await app.eval('main', `const t = Date.now();
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
      return t`);
    const shown = await until(`verse ${i + 2} on the live window`, () => app.eval('live', `
      const hit = window.__seen.find(([t, words]) => t >= ${sent} && words.includes(${JSON.stringify(expected)}));
      return hit ? hit[0] : null`), 20000);
    keys.push(shown - sent);
    await sleep(gapMs);
  }
  await sleep(1500);
  watcher.close();
  return { keys, writesPerVerse: writes / presses };
}
