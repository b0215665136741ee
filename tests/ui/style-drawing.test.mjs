// Every styles key of the settings schema reaches the drawing: changed on its own, it changes
// what a console pane shows (its computed styles, markup, classes and the page's theme variables),
// unless the schema marks it as one that does not draw and says why. The renderer's fallbacks
// and ranges are the schema's own, so a changed default or control range is drawn as changed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openPanesPage } from './support/output-page.mjs';

let page;
openPerFile(async () => {
  page = await openPanesPage(browser, server.url);
});

// Long enough to overflow the verse box, so that fitting has something to do; it holds words of
// Jesus and its highlight holds a mark, so that the colour and animation keys have something
// to draw.
const MORE = 'And as Moses lifted up the serpent in the wilderness, even so must the Son of man be lifted up. '.repeat(16);
const PAYLOAD = { reference: 'John 3:3',
  text: `Jesus answered, \u001eVerily, verily, I say unto thee, Except a man be born again.\u001f ${MORE}`,
  highlightHtml: `Jesus answered, <mark>Verily, verily</mark>, I say unto thee, Except a man be born again. ${MORE}` };

// What a key needs around it to show: a picture for the picture's keys, the words of Jesus on for
// their colour, the animation on for its line mode. Shadows and outlines are on for every key.
const COMMON = { reference: { shadowEnabled: true, outlineEnabled: true }, scripture: { shadowEnabled: true, outlineEnabled: true } };
const PICTURE = { background: { imagePath: '/home/op/Documents/SelvaneBibleProfiles/assets/cross.png' } };
const NEEDS = {
  'background.imageMode': PICTURE, 'background.imageScale': PICTURE, 'background.imageOpacity': PICTURE,
  'background.imageBlur': PICTURE, 'background.imageHue': PICTURE, 'background.imageBrightness': PICTURE,
  'background.imageSaturate': PICTURE,
  'scripture.jesusWordsColor': { scripture: { jesusWordsEnabled: true } },
  'scripture.jesusWordsColorAlpha': { scripture: { jesusWordsEnabled: true } },
  'ui.animateHighlightedTextLineByLine': { ui: { animateHighlightedText: true } },
};

// Runs in the page: for every styles row, the pane drawn with the defaults (and what the key
// needs) and again with that key alone changed; the keys whose change was not seen.
function unseenChanges([common, needs, payload]) {
  const schema = window.SettingsSchema;
  const R = window.Renderer;
  const frame = document.getElementById('preview-frame');
  const ref = document.getElementById('preview-ref');
  const text = document.getElementById('preview-text');
  const merged = (base, ...patches) => {
    const out = JSON.parse(JSON.stringify(base));
    for (const patch of patches) {
      for (const [section, values] of Object.entries(patch || {})) Object.assign(out[section], values);
    }
    return out;
  };
  // A value of the key's own kind other than the one drawn before (`d`).
  const changed = (row, d) => {
    const c = row.control || {};
    if (typeof d === 'boolean') return !d;
    if (c.options) {
      const other = c.options.map(([value]) => value).find((value) => value !== String(d));
      return typeof d === 'number' ? Number(other) : other;
    }
    if (c.kind === 'font') return d === 'Courier New' ? 'Verdana' : 'Courier New';
    if (typeof d === 'string' && /^#[0-9a-f]{6}$/i.test(d)) return d.toLowerCase() === '#123456' ? '#654321' : '#123456';
    if (typeof d === 'number') return c.max !== undefined ? (d !== c.max ? c.max : c.min) : d + 1;
    if (d === null) return 1;
    return `${d}changed`;
  };
  // The pane as it was before any drawing, so that nothing one drawing left shows in the next.
  const reset = () => {
    document.documentElement.removeAttribute('style');
    for (const el of [ref, text]) el.removeAttribute('style');
    frame.className = 'output-frame';
    const layers = frame.querySelector('.output-bg');
    if (layers) layers.remove();
  };
  const look = (el) => {
    const computed = getComputedStyle(el);
    const props = Array.from(computed).map((name) => `${name}:${computed.getPropertyValue(name)}`).join(';');
    return `${el.className}|${el.style.cssText}|${props}`;
  };
  const drawn = (styles) => {
    reset();
    R.applyProjectionStyles(styles);
    R.renderVerseInstant(ref, text, payload, styles);
    // The clearing's out effect starts at once; it is seen here, before it ends.
    R.clearVerse(ref, text, styles);
    const elements = [frame, ...frame.querySelectorAll('.output-inner, .output-bg, .output-bg *'), ref, text,
      ...text.querySelectorAll('*')];
    return [document.documentElement.style.cssText, text.innerHTML, ...elements.map(look)].join('\n');
  };
  const defaults = schema.defaults().styles;
  const unseen = [];
  for (const row of schema.document.styles) {
    const name = `${row.section}.${row.key}`;
    const base = merged(defaults, common, needs[name]);
    const before = drawn(base);
    const after = drawn(merged(base, { [row.section]: { [row.key]: changed(row, base[row.section][row.key]) } }));
    if (before === after) unseen.push(name);
  }
  return unseen;
}

test('each styles key changes the drawing, or the schema says why it does not', async () => {
  const unseen = await page.evaluate(unseenChanges, [COMMON, NEEDS, PAYLOAD]);
  const rows = await page.evaluate(() => window.SettingsSchema.document.styles);
  const marked = rows.filter((row) => 'notDrawn' in row);
  assert.deepEqual(unseen, marked.map((row) => `${row.section}.${row.key}`));
  for (const row of marked) assert.match(row.notDrawn, /^[A-Z].{20,}\.$/, `${row.section}.${row.key} says why in a sentence`);
});

test('the fallbacks and ranges drawn are the schema\'s', async () => {
  // The schema's row changed in the page, then a styles document without the key (or out of
  // range) drawn: what shows follows the row.
  const cases = [
    ['background.color', { default: '#222222' }, { background: { color: '' } },
      () => getComputedStyle(document.querySelector('#preview-frame .output-bg-color')).backgroundColor, 'rgb(34, 34, 34)'],
    ['background.colorAlpha', { control: { min: 0, max: 60 } }, { background: { colorAlpha: 100 } },
      () => getComputedStyle(document.querySelector('#preview-frame .output-bg-color')).opacity, '0.6'],
    ['background.imageSaturate', { control: { min: 0, max: 150 } }, { background: { imagePath: '/pic.png', imageSaturate: 999 } },
      () => getComputedStyle(document.querySelector('#preview-frame .output-bg-image')).filter,
      'blur(0px) hue-rotate(0deg) brightness(1) saturate(1.5)'],
    ['background.imageBlur', { default: 3 }, { background: { imagePath: '/pic.png', imageBlur: null } },
      () => getComputedStyle(document.querySelector('#preview-frame .output-bg-image')).filter,
      'blur(3px) hue-rotate(0deg) brightness(1) saturate(1)'],
    ['output.width', { default: 960 }, { output: { width: null, height: 540 } },
      () => getComputedStyle(document.getElementById('preview-text')).fontSize, '20px'],
    ['output.height', { default: 540 }, { output: { width: 960, height: null } },
      () => document.documentElement.style.getPropertyValue('--output-aspect'), '960 / 540'],
    ['transitions.durationMs', { default: 700 }, { transitions: { outro: 'fade', durationMs: 0 } },
      () => document.getElementById('preview-text').style.animationDuration, '700ms'],
    ['transitions.outro', { default: 'zoom' }, { transitions: { outro: '', durationMs: 450 } },
      () => document.getElementById('preview-text').className, 'output-text verse-animating verse-anim-zoom-out'],
  ];
  const seen = [];
  for (const [name, change, patch, probe] of cases) {
    seen.push([name, await page.evaluate(([key, ch, p, fn]) => {
      const [section, k] = key.split('.');
      const row = window.SettingsSchema.style(section, k);
      const saved = JSON.parse(JSON.stringify(row));
      if ('default' in ch) row.default = ch.default;
      if (ch.control) Object.assign(row.control, ch.control);
      try {
        const styles = window.SettingsSchema.defaults().styles;
        for (const [s, values] of Object.entries(p)) Object.assign(styles[s], values);
        const ref = document.getElementById('preview-ref');
        const text = document.getElementById('preview-text');
        window.Renderer.applyProjectionStyles(styles);
        window.Renderer.renderVerseInstant(ref, text, { reference: 'John 3:16', text: 'For God so loved the world' }, styles);
        window.Renderer.clearVerse(ref, text, styles);
        return (0, eval)(`(${fn})`)();
      } finally {
        Object.assign(row, saved);
        if (saved.control) Object.assign(row.control, saved.control);
      }
    }, [name, change, patch, probe.toString()])]);
  }
  assert.deepEqual(seen, cases.map(([name, , , , expected]) => [name, expected]));
});
