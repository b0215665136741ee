// Draws verse payloads into panes: the output page's one pane and the console's preview and
// live panes. A pane is a reference element and a text element inside an `output-frame`.
// Drawing is synchronous; only the console's clearing plays an out transition.
(function () {
  'use strict';

  const TRANSITION_TYPES = ['fade', 'slide-up', 'slide-down', 'slide-left', 'slide-right', 'zoom'];
  const PHASES = ['out', 'in'];
  const TRANSITION_CLASSES = ['verse-animating'];
  for (const type of TRANSITION_TYPES) {
    for (const phase of PHASES) TRANSITION_CLASSES.push(`verse-anim-${type}-${phase}`);
  }

  const generations = new Map();  // "refId|textId" -> counter of drawings and clearings
  let projectionStyles = null;    // the console's last styles (applyProjectionStyles)
  let frameObserver = null;

  const colors = () => window.ColorUtils;
  const scripture = () => window.ScriptureText;
  const blocks = () => window.StyleTextBlock;

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function section(styles, key) {
    return isObject(styles) && isObject(styles[key]) ? styles[key] : {};
  }

  function finite(value, fallback) {
    if (value === null || value === undefined || value === '') return fallback;
    const n = Number(value);
    return Number.isFinite(n) ? n : fallback;
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  // A key missing from the styles is drawn as the settings store starts it, and a value is held
  // to the range its Settings control offers: both come from the settings schema, so a changed
  // default or range reaches the drawing without a second copy here.
  function schemaRow(sectionName, key) {
    const row = window.SettingsSchema.style(sectionName, key);
    if (!row) throw new Error(`The settings schema has no styles key ${sectionName}.${key}`);
    return row;
  }

  function defaultOf(sectionName, key) {
    return schemaRow(sectionName, key).default;
  }

  // The number at `key` of a styles section, else its default, within its control's range.
  function bounded(values, sectionName, key, fallback = defaultOf(sectionName, key)) {
    const control = schemaRow(sectionName, key).control;
    return clamp(finite(values[key], fallback), control.min, control.max);
  }

  function consoleStyles() {
    return (window.AppState && window.AppState.styles) || projectionStyles || null;
  }

  function frameOf(...elements) {
    for (const el of elements) {
      const frame = el && el.closest ? el.closest('.output-frame') : null;
      if (frame) return frame;
    }
    return null;
  }

  function paneKey(ref, text) {
    return `${(ref && ref.id) || ''}|${(text && text.id) || ''}`;
  }

  function advanceGeneration(ref, text) {
    const key = paneKey(ref, text);
    const next = (generations.get(key) || 0) + 1;
    generations.set(key, next);
    return next;
  }

  function currentGeneration(ref, text) {
    return generations.get(paneKey(ref, text)) || 0;
  }

  // ---- local files ---------------------------------------------------------------------

  // The URL under which the page may load a local file (a background picture of a profile):
  // the desktop shell's own conversion when it offers one, else the asset scheme.
  function assetUrl(path) {
    const shell = window.__selvane__;
    if (shell && typeof shell.assetUrl === 'function') return shell.assetUrl(path);
    return `asset://localhost/${encodeURIComponent(path)}`;
  }

  function localPath(path) {
    let rest = String(path);
    if (rest.startsWith('file://')) {
      rest = rest.slice('file://'.length);
      try { rest = decodeURIComponent(rest); } catch { /* keep it as written */ }
    }
    return rest;
  }

  function fileUrl(path) {
    if (path === null || path === undefined || path === '') return '';
    const local = localPath(path);
    return local ? assetUrl(local) : '';
  }

  function cssUrl(url) {
    return `url("${url.replace(/["\\\n\r]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}")`;
  }

  // ---- frame and background ------------------------------------------------------------

  function getFontScaleForFrame(frame, styles) {
    if (!frame || !isObject(styles) || !isObject(styles.output)) return 1;
    const width = frame.clientWidth;
    const height = frame.clientHeight;
    const outW = finite(styles.output.width, defaultOf('output', 'width'));
    const outH = finite(styles.output.height, defaultOf('output', 'height'));
    if (!(width > 0 && height > 0 && outW > 0 && outH > 0)) return 1;
    return Math.min(width / outW, height / outH);
  }

  function ensureBackground(inner) {
    let bg = inner.querySelector(':scope > .output-bg');
    if (!bg) {
      bg = document.createElement('div');
      bg.className = 'output-bg';
      inner.insertBefore(bg, inner.firstChild);
    }
    let color = bg.querySelector(':scope > .output-bg-color');
    if (!color) {
      color = document.createElement('div');
      color.className = 'output-bg-color';
      bg.appendChild(color);
    }
    let image = bg.querySelector(':scope > .output-bg-image');
    if (!image) {
      image = document.createElement('div');
      image.className = 'output-bg-image';
      bg.appendChild(image);
    }
    return { bg, color, image };
  }

  function applyStylesToFrame(frame, styles) {
    if (!frame || !isObject(styles)) return;
    const inner = frame.querySelector('.output-inner');
    if (!inner) return;
    const layers = ensureBackground(inner);
    Object.assign(inner.style, {
      position: 'relative', width: '100%', height: '100%', padding: '0',
      display: 'block', background: 'transparent',
    });

    const output = section(styles, 'output');
    const bg = section(styles, 'background');
    const chroma = output.chroma === true;
    frame.classList.toggle('chroma', chroma);
    layers.bg.style.opacity = '1';

    const colorAlpha = bounded(bg, 'background', 'colorAlpha');
    if (chroma) {
      layers.color.style.background = '#00ff00';
      layers.color.style.opacity = '1';
    } else {
      const color = bg.color === null || bg.color === undefined || bg.color === '' || bg.color === 0
        ? defaultOf('background', 'color') : bg.color;
      layers.color.style.background = colors().normalizeHex(color);
      layers.color.style.opacity = String(colorAlpha / 100);
    }

    const image = layers.image.style;
    const url = fileUrl(bg.imagePath);
    if (url) {
      const mode = bg.imageMode === null || bg.imageMode === undefined || bg.imageMode === '' || bg.imageMode === 0
        ? defaultOf('background', 'imageMode') : String(bg.imageMode);
      // Without an opacity of its own the picture takes the colour layer's.
      const opacity = bounded(bg, 'background', 'imageOpacity',
        finite(bg.colorAlpha, defaultOf('background', 'imageOpacity')));
      const scale = bounded(bg, 'background', 'imageScale');
      const blur = bounded(bg, 'background', 'imageBlur');
      const hue = bounded(bg, 'background', 'imageHue');
      const brightness = bounded(bg, 'background', 'imageBrightness');
      const saturate = bounded(bg, 'background', 'imageSaturate');
      image.backgroundImage = cssUrl(url);
      image.backgroundSize = mode;
      image.backgroundPosition = 'center';
      image.backgroundRepeat = 'no-repeat';
      image.opacity = String(opacity / 100);
      image.transformOrigin = 'center';
      image.transform = `scale(${scale / 100})`;
      image.filter = `blur(${blur}px) hue-rotate(${hue}deg) brightness(${brightness}%) saturate(${saturate}%)`;
    } else {
      image.backgroundImage = 'none';
      image.opacity = '0';
      image.transform = 'scale(1)';
      image.filter = 'none';
    }
  }

  // ---- text blocks ---------------------------------------------------------------------

  function applyLayoutEl(element, block, fontScale) {
    blocks().applyTextBlockStyles(element, block, fontScale);
  }

  function jesusColor(styles) {
    const s = section(styles, 'scripture');
    if (s.jesusWordsEnabled === true && s.jesusWordsColor) {
      const alpha = finite(s.jesusWordsColorAlpha, defaultOf('scripture', 'jesusWordsColorAlpha'));
      return colors().resolveColor(s.jesusWordsColor, alpha);
    }
    return null;
  }

  function setRootJesusColor(styles) {
    const root = document.documentElement.style;
    const color = jesusColor(styles);
    if (color) root.setProperty('--scripture-jesus-words-color', color);
    else root.removeProperty('--scripture-jesus-words-color');
  }

  function applyStylesToText(ref, text, styles, fontScale) {
    if (!isObject(styles)) return;
    const scale = fontScale === undefined || fontScale === null
      ? getFontScaleForFrame(frameOf(text, ref), styles) : fontScale;
    applyLayoutEl(ref, styles.reference, scale);
    applyLayoutEl(text, styles.scripture, scale);
    if (!text) return;

    const color = jesusColor(styles);
    setRootJesusColor(styles);
    if (color) text.style.setProperty('--output-jesus-words-color', color);
    else text.style.removeProperty('--output-jesus-words-color');

    const raw = text.dataset.scriptureRaw;
    if (text.dataset.scriptureHighlight !== '1' && raw) {
      text.innerHTML = scripture().formatScriptureHtml(raw, section(styles, 'scripture'));
    }
    const own = text.style.color || getComputedStyle(text).color;
    text.style.setProperty('--output-text-color', own);
    syncHighlightAnimation(text, section(styles, 'ui'));
  }

  // Puts the payload's reference and verse into a pane (no styling).
  function setPaneContent(ref, text, payload, styles) {
    const scriptureStyle = section(isObject(styles) ? styles : payload.styles, 'scripture');
    if (ref) ref.textContent = payload.reference === null || payload.reference === undefined ? '' : String(payload.reference);
    if (!text) return;
    const raw = payload.text === null || payload.text === undefined ? '' : String(payload.text);
    text.dataset.scriptureRaw = raw;
    text.classList.remove('animate-highlighted-text');
    const highlight = typeof payload.highlightHtml === 'string' ? payload.highlightHtml : '';
    if (highlight && scriptureStyle.jesusWordsEnabled !== true) {
      text.innerHTML = scripture().stripJesusMarkerChars(highlight);
      text.dataset.scriptureHighlight = '1';
    } else {
      delete text.dataset.scriptureHighlight;
      text.innerHTML = scripture().formatScriptureHtml(raw, scriptureStyle);
    }
  }

  function resetText(text, options) {
    if (!text) return;
    delete text.dataset.scriptureRaw;
    delete text.dataset.scriptureHighlight;
    text.classList.remove('animate-highlighted-text');
    text.textContent = '';
    const placeholder = options && options.textPlaceholder;
    if (placeholder) {
      const span = document.createElement('span');
      span.className = 'placeholder-text';
      span.textContent = String(placeholder);
      text.appendChild(span);
    }
  }

  function showMain(ref, text, visible) {
    for (const el of [ref, text]) if (el) el.style.display = visible ? '' : 'none';
  }

  // ---- comparison grid -----------------------------------------------------------------

  function hideGrid(frame) {
    const grid = frame && frame.querySelector('.output-compare-grid');
    if (!grid) return;
    grid.textContent = '';
    grid.style.display = 'none';
  }

  function comparisonItems(payload) {
    return isObject(payload) && Array.isArray(payload.comparisonItems) && payload.comparisonItems.length >= 2
      ? payload.comparisonItems : null;
  }

  function comparisonStyles(styles, payload, count, vertical) {
    let f = 1;
    if (payload.comparisonAutoResizeFonts !== false) {
      const widthFactor = vertical ? 1 : 1 / count;
      const heightFactor = vertical ? 1 / count : 1;
      f = Math.max(0.48, Math.sqrt(Math.min(widthFactor, heightFactor)));
    }
    const reference = section(styles, 'reference');
    const verse = section(styles, 'scripture');
    const refSize = finite(reference.fontSize, 0) || defaultOf('reference', 'fontSize');
    const verseSize = finite(verse.fontSize, 0) || defaultOf('scripture', 'fontSize');
    return Object.assign({}, styles, {
      reference: Object.assign({}, reference, {
        topPercent: 5, leftPercent: 50, widthPercent: 92, heightPercent: 14,
        fontSize: Math.max(12, Math.round(refSize * f)),
        textAlign: reference.textAlign || defaultOf('reference', 'textAlign'),
      }),
      scripture: Object.assign({}, verse, {
        topPercent: 20, leftPercent: 50, widthPercent: 92, heightPercent: 74,
        fontSize: Math.max(18, Math.round(verseSize * f)),
        textAlign: verse.textAlign || defaultOf('scripture', 'textAlign'),
      }),
    });
  }

  function itemReference(item, payload) {
    if (item.reference !== null && item.reference !== undefined) return String(item.reference);
    const pick = (key) => (item[key] !== null && item[key] !== undefined ? item[key] : payload[key]);
    const book = pick('bookName');
    const chapter = pick('chapter');
    const verse = pick('verse');
    if ([book, chapter, verse].some((v) => v === null || v === undefined || v === '')) return '';
    const shortName = item.translationShortName ? ` (${item.translationShortName})` : '';
    return `${book} ${chapter}:${verse}${shortName}`;
  }

  function renderComparison(frame, payload, styles, fontScale) {
    const inner = frame.querySelector('.output-inner');
    if (!inner) return;
    const items = payload.comparisonItems;
    let grid = inner.querySelector(':scope > .output-compare-grid');
    if (!grid) {
      grid = document.createElement('div');
      grid.className = 'output-compare-grid';
      inner.appendChild(grid);
    }
    const vertical = payload.comparisonLayout === 'vertical';
    grid.classList.toggle('compare-layout-vertical', vertical);
    grid.classList.toggle('compare-layout-horizontal', !vertical);
    grid.style.display = '';
    grid.textContent = '';

    const cmp = comparisonStyles(styles, payload, items.length, vertical);
    const jesusOn = section(cmp, 'scripture').jesusWordsEnabled === true;
    const query = typeof payload.highlightQuery === 'string' ? payload.highlightQuery.trim() : '';
    items.forEach((raw, index) => {
      const item = isObject(raw) ? raw : {};
      const pane = document.createElement('div');
      pane.className = 'output-compare-pane';
      const ref = document.createElement('div');
      ref.className = 'output-ref output-compare-ref';
      ref.dataset.compareRef = String(index);
      const text = document.createElement('div');
      text.className = 'output-text output-compare-text';
      text.dataset.compareText = String(index);
      pane.append(ref, text);
      grid.appendChild(pane);

      let highlightHtml;
      if (typeof payload.highlightHtml === 'string' && payload.highlightHtml
          && item.translationId === payload.translationId) {
        highlightHtml = payload.highlightHtml;
      } else if (query && !jesusOn) {
        highlightHtml = highlightText(item.text, query);
      }
      setPaneContent(ref, text, { reference: itemReference(item, payload), text: item.text, highlightHtml }, cmp);
      applyStylesToText(ref, text, cmp, fontScale);
    });
  }

  // ---- highlights ----------------------------------------------------------------------

  function escapeRegExp(text) {
    return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }

  function highlightText(text, query) {
    const st = scripture();
    const plain = st.stripJesusMarkerChars(st.plainScriptureText(text));
    const needle = query === null || query === undefined ? '' : String(query).trim();
    if (!needle) return st.escapeHtml(plain);
    const pattern = new RegExp(escapeRegExp(needle), 'gi');
    let html = '';
    let last = 0;
    for (const match of plain.matchAll(pattern)) {
      html += `${st.escapeHtml(plain.slice(last, match.index))}<mark>${st.escapeHtml(match[0])}</mark>`;
      last = match.index + match[0].length;
    }
    return html + st.escapeHtml(plain.slice(last));
  }

  function restoreMark(mark) {
    if (mark.dataset.animated === 'true') mark.textContent = mark.dataset.sourceText || '';
    delete mark.dataset.sourceText;
    delete mark.dataset.animated;
    delete mark.dataset.lineByLine;
    mark.style.removeProperty('--highlight-step-ms');
  }

  function animateMark(mark, lineByLine) {
    const source = mark.dataset.sourceText !== undefined ? mark.dataset.sourceText : mark.textContent;
    const chars = Array.from(source);
    const step = Math.max(18, Math.min(60, Math.round(900 / (chars.length || 1))));

    // Lay the characters out once to find where the browser wraps them.
    mark.textContent = '';
    const probes = chars.map((ch) => {
      const span = document.createElement('span');
      span.className = 'highlight-char';
      span.textContent = ch;
      mark.appendChild(span);
      return span;
    });
    const lines = [];
    let lineTop = null;
    probes.forEach((span, index) => {
      const top = Math.round(span.getBoundingClientRect().top);
      if (lineTop === null || Math.abs(top - lineTop) > 2) {
        lines.push([]);
        lineTop = top;
      }
      lines[lines.length - 1].push(index);
    });

    mark.textContent = '';
    let elapsed = 0;
    lines.forEach((indices, lineIndex) => {
      if (lineIndex > 0) mark.appendChild(document.createElement('br'));
      const line = document.createElement('span');
      line.className = 'highlight-line';
      const duration = indices.length * step;
      const lineDelay = lineByLine ? elapsed : indices[0] * step;
      line.style.setProperty('--highlight-line-delay-ms', `${lineDelay}ms`);
      line.style.setProperty('--highlight-line-duration-ms', `${duration}ms`);
      indices.forEach((charIndex, inLine) => {
        const span = document.createElement('span');
        span.className = 'highlight-char';
        span.textContent = chars[charIndex];
        const delay = lineByLine ? lineDelay + inLine * step : charIndex * step;
        span.style.setProperty('--highlight-delay-ms', `${delay}ms`);
        line.appendChild(span);
      });
      mark.appendChild(line);
      elapsed += duration;
    });
    mark.dataset.sourceText = source;
    mark.dataset.animated = 'true';
    mark.dataset.lineByLine = String(lineByLine);
    mark.style.setProperty('--highlight-step-ms', `${step}ms`);
  }

  function syncHighlightAnimation(text, ui) {
    if (!text) return;
    const marks = Array.from(text.querySelectorAll('mark'));
    if (!marks.length) {
      text.classList.remove('animate-highlighted-text');
      return;
    }
    const animate = ui.animateHighlightedText === true;
    const lineByLine = ui.animateHighlightedTextLineByLine === true;
    for (const mark of marks) {
      if (!animate) {
        if (mark.dataset.animated === 'true') restoreMark(mark);
        continue;
      }
      if (mark.dataset.animated === 'true' && mark.dataset.lineByLine === String(lineByLine)) continue;
      animateMark(mark, lineByLine);
    }
    text.classList.toggle('animate-highlighted-text', animate);
  }

  // ---- transitions ---------------------------------------------------------------------

  function removeTransitionClasses(...elements) {
    for (const el of elements) {
      if (!el) continue;
      el.classList.remove(...TRANSITION_CLASSES);
      // Effects without keyframes of ours still leave their class behind.
      for (const name of Array.from(el.classList)) if (name.startsWith('verse-anim-')) el.classList.remove(name);
      el.style.animationDuration = '';
    }
  }

  function transitionOf(styles) {
    const t = section(styles, 'transitions');
    const type = String(t.outro || t.type || defaultOf('transitions', 'outro'));
    const duration = finite(t.durationMs, 0) > 0 ? finite(t.durationMs, 0) : defaultOf('transitions', 'durationMs');
    return { type, duration };
  }

  function hasContent(ref, text) {
    if (text && text.querySelector('.placeholder-text')) return false;
    const refText = ref ? (ref.textContent || '').trim() : '';
    const verseText = text ? (text.textContent || '').trim() : '';
    return !!(refText || verseText || (text && text.querySelector('mark')));
  }

  function playPhase(elements, type, phase, duration) {
    const name = `verse-anim-${type}-${phase}`;
    const valid = /^[A-Za-z0-9_-]+$/.test(type);
    return Promise.all(elements.map((el) => new Promise((done) => {
      removeTransitionClasses(el);
      el.style.animationDuration = `${duration}ms`;
      void el.offsetWidth;  // restart the animation even when the same class comes back
      el.classList.add('verse-animating');
      if (valid) el.classList.add(name);
      let timer = null;
      const finish = (event) => {
        if (event && (event.target !== el || !String(event.animationName).startsWith('verse-'))) return;
        el.removeEventListener('animationend', finish);
        clearTimeout(timer);
        done();
      };
      el.addEventListener('animationend', finish);
      timer = setTimeout(() => finish(null), duration + 80);
    })));
  }

  // ---- drawing and clearing ------------------------------------------------------------

  function renderVerseInstant(ref, text, payload, styles, fontScale) {
    if (!isObject(payload)) return;
    const use = isObject(styles) ? styles : payload.styles;
    if (!isObject(use)) return;
    const frame = frameOf(text, ref);
    applyStylesToFrame(frame, use);
    const scale = fontScale === undefined || fontScale === null ? getFontScaleForFrame(frame, use) : fontScale;
    if (frame && comparisonItems(payload)) {
      renderComparison(frame, payload, use, scale);
      advanceGeneration(ref, text);
      if (ref) ref.textContent = '';
      resetText(text);
      showMain(ref, text, false);
      removeTransitionClasses(ref, text);
      return;
    }
    showMain(ref, text, true);
    hideGrid(frame);
    applyStylesToText(ref, text, use, scale);
    advanceGeneration(ref, text);
    setPaneContent(ref, text, payload, use);
    applyStylesToText(ref, text, use, scale);
    removeTransitionClasses(ref, text);
  }

  function clearVerseInstant(ref, text, styles, fontScale, options) {
    const use = isObject(styles) ? styles : consoleStyles();
    const frame = frameOf(text, ref);
    applyStylesToFrame(frame, use);
    hideGrid(frame);
    showMain(ref, text, true);
    const scale = fontScale === undefined || fontScale === null ? getFontScaleForFrame(frame, use) : fontScale;
    applyStylesToText(ref, text, use, scale);
    advanceGeneration(ref, text);
    if (ref) ref.textContent = '';
    resetText(text, options);
    applyStylesToText(ref, text, use, scale);
    removeTransitionClasses(ref, text);
  }

  async function clearVerse(ref, text, styles, fontScale, options) {
    const use = isObject(styles) ? styles : consoleStyles();
    const frame = frameOf(text, ref);
    applyStylesToFrame(frame, use);
    hideGrid(frame);
    showMain(ref, text, true);
    const scale = fontScale === undefined || fontScale === null ? getFontScaleForFrame(frame, use) : fontScale;
    applyStylesToText(ref, text, use, scale);
    const generation = advanceGeneration(ref, text);
    const { type, duration } = transitionOf(use);
    const elements = [ref, text].filter(Boolean);
    if (type !== 'none' && elements.length && hasContent(ref, text)) {
      await playPhase(elements, type, 'out', duration);
      if (currentGeneration(ref, text) !== generation) return;
      removeTransitionClasses(...elements);
    }
    if (currentGeneration(ref, text) !== generation) return;
    if (ref) ref.textContent = '';
    resetText(text, options);
    applyStylesToText(ref, text, use, scale);
    removeTransitionClasses(ref, text);
  }

  // ---- console panes and theme ---------------------------------------------------------

  function applyUiTheme(ui) {
    if (!isObject(ui)) return;
    const c = colors();
    const root = document.documentElement.style;
    const has = (key) => ui[key] !== null && ui[key] !== undefined && ui[key] !== '';
    const alpha = (key) => finite(ui[key], defaultOf('ui', key));
    const set = (name, value) => root.setProperty(name, value);

    if (has('surfaceBg')) set('--ui-surface', c.resolveColor(ui.surfaceBg, alpha('surfaceBgAlpha')));
    if (has('panelBg')) set('--ui-panel', c.resolveColor(ui.panelBg, alpha('panelBgAlpha')));
    if (has('cardBg')) set('--ui-card', c.resolveColor(ui.cardBg, alpha('cardBgAlpha')));
    if (has('accent')) {
      set('--ui-accent', c.resolveColor(ui.accent, alpha('accentAlpha')));
      set('--ui-accent-rgb', c.hexToRgbString(ui.accent));
      set('--ui-accent-soft', c.resolveColor(ui.accent, 15));
      const mid = has('accentGradientMid') ? ui.accentGradientMid : ui.accent;
      const end = has('accentGradientEnd') ? ui.accentGradientEnd : mid;
      set('--ui-accent-gradient-mid', c.normalizeHex(mid));
      set('--ui-accent-gradient-end', c.normalizeHex(end));
      set('--ui-accent-muted', c.normalizeHex(has('accentMuted') ? ui.accentMuted : ui.accent));
    }
    const plain = {
      border: '--ui-border', cardHover: '--ui-card-hover', text: '--ui-text', textMuted: '--ui-text-muted',
      inputBg: '--ui-input-bg', previewBg: '--ui-preview-bg',
    };
    for (const [key, name] of Object.entries(plain)) if (has(key)) set(name, c.normalizeHex(ui[key]));
    if (has('listHighlightBg')) {
      const a = alpha('listHighlightBgAlpha');
      set('--ui-list-highlight', c.resolveColor(ui.listHighlightBg, a));
      set('--ui-list-highlight-border', c.resolveColor(ui.listHighlightBg, Math.min(100, a + 20)));
    }
    if (has('listHighlightText')) set('--ui-list-highlight-text', c.normalizeHex(ui.listHighlightText));
    if (has('searchHighlightBg')) {
      set('--ui-search-highlight', c.resolveColor(ui.searchHighlightBg, alpha('searchHighlightBgAlpha')));
    }
    if (has('searchHighlightText')) set('--ui-search-highlight-text', c.normalizeHex(ui.searchHighlightText));
  }

  const CONSOLE_PANES = [
    { frame: 'preview-frame', ref: 'preview-ref', text: 'preview-text', payload: 'previewPayload' },
    { frame: 'live-frame', ref: 'live-ref', text: 'live-text', payload: 'livePayload' },
  ];

  function styleConsolePanes() {
    const styles = projectionStyles;
    if (!isObject(styles)) return;
    for (const pane of CONSOLE_PANES) {
      const frame = document.getElementById(pane.frame);
      if (!frame) continue;
      applyStylesToFrame(frame, styles);
      applyStylesToText(document.getElementById(pane.ref), document.getElementById(pane.text), styles,
        getFontScaleForFrame(frame, styles));
    }
  }

  function applyProjectionStyles(styles) {
    if (!isObject(styles)) return;
    projectionStyles = styles;
    const output = section(styles, 'output');
    const width = finite(output.width, defaultOf('output', 'width'));
    const height = finite(output.height, defaultOf('output', 'height'));
    document.documentElement.style.setProperty('--output-aspect', `${width} / ${height}`);
    applyUiTheme(styles.ui);
    setRootJesusColor(styles);
    const preview = document.getElementById('preview-frame');
    if (preview) preview.classList.toggle('show-layout-guides', section(styles, 'ui').showLayoutGuides === true);
    if (!frameObserver && typeof ResizeObserver === 'function') {
      const frames = CONSOLE_PANES.map((p) => document.getElementById(p.frame)).filter(Boolean);
      if (frames.length) {
        frameObserver = new ResizeObserver(() => styleConsolePanes());
        frames.forEach((f) => frameObserver.observe(f));
      }
    }
    styleConsolePanes();
  }

  function rerenderActiveVerses(styles) {
    const use = isObject(styles) ? styles : consoleStyles();
    const state = window.AppState || {};
    for (const pane of CONSOLE_PANES) {
      const payload = state[pane.payload];
      if (!payload) continue;
      renderVerseInstant(document.getElementById(pane.ref), document.getElementById(pane.text), payload, use);
    }
  }

  window.Renderer = {
    applyStylesToFrame, applyStylesToText, applyLayoutEl, renderVerseInstant, clearVerseInstant,
    getFontScaleForFrame, fileUrl, clearVerse, highlightText, applyProjectionStyles,
    rerenderActiveVerses, applyUiTheme,
  };
})();
