// The Settings tab: the editor of the styles document and of the application-state switches
// that are not on Home, and the Output pane that drives the output windows (target, show or
// hide, size, chroma key, network video).
//
// Every style control writes through: the whole form becomes a styles document that goes to
// the back end with "set-styles". Sliders and colour pickers fire many input events a second,
// so at most one "set-styles" is in flight from this page and only the newest document waits
// behind it; an older document can therefore never be the last one stored.
(function () {
  'use strict';

  const el = (id) => document.getElementById(id);
  const state = () => window.AppState || {};
  const api = () => window.api || {};

  function mod(name) {
    const value = window[name];
    return value && typeof value === 'object' ? value : null;
  }

  function call(moduleName, member, ...args) {
    const m = mod(moduleName);
    if (!m || typeof m[member] !== 'function') return undefined;
    return m[member](...args);
  }

  function status(text) {
    if (typeof window.setStatus === 'function') window.setStatus(text);
  }

  function isObject(value) {
    return Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  }

  function copy(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  function present(value) {
    return value !== undefined && value !== null;
  }

  function errorText(err, fallback) {
    if (err && typeof err.message === 'string' && err.message) return err.message;
    if (typeof err === 'string' && err) return err;
    return fallback;
  }

  function normalizeHex(color) {
    const utils = mod('ColorUtils');
    if (utils && typeof utils.normalizeHex === 'function') return utils.normalizeHex(color);
    return typeof color === 'string' && /^#[0-9a-f]{6}/i.test(color) ? color.slice(0, 7) : '#000000';
  }

  // ---------------------------------------------------------------- the style controls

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

  // ---- themes

  const themes = () => mod('AppThemes');
  let markedTheme = 'sanctuary';
  let fillingTheme = false;

  function themeDescription(id) {
    if (id === 'custom') return 'Custom colours — adjust the fields below';
    const t = themes();
    return t ? t.getTheme(id).tagline : '';
  }

  function markTheme(id) {
    markedTheme = id;
    const picker = el('ui-theme-picker');
    if (picker) {
      picker.querySelectorAll('.ui-theme-option').forEach((button) => {
        const active = button.dataset.themeId === id;
        button.classList.toggle('is-active', active);
        button.setAttribute('aria-checked', active ? 'true' : 'false');
      });
    }
    const line = el('ui-theme-description');
    if (line) line.textContent = themeDescription(id);
  }

  function drawThemePicker() {
    const picker = el('ui-theme-picker');
    const t = themes();
    if (!picker || !t) return;
    picker.textContent = '';
    const option = (id, name, tooltip, swatches) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'ui-theme-option';
      button.dataset.themeId = id;
      button.setAttribute('role', 'radio');
      button.setAttribute('aria-checked', 'false');
      button.title = tooltip;
      const dots = document.createElement('span');
      dots.className = 'ui-theme-swatches';
      for (const colour of swatches) {
        const dot = document.createElement('span');
        dot.className = 'ui-theme-swatch';
        dot.style.background = colour;
        dots.appendChild(dot);
      }
      const label = document.createElement('span');
      label.className = 'ui-theme-name';
      label.textContent = name;
      button.append(dots, label);
      picker.appendChild(button);
    };
    for (const theme of t.getThemeList()) option(theme.id, theme.name, theme.tagline, theme.swatches);
    option('custom', 'Custom', 'Your own colour adjustments', []);
    markTheme(markedTheme);
  }

  function chooseTheme(id) {
    const t = themes();
    if (id === 'custom' || !t) {
      markTheme('custom');
      return;
    }
    const ui = t.themeUiForApply(id);
    fillingTheme = true;
    try {
      const fill = [['ui-panel-bg', 'panelBg'], ['ui-card-bg', 'cardBg'], ['ui-surface-bg', 'surfaceBg'],
        ['ui-accent', 'accent'], ['ui-list-highlight-bg', 'listHighlightBg']];
      for (const [id2, key] of fill) {
        const element = el(id2);
        if (element) element.value = normalizeHex(ui[key]);
        const alpha = el(`${id2}-alpha`);
        if (alpha) {
          alpha.value = '100';
          showRangeValue(STYLE_CONTROLS.find((c) => c.id === `${id2}-alpha`) || {}, alpha);
        }
      }
    } finally {
      fillingTheme = false;
    }
    markTheme(id);
    writeThrough();
  }

  // The `ui` section to send (see the theme rules): a marked theme gives its whole `ui`; custom
  // colours give the current `ui` with the form laid over it, which turns back into a theme
  // when it matches one on every theme colour. The form's own values always win.
  function uiFromForm(current, formUi) {
    const t = themes();
    let ui;
    if (t && markedTheme !== 'custom') {
      ui = t.themeUiForApply(markedTheme);
    } else {
      ui = { ...current, ...formUi };
      const match = t ? t.detectThemeId({ ...ui, themeId: undefined }) : 'custom';
      if (match !== 'custom') {
        ui = t.themeUiForApply(match);
      } else {
        ui.themeId = 'custom';
        ui.accent = normalizeHex(ui.accent);
        for (const key of ['accentGradientMid', 'accentGradientEnd', 'accentMuted']) {
          ui[key] = present(current[key]) ? current[key] : ui.accent;
        }
      }
    }
    return { ...ui, ...formUi };
  }

  // The form filled from a styles document. While this page's own writes are still on their
  // way, the "styles-changed" echo of an older write would move a slider back under the
  // operator's hand, so the echo is skipped; the newest write is the form itself.
  function populateStyleForm(styles, options) {
    const force = Boolean(options && options.force);
    if (!force && writer.busy()) return;
    const doc = isObject(styles) ? styles : {};
    for (const field of STYLE_CONTROLS) {
      const element = el(field.id);
      if (!element) continue;
      writeControl(field, element, storedValue(field, doc));
    }
    syncDependentControls();
    showBackgroundImage(imagePathOf(doc));
    const t = themes();
    markTheme(t ? t.detectThemeId(isObject(doc.ui) ? doc.ui : null) : 'custom');
  }

  // The whole styles document from the form: the current document with every control's value
  // laid over it (so keys the form does not edit, such as the background image, stay).
  function stylesFromForm() {
    const current = isObject(state().styles) ? copy(state().styles) : {};
    const doc = current;
    const formUi = {};
    for (const field of STYLE_CONTROLS) {
      const element = el(field.id);
      if (!element) continue;
      const value = readControl(field, element);
      if (field.section === 'ui') {
        formUi[field.key] = value;
        continue;
      }
      if (!isObject(doc[field.section])) doc[field.section] = {};
      doc[field.section][field.key] = value;
    }
    // A page without the appearance controls leaves the console's colours as they are.
    if (Object.keys(formUi).length) doc.ui = uiFromForm(sectionOf(current, 'ui'), formUi);
    return doc;
  }

  // ---------------------------------------------------------------- writing styles

  // One "set-styles" at a time; a document that arrives while one is in flight replaces any
  // document already waiting. Every caller's promise settles with the reply of the write that
  // carried its document or a newer one.
  const writer = (() => {
    let inFlight = false;
    let waiting = null;  // { doc, callers: [{ resolve, reject }] }

    async function pump() {
      if (inFlight || !waiting) return;
      const job = waiting;
      waiting = null;
      inFlight = true;
      try {
        const merged = await api().setStyles(job.doc);
        // An intermediate reply is already out of date: only the newest redraws the console.
        if (!waiting) stylesWritten(merged);
        job.callers.forEach((c) => c.resolve(merged));
      } catch (err) {
        job.callers.forEach((c) => c.reject(err));
      } finally {
        inFlight = false;
        pump();
      }
    }

    return {
      write(doc) {
        return new Promise((resolve, reject) => {
          if (waiting) {
            waiting.doc = doc;
            waiting.callers.push({ resolve, reject });
          } else {
            waiting = { doc, callers: [{ resolve, reject }] };
          }
          pump();
        });
      },
      busy: () => inFlight || waiting !== null,
    };
  })();

  function jesusWordsKey(styles) {
    const s = sectionOf(styles, 'scripture');
    return JSON.stringify([s.jesusWordsEnabled, s.jesusWordsColor, s.jesusWordsColorAlpha]);
  }

  // The lists show the words of Jesus marked or not: redraw them when that changed, keeping
  // the comparison rows and the highlighted row.
  function redrawLists(before, after) {
    if (jesusWordsKey(before) === jesusWordsKey(after)) return;
    const home = mod('Home');
    if (!home || typeof home.renderVerseList !== 'function') return;
    const s = state();
    const source = s.selectedListSource;
    const index = s.selectedListIndex;
    const compared = [s.comparisonVerseCache, s.comparisonChapterCache];
    if (Array.isArray(s.verseCache) && s.verseCache.length) home.renderVerseList(s.verseCache, s.lastBookId, false);
    if (Array.isArray(s.searchCache) && s.searchCache.length) home.renderVerseList(s.searchCache, s.lastBookId, true);
    [s.comparisonVerseCache, s.comparisonChapterCache] = compared;
    if (source && present(index) && typeof home.setActiveVerseItem === 'function') {
      home.setActiveVerseItem(source, index, false);
    }
  }

  function stylesWritten(merged) {
    if (!isObject(merged)) return;
    const before = state().styles;
    state().styles = merged;
    try {
      call('Renderer', 'applyProjectionStyles', merged);
      call('Renderer', 'rerenderActiveVerses', merged);
      redrawLists(before, merged);
      const t = themes();
      if (t) markTheme(t.detectThemeId(isObject(merged.ui) ? merged.ui : null));
      call('Profiles', 'updateCurrentSessionSummary');
    } catch (err) {
      console.error('Applying the new styles failed:', err);
    }
  }

  // Sends a styles document through the one writer (also used by the Profiles tab).
  function writeStyles(doc) {
    return writer.write(doc);
  }

  function applyStylesFromForm() {
    return writer.write(stylesFromForm());
  }

  function writeThrough() {
    applyStylesFromForm().catch((err) => console.error('Saving the styles failed:', err));
  }

  // ---------------------------------------------------------------- output pane

  let liveVisible = false;

  function selectDisplay(value) {
    const box = el('display-select');
    if (!box) return;
    const wanted = value === null || value === undefined ? '' : String(value);
    const known = Array.from(box.options).some((o) => o.value === wanted);
    if (!known && wanted !== '') {
      // A display remembered from another session that is not connected now: keep it chosen,
      // so that writing the form through does not forget it.
      const option = document.createElement('option');
      option.value = wanted;
      option.textContent = `Display ${wanted} (not connected)`;
      option.dataset.missing = '1';
      box.appendChild(option);
    }
    box.value = wanted;
  }

  async function loadDisplays(selectId) {
    const box = el('display-select');
    if (!box) return [];
    let displays = [];
    try {
      const reply = await api().getDisplays();
      displays = Array.isArray(reply) ? reply : [];
    } catch (err) {
      console.error('Listing the displays failed:', err);
    }
    const keep = arguments.length ? selectId : readControl({ kind: 'display' }, box);
    box.textContent = '';
    const add = (value, text) => {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;
      box.appendChild(option);
    };
    add('', 'None');
    add('virtual', 'Virtual output window (movable/resizable)');
    for (const d of displays) {
      if (!d || !present(d.id)) continue;
      add(String(d.id), typeof d.label === 'string' && d.label ? d.label : `Display ${d.id}`);
    }
    selectDisplay(displayValue(keep));
    return displays;
  }

  function outputShown(s) {
    return Boolean(s && (s.projecting || s.previewing || s.visible));
  }

  function liveButtonText(s) {
    if (s && s.projecting) return 'Hide live output';
    if (s && s.virtual) return 'Hide virtual output';
    if (s && s.previewing) return 'Hide preview';
    return 'Show live output';
  }

  function updateLiveOutputButton(liveState) {
    if (isObject(liveState)) liveVisible = outputShown(liveState);
    const button = el('toggle-live-btn');
    if (!button) return;
    button.textContent = liveButtonText(isObject(liveState) ? liveState : null);
    button.classList.toggle('is-live', liveVisible);
    button.setAttribute('aria-pressed', liveVisible ? 'true' : 'false');
  }

  async function syncLiveOutputButton() {
    try {
      updateLiveOutputButton(await api().getLiveOutputState());
    } catch (err) {
      console.error('Reading the live output state failed:', err);
    }
  }

  async function onDisplayChange() {
    const box = el('display-select');
    if (!box) return;
    const target = readControl({ kind: 'display' }, box);
    let reply;
    try {
      reply = await api().setLiveDisplay(target);
    } catch (err) {
      status(errorText(err, 'The output target could not be changed.'));
      return;
    }
    if (reply && reply.ok === false && reply.error) status(reply.error);
    if (isObject(reply)) {
      updateLiveOutputButton(reply);
      if (isObject(reply.styles)) state().styles = reply.styles;
    }
    // A display that is not connected leaves the previous target in place: show that one.
    if (reply && reply.ok === false) selectDisplay(displayValue(reply.displayId));
    writeThrough();
  }

  async function onToggleLive() {
    const box = el('display-select');
    if (!liveVisible && box && box.value === '') {
      status('Select an output target first, or choose Virtual output window.');
      return;
    }
    const wish = !liveVisible;
    liveVisible = wish;
    let reply;
    try {
      reply = await api().toggleLiveWindow(wish);
    } catch (err) {
      reply = { ok: false, error: errorText(err, 'The live output could not be changed.') };
    }
    if (reply && reply.ok) {
      updateLiveOutputButton(reply);
      return;
    }
    liveVisible = false;
    updateLiveOutputButton(isObject(reply) && 'visible' in reply ? reply : null);
    if (reply && reply.error) status(reply.error);
  }

  async function onApplyDimensions() {
    const width = el('output-width');
    const height = el('output-height');
    if (!width || !height) return;
    try {
      const reply = await api().resizeLiveOutput(Number(width.value) || 0, Number(height.value) || 0);
      if (reply && isObject(reply.styles)) state().styles = reply.styles;
      call('Profiles', 'updateCurrentSessionSummary');
    } catch (err) {
      status(errorText(err, 'The output size could not be changed.'));
    }
  }

  function onChromaChange() {
    const box = el('chroma-toggle');
    if (!box) return;
    if (typeof api().toggleChroma === 'function') api().toggleChroma(box.checked);
    writeThrough();
  }

  async function onNdiChange() {
    const box = el('ndi-toggle');
    if (!box) return;
    let reply;
    try {
      reply = await api().toggleNdi(box.checked);
    } catch (err) {
      // Without the runtime the back end refuses the start; show it like a refused reply.
      reply = { ok: false, error: errorText(err, '') };
    }
    if (reply && reply.ok === false) {
      box.checked = false;
      status(reply.error || 'NDI failed');
    } else if (reply && reply.sourceName) {
      status(`NDI streaming Live Output as ${reply.sourceName}`);
    }
    await updateNdiStatus();
    writeThrough();
  }

  function ndiLine(s) {
    if (!s || !s.available) {
      return s && s.loadError ? `NDI: unavailable (${s.loadError})` : 'NDI: unavailable (use chroma key)';
    }
    if (s.active && s.sourceName) return `NDI: Live Output → ${s.sourceName}`;
    if (s.active) return 'NDI: streaming Live Output';
    return 'NDI: available (streams Live Output)';
  }

  async function updateNdiStatus() {
    let s = null;
    try {
      s = await api().getNdiStatus();
    } catch (err) {
      s = { available: false, loadError: errorText(err, '') };
    }
    const line = el('ndi-status');
    if (line) line.textContent = ndiLine(s);
    const box = el('ndi-toggle');
    if (box) box.disabled = !(s && s.available);
    return s;
  }

  // ---------------------------------------------------------------- background image

  async function onPickBackground() {
    let reply;
    try {
      reply = await api().pickBackgroundImage();
    } catch (err) {
      status(errorText(err, 'The image could not be used.'));
      return;
    }
    if (!reply || !reply.ok) return;
    setImagePath(reply.path);
  }

  function setImagePath(path) {
    const styles = isObject(state().styles) ? state().styles : (state().styles = {});
    if (!isObject(styles.background)) styles.background = {};
    styles.background.imagePath = typeof path === 'string' ? path : '';
    showBackgroundImage(styles.background.imagePath);
    writeThrough();
  }

  // ---------------------------------------------------------------- application-state switches

  function saveState() {
    if (typeof window.saveAppState !== 'function') return Promise.resolve();
    return Promise.resolve(window.saveAppState()).catch((err) => console.error('Saving the application state failed:', err));
  }

  function summary() {
    call('Profiles', 'updateCurrentSessionSummary');
  }

  function showNotesColumn() {
    call('Home', 'showAiSearchColumn');
    call('Home', 'switchAiPanelTab', 'compiled-notes');
    call('CompiledNotes', 'ensurePanelVisible');
  }

  function notesSwitched() {
    call('Home', 'syncCompiledNotesTabVisibility');
    call('Home', 'updateAiSearchColumnVisibility');
  }

  // id, state key, kind, what else the change does. Every change is saved and awaited first.
  const STATE_SWITCHES = [
    ['show-translation-short-name', 'showTranslationShortNameInReference', 'switch', async () => {
      await call('Home', 'refreshReferenceDisplay');
      summary();
    }],
    ['comparison-enabled', 'comparisonEnabled', 'switch', async () => {
      if (!state().comparisonEnabled) call('Home', 'disableComparisonModeReset');
      await call('Home', 'refreshComparisonUi');
      summary();
    }],
    ['comparison-layout-horizontal', 'comparisonLayout', 'radio', async () => {
      await call('Home', 'refreshComparisonUi');
      summary();
    }],
    ['comparison-layout-vertical', 'comparisonLayout', 'radio', async () => {
      await call('Home', 'refreshComparisonUi');
      summary();
    }],
    ['comparison-auto-resize-fonts', 'comparisonAutoResizeFonts', 'switch'],
    ['audio-input-enabled', 'audioInputEnabled', 'switch', () => call('AudioInput', 'applyAudioInput')],
    ['audio-input-sensitivity', 'audioInputSensitivity', 'range'],
    ['audio-read-scripture-enabled', 'audioReadScriptureEnabled', 'switch', () => voiceSwitched()],
    ['audio-voice-search-enabled', 'audioVoiceSearchEnabled', 'switch', () => voiceSwitched()],
    ['ai-auto-projection', 'aiAutoProjection', 'switch'],
    ['audio-show-recognition-panel', 'audioShowRecognitionPanel', 'switch',
      () => call('Home', 'refreshAudioRecognitionPanelVisibility')],
    ['ai-follow-reading', 'aiFollowReading', 'switch'],
    ['ai-conversational', 'aiConversational', 'switch'],
    ['ai-notes-panel-enabled', 'aiNotesPanelEnabled', 'switch', () => {
      notesSwitched();
      if (state().aiNotesPanelEnabled) showNotesColumn();
      else call('Home', 'switchAiPanelTab', 'topic-searches');
    }],
    ['ai-session-summary-enabled', 'aiSessionSummaryEnabled', 'switch', () => {
      call('Home', 'syncCompiledNotesTabVisibility');
      call('CompiledNotes', 'renderNoteBody');
      call('Home', 'refreshSessionSummary');
      call('Home', 'updateAiSearchColumnVisibility');
      if (state().aiSessionSummaryEnabled && state().aiNotesPanelEnabled !== false) showNotesColumn();
    }],
    ['ai-transcription-strictness', 'aiTranscriptionStrictness', 'range'],
  ];

  const RANGE_UNITS = { 'audio-input-sensitivity': '%', 'ai-transcription-strictness': '%' };

  function voiceSwitched() {
    const s = state();
    s.audioReadSearchEnabled = Boolean(s.audioReadScriptureEnabled || s.audioVoiceSearchEnabled);
    call('AudioInput', 'syncAiActivityButton');
  }

  function readStateControl(kind, element) {
    if (kind === 'radio') return element.value;
    if (kind === 'range') return Number(element.value) || 0;
    return element.checked;
  }

  function writeStateControl(id, kind, element, value) {
    if (kind === 'radio') element.checked = element.value === value;
    else if (kind === 'range') {
      element.value = String(value);
      const label = el(`${id}-value`);
      if (label) label.textContent = `${formatNumber(value)}${RANGE_UNITS[id] || ''}`;
    } else element.checked = value === true;
  }

  function syncStateSwitches() {
    const s = state();
    for (const [id, key, kind] of STATE_SWITCHES) {
      const element = el(id);
      if (element) writeStateControl(id, kind, element, s[key]);
    }
  }

  function bindStateSwitches() {
    for (const [id, key, kind, also] of STATE_SWITCHES) {
      const element = el(id);
      if (!element) continue;
      const onChange = async () => {
        if (kind === 'radio' && !element.checked) return;
        state()[key] = readStateControl(kind, element);
        if (kind === 'range') writeStateControl(id, kind, element, state()[key]);
        if (key === 'audioReadScriptureEnabled' || key === 'audioVoiceSearchEnabled') voiceSwitched();
        await saveState();
        if (also) {
          try {
            await also();
          } catch (err) {
            console.error(`Applying ${key} failed:`, err);
          }
        }
      };
      element.addEventListener(kind === 'range' ? 'input' : 'change', () => { onChange(); });
    }
    const refresh = el('audio-input-refresh-btn');
    if (refresh) {
      refresh.addEventListener('click', async () => {
        try {
          await call('AudioInput', 'refreshDevices', { requestPermission: true });
        } catch (err) {
          const format = mod('AudioInput') && mod('AudioInput').formatAudioInputError;
          status(`Audio input error: ${typeof format === 'function' ? format(err) : errorText(err, 'Audio input failed.')}`);
        }
      });
    }
  }

  // The tab's application-state values as the back end stored them (older values migrated).
  function copyStoredState(stored) {
    const app = isObject(stored) ? stored : {};
    const s = state();
    const has = (key) => Object.prototype.hasOwnProperty.call(app, key) && present(app[key]);
    const bool = (key, fallback) => (has(key) ? app[key] === true : fallback);
    s.showTranslationShortNameInReference = bool('showTranslationShortNameInReference', false);
    s.comparisonEnabled = bool('comparisonEnabled', false);
    s.comparisonLayout = app.comparisonLayout === 'vertical' ? 'vertical' : 'horizontal';
    s.audioInputEnabled = bool('audioInputEnabled', false);
    s.audioInputSensitivity = Number.isFinite(Number(app.audioInputSensitivity)) && has('audioInputSensitivity')
      ? Number(app.audioInputSensitivity) : 100;
    if (!has('audioReadScriptureEnabled') && !has('audioVoiceSearchEnabled')) {
      s.audioReadScriptureEnabled = bool('audioReadSearchEnabled', false);
      s.audioVoiceSearchEnabled = s.audioReadScriptureEnabled;
    } else {
      s.audioReadScriptureEnabled = bool('audioReadScriptureEnabled', false);
      s.audioVoiceSearchEnabled = bool('audioVoiceSearchEnabled', false);
    }
    s.audioReadSearchEnabled = s.audioReadScriptureEnabled || s.audioVoiceSearchEnabled;
    s.audioShowRecognitionPanel = bool('audioShowRecognitionPanel', false);
    for (const key of ['sttProvider', 'sttModel', 'llmProvider', 'llmModel']) {
      if (typeof app[key] === 'string' && app[key]) s[key] = app[key];
    }
    s.aiTranscriptionStrictness = has('aiTranscriptionStrictness') && Number.isFinite(Number(app.aiTranscriptionStrictness))
      ? Number(app.aiTranscriptionStrictness) : 50;
    s.aiFollowReading = bool('aiFollowReading', false);
    s.aiConversational = bool('aiConversational', false);
    s.aiSessionSummaryEnabled = bool('aiSessionSummaryEnabled', false);
    s.aiNotesPanelEnabled = app.aiNotesPanelEnabled !== false;
    s.aiAutoProjection = app.aiAutoProjection !== false;
    s.comparisonAutoResizeFonts = app.comparisonAutoResizeFonts !== false;
  }

  // ---------------------------------------------------------------- health checks

  const LLM_RETRY_MS = 2500;
  const LLM_BUSY = new Set(['loading', 'downloading', 'waiting_for_model', 'starting']);
  let llmReady = false;
  let llmRetry = null;

  function engineProgress(kind, report) {
    call('AiModelsSummary', 'setEngineProgress', kind, report);
  }

  async function refreshLlmHealthStatus() {
    if (llmRetry) {
      clearTimeout(llmRetry);
      llmRetry = null;
    }
    const line = el('ai-system-status');
    if (line) line.textContent = 'Checking local LLM…';
    if (!llmReady) engineProgress('llm', { status: 'loading' });
    let reply;
    try {
      reply = await api().checkLlmHealth({ provider: state().llmProvider, model: state().llmModel });
    } catch (err) {
      reply = { ok: false, error: errorText(err, 'LLM check failed.') };
    }
    const r = isObject(reply) ? reply : { ok: false, error: 'LLM check failed.' };
    if (r.ok || r.status === 'ready') {
      llmReady = true;
      engineProgress('llm', { status: 'ready', percent: 100, label: r.model || state().llmModel });
    } else if (LLM_BUSY.has(r.status)) {
      llmReady = false;
      const downloading = r.status === 'downloading';
      engineProgress('llm', downloading
        ? { status: 'downloading', percent: r.download && r.download.percent, label: r.model || state().llmModel }
        : { status: 'loading', label: r.model || state().llmModel });
      llmRetry = setTimeout(() => {
        llmRetry = null;
        if (!llmReady) refreshLlmHealthStatus();
      }, LLM_RETRY_MS);
    } else {
      llmReady = false;
      engineProgress('llm', { status: 'error', label: r.model || state().llmModel });
    }
    if (line) line.textContent = r.message || r.error || (llmReady ? 'Local LLM ready.' : 'Local LLM not ready.');
    call('LlmModelsUi', 'refreshModels');
    call('AiModelsSummary', 'refreshTaskbar');
    return r;
  }

  async function refreshSttHealthStatus() {
    await call('SttLocalMonitor', 'sync');
    try {
      const engine = await api().getSttStatus();
      const badge = el('stt-engine-badge');
      if (badge && isObject(engine)) badge.textContent = engine.status || engine.state || '';
    } catch (_) {
      // The badge is only a hint; a failed read leaves it as it was.
    }
  }

  // ---------------------------------------------------------------- AI System pane

  let engineDetailsShown = false;

  function setEngineDetailsShown(on) {
    engineDetailsShown = Boolean(on);
    const chips = el('app-taskbar-ai-status');
    if (chips) chips.hidden = !engineDetailsShown;
    if (engineDetailsShown) {
      call('AiModelsSummary', 'refresh');
      call('SttModels', 'refresh');
      call('LlmModelsUi', 'refreshModels');
      refreshSttHealthStatus().catch((err) => console.error('STT check failed:', err));
      refreshLlmHealthStatus().catch((err) => console.error('LLM check failed:', err));
    }
  }

  function showAiSystemAdvanced() {
    setEngineDetailsShown(true);
  }

  function aiPaneShown() {
    const pane = el('settings-ai-system');
    return Boolean(pane && pane.classList.contains('active') && el('tab-settings')
      && el('tab-settings').classList.contains('active'));
  }

  function onAiPaneKey(event) {
    if (event.key !== 'Escape' || !event.shiftKey || event.altKey || !aiPaneShown()) return;
    const mac = window.api && window.api.platform === 'darwin';
    if (!(mac ? event.metaKey : event.ctrlKey)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    setEngineDetailsShown(!engineDetailsShown);
  }

  // ---------------------------------------------------------------- binding

  let bound = false;

  function bindStyleControls() {
    for (const field of STYLE_CONTROLS) {
      const element = el(field.id);
      if (!element || field.kind === 'display' || field.id === 'chroma-toggle' || field.id === 'ndi-toggle') continue;
      const onEdit = () => {
        if (field.kind === 'range') showRangeValue(field, element);
        if (CUSTOM_MARKING_IDS.has(field.id) && !fillingTheme) markTheme('custom');
        syncDependentControls();
        writeThrough();
      };
      element.addEventListener('change', onEdit);
      if (field.kind === 'range' || field.kind === 'color' || field.kind === 'number') {
        element.addEventListener('input', onEdit);
      }
    }
  }

  function bindEvents() {
    if (bound) return;
    bound = true;
    bindStyleControls();
    bindStateSwitches();
    const on = (id, event, handler) => {
      const element = el(id);
      if (element) element.addEventListener(event, handler);
    };
    on('display-select', 'change', () => { onDisplayChange(); });
    on('toggle-live-btn', 'click', () => { onToggleLive(); });
    on('apply-output-size-btn', 'click', () => { onApplyDimensions(); });
    on('chroma-toggle', 'change', onChromaChange);
    on('ndi-toggle', 'change', () => { onNdiChange(); });
    on('bg-image-pick-btn', 'click', () => { onPickBackground(); });
    on('bg-image-remove-btn', 'click', () => setImagePath(''));
    on('ui-theme-picker', 'click', (event) => {
      const button = event.target.closest('.ui-theme-option');
      if (button) chooseTheme(button.dataset.themeId);
    });
    const aiTab = document.querySelector('#settings-tabs [data-bs-target="#settings-ai-system"]');
    if (aiTab) aiTab.addEventListener('shown.bs.tab', () => setEngineDetailsShown(true));
    document.addEventListener('keydown', onAiPaneKey, true);
  }

  // ---------------------------------------------------------------- start

  async function initSettings(appState, styles, options) {
    const bootstrap = Boolean(options && options.bootstrap);
    copyStoredState(appState);
    const stylesDoc = isObject(styles) ? styles : (state().styles || {});
    await loadSystemFonts();
    drawThemePicker();
    populateStyleForm(stylesDoc, { force: true });
    syncStateSwitches();
    call('AudioInput', 'syncAudioInputSelect');
    call('Renderer', 'applyUiTheme', sectionOf(stylesDoc, 'ui'));
    if (!bootstrap) {
      refreshSttHealthStatus().catch((err) => console.error('STT check failed:', err));
      refreshLlmHealthStatus().catch((err) => console.error('LLM check failed:', err));
    }
    await loadDisplays(sectionOf(stylesDoc, 'output').displayId);
    await syncLiveOutputButton();
    await updateNdiStatus();
    bindEvents();
    const chips = el('app-taskbar-ai-status');
    if (chips) chips.hidden = true;
    window.dispatchEvent(new Event('app-settings-ready'));
  }

  window.Settings = {
    initSettings,
    populateStyleForm,
    applyStylesFromForm,
    stylesFromForm,
    writeStyles,
    loadDisplays,
    syncLiveOutputButton,
    updateLiveOutputButton,
    updateNdiStatus,
    refreshSttHealthStatus,
    refreshLlmHealthStatus,
    showAiSystemAdvanced,
  };
})();
