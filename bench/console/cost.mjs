// What the running application costs in CPU, per process (the application and each web
// process), under Xvfb with software drawing. Run by hand after a build:
//
//   node bench/console/cost.mjs            # 30 s per case
//   BENCH_SECONDS=10 node bench/console/cost.mjs
//   SELVANE_APP=<other build>/selvane-bible BENCH_PAGES=build/ui node bench/console/cost.mjs
//                                          # another build, serving these pages before its own
// WEBKIT_DISABLE_COMPOSITING_MODE is handed on to the application when set.
//
// Cases, one after another in one start: listening on a silent microphone; listening while a
// sound with a moving level plays into it (the level meter moves); listening off with a text
// field focused (its caret blinks); listening off with nothing focused. The microphone is a
// private PulseAudio server's virtual microphone; the speech model is the weightless test model,
// so no recognition work hides the drawing cost.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startApp, until } from '../../tests/window/support/app.mjs';
import { machineLoad, movingLevelWav, printCpu, sample, sleep, startPulse, webProcessOfWindows } from './support.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS) || 30;
const MODELS = process.env.SELVANE_TEST_MODELS || fileURLToPath(new URL('../../tests/speech/assets', import.meta.url));
const SMALL = { file: 'for-tests-ggml-small.en.bin', size: 586836 };
const SILERO = { file: 'for-tests-silero-v6.2.0-ggml.bin', size: 885098 };

const pulse = await startPulse();
let app = null;
try {
  const models = '.local/share/com.selvane.bible/stt-models';
  app = await startApp({
    env: {
      PULSE_SERVER: pulse.env.PULSE_SERVER,
      ...(process.env.WEBKIT_DISABLE_COMPOSITING_MODE ? { WEBKIT_DISABLE_COMPOSITING_MODE: process.env.WEBKIT_DISABLE_COMPOSITING_MODE } : {}),
    },
    ...(process.env.BENCH_PAGES ? { pages: process.env.BENCH_PAGES } : {}),
    config: { audioInputEnabled: true, sttProvider: 'local-whisper', sttModel: 'small.en' },
    modelCatalog: { files: { 'small.en': { size: SMALL.size }, silero: { size: SILERO.size } } },
    files: {
      [`${models}/ggml-small.en.bin`]: await readFile(join(MODELS, SMALL.file)),
      [`${models}/ggml-silero-v5.1.2.bin`]: await readFile(join(MODELS, SILERO.file)),
    },
    screen: '1920x1080x24',
  });

  await app.waitForWindow('main', (w) => w.visible, 120000);
  await until('the splash to close', async () => (await app.window('splash')) === undefined, 60000);
  await until('the console to listen', () => app.eval('main',
    "return window.NativeSpeech && window.NativeSpeech.running && document.getElementById('home-audio-status').textContent === 'Listening'"), 60000);
  const load = machineLoad();
  const results = [];

  await sleep(3000);
  results.push(['listening, silent microphone', await sample(app.process.pid, SECONDS, app.serverPid)]);

  const wav = join(pulse.dir, 'moving.wav');
  await movingLevelWav(wav, SECONDS + 10);
  const player = pulse.play(wav);
  await until('the meter to move', () => app.eval('main', "return document.getElementById('home-audio-meter-value').textContent !== '0%'"), 20000);
  await app.eval('main', `window.__levels = []; window.api.onSpeech('speech-level', (l) => window.__levels.push(l)); return true`);
  results.push(['listening, moving level', await sample(app.process.pid, SECONDS, app.serverPid)]);
  const levels = await app.eval('main', 'return [window.__levels.length, new Set(window.__levels.map((l) => Math.round(l * 400))).size]');
  player.kill('SIGKILL');

  await app.eval('main', `await window.AudioInput.setAudioInputEnabled(false);
    const field = document.getElementById('book-quick-input'); field.focus(); return document.activeElement === field`);
  await sleep(3000);
  results.push(['not listening, a text field focused', await sample(app.process.pid, SECONDS, app.serverPid)]);

  await app.eval('main', 'document.activeElement.blur(); return true');
  await sleep(3000);
  results.push(['not listening, idle', await sample(app.process.pid, SECONDS, app.serverPid)]);
  // Told apart last, while the pages are quiet.
  const windows = await webProcessOfWindows(app, ['main', 'live']);
  console.log(`load before: ${load}`);
  console.log(`${SECONDS} s per case; per cent of one core`);
  for (const [title, rows] of results) printCpu(title, rows, windows, app.process.pid);
  console.log(`\nthe moving level: ${levels[0]} level reports, ${levels[1]} different meter readings`);
  console.log(`\nload after: ${machineLoad()}`);
} finally {
  if (app) await app.stop();
  await pulse.stop();
}
