// What other screens call: the selected verse, verses for bookmarks and notes, and moving the
// workspace to a heard or typed reference.
(function (W) {
  'use strict';

  const { S, api, status, setField, present, mod, save, bookName, showBookInQuickField,
    loadBooksForTranslation, rowsOf, scoreBook, goToReference, plainPayload, shouldAiAutoProject,
    adoptTranslationForComparison, renderComparisonList } = W;
  const addAudioRecognitionEntry = (...args) => W.addAudioRecognitionEntry(...args);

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
    if (aliases) {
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
    window.setCurrentTranslation(t.id, { translation: t });
    adoptTranslationForComparison(t.id);
    renderComparisonList();
    save();
    await loadBooksForTranslation();
    addAudioRecognitionEntry('Version', `${t.englishName} (${t.shortName || t.id})`, { translationId: t.id });
    status(`Voice: switched to ${t.shortName || t.englishName}`);
  }

  Object.assign(W, { getSelectedVerse, fetchVerse, fetchVerseAtCurrentPosition,
    fetchVerseFromBookmark, versePayloadForNote, resolveBook, chapterRows, navigateToReference,
    switchTranslation });
})(window.Home.parts);
