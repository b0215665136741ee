// The style controls of the Settings tab: the table that ties each control to its key in the
// styles document, reading and writing a control, the system font list and the background
// image preview.
(function (W) {
  'use strict';

  const { api, el, isObject, normalizeHex, present } = W;
  const selectDisplay = (...args) => W.selectDisplay(...args);

  // The table that ties each control to its key, from the settings schema in the order of its
  // form groups (an opacity slider right after its colour). kind: number | range | color |
  // switch | select | font | display. fallback: what the form shows when the stored key is
  // missing (undefined: the stored value as it is). unit: the text after a range's value.
  const schema = window.SettingsSchema;

  // The fallbacks that follow from another value of the document.
  const DERIVED_FALLBACKS = {
    // The highlight follows the accent.
    'ui-list-highlight-bg': (styles) => sectionOf(styles, 'ui').accent || '#c9a227',
    // The older single `type` still names both effects where they are missing.
    'transition-intro-type': (styles) => sectionOf(styles, 'transitions').type || 'fade',
    'transition-outro-type': (styles) => sectionOf(styles, 'transitions').type || 'fade',
    'bg-image-opacity': (styles) => {
      const alpha = sectionOf(styles, 'background').colorAlpha;
      return present(alpha) ? alpha : 100;
    },
  };

  function fallbackOf(c) {
    if (c.formFallback === 'default') return c.default;
    if (c.formFallback === 'derived') return DERIVED_FALLBACKS[c.id];
    return undefined;
  }

  const STYLE_CONTROLS = [];
  for (const group of schema.form) {
    for (const id of group.controls) {
      for (const c of [schema.control(id), schema.alphaOf(id)]) {
        if (c) STYLE_CONTROLS.push({ id: c.id, section: c.section, key: c.key, kind: c.kind, fallback: fallbackOf(c), unit: c.unit });
      }
    }
  }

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
