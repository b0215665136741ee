// The window.* modules of each page against what the page's scripts use of each other. The
// scripts are read as the page loads them (its <script> tags); every member a script reaches on
// another module (window.X.member, an alias such as `const h = window.Home` or `mod('Home')`,
// a helper call such as call('Home', 'member')) and every window function it calls (the page's
// own or the browser's) must be there once the page has loaded, so a renamed member fails here
// instead of doing nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { browser, openPerFile, server, uiDir } from './support/browser.mjs';
import { openConsole } from './support/console-page.mjs';
import { installTransport } from './support/transport.mjs';

openPerFile();

const DEFINES = /\bwindow\.([A-Za-z_$][\w$]*)\s*=(?!=)/g;
// AppState holds the working state, whose members come and go with the settings; it is no module.
const NOT_MODULES = new Set(['AppState']);
// `parts` is the scope the parts of Home, Settings and CompiledNotes share while they load; the
// last part takes it away.
const LOAD_ONLY = new Set(['parts']);

function stripComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '').replace(/\s\/\/\s.*$/gm, '');
}

function pageScripts(page) {
  const html = readFileSync(path.join(uiDir, page), 'utf8');
  return [...html.matchAll(/<script src="(js\/[^"]+)"/g)].map((m) => {
    const file = m[1];
    return { file, code: stripComments(readFileSync(path.join(uiDir, file), 'utf8')) };
  });
}

const notAssigned = (code, end) => !/^\s*=(?!=)/.test(code.slice(end));

// What one script uses of the modules in `modules`: [{ module, member, fn }] where `fn` says the
// member is called or tested as a function. Module '' stands for window itself (window.setStatus()).
function usesOf(code, modules) {
  const uses = [];
  const add = (module, member, fn) => uses.push({ module, member, fn });
  const isFn = (rest) => /^\s*\(/.test(rest) || /^\s*(!==|===)\s*'function'/.test(rest);
  const names = [...modules].map((m) => m.replace(/\$/g, '\\$')).join('|');
  if (!names) return uses;

  for (const m of code.matchAll(new RegExp(`\\bwindow\\.(${names})\\.([A-Za-z_$][\\w$]*)`, 'g'))) {
    const end = m.index + m[0].length;
    if (notAssigned(code, end)) add(m[1], m[2], isFn(code.slice(end)));
  }
  for (const m of code.matchAll(new RegExp(`[\\w$]\\(\\s*'(${names})'\\s*,\\s*'([A-Za-z_$][\\w$]*)'`, 'g'))) {
    add(m[1], m[2], true);
  }
  // Aliases: `const h = window.Home;`, `const h = () => window.Home;`, `const s = mod('Settings');`.
  // A name bound to two modules in one file is left out.
  const aliases = new Map();
  const aliasRe = new RegExp(`\\b(?:const|let|var)\\s+([A-Za-z_$][\\w$]*)\\s*=\\s*(\\(\\)\\s*=>\\s*)?`
    + `(?:window\\.(${names})|(?:[\\w$]+\\.)?mod\\(\\s*'(${names})'\\s*\\))(?:\\s*\\|\\|\\s*\\{\\})?\\s*[;,)\\n]`, 'g');
  for (const m of code.matchAll(aliasRe)) {
    const module = m[3] || m[4];
    const key = m[1];
    const seen = aliases.get(key);
    if (seen && (seen.module !== module || seen.getter !== Boolean(m[2]))) aliases.set(key, { ambiguous: true });
    else aliases.set(key, { module, getter: Boolean(m[2]) });
  }
  // A name bound to what a getter alias returns: `const h = home();`.
  for (const [getter, alias] of [...aliases]) {
    if (alias.ambiguous || !alias.getter) continue;
    for (const m of code.matchAll(new RegExp(`\\b(?:const|let|var)\\s+([A-Za-z_$][\\w$]*)\\s*=\\s*${getter.replace(/\$/g, '\\$')}\\(\\)\\s*;`, 'g'))) {
      const seen = aliases.get(m[1]);
      if (seen && (seen.module !== alias.module || seen.getter)) aliases.set(m[1], { ambiguous: true });
      else aliases.set(m[1], { module: alias.module, getter: false, via: getter });
    }
  }
  for (const [name, alias] of aliases) {
    if (alias.ambiguous) continue;
    const declared = code.match(new RegExp(`\\b(?:const|let|var)\\s+${name.replace(/\$/g, '\\$')}\\s*=`, 'g')) || [];
    const bound = alias.via
      ? code.match(new RegExp(`\\b(?:const|let|var)\\s+${name.replace(/\$/g, '\\$')}\\s*=\\s*${alias.via.replace(/\$/g, '\\$')}\\(\\)\\s*;`, 'g')) || []
      : [...code.matchAll(aliasRe)].filter((m) => m[1] === name);
    const id = name.replace(/\$/g, '\\$');
    const parameter = new RegExp(`\\(\\s*(?:[\\w$]+\\s*,\\s*)*${id}\\s*(?:,[^)]*)?\\)\\s*=>|(?<![\\w$.])${id}\\s*=>|function\\s*[\\w$]*\\s*\\([^)]*\\b${id}\\b`);
    if (declared.length !== bound.length || parameter.test(code)) continue; // the name also holds something else
    const ref = name.replace(/\$/g, '\\$') + (alias.getter ? '\\(\\)' : '');
    for (const m of code.matchAll(new RegExp(`(?<![\\w$.])${ref}\\.([A-Za-z_$][\\w$]*)`, 'g'))) {
      const end = m.index + m[0].length;
      if (notAssigned(code, end)) add(alias.module, m[1], isFn(code.slice(end)));
    }
  }
  for (const m of code.matchAll(/\bwindow\.([a-z_$][\w$]*)\b(?=\s*\(|\s*(?:!==|===)\s*'function')/g)) {
    add('', m[1], true);
  }
  return uses;
}

function expectations(page) {
  const scripts = pageScripts(page);
  const defined = new Set();
  for (const { code } of scripts) for (const m of code.matchAll(DEFINES)) defined.add(m[1]);
  const modules = new Set([...defined].filter((n) => !NOT_MODULES.has(n) && /^[A-Z]|^(api|hub)$/.test(n)));
  const wanted = new Map();
  for (const { file, code } of scripts) {
    for (const use of usesOf(code, modules)) {
      if (LOAD_ONLY.has(use.member)) continue;
      const key = `${use.module}.${use.member}`;
      const entry = wanted.get(key) || { ...use, fn: false, files: new Set() };
      entry.fn = entry.fn || use.fn;
      entry.files.add(file);
      wanted.set(key, entry);
    }
  }
  return [...wanted.values()].map((w) => ({ module: w.module, member: w.member, fn: w.fn, files: [...w.files] }));
}

async function missingOn(page, wanted) {
  return page.evaluate((list) => list.filter(({ module, member, fn }) => {
    const owner = module ? window[module] : window;
    if (!owner || (typeof owner !== 'object' && typeof owner !== 'function')) return true;
    if (!(member in owner)) return true;
    return fn && typeof owner[member] !== 'function';
  }), wanted);
}

const describe = (list) => list.map((w) => `${w.module ? `window.${w.module}` : 'window'}.${w.member}`
  + `${w.fn ? '()' : ''} (used by ${w.files.join(', ')})`).join('\n');

test('the scan finds the uses it is meant to find', () => {
  const code = stripComments(`
    const h = window.Home;
    const s = () => window.Settings;
    const n = mod('CompiledNotes');
    const home = () => window.Home || {};
    function go() { const w = home(); w.move(); }
    // window.Home.commented()
    h.open(); s().draw; n.hasContent; call('Home', 'navigate', 1);
    window.Renderer.render(); window.Renderer.cache = {}; window.setStatus('x');
    if (typeof window.saveAppState === 'function') {}
  `);
  const found = usesOf(code, new Set(['Home', 'Settings', 'CompiledNotes', 'Renderer']))
    .map((u) => `${u.module}.${u.member}${u.fn ? '()' : ''}`).sort();
  assert.deepEqual(found, ['.saveAppState()', '.setStatus()', 'CompiledNotes.hasContent', 'Home.navigate()',
    'Home.move()', 'Home.open()', 'Renderer.render()', 'Settings.draw'].sort());
});

test('the console has every module member its scripts use', async () => {
  const wanted = expectations('index.html');
  assert.ok(wanted.length > 150, `the scan found only ${wanted.length} uses`);
  const { page, errors } = await openConsole(browser, server);
  const missing = await missingOn(page, wanted);
  assert.equal(describe(missing), '');
  assert.deepEqual(errors, []);
  await page.close();
});

for (const query of ['?window=live', '?window=virtual', '?window=ndi']) {
  test(`the output page (${query}) has every module member its scripts use`, async () => {
    const wanted = expectations('projection.html');
    assert.ok(wanted.length > 5, `the scan found only ${wanted.length} uses`);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (err) => errors.push(err));
    await installTransport(page, { 'get-styles': { ui: {}, output: { width: 1920, height: 1080 } }, 'get-live-verse': null });
    await page.goto(`${server.url}/projection.html${query}`);
    await page.waitForFunction(() => window.Projection);
    assert.equal(describe(await missingOn(page, wanted)), '');
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the splash page has every module member its scripts use', async () => {
  const wanted = expectations('splash.html');
  assert.ok(wanted.length > 3, `the scan found only ${wanted.length} uses`);
  const page = await browser.newPage();
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await installTransport(page, {}, ['run-bootstrap']);
  await page.goto(`${server.url}/splash.html`);
  await page.waitForFunction(() => window.Splash);
  assert.equal(describe(await missingOn(page, wanted)), '');
  await page.close();
});
