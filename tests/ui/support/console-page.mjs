// Opens the console page (index.html) with the stand-in transport and optional stand-in
// page modules, and waits until its start sequence has finished. Channels without an answer
// here or in fresh-install.mjs are refused as the back end refuses an unknown channel.
import { installTransport } from './transport.mjs';
import { recorded } from './recorded.mjs';

// The stored state and styles are a fresh install's (fresh-install.mjs); the console's writes and
// the output commands answer as the back end does after start-up (recorded.mjs).
export const DEFAULT_REPLIES = {
  // A library without translations: these pages test everything but the verse workspace.
  'get-translations': recorded('library.no-translations'),
  'get-books': recorded('library.no-books'),
  'get-chapter': recorded('library.empty-chapter'),
  ...recorded('console'),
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
