// The styles document between the form and the back end: the form filled from a document, a
// document read from the form, and the one writer that sends them.
(function (W) {
  'use strict';

  const { api, call, copy, el, isObject, mod, present, state, STYLE_CONTROLS, imagePathOf,
    readControl, sectionOf, showBackgroundImage, storedValue, syncDependentControls, writeControl,
    markTheme, themes, uiFromForm } = W;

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
    if (!home) return;
    const s = state();
    const source = s.selectedListSource;
    const index = s.selectedListIndex;
    const compared = [s.comparisonVerseCache, s.comparisonChapterCache];
    if (Array.isArray(s.verseCache) && s.verseCache.length) home.renderVerseList(s.verseCache, s.lastBookId, false);
    if (Array.isArray(s.searchCache) && s.searchCache.length) home.renderVerseList(s.searchCache, s.lastBookId, true);
    [s.comparisonVerseCache, s.comparisonChapterCache] = compared;
    if (source && present(index)) {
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

  // A style the settings refused is not kept: the form goes back to the stored styles and the
  // status line says why.
  function writeThrough() {
    applyStylesFromForm().catch((err) => {
      if (!writer.busy()) populateStyleForm(state().styles, { force: true });
      window.reportSettingsRefusal(err);
    });
  }

  Object.assign(W, { populateStyleForm, stylesFromForm, writeStyles, applyStylesFromForm,
    writeThrough });
})(window.Settings.parts);
