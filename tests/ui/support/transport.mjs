// The native object window.__selvane__ of the desktop shell, installed before any page script:
// the shell's own script (app/platform/transport.js) over a stand-in for WebKit's `ipc` message
// handler, which answers as the back end's dispatcher does. A channel nobody answers is refused
// with the dispatcher's sentence (as recorded from it, recorded.mjs), so a misspelt channel or a
// forgotten answer fails the test.
//
// Every reply served, whether fixed, from a handler or settled, is held to what the real
// dispatcher answered on that channel when it was recorded (SHAPES, recorded.mjs): its members and
// their kinds, the items of its lists, its sentences and refusals word for word. A reply the back
// end never gave is refused to the page and fails the test that served it, so a test chooses
// among recorded cases, and a case it needs is recorded from the dispatcher, not written here.
//
// In the page:
//   window.__ipc.calls            every request as {channel, args, argCount}, in order
//   window.__ipc.replies[channel] a fixed reply value, or {__reject: 'text'} to reject; it starts
//                                 with the fresh-install answers (fresh-install.mjs)
//   window.__ipc.held[channel]    true: the call stays pending until __ipc.settle(channel, ...)
//   window.__ipc.handler          optional (channel, args) => reply | Promise, consulted first;
//                                 undefined leaves the call to the fixed replies
// From the test: ipcCalls(page, channel?), settle(page, channel, value | {__reject}), emit(page, ...).
import { appendFileSync, readFileSync } from 'node:fs';
import { FRESH_INSTALL } from './fresh-install.mjs';
import { recorded, SHAPES } from './recorded.mjs';

const shellScript = readFileSync(new URL('../../../app/platform/transport.js', import.meta.url), 'utf8');
// The console is the window "main" (opened with ?bootstrap=1), any other page the splash.
const labelExpression = "(new URLSearchParams(location.search).get('bootstrap') === '1' ? 'main' : 'splash')";
if (!shellScript.includes('@LABEL@')) throw new Error('app/platform/transport.js has no label marker');
const nativeScript = shellScript.replace('@LABEL@', labelExpression);

// The dispatcher's own answers for a channel no area serves: its refusal, recorded for the
// channel "@CHANNEL@", and the channels it answers in place of an area (what an arm that throws
// answers is no channel's own: recorded.mjs allows it on every channel).
const { 'unknown-channel': unknownChannel, 'arm-threw': _thrown, ...dispatcherAnswers } = recorded('dispatcher');
if (!unknownChannel.__reject?.includes('@CHANNEL@')) throw new Error('The recorded refusal does not name its channel');

// Channels whose replies some test still writes itself, by what their recording lacks: these
// alone are served unchecked, until the cases the tests need are recorded and the tests choose
// among them. A channel leaves this list once no test answers it by hand.
export const UNHELD = {
  // Downloads that fail or are cancelled, and a download already running.
  'download-stt-model': 'failed and cancelled downloads', 'download-llm-model': 'failed and cancelled downloads',
  // The speech engine and the AI helper running, and the service's replies with an address set.
  'speech-start': 'a running engine', 'speech-stop': 'a running engine', 'summarize-session': 'the AI helper',
  'transform-compiled-note': 'the AI helper', 'resolve-ai-search': 'topic search results',
  'get-hub-status': 'an address set', 'hub-contact-purposes': 'the service answering',
  'hub-contact-submit': 'the service answering',
  // The Bibles tab: the online catalogue, deleting and opening the folder, files left out.
  'get-remote-bible-catalog': 'a catalogue address', 'delete-installed-bible': 'an installed file',
  'open-bibles-folder': 'the desktop opening it', 'get-bibles-overview': 'files left out',
  // The handshake waiting for the console, and refusals a test words itself.
  'run-bootstrap': 'the console starting', 'get-app-info': 'a refusal', 'get-settings-status': 'a settings notice',
  // Stored lists and styles of a test's own, and the refusals of a full settings file.
  'get-app-state': 'lists with entries', 'set-app-state': 'refusals of a test\'s own wording',
  'get-styles': 'a chosen display and partial documents', 'set-styles': 'every write',
  // Tests' own fixtures of the library, the models, the profiles and the outputs.
  'get-translations': 'partial entries', 'get-books': 'partial entries', 'search-verses': 'a locked database',
  'check-stt-health': 'older sentences', 'check-llm-health': 'partial replies', 'list-llm-models': 'partial replies',
  'list-audio-inputs': 'inputs listed', 'import-profile': 'an imported file',
  'list-profile-summaries': 'a chosen display', 'load-profile': 'older documents', 'pick-background-image': 'a picked file',
  'get-live-output-state': 'a chosen display', 'set-live-display': 'the virtual window',
  'toggle-live-window': 'the virtual window', 'resize-live-output': 'no display chosen',
  'load-live-page-again': 'a refusal', 'download-bible': 'a download',
  'save-profile': 'documents with a test\'s own partial styles',
};

// Runs in the page: the `ipc` message handler and window.__ipc.
function messageHandler({ replies, held, refusal, canned, shapes, unheld }) {
  // Why a reply is not one the back end gives on the channel, or null when it is. A recorded
  // sentence may be said with what this call asked for in place of what the recorded call asked.
  const kind = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);
  const askedFor = (args) => (Array.isArray(args) ? args : []).flatMap((a) => (typeof a === 'string' ? [a]
    : a && typeof a === 'object' && !Array.isArray(a) ? Object.values(a).filter((v) => typeof v === 'string') : []))
    .filter((t) => t.length > 0);
  const saying = (recordedSentences, text, asked) => recordedSentences.some(({ text: base, asked: theirs }) => {
    const variants = (from, rest) => (rest.length === 0 ? [from]
      : [from, ...asked.map((mine) => from.split(rest[0]).join(mine))].flatMap((v) => variants(v, rest.slice(1))));
    return variants(base, theirs).includes(text);
  });
  const unlike = (value, shape, at, asked) => {
    const k = kind(value);
    if (!shape.kinds.includes(k)) return `${at} is ${k}, recorded as ${shape.kinds.join(' or ')}`;
    if (shape.sentences && k === 'string' && !saying(shape.sentences, value, asked)) {
      return `${at} says ${JSON.stringify(value)}, which the back end was not recorded saying`;
    }
    if (k === 'object') {
      for (const key of Object.keys(value)) {
        if (!shape.members || !(key in shape.members)) return `${at}.${key} was never recorded`;
        const why = unlike(value[key], shape.members[key], `${at}.${key}`, asked);
        if (why) return why;
      }
      const missing = (shape.required || []).filter((key) => !(key in value));
      if (missing.length) return `${at} lacks ${missing.join(', ')}, which the back end always sends`;
    }
    if (k === 'array' && value.length) {
      if (!shape.items) return `${at} has items, recorded only empty`;
      for (let i = 0; i < value.length; i += 1) {
        const why = unlike(value[i], shape.items, `${at}[${i}]`, asked);
        if (why) return why;
      }
    }
    return null;
  };
  const unrecorded = (channel, args, outcome) => {
    if (unheld.includes(channel)) return null;
    const recorded = shapes[channel];
    if (!recorded) return `"${channel}" was not recorded from the back end`;
    const asked = askedFor(args);
    if ('refusal' in outcome) {
      return saying(recorded.refusals, outcome.refusal, asked) ? null
        : `"${channel}" refused with ${JSON.stringify(outcome.refusal)}, which was not recorded`;
    }
    if (!recorded.reply) return `"${channel}" was recorded only refusing`;
    const why = unlike(outcome.value === undefined ? null : outcome.value, recorded.reply, 'the reply', asked);
    return why && `"${channel}": ${why}`;
  };
  // A reply the back end never gave fails the test (through the page's binding) and the call.
  const checked = (channel, args, outcome) => {
    const why = unrecorded(channel, args, outcome);
    if (!why) return 'refusal' in outcome ? Promise.reject(outcome.refusal) : outcome.value;
    const text = `The stand-in answered as the back end never does: ${why}`;
    if (typeof window.__standinFault === 'function') window.__standinFault(text);
    return Promise.reject(text);
  };
  const serve = (channel, args, reply) => Promise.resolve(reply).then(
    (value) => checked(channel, args, { value }),
    (reason) => checked(channel, args, { refusal: sentence(reason) }));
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
      if (value && typeof value === 'object' && '__reject' in value) next.resolve(serve(channel, next.args, Promise.reject(value.__reject)));
      else next.resolve(serve(channel, next.args, value));
      return true;
    },
  };
  window.__ipc = ipc;
  // The message handler answers with the reply as JSON text, or rejects with the back end's sentence.
  const sentence = (reason) => (reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason));
  const answer = (channel, args) => {
    if (ipc.held[channel]) {
      return new Promise((ok, fail) => {
        (ipc.pending[channel] = ipc.pending[channel] || []).push({ resolve: ok, reject: fail, args });
      });
    }
    if (typeof ipc.handler === 'function') {
      let value;
      try {
        value = ipc.handler(channel, args);
      } catch (error) {
        value = Promise.reject(error);
      }
      if (value !== undefined) return serve(channel, args, value);
    }
    if (Object.prototype.hasOwnProperty.call(ipc.replies, channel)) {
      const fixed = ipc.replies[channel];
      if (fixed && typeof fixed === 'object' && '__reject' in fixed) return serve(channel, args, Promise.reject(fixed.__reject));
      return serve(channel, args, fixed);
    }
    // The dispatcher's answers for a channel no area serves.
    if (Object.prototype.hasOwnProperty.call(canned, channel)) return serve(channel, args, JSON.parse(JSON.stringify(canned[channel])));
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

// A reply the back end never gave fails the test that is running when the page serves it.
function fault(text) {
  if (process.env.SELVANE_STANDIN_FAULTS) appendFileSync(process.env.SELVANE_STANDIN_FAULTS, `${process.argv[1]}: ${text}\n`);
  else setImmediate(() => { throw new Error(text); });
}

export async function installTransport(page, replies = {}, held = []) {
  await page.exposeFunction('__standinFault', fault);
  await page.addInitScript(messageHandler, { replies: { ...FRESH_INSTALL, ...replies }, held,
    refusal: unknownChannel.__reject, canned: dispatcherAnswers, shapes: SHAPES,
    unheld: Object.keys(UNHELD) });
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
