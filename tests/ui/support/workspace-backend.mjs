// A stand-in back end for the console's verse workspace, answering over the native transport
// from a small fixture: four translations, six books, every chapter 31 verses long.
//
// In the page: window.__backend.state (the stored application state, merged by set-app-state,
// its bookmarks edited by change-bookmark),
// window.__backend.topic (reply of "resolve-ai-search", or {__reject}), window.__backend.fail
// (channel -> rejection text), window.__backend.ordered (the channels the real back end runs one
// at a time in arrival order).
//
// As in the real back end, "set-app-state" runs on the ordered queue of the output commands: a
// write takes a few turns (the file write there) and is applied after every write before it. A
// channel left out of `ordered` is applied as a task of its own, after a random number of turns,
// so that writes which the real back end would let overtake each other do so here too.
import { installTransport } from './transport.mjs';
import { recorded, recordedWith } from './recorded.mjs';

// The back end's own answers (recorded.mjs): the console's writes and output commands, and its
// refusal of a translation it does not hold (recorded for "eng_none").
const RECORDED = { console: recorded('console'), unknownTranslation: recorded('refusals.unknown-translation'),
  overview: recorded('library.installed-overview') };

export const TRANSLATIONS = [
  { id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV', source: 'builtin' },
  { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB', source: 'builtin' },
  { id: 'eng_odd', englishName: 'Odd <b>Version</b>', shortName: '', source: 'installed' },
  { id: 'eng_four', englishName: 'Fourth Version', shortName: 'FOUR', source: 'installed' },
];

export const BOOKS = [
  { id: 'GEN', commonName: 'Genesis', order: 1, numberOfChapters: 50 },
  { id: 'JDG', commonName: 'Judges', order: 7, numberOfChapters: 21 },
  { id: 'JHN', commonName: 'John', order: 43, numberOfChapters: 21 },
  { id: 'ROM', commonName: 'Romans', order: 45, numberOfChapters: 16 },
  { id: '1CO', commonName: '1 Corinthians', order: 46, numberOfChapters: 16 },
  { id: 'JUD', commonName: 'Jude', order: 65, numberOfChapters: 1 },
];

// The defaults of the settings store, shortened (words of Jesus on, no transition time).
export const STYLES = {
  reference: {
    fontFamily: 'Georgia',
    fontSize: 32,
    color: '#ffffff',
    textAlign: 'center',
    topPercent: 12,
    leftPercent: 50,
    widthPercent: 70,
    heightPercent: 18,
    colorAlpha: 100,
    fontWeight: 400
  },
  scripture: {
    fontFamily: 'Georgia',
    fontSize: 40,
    color: '#ffffff',
    textAlign: 'center',
    lineHeight: 1.45,
    topPercent: 28,
    leftPercent: 50,
    widthPercent: 85,
    heightPercent: 52,
    fitToBox: false,
    jesusWordsEnabled: true,
    jesusWordsColor: '#c0392b',
    jesusWordsColorAlpha: 100,
    colorAlpha: 100,
    fontWeight: 400
  },
  background: {
    color: '#111111',
    colorAlpha: 100,
    imagePath: '',
    imageMode: 'cover',
    imageScale: 100,
    imageOpacity: 100
  },
  output: {
    width: 1920,
    height: 1080
  },
  transitions: {
    intro: 'fade',
    outro: 'fade',
    durationMs: 0
  },
  ui: {
    themeId: 'sanctuary'
  }
};

// The page side: everything below runs inside the browser.
function pageBackend({ translations, books, styles, state, recorded: R }) {
  const short = (id) => (translations.find((t) => t.id === id) || {}).shortName || id.toUpperCase();
  // eng_odd has only two books, so the current book can be missing there.
  const booksOf = (tid) => (tid === 'eng_odd' ? books.filter((b) => b.id === 'GEN' || b.id === 'ROM') : books);
  const verseText = (tid, bookId, chapter, verse) => {
    const tag = short(tid) || 'ODD';
    if (bookId === 'JHN' && chapter === 3 && verse === 16) {
      return `${tag}: For God so loved the world, \u001Ethat he gave his only begotten Son\u001F.`;
    }
    if (bookId === 'ROM' && chapter === 1 && verse === 1) {
      return `${tag}: <img src=x onerror="window.__xss=1">Paul, a servant & apostle`;
    }
    return `${tag} ${bookId} ${chapter}:${verse} grace and peace number ${verse}`;
  };
  const chapter = (tid, bookId, ch) => {
    const book = booksOf(tid).find((b) => b.id === bookId);
    if (!book || !(ch >= 1 && ch <= book.numberOfChapters)) return [];
    return Array.from({ length: 31 }, (_, i) => ({
      verse: i + 1,
      text: verseText(tid, bookId, ch, i + 1),
      bookName: book.commonName,
      bookId,
      chapterNumber: ch,
    }));
  };
  // The searchable text: John 3 and Romans 1 of every translation.
  const corpus = (tid) => [...chapter(tid, 'JHN', 3), ...chapter(tid, 'ROM', 1)];
  const search = (tid, query) => {
    const q = String(query || '').trim().toLowerCase();
    if (!q) return [];
    return corpus(tid).filter((v) => v.text.toLowerCase().includes(q)).slice(0, 50)
      .map((v) => ({ bookId: v.bookId, chapterNumber: v.chapterNumber, verse: v.verse, text: v.text, bookName: v.bookName }));
  };
  const backend = {
    state: { ...state },
    topic: null,
    fail: {},
    ordered: new Set(['send-to-live', 'send-to-preview', 'clear-output', 'clear-live-output', 'clear-preview-output',
      'get-live-verse', 'set-styles', 'set-app-state', 'change-bookmark']),
  };
  const turns = () => {
    let p = Promise.resolve();
    for (let i = 1 + Math.floor(Math.random() * 8); i > 0; i -= 1) p = p.then(() => {});
    return p;
  };
  let queue = Promise.resolve();
  const runTask = (channel, work) => {
    if (!backend.ordered.has(channel)) return turns().then(work);
    const done = queue.then(turns).then(work);
    queue = done.catch(() => {});
    return done;
  };
  window.__backend = backend;
  const reject = (text) => Promise.reject(text);
  window.__ipc.handler = (channel, args) => {
    if (backend.fail[channel]) return reject(backend.fail[channel]);
    switch (channel) {
      case 'get-app-state': return JSON.parse(JSON.stringify(backend.state));
      case 'set-app-state': {
        const patch = JSON.parse(JSON.stringify(args[0] || {}));
        return runTask(channel, () => { Object.assign(backend.state, patch); return R.console[channel]; });
      }
      case 'change-bookmark': {
        const change = JSON.parse(JSON.stringify(args[0] || {}));
        return runTask(channel, () => {
          const list = backend.state.bookmarks;
          if ('add' in change) list.push(change.add);
          else list.splice(change.remove, 1);
          return R.console[channel];
        });
      }
      case 'get-styles': return JSON.parse(JSON.stringify(styles));
      case 'get-translations': return JSON.parse(JSON.stringify(translations));
      case 'get-books': {
        if (!translations.some((t) => t.id === args[0])) return reject(R.unknownTranslation.__reject.split('eng_none').join(args[0]));
        return booksOf(args[0]);
      }
      case 'get-chapter': return chapter(args[0], args[1], Number(args[2]));
      case 'search-verses': return search(args[0], args[1]);
      case 'search-verses-across-translations': {
        const { query, currentTranslationId } = args[0] || {};
        return translations.filter((t) => t.id !== currentTranslationId)
          .map((t) => ({ t, hits: search(t.id, query) }))
          .filter((x) => x.hits.length)
          .map(({ t, hits }) => ({ translationId: t.id, englishName: t.englishName, shortName: t.shortName, count: hits.length, sample: hits[0] }));
      }
      case 'resolve-ai-search': {
        const reply = backend.topic;
        if (reply && reply.__reject) return reject(reply.__reject);
        return reply || { ok: true, summary: '', keywords: [], results: [], hubUsed: false, provider: 'bible-text' };
      }
      case 'get-bibles-overview': {
        // The recorded overview (a shipped and an added Bible file), listing this fixture's translations.
        const o = R.overview;
        const entry = (base, t) => Object.fromEntries(Object.keys(base).map((k) => [k, k in t ? t[k] : base[k]]));
        const installed = translations.filter((t) => t.source === 'installed');
        return {
          ...o,
          builtin: translations.filter((t) => t.source === 'builtin').map((t) => entry(o.builtin[0], t)),
          installed: installed.map((t) => entry(o.installed[0], t)),
          userFiles: [{ ...o.userFiles[0], translations: installed.map((t) => entry(o.userFiles[0].translations[0], t)) }],
        };
      }
      case 'send-to-live': case 'send-to-preview': case 'clear-output': case 'clear-live-output': case 'clear-preview-output':
        return R.console[channel];
      default: return undefined;  // the fresh-install answers, or the dispatcher's refusal
    }
  };
}

export const DEFAULT_STATE = {
  translationId: 'eng_kjv',
  lastBookId: 'JHN',
  lastChapter: 3,
  lastVerse: 16,
  goStraightToLive: false,
  aiAutoProjection: true,
  comparisonEnabled: false,
  comparisonTranslationIds: ['eng_kjv'],
  bookmarks: [],
  history: [],
};

// Opens the console page on the stand-in back end and waits for the workspace to be ready.
export async function openConsole(browser, server, { state = {}, clock = false, init } = {}) {
  const page = await browser.newPage({ viewport: { width: 1500, height: 900 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  if (clock) await page.clock.install({ time: new Date('2026-12-16T10:00:00Z') });
  await installTransport(page);
  await page.addInitScript(pageBackend, {
    // The fixture's styles and state over a fresh install's, so every stored key is there.
    translations: TRANSLATIONS, books: BOOKS, styles: recordedWith('fresh-install.get-styles', STYLES),
    state: recordedWith('fresh-install.get-app-state', { ...DEFAULT_STATE, ...state }), recorded: RECORDED,
  });
  if (init) await page.addInitScript(init);
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Ready'
    || document.getElementById('status-bar').textContent.startsWith('Error'));
  const bar = await page.textContent('#status-bar');
  if (bar !== 'Ready') throw new Error(`The console did not start: ${bar}`);
  // What the start learnt from the back end (the models in use) is written once, before the test.
  await page.evaluate(() => window.saveAppState());
  await page.evaluate(() => { window.__ipc.calls.length = 0; });
  return { page, errors };
}

// Channel names of the calls since the last reset, without the read-only ones. A state write
// that carries the position or the history (the console's save of a step) is "set-app-state";
// any other names its keys ("set-app-state:bookmarks"); a bookmark change names its kind
// ("change-bookmark:add").
export async function sends(page) {
  return page.evaluate(() => window.__ipc.calls
    .filter((c) => ['set-app-state', 'change-bookmark', 'send-to-preview', 'send-to-live', 'clear-output', 'clear-live-output', 'clear-preview-output'].includes(c.channel))
    .map((c) => {
      if (c.channel === 'change-bookmark') return `${c.channel}:${Object.keys(c.args[0] || {})[0]}`;
      if (c.channel !== 'set-app-state' || !c.args[0]) return c.channel;
      const keys = Object.keys(c.args[0]);
      const step = keys.some((k) => ['translationId', 'lastBookId', 'lastChapter', 'lastVerse', 'history'].includes(k));
      return step ? c.channel : `set-app-state:${keys.join(',')}`;
    }));
}

export async function resetCalls(page) {
  await page.evaluate(() => { window.__ipc.calls.length = 0; });
}

export async function lastPayload(page, channel) {
  return page.evaluate((ch) => {
    const list = window.__ipc.calls.filter((c) => c.channel === ch);
    return list.length ? list[list.length - 1].args[0] : null;
  }, channel);
}

// What sends(page) lists when a verse is previewed, and when it goes live.
// One state write per verse, after its sends.
export const PREVIEW = ['send-to-preview', 'set-app-state'];
export const LIVE = ['send-to-preview', 'send-to-live', 'set-app-state'];

// The selector of verse `n` (from 1) of the verse list.
export const row = (n) => `#verse-list .verse-item[data-index="${n - 1}"]`;
