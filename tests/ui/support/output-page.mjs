// Support for the output page and renderer tests: the default styles document, a stand-in
// bridge served in place of js/core/bridge.js (events are raised with window.__test.emit and every
// call is recorded in window.__test.calls), and a console-panes page for the console helpers.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

// The styles defaults come from the console's own table, js/settings/settings-schema.js as the build
// wrote it, so a test never drifts from what the back end starts with.
function loadSettingsSchema() {
  const window = {};
  const script = readFileSync(path.join(process.env.SELVANE_UI_DIR, 'js', 'settings', 'settings-schema.js'), 'utf8');
  vm.runInNewContext(script, { window });
  return window.SettingsSchema;
}
const settingsSchema = loadSettingsSchema();

export function defaultStyles() {
  // Copied into this realm: objects made inside the script's context fail deepStrictEqual.
  return JSON.parse(JSON.stringify(settingsSchema.defaults().styles));
}

// Deep-merges each section of `patch` over the defaults, like the back end's merge.
export function stylesWith(patch = {}) {
  const styles = defaultStyles();
  for (const [key, value] of Object.entries(patch)) {
    styles[key] = value && typeof value === 'object' && !Array.isArray(value) && styles[key]
      ? { ...styles[key], ...value } : value;
  }
  return styles;
}

// The stand-in bridge: the listen, invoke and send functions the output page uses.
const testBridge = `
(function () {
  const listeners = {};
  const t = window.__test = { calls: [], listeners, styles: window.__initialStyles || null,
    stylesDelayMs: window.__initialDelay || 0, live: window.__initialLive || null, liveHeld: Boolean(window.__liveHeld) };
  t.emit = (event, payload) => (listeners[event] || []).forEach((cb) => cb(payload));
  const listen = (event) => (cb) => { (listeners[event] = listeners[event] || []).push(cb); };
  window.api = {
    platform: 'linux',
    // A delay of 'held' keeps the answer back until the test calls __test.releaseStyles().
    getStyles: () => { t.calls.push(['get-styles']);
      return new Promise((ok) => {
        if (t.stylesDelayMs === 'held') t.releaseStyles = () => ok(t.styles);
        else setTimeout(() => ok(t.styles), t.stylesDelayMs);
      }); },
    // What is live now; with liveHeld the answer waits for __test.releaseLive().
    getLiveVerse: () => { t.calls.push(['get-live-verse']);
      return new Promise((ok) => {
        if (t.liveHeld) t.releaseLive = () => ok(t.live);
        else ok(t.live);
      }); },
    ndiPainted: () => { t.calls.push(['ndi-painted', performance.now()]); },
    onDisplayVerse: listen('display-verse'),
    onClearOutput: listen('clear-output'),
    onClearLiveOutput: listen('clear-live-output'),
    onStylesChanged: listen('styles-changed'),
    onToggleChroma: listen('toggle-chroma'),
  };
})();`;

const panesPage = `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="css/output-shared.css">
<style>body{margin:0} .output-frame{width:480px;height:270px}</style></head><body>
<div id="preview-frame" class="output-frame"><div class="output-inner">
  <div id="preview-ref" class="output-ref"></div><div id="preview-text" class="output-text"></div></div></div>
<div id="live-frame" class="output-frame"><div class="output-inner">
  <div id="live-ref" class="output-ref"></div><div id="live-text" class="output-text"></div></div></div>
<script src="js/core/color-utils.js"></script><script src="js/bible/scripture-text.js"></script>
<script src="js/settings/settings-schema.js"></script><script src="js/outputs/style-text-block.js"></script><script src="js/outputs/renderer.js"></script>
</body></html>`;

// With `clock`, the page's timers run on Playwright's clock, paused once the page has loaded
// (advance it with page.clock.runFor).
const CLOCK_START = Date.UTC(2026, 0, 1);

// Opens projection.html (with `query`, e.g. "?window=ndi") in a new page with the stand-in
// bridge; `styles` is what "get-styles" answers, `live` what "get-live-verse" answers (held back
// until window.__test.releaseLive() with `liveHeld`).
export async function openOutputPage(browser, base, { query = '?window=live', styles = defaultStyles(),
  stylesDelayMs = 0, clock = false, viewport = { width: 960, height: 540 }, live = null, liveHeld = false } = {}) {
  const page = await browser.newPage({ viewport });
  await page.route('**/js/core/bridge.js', (route) => route.fulfill({ contentType: 'text/javascript', body: testBridge }));
  await page.route('**/js/bible/biblical-terms.js', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await page.addInitScript(([s, d, l, h]) => {
    window.__initialStyles = s; window.__initialDelay = d; window.__initialLive = l; window.__liveHeld = h;
  }, [styles, stylesDelayMs, live, liveHeld]);
  if (clock) await page.clock.install({ time: CLOCK_START });
  await page.goto(`${base}/projection.html${query}`);
  if (clock) await page.clock.pauseAt(CLOCK_START + 5000);
  return page;
}

export async function openPanesPage(browser, base, { clock = false } = {}) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  await page.route('**/test-panes.html', (route) => route.fulfill({ contentType: 'text/html', body: panesPage }));
  if (clock) await page.clock.install({ time: CLOCK_START });
  await page.goto(`${base}/test-panes.html`);
  if (clock) await page.clock.pauseAt(CLOCK_START + 5000);
  return page;
}
