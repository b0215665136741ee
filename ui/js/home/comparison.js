// Comparison: the translations compared with the working one and their rows.
(function (W) {
  'use strict';

  const { MAX_COMPARE, S, api, el, status, fieldNumber, save, errorText, catalogEntry,
    loadBooksForTranslation, completeRows, comparedIdsInUse, buildVerseActionPayload,
    liveFollows, liveVerse, previewVerse } = W;
  const getSelectedVerse = (...args) => W.getSelectedVerse(...args);

  function cleanComparisonIds() {
    const catalog = new Set((S().translations || []).map((t) => t.id));
    const raw = Array.isArray(S().comparisonTranslationIds) ? S().comparisonTranslationIds : [];
    let ids = raw.filter((id) => typeof id === 'string' && (!catalog.size || catalog.has(id)));
    if (S().translationId && !ids.includes(S().translationId)) ids.unshift(S().translationId);
    ids = ids.filter((id, i) => ids.indexOf(id) === i).slice(0, MAX_COMPARE);
    S().comparisonTranslationIds = ids;
    return ids;
  }

  function adoptTranslationForComparison(id) {
    if (S().comparisonEnabled) {
      const ids = (S().comparisonTranslationIds || []).filter((t) => t !== id);
      const had = (S().comparisonTranslationIds || []).includes(id);
      S().comparisonTranslationIds = had ? S().comparisonTranslationIds.slice(0, MAX_COMPARE) : [id, ...ids].slice(0, MAX_COMPARE);
    } else {
      S().comparisonTranslationIds = [id];
    }
  }

  function renderComparisonList() {
    const box = el('comparison-version-list');
    if (!box) return;
    box.hidden = !S().comparisonEnabled;
    box.textContent = '';
    if (!S().comparisonEnabled) return;
    const ids = cleanComparisonIds();
    (S().translations || []).forEach((t) => {
      const label = document.createElement('label');
      label.className = 'form-check comparison-version-item';
      const input = document.createElement('input');
      input.type = 'checkbox';
      input.className = 'form-check-input';
      input.value = t.id;
      input.checked = ids.includes(t.id);
      const text = document.createElement('span');
      text.className = 'form-check-label';
      text.textContent = `${t.englishName || t.id} (${t.shortName || t.id})`;
      label.append(input, text);
      box.appendChild(label);
    });
  }

  async function onComparisonTick(event) {
    const input = event.target;
    if (!input || input.type !== 'checkbox') return;
    const box = el('comparison-version-list');
    const ticked = [...box.querySelectorAll('input[type="checkbox"]')].filter((c) => c.checked).map((c) => c.value);
    if (ticked.length > MAX_COMPARE) {
      input.checked = false;
      status('You can compare up to 3 versions.');
      return;
    }
    if (!ticked.length) {
      input.checked = true;
      return;
    }
    S().comparisonTranslationIds = ticked;
    let translationChanged = false;
    if (!ticked.includes(S().translationId)) {
      const id = ticked[0];
      const record = catalogEntry(id);
      if (S().translationSelect) S().translationSelect.setValue(id, true);
      window.setCurrentTranslation(id, record ? { translation: record } : {});
      translationChanged = true;
    }
    await save();
    // The chapter rows on screen belong to the translation that is current; reload them when
    // it changed so the list and the payloads agree. The selected verse is sent right after.
    if (translationChanged) {
      try {
        await loadBooksForTranslation({ refreshOutputs: false });
      } catch (err) {
        status(errorText(err, 'Loading the books failed.'));
      }
    } else {
      await loadComparisonRows();
    }
    // The selected verse with the new comparison: in preview, and live as well while it follows.
    const verse = getSelectedVerse();
    if (!verse) return;
    const payload = buildVerseActionPayload(null, verse);
    if (liveFollows()) liveVerse(verse, { payload, alsoPreview: true });
    else previewVerse(verse, { payload });
  }

  async function loadComparisonRows() {
    if (!S().comparisonEnabled) return;
    const ids = comparedIdsInUse();
    if (ids.length < 2 || !S().lastBookId) return;
    const chapter = fieldNumber('chapter-input') || Number(S().lastChapter) || 1;
    const bookId = S().lastBookId;
    if (!S().comparisonChapterCache || typeof S().comparisonChapterCache !== 'object') S().comparisonChapterCache = {};
    if (!S().comparisonVerseCache || typeof S().comparisonVerseCache !== 'object') S().comparisonVerseCache = {};
    await Promise.all(ids.map(async (tid) => {
      const key = [tid, bookId, chapter].join(':');
      let rows = S().comparisonChapterCache[key];
      if (!rows) {
        try {
          rows = await api().getChapter(tid, bookId, chapter);
        } catch (err) {
          console.error(`Loading ${tid} for comparison failed:`, err);
          rows = null;
        }
        if (Array.isArray(rows)) S().comparisonChapterCache[key] = rows;
      }
      S().comparisonVerseCache[tid] = completeRows(rows || [], bookId, chapter);
    }));
  }

  function refreshComparisonUi() {
    renderComparisonList();
    return loadComparisonRows();
  }

  function disableComparisonModeReset() {
    if (S().comparisonEnabled) return;
    S().comparisonTranslationIds = [S().translationId];
    S().comparisonVerseCache = {};
    S().comparisonChapterCache = {};
    save();
    renderComparisonList();
    status('Comparison mode turned off and reset.');
  }

  Object.assign(W, { cleanComparisonIds, adoptTranslationForComparison, renderComparisonList,
    onComparisonTick, loadComparisonRows, refreshComparisonUi, disableComparisonModeReset });
})(window.Home.parts);
