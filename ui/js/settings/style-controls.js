// The style controls of the Settings tab: the table that ties each control to its key in the
// styles document, reading and writing a control, the system font list and the background
// image preview.
(function (W) {
  'use strict';

  const { api, el, isObject, normalizeHex, present } = W;
  const selectDisplay = (...args) => W.selectDisplay(...args);

  // kind: number | range | color | switch | select | font | display. fallback: what the form
  // shows when the stored key is missing (undefined: the stored value as it is). unit: the text
  // after a range's value.
  const STYLE_CONTROLS = [];

  function control(id, section, key, kind, fallback, unit) {
    STYLE_CONTROLS.push({ id, section, key, kind, fallback, unit });
  }

  control('output-width', 'output', 'width', 'number');
  control('output-height', 'output', 'height', 'number');
  control('display-select', 'output', 'displayId', 'display', null);
  control('chroma-toggle', 'output', 'chroma', 'switch');
  control('ndi-toggle', 'output', 'ndi', 'switch', false);

  // Canvas layout.
  [['ref', 'reference', [12, 50, 70, 18]], ['scr', 'scripture', [28, 50, 85, 52]]].forEach(([p, section, f]) => {
    control(`${p}-top`, section, 'topPercent', 'range', f[0], '%');
    control(`${p}-left`, section, 'leftPercent', 'range', f[1], '%');
    control(`${p}-width`, section, 'widthPercent', 'range', f[2], '%');
    control(`${p}-height`, section, 'heightPercent', 'range', f[3], '%');
  });
  control('scr-fit-to-box', 'scripture', 'fitToBox', 'switch', false);
  control('show-layout-guides', 'ui', 'showLayoutGuides', 'switch', false);

  // Reference and scripture text.
  [['ref', 'reference'], ['scr', 'scripture']].forEach(([p, section]) => {
    control(`${p}-font`, section, 'fontFamily', 'font');
    control(`${p}-size`, section, 'fontSize', 'number');
    control(`${p}-weight`, section, 'fontWeight', 'select', 400);
    control(`${p}-align`, section, 'textAlign', 'select');
    control(`${p}-color`, section, 'color', 'color');
    control(`${p}-color-alpha`, section, 'colorAlpha', 'range', 100, '%');
    control(`${p}-shadow-enabled`, section, 'shadowEnabled', 'switch', false);
    control(`${p}-shadow-color`, section, 'shadowColor', 'color', '#000000');
    control(`${p}-shadow-color-alpha`, section, 'shadowColorAlpha', 'range', 80, '%');
    control(`${p}-shadow-blur`, section, 'shadowBlur', 'range', 4, 'px');
    control(`${p}-shadow-offset-x`, section, 'shadowOffsetX', 'range', 2, 'px');
    control(`${p}-shadow-offset-y`, section, 'shadowOffsetY', 'range', 2, 'px');
    control(`${p}-outline-enabled`, section, 'outlineEnabled', 'switch', false);
    control(`${p}-outline-color`, section, 'outlineColor', 'color', '#000000');
    control(`${p}-outline-color-alpha`, section, 'outlineColorAlpha', 'range', 100, '%');
    control(`${p}-outline-width`, section, 'outlineWidth', 'range', 1, 'px');
  });
  control('scr-line-height', 'scripture', 'lineHeight', 'number');
  control('scr-jesus-words-enabled', 'scripture', 'jesusWordsEnabled', 'switch', false);
  control('scr-jesus-words-color', 'scripture', 'jesusWordsColor', 'color', '#c0392b');
  control('scr-jesus-words-color-alpha', 'scripture', 'jesusWordsColorAlpha', 'range', 100, '%');

  // App appearance and highlight (the `ui` section, see uiFromForm).
  const uiAccent = (styles) => sectionOf(styles, 'ui').accent || '#c9a227';
  control('ui-panel-bg', 'ui', 'panelBg', 'color', '#1a2332');
  control('ui-panel-bg-alpha', 'ui', 'panelBgAlpha', 'range', 100, '%');
  control('ui-card-bg', 'ui', 'cardBg', 'color', '#2a3548');
  control('ui-card-bg-alpha', 'ui', 'cardBgAlpha', 'range', 100, '%');
  control('ui-surface-bg', 'ui', 'surfaceBg', 'color', '#0f1419');
  control('ui-surface-bg-alpha', 'ui', 'surfaceBgAlpha', 'range', 100, '%');
  control('ui-accent', 'ui', 'accent', 'color', '#c9a227');
  control('ui-accent-alpha', 'ui', 'accentAlpha', 'range', 100, '%');
  control('ui-list-highlight-bg', 'ui', 'listHighlightBg', 'color', uiAccent);
  control('ui-list-highlight-bg-alpha', 'ui', 'listHighlightBgAlpha', 'range', 100, '%');
  control('ui-list-highlight-text', 'ui', 'listHighlightText', 'color', '#ffffff');
  control('ui-search-highlight-bg', 'ui', 'searchHighlightBg', 'color', '#fde047');
  control('ui-search-highlight-bg-alpha', 'ui', 'searchHighlightBgAlpha', 'range', 100, '%');
  control('ui-search-highlight-text', 'ui', 'searchHighlightText', 'color', '#1e293b');
  control('ui-animate-highlighted-text', 'ui', 'animateHighlightedText', 'switch', false);
  control('ui-animate-highlighted-text-line-by-line', 'ui', 'animateHighlightedTextLineByLine', 'switch', false);

  // Transitions: the older single `type` still names both effects where they are missing.
  const olderType = (styles) => sectionOf(styles, 'transitions').type || 'fade';
  control('transition-intro-type', 'transitions', 'intro', 'select', olderType);
  control('transition-outro-type', 'transitions', 'outro', 'select', olderType);
  control('transition-duration', 'transitions', 'durationMs', 'range', 450, 'ms');

  // Background.
  const backgroundAlpha = (styles) => {
    const alpha = sectionOf(styles, 'background').colorAlpha;
    return present(alpha) ? alpha : 100;
  };
  control('bg-color', 'background', 'color', 'color');
  control('bg-color-alpha', 'background', 'colorAlpha', 'range', 100, '%');
  control('bg-image-mode', 'background', 'imageMode', 'select', 'cover');
  control('bg-image-scale', 'background', 'imageScale', 'range', 100, '%');
  control('bg-image-opacity', 'background', 'imageOpacity', 'range', backgroundAlpha, '%');
  control('bg-image-blur', 'background', 'imageBlur', 'range', 0, 'px');
  control('bg-image-hue', 'background', 'imageHue', 'range', 0, 'deg');
  control('bg-image-brightness', 'background', 'imageBrightness', 'range', 100, '%');
  control('bg-image-saturate', 'background', 'imageSaturate', 'range', 100, '%');

  // The `ui` keys the form edits, and the ones whose edit turns the theme into "Custom".
  const UI_FORM_KEYS = STYLE_CONTROLS.filter((c) => c.section === 'ui').map((c) => c.key);
  const CUSTOM_MARKING_IDS = new Set([
    'ui-panel-bg', 'ui-card-bg', 'ui-surface-bg', 'ui-accent', 'ui-list-highlight-bg',
    'ui-panel-bg-alpha', 'ui-card-bg-alpha', 'ui-surface-bg-alpha', 'ui-accent-alpha',
    'ui-list-highlight-bg-alpha', 'ui-search-highlight-bg-alpha',
  ]);

  function sectionOf(styles, name) {
    return isObject(styles) && isObject(styles[name]) ? styles[name] : {};
  }

  function storedValue(field, styles) {
    const value = sectionOf(styles, field.section)[field.key];
    if (present(value)) return value;
    return typeof field.fallback === 'function' ? field.fallback(styles) : field.fallback;
  }

  function formatNumber(value) {
    const n = Number(value);
    if (!Number.isFinite(n)) return '';
    return Number.isInteger(n) ? String(n) : n.toFixed(1);
  }

  function showRangeValue(field, element) {
    const label = el(`${field.id}-value`);
    if (label) label.textContent = `${formatNumber(element.value)}${field.unit || ''}`;
  }

  function displayValue(value) {
    if (value === 'virtual') return 'virtual';
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
    if (typeof value === 'string' && /^[+-]?\d+$/.test(value.trim())) return String(Number(value.trim()));
    return '';
  }

  // ---- fonts

  let systemFonts = [];

  // The first family of a CSS font list, without its quotes: "'Open Sans', sans-serif" -> Open Sans.
  function firstFamily(value) {
    const first = String(value === undefined || value === null ? '' : value).split(',')[0].trim();
    return first.replace(/^(['"])(.*)\1$/, '$2').trim();
  }

  function fillFontBox(box, family) {
    const wanted = firstFamily(family);
    const names = systemFonts.slice();
    if (wanted && !names.includes(wanted)) names.unshift(wanted);
    box.textContent = '';
    for (const name of names) {
      const option = document.createElement('option');
      option.value = name;
      option.textContent = name;
      box.appendChild(option);
    }
    box.value = wanted;
  }

  async function loadSystemFonts() {
    try {
      const fonts = await api().getSystemFonts();
      systemFonts = Array.isArray(fonts) ? fonts.filter((f) => typeof f === 'string' && f) : [];
    } catch (err) {
      console.error('Listing the system fonts failed:', err);
      systemFonts = [];
    }
  }

  // ---- one control

  function writeControl(field, element, value) {
    switch (field.kind) {
      case 'switch':
        element.checked = value === true;
        break;
      case 'color':
        element.value = normalizeHex(value);
        break;
      case 'display':
        selectDisplay(displayValue(value));
        break;
      case 'font':
        fillFontBox(element, value);
        break;
      case 'range':
        element.value = present(value) ? String(value) : '';
        showRangeValue(field, element);
        break;
      default:
        element.value = present(value) ? String(value) : '';
    }
  }

  function readControl(field, element) {
    switch (field.kind) {
      case 'switch':
        return element.checked;
      case 'number':
      case 'range': {
        const n = Number(element.value);
        return element.value === '' || !Number.isFinite(n) ? 0 : n;
      }
      case 'display': {
        const value = element.value;
        if (value === '') return null;
        if (value === 'virtual') return 'virtual';
        const n = Number(value);
        return Number.isFinite(n) ? n : null;
      }
      case 'select':
        if (field.key === 'fontWeight') return Number(element.value) || 400;
        return element.value;
      default:
        return element.value;
    }
  }

  // ---- dependent controls and the background image line

  function syncDependentControls() {
    const jesus = el('scr-jesus-words-enabled');
    for (const id of ['scr-jesus-words-color', 'scr-jesus-words-color-alpha']) {
      const element = el(id);
      if (element && jesus) element.disabled = !jesus.checked;
    }
    const animate = el('ui-animate-highlighted-text');
    const lineByLine = el('ui-animate-highlighted-text-line-by-line');
    if (animate && lineByLine) lineByLine.disabled = !animate.checked;
  }

  function imagePathOf(styles) {
    const path = sectionOf(styles, 'background').imagePath;
    return typeof path === 'string' ? path : '';
  }

  function showBackgroundImage(path) {
    const line = el('bg-image-name');
    if (line) line.textContent = path ? path.split(/[\\/]/).filter(Boolean).pop() || path : 'No image';
    const remove = el('bg-image-remove-btn');
    if (remove) remove.disabled = !path;
  }

  Object.assign(W, { STYLE_CONTROLS, CUSTOM_MARKING_IDS, sectionOf, storedValue, formatNumber,
    showRangeValue, displayValue, loadSystemFonts, writeControl, readControl, syncDependentControls,
    imagePathOf, showBackgroundImage });
})(window.Settings.parts);
