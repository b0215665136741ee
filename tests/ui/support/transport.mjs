// The native object window.__selvane__ of the desktop shell, installed before any page script:
// the shell's own script (app/platform/transport.js) over a stand-in for WebKit's `ipc` message
// handler, which answers as the back end's dispatcher does. A channel nobody answers is refused
// with the dispatcher's sentence (as recorded from it, recorded.mjs), so a misspelt channel or a
// forgotten answer fails the test.
//
// In the page:
//   window.__ipc.calls            every request as {channel, args, argCount}, in order
//   window.__ipc.replies[channel] a fixed reply value, or {__reject: 'text'} to reject; it starts
//                                 with the fresh-install answers (fresh-install.mjs)
//   window.__ipc.held[channel]    true: the call stays pending until __ipc.settle(channel, ...)
//   window.__ipc.handler          optional (channel, args) => reply | Promise, consulted first;
//                                 undefined leaves the call to the fixed replies
// From the test: ipcCalls(page, channel?), settle(page, channel, value | {__reject}), emit(page, ...).
import { readFileSync } from 'node:fs';
import { FRESH_INSTALL } from './fresh-install.mjs';
import { recorded } from './recorded.mjs';

const shellScript = readFileSync(new URL('../../../app/platform/transport.js', import.meta.url), 'utf8');
// The console is the window "main" (opened with ?bootstrap=1), any other page the splash.
const labelExpression = "(new URLSearchParams(location.search).get('bootstrap') === '1' ? 'main' : 'splash')";
if (!shellScript.includes('@LABEL@')) throw new Error('app/platform/transport.js has no label marker');
const nativeScript = shellScript.replace('@LABEL@', labelExpression);

// The dispatcher's own answers for a channel no area serves: its refusal, recorded for the
// channel "@CHANNEL@", and the channels it answers in place of an area.
const { 'unknown-channel': unknownChannel, ...dispatcherAnswers } = recorded('dispatcher');
if (!unknownChannel.__reject?.includes('@CHANNEL@')) throw new Error('The recorded refusal does not name its channel');

// Runs in the page: the `ipc` message handler and window.__ipc.
function messageHandler({ replies, held, refusal, canned }) {
  const ipc = {
    calls: [],
    replies: { ...replies },
    held: Object.fromEntries(held.map((c) => [c, true])),
    pending: {},
    handler: null,
    settle(channel, value) {
      const list = ipc.pending[channel] || [];
      const next = list.shift();
      if (!next) return false;
      if (value && typeof value === 'object' && '__reject' in value) next.reject(value.__reject);
      else next.resolve(value);
      return true;
    },
  };
  window.__ipc = ipc;
  // The message handler answers with the reply as JSON text, or rejects with the back end's sentence.
  const sentence = (reason) => (reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason));
  const answer = (channel, args) => {
    if (ipc.held[channel]) {
      return new Promise((ok, fail) => {
        (ipc.pending[channel] = ipc.pending[channel] || []).push({ resolve: ok, reject: fail });
      });
    }
    if (typeof ipc.handler === 'function') {
      const value = ipc.handler(channel, args);
      if (value !== undefined) return value;
    }
    if (Object.prototype.hasOwnProperty.call(ipc.replies, channel)) {
      const fixed = ipc.replies[channel];
      if (fixed && typeof fixed === 'object' && '__reject' in fixed) return Promise.reject(fixed.__reject);
      return fixed;
    }
    // The dispatcher's answers for a channel no area serves.
    if (Object.prototype.hasOwnProperty.call(canned, channel)) return JSON.parse(JSON.stringify(canned[channel]));
    return Promise.reject(refusal.split('@CHANNEL@').join(channel));
  };
  const ipcHandler = {
    postMessage(text) {
      const { channel, args } = JSON.parse(text);
      ipc.calls.push({ channel, args: JSON.parse(JSON.stringify(args)), argCount: args.length });
      let reply;
      try {
        reply = answer(channel, args);
      } catch (error) {
        reply = Promise.reject(error);
      }
      return Promise.resolve(reply).then(
        (value) => JSON.stringify(value === undefined ? null : value),
        (reason) => { throw new Error(sentence(reason)); });
    },
  };
  Object.defineProperty(window, 'webkit', { value: { messageHandlers: { ipc: ipcHandler } }, configurable: false });
}

export async function installTransport(page, replies = {}, held = []) {
  await page.addInitScript(messageHandler, { replies: { ...FRESH_INSTALL, ...replies }, held,
    refusal: unknownChannel.__reject, canned: dispatcherAnswers });
  await page.addInitScript({ content: nativeScript });
}

export async function ipcCalls(page, channel) {
  return page.evaluate((ch) => window.__ipc.calls.filter((c) => !ch || c.channel === ch), channel);
}

export async function settle(page, channel, value) {
  return page.evaluate(([ch, v]) => window.__ipc.settle(ch, v), [channel, value]);
}

export async function emit(page, event, payload) {
  await page.evaluate(([e, p]) => window.__selvane__._emit(e, p), [event, payload]);
}
