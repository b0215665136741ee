// What the model screens say in the real application, with downloads from the local HTTPS
// server held half way: the Speech tile of the model in use stays on it while another model
// downloads; a cancelled speech download stays said after the engine is checked again; the AI
// tile follows a new download after a cancelled one, and a download that fails its digest names
// the model.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';

import { until } from './support/app.mjs';
import { openConsole, showAiSystem } from './support/console.mjs';
import { sha256, startWithModels } from './support/model-server.mjs';

test('model screens tell the download that runs now, of their own model, and why the last one ended', async (t) => {
  const [vad, small, medium, part1, part2] = [50_000, 300_000, 400_000, 400_000, 20_000].map((n) => randomBytes(n));
  // Held transfers wait for the test, not for a stall limit. The AI model's first part is not the
  // catalogue's: the digest check refuses it.
  const { app, server } = await startWithModels(t, 600, { silero: ['/files/vad.bin', vad], 'small.en': ['/files/small.bin', small],
    'medium.en-q5_0': ['/gate/medium.bin', medium], 'qwen2.5-7b-instruct-1': ['/gate/part1.bin', part1, sha256('another file')],
    'qwen2.5-7b-instruct-2': ['/files/part2.bin', part2] });
  await openConsole(app, { pageMs: 90000, what: 'the console', readyMs: 120000, ready: 'return Boolean(window.App && window.App.ready)' });
  await showAiSystem(app);
  const tile = (kind) => app.eval('main', `
    const t = document.getElementById('ai-system-tile-${kind}');
    const b = t.querySelector('.ai-system-tile-download');
    return { state: t.querySelector('.ai-system-tile-state').textContent, detail: t.querySelector('.ai-system-tile-detail').textContent,
      button: b.hidden ? null : b.textContent + (b.disabled ? ' (disabled)' : '') };`);
  const said = () => app.eval('main', `return { hint: document.getElementById('stt-model-hint').textContent,
    status: document.getElementById('status-bar').textContent };`);
  const mediumRow = '#stt-model-list [data-model-id="medium.en-q5_0"]';
  const mediumAction = () => app.eval('main', `document.querySelector('${mediumRow} .model-row-action').click(); return true;`);

  // The console's first download makes Small the model in use.
  const smallReady = { state: 'Ready on this computer', detail: 'Whisper Small (English). Works without internet.', button: null };
  await until('Small ready on its tile', async () => {
    await app.eval('main', 'window.AiSystemLayout.refreshTiles(); return true;');
    return JSON.stringify(await tile('speech')) === JSON.stringify(smallReady);
  }, 120000);

  // Medium downloads, held half way: the Speech tile still speaks of Small.
  await mediumAction();
  await until('Medium downloading', () => app.eval('main',
    `return /^Downloading [1-9]\\d*%$/.test(document.querySelector('${mediumRow} .model-row-badge').textContent)`), 60000);
  assert.deepEqual(await tile('speech'), smallReady);

  // Cancelled from its row: the sentence stays once the engine has been checked again (the card
  // reads ready with the summary written just before the check announces itself).
  await mediumAction();
  const cancelled = 'Download cancelled for Whisper Medium (English).';
  await until('the cancel told', async () => (await said()).hint === cancelled, 30000);
  await until('the engine checked again', () => app.eval('main', `
    return document.getElementById('local-stt-preloader-title').textContent === 'Local Whisper ready'
      && document.getElementById('local-stt-preloader-detail').textContent === 'Whisper Small (English) is downloaded and ready.';`), 30000);
  assert.deepEqual(await said(), { hint: cancelled, status: cancelled });

  // The AI model: a download cancelled half way, then a new one that the tile follows.
  const qwen = { modelId: 'qwen2.5-7b-instruct' };
  const first = app.ipc('main', 'download-llm-model', qwen).then(() => null, (e) => e.message);
  await until('the AI download held', async () => /^Downloading [1-9]/.test((await tile('ai')).button || ''), 60000);
  await app.ipc('main', 'cancel-llm-model-download');
  assert.equal(await first, 'Download cancelled for Qwen 2.5 7B Instruct.');
  await until('the AI tile on the cancel', async () => (await tile('ai')).state === 'Download cancelled', 30000);
  const second = app.ipc('main', 'download-llm-model', qwen).then(() => null, (e) => e.message);
  const running = await until('the AI tile on the new download', async () => {
    const now = await tile('ai');
    return /^Downloading [1-9]\d*% \(disabled\)$/.test(now.button || '') && now;
  }, 60000);
  assert.deepEqual({ ...running, button: null },
    { state: 'Not downloaded', detail: 'Optional. Writes notes and answers questions on this computer.', button: null });

  // Let through, it fails its digest: said with the model's name.
  server.open('part1.bin');
  const refused = 'The downloaded file of Qwen 2.5 7B Instruct failed its integrity check.';
  assert.equal(await second, refused);
  await until('the AI tile on the failure', async () => {
    const now = await tile('ai');
    return now.state === 'Download failed' && now.detail === refused;
  }, 30000);
});
