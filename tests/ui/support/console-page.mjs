// Opens the console page (index.html) with the stand-in transport and optional stand-in
// page modules, and waits until its start sequence has finished. Channels without an answer
// here or in fresh-install.mjs are refused as the back end refuses an unknown channel.
import { installTransport } from './transport.mjs';

export const DEFAULT_REPLIES = {
  'get-app-state': { translationId: 'eng_kjv', bookmarks: [], history: [] },
  'get-styles': { ui: {}, output: { width: 1920, height: 1080 } },
  'get-app-info': { name: 'Selvane Bible App', version: '2.0.1', lastUpdated: null, poweredBy: 'Selvane Studio' },
  'set-app-state': { ok: true },
  // A library without translations: these pages test everything but the verse workspace.
  'get-translations': [],
  'get-books': [],
  'get-chapter': [],
  'get-bibles-overview': { bundledDbPath: '/opt/selvane-bible/bible.db', userBiblesDir: '/home/user/Documents/SelvaneBibles',
    builtin: [], installed: [], userFiles: [], remoteCatalogUrl: null },
  // The output commands answer nothing.
  'send-to-live': null,
  'send-to-preview': null,
  'clear-output': null,
  'clear-live-output': null,
  'clear-preview-output': null,
};

// options: replies (merged over the defaults), held (channels left pending), init (a function
// run before every page script), query ('?bootstrap=1' or ''), viewport, clock (install a
// paused page clock), waitReady (default true: wait for the start sequence to settle).
export async function openConsole(browser, server, options = {}) {
  const page = await browser.newPage({ viewport: options.viewport || { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  if (options.clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await installTransport(page, { ...DEFAULT_REPLIES, ...(options.replies || {}) }, options.held || []);
  if (options.init) await page.addInitScript(options.init, options.initArg);
  await page.goto(`${server.url}/index.html${options.query ?? ''}`);
  if (options.waitReady !== false && !options.clock) {
    await page.waitForFunction(() => window.App && window.App.ready);
    await page.evaluate(() => window.App.ready);
  }
  return { page, errors };
}
