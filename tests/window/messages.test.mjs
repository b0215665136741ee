// Hostile settings and messages in the real application: a config.json 100,000 levels deep, raw
// messages 100,000 levels deep, a 10,000-level value sent through "set-app-state", text cut
// inside an emoji, and NUL characters. Nothing crashes, nothing is lost silently, and the
// console says what it could not read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startApp, until } from './support/app.mjs';


const deep = (levels) => `${'['.repeat(levels)}${']'.repeat(levels)}`;

test('a deep config.json and deep or broken messages are refused with a sentence', async (t) => {
  const deepConfig = `{"translationId": "eng_web", "history": ${deep(100000)}}`;
  const app = await startApp({ files: { '.config/com.selvane.bible/config.json': deepConfig } });
  t.after(() => app.stop());

  // The console starts on the defaults and tells the operator why.
  await app.waitForWindow('main', (w) => w.visible, 90000);
  const notice = await until('the settings notice', () => app.eval('main', `
    const box = document.getElementById('settings-notice');
    return box && !box.hidden ? box.textContent : null`));
  assert.match(notice, /^Your settings could not be read \(config\.json is nested more than 64 levels deep\)/);
  const copies = readdirSync(app.configDir).filter((name) => name.startsWith('config.json.broken-'));
  assert.equal(copies.length, 1);
  assert.equal(await readFile(join(app.configDir, copies[0]), 'utf8'), deepConfig);
  assert.equal((await app.ipc('main', 'get-app-state')).translationId, 'eng_kjv');

  // A raw message 100,000 levels deep, as no bridge would send it.
  const raw = await app.eval('main', `
    const text = '{"channel":"set-app-state","args":[{"history":' + '['.repeat(100000) + ']'.repeat(100000) + '}]}';
    try { return { ok: true, value: await window.webkit.messageHandlers.ipc.postMessage(text) }; }
    catch (error) { return { ok: false, error: error.message }; }`);
  assert.deepEqual(raw, { ok: false, error: 'The request is nested more than 64 levels deep.' });

  // A 10,000-level value through the bridge is refused the same way, and nothing is stored.
  const before = await readFile(join(app.configDir, 'config.json'), 'utf8');
  await assert.rejects(app.eval('main', `
    let value = [];
    for (let i = 0; i < 10000; i++) value = [value];
    return await window.api.setAppState({ history: value })`), { message: /The request is nested more than 64 levels deep\./ });
  assert.equal(await readFile(join(app.configDir, 'config.json'), 'utf8'), before);

  // Text cut inside an emoji keeps the call; the broken half becomes U+FFFD.
  const label = await app.eval('main', `
    await window.api.setAppState({ audioInputDeviceLabel: 'Mic \\ud83d' });
    return (await window.api.getAppState()).audioInputDeviceLabel`);
  assert.equal(label, 'Mic \ufffd');

  // NUL characters are refused with a sentence, not searched for as everything.
  await assert.rejects(app.ipc('main', 'search-verses', 'eng_kjv', 'love\u0000'), {
    message: 'Text sent to the app must not contain NUL characters.',
  });

  // Still answering.
  assert.equal((await app.ipc('main', 'get-chapter', 'eng_kjv', 'JHN', 11))[34].text, 'Jesus wept.');
});
