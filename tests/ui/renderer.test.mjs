// The renderer and its helpers on the output page and in console panes: clamps and fallbacks
// of every style key, markup, fitting, comparison layouts, highlights, transitions, theme.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { defaultStyles, stylesWith, openOutputPage, openPanesPage } from './support/output-page.mjs';

let page;
openPerFile(async () => {
  page = await openOutputPage(browser, server.url);
});

// Draws a payload on the output page with `styles` and returns what `probe` reads.
function draw(styles, payload, probe) {
  return page.evaluate(([s, p, fn]) => {
    const ref = document.getElementById('reference');
    const text = document.getElementById('verse-text');
    window.Renderer.renderVerseInstant(ref, text, { reference: 'John 3:16', text: 'For God so loved', ...p }, s, 1);
    return (0, eval)(`(${fn})`)();
  }, [styles, payload, probe.toString()]);
}

const bg = () => {
  const c = getComputedStyle(document.querySelector('.output-bg-color'));
  const i = getComputedStyle(document.querySelector('.output-bg-image'));
  return { color: c.backgroundColor, opacity: c.opacity, image: i.backgroundImage, size: i.backgroundSize,
    imageOpacity: i.opacity, transform: i.transform, filter: i.filter, repeat: i.backgroundRepeat };
};

test('background keys: clamps and fallbacks', async () => {
  const pic = '/home/op/Documents/SelvaneBibleProfiles/assets/bg.png';
  const cases = [
    [{ imagePath: pic }, { opacity: '1', imageOpacity: '1', transform: 'matrix(1, 0, 0, 1, 0, 0)', size: 'cover',
      filter: 'blur(0px) hue-rotate(0deg) brightness(1) saturate(1)', repeat: 'no-repeat' }],
    [{ imagePath: pic, imageScale: 300, imageBlur: 50, imageHue: 400, imageBrightness: 250, imageSaturate: -3 },
      { transform: 'matrix(2, 0, 0, 2, 0, 0)', filter: 'blur(30px) hue-rotate(360deg) brightness(2) saturate(0)' }],
    [{ imagePath: pic, imageScale: 10, imageOpacity: 150 }, { transform: 'matrix(0.5, 0, 0, 0.5, 0, 0)', imageOpacity: '1' }],
    [{ imagePath: pic, imageOpacity: null, colorAlpha: 40 }, { imageOpacity: '0.4', opacity: '0.4' }],
    [{ imagePath: pic, imageScale: 'big', imageBlur: 'NaN', imageOpacity: 'x', colorAlpha: 'y' },
      { transform: 'matrix(1, 0, 0, 1, 0, 0)', filter: 'blur(0px) hue-rotate(0deg) brightness(1) saturate(1)', imageOpacity: '1' }],
    [{ imagePath: pic, imageMode: 'contain' }, { size: 'contain' }],
    [{ imagePath: pic, imageMode: '' }, { size: 'cover' }],
    [{ imagePath: '' }, { image: 'none', imageOpacity: '0', transform: 'matrix(1, 0, 0, 1, 0, 0)', filter: 'none' }],
    [{ color: '', colorAlpha: 250 }, { color: 'rgb(17, 17, 17)', opacity: '1' }],
    [{ color: '#abc' }, { color: 'rgb(0, 0, 0)' }],            // three-digit hex counts as black
    [{ color: 'rgb(10, 20, 30)', colorAlpha: -5 }, { color: 'rgb(10, 20, 30)', opacity: '0' }],
  ];
  for (const [background, want] of cases) {
    const styles = defaultStyles();
    styles.background = { ...styles.background, ...background };
    const got = await draw(styles, {}, bg);
    for (const [key, value] of Object.entries(want)) {
      assert.equal(got[key], value, `${JSON.stringify(background)} ${key}`);
    }
  }
  const url = await draw(stylesWith({ background: { imagePath: 'file:///tmp/my%20pic.png' } }), {}, bg);
  assert.match(url.image, /asset:\/\/localhost\/%2Ftmp%2Fmy%20pic\.png/);
});

test('text block keys: box, fonts, colours, shadow and outline with their fallbacks', async () => {
  const probe = () => {
    const r = getComputedStyle(document.getElementById('reference'));
    return { top: r.top, left: r.left, width: r.width, height: r.height, family: r.fontFamily, size: r.fontSize,
      weight: r.fontWeight, color: r.color, align: r.textAlign, shadow: r.textShadow, lineHeight: r.lineHeight,
      stroke: r.webkitTextStrokeWidth, strokeColor: r.webkitTextStrokeColor, paintOrder: r.paintOrder,
      transform: r.transform, overflow: r.overflow };
  };
  // 960 x 540 window.
  const empty = { fontFamily: '', fontSize: 0, textAlign: '', color: null, colorAlpha: null, fontWeight: null,
    topPercent: null, leftPercent: null, widthPercent: null, heightPercent: null, lineHeight: 0,
    shadowEnabled: true, shadowColor: '', shadowColorAlpha: null, shadowBlur: null, shadowOffsetX: null, shadowOffsetY: null,
    outlineEnabled: true, outlineWidth: null };
  let got = await draw(stylesWith({ reference: empty }), {}, probe);
  assert.equal(got.top, '270px');
  assert.equal(got.width, '768px');
  assert.equal(got.height, '540px');
  assert.equal(got.transform, 'matrix(1, 0, 0, 1, -384, 0)');
  assert.equal(got.family, 'Georgia, serif');
  assert.equal(got.size, '32px');
  assert.equal(got.weight, '400');
  assert.equal(got.color, 'rgb(0, 0, 0)');
  assert.equal(got.align, 'center');
  assert.equal(got.lineHeight, 'normal');
  assert.equal(got.shadow, 'rgba(0, 0, 0, 0.8) 2px 2px 4px');
  assert.equal(got.stroke, '0px');  // outline width falls back to 0: no stroke
  assert.equal(got.overflow, 'hidden');

  got = await draw(stylesWith({ reference: { fontFamily: 'Georgia', fontSize: 3, color: '#ff0000', colorAlpha: 50, textAlign: 'left',
    fontWeight: 700, lineHeight: 2, outlineEnabled: true, outlineWidth: 3, outlineColor: '#00ff00',
    outlineColorAlpha: 30, shadowEnabled: false } }), {}, probe);
  assert.equal(got.size, '8px');
  assert.equal(got.family, 'Georgia, serif');  // a generic family behind the stored one
  assert.equal(got.color, 'rgba(255, 0, 0, 0.5)');
  assert.equal(got.align, 'left');
  assert.equal(got.weight, '700');
  assert.equal(got.lineHeight, '16px');
  assert.equal(got.shadow, 'none');
  assert.equal(got.stroke, '3px');
  assert.equal(got.strokeColor, 'rgba(0, 255, 0, 0.3)');
  assert.equal(got.paintOrder, 'stroke');  // stroke first, fill over it
  got = await draw(stylesWith({ reference: { fontFamily: '"Open Sans", sans-serif' } }), {}, probe);
  assert.equal(got.family, '"Open Sans", sans-serif');
});

test('words of Jesus: coloured span when enabled, markers dropped when not, older pair drawn alike', async () => {
  const html = () => document.getElementById('verse-text').innerHTML;
  const color = () => {
    const span = document.querySelector('#verse-text .jesus-words');
    return span && getComputedStyle(span).color;
  };
  const on = stylesWith({ scripture: { jesusWordsEnabled: true, jesusWordsColor: '#c0392b', jesusWordsColorAlpha: 50 } });
  const text = 'He said, \u001EI am the way\u001F & <more>.';
  assert.equal(await draw(on, { text }, html), 'He said, <span class="jesus-words">I am the way</span> &amp; &lt;more&gt;.');
  assert.equal(await draw(on, { text }, color), 'rgba(192, 57, 43, 0.5)');
  assert.equal(await draw(on, { text: 'He said, \uE000I am the way\uE001 &amp; <more>.'.replace('&amp;', '&') }, html),
    'He said, <span class="jesus-words">I am the way</span> &amp; &lt;more&gt;.');
  // A highlight is ignored while the words of Jesus are coloured.
  assert.equal(await draw(on, { text, highlightHtml: 'He <mark>said</mark>' }, html),
    'He said, <span class="jesus-words">I am the way</span> &amp; &lt;more&gt;.');
  const off = stylesWith({ scripture: { jesusWordsEnabled: false } });
  assert.equal(await draw(off, { text }, html), 'He said, I am the way &amp; &lt;more&gt;.');
  assert.equal(await draw(off, { text, highlightHtml: 'He <mark>said</mark>\u001E' }, html), 'He <mark>said</mark>');
  assert.equal(await draw(off, { text: 'lone \u001E marker' }, () => document.getElementById('verse-text').textContent),
    'lone \u001E marker');
  const vars = await page.evaluate(() => [document.documentElement.style.getPropertyValue('--scripture-jesus-words-color'),
    document.getElementById('verse-text').style.getPropertyValue('--output-jesus-words-color')]);
  assert.deepEqual(vars, ['', '']);
});

test('fitToBox shrinks a long verse 1 px at a time down to 8 px and leaves blank text alone', async () => {
  const long = 'And the light shineth in darkness; and the darkness comprehended it not. '.repeat(6);
  const size = () => parseFloat(getComputedStyle(document.getElementById('verse-text')).fontSize);
  const fits = () => { const t = document.getElementById('verse-text'); return t.scrollHeight - t.clientHeight <= 1; };
  const box = { fitToBox: true, fontSize: 60, heightPercent: 30, widthPercent: 60 };
  const fitted = await draw(stylesWith({ scripture: box }), { text: long }, size);
  assert.ok(fitted < 60 && fitted > 8, `fitted at ${fitted}`);
  assert.equal(await draw(stylesWith({ scripture: box }), { text: long }, fits), true);
  assert.equal(Number.isInteger(fitted), true);  // whole steps from 60
  // One pixel larger would not fit.
  const larger = await page.evaluate((n) => {
    const t = document.getElementById('verse-text'); t.style.fontSize = `${n + 1}px`;
    return t.scrollHeight - t.clientHeight > 1 || t.scrollWidth - t.clientWidth > 1;
  }, fitted);
  assert.equal(larger, true);
  assert.equal(await draw(stylesWith({ scripture: { ...box, heightPercent: 1 } }), { text: long }, size), 8);
  assert.equal(await draw(stylesWith({ scripture: box }), { text: '   ' }, size), 60);
  assert.equal(await draw(stylesWith({ scripture: { ...box, fitToBox: false } }), { text: long }, size), 60);
});

const gridProbe = () => {
  const grid = document.querySelector('.output-compare-grid');
  const panes = [...grid.querySelectorAll('.output-compare-pane')];
  const cs = getComputedStyle(grid);
  return {
    shown: cs.display, cls: grid.className, columns: cs.gridTemplateColumns.split(' ').length,
    rows: cs.gridTemplateRows.split(' ').length,
    refs: panes.map((p) => p.querySelector('.output-compare-ref').textContent),
    htmls: panes.map((p) => p.querySelector('.output-compare-text').innerHTML),
    refFont: panes.map((p) => getComputedStyle(p.querySelector('.output-compare-ref')).fontSize),
    textFont: panes.map((p) => getComputedStyle(p.querySelector('.output-compare-text')).fontSize),
    mainRef: document.getElementById('reference').textContent, mainText: document.getElementById('verse-text').textContent,
    mainShown: getComputedStyle(document.getElementById('reference')).display,
  };
};

const items = (n) => [
  { translationId: 'eng_kjv', translationName: 'King James', translationShortName: 'KJV', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, text: 'For God so loved the world' },
  { translationId: 'eng_nkjv', translationName: 'New King James', translationShortName: 'NKJV', bookId: 'JHN', bookName: 'John', chapter: 3, verse: 16, text: 'For God so loved the world' },
  { translationId: 'eng_web', translationShortName: '', bookName: 'John', chapter: 3, text: 'For God so loved the world' },
].slice(0, n);

test('comparison grid: layouts, font factors, references and highlights', async () => {
  const base = { translationId: 'eng_kjv', bookName: 'John', chapter: 3, verse: 16, highlightQuery: ' loved ',
    highlightHtml: 'For God so <mark>loved</mark> the world' };
  let got = await draw(defaultStyles(), { ...base, comparisonLayout: 'horizontal', comparisonItems: items(2) }, gridProbe);
  assert.equal(got.shown, 'grid');
  assert.match(got.cls, /compare-layout-horizontal/);
  assert.equal(got.columns, 2);
  assert.deepEqual(got.refFont, ['23px', '23px']);   // 32 x 0.707
  assert.deepEqual(got.textFont, ['28px', '28px']);  // 40 x 0.707
  assert.deepEqual(got.refs, ['John 3:16 (KJV)', 'John 3:16 (NKJV)']);
  assert.equal(got.htmls[0], 'For God so <mark>loved</mark> the world');
  assert.equal(got.htmls[1], 'For God so <mark>loved</mark> the world');
  assert.equal(got.mainRef, '');
  assert.equal(got.mainText, '');
  assert.equal(got.mainShown, 'none');

  got = await draw(defaultStyles(), { ...base, highlightQuery: 'WORLD', comparisonLayout: 'vertical', comparisonItems: items(3) }, gridProbe);
  assert.match(got.cls, /compare-layout-vertical/);
  assert.equal(got.rows, 3);
  assert.deepEqual(got.textFont, ['23px', '23px', '23px']);  // 40 x 0.577
  assert.equal(got.refs[2], 'John 3:16');  // the payload's verse fills in, no brackets without a short name
  assert.equal(got.htmls[1], 'For God so loved the <mark>world</mark>');

  got = await draw(stylesWith({ reference: { fontSize: 5 }, scripture: { fontSize: 10 } }),
    { ...base, comparisonAutoResizeFonts: false, comparisonItems: items(2) }, gridProbe);
  assert.deepEqual(got.refFont, ['12px', '12px']);
  assert.deepEqual(got.textFont, ['18px', '18px']);
  got = await draw(stylesWith({ scripture: { fontSize: 60 } }), { ...base, comparisonAutoResizeFonts: false, comparisonItems: items(2) }, gridProbe);
  assert.deepEqual(got.textFont, ['60px', '60px']);

  // Five items: the factor stops at 0.48.
  const five = [...items(2), ...items(2), items(1)[0]];
  got = await draw(defaultStyles(), { ...base, comparisonItems: five }, gridProbe);
  assert.deepEqual(new Set(got.textFont), new Set(['19px']));

  // One item is no comparison: the grid empties and hides, the verse draws normally.
  got = await draw(defaultStyles(), { ...base, comparisonItems: items(1) }, gridProbe);
  assert.equal(got.shown, 'none');
  assert.equal(got.refs.length, 0);
  assert.equal(got.mainRef, 'John 3:16');
});

test('highlight animation: step length, line layout in both modes, switching off', async () => {
  const animate = (ui, mark, width = 85) => draw(stylesWith({ ui, scripture: { widthPercent: width, fontSize: 40 } }),
    { text: mark, highlightHtml: `<mark>${mark}</mark>` }, () => {
      const m = document.querySelector('#verse-text mark');
      return { step: m.style.getPropertyValue('--highlight-step-ms'), animated: m.dataset.animated ?? null,
        lines: [...m.querySelectorAll('.highlight-line')].map((l) => ({
          delay: l.style.getPropertyValue('--highlight-line-delay-ms'),
          duration: l.style.getPropertyValue('--highlight-line-duration-ms'),
          chars: [...l.querySelectorAll('.highlight-char')].map((c) => c.style.getPropertyValue('--highlight-delay-ms')),
        })),
        text: m.textContent, cls: document.getElementById('verse-text').className };
    });
  const on = { animateHighlightedText: true, animateHighlightedTextLineByLine: false };
  assert.equal((await animate(on, 'a'.repeat(10))).step, '60ms');
  assert.equal((await animate(on, 'b'.repeat(30))).step, '30ms');
  assert.equal((await animate(on, 'c'.repeat(100), 100)).step, '18ms');

  const words = 'the quick brown fox jumps over the lazy dog again';
  const parallel = await animate(on, words, 18);
  assert.ok(parallel.lines.length >= 2, 'the mark wraps');
  assert.match(parallel.cls, /animate-highlighted-text/);
  const step = parseInt(parallel.step, 10);
  const firstLen = parallel.lines[0].chars.length;
  assert.equal(parallel.lines[1].delay, `${firstLen * step}ms`);        // offset by character index
  assert.equal(parallel.lines[1].chars[0], `${firstLen * step}ms`);
  const serial = await animate({ ...on, animateHighlightedTextLineByLine: true }, words, 18);
  assert.equal(serial.lines[1].delay, serial.lines[0].duration);      // after the first line
  assert.equal(serial.lines[0].duration, `${serial.lines[0].chars.length * step}ms`);

  // Restyling without the animation puts the text back.
  const off = await page.evaluate((s) => {
    const ref = document.getElementById('reference'); const text = document.getElementById('verse-text');
    window.Renderer.applyStylesToText(ref, text, s, 1);
    const m = text.querySelector('mark');
    return { html: m.innerHTML, animated: m.dataset.animated ?? null, cls: text.className };
  }, stylesWith({ ui: { animateHighlightedText: false }, scripture: { widthPercent: 18 } }));
  assert.deepEqual(off, { html: words, animated: null, cls: 'output-text' });
});

test('colour helpers and highlightText', async () => {
  const got = await page.evaluate(() => {
    const c = window.ColorUtils;
    return {
      hex: [null, undefined, '', '  #A1B2C3FF ', '#abc', 'rgb(255, 0, 16)', 'RGBA(1,2,3,0.5)', 'red', 7].map(c.normalizeHex),
      rgba: [c.resolveColor('#102030', 50), c.resolveColor('#102030'), c.resolveColor('#102030', 180), c.resolveColor('bad', -1)],
      rgb: [c.hexToRgb('#0a0b0c'), c.hexToRgbString('#c9a227')],
      marks: [window.Renderer.highlightText('Judge (not) \u001Ea.b\u001F & c', ' a.b '),
        window.Renderer.highlightText('<b>x</b>', ''), window.Renderer.highlightText('Lord lord LORD', 'lord')],
    };
  });
  assert.deepEqual(got.hex, ['#000000', '#000000', '#000000', '#A1B2C3', '#000000', '#ff0010', '#010203', '#000000', '#000000']);
  assert.deepEqual(got.rgba, ['rgba(16, 32, 48, 0.5)', 'rgba(16, 32, 48, 1)', 'rgba(16, 32, 48, 1)', 'rgba(0, 0, 0, 0)']);
  assert.deepEqual(got.rgb, [{ r: 10, g: 11, b: 12 }, '201, 162, 39']);
  assert.deepEqual(got.marks, ['Judge (not) <mark>a.b</mark> &amp; c', '&lt;b&gt;x&lt;/b&gt;',
    '<mark>Lord</mark> <mark>lord</mark> <mark>LORD</mark>']);
});

// ---- console panes --------------------------------------------------------------------

test('console panes: aspect, theme variables, layout guides and font scale', async () => {
  const panes = await openPanesPage(browser, server.url);
  const got = await panes.evaluate((s) => {
    window.AppState = { styles: s, previewPayload: { reference: 'John 3:16', text: 'For God', styles: s }, livePayload: null };
    window.Renderer.applyProjectionStyles(s);
    window.Renderer.rerenderActiveVerses();
    const root = document.documentElement.style;
    const vars = ['--output-aspect', '--ui-surface', '--ui-accent', '--ui-accent-rgb', '--ui-accent-soft',
      '--ui-accent-gradient-mid', '--ui-accent-gradient-end', '--ui-accent-muted', '--ui-border',
      '--ui-list-highlight', '--ui-list-highlight-border', '--ui-list-highlight-text', '--ui-search-highlight',
      '--ui-search-highlight-text', '--ui-preview-bg'];
    return {
      vars: Object.fromEntries(vars.map((v) => [v, root.getPropertyValue(v)])),
      guides: [document.getElementById('preview-frame').classList.contains('show-layout-guides'),
        document.getElementById('live-frame').classList.contains('show-layout-guides')],
      outline: getComputedStyle(document.getElementById('preview-ref')).outlineStyle,
      previewFont: getComputedStyle(document.getElementById('preview-text')).fontSize,
      previewRef: document.getElementById('preview-ref').textContent,
    };
  }, stylesWith({ output: { width: 1280, height: 720 },
    ui: { showLayoutGuides: true, accentGradientMid: '', accentGradientEnd: null, accentMuted: '', listHighlightBgAlpha: 90 } }));
  assert.deepEqual(got.vars, {
    '--output-aspect': '1280 / 720', '--ui-surface': 'rgba(15, 20, 25, 1)', '--ui-accent': 'rgba(201, 162, 39, 1)',
    '--ui-accent-rgb': '201, 162, 39', '--ui-accent-soft': 'rgba(201, 162, 39, 0.15)',
    '--ui-accent-gradient-mid': '#c9a227', '--ui-accent-gradient-end': '#c9a227', '--ui-accent-muted': '#c9a227',
    '--ui-border': '#3d4a5c', '--ui-list-highlight': 'rgba(201, 162, 39, 0.9)',
    '--ui-list-highlight-border': 'rgba(201, 162, 39, 1)', '--ui-list-highlight-text': '#ffffff',
    '--ui-search-highlight': 'rgba(253, 224, 71, 1)', '--ui-search-highlight-text': '#1e293b', '--ui-preview-bg': '#0a0a0a',
  });
  assert.deepEqual(got.guides, [true, false]);
  assert.equal(got.outline, 'dotted');
  assert.equal(got.previewFont, '15px');  // 40 x 480 / 1280
  assert.equal(got.previewRef, 'John 3:16');
  await panes.close();
});

test('clearVerse plays the out effect, then empties the pane with its placeholder', async () => {
  const panes = await openPanesPage(browser, server.url);
  const s = stylesWith({ transitions: { outro: 'slide-up', durationMs: 0 } });
  const during = await panes.evaluate((styles) => {
    const ref = document.getElementById('live-ref'); const text = document.getElementById('live-text');
    window.Renderer.renderVerseInstant(ref, text, { reference: 'John 3:16', text: 'For God' }, styles);
    window.__done = window.Renderer.clearVerse(ref, text, styles, undefined, { textPlaceholder: 'Nothing live yet' })
      .then(() => performance.now());
    window.__start = performance.now();
    const anim = text.getAnimations()[0];
    return { cls: text.className, duration: text.style.animationDuration, ref: ref.textContent,
      frames: anim.effect.getKeyframes().map((k) => [k.opacity, k.transform]),
      timing: [anim.effect.getTiming().easing, anim.effect.getTiming().fill] };
  }, s);
  assert.equal(during.cls, 'output-text verse-animating verse-anim-slide-up-out');
  assert.equal(during.duration, '450ms');  // 0 means the default
  assert.equal(during.ref, 'John 3:16');
  assert.deepEqual(during.frames, [['1', 'translateX(-50%) translateY(0px)'], ['0', 'translateX(-50%) translateY(-28px)']]);
  const after = await panes.evaluate(async () => {
    const end = await window.__done;
    const text = document.getElementById('live-text');
    return { took: end - window.__start, ref: document.getElementById('live-ref').textContent,
      html: text.innerHTML, cls: text.className };
  });
  assert.ok(after.took >= 400, `ended after ${after.took} ms`);
  assert.equal(after.ref, '');
  assert.equal(after.html, '<span class="placeholder-text">Nothing live yet</span>');
  assert.equal(after.cls, 'output-text');

  // "none" empties at once; an empty pane or a placeholder plays nothing either.
  const instant = await panes.evaluate((styles) => {
    const ref = document.getElementById('preview-ref'); const text = document.getElementById('preview-text');
    window.Renderer.renderVerseInstant(ref, text, { reference: 'Ps 23:1', text: 'The Lord' }, styles);
    window.Renderer.clearVerse(ref, text, { ...styles, transitions: { outro: 'none' } }, undefined, { textPlaceholder: 'Select a verse to preview' });
    return { ref: ref.textContent, text: text.textContent, cls: text.className };
  }, s);
  assert.deepEqual(instant, { ref: '', text: 'Select a verse to preview', cls: 'output-text' });
  await panes.close();
});

test('a verse drawn while a clear plays its out phase wins; an unknown effect waits duration + 80 ms', async () => {
  const panes = await openPanesPage(browser, server.url, { clock: true });
  const s = stylesWith({ transitions: { outro: 'spin', type: 'fade', durationMs: 200 } });
  await panes.evaluate((styles) => {
    const ref = document.getElementById('live-ref'); const text = document.getElementById('live-text');
    window.Renderer.renderVerseInstant(ref, text, { reference: 'John 3:16', text: 'Old verse' }, styles);
    window.__cleared = false;
    window.Renderer.clearVerse(ref, text, styles, undefined, { textPlaceholder: 'Nothing live yet' })
      .then(() => { window.__cleared = true; });
  }, s);
  await panes.clock.runFor(279);
  assert.equal(await panes.evaluate(() => [window.__cleared, document.getElementById('live-text').textContent].join()), 'false,Old verse');
  await panes.clock.runFor(2);
  assert.equal(await panes.evaluate(() => [window.__cleared, document.getElementById('live-text').textContent].join()), 'true,Nothing live yet');

  await panes.evaluate((styles) => {
    const ref = document.getElementById('live-ref'); const text = document.getElementById('live-text');
    window.Renderer.renderVerseInstant(ref, text, { reference: 'John 3:16', text: 'Old verse' }, styles);
    window.__cleared = false;
    window.Renderer.clearVerse(ref, text, styles).then(() => { window.__cleared = true; });
    window.Renderer.renderVerseInstant(ref, text, { reference: 'John 11:35', text: 'Jesus wept.' }, styles);
  }, s);
  await panes.clock.runFor(500);
  const kept = await panes.evaluate(() => ({ cleared: window.__cleared, ref: document.getElementById('live-ref').textContent,
    text: document.getElementById('live-text').textContent, cls: document.getElementById('live-text').className }));
  assert.deepEqual(kept, { cleared: true, ref: 'John 11:35', text: 'Jesus wept.', cls: 'output-text' });
  await panes.close();
});
