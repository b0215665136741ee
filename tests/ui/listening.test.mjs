// The console's speech handling on the stand-in back end: spots and final transcripts acting on
// the workspace one at a time, the repeat rule, voice commands, and the audio input controls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, resetCalls } from './support/workspace-backend.mjs';
import { emit } from './support/transport.mjs';

openPerFile();

const LISTENING = { audioReadScriptureEnabled: true, audioVoiceSearchEnabled: false };

const spot = (bookId, chapter, verse) => ({ bookId, chapter, verse, verseEnd: null, source: 'Reference', key: `${bookId}.${chapter}.${verse}` });
const heard = (text, inBook = null) => ({ text, final: true, inBook });

// Waits until every queued voice action has settled.
const idle = (page) => page.evaluate(() => window.NativeSpeech.enqueue(() => {}));

async function sent(page, channel) {
  return page.evaluate((ch) => window.__ipc.calls.filter((c) => c.channel === ch).map((c) => {
    const p = c.args[0] || {};
    return `${p.bookId} ${p.chapter}:${p.verse}`;
  }), channel);
}

const channels = (page, name) => page.evaluate((n) => window.__ipc.calls.filter((c) => c.channel === n).length, name);
const statusBar = (page) => page.textContent('#status-bar');

test('spots heard in quick succession navigate one at a time, in order', async () => {
  const { page, errors } = await openConsole(browser, server, { state: LISTENING });
  // Hold every chapter load until the test lets it go.
  await page.evaluate(() => {
    const inner = window.__ipc.handler;
    window.__gates = [];
    window.__ipc.handler = (channel, args) => {
      if (channel !== 'get-chapter') return inner(channel, args);
      return new Promise((resolve) => window.__gates.push(() => resolve(inner(channel, args))));
    };
  });
  await emit(page, 'speech-spot', spot('ROM', 8, 28));
  await emit(page, 'speech-spot', spot('GEN', 1, 3));
  await page.waitForFunction(() => window.__gates.length === 1);
  // The second spot waits for the first navigation to finish.
  await new Promise((ok) => setTimeout(ok, 200));
  assert.equal(await page.evaluate(() => window.__gates.length), 1);
  await page.evaluate(() => window.__gates.shift()());
  await page.waitForFunction(() => window.__gates.length === 1);
  await page.evaluate(() => window.__gates.shift()());
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-preview'), ['ROM 8:28', 'GEN 1:3']);
  assert.deepEqual(await sent(page, 'send-to-live'), []);
  const log = await page.evaluate(() => AppState.audioRecognitionHistory.filter((e) => e.kind === 'Scripture').map((e) => e.text));
  assert.deepEqual(log, ['Genesis 1:3', 'Romans 8:28']);
  assert.equal(await statusBar(page), 'Preview: Genesis 1:3 (stream)');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a repeat within 1500 ms is ignored, a spot after it navigates again', async () => {
  const { page } = await openConsole(browser, server, { state: LISTENING, clock: true });
  // Time moves only when the test says so.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await emit(page, 'speech-spot', spot('ROM', 8, 28));
  await emit(page, 'speech-spot', spot('ROM', 8, 28));
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-preview'), ['ROM 8:28']);
  // Cleared from the screen: only the time rule holds it back now.
  await page.evaluate(() => window.Home.clearScreen());
  await page.clock.runFor(1000);
  await emit(page, 'speech-spot', spot('ROM', 8, 28));
  await idle(page);
  assert.equal((await sent(page, 'send-to-preview')).length, 1);
  await page.clock.runFor(600);
  await emit(page, 'speech-spot', spot('ROM', 8, 28));
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-preview'), ['ROM 8:28', 'ROM 8:28']);
  // The verse already in preview is not sent again, however late.
  await page.clock.runFor(5000);
  await emit(page, 'speech-spot', spot('ROM', 8, 28));
  await idle(page);
  assert.equal((await sent(page, 'send-to-preview')).length, 2);
  await page.close();
});

test('spots: live mode goes live, unknown books and reading off do nothing, a missing verse is 1', async () => {
  const { page } = await openConsole(browser, server, { state: { ...LISTENING, goStraightToLive: true } });
  await emit(page, 'speech-spot', spot('JHN', 3, 16));
  await emit(page, 'speech-spot', spot('XYZ', 1, 1));
  await emit(page, 'speech-spot', { ...spot('ROM', 2, null), verse: null });
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-live'), ['JHN 3:16', 'ROM 2:1']);
  await page.evaluate(() => { AppState.audioReadScriptureEnabled = false; });
  await emit(page, 'speech-spot', spot('GEN', 1, 1));
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-live'), ['JHN 3:16', 'ROM 2:1']);
  await page.close();
});

test('a failed voice action is logged and the next one still runs', async () => {
  const { page } = await openConsole(browser, server, { state: LISTENING });
  const logged = [];
  page.on('console', (m) => { if (m.type() === 'error') logged.push(m.text()); });
  await page.evaluate(() => window.NativeSpeech.enqueue(() => { throw new Error('boom'); }));
  await emit(page, 'speech-spot', spot('ROM', 8, 28));
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-preview'), ['ROM 8:28']);
  assert.ok(logged.some((t) => t.startsWith('Voice action failed:')), logged.join('\n'));
  await page.close();
});

test('final transcripts: commands, the open book, translations and topic requests', async () => {
  const { page } = await openConsole(browser, server, { state: LISTENING });
  // The chapter on screen is John 3 (stored position); contextual verses stay in it.
  await emit(page, 'speech-heard', heard('verse 11'));
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-preview'), ['JHN 3:11']);

  // 'verse 15' with the open book found by the back end wins over any command reading.
  await emit(page, 'speech-heard', heard('next verse 15', { chapter: null, verse: 15 }));
  await idle(page);
  assert.deepEqual((await sent(page, 'send-to-preview')).slice(-1), ['JHN 3:15']);

  await emit(page, 'speech-heard', heard('next verse next verse next verse'));
  await idle(page);
  assert.deepEqual((await sent(page, 'send-to-preview')).slice(-1), ['JHN 3:16']);

  // Ordinary speech that only looks like a command does nothing: no clear, no step, no switch.
  await resetCalls(page);
  const position = () => page.evaluate(() => [AppState.lastBookId, AppState.lastChapter, AppState.lastVerse].join(' '));
  const before = await position();
  for (const text of ['it is clearly written', 'the nuclear option', 'wrapped in a blanket', 'unclear', 'the king came in', 'version',
    'it is clear that God loves you', 'a blank page', 'the next chapter of your life begins today',
    'in the previous verse Paul says', 'God makes all things new', 'a new heart I will give you',
    'the King James translators worked hard', 'we use the World English Bible at home',
    'in the last chapter of his life Paul wrote', 'read the last verse again', "let's read the last verse again please"]) {
    await emit(page, 'speech-heard', heard(text));
  }
  await idle(page);
  assert.equal(await channels(page, 'clear-output'), 0);
  assert.equal(await channels(page, 'send-to-preview'), 0);
  assert.equal(await channels(page, 'send-to-live'), 0);
  assert.equal(await page.evaluate(() => AppState.translationId), 'eng_kjv');
  assert.equal(await position(), before);

  await emit(page, 'speech-heard', heard('blank screen'));
  await idle(page);
  assert.equal(await channels(page, 'clear-output'), 1);
  assert.equal(await statusBar(page), 'Voice: cleared output');

  await emit(page, 'speech-heard', heard('take live'));
  await idle(page);
  assert.equal(await statusBar(page), 'Nothing in preview to send live.');
  assert.equal(await channels(page, 'send-to-live'), 0);

  await emit(page, 'speech-heard', heard('switch to the world english bible'));
  await idle(page);
  assert.equal(await page.evaluate(() => AppState.translationId), 'eng_web');
  assert.equal(await statusBar(page), 'Voice: switched to WEB');
  await emit(page, 'speech-heard', heard('use king james'));
  await idle(page);
  assert.equal(await page.evaluate(() => AppState.translationId), 'eng_kjv');
  await emit(page, 'speech-heard', heard('switch to nkjv'));
  await idle(page);
  assert.equal(await page.evaluate(() => AppState.translationId), 'eng_kjv');

  await page.evaluate(() => { AppState.goStraightToLive = true; });
  await emit(page, 'speech-heard', heard('preview mode'));
  await idle(page);
  assert.equal(await page.evaluate(() => AppState.goStraightToLive), false);
  assert.equal(await statusBar(page), 'Voice: preview mode — press Enter to go live.');

  await emit(page, 'speech-heard', heard('last chapter of john'));
  await idle(page);
  assert.deepEqual((await sent(page, 'send-to-preview')).slice(-1), ['JHN 21:1']);
  await emit(page, 'speech-heard', heard('last verse'));
  await idle(page);
  assert.deepEqual((await sent(page, 'send-to-preview')).slice(-1), ['JHN 21:31']);
  const newest = await page.evaluate(() => AppState.audioRecognitionHistory.find((e) => e.kind === 'Heard').text);
  assert.equal(newest, 'last verse');
  // "Of the chapter" is the open chapter; asking for a verse again never goes to the chapter's end.
  for (const text of ['verse 5', 'go to the last verse of the chapter', 'verse 7', 'read the last verse again']) {
    await emit(page, 'speech-heard', heard(text));
  }
  await idle(page);
  assert.deepEqual((await sent(page, 'send-to-preview')).slice(-3), ['JHN 21:5', 'JHN 21:31', 'JHN 21:7']);
  await page.close();
});

test('a heard verse or chapter that does not exist says so and moves, logs and shows nothing', async () => {
  const { page } = await openConsole(browser, server, { state: LISTENING });
  await emit(page, 'speech-heard', heard('verse 16'));
  await idle(page);
  assert.deepEqual(await sent(page, 'send-to-preview'), ['JHN 3:16']);
  await resetCalls(page);
  const shown = () => page.evaluate(() => ({
    position: [AppState.lastBookId, AppState.lastChapter, AppState.lastVerse].join(' '),
    fields: ['book-quick-input', 'chapter-input', 'verse-input'].map((id) => document.getElementById(id).value).join(' '),
    label: document.getElementById('position-label').textContent,
    scripture: AppState.audioRecognitionHistory.filter((e) => e.kind === 'Scripture').map((e) => e.text),
  }));
  const before = await shown();
  // John has 21 chapters, each of 31 verses in the stand-in.
  for (const text of ['verse 200', 'chapter 999', 'chapter 22 verse 1', '3 40']) {
    await emit(page, 'speech-heard', heard(text));
    await idle(page);
    assert.equal(await statusBar(page), 'Verse not found', text);
  }
  assert.deepEqual(await shown(), before);
  // Stepping past the last chapter is the same.
  await emit(page, 'speech-heard', heard('last chapter'));
  await idle(page);
  await resetCalls(page);
  const atEnd = await shown();
  await emit(page, 'speech-heard', heard('next chapter'));
  await idle(page);
  assert.equal(await statusBar(page), 'Verse not found');
  assert.deepEqual(await shown(), atEnd);
  assert.deepEqual(atEnd.scripture, ['John 21:1', ...before.scripture]);
  assert.equal(before.position, 'JHN 3 16');
  assert.equal(before.fields, 'John 3 16');
  assert.equal(await channels(page, 'send-to-preview'), 0);
  await page.close();
});

test('with scripture reading off, a heard request after the search cue runs a topic search', async () => {
  const { page } = await openConsole(browser, server, { state: { audioReadScriptureEnabled: false, audioVoiceSearchEnabled: true } });
  await emit(page, 'speech-heard', heard('switch to web'));
  await emit(page, 'speech-heard', heard('what does the bible say about the love of God.'));
  await idle(page);
  assert.equal(await page.evaluate(() => AppState.translationId), 'eng_kjv');
  const topic = await page.evaluate(() => window.__ipc.calls.filter((c) => c.channel === 'resolve-ai-search').map((c) => JSON.stringify(c.args)));
  assert.equal(topic.length, 1);
  assert.match(topic[0], /love of God/);
  assert.doesNotMatch(topic[0], /the love/);
  await page.close();
});

// ---------------------------------------------------------------- audio input controls

// The page without the browser's media interface, as on WebKitGTK, and a back end listing two
// microphones whose speech engine starts and stops.
function noMediaDevices() {
  Object.defineProperty(Navigator.prototype, 'mediaDevices', { configurable: true, get: () => undefined });
  const inner = window.__ipc.handler;
  window.__ipc.handler = (channel, args) => {
    if (channel === 'list-audio-inputs') return ['Built-in Microphone', 'NDI Audio'];
    if (channel === 'speech-start' && window.__startFails) return Promise.reject(window.__startFails);
    if (channel === 'speech-start' || channel === 'speech-stop') return { ok: true };
    return inner(channel, args);
  };
}

test('device boxes list the back end inputs without the media interface, network inputs first', async () => {
  const { page, errors } = await openConsole(browser, server, {
    state: { audioInputEnabled: false, audioInputDeviceId: 'Gone Mic', audioInputDeviceLabel: 'Gone Mic' },
    init: noMediaDevices,
  });
  const box = await page.evaluate(() => {
    const select = document.getElementById('home-audio-input-select');
    return { disabled: select.disabled, options: Array.from(select.options).map((o) => [o.value, o.textContent]) };
  });
  assert.equal(box.disabled, false);
  assert.deepEqual(box.options, [['', 'Default input'], ['NDI Audio', 'NDI Audio (NDI/Network)'], ['Built-in Microphone', 'Built-in Microphone']]);
  // The saved microphone is no longer listed: forgotten, the default input is used.
  assert.deepEqual(await page.evaluate(() => [AppState.audioInputDeviceId, AppState.audioInputDeviceLabel]), ['', '']);

  await resetCalls(page);
  await page.selectOption('#home-audio-input-select', 'NDI Audio');
  await page.click('#home-audio-input-toggle');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'speech-start'));
  const start = await page.evaluate(() => window.__ipc.calls.filter((c) => c.channel === 'speech-start').map((c) => c.args));
  assert.deepEqual(start, [['NDI Audio']]);
  assert.equal(await page.textContent('#home-audio-source'), 'NDI Audio (NDI/Network)');
  assert.equal(await page.evaluate(() => window.__backend.state.audioInputDeviceLabel), 'NDI Audio');

  await page.click('#home-audio-input-toggle');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'speech-stop'));
  assert.equal(await page.textContent('#home-audio-source'), 'Disabled');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a failed start turns the switch back off and says why under it', async () => {
  const { page } = await openConsole(browser, server, { state: { audioInputEnabled: false }, init: noMediaDevices });
  // Off: the line under the switch points at the switch.
  assert.equal(await page.textContent('#home-audio-status'), 'Turn on Audio Input above to listen');
  const missing = 'The speech model “Whisper Small (English)” is not on this computer: download ggml-small.en.bin '
    + 'from https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin and put it in /data/stt-models.';
  await page.evaluate((text) => { window.__startFails = text; }, missing);
  await resetCalls(page);
  await page.click('#home-audio-input-toggle');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'speech-stop'));
  assert.equal(await statusBar(page), `Audio input error: ${missing}`);
  const off = () => page.evaluate(() => ({
    toggle: document.getElementById('home-audio-input-toggle').checked,
    enabled: AppState.audioInputEnabled,
    saved: window.__backend.state.audioInputEnabled,
    hint: document.getElementById('home-audio-status').textContent,
    source: document.getElementById('home-audio-source').textContent,
  }));
  assert.deepEqual(await off(), { toggle: false, enabled: false, saved: false, hint: missing, source: 'Disabled' });

  // Started, then the back end finds no microphone: the same.
  await page.evaluate(() => { window.__startFails = null; });
  await page.click('#home-audio-input-toggle');
  await page.waitForFunction(() => window.__ipc.calls.some((c) => c.channel === 'speech-start' && !window.__startFails)
    && AppState.audioInputEnabled && window.NativeSpeech.running);
  await emit(page, 'speech-status', { status: 'opening', detail: 'Opening the microphone.' });
  await emit(page, 'speech-status', { status: 'error', detail: 'No microphone found.' });
  assert.deepEqual(await off(), { toggle: false, enabled: false, saved: false, hint: 'No microphone found.', source: 'Disabled' });
  assert.equal(await statusBar(page), 'Audio input error: No microphone found.');
  await page.close();
});

test('the level meter scales by 400, clips from 95 %, and status events reach the status bar', async () => {
  const { page } = await openConsole(browser, server, { init: noMediaDevices });
  const meter = async (level) => {
    await emit(page, 'speech-level', level);
    return page.evaluate(() => ({
      value: document.getElementById('home-audio-meter-value').textContent,
      clip: document.querySelector('.home-audio-meter').classList.contains('is-clipping'),
      // As drawn: the share of the track the fill covers, at once (no gliding to it).
      drawn: Math.round((100 * document.getElementById('home-audio-meter-fill').getBoundingClientRect().width)
        / document.querySelector('.home-audio-meter').getBoundingClientRect().width),
    }));
  };
  assert.deepEqual(await meter(0.3), { value: '100%', clip: true, drawn: 100 });
  assert.deepEqual(await meter(0.24), { value: '96%', clip: true, drawn: 96 });
  assert.deepEqual(await meter(0.2), { value: '80%', clip: false, drawn: 80 });
  assert.deepEqual(await meter(0), { value: '0%', clip: false, drawn: 0 });

  // A level that changes nothing visible (silence, ten times a second) writes nothing, so the
  // console does not draw again; a new level writes only the fill and its value.
  await page.evaluate(() => {
    window.__meterWrites = [];
    new MutationObserver((records) => {
      for (const r of records) window.__meterWrites.push(r.attributeName || (r.target.id || r.target.parentNode.id));
    }).observe(document.querySelector('.right-panel-audio-body'), { subtree: true, attributes: true, childList: true, characterData: true });
  });
  const writes = () => page.evaluate(() => new Promise((ok) => setTimeout(() => ok(window.__meterWrites.splice(0)), 0)));
  await emit(page, 'speech-level', 0);
  await emit(page, 'speech-level', 0.001);
  assert.deepEqual(await writes(), []);
  await emit(page, 'speech-level', 0.1);
  assert.deepEqual((await writes()).sort(), ['home-audio-meter-value', 'style']);
  assert.equal(await page.textContent('#home-audio-status'), 'Listening');
  await emit(page, 'speech-status', { status: 'silent', detail: 'No sound from the microphone.' });
  assert.equal(await statusBar(page), 'Speech: No sound from the microphone.');
  await emit(page, 'speech-status', { status: 'listening', detail: 'Listening' });
  assert.equal(await statusBar(page), 'Speech: No sound from the microphone.');
  await page.close();
});

test('a call to applyAudioInput while one runs has no effect', async () => {
  const { page } = await openConsole(browser, server, { state: { audioInputEnabled: true }, init: noMediaDevices });
  await resetCalls(page);
  const starts = await page.evaluate(async () => {
    await Promise.all([window.AudioInput.applyAudioInput(), window.AudioInput.applyAudioInput()]);
    return window.__ipc.calls.filter((c) => c.channel === 'speech-start').length;
  });
  assert.equal(starts, 1);
  await page.close();
});
