// The Settings tab in the real application: the operator chooses the projector display and
// turns the live output on from the Output pane, a verse sent live appears on the live window,
// and after a restart the chosen display is still the one selected.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';
import { openConsole as openMain } from './support/console.mjs';

// The console as soon as its settings tab has started (shown or still hidden behind the splash).
async function openConsole(app) {
  await openMain(app, { visible: false, windowMs: 120000, pageMs: 120000, what: 'the settings tab', readyMs: 120000, ready: `
    return !!window.Settings && document.getElementById('display-select').options.length > 2` });
  // The start sequence writes its own status lines; let it finish first.
  await app.eval('main', 'await window.App.ready; return true');
}

const outputPane = `return {
  target: document.getElementById('display-select').value,
  button: document.getElementById('toggle-live-btn').textContent,
  status: document.getElementById('status-bar').textContent,
}`;

const verse = {
  translationId: 'eng_kjv', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16,
  text: 'For God so loved the world',
};

test('display chosen and live turned on from the Output pane; the choice survives a restart', async (t) => {
  const first = await startApp({ screen: '1600x900x24' });
  t.after(() => first.stop());
  await openConsole(first);
  const [display] = await first.ipc('main', 'get-displays');

  // The operator opens Settings › Output, picks the display and shows the live output.
  await first.eval('main', `
    document.querySelector('#main-tabs [data-bs-target="#tab-settings"]').click();
    const box = document.getElementById('display-select');
    box.value = ${JSON.stringify(String(display.id))};
    box.dispatchEvent(new Event('change', { bubbles: true }));
    return true`);
  await until('the display remembered', async () =>
    (await first.ipc('main', 'get-live-output-state')).displayId === display.id);
  assert.equal((await first.window('live')).visible, false);   // chosen, not yet shown
  await first.eval('main', "document.getElementById('toggle-live-btn').click(); return true");
  const live = await first.waitForWindow('live', (w) => w.visible && w.width === 1600, 20000);
  assert.deepEqual([live.x, live.y, live.width, live.height], [0, 0, 1600, 900]);
  await until('the hide button', async () => (await first.eval('main', outputPane)).button === 'Hide live output');

  await first.ipc('main', 'send-to-live', verse);
  await until('the verse on the live window', () => first.eval('live',
    "return document.getElementById('reference').textContent === 'John 3:16'"));

  // The write-through that follows the choice keeps the display in the styles as well.
  await until('the styles to hold the display', async () =>
    (await first.ipc('main', 'get-styles')).output.displayId === display.id);
  const saved = JSON.parse(await readFile(join(first.configDir, 'config.json'), 'utf8'));
  assert.equal(saved.liveDisplayId, display.id);
  await first.stop();

  const second = await startApp({ screen: '1600x900x24', config: saved });
  t.after(() => second.stop());
  await openConsole(second);
  const pane = await second.eval('main', outputPane);
  assert.equal(pane.target, String(display.id));
  assert.equal(pane.button, 'Show live output');     // every start begins with nothing projected
  assert.equal((await second.window('live')).visible, false);
  await second.eval('main', "document.getElementById('toggle-live-btn').click(); return true");
  await second.waitForWindow('live', (w) => w.visible && w.width === 1600, 20000);
  await second.ipc('main', 'send-to-live', verse);
  await until('the verse on the live window after the restart', () => second.eval('live',
    "return document.getElementById('reference').textContent === 'John 3:16'"));
});

test('show live output with no target refuses with a sentence; the virtual window follows the button', async (t) => {
  const app = await startApp({ config: { styles: { output: { width: 800, height: 450 } } } });
  t.after(() => app.stop());
  await openConsole(app);

  await app.eval('main', "document.getElementById('toggle-live-btn').click(); return true");
  await until('the refusal', async () => (await app.eval('main', outputPane)).status
    === 'Select an output target first, or choose Virtual output window.');
  assert.equal((await app.window('live')).visible, false);

  await app.eval('main', `
    const box = document.getElementById('display-select');
    box.value = 'virtual';
    box.dispatchEvent(new Event('change', { bubbles: true }));
    return true`);
  const shown = await app.waitForWindow('virtual', (w) => w.visible, 20000);
  assert.deepEqual([shown.width, shown.height], [800, 450]);
  await until('the hide button', async () => (await app.eval('main', outputPane)).button === 'Hide virtual output');
  await app.eval('main', "document.getElementById('toggle-live-btn').click(); return true");
  await app.waitForWindow('virtual', (w) => !w.visible, 20000);
  await until('the show button', async () => (await app.eval('main', outputPane)).button === 'Show live output');
});
