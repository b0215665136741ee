// The replies the real dispatcher gave, recorded at build time by record_replies.cpp beside this
// file over the back end itself. The stand-in back ends serve these, so a reply whose shape or
// sentence changes in the back end changes under the page tests too; a stand-in writes a reply of
// its own only for a channel with no recording, and says so where it does.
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

