// The replies the real dispatcher gave, recorded at build time by record_replies.cpp beside this
// file over the back end itself. The stand-in back ends serve these, so a reply whose shape or
// sentence changes in the back end changes under the page tests too. A stand-in serves nothing
// else: transport.mjs holds every reply to SHAPES below.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const file = process.env.SELVANE_RECORDED_REPLIES
  || fileURLToPath(new URL('../../../build/tests/ui/recorded-replies.json', import.meta.url));

function load() {
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch (err) {
    throw new Error(`The back end's recorded replies are missing (${file}): build the project first. ${err.message}`);
  }
  return JSON.parse(text);
}

const RECORDED = load();

// The recorded reply at a path such as 'displays.not-connected'; a path that was not recorded
// fails the test that asks for it.
export function recorded(path) {
  let value = RECORDED;
  for (const step of path.split('.')) {
    if (value === null || typeof value !== 'object' || !(step in value)) {
      throw new Error(`No recorded reply at ${path} (${file})`);
    }
    value = value[step];
  }
  return JSON.parse(JSON.stringify(value));
}


// A recorded reply with a test's data over it: `patch`'s members replace the reply's, and an
// object member is laid over the reply's object one level down (a section of the styles over the
// stored one). What this leaves in a shape the back end never gave is refused where it is served.
export function recordedWith(path, patch = {}) {
  const reply = recorded(path);
  for (const [key, value] of Object.entries(patch)) {
    const under = reply[key];
    const both = [under, value].every((v) => v && typeof v === 'object' && !Array.isArray(v));
    reply[key] = both ? { ...under, ...JSON.parse(JSON.stringify(value)) } : JSON.parse(JSON.stringify(value));
  }
  return reply;
}

// What the back end has been seen to answer on each channel, for the stand-ins' check of every
// reply they serve (transport.mjs): the kinds of value at each place in a reply, the members an
// object had (those it always had are required), the items of its lists, and the sentences it
// said (refusals, and the `error` and `message` members), which a stand-in may only repeat.
export const SENTENCE_KEYS = ['error', 'message', 'loadError', 'engineError'];

function kindOf(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

// The texts a call asked for (its string arguments, and the strings one level into an object
// argument), which a sentence of the reply may repeat.
export function askedFor(args) {
  const out = [];
  for (const a of Array.isArray(args) ? args : []) {
    if (typeof a === 'string') out.push(a);
    else if (a && typeof a === 'object' && !Array.isArray(a)) out.push(...Object.values(a).filter((v) => typeof v === 'string'));
  }
  return out.filter((t) => t.length > 0);
}

// A sentence as {text, asked}: asked are the texts of its call that it repeats.
function said(text, asked) {
  return { text, asked: asked.filter((a) => text.includes(a)) };
}

function shapeOf(entries, sentences) {
  const values = entries.map((e) => e.value);
  const shape = { kinds: [...new Set(values.map(kindOf))] };
  if (sentences) shape.sentences = entries.filter((e) => typeof e.value === 'string').map((e) => said(e.value, e.asked));
  const objects = entries.filter((e) => kindOf(e.value) === 'object');
  if (objects.length) {
    const keys = [...new Set(objects.flatMap((e) => Object.keys(e.value)))];
    shape.members = Object.fromEntries(keys.map((k) => [k, shapeOf(objects.filter((e) => k in e.value)
      .map((e) => ({ value: e.value[k], asked: e.asked })), SENTENCE_KEYS.includes(k))]));
    shape.required = keys.filter((k) => objects.every((e) => k in e.value));
  }
  const lists = entries.filter((e) => Array.isArray(e.value));
  const items = lists.flatMap((e) => e.value.map((value) => ({ value, asked: e.asked })));
  if (lists.length) shape.items = items.length ? shapeOf(items, false) : null;
  return shape;
}

const isRefusal = (r) => Boolean(r) && typeof r === 'object' && !Array.isArray(r) && '__reject' in r;
// Any channel may refuse as the dispatcher does when an arm throws.
const THROWN = RECORDED.dispatcher?.['arm-threw'] ? [{ args: [], reply: RECORDED.dispatcher['arm-threw'] }] : [];
export const SHAPES = Object.fromEntries(Object.entries(RECORDED.channels || {}).map(([channel, calls]) => {
  const entries = [...calls, ...THROWN].map((c) => ({ value: c.reply, asked: askedFor(c.args) }));
  const values = entries.filter((e) => !isRefusal(e.value));
  return [channel, { refusals: entries.filter((e) => isRefusal(e.value)).map((e) => said(e.value.__reject, e.asked)),
    reply: values.length ? shapeOf(values, false) : null }];
}));
