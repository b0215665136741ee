// A stand-in back end for the Settings and Profiles tabs, answering over the native transport:
// the styles document merged one level deep as the settings store does, the application state,
// displays and the live-display state, the NDI status, system fonts, a profile library in page
// memory, and a small Bible library (two translations, a few books of 31-verse chapters).
//
// In the page: window.__backend.styles / .state / .live / .ndi / .profiles (name -> document),
// window.__backend.fail (channel -> rejection text), window.__backend.displays, and
// window.__backend.consoleOn (the id of the display the console is on, null by default: live is
// shown on it, or it is chosen while projecting, only with the confirmation).
//
// The output, network-video and profile replies are the back end's own, recorded over the same two
// displays (recorded.mjs): each keeps the recorded keys and sentence, with this stand-in's state
// in the keys it keeps state for.
import { installTransport } from './transport.mjs';
import { DEFAULT_REPLIES } from './console-page.mjs';
import { recorded } from './recorded.mjs';

// The displays as the back end lists them, under short ids of the stand-in's own that tests name.
const IDS = [1111, 2222];
export const DISPLAYS = recorded('displays.get-displays').map((display, at) => ({ ...display, id: IDS[at] }));

const RECORDED = {
  stateWritten: recorded('console.set-app-state'),
  chosen: recorded('displays.chosen'),
  chosenNotSaved: recorded('displays.chosen-not-saved'),
  shown: recorded('displays.shown'),
  resized: recorded('displays.resized'),
  chroma: recorded('displays.chroma'),
  notConnected: recorded('displays.not-connected'),
  noTarget: recorded('displays.no-target'),
  targetGone: recorded('displays.target-gone'),
  // By the index of the display the console is on.
  coverChoose: recorded('displays.cover-console-choose'),
  coverShow: recorded('displays.cover-console-show'),
  ndiUnavailable: recorded('refusals.ndi-unavailable'),
  ndiStatus: recorded('refusals.ndi-status'),
  ndiStarted: recorded('network-video.started'),
  ndiStopped: recorded('network-video.stopped'),
  profileSaved: recorded('profiles.saved'),
  profileDeleted: recorded('profiles.deleted'),
  profileSummary: recorded('profiles.list-profile-summaries')[0],
  unknownTranslation: recorded('refusals.unknown-translation'),
  profileUnnamed: recorded('refusals.profile-unnamed'),
  profileMissing: recorded('refusals.profile-missing'),
  profileSaveUnnamed: recorded('refusals.profile-save-unnamed'),
};

function backend(init) {
  const R = init.recorded;
  // The recorded reply's keys in its order, with the stand-in's value where it keeps one.
  const asRecorded = (reply, state) => {
    const out = {};
    for (const key of Object.keys(reply)) out[key] = Object.prototype.hasOwnProperty.call(state, key) ? state[key] : reply[key];
    return out;
  };
  const refusal = (reply, from, to) => reply.__reject.split(from).join(to);
  // The question before live output covers the console, on the display the console is on.
  const coverQuestion = (byConsole) => {
    const at = String(b.displays.findIndex((d) => d.id === b.consoleOn));
    if (!byConsole[at]) throw new Error(`No recorded question for a console on display ${at}`);
    return byConsole[at];
  };
  const SECTIONS = ['reference', 'scripture', 'background', 'output', 'transitions', 'ui'];
  const isObject = (v) => Boolean(v) && typeof v === 'object' && !Array.isArray(v);
  const copy = (v) => JSON.parse(JSON.stringify(v));
  const merge = (base, patch) => {
    const out = copy(base);
    if (!isObject(out) || !isObject(patch)) return out;
    for (const [key, value] of Object.entries(patch)) {
      if (SECTIONS.includes(key)) {
        if (!(key in out)) out[key] = {};
        if (isObject(out[key]) && isObject(value)) Object.assign(out[key], value);
      } else {
        out[key] = value;
      }
    }
    return out;
  };
  const b = {
    styles: copy(init.styles),
    state: copy(init.state),
    displays: copy(init.displays),
    live: { displayId: null, projecting: false, shown: false },
    ndi: copy(init.ndi),
    profiles: copy(init.profiles || {}),
    fonts: copy(init.fonts),
    fail: {},
    consoleOn: null,  // the display the console window is on
    setStylesCount: 0,
    merge,
  };
  const liveState = () => ({
    visible: b.live.shown,
    displayId: b.live.displayId,
    projecting: b.live.shown && typeof b.live.displayId === 'number',
    previewing: false,
    virtual: b.live.shown && b.live.displayId === 'virtual',
    ndiActive: Boolean(b.ndi.active),
  });
  const emit = (event, payload) => setTimeout(() => window.__selvane__._emit(event, copy(payload)), 0);
  const remember = (target) => {
    b.live.displayId = target;
    b.styles = merge(b.styles, { output: { displayId: target } });
    emit('styles-changed', b.styles);
  };
  // A profile's card, in the keys of the back end's and with its values drawn from the document.
  const summary = (name, doc) => asRecorded(R.profileSummary, {
    name: typeof doc.name === 'string' ? doc.name : name,
    translationId: typeof doc.translationId === 'string' ? doc.translationId : '—',
    lastBookId: typeof doc.lastBookId === 'string' ? doc.lastBookId : '—',
    lastChapter: doc.lastChapter ?? null,
    lastVerse: doc.lastVerse ?? null,
    goStraightToLive: doc.goStraightToLive === true,
    outputWidth: doc.styles?.output?.width ?? doc.output?.width ?? null,
    outputHeight: doc.styles?.output?.height ?? doc.output?.height ?? null,
    displayId: doc.styles?.output?.displayId ?? doc.output?.displayId ?? null,
    ndiEnabled: doc.styles?.output?.ndi ?? doc.output?.ndi ?? null,
    chromaEnabled: doc.styles?.output?.chroma ?? doc.output?.chroma ?? null,
    transition: 'fade',
    bookmarkCount: Array.isArray(doc.bookmarks) ? doc.bookmarks.length : 0,
    showSectionHelpIcons: doc.showSectionHelpIcons === true,
    createdAt: doc.createdAt ?? null,
    updatedAt: doc.updatedAt ?? doc.savedAt ?? null,
    savedAt: doc.savedAt ?? doc.updatedAt ?? doc.createdAt ?? null,
  });
  const bookOf = (tid, id) => (init.translations.some((t) => t.id === tid) ? init.books.find((x) => x.id === id) : null);
  const handlers = {
    'get-translations': () => init.translations,
    'get-books': ([tid]) => {
      if (!init.translations.some((t) => t.id === tid)) throw new Error(refusal(R.unknownTranslation, 'eng_none', tid));
      return init.books;
    },
    'get-chapter': ([tid, id, chapter]) => {
      const book = bookOf(tid, id);
      if (!book || !(chapter >= 1 && chapter <= book.numberOfChapters)) return [];
      return Array.from({ length: 31 }, (_, i) => ({ verse: i + 1, text: `${tid} ${id} ${chapter}:${i + 1}`,
        bookName: book.commonName, bookId: id, chapterNumber: chapter }));
    },
    'get-styles': () => b.styles,
    'set-styles': ([patch]) => {
      b.setStylesCount += 1;
      b.styles = merge(b.styles, patch ?? null);
      emit('styles-changed', b.styles);
      return b.styles;
    },
    'get-app-state': () => ({ ...b.state, ndiAvailable: Boolean(b.ndi.available) }),
    'set-app-state': ([patch]) => {
      if (isObject(patch)) Object.assign(b.state, patch);
      return R.stateWritten;
    },
    'get-system-fonts': () => b.fonts,
    'get-displays': () => b.displays,
    'get-live-output-state': () => liveState(),
    'set-live-display': ([value, consoleMayMove]) => {
      let target = null;
      if (value === 'virtual') target = 'virtual';
      else if (typeof value === 'number' || (typeof value === 'string' && /^[+-]?\d+$/.test(value))) target = Number(value);
      if (typeof target === 'number' && !b.displays.some((d) => d.id === target)) {
        return asRecorded(R.notConnected, { ...liveState(), styles: b.styles });
      }
      if (liveState().projecting && target === b.consoleOn && target !== b.live.displayId && consoleMayMove !== true) {
        return asRecorded(coverQuestion(R.coverChoose), { ...liveState(), styles: b.styles });
      }
      // Settings at their limit (`settingsFull`): the choice holds, and the reply says it was not kept.
      if (!b.settingsFull) remember(target);
      else b.live.displayId = target;
      if (target === null) b.live.shown = false;
      if (target === 'virtual') b.live.shown = true;
      return asRecorded(b.settingsFull ? R.chosenNotSaved : R.chosen, { ...liveState(), styles: b.styles });
    },
    'toggle-live-window': ([on, consoleMayMove]) => {
      if (on === true && b.live.displayId === b.consoleOn && !b.live.shown && consoleMayMove !== true
        && b.displays.some((d) => d.id === b.consoleOn)) {
        return asRecorded(coverQuestion(R.coverShow), liveState());
      }
      if (on === true && b.live.displayId === null) {
        b.live.shown = false;
        return asRecorded(R.noTarget, liveState());
      }
      if (on === true && typeof b.live.displayId === 'number' && !b.displays.some((d) => d.id === b.live.displayId)) {
        return asRecorded(R.targetGone, liveState());
      }
      b.live.shown = on === true;
      return asRecorded(R.shown, liveState());
    },
    'resize-live-output': ([w, h]) => {
      b.styles = merge(b.styles, { output: { width: Math.trunc(w), height: Math.trunc(h) } });
      emit('styles-changed', b.styles);
      return asRecorded(R.resized, { styles: b.styles });
    },
    'toggle-chroma': ([on]) => {
      b.styles = merge(b.styles, { output: { chroma: on } });
      emit('styles-changed', b.styles);
      return R.chroma;
    },
    'get-ndi-status': () => asRecorded(R.ndiStatus, { available: Boolean(b.ndi.available), active: Boolean(b.ndi.active),
      sourceName: b.ndi.active ? R.ndiStarted.sourceName : null, loadError: b.ndi.available ? null : b.ndi.loadError }),
    'toggle-ndi': ([on]) => {
      if (on === true) {
        if (!b.ndi.available) throw new Error(refusal(R.ndiUnavailable, R.ndiStatus.loadError, b.ndi.loadError));
        b.ndi.active = true;
        return R.ndiStarted;
      }
      b.ndi.active = false;
      return R.ndiStopped;
    },
    'list-profile-summaries': () => Object.entries(b.profiles).map(([n, d]) => summary(n, d)),
    'list-profiles': () => Object.keys(b.profiles),
    'load-profile': ([name]) => {
      const key = String(name ?? '').trim();
      if (!key) return R.profileUnnamed;
      if (!(key in b.profiles)) return { ...R.profileMissing, error: R.profileMissing.error.split('Nowhere').join(key) };
      return copy(b.profiles[key]);
    },
    'save-profile': ([doc]) => {
      if (!isObject(doc) || typeof doc.name !== 'string' || !doc.name.trim()) throw new Error(R.profileSaveUnnamed.__reject);
      const key = doc.name.trim();
      const now = R.profileSaved.profile.savedAt;
      const stored = { ...doc, createdAt: doc.createdAt ?? b.profiles[key]?.createdAt ?? now, updatedAt: now, savedAt: now };
      b.profiles[key] = stored;
      return { ...R.profileSaved, profile: copy(stored) };
    },
    'delete-profile': ([name]) => {
      delete b.profiles[name];
      return R.profileDeleted;
    },
  };
  window.__backend = b;
  window.addEventListener('app-settings-ready', () => { window.__appSettingsReady = true; });
  window.__ipc.handler = (channel, args) => {
    if (b.fail[channel]) return Promise.reject(new Error(b.fail[channel]));
    const handler = handlers[channel];
    if (!handler) return undefined;
    try {
      const value = handler(args);
      return value === undefined ? null : copy(value);
    } catch (err) {
      return Promise.reject(err);
    }
  };
}

export const TRANSLATIONS = [
  { id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV', source: 'builtin' },
  { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB', source: 'builtin' },
];

export const BOOKS = [
  { id: 'GEN', commonName: 'Genesis', order: 1, numberOfChapters: 50 },
  { id: 'PSA', commonName: 'Psalms', order: 19, numberOfChapters: 150 },
  { id: 'MAT', commonName: 'Matthew', order: 40, numberOfChapters: 28 },
  { id: 'JHN', commonName: 'John', order: 43, numberOfChapters: 21 },
];

export const STYLES = {
  reference: { fontFamily: 'Georgia', fontSize: 32, color: '#ffffff', textAlign: 'center', topPercent: 12 },
  scripture: { fontFamily: 'Georgia', fontSize: 40, color: '#ffffff', textAlign: 'center', lineHeight: 1.45 },
  background: { color: '#111111', colorAlpha: 100, imagePath: '', imageMode: 'cover' },
  output: { width: 1920, height: 1080, displayId: null, chroma: false, ndi: false },
  transitions: { intro: 'fade', outro: 'fade', durationMs: 450 },
  ui: { themeId: 'sanctuary' },
};

// Opens the console with the stand-in back end. options: styles, state, displays, ndi,
// profiles, fonts, translations, books (each replacing the default), query, viewport, init
// (extra init script).
export async function openSettings(browser, server, options = {}) {
  const page = await browser.newPage({ viewport: options.viewport || { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await installTransport(page, DEFAULT_REPLIES, []);
  await page.addInitScript(backend, {
    styles: options.styles || STYLES,
    state: options.state || { translationId: 'eng_kjv', bookmarks: [], history: [] },
    displays: options.displays || DISPLAYS,
    ndi: options.ndi || { available: false, loadError: RECORDED.ndiStatus.loadError },
    profiles: options.profiles || {},
    fonts: options.fonts || ['Georgia', 'Inter', 'Open Sans'],
    translations: options.translations || TRANSLATIONS,
    books: options.books || BOOKS,
    recorded: RECORDED,
  });
  if (options.init) await page.addInitScript(options.init, options.initArg);
  await page.goto(`${server.url}/index.html${options.query ?? ''}`);
  await page.waitForFunction(() => window.App && window.App.ready);
  await page.evaluate(() => window.App.ready);
  return { page, errors };
}

export async function calls(page, channel) {
  return page.evaluate((ch) => window.__ipc.calls.filter((c) => !ch || c.channel === ch), channel);
}

export async function resetCalls(page) {
  await page.evaluate(() => { window.__ipc.calls.length = 0; });
}
