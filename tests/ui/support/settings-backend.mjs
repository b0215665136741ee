// A stand-in back end for the Settings and Profiles tabs, answering over the native transport:
// the styles document merged one level deep as the settings store does, the application state,
// displays and the live-display state, the NDI status, system fonts, a profile library in page
// memory, and a small Bible library (two translations, a few books of 31-verse chapters).
//
// In the page: window.__backend.styles / .state / .live / .ndi / .profiles (name -> document),
// window.__backend.fail (channel -> rejection text), window.__backend.displays, and
// window.__backend.consoleOn (the id of the display the console is on, null by default: live is
// shown on it, or it is chosen while projecting, only with the confirmation).
import { installTransport } from './transport.mjs';
import { DEFAULT_REPLIES } from './console-page.mjs';

export const DISPLAYS = [
  { id: 1111, name: 'HDMI-1', label: 'Display 1: HDMI-1 — 1920×1080 (Primary)', bounds: { x: 0, y: 0, width: 1920, height: 1080 }, isPrimary: true },
  { id: 2222, name: null, label: 'Display 2 — 1280×720', bounds: { x: 1920, y: 0, width: 1280, height: 720 }, isPrimary: false },
];

function backend(init) {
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
  const summary = (name, doc) => ({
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
      if (!init.translations.some((t) => t.id === tid)) throw new Error(`Unknown translation: ${tid}`);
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
      return { ok: true };
    },
    'get-system-fonts': () => b.fonts,
    'get-displays': () => b.displays,
    'get-live-output-state': () => liveState(),
    'set-live-display': ([value, consoleMayMove]) => {
      let target = null;
      if (value === 'virtual') target = 'virtual';
      else if (typeof value === 'number' || (typeof value === 'string' && /^[+-]?\d+$/.test(value))) target = Number(value);
      if (typeof target === 'number' && !b.displays.some((d) => d.id === target)) {
        return { ...liveState(), ok: false, error: 'Selected display is not connected.', styles: b.styles };
      }
      if (liveState().projecting && target === b.consoleOn && target !== b.live.displayId && consoleMayMove !== true) {
        return { ...liveState(), ok: false, confirm: 'Live output would cover the console. Move it?', styles: b.styles };
      }
      remember(target);
      if (target === null) b.live.shown = false;
      if (target === 'virtual') b.live.shown = true;
      return { ...liveState(), ok: true, styles: b.styles };
    },
    'toggle-live-window': ([on, consoleMayMove]) => {
      if (on === true && b.live.displayId === b.consoleOn && !b.live.shown && consoleMayMove !== true
        && b.displays.some((d) => d.id === b.consoleOn)) {
        return { ...liveState(), ok: false, confirm: 'Live output would cover the console. Move it?' };
      }
      if (on === true && b.live.displayId === null) {
        b.live.shown = false;
        return { ...liveState(), ok: false, error: 'Select an output target first.' };
      }
      if (on === true && typeof b.live.displayId === 'number' && !b.displays.some((d) => d.id === b.live.displayId)) {
        return { ...liveState(), ok: false, error: 'The chosen display is not connected. Connect it, or choose another output target.' };
      }
      b.live.shown = on === true;
      return { ...liveState(), ok: true };
    },
    'resize-live-output': ([w, h]) => {
      b.styles = merge(b.styles, { output: { width: Math.trunc(w), height: Math.trunc(h) } });
      emit('styles-changed', b.styles);
      return { ok: true, styles: b.styles };
    },
    'toggle-chroma': ([on]) => {
      b.styles = merge(b.styles, { output: { chroma: on } });
      emit('styles-changed', b.styles);
      return null;
    },
    'get-ndi-status': () => ({ available: Boolean(b.ndi.available), active: Boolean(b.ndi.active),
      sourceName: b.ndi.active ? 'Selvane Bible App' : null, loadError: b.ndi.available ? null : b.ndi.loadError }),
    'toggle-ndi': ([on]) => {
      if (on === true) {
        if (!b.ndi.available) throw new Error(`NDI is unavailable: ${b.ndi.loadError}`);
        b.ndi.active = true;
        return { ok: true, active: true, sourceName: 'Selvane Bible App' };
      }
      b.ndi.active = false;
      return { ok: true, active: false };
    },
    'list-profile-summaries': () => Object.entries(b.profiles).map(([n, d]) => summary(n, d)),
    'list-profiles': () => Object.keys(b.profiles),
    'load-profile': ([name]) => {
      const key = String(name ?? '').trim();
      if (!key) return { ok: false, error: 'Profile name is required' };
      if (!(key in b.profiles)) return { ok: false, error: `Profile not found: ${key}` };
      return copy(b.profiles[key]);
    },
    'save-profile': ([doc]) => {
      if (!isObject(doc) || typeof doc.name !== 'string' || !doc.name.trim()) throw new Error('Profile name is required');
      const key = doc.name.trim();
      const now = '2026-03-01T09:05:07.000Z';
      const stored = { ...doc, createdAt: doc.createdAt ?? b.profiles[key]?.createdAt ?? now, updatedAt: now, savedAt: now };
      b.profiles[key] = stored;
      return { ok: true, profile: copy(stored) };
    },
    'delete-profile': ([name]) => {
      delete b.profiles[name];
      return { ok: true };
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
    ndi: options.ndi || { available: false, loadError: 'libndi.so was not found' },
    profiles: options.profiles || {},
    fonts: options.fonts || ['Georgia', 'Inter', 'Open Sans'],
    translations: options.translations || TRANSLATIONS,
    books: options.books || BOOKS,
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
