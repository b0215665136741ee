// Quick find: the book finder, going to a typed reference, and the book modal.
(function (W) {
  'use strict';

  const { S, el, status, fieldNumber, setField, mod, call, save, bookName, plural, emptyChapterRows,
    onBookBoxChange, updatePositionLabel, showBookInQuickField, loadChapterVerses,
    setActiveVerseItem } = W;
  const buildVerseActionPayload = (...args) => W.buildVerseActionPayload(...args);
  const handleVerseAction = (...args) => W.handleVerseAction(...args);
  const previewVerse = (...args) => W.previewVerse(...args);

  function scoreBook(query, name) {
    const aliases = mod('BookVoiceAliases');
    if (aliases) return aliases.scoreBookNameMatch(query, name);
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
    let matches = findBookMatches(query);
    // "1 cor 13" names 1 Corinthians, though the whole text is no start of its name.
    const typed = matches.length ? null : readTypedReference(query);
    if (typed) matches = [typed.book];
    S().pendingBookMatch = matches[0] || null;
    if (!hint) return matches;
    hint.classList.toggle('empty', query.length < 3);
    if (query.length < 3) hint.textContent = 'Type 3 letters to find a book';
    else if (!matches.length) hint.textContent = 'No matching book — try another abbreviation';
    else if (matches.length === 1) hint.textContent = `→ ${bookName(matches[0])} (press Tab to select)`;
    else hint.textContent = `→ ${bookName(matches[0])} (+${matches.length - 1} more — Tab selects first)`;
    return matches;
  }

  // Makes a book current without loading its chapter: the next Go or verse pick loads it. The
  // navigator names the book at once, as the label and the quick-find field do.
  function makeBookCurrent(book) {
    if (!book) return;
    if (S().bookSelect) S().bookSelect.setValue(book.id, true);
    S().lastBookId = book.id;
    S().lastBookName = bookName(book);
    emptyChapterRows();
    showBookInQuickField(bookName(book));
    updatePositionLabel();
    save();
    call('BcvNav', 'rebuild');
  }

  // A book picked by name starts at its beginning, as a pick in the navigator does: the label and
  // the navigator never name a chapter and verse of the book the operator just left.
  function selectQuickBook(book) {
    if (!book) return;
    S().lastChapter = 1;
    S().lastVerse = 1;
    setField('chapter-input', 1);
    setField('verse-input', 1);
    makeBookCurrent(book);
    const chapter = el('chapter-input');
    if (chapter) {
      chapter.focus();
      chapter.select();
    }
  }

  // A typed reference: a book name (or the start of one, 3 letters at least), then a chapter and
  // perhaps a verse ("john 3:16", "john 3 16", "1 cor 13", "psalm 119:105-112"). In a book of one
  // chapter a lone number is the verse, as the reference finder reads it: "jude 3" and "jude 1:3"
  // are both Jude 1:3 ("jude 2:3" names a chapter Jude lacks). Null when the text is not one, or
  // names no book; the chapter and verse are checked by whoever goes there.
  const TYPED_REFERENCE = /^((?:[1-3]\s*)?\p{L}[\p{L}.'\u2019\s]*?)\s*(\d{1,3})(?:\s*[:.]\s*(\d{1,3})|\s+(\d{1,3}))?(?:\s*[-\u2013]\s*(\d{1,3}))?$/u;

  function readTypedReference(text) {
    const parts = TYPED_REFERENCE.exec(String(text || '').trim());
    if (!parts) return null;
    const name = parts[1].trim().toLowerCase();
    const book = findBookMatches(name)[0];
    const score = book ? scoreBook(name, bookName(book).toLowerCase().replace(/\./g, '')) : null;
    // The name must be the book's or the start of it: "johnny 3" names no book.
    if (!score || score.tier > 1) return null;
    let chapter = Number(parts[2]);
    let verse = parts[3] || parts[4] ? Number(parts[3] || parts[4]) : null;
    if (Number(book.numberOfChapters) === 1 && !verse && chapter > 0) {
      verse = chapter;
      chapter = 1;
    }
    const end = verse && parts[5] && Number(parts[5]) > verse ? Number(parts[5]) : null;
    return chapter > 0 ? { book, chapter, verse: verse || null, verseEnd: end } : null;
  }

  // Tab or Enter in the quick-find field: a typed reference goes there (a verse is previewed, as
  // Enter in the Verse field does; a chapter opens with the Verse field focused); a book name
  // opens that book; a text that names no book, or a chapter the book does not have, leaves the
  // workspace as it was.
  async function enterQuickFind(text) {
    const typed = readTypedReference(text);
    if (!typed) {
      if (S().pendingBookMatch) selectQuickBook(S().pendingBookMatch);
      return;
    }
    if (refuseChapterPastEnd(typed.book, typed.chapter)) return;
    makeBookCurrent(typed.book);
    setField('chapter-input', typed.chapter);
    setField('verse-input', typed.verse || 1);
    const field = el('book-quick-input');
    if (typed.verse) {
      await goToReference({ previewOnly: true });
      if (field && document.activeElement === field) field.blur();
      return;
    }
    await loadChapterVerses(true);
    const verse = el('verse-input');
    if (verse) {
      verse.focus();
      verse.select();
    }
  }

  // A chapter the book does not have would only empty the list: the operator is told how many
  // there are, the list stays, and the Chapter field goes back to the chapter the list shows (when
  // it shows one of the current book). True when refused.
  function refuseChapterPastEnd(book, chapter) {
    const count = book ? Number(book.numberOfChapters) : 0;
    if (!(count > 0) || chapter <= count) return false;
    status(`${bookName(book)} has ${plural(count, 'chapter')}.`);
    const first = (S().verseCache || [])[0];
    if (first && first.bookId === S().lastBookId) setField('chapter-input', Number(first.chapterNumber));
    return true;
  }

  function currentBook() {
    return (S().books || []).find((b) => b.id === S().lastBookId) || null;
  }

  async function goToReference(options = {}) {
    const typed = String((el('book-quick-input') || {}).value || '').trim();
    let book = currentBook();
    if (typed.length >= 3) {
      const matches = findBookMatches(typed);
      const typedBook = matches.length === 1 ? matches[0] : S().pendingBookMatch;
      if (typedBook) book = typedBook;
    }
    const chapter = fieldNumber('chapter-input') || 1;
    if (refuseChapterPastEnd(book, chapter)) return null;
    if (book && book.id !== S().lastBookId) makeBookCurrent(book);
    if (!S().lastBookId) {
      status('Select a book first');
      return null;
    }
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
    // The toolkit focuses the dialog itself once it is shown; the operator opened it to type.
    if (modalEl && search) modalEl.addEventListener('shown.bs.modal', () => search.focus());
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

  Object.assign(W, { scoreBook, findBookMatches, updateBookHint, makeBookCurrent, selectQuickBook,
    readTypedReference, enterQuickFind, refuseChapterPastEnd, currentBook, goToReference,
    renderBooksModal, bindBooksModal });
})(window.Home.parts);
