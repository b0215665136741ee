// Every button of the console can be read in every built-in theme: its text against what is
// drawn behind it (its own background, gradient stops included, over its ancestors') reaches a
// contrast of at least 4.5:1, in its resting state and in the states the console gives it
// (the live button while live is shown).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openSettings } from './support/settings-backend.mjs';

openPerFile();

// Runs in the page: the lowest contrast of each enabled button with text, as [id or text, ratio].
function measure() {
  const parse = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text);
    if (!m) return null;
    const [r, g, b, a = '1'] = m[1].split(/[\s,/]+/).filter(Boolean);
    return [Number(r), Number(g), Number(b), Number(a)];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const luminance = ([r, g, b]) => {
    const lin = (c) => { const s = c / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The colours an element paints: its background colour, or each stop of a gradient over it.
  const layers = (element) => {
    const style = getComputedStyle(element);
    const colour = parse(style.backgroundColor) || [0, 0, 0, 0];
    const stops = (style.backgroundImage.match(/rgba?\([^)]+\)/g) || []).map(parse);
    return stops.length ? stops.map((s) => over(s, colour[3] ? colour : [0, 0, 0, 0])) : [colour];
  };
  // What lies behind a button: its ancestors' backgrounds from the page down.
  const behind = (element) => {
    const chain = [];
    for (let e = element.parentElement; e; e = e.parentElement) chain.unshift(e);
    let base = [255, 255, 255, 1];
    for (const e of chain) {
      const [first] = layers(e);
      if (first[3] > 0) base = over(first, base);
    }
    return base;
  };
  const out = [];
  for (const button of document.querySelectorAll('button, .btn')) {
    if (button.disabled || !button.textContent.trim()) continue;
    const style = getComputedStyle(button);
    if (style.visibility === 'hidden') continue;
    const base = behind(button);
    const text = parse(style.color);
    const worst = Math.min(...layers(button).map((layer) => {
      const background = layer[3] > 0 ? over(layer, base) : base;
      return ratio(over(text, background), background);
    }));
    out.push([button.id || button.textContent.trim().slice(0, 40), Math.round(worst * 100) / 100]);
  }
  return out;
}

test('every button\'s text reaches 4.5:1 against its background in every built-in theme', async () => {
  const { page, errors } = await openSettings(browser, server);
  // Colours are read where they come to rest, not half way through a button's transition.
  await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
  const themes = await page.evaluate(() => window.AppThemes.getThemeList().map((t) => t.id));
  assert.equal(themes.length, 6);
  const faint = [];
  for (const id of themes) {
    await page.evaluate((theme) => window.Renderer.applyUiTheme(window.AppThemes.themeUiForApply(theme)), id);
    for (const live of [false, true]) {
      await page.evaluate((on) => window.Settings.updateLiveOutputButton({ projecting: on, visible: on }), live);
      const seen = await page.evaluate(measure);
      assert.ok(seen.some(([name]) => name === 'toggle-live-btn'), 'the live button is measured');
      for (const [name, value] of seen) {
        if (value < 4.5) faint.push(`${id}${live ? ' (live shown)' : ''}: ${name} ${value}:1`);
      }
    }
  }
  assert.deepEqual([...new Set(faint)], []);
  assert.deepEqual(errors, []);
  await page.close();
});
