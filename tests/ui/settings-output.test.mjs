// The Settings tab's Output pane against a stand-in back end: the display box, the show
// button, the output size, chroma key and network video, and the one-at-a-time writing of the
// styles document while a slider moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openSettings, calls, resetCalls, DISPLAYS, STYLES } from './support/settings-backend.mjs';
import { recorded } from './support/recorded.mjs';

openPerFile();

const pane = (page) => page.evaluate(() => ({
  options: Array.from(document.querySelectorAll('#display-select option')).map((o) => [o.value, o.textContent]),
  target: document.getElementById('display-select').value,
  button: document.getElementById('toggle-live-btn').textContent,
  status: document.getElementById('status-bar').textContent,
  ndiLine: document.getElementById('ndi-status').textContent,
  ndiDisabled: document.getElementById('ndi-toggle').disabled,
  ndiChecked: document.getElementById('ndi-toggle').checked,
}));

async function choose(page, value) {
  await page.selectOption('#display-select', value);
}

async function showSettings(page) {
  await page.click('#main-tabs [data-bs-target="#tab-settings"]');
}

test('the display box lists None, the virtual window and every display, with the stored one chosen', async () => {
  const styles = { ...STYLES, output: { ...STYLES.output, displayId: 2222 } };
  const { page, errors } = await openSettings(browser, server, { styles });
  const seen = await pane(page);
  assert.deepEqual(seen.options, [
    ['', 'None'], ['virtual', 'Virtual output window (movable/resizable)'],
    ['1111', 'Display 1: HDMI-1 — 1920×1080 (Primary)'], ['2222', 'Display 2 — 1280×720'],
  ]);
  assert.equal(seen.target, '2222');
  assert.equal(seen.button, 'Show live output');
  assert.equal(await page.inputValue('#output-width'), '1920');
  assert.equal(await page.evaluate(() => window.__appSettingsReady), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a remembered display that is not connected stays chosen instead of being forgotten', async () => {
  const styles = { ...STYLES, output: { ...STYLES.output, displayId: 9999 } };
  const { page } = await openSettings(browser, server, { styles });
  const seen = await pane(page);
  assert.equal(seen.target, '9999');
  assert.deepEqual(seen.options.at(-1), ['9999', 'Display 9999 (not connected)']);
  const doc = await page.evaluate(() => window.Settings.stylesFromForm());
  assert.equal(doc.output.displayId, 9999);
  await page.close();
});

test('show live output: refused without a target, then follows the back end for a display and the virtual window', async () => {
  const { page } = await openSettings(browser, server);
  await showSettings(page);
  await resetCalls(page);
  await page.click('#toggle-live-btn');
  let seen = await pane(page);
  assert.equal(seen.status, 'Select an output target first, or choose Virtual output window.');
  assert.equal((await calls(page, 'toggle-live-window')).length, 0);

  await choose(page, '1111');
  await page.waitForFunction(() => window.__backend.live.displayId === 1111);
  await page.click('#toggle-live-btn');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Hide live output');
  assert.deepEqual((await calls(page, 'toggle-live-window')).map((c) => c.args), [[true]]);
  // The choice is written through with the rest of the form.
  await page.waitForFunction(() => window.__backend.styles.output.displayId === 1111);

  await page.click('#toggle-live-btn');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Show live output');

  await choose(page, 'virtual');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Hide virtual output');
  await choose(page, '');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Show live output');
  assert.equal(await page.evaluate(() => window.__backend.styles.output.displayId), null);
  await page.close();
});

test('a failed show resets the button and says why; an unconnected display keeps the previous target', async () => {
  const { page } = await openSettings(browser, server);
  await showSettings(page);
  await choose(page, '1111');
  await page.waitForFunction(() => window.__backend.live.displayId === 1111);
  await page.evaluate(() => { window.__backend.fail['toggle-live-window'] = 'The virtual window could not be shown.'; });
  await page.click('#toggle-live-btn');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'The virtual window could not be shown.');
  assert.equal((await pane(page)).button, 'Show live output');
  await page.evaluate(() => { delete window.__backend.fail['toggle-live-window']; });
  await page.click('#toggle-live-btn');   // the wish went back to hidden, so this shows again
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Hide live output');

  // The display went away between listing and choosing.
  await page.evaluate(() => { window.__backend.displays = window.__backend.displays.slice(0, 1); });
  await choose(page, '2222');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Selected display is not connected.');
  assert.equal((await pane(page)).target, '1111');
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => window.__backend.styles.output.displayId), 1111);
  await page.close();
});

test('a display the settings could not keep is chosen for this session, and the status line says it was not saved', async () => {
  const { page } = await openSettings(browser, server);
  await showSettings(page);
  await page.evaluate(() => { window.__backend.settingsFull = true; });
  await choose(page, '2222');
  const refusal = recorded('displays.chosen-not-saved').notSaved;
  assert.match(refusal, /^This change was not saved: /);
  const label = await page.evaluate(() => document.querySelector('#display-select option[value="2222"]').textContent);
  await page.waitForFunction((want) => document.getElementById('status-bar').textContent === want,
    `Output target: ${label}. Show live output to project on it. ${refusal} The choice holds until the app closes.`,
    { timeout: 10000 });
  assert.equal((await pane(page)).target, '2222');
  await page.close();
});

test('apply dimensions resizes; a typed size alone is only stored; chroma is sent and stored', async () => {
  const { page } = await openSettings(browser, server);
  await showSettings(page);
  await resetCalls(page);
  await page.fill('#output-width', '1280');
  await page.fill('#output-height', '720');
  await page.waitForFunction(() => window.__backend.styles.output.height === 720);
  assert.equal((await calls(page, 'resize-live-output')).length, 0);
  await page.click('#apply-output-size-btn');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'resize-live-output'));
  assert.deepEqual((await calls(page, 'resize-live-output'))[0].args, [1280, 720]);

  await page.click('#chroma-toggle');
  await page.waitForFunction(() => window.__backend.styles.output.chroma === true);
  assert.deepEqual((await calls(page, 'toggle-chroma')).map((c) => c.args), [[true]]);
  await page.close();
});

test('the NDI line and switch: unavailable, refused start, a running stream', async () => {
  const { page } = await openSettings(browser, server);
  let seen = await pane(page);
  assert.equal(seen.ndiLine, `NDI: unavailable (${recorded('refusals.ndi-status').loadError})`);
  assert.equal(seen.ndiDisabled, true);
  await page.close();

  const ready = await openSettings(browser, server, { ndi: { available: true } });
  seen = await pane(ready.page);
  assert.equal(seen.ndiLine, 'NDI: available (streams Live Output)');
  assert.equal(seen.ndiDisabled, false);
  await showSettings(ready.page);
  await ready.page.click('#ndi-toggle');
  await ready.page.waitForFunction(() => document.getElementById('ndi-status').textContent === 'NDI: Live Output → Selvane Bible App');
  assert.equal((await pane(ready.page)).status, 'NDI streaming Live Output as Selvane Bible App');
  await ready.page.waitForFunction(() => window.__backend.styles.output.ndi === true);

  // The runtime goes missing: the start is refused, the switch unticks and the reason shows.
  await ready.page.click('#ndi-toggle');
  await ready.page.waitForFunction(() => window.__backend.styles.output.ndi === false);
  const gone = recorded('refusals.ndi-status').loadError;
  await ready.page.evaluate((why) => { window.__backend.ndi.available = false; window.__backend.ndi.loadError = why; }, gone);
  await ready.page.click('#ndi-toggle');
  await ready.page.waitForFunction((t) => document.getElementById('status-bar').textContent === t,
    recorded('refusals.ndi-unavailable').__reject);
  seen = await pane(ready.page);
  assert.equal(seen.ndiChecked, false);
  assert.equal(seen.ndiDisabled, true);
  await ready.page.close();
});

test('fast edits keep one set-styles in flight and end with the last value stored', async () => {
  const { page } = await openSettings(browser, server);
  await showSettings(page);
  // Hold every write for a moment, as a busy back end would.
  await page.evaluate(() => {
    const inner = window.__ipc.handler;
    window.__inFlight = 0;
    window.__maxInFlight = 0;
    window.__ipc.handler = (channel, args) => {
      if (channel !== 'set-styles') return inner(channel, args);
      window.__inFlight += 1;
      window.__maxInFlight = Math.max(window.__maxInFlight, window.__inFlight);
      return new Promise((ok) => setTimeout(ok, 5)).then(() => {
        window.__inFlight -= 1;
        return inner(channel, args);
      });
    };
  });
  await resetCalls(page);
  await page.evaluate(() => {
    const box = document.getElementById('output-width');
    for (let i = 1; i <= 300; i++) {
      box.value = String(1000 + i);
      box.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await page.waitForFunction(() => window.__backend.styles.output.width === 1300);
  await page.waitForTimeout(100);
  const writes = await calls(page, 'set-styles');
  assert.equal(await page.evaluate(() => window.__maxInFlight), 1);
  assert.ok(writes.length <= 3, `${writes.length} writes`);
  assert.equal(writes.at(-1).args[0].output.width, 1300);
  assert.equal(await page.evaluate(() => window.__backend.styles.output.width), 1300);
  assert.equal(await page.inputValue('#output-width'), '1300');
  await page.close();
});

// The back end's question (served from its recording) with the console on Display 1.
const COVERS_CONSOLE = new RegExp('Live output would cover Display 1 \\(HDMI-1\\), where this console is, and the console '
  + 'would move to Display 2, where the congregation may see it\\. Move live output and the console\\?');

test('while projecting, the console\'s own display is taken only after the operator says yes', async () => {
  const { page } = await openSettings(browser, server);
  await page.evaluate(() => { window.__backend.consoleOn = 1111; });
  await showSettings(page);
  await choose(page, '2222');
  await page.waitForFunction(() => window.__backend.live.displayId === 2222);
  await page.click('#toggle-live-btn');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Hide live output');
  await resetCalls(page);

  await choose(page, '1111');
  await page.waitForSelector('.app-dialog');
  assert.match(await page.textContent('.app-dialog'), COVERS_CONSOLE);
  await page.click('.app-dialog-cancel');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent.startsWith('Output target not changed'));
  assert.equal((await pane(page)).target, '2222');
  assert.deepEqual((await calls(page, 'set-live-display')).map((c) => c.args), [[1111]]);
  assert.equal(await page.evaluate(() => window.__backend.live.displayId), 2222);

  await choose(page, '1111');
  await page.click('.app-dialog button:has-text("Move live output and the console")');
  await page.waitForFunction(() => window.__backend.live.displayId === 1111);
  assert.deepEqual((await calls(page, 'set-live-display')).map((c) => c.args), [[1111], [1111], [1111, true]]);
  await page.waitForFunction(() => document.getElementById('status-bar').textContent
    === 'Output target: Display 1: HDMI-1 — 1920×1080 (Primary). Live output is projecting there.');

  // None while projecting: the status says it is off now.
  await choose(page, '');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Output target: None. Live output is off.');
  await page.close();
});

test('showing live on the console\'s own display is asked first; the status line says what each click did', async () => {
  const { page } = await openSettings(browser, server);
  await page.evaluate(() => { window.__backend.consoleOn = 1111; });
  await showSettings(page);
  await choose(page, '1111');
  await page.waitForFunction(() => window.__backend.live.displayId === 1111);
  await resetCalls(page);

  await page.click('#toggle-live-btn');
  await page.waitForSelector('.app-dialog');
  assert.match(await page.textContent('.app-dialog'), COVERS_CONSOLE);
  await page.click('.app-dialog-cancel');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent
    === 'Live output not shown: the console stays where it is.');
  assert.equal((await pane(page)).button, 'Show live output');
  assert.equal(await page.evaluate(() => window.__backend.live.shown), false);

  await page.click('#toggle-live-btn');
  await page.click('.app-dialog button:has-text("Move live output and the console")');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Hide live output');
  assert.deepEqual((await calls(page, 'toggle-live-window')).map((c) => c.args), [[true], [true], [true, true]]);
  assert.equal((await pane(page)).status, 'Output target: Display 1: HDMI-1 — 1920×1080 (Primary). Live output is projecting there.');

  await page.click('#toggle-live-btn');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Show live output');
  assert.equal((await pane(page)).status, 'Output target: Display 1: HDMI-1 — 1920×1080 (Primary). Show live output to project on it.');
  await page.close();
});

test('an unplugged display keeps its name, marked not connected; showing on it says so under the button', async () => {
  const { page } = await openSettings(browser, server);
  await showSettings(page);
  await choose(page, '2222');
  await page.waitForFunction(() => window.__backend.live.displayId === 2222);
  const hint = () => page.evaluate(() => {
    const h = document.getElementById('live-output-hint');
    return h.hidden ? null : h.textContent;
  });
  assert.equal(await hint(), null);

  const unplug = () => page.evaluate(() => {
    window.__backend.displays = window.__backend.displays.slice(0, 1);
    window.__selvane__._emit('displays-changed', null);
  });
  await unplug();
  await page.waitForFunction(() => document.querySelector('#display-select option[value="2222"]').textContent.endsWith('(not connected)'));
  assert.deepEqual((await pane(page)).options.at(-1), ['2222', 'Display 2 — 1280×720 (not connected)']);
  assert.equal((await pane(page)).target, '2222');

  await page.click('#toggle-live-btn');
  const sentence = 'The chosen display is not connected. Connect it, or choose another output target.';
  await page.waitForFunction((text) => document.getElementById('status-bar').textContent === text, sentence);
  assert.equal(await hint(), sentence);
  assert.equal((await pane(page)).button, 'Show live output');

  // Plugged in again: named as a connected display at once, and shown on request.
  await page.evaluate((displays) => {
    window.__backend.displays = displays;
    window.__selvane__._emit('displays-changed', null);
  }, DISPLAYS);
  await page.waitForFunction(() => document.querySelector('#display-select option[value="2222"]').textContent === 'Display 2 — 1280×720');
  // The sentences follow: the display is back, nothing is projecting yet.
  assert.equal(await hint(), null);
  assert.equal((await pane(page)).status, 'Display 2 — 1280×720 is connected again. Show live output to project on it.');
  await page.click('#toggle-live-btn');
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Hide live output');
  assert.equal(await hint(), null);

  // Unplugged while projecting, shown in vain, then back with live on it (as the back end tells).
  await unplug();
  await page.evaluate(() => window.__selvane__._emit('live-output-changed',
    { visible: false, displayId: 2222, projecting: false, previewing: false, virtual: false, ndiActive: false, message: null }));
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Show live output');
  await page.click('#toggle-live-btn');
  await page.waitForFunction((text) => document.getElementById('status-bar').textContent === text, sentence);
  assert.equal(await hint(), sentence);
  await page.evaluate(() => window.__selvane__._emit('live-output-changed',
    { visible: true, displayId: 2222, projecting: true, previewing: false, virtual: false, ndiActive: false, message: null }));
  await page.waitForFunction(() => document.getElementById('toggle-live-btn').textContent === 'Hide live output');
  assert.equal(await hint(), null);
  await page.close();
});
