// The verse workspace of the Home tab: translation box, quick book finder, book modal, verse
// lists and their rows, keyboard and pointer handling, searches and the topic-search panel,
// comparison, the preview / live flow and the recognition log.
//
// Verse text, book names and translation names come from Bible files the operator installed;
// they are always put into the page as text (escaped, or through textContent), never as markup.
(function () {
  'use strict';

  const CLICK_DELAY_MS = 250;
  const DRAG_PX = 4;
  const DRAG_IGNORE_MS = 300;
  const MAX_AI_HISTORY = 40;
  const MAX_RECOGNITION = 25;
  const MAX_COMPARE = 3;
  const MAX_TRANSLATION_OPTIONS = 200;
  const PREVIEW_PLACEHOLDER = 'Select a verse to preview';
  const LIVE_PLACEHOLDER = 'Nothing live yet';
  const MARKERS = /[\u001E\u001F\uE000\uE001]/g;

  const S = () => window.AppState;
  const api = () => window.api;
  const el = (id) => document.getElementById(id);

  // ---------------------------------------------------------------- small helpers

  function status(text) {
    if (typeof window.setStatus === 'function') window.setStatus(text);
  }

  function aiStatus(text) {
    const line = el('ai-system-status');
    if (line) line.textContent = text;
  }

  function escapeHtml(text) {
    return String(text === null || text === undefined ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function plainText(text) {
    return String(text === null || text === undefined ? '' : text).replace(MARKERS, '');
  }

  function fieldNumber(id) {
    const field = el(id);
    if (!field) return null;
    const n = Number(field.value);
    return Number.isFinite(n) && n > 0 ? Math.trunc(n) : null;
  }

  function setField(id, value) {
    const field = el(id);
    if (field) field.value = value === null || value === undefined ? '' : String(value);
  }

  function present(value) {
    return value !== null && value !== undefined;
  }

  function mod(name) {
    const m = window[name];
    return m && typeof m === 'object' ? m : null;
  }

  function call(moduleName, member, ...args) {
    const m = mod(moduleName);
    if (!m || typeof m[member] !== 'function') return undefined;
    try {
      return m[member](...args);
    } catch (err) {
      console.error(`${moduleName}.${member} failed:`, err);
      return undefined;
    }
  }

  function save() {
    if (typeof window.saveAppState !== 'function') return Promise.resolve();
    return Promise.resolve(window.saveAppState()).catch((err) => {
      console.error('Saving the application state failed:', err);
    });
  }

  function errorText(err, fallback) {
    return (err && err.message) || (typeof err === 'string' && err) || fallback;
  }

  function plural(n, word) {
    return `${n} ${word}${n === 1 ? '' : 's'}`;
  }

  // Fields that take the arrow keys for themselves. A check box, a switch, a button or a slider
  // the operator touched last does not stop the arrow keys from stepping through the verses.
  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'number', 'email', 'url', 'tel', 'password',
    'date', 'time', 'datetime-local', 'month', 'week']);

  function isTypingTarget(node) {
    if (!node || node === document.body) return false;
    if (node.isContentEditable) return true;
    const tag = node.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
    return tag === 'INPUT' && TEXT_INPUT_TYPES.has(String(node.type || '').toLowerCase());
  }

  function isModalOpen() {
    if (document.querySelector('.modal.show')) return true;
    return Boolean(document.querySelector('.app-dialog-backdrop'));
  }

  function isHomeShown() {
    const tab = el('tab-home');
    return Boolean(tab && tab.classList.contains('active'));
  }

  function isPaneShown(id) {
    const pane = el(id);
    return Boolean(pane && pane.classList.contains('active'));
  }

  function showTab(button) {
    if (button && window.bootstrap && window.bootstrap.Tab) window.bootstrap.Tab.getOrCreateInstance(button).show();
  }

  function switchScriptureTab(id) {
    if (typeof window.switchScriptureTab === 'function') window.switchScriptureTab(id);
  }

  function showHomeTab() {
    showTab(document.querySelector('#main-tabs [data-bs-target="#tab-home"]'));
  }

  function formatReference(bookName, chapter, verse, shortName) {
    if (typeof window.formatBibleReference === 'function') {
      return window.formatBibleReference(bookName, chapter, verse, shortName);
    }
    const base = `${bookName} ${chapter}:${verse}`;
    return S().showTranslationShortNameInReference && shortName ? `${base} (${shortName})` : base;
  }

  // Formatters are costly to build; lists of hundreds of entries reuse these.
  const TIME_FORMAT = new Intl.DateTimeFormat([], { hour: '2-digit', minute: '2-digit' });
  const DAY_FORMAT = new Intl.DateTimeFormat([], { month: 'short', day: 'numeric' });

  function formatTime(ts) {
    const date = new Date(Number(ts) || 0);
    const time = TIME_FORMAT.format(date);
    if (date.toDateString() === new Date().toDateString()) return time;
    return `${DAY_FORMAT.format(date)}, ${time}`;
  }


  function randomId(prefix) {
    return `${prefix}${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
  }

  // The console's styles for the workspace come with the page; load them once.
  function ensureStyleSheet() {
    if (document.querySelector('link[data-home-css]')) return;
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = 'css/home.css';
    link.dataset.homeCss = '1';
    document.head.appendChild(link);
  }

  // ---------------------------------------------------------------- translations and books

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
    if (typeof window.setCurrentTranslation === 'function') {
      window.setCurrentTranslation(id, record ? { translation: record } : {});
    } else {
      S().translationId = id;
    }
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
    if (typeof window.updatePositionLabel === 'function') window.updatePositionLabel();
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

  // ---------------------------------------------------------------- chapter rows and lists

  function completeRows(rows, fallbackBookId, chapterFallback) {
    return (Array.isArray(rows) ? rows : []).filter((r) => r && typeof r === 'object').map((r) => ({
      ...r,
      bookId: r.bookId || fallbackBookId || S().lastBookId,
      chapterNumber: present(r.chapterNumber) ? r.chapterNumber : chapterFallback,
    }));
  }

  // Rows of a search remember the translation they were found in.
  function foundIn(rows, translationId) {
    return rows.map((r) => (r.translationId || !translationId ? r : { ...r, translationId }));
  }

  function listElement(source) {
    if (source === 'search') return el('results-list');
    if (source === 'ai-search') return el('ai-search-history-list');
    return el('verse-list');
  }

  function rowsOf(source) {
    if (source === 'search') return S().searchCache || [];
    if (source === 'ai-search') return S().aiSearchCache || [];
    return S().verseCache || [];
  }

  function scriptureBodyHtml(text) {
    const scriptureStyle = S().styles && S().styles.scripture;
    const st = mod('ScriptureText');
    if (scriptureStyle && scriptureStyle.jesusWordsEnabled === true && st && typeof st.formatScriptureHtml === 'function') {
      return st.formatScriptureHtml(text, scriptureStyle, escapeHtml);
    }
    return escapeHtml(plainText(text));
  }

  function markedBodyHtml(text, query) {
    const renderer = mod('Renderer');
    if (renderer && typeof renderer.highlightText === 'function' && mod('ScriptureText')) {
      try {
        return renderer.highlightText(text, query);
      } catch (_) { /* fall through to the local marking */ }
    }
    const plain = plainText(text);
    const needle = String(query || '').trim();
    if (!needle) return escapeHtml(plain);
    const pattern = new RegExp(needle.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi');
    let html = '';
    let last = 0;
    for (const match of plain.matchAll(pattern)) {
      html += `${escapeHtml(plain.slice(last, match.index))}<mark>${escapeHtml(match[0])}</mark>`;
      last = match.index + match[0].length;
    }
    return html + escapeHtml(plain.slice(last));
  }

  function rowReferenceText(row) {
    return `${row.bookName || row.bookId || ''} ${row.chapterNumber}:${row.verse}`;
  }

  function wrapRow(contentHtml, verse) {
    const b = mod('Bookmarks');
    if (b && typeof b.wrapVerseItemContent === 'function') return b.wrapVerseItemContent(contentHtml, verse);
    return `<div class="verse-item-text">${contentHtml}</div><div class="verse-item-actions">`
      + '<button type="button" class="verse-action-btn verse-bookmark-btn" title="Add to bookmarks">☆</button>'
      + '<button type="button" class="verse-action-btn verse-notes-btn" title="Add to compiled notes">✎</button>'
      + '<button type="button" class="verse-action-btn verse-preview-btn" title="Preview verse">▹</button>'
      + '<button type="button" class="verse-action-btn verse-live-btn" title="Send verse live">⬤</button></div>';
  }

  function makeRow(row, index, source, prefix, bodyHtml, entryId) {
    const item = document.createElement('div');
    item.className = 'verse-item';
    item.dataset.index = String(index);
    item.dataset.source = source;
    if (entryId) item.dataset.entryId = entryId;
    item.innerHTML = wrapRow(
      `<span class="verse-item-prefix">${escapeHtml(prefix)}</span><span class="verse-item-body">${bodyHtml}</span>`, row);
    return item;
  }

  function renderVerseList(rows, bookId, isSearch) {
    const chapterFallback = isSearch ? (fieldNumber('chapter-input') || 1) : fieldNumber('chapter-input');
    const completed = completeRows(rows, bookId, chapterFallback);
    if (isSearch) {
      S().searchCache = completed;
    } else {
      S().verseCache = completed;
      S().comparisonVerseCache = {};
      S().comparisonChapterCache = {};
    }
    const list = listElement(isSearch ? 'search' : 'scripture');
    if (!list) return completed;
    list.textContent = '';
    const fragment = document.createDocumentFragment();
    completed.forEach((row, index) => {
      if (isSearch) {
        fragment.appendChild(makeRow(row, index, 'search', `${rowReferenceText(row)} — `,
          markedBodyHtml(row.text, S().searchQuery)));
      } else {
        fragment.appendChild(makeRow(row, index, 'scripture', `${row.verse}. `, scriptureBodyHtml(row.text)));
      }
    });
    list.appendChild(fragment);
    return completed;
  }

  // `fetched`: the chapter's rows when the caller has just read them (for the Chapter field's
  // chapter of the current book).
  async function loadChapterVerses(resetVerse, fetched) {
    const chapter = fieldNumber('chapter-input') || 1;
    status('Loading…');
    const rows = fetched || await api().getChapter(S().translationId, S().lastBookId, chapter);
    const before = [S().lastBookId, S().lastChapter, S().lastVerse].join(':');
    S().lastChapter = chapter;
    setField('chapter-input', chapter);
    const completed = renderVerseList(Array.isArray(rows) ? rows : [], S().lastBookId, false);
    switchScriptureTab('list-scriptures');
    let verse = resetVerse ? 1 : (fieldNumber('verse-input') || 1);
    const numbers = completed.map((r) => Number(r.verse)).filter((n) => n > 0);
    const largest = numbers.length ? Math.max(...numbers) : completed.length;
    if (verse < 1 || verse > largest) verse = 1;
    setField('verse-input', verse);
    S().lastVerse = verse;
    updatePositionLabel();
    // Loading the chapter that is already the saved position changes nothing worth a write.
    if ([S().lastBookId, S().lastChapter, S().lastVerse].join(':') !== before) save();
    if (S().comparisonEnabled) await loadComparisonRows();
    status(`${completed.length} verses loaded`);
    if (completed.length) {
      let index = completed.findIndex((r) => Number(r.verse) === verse);
      if (index < 0) index = 0;
      setActiveVerseItem('scripture', index, false);
    } else {
      clearHighlight();
    }
    call('BcvNav', 'rebuild');
    return completed;
  }

  function rowElement(source, index) {
    const list = listElement(source);
    if (!list) return null;
    if (source === 'ai-search') {
      const id = S().activeAiSearchId;
      return [...list.querySelectorAll('.verse-item[data-source="ai-search"]')]
        .find((r) => r.dataset.entryId === id && r.dataset.index === String(index)) || null;
    }
    return list.querySelector(`.verse-item[data-index="${Number(index)}"]`);
  }

  function scrollParent(node) {
    let p = node ? node.parentElement : null;
    while (p && p !== document.body) {
      const style = getComputedStyle(p);
      if (/(auto|scroll)/.test(style.overflowY) && p.scrollHeight > p.clientHeight) return p;
      p = p.parentElement;
    }
    return null;
  }

  function centerRow(row, behavior) {
    const box = scrollParent(row);
    if (!box) return;
    const r = row.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    const target = box.scrollTop + (r.top - b.top) - (b.height - r.height) / 2;
    const top = Math.max(0, Math.min(target, box.scrollHeight - box.clientHeight));
    if (typeof box.scrollTo === 'function') box.scrollTo({ top, behavior: behavior === 'smooth' ? 'smooth' : 'auto' });
    else box.scrollTop = top;
  }

  function setActiveVerseItem(source, index, scroll, scrollOptions) {
    S().selectedListSource = source;
    S().selectedListIndex = index;
    document.querySelectorAll('.verse-item.active').forEach((r) => r.classList.remove('active'));
    const row = rowElement(source, index);
    if (!row) return null;
    row.classList.add('active');
    if (scroll) centerRow(row, scrollOptions && scrollOptions.behavior);
    return row;
  }

  function clearHighlight() {
    S().selectedListSource = null;
    S().selectedListIndex = null;
    document.querySelectorAll('.verse-item.active').forEach((r) => r.classList.remove('active'));
  }

  function aiEntry(id) {
    return (S().aiSearchHistory || []).find((e) => e && e.id === id) || null;
  }

  // The verse a row stands for, looked up in its own list's rows.
  function verseForRow(row) {
    if (!row) return null;
    const index = Number(row.dataset.index);
    const source = row.dataset.source;
    if (source === 'ai-search') {
      const entry = aiEntry(row.dataset.entryId);
      return entry && Array.isArray(entry.results) ? entry.results[index] || null : null;
    }
    return rowsOf(source)[index] || null;
  }

  // ---------------------------------------------------------------- quick find and going to a reference

  function scoreBook(query, name) {
    const aliases = mod('BookVoiceAliases');
    if (aliases && typeof aliases.scoreBookNameMatch === 'function') return aliases.scoreBookNameMatch(query, name);
    const q = String(query || '').trim().toLowerCase().replace(/\./g, '');
    const n = String(name || '').trim().toLowerCase().replace(/\./g, '');
    if (!q || !n) return null;
    if (n === q) return { tier: 0, nameLength: n.length };
    if (n.startsWith(q)) return { tier: 1, nameLength: n.length };
    if (q.startsWith(n)) return { tier: 2, nameLength: n.length };
    if (q.length >= 4 && n.includes(q)) return { tier: 3, nameLength: n.length };
    return null;
  }

  function findBookMatches(text) {
    const query = String(text || '').trim().toLowerCase();
    if (query.length < 3) return [];
    const scored = [];
    (S().books || []).forEach((book, position) => {
      const name = bookName(book).toLowerCase().replace(/\./g, '');
      const score = scoreBook(query, name);
      if (score) scored.push({ book, tier: score.tier, length: name.length, position });
    });
    scored.sort((a, b) => a.tier - b.tier || b.length - a.length || a.position - b.position);
    return scored.map((s) => s.book);
  }

  function updateBookHint(text) {
    const hint = el('book-match-hint');
    const query = String(text || '').trim();
    const matches = findBookMatches(query);
    S().pendingBookMatch = matches[0] || null;
    if (!hint) return matches;
    hint.classList.toggle('empty', query.length < 3);
    if (query.length < 3) hint.textContent = 'Type 3 letters to find a book';
    else if (!matches.length) hint.textContent = 'No matching book — try another abbreviation';
    else if (matches.length === 1) hint.textContent = `→ ${bookName(matches[0])} (press Tab to select)`;
    else hint.textContent = `→ ${bookName(matches[0])} (+${matches.length - 1} more — Tab selects first)`;
    return matches;
  }

  // Makes a book current without loading its chapter: the next Go or verse pick loads it.
  function makeBookCurrent(book) {
    if (!book) return;
    if (S().bookSelect) S().bookSelect.setValue(book.id, true);
    S().lastBookId = book.id;
    S().lastBookName = bookName(book);
    emptyChapterRows();
    showBookInQuickField(bookName(book));
    updatePositionLabel();
    save();
  }

  function selectQuickBook(book) {
    makeBookCurrent(book);
    const chapter = el('chapter-input');
    if (chapter) {
      chapter.focus();
      chapter.select();
    }
  }

  async function goToReference(options = {}) {
    const typed = String((el('book-quick-input') || {}).value || '').trim();
    if (typed.length >= 3) {
      const matches = findBookMatches(typed);
      const book = matches.length === 1 ? matches[0] : S().pendingBookMatch;
      if (book && book.id !== S().lastBookId) makeBookCurrent(book);
    }
    if (!S().lastBookId) {
      status('Select a book first');
      return null;
    }
    const chapter = fieldNumber('chapter-input') || 1;
    const verseNumber = fieldNumber('verse-input') || 1;
    setField('chapter-input', chapter);
    setField('verse-input', verseNumber);
    const first = (S().verseCache || [])[0];
    const loaded = first && first.bookId === S().lastBookId && Number(first.chapterNumber) === chapter;
    if (!loaded) await loadChapterVerses(false, options.rows);
    const rows = S().verseCache || [];
    if (!rows.length) {
      status('Verse not found');
      return null;
    }
    let index = rows.findIndex((r) => Number(r.verse) === verseNumber);
    if (index < 0) index = Math.max(0, Math.min(verseNumber - 1, rows.length - 1));
    const verse = rows[index];
    setActiveVerseItem('scripture', index, true, { behavior: 'smooth' });
    const payload = buildVerseActionPayload(null, verse);
    if (options.previewOnly) return previewVerse(verse, { payload });
    return handleVerseAction(verse, false, { payload, aiInitiated: Boolean(options.aiInitiated) });
  }

  // ---------------------------------------------------------------- book modal

  let booksModal = null;

  function renderBooksModal(filter) {
    const list = el('books-modal-list');
    if (!list) return;
    const needle = String(filter || '').trim().toLowerCase();
    list.textContent = '';
    (S().books || []).filter((b) => !needle || bookName(b).toLowerCase().includes(needle)).forEach((book) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'books-modal-item';
      button.dataset.bookId = book.id;
      button.textContent = bookName(book);
      list.appendChild(button);
    });
  }

  function bindBooksModal() {
    const open = el('open-books-modal-btn');
    const modalEl = el('books-modal');
    const search = el('books-modal-search');
    const list = el('books-modal-list');
    if (open) {
      open.addEventListener('click', () => {
        if (search) search.value = '';
        renderBooksModal('');
        if (modalEl && window.bootstrap && window.bootstrap.Modal) {
          booksModal = window.bootstrap.Modal.getOrCreateInstance(modalEl);
          booksModal.show();
        }
      });
    }
    if (search) search.addEventListener('input', () => renderBooksModal(search.value));
    if (list) {
      list.addEventListener('click', (event) => {
        const button = event.target.closest('.books-modal-item');
        if (!button) return;
        if (S().bookSelect) S().bookSelect.setValue(button.dataset.bookId, false);
        else onBookBoxChange(button.dataset.bookId);
        setField('chapter-input', 1);
        setField('verse-input', 1);
        if (booksModal) booksModal.hide();
        loadChapterVerses(true).catch((err) => console.error('Loading the chapter failed:', err));
      });
    }
  }

  // ---------------------------------------------------------------- the preview / live flow

  function normalizePayload(payload) {
    if (!payload || typeof payload !== 'object') return null;
    const p = { ...payload };
    const chapter = present(p.chapterNumber) ? p.chapterNumber
      : (present(p.chapter) ? p.chapter : fieldNumber('chapter-input'));
    p.chapter = chapter;
    const shortName = p.translationShortName || catalogShortName(p.translationId) || '';
    p.translationShortName = shortName;
    p.reference = formatReference(p.bookName || currentBookName() || '', chapter, p.verse, shortName);
    return p;
  }

  // A verse goes out in the translation it was read from (a search row keeps the translation
  // it was found in), so its words and its label always agree.
  function plainPayload(verse, translationId) {
    const tid = translationId || verse.translationId || S().translationId;
    const chapter = present(verse.chapterNumber) ? verse.chapterNumber
      : (present(verse.chapter) ? verse.chapter : fieldNumber('chapter-input'));
    // A catalogue entry with an empty short name stays empty, so the reference gets no
    // empty brackets; the id stands in only for a translation the catalogue does not know.
    const entry = catalogEntry(tid);
    const shortName = entry ? (entry.shortName || '')
      : ((tid === S().translationId && S().translationShortName) || tid);
    return normalizePayload({
      translationId: tid,
      translationShortName: shortName,
      bookId: verse.bookId || S().lastBookId,
      bookName: verse.bookName || currentBookName() || '',
      chapter,
      verse: verse.verse,
      text: verse.text,
    });
  }

  function comparedIdsInUse() {
    return cleanComparisonIds().slice(0, MAX_COMPARE);
  }

  function comparisonItemsFor(payload) {
    if (!S().comparisonEnabled) return null;
    const ids = comparedIdsInUse();
    if (ids.length < 2) return null;
    const items = [];
    ids.forEach((tid) => {
      const rows = (S().comparisonVerseCache || {})[tid];
      if (!Array.isArray(rows)) return;
      // The cache holds the current chapter only; a verse from elsewhere (a search result)
      // must not be paired with the text of another chapter.
      const row = rows.find((r) => Number(r.verse) === Number(payload.verse)
        && (!r.bookId || r.bookId === payload.bookId)
        && (!present(r.chapterNumber) || Number(r.chapterNumber) === Number(payload.chapter)));
      if (!row) return;
      const entry = catalogEntry(tid);
      items.push({
        translationId: tid,
        translationName: (entry && entry.englishName) || tid,
        translationShortName: (entry && entry.shortName) || tid,
        bookId: row.bookId || payload.bookId,
        bookName: row.bookName || payload.bookName,
        chapter: present(row.chapterNumber) ? row.chapterNumber : payload.chapter,
        verse: row.verse,
        text: row.text,
      });
    });
    return items.length >= 2 ? items : null;
  }

  function textOffset(body, container, offset) {
    const range = document.createRange();
    range.selectNodeContents(body);
    range.setEnd(container, offset);
    return range.toString().length;
  }

  function selectionHighlight(rowEl, verse) {
    if (!rowEl) return null;
    const body = rowEl.querySelector('.verse-item-body');
    const selection = window.getSelection ? window.getSelection() : null;
    if (!body || !selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
    if (!String(selection.toString())) return null;
    const range = selection.getRangeAt(0);
    if (!body.contains(range.startContainer) || !body.contains(range.endContainer)) return null;
    const plain = plainText(verse.text);
    const clamp = (n) => Math.max(0, Math.min(n, plain.length));
    const start = clamp(textOffset(body, range.startContainer, range.startOffset));
    const end = clamp(textOffset(body, range.endContainer, range.endOffset));
    if (start === end) return null;
    const a = Math.min(start, end);
    const b = Math.max(start, end);
    return {
      highlightHtml: `${escapeHtml(plain.slice(0, a))}<mark>${escapeHtml(plain.slice(a, b))}</mark>${escapeHtml(plain.slice(b))}`,
      highlightQuery: plain.slice(a, b).trim(),
    };
  }

  function buildVerseActionPayload(rowEl, verse) {
    if (!verse) return null;
    const payload = plainPayload(verse);
    const items = comparisonItemsFor(payload);
    if (items) {
      payload.comparisonLayout = S().comparisonLayout === 'vertical' ? 'vertical' : 'horizontal';
      payload.comparisonAutoResizeFonts = S().comparisonAutoResizeFonts !== false;
      payload.comparisonItems = items;
    }
    const highlight = selectionHighlight(rowEl, verse);
    if (highlight) Object.assign(payload, highlight);
    return payload;
  }

  function shouldAiAutoProject() {
    return S().aiAutoProjection !== false;
  }

  function shouldProjectToLive(options = {}) {
    if (options.aiInitiated) return shouldAiAutoProject();
    return Boolean(S().goStraightToLive);
  }

  function handleVerseAction(verse, isDoubleClick, options = {}) {
    if (!verse) return null;
    if (isDoubleClick || shouldProjectToLive(options)) return liveVerse(verse, { ...options, alsoPreview: true });
    return previewVerse(verse, options);
  }

  // The book, chapter and verse fields always show the current position, so that Go goes where
  // the operator sees, also after a search result or a bookmark moved to another book.
  function syncSelectedVerseState(verse, payload) {
    const p = payload || {};
    S().lastBookId = verse.bookId || p.bookId || S().lastBookId;
    const book = currentBook();
    S().lastBookName = (book && bookName(book)) || verse.bookName || p.bookName || S().lastBookName;
    if (present(p.chapter)) S().lastChapter = p.chapter;
    if (present(p.verse)) S().lastVerse = p.verse;
    if (S().bookSelect && book) S().bookSelect.setValue(book.id, true);
    showBookInQuickField(S().lastBookName);
    setField('chapter-input', S().lastChapter);
    setField('verse-input', S().lastVerse);
    updatePositionLabel();
    save();
    call('BcvNav', 'updateActiveStates');
  }

  function drawPane(refId, textId, payload) {
    const ref = el(refId);
    const text = el(textId);
    const renderer = mod('Renderer');
    const styles = S().styles;
    if (renderer && typeof renderer.renderVerseInstant === 'function' && styles && typeof styles === 'object') {
      try {
        renderer.renderVerseInstant(ref, text, payload, styles);
        return;
      } catch (err) {
        console.error('Drawing the pane failed:', err);
      }
    }
    if (ref) ref.textContent = payload.reference || '';
    if (text) text.textContent = plainText(payload.text);
  }

  function clearPane(refId, textId, placeholder, instant) {
    const ref = el(refId);
    const text = el(textId);
    const renderer = mod('Renderer');
    const member = instant ? 'clearVerseInstant' : 'clearVerse';
    if (renderer && typeof renderer[member] === 'function') {
      try {
        const done = renderer[member](ref, text, S().styles, undefined, { textPlaceholder: placeholder });
        if (done && typeof done.catch === 'function') done.catch((err) => console.error('Clearing the pane failed:', err));
        return;
      } catch (err) {
        console.error('Clearing the pane failed:', err);
      }
    }
    if (ref) ref.textContent = '';
    if (text) {
      text.textContent = '';
      const span = document.createElement('span');
      span.className = 'placeholder-text';
      span.textContent = placeholder;
      text.appendChild(span);
    }
  }

  function sendPreview(payload) {
    const p = normalizePayload(payload);
    if (!p) return null;
    S().previewPayload = p;
    if (api() && typeof api().sendToPreview === 'function') api().sendToPreview(p);
    drawPane('preview-ref', 'preview-text', p);
    return p;
  }

  function sendLive(payload) {
    const p = normalizePayload(payload);
    if (!p) return null;
    S().livePayload = p;
    if (api() && typeof api().sendToLive === 'function') api().sendToLive(p);
    drawPane('live-ref', 'live-text', p);
    return p;
  }

  function recordHistory(payload, kind) {
    if (payload) call('ScriptureHistory', 'record', payload, kind);
  }

  function previewVerse(verse, options = {}) {
    if (!verse) return null;
    const payload = options.payload || plainPayload(verse);
    syncSelectedVerseState(verse, payload);
    const sent = sendPreview(payload);
    recordHistory(sent, 'preview');
    if (sent) status(`Preview: ${sent.reference}`);
    return sent;
  }

  function liveVerse(verse, options = {}) {
    if (!verse) return null;
    const payload = options.payload || plainPayload(verse);
    syncSelectedVerseState(verse, payload);
    if (options.alsoPreview) sendPreview(payload);
    const sent = sendLive(payload);
    recordHistory(sent, 'live');
    if (sent) status(`Live: ${sent.reference}`);
    return sent;
  }

  function takePreviewLive() {
    const preview = S().previewPayload;
    if (!preview) return false;
    const sent = sendLive(preview);
    recordHistory(sent, 'live');
    status(`Live: ${(sent && sent.reference) || 'Preview'}`);
    return true;
  }

  function applyGoLiveUi(on) {
    const live = Boolean(on);
    const toggle = el('go-live-toggle');
    if (toggle) toggle.checked = live;
    const group = el('app-taskbar-mode');
    if (group) group.classList.toggle('is-live', live);
    const previewLabel = el('go-live-label-preview');
    const liveLabel = el('go-live-label-live');
    if (previewLabel) previewLabel.classList.toggle('is-active', !live);
    if (liveLabel) liveLabel.classList.toggle('is-active', live);
  }

  async function refreshReferenceDisplay() {
    let sent = false;
    if (S().previewPayload) {
      sendPreview(S().previewPayload);
      sent = true;
    }
    if (S().livePayload) {
      sendLive(S().livePayload);
      sent = true;
    }
    if (sent) await save();
  }

  async function refreshOutputForTranslationChange() {
    const reference = S().previewPayload || S().livePayload;
    if (!reference) return;
    const bookId = reference.bookId || S().lastBookId;
    const chapter = Number(present(reference.chapter) ? reference.chapter : S().lastChapter);
    const verseNumber = Number(reference.verse);
    if (!bookId || !chapter || !verseNumber) return;
    const name = translationDisplayName(S().translationId);
    let rows = S().verseCache || [];
    const first = rows[0];
    const loadedHere = first && first.bookId === bookId && Number(first.chapterNumber) === chapter;
    if (!loadedHere) {
      try {
        rows = completeRows(await api().getChapter(S().translationId, bookId, chapter), bookId, chapter);
      } catch (err) {
        console.error('Refreshing the outputs failed:', err);
        return;
      }
    }
    const row = rows.find((r) => Number(r.verse) === verseNumber);
    if (!row) {
      status(`Verse ${verseNumber} not found in ${name}`);
      return;
    }
    const payload = plainPayload({
      ...row,
      bookId,
      bookName: reference.bookName || currentBookName() || bookId,
      chapterNumber: chapter,
    });
    if (S().previewPayload) {
      sendPreview(payload);
      if (S().goStraightToLive) sendLive(payload);
      status(`Preview updated — ${name}`);
    } else if (S().goStraightToLive) {
      sendLive(payload);
      status(`Live updated — ${name}`);
    }
  }

  function clearPreviewScreen() {
    clearHighlight();
    const selection = window.getSelection ? window.getSelection() : null;
    if (selection && selection.removeAllRanges) selection.removeAllRanges();
    S().previewPayload = null;
    clearPane('preview-ref', 'preview-text', PREVIEW_PLACEHOLDER, false);
    status('Preview cleared');
  }

  function clearLiveScreen() {
    clearHighlight();
    const selection = window.getSelection ? window.getSelection() : null;
    if (selection && selection.removeAllRanges) selection.removeAllRanges();
    S().livePayload = null;
    clearPane('live-ref', 'live-text', LIVE_PLACEHOLDER, true);
    status('Live cleared');
  }

  function clearScreen() {
    clearPreviewScreen();
    clearLiveScreen();
    status('Preview and live cleared');
  }

  // Bookmarks and history entries: open the stored verse in its translation and chapter, then
  // preview it (or send it live).
  async function openStoredVerse(entry, options = {}) {
    if (!entry || !entry.bookId) return null;
    const chapter = Number(entry.chapter) || 1;
    const verseNumber = Number(entry.verse) || 1;
    S().lastBookId = entry.bookId;
    S().lastBookName = entry.bookName || entry.bookId;
    setField('chapter-input', chapter);
    setField('verse-input', verseNumber);
    try {
      if (entry.translationId && entry.translationId !== S().translationId && catalogEntry(entry.translationId)) {
        const record = catalogEntry(entry.translationId);
        if (typeof window.setCurrentTranslation === 'function') window.setCurrentTranslation(entry.translationId, { translation: record });
        else S().translationId = entry.translationId;
        if (S().translationSelect) S().translationSelect.setValue(entry.translationId, true);
        adoptTranslationForComparison(entry.translationId);
        renderComparisonList();
        await loadBooksForTranslation({ refreshOutputs: false });
      } else {
        if (S().bookSelect) S().bookSelect.setValue(entry.bookId, true);
        await loadChapterVerses(false);
        showBookInQuickField(currentBookName() || entry.bookName || entry.bookId);
      }
    } catch (err) {
      status(errorText(err, 'Loading the chapter failed.'));
      return null;
    }
    const rows = S().verseCache || [];
    const index = rows.findIndex((r) => Number(r.verse) === verseNumber);
    if (index < 0) return null;
    const verse = rows[index];
    switchScriptureTab('list-scriptures');
    setActiveVerseItem('scripture', index, true, { behavior: 'smooth' });
    const payload = options.payloadMode === 'built' ? buildVerseActionPayload(null, verse) : plainPayload(verse);
    return handleVerseAction(verse, Boolean(options.live), { payload });
  }

  // ---------------------------------------------------------------- pointer and keyboard on rows

  let pendingClick = null;
  let press = null;
  let ignoreClicksUntil = 0;
  let ignoredRow = null;

  function cancelPendingClick() {
    if (pendingClick) clearTimeout(pendingClick);
    pendingClick = null;
  }

  function activateEntryOfRow(row) {
    if (row && row.dataset.source === 'ai-search' && row.dataset.entryId) setActiveAiEntry(row.dataset.entryId, false);
  }

  function highlightRow(row) {
    activateEntryOfRow(row);
    setActiveVerseItem(row.dataset.source, Number(row.dataset.index), false);
  }

  function onRowButton(button, row) {
    const verse = verseForRow(row);
    if (!verse) return;
    highlightRow(row);
    if (button.classList.contains('verse-bookmark-btn')) {
      call('Bookmarks', 'toggleBookmarkForVerse', verse);
    } else if (button.classList.contains('verse-notes-btn')) {
      call('CompiledNotes', 'addVerseToNote', verse, verse.translationId || S().translationId);
    } else if (button.classList.contains('verse-preview-btn')) {
      handleVerseAction(verse, false, { payload: buildVerseActionPayload(row, verse) });
    } else if (button.classList.contains('verse-live-btn')) {
      liveVerse(verse, { alsoPreview: true, payload: buildVerseActionPayload(row, verse) });
    }
  }

  function bindRowPointer() {
    document.addEventListener('mousedown', (event) => {
      const row = event.target.closest && event.target.closest('.verse-item');
      if (!row || event.button !== 0 || event.target.closest('.verse-action-btn')) {
        press = null;
        return;
      }
      // The browser selects the word under a double click; on a verse row that selection
      // would travel to the outputs as a highlight.
      if (event.detail >= 2) event.preventDefault();
      press = { row, x: event.clientX, y: event.clientY, dragged: false };
    }, true);
    document.addEventListener('mousemove', (event) => {
      if (!press || press.dragged) return;
      if (Math.abs(event.clientX - press.x) > DRAG_PX || Math.abs(event.clientY - press.y) > DRAG_PX) press.dragged = true;
    }, true);
    document.addEventListener('mouseup', () => {
      if (!press) return;
      const { row, dragged } = press;
      press = null;
      if (!dragged) return;
      const selection = window.getSelection ? window.getSelection() : null;
      if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
      const range = selection.getRangeAt(0);
      if (row.contains(range.startContainer) && row.contains(range.endContainer)) {
        ignoredRow = row;
        ignoreClicksUntil = Date.now() + DRAG_IGNORE_MS;
      }
    }, true);
    document.addEventListener('click', (event) => {
      const row = event.target.closest && event.target.closest('.verse-item');
      if (!row) return;
      const button = event.target.closest('.verse-action-btn');
      if (button) {
        event.preventDefault();
        onRowButton(button, row);
        return;
      }
      if (row === ignoredRow && Date.now() < ignoreClicksUntil) return;
      activateEntryOfRow(row);
      const verse = verseForRow(row);
      if (!verse) return;
      cancelPendingClick();
      pendingClick = setTimeout(() => {
        pendingClick = null;
        setActiveVerseItem(row.dataset.source, Number(row.dataset.index), false);
        handleVerseAction(verse, false, { payload: buildVerseActionPayload(row, verse) });
      }, CLICK_DELAY_MS);
    });
    document.addEventListener('dblclick', (event) => {
      const row = event.target.closest && event.target.closest('.verse-item');
      if (!row || event.target.closest('.verse-action-btn')) return;
      cancelPendingClick();
      if (row === ignoredRow && Date.now() < ignoreClicksUntil) return;
      activateEntryOfRow(row);
      const verse = verseForRow(row);
      if (!verse) return;
      setActiveVerseItem(row.dataset.source, Number(row.dataset.index), false);
      handleVerseAction(verse, true, { payload: buildVerseActionPayload(row, verse) });
    });
  }

  function activeListForKeys() {
    const col = el('home-ai-search-col');
    if (S().selectedListSource === 'ai-search' && col && !col.hidden) return 'ai-search';
    if (isPaneShown('list-search')) return 'search';
    return 'scripture';
  }

  function bindArrowKeys() {
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      if (isTypingTarget(document.activeElement) || !isHomeShown() || isModalOpen()) return;
      const source = activeListForKeys();
      const rows = rowsOf(source);
      if (!rows.length) return;
      event.preventDefault();
      let index;
      if (S().selectedListSource !== source || !present(S().selectedListIndex)) {
        if (event.key === 'ArrowUp') return;
        index = 0;
      } else {
        const next = Number(S().selectedListIndex) + (event.key === 'ArrowDown' ? 1 : -1);
        if (next < 0 || next >= rows.length) return;
        index = next;
      }
      setActiveVerseItem(source, index, true, { behavior: 'auto' });
      handleVerseAction(rows[index], false, { payload: buildVerseActionPayload(null, rows[index]) });
    });
  }

  // ---------------------------------------------------------------- workspace controls

  function applyListFontScale(value) {
    let n = Math.round(Number(value));
    if (!Number.isFinite(n)) n = 100;
    n = Math.max(75, Math.min(150, n));
    S().scriptureListFontScale = n;
    const card = document.querySelector('.scripture-card');
    if (card) card.style.setProperty('--scripture-list-font-size', `${(0.875 * n) / 100}rem`);
    const label = el('scripture-text-size-value');
    if (label) label.textContent = `${n}%`;
    const range = el('scripture-text-size-range');
    if (range && Number(range.value) !== n) range.value = String(n);
    return n;
  }

  function bindControls() {
    const quick = el('book-quick-input');
    if (quick) {
      quick.addEventListener('input', () => updateBookHint(quick.value));
      quick.addEventListener('keydown', (event) => {
        if (event.key === 'Tab') {
          event.preventDefault();
          if (S().pendingBookMatch) selectQuickBook(S().pendingBookMatch);
        } else if (event.key === 'Enter' && S().pendingBookMatch) {
          event.preventDefault();
          selectQuickBook(S().pendingBookMatch);
        }
      });
    }
    const chapter = el('chapter-input');
    if (chapter) {
      chapter.addEventListener('keydown', async (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        setField('verse-input', 1);
        try {
          await loadChapterVerses(true);
        } catch (err) {
          console.error('Loading the chapter failed:', err);
          return;
        }
        const verse = el('verse-input');
        if (verse) {
          verse.focus();
          verse.select();
        }
      });
    }
    const verse = el('verse-input');
    if (verse) {
      verse.addEventListener('keydown', async (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        try {
          await goToReference({ previewOnly: true });
        } catch (err) {
          console.error('Going to the reference failed:', err);
        }
        verse.blur();
      });
    }
    const go = el('go-btn');
    if (go) {
      go.addEventListener('click', () => {
        goToReference({}).catch((err) => console.error('Going to the reference failed:', err));
      });
    }
    const range = el('scripture-text-size-range');
    if (range) {
      range.addEventListener('input', () => applyListFontScale(range.value));
      range.addEventListener('change', () => {
        applyListFontScale(range.value);
        save();
      });
    }
    const toggle = el('go-live-toggle');
    if (toggle) {
      toggle.addEventListener('change', () => {
        S().goStraightToLive = toggle.checked;
        applyGoLiveUi(toggle.checked);
        if (toggle.checked) takePreviewLive();
        save();
      });
    }
    const searchInput = el('search-input');
    const searchBtn = el('search-btn');
    if (searchBtn) searchBtn.addEventListener('click', () => performUserSearch(searchInput ? searchInput.value : ''));
    if (searchInput) {
      searchInput.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        performUserSearch(searchInput.value);
      });
    }
    const panelInput = el('ai-panel-search-input');
    const words = el('ai-panel-keyword-search-btn');
    const topic = el('ai-panel-topic-search-btn');
    if (words) words.addEventListener('click', () => performAiPanelSearch(panelInput ? panelInput.value : '', 'normal'));
    if (topic) topic.addEventListener('click', () => performAiPanelSearch(panelInput ? panelInput.value : '', 'ai'));
    if (panelInput) {
      panelInput.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        performAiPanelSearch(panelInput.value, 'normal');
      });
    }
    const hide = el('hide-ai-search-col-btn');
    if (hide) {
      hide.addEventListener('click', () => {
        S().aiSearchColumnCollapsed = true;
        updateAiSearchColumnVisibility();
        status('AI searches panel hidden.');
      });
    }
    const show = el('show-ai-search-col-btn');
    if (show) {
      show.addEventListener('click', () => {
        S().aiSearchColumnCollapsed = false;
        updateAiSearchColumnVisibility();
        status('AI panel shown.');
      });
    }
    const clear = el('clear-ai-search-history-btn');
    if (clear) clear.addEventListener('click', () => clearAiSearchHistory());
    const history = el('ai-search-history-list');
    if (history) {
      history.addEventListener('click', (event) => {
        const header = event.target.closest('.ai-search-history-header');
        if (header) {
          setActiveAiEntry(header.dataset.entryId, true);
          header.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
        }
      });
    }
    [el('results-list'), el('ai-search-history-list')].forEach((list) => {
      if (list) list.addEventListener('click', onSuggestionCardClick);
    });
  }

  // ---------------------------------------------------------------- searches

  function searchGoesToPanel(options) {
    if (options.searchTarget === 'ai-panel') return true;
    if (options.searchTarget === 'scriptures') return false;
    return Boolean(options.aiPanel || options.voiceFinding);
  }

  function shouldAutoProjectVoiceFinding(options) {
    if (options.userInitiated) return options.projectFirstResult !== false;
    if (!options.voiceFinding) return Boolean(options.projectFirstResult);
    return !S().previewPayload;
  }

  // Highlights the first row and previews it (or, for a heard search that must not disturb the
  // preview, only makes it the current position). Returns whether it was previewed. A search
  // never sends a verse live by itself, whatever the Preview / Live switch says: the operator
  // picks from the results what the congregation sees.
  function projectOrQueue(source, rows, options) {
    if (!rows.length) return false;
    const first = rows[0];
    if (shouldAutoProjectVoiceFinding(options)) {
      setActiveVerseItem(source, 0, true, { behavior: 'smooth' });
      previewVerse(first, { payload: buildVerseActionPayload(null, first) });
      return true;
    }
    setActiveVerseItem(source, 0, false);
    if (options.voiceFinding) syncSelectedVerseState(first, plainPayload(first));
    return false;
  }

  function renderSearchRows(rows, query) {
    S().searchQuery = query;
    return renderVerseList(rows, S().lastBookId, true);
  }

  function showListMessage(list, text, className) {
    if (!list) return;
    list.textContent = '';
    const line = document.createElement('div');
    line.className = className || 'verse-list-message small text-muted';
    line.textContent = text;
    list.appendChild(line);
  }

  async function searchByQuery(query, options = {}) {
    const q = String(query === null || query === undefined ? '' : query).trim();
    if (!q) return [];
    if (!searchGoesToPanel(options)) {
      setField('search-input', q);
      S().searchQuery = q;
    }
    return options.ai ? runAiSearch(q, options) : runSearch(q, options);
  }

  function performUserSearch(text, options = {}) {
    const q = String(text || '').trim();
    if (!q) return Promise.resolve([]);
    if (options.ai) return performAiPanelSearch(q, 'ai', options);
    setField('search-input', q);
    S().searchQuery = q;
    return searchByQuery(q, {
      aiSource: options.aiSource || 'manual',
      projectFirstResult: true,
      userInitiated: true,
      allowAiFallback: options.allowAiFallback !== false,
    });
  }

  function performAiPanelSearch(text, mode, options = {}) {
    const q = String(text || '').trim();
    if (!q) return Promise.resolve([]);
    setField('ai-panel-search-input', q);
    const topic = mode === 'ai';
    return searchByQuery(q, {
      ai: topic,
      aiSource: options.aiSource || 'manual',
      searchTarget: 'ai-panel',
      userInitiated: true,
      allowAiFallback: options.allowAiFallback !== undefined ? options.allowAiFallback : !topic,
    });
  }

  function performVoicePanelSearch(query, mode, options = {}) {
    const q = String(query || '').trim();
    if (!q || !S().audioVoiceSearchEnabled) return Promise.resolve([]);
    return searchByQuery(q, {
      ai: mode === 'ai',
      aiSource: options.source,
      searchTarget: 'ai-panel',
      voiceFinding: true,
      userInitiated: false,
      allowAiFallback: options.allowAiFallback === true,
    });
  }

  function runVoiceTopicSearch(query) {
    return performVoicePanelSearch(query, 'ai', { source: 'voice' });
  }

  async function runSearch(query, options = {}) {
    const q = String(present(options.query) ? options.query : (query || (el('search-input') || {}).value || '')).trim();
    if (!q) return [];
    const heard = Boolean(options.voiceFinding);
    const source = options.aiSource || (heard ? 'voice-bible' : 'manual');
    const toPanel = searchGoesToPanel(options);
    let entryId = null;
    if (toPanel) entryId = addLoadingEntry(q, source, heard).id;
    else status('Searching…');
    const searched = S().translationId;
    let rows;
    try {
      rows = await api().searchVerses(searched, q);
    } catch (err) {
      if (toPanel) finishEntry(entryId, { query: q, source, results: [], summary: '', hubUsed: false, error: 'Search failed.' });
      status(errorText(err, 'Search failed'));
      return [];
    }
    rows = foundIn(completeRows(rows, null, fieldNumber('chapter-input') || 1), searched);
    if (rows.length) {
      let projected;
      if (toPanel) {
        finishEntry(entryId, { query: q, source, results: rows, summary: '', hubUsed: false });
        switchAiPanelTab('topic-searches');
        projected = projectOrQueue('ai-search', rows, options);
      } else {
        renderSearchRows(rows, q);
        switchScriptureTab('list-search');
        setActiveVerseItem('search', 0, false);
        projected = projectOrQueue('search', rows, options);
      }
      if (heard) logHeardSearch(q, 'normal', rows, projected);
      status(heard && !projected ? `${plural(rows.length, 'result')} in AI panel — preview unchanged`
        : plural(rows.length, 'result'));
      return rows;
    }
    if (!toPanel && options.allowAiFallback !== false) {
      return runAiSearch(q, { ...options, aiSource: options.aiSource || 'manual' });
    }
    if (toPanel) {
      const card = await buildNoResultsCard(q);
      finishEntry(entryId, { query: q, source, results: [], summary: '', hubUsed: false, suggestionsHtml: card });
      switchAiPanelTab('topic-searches');
    } else {
      const list = el('results-list');
      S().searchCache = [];
      showListMessage(list, 'Checking other Bible versions…');
      switchScriptureTab('list-search');
      const card = await buildNoResultsCard(q);
      if (list) {
        list.textContent = '';
        list.appendChild(cardElement(card));
      }
      clearHighlight();
    }
    if (heard) logHeardSearch(q, 'normal', [], false);
    status(toPanel ? 'No results — see AI panel' : 'No results — see suggestions');
    return [];
  }

  async function runAiSearch(query, options = {}) {
    const q = String(present(options.query) ? options.query : (query || (el('search-input') || {}).value || '')).trim();
    if (!q) return [];
    const heard = Boolean(options.voiceFinding);
    const toPanel = searchGoesToPanel(options);
    if (!toPanel) S().searchQuery = q;
    const source = options.aiSource || (heard ? 'voice' : 'ai');
    let entryId = null;
    if (toPanel) entryId = addLoadingEntry(q, source, heard).id;
    else status('Finding passages…');

    const searched = S().translationId;
    let rows = [];
    let summary = '';
    let hubUsed = false;
    try {
      const books = (S().books || []).slice(0, 80).map((b) => ({ id: b.id, commonName: b.commonName }));
      const reply = await api().resolveAiSearch({ query: q, translationId: searched, books });
      if (reply && reply.ok !== false && Array.isArray(reply.results)) {
        summary = String(reply.summary || '').trim();
        rows = foundIn(completeRows(reply.results, null, fieldNumber('chapter-input') || 1), searched);
        hubUsed = Boolean(reply.hubUsed);
      }
    } catch (err) {
      console.error('Topic search failed:', err);
      rows = [];
    }
    // No topic hits: fall back to the words themselves. When that fails too the search ends
    // with an error rather than staying "loading".
    let failure = null;
    if (!rows.length) {
      try {
        rows = foundIn(completeRows(await api().searchVerses(searched, q), null, fieldNumber('chapter-input') || 1), searched);
      } catch (err) {
        failure = err;
        rows = [];
      }
    }
    let card = '';
    if (!rows.length && !failure) card = await buildNoResultsCard(q);
    const outcome = { query: q, source, results: rows, summary, hubUsed };
    if (failure) outcome.error = 'Search failed.';
    else if (!rows.length) outcome.suggestionsHtml = card;

    let projected = false;
    if (!toPanel) {
      const list = el('results-list');
      if (rows.length) {
        renderSearchRows(rows, q);
        switchScriptureTab('list-search');
        setActiveVerseItem('search', 0, false);
        projected = projectOrQueue('search', rows, options);
      } else {
        S().searchCache = [];
        if (failure) showListMessage(list, 'Search failed.');
        else if (list) {
          list.textContent = '';
          list.appendChild(cardElement(card));
        }
        switchScriptureTab('list-search');
        clearHighlight();
      }
      addAiHistoryEntry({ id: randomId('ai-'), translationId: searched, ts: Date.now(), ...outcome, resultCount: rows.length });
    } else {
      finishEntry(entryId, outcome);
      switchAiPanelTab('topic-searches');
      if (rows.length) projected = projectOrQueue('ai-search', rows, options);
    }
    if (heard) logHeardSearch(q, 'ai', rows, projected);
    if (failure) {
      status(errorText(failure, 'Search failed'));
    } else if (rows.length) {
      if (heard && !projected) status(`${plural(rows.length, 'passage')} in AI panel — preview unchanged`);
      else status(summary || `Found ${plural(rows.length, 'passage')}${hubUsed ? '' : ' (keyword match)'}`);
    } else {
      status(toPanel ? 'No passages found — see AI panel' : 'No passages found — see suggestions');
    }
    return rows;
  }

  // ---------------------------------------------------------------- no-results card

  async function buildNoResultsCard(query) {
    const a = api();
    let matches = [];
    try {
      const reply = await a.searchVersesAcrossTranslations({ query, currentTranslationId: S().translationId });
      matches = Array.isArray(reply) ? reply.filter((m) => m && typeof m === 'object') : [];
    } catch (_) {
      matches = [];
    }
    let message = '';
    if (!matches.length) {
      let items = [];
      try {
        const catalog = await a.getRemoteBibleCatalog();
        const list = Array.isArray(catalog) ? catalog
          : (catalog && Array.isArray(catalog.translations) ? catalog.translations
            : (catalog && Array.isArray(catalog.items) ? catalog.items : []));
        const installed = new Set((S().translations || []).map((t) => t.id));
        items = list.filter((t) => t && t.id && !installed.has(t.id) && t.downloadUrl);
      } catch (_) {
        items = [];
      }
      if (items.length && typeof a.suggestSearchAlternatives === 'function') {
        try {
          const reply = await a.suggestSearchAlternatives({
            query,
            currentTranslationId: S().translationId,
            currentTranslationName: translationDisplayName(S().translationId),
            catalogItems: items.map((t) => ({
              id: t.id, englishName: t.englishName, shortName: t.shortName, downloadUrl: t.downloadUrl, fileName: t.fileName,
            })),
          });
          if (reply && typeof reply.message === 'string') message = reply.message;
        } catch (err) {
          message = errorText(err, '');
        }
      }
    }
    const current = catalogEntry(S().translationId);
    const currentName = (current && (current.englishName || current.shortName)) || S().translationName || S().translationId;
    if (!message) {
      message = matches.length
        ? 'No matches in your current Bible, but the same phrase appears in another version you already have installed.'
        : 'No matches found. Try fewer words, another spelling, or a different Bible version.';
    }
    let html = `<div class="search-suggestion-card" data-query="${escapeHtml(query)}">`
      + '<div class="search-suggestion-kicker">AI search help</div>'
      + `<div class="search-suggestion-title">No results in ${escapeHtml(currentName)}</div>`
      + `<div class="search-suggestion-message">${escapeHtml(message)}</div>`;
    matches.forEach((m) => {
      const short = m.shortName || m.translationId;
      const count = Number(m.count) || 0;
      let detail = `${count} ${count === 1 ? 'result' : 'results'}`;
      const sample = m.sample && typeof m.sample === 'object' ? m.sample : null;
      if (sample) {
        detail += ` · e.g. ${sample.bookName || sample.bookId || ''} ${sample.chapterNumber}:${sample.verse}`;
        const plain = plainText(sample.text);
        detail += ` — “${plain.slice(0, 90)}${plain.length > 90 ? '…' : ''}”`;
      }
      html += '<div class="search-suggestion-item">'
        + `<div class="search-suggestion-found">Found in ${escapeHtml(m.englishName || m.translationId)} (${escapeHtml(short)})</div>`
        + `<div class="search-suggestion-detail small">${escapeHtml(detail)}</div>`
        + `<button type="button" class="btn btn-sm btn-outline-secondary search-suggestion-switch" data-action="switch-search" data-translation-id="${escapeHtml(m.translationId)}">Switch to ${escapeHtml(short)} and search</button>`
        + '</div>';
    });
    html += '<div class="search-suggestion-footer"><button type="button" class="btn btn-sm btn-link p-0" data-action="browse-bibles">Browse all Selvane Bible versions</button></div>';
    html += '</div>';
    return html;
  }

  // The stored card travels through the settings file; only the card's own tags and
  // attributes are let back into the page.
  const CARD_TAGS = new Set(['DIV', 'SPAN', 'BUTTON', 'STRONG', 'EM', 'SMALL', 'P']);
  const CARD_ATTRS = new Set(['class', 'type', 'data-action', 'data-translation-id', 'data-query']);

  function cardElement(html) {
    const item = document.createElement('div');
    item.className = 'search-suggestion-wrap';
    const template = document.createElement('template');
    template.innerHTML = String(html || '');
    const walk = (node) => {
      [...node.children].forEach((child) => {
        if (!CARD_TAGS.has(child.tagName)) {
          child.remove();
          return;
        }
        [...child.attributes].forEach((attr) => {
          if (!CARD_ATTRS.has(attr.name)) child.removeAttribute(attr.name);
        });
        walk(child);
      });
    };
    walk(template.content);
    item.appendChild(template.content);
    return item;
  }

  async function onSuggestionCardClick(event) {
    const button = event.target.closest('[data-action]');
    if (!button) return;
    const card = button.closest('.search-suggestion-card');
    if (!card) return;
    if (button.dataset.action === 'browse-bibles') {
      call('Bibles', 'openOnlineBiblesTab', '');
      status('Opened Bibles tab');
      return;
    }
    if (button.dataset.action !== 'switch-search') return;
    const id = button.dataset.translationId;
    const query = card.dataset.query || '';
    const inPanel = Boolean(card.closest('#ai-search-history-list'));
    const bibles = mod('Bibles');
    try {
      if (bibles && typeof bibles.selectTranslation === 'function') await bibles.selectTranslation(id);
      else await switchTranslationQuietly(id);
    } catch (err) {
      status(errorText(err, 'Switching the translation failed.'));
      return;
    }
    if (inPanel) {
      await searchByQuery(query, { ai: true, aiSource: 'ai-suggestion', projectFirstResult: true, searchTarget: 'scriptures' });
    } else {
      await searchByQuery(query, { searchTarget: 'scriptures', projectFirstResult: false, allowAiFallback: false });
    }
  }

  async function switchTranslationQuietly(id) {
    if (!id || id === S().translationId) return;
    const record = catalogEntry(id);
    if (S().translationSelect) S().translationSelect.setValue(id, true);
    if (typeof window.setCurrentTranslation === 'function') window.setCurrentTranslation(id, record ? { translation: record } : {});
    else S().translationId = id;
    adoptTranslationForComparison(id);
    renderComparisonList();
    await save();
    await loadBooksForTranslation();
    showHomeTab();
  }

  // ---------------------------------------------------------------- topic-search history (AI panel)

  const SOURCE_LABELS = {
    voice: 'AI · Voice',
    'voice-bible': 'AI · Voice (Bible)',
    ignored: 'AI · Speech',
    'ignored-bible': 'AI · Speech (Bible)',
    'ai-suggestion': 'AI · Suggestion',
  };

  function sourceLabel(source) {
    if (!source) return 'AI';
    if (String(source).startsWith('manual')) return 'Manual';
    return SOURCE_LABELS[source] || `AI · ${source}`;
  }

  function saveAiHistory() {
    if (api() && typeof api().setAppState === 'function') {
      api().setAppState({ aiSearchHistory: S().aiSearchHistory }).catch((err) => console.error('Saving the topic searches failed:', err));
    }
  }

  function addAiHistoryEntry(entry) {
    const list = Array.isArray(S().aiSearchHistory) ? S().aiSearchHistory : [];
    list.unshift(entry);
    if (list.length > MAX_AI_HISTORY) list.length = MAX_AI_HISTORY;
    S().aiSearchHistory = list;
    S().activeAiSearchId = entry.id;
    S().aiSearchCache = Array.isArray(entry.results) ? entry.results : [];
    S().aiSearchColumnCollapsed = false;
    saveAiHistory();
    renderAiHistory();
    updateAiSearchColumnVisibility();
    return entry;
  }

  function addLoadingEntry(query, source, heard) {
    const fromSpeech = Boolean(heard) || source !== 'manual';
    const entry = {
      id: randomId('pending-'),
      query,
      source,
      translationId: S().translationId,
      ts: Date.now(),
      results: [],
      resultCount: 0,
      summary: '',
      hubUsed: false,
      loading: true,
      loadingFromSpeech: fromSpeech,
    };
    addAiHistoryEntry(entry);
    switchAiPanelTab('topic-searches');
    const text = fromSpeech ? `Searching for that speech: “${query}”…` : `Searching: “${query}”…`;
    status(text);
    aiStatus(text);
    return entry;
  }

  function finishEntry(id, outcome) {
    const list = S().aiSearchHistory || [];
    const at = list.findIndex((e) => e && e.id === id);
    const results = Array.isArray(outcome.results) ? outcome.results : [];
    if (at < 0) {
      return addAiHistoryEntry({
        id: randomId('ai-'), translationId: S().translationId, ts: Date.now(), ...outcome, results, resultCount: results.length,
      });
    }
    const [entry] = list.splice(at, 1);
    Object.assign(entry, outcome, { results, resultCount: results.length });
    delete entry.loading;
    delete entry.loadingFromSpeech;
    return addAiHistoryEntry(entry);
  }

  // A search cut off by a restart was saved while it ran; it comes back finished, not spinning.
  function restoreAiHistory(saved) {
    const list = (Array.isArray(saved) ? saved : []).filter((e) => e && typeof e === 'object' && e.id);
    list.forEach((entry) => {
      if (entry.loading || entry.loadingFromSpeech) {
        delete entry.loading;
        delete entry.loadingFromSpeech;
        if (!Array.isArray(entry.results) || !entry.results.length) {
          entry.results = [];
          entry.resultCount = 0;
          if (!entry.suggestionsHtml) entry.error = 'Search did not finish.';
        }
      }
      if (!Array.isArray(entry.results)) entry.results = [];
      // Entries saved before rows carried their translation: the entry's own is theirs.
      entry.results = foundIn(entry.results.filter((r) => r && typeof r === 'object'), entry.translationId);
    });
    return list.slice(0, MAX_AI_HISTORY);
  }

  function setActiveAiEntry(id, render) {
    const entry = aiEntry(id);
    if (!entry) return;
    S().activeAiSearchId = id;
    S().aiSearchCache = Array.isArray(entry.results) ? entry.results : [];
    if (render) {
      renderAiHistory();
    } else {
      document.querySelectorAll('#ai-search-history-list [data-entry-id]').forEach((node) => {
        node.classList.toggle('ai-search-history-block--active', node.dataset.entryId === id);
      });
    }
  }

  function resultCountText(n) {
    return `${n} ${n === 1 ? 'result' : 'results'}`;
  }

  function renderAiHistory() {
    const list = el('ai-search-history-list');
    const history = S().aiSearchHistory || [];
    const count = history.length;
    const footer = el('ai-search-history-count');
    if (footer) footer.textContent = count === 1 ? '1 topic search' : `${count} topic searches`;
    const tabCount = el('ai-search-tab-count');
    if (tabCount) tabCount.textContent = count ? `(${count})` : '';
    if (!list) return;
    list.textContent = '';
    if (!count) {
      showListMessage(list, 'Voice and topic searches appear here. Use the search box above or enable Search Scriptures in AI settings. Home “Search by words” stays for manual lookup.', 'ai-search-history-empty small text-muted');
      return;
    }
    const fragment = document.createDocumentFragment();
    history.forEach((entry) => {
      const active = entry.id === S().activeAiSearchId;
      const mark = (node) => {
        node.dataset.entryId = entry.id;
        if (active) node.classList.add('ai-search-history-block--active');
        return node;
      };
      const header = mark(document.createElement('div'));
      header.className += ' ai-search-history-header';
      const label = document.createElement('div');
      label.className = 'ai-search-history-source';
      label.textContent = sourceLabel(entry.source);
      const query = document.createElement('div');
      query.className = 'ai-search-history-query';
      query.textContent = `“${entry.query || ''}”`;
      header.append(label, query);
      if (entry.loading) {
        const busy = document.createElement('div');
        busy.className = 'ai-search-history-loading small';
        const spinner = document.createElement('span');
        spinner.className = 'spinner-border spinner-border-sm me-1';
        spinner.setAttribute('aria-hidden', 'true');
        busy.append(spinner, document.createTextNode(entry.loadingFromSpeech ? 'Searching for that speech…' : 'Searching…'));
        header.appendChild(busy);
      } else {
        if (entry.summary) {
          const summary = document.createElement('div');
          summary.className = 'ai-search-history-summary small';
          summary.textContent = entry.summary;
          header.appendChild(summary);
        }
        const meta = document.createElement('div');
        meta.className = 'ai-search-history-meta small text-muted';
        const short = catalogShortName(entry.translationId) || entry.translationId || '';
        meta.textContent = [resultCountText(Number(entry.resultCount) || 0), short, formatTime(entry.ts)].join(' · ');
        header.appendChild(meta);
      }
      fragment.appendChild(header);
      const results = Array.isArray(entry.results) ? entry.results : [];
      if (entry.loading) return;
      if (results.length) {
        results.forEach((row, index) => {
          const body = row.aiReason ? escapeHtml(plainText(row.text)) : markedBodyHtml(row.text, entry.query);
          const item = mark(makeRow(row, index, 'ai-search', `${rowReferenceText(row)} — `, body, entry.id));
          if (row.aiReason) {
            const reason = document.createElement('div');
            reason.className = 'verse-item-reason small text-muted';
            reason.textContent = row.aiReason;
            const text = item.querySelector('.verse-item-text');
            (text || item).appendChild(reason);
          }
          fragment.appendChild(item);
        });
      } else if (entry.error) {
        const line = mark(document.createElement('div'));
        line.className += ' ai-search-history-error small';
        line.textContent = entry.error;
        fragment.appendChild(line);
      } else if (entry.suggestionsHtml) {
        fragment.appendChild(mark(cardElement(entry.suggestionsHtml)));
      } else {
        const none = mark(document.createElement('div'));
        none.className += ' ai-search-history-none small text-muted';
        none.textContent = 'No results.';
        fragment.appendChild(none);
      }
    });
    list.appendChild(fragment);
    if (S().selectedListSource === 'ai-search') {
      const row = rowElement('ai-search', S().selectedListIndex);
      if (row) row.classList.add('active');
    }
  }

  function clearAiSearchHistory() {
    S().aiSearchHistory = [];
    S().activeAiSearchId = null;
    S().aiSearchCache = [];
    S().aiSearchColumnCollapsed = false;
    saveAiHistory();
    renderAiHistory();
    updateAiSearchColumnVisibility();
    status('AI search history cleared.');
  }

  function notesHaveContent() {
    const notes = mod('CompiledNotes');
    try {
      if (notes && typeof notes.hasContent === 'function' && notes.hasContent()) return true;
      if (notes && typeof notes.hasSavedNotes === 'function' && notes.hasSavedNotes()) return true;
    } catch (_) { /* treat as no notes */ }
    return false;
  }

  function aiColumnHasContent() {
    return (S().aiSearchHistory || []).length > 0 || Boolean(S().aiSessionSummaryEnabled) || notesHaveContent();
  }

  function updateAiSearchColumnVisibility() {
    const col = el('home-ai-search-col');
    const show = aiColumnHasContent() && !S().aiSearchColumnCollapsed;
    if (col) col.hidden = !show;
    const grid = document.querySelector('#tab-home .home-grid');
    if (grid) grid.classList.toggle('home-grid--ai-search-visible', show);
    const button = el('show-ai-search-col-btn');
    if (button) button.hidden = show;
    return show;
  }

  function showAiSearchColumn() {
    S().aiSearchColumnCollapsed = false;
    return updateAiSearchColumnVisibility();
  }

  function switchAiPanelTab(name) {
    showTab(document.querySelector(`#home-ai-panel-tabs [data-bs-target="#ai-panel-${name}"]`));
  }

  function syncCompiledNotesTabVisibility() {
    const item = el('ai-panel-compiled-notes-tab-item');
    const on = S().aiNotesPanelEnabled !== false;
    if (item) item.hidden = !on;
    if (!on && isPaneShown('ai-panel-compiled-notes')) switchAiPanelTab('topic-searches');
  }

  // ---------------------------------------------------------------- comparison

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
      if (typeof window.setCurrentTranslation === 'function') window.setCurrentTranslation(id, record ? { translation: record } : {});
      else S().translationId = id;
      translationChanged = true;
    }
    await save();
    // The chapter rows on screen belong to the translation that is current; reload them when
    // it changed so the list and the payloads agree.
    if (translationChanged) {
      try {
        await loadBooksForTranslation();
      } catch (err) {
        status(errorText(err, 'Loading the books failed.'));
      }
    } else {
      await loadComparisonRows();
    }
    const verse = getSelectedVerse();
    if (verse) handleVerseAction(verse, false, { payload: buildVerseActionPayload(null, verse) });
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

  // ---------------------------------------------------------------- helpers for other screens

  function getSelectedVerse() {
    if (S().selectedListSource && present(S().selectedListIndex)) {
      const row = rowsOf(S().selectedListSource)[Number(S().selectedListIndex)];
      if (row) return row;
    }
    const preview = S().previewPayload;
    if (preview) {
      const row = (S().verseCache || []).find((r) => Number(r.verse) === Number(preview.verse));
      if (row) return row;
    }
    return null;
  }

  async function fetchVerse(translationId, bookId, chapter, verse) {
    try {
      const rows = await api().getChapter(translationId, bookId, chapter);
      const row = (Array.isArray(rows) ? rows : []).find((r) => Number(r.verse) === Number(verse));
      if (!row) return null;
      const book = (S().books || []).find((b) => b.id === bookId);
      return {
        ...row,
        bookId: row.bookId || bookId,
        bookName: row.bookName || (book && bookName(book)) || (bookId === S().lastBookId && S().lastBookName) || bookId,
        chapterNumber: present(row.chapterNumber) ? row.chapterNumber : chapter,
      };
    } catch (_) {
      return null;
    }
  }

  function fetchVerseAtCurrentPosition() {
    return fetchVerse(S().translationId, S().lastBookId, Number(S().lastChapter) || 1, Number(S().lastVerse) || 1);
  }

  async function fetchVerseFromBookmark(bookmark) {
    if (!bookmark) return null;
    const tid = bookmark.translationId || S().translationId;
    const row = await fetchVerse(tid, bookmark.bookId, Number(bookmark.chapter) || 1, Number(bookmark.verse) || 1);
    return row ? { ...row, translationId: tid } : null;
  }

  function versePayloadForNote(verse, translationId) {
    return verse ? plainPayload(verse, translationId) : null;
  }

  function resolveBook(id, name) {
    const books = S().books || [];
    const byId = id ? books.find((b) => b.id === id) : null;
    if (byId) return byId;
    if (!name) return null;
    const aliases = mod('BookVoiceAliases');
    if (aliases && typeof aliases.findBestBookBySpokenName === 'function') {
      const found = aliases.findBestBookBySpokenName(name, books);
      if (found) return found;
    }
    let best = null;
    books.forEach((book) => {
      const score = scoreBook(name, bookName(book));
      if (score && (!best || score.tier < best.tier || (score.tier === best.tier && score.nameLength > best.nameLength))) {
        best = { book, tier: score.tier, nameLength: score.nameLength };
      }
    });
    return best ? best.book : null;
  }

  // Heard references move the workspace the same way whichever screen asks for it; the voice
  // handling may replace this with its own (it keeps the repeat suppression there as well).
  let lastNavigated = { key: '', at: 0 };

  // The rows of a chapter in the current translation: the loaded ones when it is that chapter,
  // else read from the back end (null when that fails).
  async function chapterRows(bookId, chapter) {
    const loaded = S().verseCache || [];
    const first = loaded[0];
    if (first && first.bookId === bookId && Number(first.chapterNumber) === Number(chapter)) return loaded;
    try {
      const rows = await api().getChapter(S().translationId, bookId, chapter);
      return Array.isArray(rows) ? rows : [];
    } catch (err) {
      console.error('Looking up the verse failed:', err);
      return null;
    }
  }

  async function navigateToReference(book, chapter, verse, options = {}) {
    if (!book) return null;
    const key = [book.id, chapter, verse].join(':');
    const shown = S().livePayload || S().previewPayload;
    if (shown && [shown.bookId, shown.chapter, shown.verse].join(':') === key) return null;
    if (key === lastNavigated.key && Date.now() - lastNavigated.at < 1500) return null;
    // A heard "verse 200" or "chapter 999" must not move the workspace, nor log or show a
    // reference that was never displayed (typed numbers past the end still go to the last verse).
    const rows = await chapterRows(book.id, chapter);
    if (!rows || !rows.some((r) => r && Number(r.verse) === Number(verse))) {
      status('Verse not found');
      return null;
    }
    lastNavigated = { key, at: Date.now() };
    if (S().bookSelect) S().bookSelect.setValue(book.id, true);
    S().lastBookId = book.id;
    S().lastBookName = bookName(book);
    showBookInQuickField(bookName(book));
    setField('chapter-input', chapter);
    setField('verse-input', verse);
    const result = await goToReference({ aiInitiated: true, previewOnly: Boolean(options.previewOnly), rows });
    const ref = `${book.commonName || book.id} ${chapter}:${verse}`;
    addAudioRecognitionEntry('Scripture', ref, {
      bookId: book.id, bookName: bookName(book), chapter, verse, agent: options.agent || 'NA',
    });
    if (options.previewOnly) status(`Preview: ${ref} (stream)`);
    else status(`${shouldAiAutoProject() ? 'Live' : 'Preview'}: ${ref}`);
    return result;
  }

  async function switchTranslation(t) {
    if (!t || !t.id) return;
    if (S().translationSelect) S().translationSelect.setValue(t.id, true);
    if (typeof window.setCurrentTranslation === 'function') window.setCurrentTranslation(t.id, { translation: t });
    else S().translationId = t.id;
    adoptTranslationForComparison(t.id);
    renderComparisonList();
    save();
    await loadBooksForTranslation();
    addAudioRecognitionEntry('Version', `${t.englishName} (${t.shortName || t.id})`, { translationId: t.id });
    status(`Voice: switched to ${t.shortName || t.englishName}`);
  }

  // ---------------------------------------------------------------- recognition log

  function recognitionAgent(agent) {
    const a = String(agent || '').toUpperCase();
    return a === 'SA' || a === 'SCRIPTURE' || a === 'STREAM' ? 'SA' : 'NA';
  }

  function recognitionLlm() {
    const provider = mod('LlmProvider');
    if (provider && typeof provider.usesLocalLlmEngine === 'function') {
      try {
        return provider.usesLocalLlmEngine(S().llmProvider) ? 'LLLM' : 'OLLM';
      } catch (_) { /* fall through */ }
    }
    const id = String(S().llmProvider || '');
    return id === 'llm-auto' || id.startsWith('local') ? 'LLLM' : 'OLLM';
  }

  function addAudioRecognitionEntry(kind, text, meta) {
    const shown = String(text === null || text === undefined ? '' : text).trim();
    if (!shown) return null;
    const copy = meta && typeof meta === 'object' ? { ...meta } : {};
    copy.agent = recognitionAgent(copy.agent);
    copy.llm = recognitionLlm();
    const entry = { kind: String(kind || ''), text: shown, meta: copy, ts: Date.now() };
    const list = Array.isArray(S().audioRecognitionHistory) ? S().audioRecognitionHistory : [];
    list.unshift(entry);
    if (list.length > MAX_RECOGNITION) list.length = MAX_RECOGNITION;
    S().audioRecognitionHistory = list;
    const card = el('home-audio-recognition-card');
    if (card && !card.hidden) renderRecognitionLog();
    else updateAudioRecognitionCount();
    call('CompiledNotes', 'scheduleRefresh');
    return entry;
  }

  function kindOf(entry) {
    return String((entry && entry.kind) || '').toLowerCase();
  }

  function entryCanAct(entry) {
    const k = kindOf(entry);
    const m = entry.meta || {};
    if (k === 'scripture' || k === 'finding') return Boolean(m.bookId || m.bookName);
    if (k === 'search') return Boolean(m.query);
    if (k === 'version') return Boolean(m.translationId);
    return false;
  }

  function entryCanSearch(entry) {
    const m = entry.meta || {};
    return kindOf(entry) === 'finding' && Boolean(m.pendingSearch) && Boolean(String(entry.text || m.query || '').trim());
  }

  function updateAudioRecognitionCount() {
    const count = el('home-audio-recognition-count');
    const heard = (S().audioRecognitionHistory || []).filter((e) => kindOf(e) === 'heard').length;
    if (count) count.textContent = String(heard);
    return heard;
  }

  function renderRecognitionLog() {
    updateAudioRecognitionCount();
    const list = el('home-audio-recognition-list');
    if (!list) return;
    list.textContent = '';
    const entries = S().audioRecognitionHistory || [];
    if (!entries.length) {
      showListMessage(list, 'No recognized speech yet.', 'home-audio-recognition-empty small text-muted');
      return;
    }
    entries.forEach((entry, index) => {
      const item = document.createElement('div');
      item.className = 'home-audio-recognition-item';
      item.dataset.index = String(index);
      const m = entry.meta || {};
      const head = document.createElement('div');
      head.className = 'home-audio-recognition-item-head';
      const kind = document.createElement('span');
      kind.className = 'home-audio-recognition-kind';
      kind.textContent = entry.kind || 'Text';
      const route = document.createElement('span');
      route.className = 'home-audio-recognition-route';
      route.textContent = `${m.agent}/${m.llm}`;
      route.title = `${m.agent === 'SA' ? 'Scripture stream agent' : 'Normal voice agent'} · ${m.llm === 'LLLM' ? 'Local LLM' : 'Online LLM'}`;
      head.append(kind, route);
      const text = document.createElement('div');
      text.className = 'home-audio-recognition-text';
      text.textContent = entry.text;
      item.append(head, text);
      if (entryCanAct(entry)) {
        item.classList.add('home-audio-recognition-item--clickable');
        item.setAttribute('role', 'button');
        item.tabIndex = 0;
      }
      if (entryCanSearch(entry)) {
        item.classList.add('home-audio-recognition-item--pending-search');
        const actions = document.createElement('div');
        actions.className = 'home-audio-recognition-actions';
        const mode = m.searchMode === 'ai' ? 'ai' : 'normal';
        [['normal', 'Search'], ['ai', 'Topic']].forEach(([value, label]) => {
          const button = document.createElement('button');
          button.type = 'button';
          button.dataset.searchMode = value;
          button.className = `btn btn-sm ${value === mode ? 'btn-accent' : 'btn-outline-secondary'} home-audio-recognition-search-btn`;
          button.textContent = label;
          actions.appendChild(button);
        });
        item.appendChild(actions);
      }
      list.appendChild(item);
    });
  }

  async function actOnRecognitionEntry(entry) {
    const k = kindOf(entry);
    const m = entry.meta || {};
    if (k === 'scripture' || k === 'finding') {
      const book = resolveBook(m.bookId, m.bookName);
      if (!book) {
        status(`Book not found: ${m.bookName || m.bookId || ''}`);
        return;
      }
      const chapter = Math.max(1, Number(m.chapter) || 1);
      const verse = Math.max(1, Number(m.verse) || 1);
      // The voice handling may have put its own navigation on Home; use whichever is there.
      const h = window.Home;
      const nav = h && typeof h.navigateToReference === 'function' ? h.navigateToReference : navigateToReference;
      await nav(book, chapter, verse);
    } else if (k === 'search') {
      const mode = m.searchMode === 'ai' ? 'ai' : 'normal';
      const query = m.query || entry.text;
      if (mode === 'ai') await performAiPanelSearch(query, 'ai', { aiSource: 'voice', allowAiFallback: false });
      else await performUserSearch(query, { aiSource: 'voice-bible', allowAiFallback: false });
    } else if (k === 'version') {
      const t = catalogEntry(m.translationId);
      if (!t) return;
      const h = window.Home;
      const sw = h && typeof h.switchTranslation === 'function' ? h.switchTranslation : switchTranslation;
      await sw(t);
    }
  }

  async function searchAgainFromEntry(entry, mode) {
    if (!entryCanSearch(entry)) return;
    entry.meta.pendingSearch = false;
    renderRecognitionLog();
    // The shown text of a "No results" entry carries its prefix; search the words themselves.
    const query = String(entry.meta.query || entry.text || '').trim();
    const source = mode === 'ai' ? 'ignored' : 'ignored-bible';
    await performVoicePanelSearch(query, mode, { source, allowAiFallback: false });
    addAudioRecognitionEntry('Search', query, { query, searchMode: mode });
  }

  function logHeardSearch(query, mode, rows, projected) {
    if (projected) {
      addAudioRecognitionEntry('Search', query, { query, searchMode: mode });
      return;
    }
    if (rows.length) {
      const first = rows[0];
      const payload = plainPayload(first);
      const more = rows.length - 1;
      addAudioRecognitionEntry('Finding', `${payload.reference}${more > 0 ? ` (+${more} more)` : ''}`, {
        bookId: first.bookId,
        bookName: first.bookName,
        chapter: first.chapterNumber,
        verse: first.verse,
        reference: payload.reference,
        query,
        searchMode: mode,
        resultCount: rows.length,
      });
      return;
    }
    addAudioRecognitionEntry('Finding', `No results: ${query}`, { query, pendingSearch: true, searchMode: mode });
  }

  function bindRecognitionLog() {
    const list = el('home-audio-recognition-list');
    if (list) {
      const entryOf = (node) => {
        const item = node.closest('.home-audio-recognition-item');
        return item ? (S().audioRecognitionHistory || [])[Number(item.dataset.index)] : null;
      };
      list.addEventListener('click', (event) => {
        const button = event.target.closest('.home-audio-recognition-search-btn');
        const entry = entryOf(event.target);
        if (!entry) return;
        if (button) {
          searchAgainFromEntry(entry, button.dataset.searchMode === 'ai' ? 'ai' : 'normal');
          return;
        }
        if (entryCanAct(entry)) actOnRecognitionEntry(entry);
      });
      list.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        const item = event.target.closest('.home-audio-recognition-item--clickable');
        if (!item || event.target !== item) return;
        event.preventDefault();
        const entry = entryOf(item);
        if (entry) actOnRecognitionEntry(entry);
      });
    }
    const expand = el('home-audio-recognition-expand-btn');
    if (expand) {
      expand.addEventListener('click', () => {
        const card = el('home-audio-recognition-card');
        setRecognitionLogExpanded(!(card && card.classList.contains('home-audio-recognition-card--expanded')));
      });
    }
  }

  function setRecognitionLogExpanded(expanded) {
    const on = Boolean(expanded);
    const col = el('home-col1');
    const card = el('home-audio-recognition-card');
    const widget = el('home-search-widget');
    const toolbar = el('home-audio-recognition-toolbar');
    const slotExpanded = el('home-search-slot-expanded');
    const slotNormal = el('home-search-slot-normal');
    const searchCard = el('home-search-card');
    const button = el('home-audio-recognition-expand-btn');
    if (col) col.classList.toggle('home-col1--recognition-expanded', on);
    if (card) card.classList.toggle('home-audio-recognition-card--expanded', on);
    if (widget && (on ? slotExpanded : slotNormal)) (on ? slotExpanded : slotNormal).appendChild(widget);
    if (toolbar) toolbar.hidden = !on;
    if (searchCard) searchCard.hidden = on;
    if (button) {
      button.textContent = on ? 'Collapse' : 'Expand';
      button.title = on ? 'Restore normal height' : 'Expand to full height';
      button.setAttribute('aria-label', on ? 'Collapse recognized speech log' : 'Expand recognized speech log to full height');
    }
  }

  function refreshAudioRecognitionPanelVisibility() {
    const card = el('home-audio-recognition-card');
    const show = Boolean(S().audioShowRecognitionPanel);
    if (card) card.hidden = !show;
    if (!show) setRecognitionLogExpanded(false);
    else renderRecognitionLog();
    updateAudioRecognitionCount();
  }

  function getSessionSummaryEntries() {
    const kinds = new Set(['scripture', 'finding', 'search', 'version']);
    const value = (v) => (present(v) && v !== '' ? v : null);
    return (S().audioRecognitionHistory || [])
      .map((entry, index) => ({ entry, index }))
      .filter(({ entry }) => kinds.has(kindOf(entry)) && entry.text)
      .map(({ entry, index }) => {
        const m = entry.meta || {};
        return {
          kind: kindOf(entry),
          text: entry.text,
          reference: value(m.reference),
          query: value(m.query),
          bookName: value(m.bookName),
          chapter: value(m.chapter),
          verse: value(m.verse),
          searchMode: value(m.searchMode),
          ts: present(entry.ts) ? entry.ts : index,
        };
      })
      .sort((a, b) => b.ts - a.ts);
  }

  function formatLocalSessionSummary(entries) {
    const list = Array.isArray(entries) ? entries : [];
    if (!list.length) return '';
    const scriptures = [];
    const searches = [];
    const other = [];
    list.forEach((e) => {
      if (e.kind === 'scripture' || (e.kind === 'finding' && e.bookName)) scriptures.push(e.text);
      else if (e.kind === 'search' || e.kind === 'finding') {
        searches.push(`${e.searchMode === 'ai' ? 'Topic search' : 'Bible search'}: ${e.query || e.text}`);
      } else if (e.kind === 'version') other.push(`Translation changed to ${e.text}`);
    });
    const sections = [];
    const add = (heading, lines) => {
      const seen = new Set();
      const kept = [];
      lines.forEach((line) => {
        const key = String(line).trim().toLowerCase();
        if (seen.has(key)) return;
        seen.add(key);
        kept.push(`- ${line}`);
      });
      if (kept.length) sections.push([heading, ...kept].join('\n'));
    };
    add('Scriptures referenced', scriptures);
    add('Topics and searches', searches);
    add('Commentary and key points', []);
    add('Other notes', other);
    return sections.join('\n\n');
  }

  function clearSessionActivityLog() {
    S().audioRecognitionHistory = [];
    renderRecognitionLog();
    status('Session activity log cleared.');
  }

  function refreshSessionSummary() {
    return call('CompiledNotes', 'refreshFromActivity');
  }

  // ---------------------------------------------------------------- start

  let started = false;

  async function initHome(appState, styles) {
    ensureStyleSheet();
    const app = appState && typeof appState === 'object' ? appState : {};
    const s = S();
    s.styles = styles || s.styles;
    s.showTranslationShortNameInReference = app.showTranslationShortNameInReference === true;
    if (typeof app.translationId === 'string' && app.translationId) s.translationId = app.translationId;
    if (typeof app.lastBookId === 'string' && app.lastBookId) s.lastBookId = app.lastBookId;
    s.lastChapter = Number(app.lastChapter) > 0 ? Math.trunc(Number(app.lastChapter)) : 1;
    s.lastVerse = Number(app.lastVerse) > 0 ? Math.trunc(Number(app.lastVerse)) : 1;
    s.goStraightToLive = app.goStraightToLive === true;
    s.aiAutoProjection = app.aiAutoProjection !== false;
    s.comparisonEnabled = app.comparisonEnabled === true;
    s.comparisonLayout = app.comparisonLayout === 'vertical' ? 'vertical' : 'horizontal';
    s.comparisonAutoResizeFonts = app.comparisonAutoResizeFonts !== false;
    s.comparisonTranslationIds = Array.isArray(app.comparisonTranslationIds) && app.comparisonTranslationIds.length
      ? app.comparisonTranslationIds.slice() : [s.translationId];
    applyListFontScale(present(app.scriptureListFontScale) ? app.scriptureListFontScale : 100);
    s.audioRecognitionHistory = [];
    s.aiSearchHistory = restoreAiHistory(app.aiSearchHistory);
    s.activeAiSearchId = s.aiSearchHistory.length ? s.aiSearchHistory[0].id : null;
    s.aiSearchCache = s.aiSearchHistory.length ? s.aiSearchHistory[0].results : [];
    s.aiSearchColumnCollapsed = !(s.aiSessionSummaryEnabled || s.aiNotesPanelEnabled !== false
      || notesHaveContent() || s.aiSearchHistory.length);

    setField('chapter-input', s.lastChapter);
    setField('verse-input', s.lastVerse);
    applyGoLiveUi(s.goStraightToLive);

    const translations = await api().getTranslations();
    if (typeof window.setTranslationCatalog === 'function') window.setTranslationCatalog(translations);
    else s.translations = Array.isArray(translations) ? translations : [];
    cleanComparisonIds();
    buildTranslationBox();
    buildBookBox();
    if (!catalogEntry(s.translationId)) {
      const fallback = catalogEntry('eng_kjv') ? 'eng_kjv' : (s.translations[0] ? s.translations[0].id : 'eng_kjv');
      if (fallback !== s.translationId) {
        s.translationId = fallback;
        cleanComparisonIds();
        save();
      }
    }
    if (s.translationSelect) s.translationSelect.setValue(s.translationId, true);
    if (typeof window.setCurrentTranslation === 'function') {
      const record = catalogEntry(s.translationId);
      window.setCurrentTranslation(s.translationId, record ? { translation: record } : {});
    }

    await loadBooksForTranslation();
    await loadComparisonRows();
    renderComparisonList();
    if (!started) {
      started = true;
      bindBooksModal();
      bindRecognitionLog();
      bindRowPointer();
      bindArrowKeys();
      bindControls();
      const box = el('comparison-version-list');
      if (box) box.addEventListener('change', (event) => { onComparisonTick(event); });
    }
    call('Bookmarks', 'initBookmarks', Array.isArray(app.bookmarks) ? app.bookmarks : s.bookmarks);
    call('ScriptureHistory', 'init', Array.isArray(app.history) ? app.history : s.history);
    call('Renderer', 'applyProjectionStyles', s.styles);
    updatePositionLabel();
    call('BcvNav', 'init');
    renderAiHistory();
    refreshAudioRecognitionPanelVisibility();
    syncCompiledNotesTabVisibility();
    updateAiSearchColumnVisibility();
    call('CompiledNotes', 'init', s);
  }

  // Screens loaded earlier (the voice handling) may already have put members of their own on
  // Home; those stay, and the workspace adds the rest.
  const members = {
    initHome,
    loadChapterVerses,
    loadBooksForTranslation,
    renderVerseList,
    setActiveVerseItem,
    goToReference,
    refreshTranslationOptions: fillTranslationBox,
    getSelectedVerse,
    fetchVerseAtCurrentPosition,
    fetchVerseFromBookmark,
    // search and comparison
    searchByQuery,
    runVoiceTopicSearch,
    showAiSearchColumn,
    updateAiSearchColumnVisibility,
    switchAiPanelTab,
    syncCompiledNotesTabVisibility,
    refreshComparisonUi,
    disableComparisonModeReset,
    performUserSearch,
    performAiPanelSearch,
    performVoicePanelSearch,
    // preview and live
    handleVerseAction,
    previewVerse,
    liveVerse,
    takePreviewLive,
    sendPreview,
    sendLive,
    buildVerseActionPayload,
    versePayloadForNote,
    shouldProjectToLive,
    shouldAiAutoProject,
    applyGoLiveUi,
    refreshReferenceDisplay,
    refreshOutputForTranslationChange,
    clearPreviewScreen,
    clearLiveScreen,
    clearScreen,
    syncSelectedVerseState,
    // recognition log
    addAudioRecognitionEntry,
    refreshAudioRecognitionPanelVisibility,
    updateAudioRecognitionCount,
    setRecognitionLogExpanded,
    getSessionSummaryEntries,
    formatLocalSessionSummary,
    clearSessionActivityLog,
    refreshSessionSummary,
    // shared with the voice handling, bookmarks, history and the navigator
    navigateToReference,
    resolveBook,
    currentBook,
    switchTranslation,
    findBookMatches,
    makeBookCurrent,
    emptyChapterRows,
    verseForRow,
    openStoredVerse,
    bookName,
  };
  const existing = window.Home && typeof window.Home === 'object' ? window.Home : {};
  window.Home = Object.assign(members, existing);
})();
