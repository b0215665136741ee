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

  function sectionOf(styles, name) {
    return isObject(styles) && isObject(styles[name]) ? styles[name] : {};
  }

  function storedValue(spec, styles) {
    const value = sectionOf(styles, spec.section)[spec.key];
    if (present(value)) return value;
    return typeof spec.fallback === 'function' ? spec.fallback(styles) : spec.fallback;
  }

  function formatNumber(value) {
    const n = Number(value);
    if (!Number.isFinite(n)) return '';
    return Number.isInteger(n) ? String(n) : n.toFixed(1);
  }

  function showRangeValue(spec, element) {
    const label = el(`${spec.id}-value`);
    if (label) label.textContent = `${formatNumber(element.value)}${spec.unit || ''}`;
  }

  function displayValue(value) {
    if (value === 'virtual') return 'virtual';
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
    if (typeof value === 'string' && /^[+-]?\d+$/.test(value.trim())) return String(Number(value.trim()));
    return '';
  }

  function writeControl(spec, element, value) {
    switch (spec.kind) {
      case 'switch':
        element.checked = value === true;
        break;
      case 'color':
        element.value = normalizeHex(value);
        break;
      case 'display':
        selectDisplay(displayValue(value));
        break;
      case 'range':
        element.value = present(value) ? String(value) : '';
        showRangeValue(spec, element);
        break;
      default:
        element.value = present(value) ? String(value) : '';
    }
  }

  function readControl(spec, element) {
    switch (spec.kind) {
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
      default:
        return element.value;
    }
  }

  // The form filled from a styles document. While this page's own writes are still on their
  // way, the "styles-changed" echo of an older write would move a slider back under the
  // operator's hand, so the echo is skipped; the newest write is the form itself.
  function populateStyleForm(styles, options) {
    const force = Boolean(options && options.force);
    if (!force && writer.busy()) return;
    const doc = isObject(styles) ? styles : {};
    for (const spec of STYLE_CONTROLS) {
      const element = el(spec.id);
      if (!element) continue;
      writeControl(spec, element, storedValue(spec, doc));
    }
  }

  // The whole styles document from the form: the current document with every control's value
  // laid over it (so keys the form does not edit, such as the background image, stay).
  function stylesFromForm() {
    const doc = isObject(state().styles) ? copy(state().styles) : {};
    for (const spec of STYLE_CONTROLS) {
      const element = el(spec.id);
      if (!element) continue;
      if (!isObject(doc[spec.section])) doc[spec.section] = {};
      doc[spec.section][spec.key] = readControl(spec, element);
    }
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

  // ---------------------------------------------------------------- binding

  let bound = false;

  function bindStyleControls() {
    for (const spec of STYLE_CONTROLS) {
      const element = el(spec.id);
      if (!element || spec.kind === 'display' || spec.id === 'chroma-toggle' || spec.id === 'ndi-toggle') continue;
      const onEdit = () => {
        if (spec.kind === 'range') showRangeValue(spec, element);
        writeThrough();
      };
      element.addEventListener('change', onEdit);
      if (spec.kind !== 'switch' && spec.kind !== 'select' && spec.kind !== 'font') {
        element.addEventListener('input', onEdit);
      }
    }
  }

  function bindEvents() {
    if (bound) return;
    bound = true;
    bindStyleControls();
    const on = (id, event, handler) => {
      const element = el(id);
      if (element) element.addEventListener(event, handler);
    };
    on('display-select', 'change', () => { onDisplayChange(); });
    on('toggle-live-btn', 'click', () => { onToggleLive(); });
    on('apply-output-size-btn', 'click', () => { onApplyDimensions(); });
    on('chroma-toggle', 'change', onChromaChange);
    on('ndi-toggle', 'change', () => { onNdiChange(); });
  }

  // ---------------------------------------------------------------- start

  async function initSettings(appState, styles, options) {
    const stylesDoc = isObject(styles) ? styles : (state().styles || {});
    populateStyleForm(stylesDoc, { force: true });
    await loadDisplays(sectionOf(stylesDoc, 'output').displayId);
    await syncLiveOutputButton();
    await updateNdiStatus();
    bindEvents();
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
  };
})();
