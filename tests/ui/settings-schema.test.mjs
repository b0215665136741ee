// The settings schema on the page: the table js/settings/settings-schema.js is the schema file, the rows
// written from it are the markup the Settings tab has always had, and every control of the
// table finds its element, of its kind and with its range (a mistyped id fails here instead of
// leaving a control that does nothing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { browser, openPerFile, server, uiDir } from './support/browser.mjs';
import { openSettings } from './support/settings-backend.mjs';

openPerFile();

const root = fileURLToPath(new URL('../..', import.meta.url));
const schemaFile = JSON.parse(readFileSync(path.join(root, 'app/core/data/settings-schema.json'), 'utf8'));

// The hand-written groups, one per line after a comment naming the group.
function handWrittenGroups() {
  const text = readFileSync(new URL('fixtures/settings-controls.html', import.meta.url), 'utf8');
  const groups = new Map();
  for (const [, name, markup] of text.matchAll(/<!-- ([a-z-]+) -->\n(.*)\n/g)) groups.set(name, markup);
  return groups;
}

// The Settings group around each written group's first control, without whitespace between
// elements.
function groupMarkup(form) {
  const bare = (node) => {
    const copy = node.cloneNode(true);
    const walk = (n) => {
      for (const child of [...n.childNodes]) {
        if (child.nodeType === Node.TEXT_NODE && !child.textContent.trim()) child.remove();
        else walk(child);
      }
    };
    walk(copy);
    return copy.outerHTML;
  };
  return form.filter((g) => !g.written)
    .map((g) => [g.group, bare(document.getElementById(g.controls[0]).closest('.settings-group'))]);
}

test('the console\'s table is the schema file as the build wrote it', async () => {
  const { page, errors } = await openSettings(browser, server);
  assert.deepEqual(await page.evaluate(() => window.SettingsSchema.document), schemaFile);
  const defaults = await page.evaluate(() => window.SettingsSchema.defaults());
  assert.deepEqual(Object.keys(defaults.styles), ['reference', 'scripture', 'background', 'output', 'transitions', 'ui']);
  assert.equal(defaults.styles.scripture.lineHeight, 1.45);
  assert.equal(defaults.state.localLlmPort, 9091);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the rows written from the schema are the markup the Settings tab had by hand', async () => {
  // The console's markup with only the two scripts that write the rows: what the page holds
  // before any other script fills in a value.
  const html = readFileSync(path.join(uiDir, 'index.html'), 'utf8')
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '')
    .replace('</body>', '<script src="js/settings/settings-schema.js"></script><script src="js/settings/control-rows.js"></script></body>');
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.route('**/markup-only.html', (route) => route.fulfill({ contentType: 'text/html', body: html }));
  await page.goto(`${server.url}/markup-only.html`);
  assert.deepEqual(errors, []);
  assert.equal(await page.locator('template[data-style-controls]').count(), 0, 'every place is filled');
  const written = new Map(await page.evaluate(groupMarkup, schemaFile.form));
  const byHand = handWrittenGroups();
  assert.deepEqual([...written.keys()], [...byHand.keys()]);
  for (const [name, markup] of byHand) assert.equal(written.get(name), markup, name);
  await page.close();
});

test('every control of the form finds its element, of its kind, with its label and range', async () => {
  const { page, errors } = await openSettings(browser, server);
  const problems = await page.evaluate(() => {
    const out = [];
    const schema = window.SettingsSchema;
    const tagOf = { range: 'input:range', number: 'input:number', color: 'input:color', switch: 'input:checkbox',
      select: 'select', font: 'select', display: 'select' };
    for (const c of schema.controls) {
      const e = document.getElementById(c.id);
      if (!e) { out.push(`${c.id}: no element`); continue; }
      const tag = e.tagName === 'INPUT' ? `input:${e.type}` : e.tagName.toLowerCase();
      if (tag !== tagOf[c.kind]) out.push(`${c.id}: a ${tag} for a ${c.kind}`);
      for (const name of ['min', 'max', 'step']) {
        if (name in c && e.getAttribute(name) !== String(c[name])) out.push(`${c.id}: ${name} ${e.getAttribute(name)}, not ${c[name]}`);
      }
      if (c.kind === 'range' && !document.getElementById(`${c.id}-value`)) out.push(`${c.id}: no value label`);
      const label = document.querySelector(`label[for="${c.id}"]`);
      const shown = label ? label.textContent : e.getAttribute('aria-label');
      if (shown !== c.label) out.push(`${c.id}: labelled "${shown}", not "${c.label}"`);
      if (c.options) {
        const options = Array.from(e.options).map((o) => [o.value, o.textContent]);
        if (JSON.stringify(options) !== JSON.stringify(c.options)) out.push(`${c.id}: options ${JSON.stringify(options)}`);
      }
    }
    return out;
  });
  assert.deepEqual(problems, []);
  assert.deepEqual(errors, []);
  await page.close();
});
