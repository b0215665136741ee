// Translations and books: the translation and book boxes, the current book and the books of
// the working translation.
(function (W) {
  'use strict';

  const { MAX_TRANSLATION_OPTIONS, S, api, el, status, setField, save, errorText } = W;
  const loadChapterVerses = (...args) => W.loadChapterVerses(...args);
  const clearHighlight = (...args) => W.clearHighlight(...args);
  const updateBookHint = (...args) => W.updateBookHint(...args);
  const refreshOutputForTranslationChange = (...args) => W.refreshOutputForTranslationChange(...args);
  const adoptTranslationForComparison = (...args) => W.adoptTranslationForComparison(...args);
  const renderComparisonList = (...args) => W.renderComparisonList(...args);

  function catalogEntry(id) {
    return (Array.isArray(S().translations) ? S().translations : []).find((t) => t && t.id === id) || null;
  }

  function catalogShortName(id) {
    const entry = catalogEntry(id);
    return entry && entry.shortName ? entry.shortName : '';
  }

  function translationDisplayName(id) {
    const entry = catalogEntry(id);
    if (entry) return entry.englishName || entry.shortName || entry.id;
    if (id === S().translationId) return S().translationName || S().translationShortName || id;
    return id;
  }

  function bookName(book) {
    return book ? (book.commonName || book.id || '') : '';
  }

  function currentBook() {
    const books = Array.isArray(S().books) ? S().books : [];
    return books.find((b) => b && b.id === S().lastBookId) || null;
  }

  function currentBookName() {
    return bookName(currentBook()) || S().lastBookName || '';
  }

  // The two select boxes are wrapped so that "set without its change handling" is one call,
  // whether the select-with-autocomplete widget is loaded or not.
  function selectAdapter(select, onChange, widgetOptions) {
    let widget = null;
    let silent = false;
    if (select && widgetOptions && typeof window.TomSelect === 'function') {
      try {
        widget = new window.TomSelect(select, {
          ...widgetOptions,
          onChange: (value) => { if (!silent && value) onChange(value); },
        });
      } catch (err) {
        console.error('The translation box could not be built:', err);
        widget = null;
      }
    }
    if (select && !widget) {
      select.addEventListener('change', () => { if (!silent && select.value) onChange(select.value); });
    }
    return {
      element: select,
      widget,
      setOptions(options) {
        if (!select) return;
        if (widget) {
          widget.clearOptions();
          options.forEach((o) => widget.addOption({ value: o.value, text: o.text }));
          widget.refreshOptions(false);
          return;
        }
        select.textContent = '';
        options.forEach((o) => {
          const option = document.createElement('option');
          option.value = o.value;
          option.textContent = o.text;
          select.appendChild(option);
        });
      },
      // Same meaning as the widget's own setValue: the second argument asks for silence.
      setValue(value, quiet = false) {
        if (!select) return;
        silent = quiet;
        try {
          if (widget) widget.setValue(value, quiet);
          else select.value = value;
        } finally {
          silent = false;
        }
        // The widget runs its own change handling when not quiet; a plain select does not.
        if (!quiet && !widget) onChange(value);
      },
      getValue() {
        if (widget) return widget.getValue();
        return select ? select.value : '';
      },
      focus() {
        if (widget) widget.focus();
        else if (select) select.focus();
      },
      addOption(option) {
        if (widget) widget.addOption(option);
        else if (select && option) {
          const o = document.createElement('option');
          o.value = option.value;
          o.textContent = option.text;
          select.appendChild(o);
        }
      },
      clearOptions() {
        if (widget) widget.clearOptions();
        else if (select) select.textContent = '';
      },
      refreshOptions(open) {
        if (widget) widget.refreshOptions(open);
      },
    };
  }

  function buildTranslationBox() {
    const select = el('translation-select');
    const adapter = selectAdapter(select, (id) => { onTranslationChosen(id); }, {
      maxOptions: MAX_TRANSLATION_OPTIONS,
      create: false,
      allowEmptyOption: false,
      render: {
        // Names come from installed files: the widget's own escaping keeps them as text.
        option: (data, escape) => `<div>${escape(data.text)}</div>`,
        item: (data, escape) => `<div>${escape(data.text)}</div>`,
      },
    });
    S().translationSelect = adapter;
    fillTranslationBox();
  }

  function fillTranslationBox() {
    const adapter = S().translationSelect;
    if (!adapter) return;
    const options = (S().translations || []).map((t) => ({
      value: t.id,
      text: `${t.englishName || t.id} (${t.shortName || t.id})`,
    }));
    adapter.setOptions(options);
  }

  async function onTranslationChosen(id) {
    if (!id) return;
    const record = catalogEntry(id);
    window.setCurrentTranslation(id, record ? { translation: record } : {});
    adoptTranslationForComparison(id);
    renderComparisonList();
    await save();
    try {
      await loadBooksForTranslation();
    } catch (err) {
      status(errorText(err, 'Loading the books failed.'));
    }
  }

  function buildBookBox() {
    const select = el('book-select');
    const adapter = selectAdapter(select, (id) => { onBookBoxChange(id); }, null);
    S().bookSelect = adapter;
  }

  function fillBookBox() {
    const adapter = S().bookSelect;
    if (!adapter) return;
    adapter.setOptions((S().books || []).map((b) => ({ value: b.id, text: bookName(b) })));
  }

  // The rows of the previous book go with it, so nothing stale can be clicked.
  function emptyChapterRows() {
    S().verseCache = [];
    const list = el('verse-list');
    if (list) list.textContent = '';
    if (S().selectedListSource === 'scripture') clearHighlight();
  }

  function onBookBoxChange(id) {
    const book = (S().books || []).find((b) => b.id === id);
    S().lastBookId = id;
    S().lastBookName = book ? bookName(book) : id;
    emptyChapterRows();
    showBookInQuickField(S().lastBookName);
    updatePositionLabel();
    save();
  }

  function updatePositionLabel() {
    window.updatePositionLabel();
  }

  function showBookInQuickField(name) {
    setField('book-quick-input', name);
    updateBookHint(name);
  }

  // options.refreshOutputs false: the caller sends a verse of its own right after, so the verse on
  // screen is not re-sent in the new translation first.
  async function loadBooksForTranslation(options = {}) {
    const books = await api().getBooks(S().translationId);
    S().books = Array.isArray(books) ? books : [];
    fillBookBox();
    const keep = currentBook();
    if (keep) {
      S().lastBookName = bookName(keep);
    } else if (S().books.length) {
      S().lastBookId = S().books[0].id;
      S().lastBookName = bookName(S().books[0]);
    }
    if (S().bookSelect) S().bookSelect.setValue(S().lastBookId, true);
    await loadChapterVerses(false);
    showBookInQuickField(currentBookName());
    if (options.refreshOutputs !== false) await refreshOutputForTranslationChange();
  }

  Object.assign(W, { catalogEntry, catalogShortName, translationDisplayName, bookName, currentBook,
    currentBookName, selectAdapter, buildTranslationBox, fillTranslationBox, onTranslationChosen,
    buildBookBox, fillBookBox, emptyChapterRows, onBookBoxChange, updatePositionLabel,
    showBookInQuickField, loadBooksForTranslation });
})(window.Home.parts);
