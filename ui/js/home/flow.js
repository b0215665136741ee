// The preview / live flow: the verse payload, the preview and live panes, sending, clearing and
// opening a stored verse.
(function (W) {
  'use strict';

  const { MAX_COMPARE, PREVIEW_PLACEHOLDER, LIVE_PLACEHOLDER, S, api, el, status, escapeHtml,
    plainText, fieldNumber, setField, present, mod, call, save, errorText, switchScriptureTab,
    formatReference, catalogEntry, catalogShortName, translationDisplayName, bookName, currentBook,
    currentBookName, updatePositionLabel, showBookInQuickField, loadBooksForTranslation,
    completeRows, loadChapterVerses, setActiveVerseItem, clearHighlightKeepPlace } = W;
  const cleanComparisonIds = (...args) => W.cleanComparisonIds(...args);
  const adoptTranslationForComparison = (...args) => W.adoptTranslationForComparison(...args);
  const renderComparisonList = (...args) => W.renderComparisonList(...args);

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

  // A verse drawn again in another form (another translation, another comparison) follows on
  // the live output only in Live mode and only while that output shows a verse: such a change
  // never puts a verse on a clear screen.
  function liveFollows() {
    return Boolean(S().goStraightToLive && S().livePayload);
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
    if (renderer && styles && typeof styles === 'object') {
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
    window.ConsoleHelpers.clearPane(refId, textId, placeholder, instant, S().styles);
  }

  function sendPreview(payload) {
    const p = normalizePayload(payload);
    if (!p) return null;
    S().previewPayload = p;
    if (api()) api().sendToPreview(p);
    drawPane('preview-ref', 'preview-text', p);
    return p;
  }

  // Verses sent live whose "update-live" has not come yet, oldest first: the back end answers
  // every send live with one "update-live", in the order of the sends. Bounded, for sends that
  // never reached it.
  const unanswered = [];
  const MAX_UNANSWERED = 64;

  function sendLive(payload) {
    const p = normalizePayload(payload);
    if (!p) return null;
    S().livePayload = p;
    unanswered.push(p);
    if (unanswered.length > MAX_UNANSWERED) unanswered.shift();
    if (api()) api().sendToLive(p);
    drawPane('live-ref', 'live-text', p);
    return p;
  }

  const passageKey = (p) => (p && typeof p === 'object' ? JSON.stringify([p.translationId, p.bookId,
    p.chapter, p.verse, p.text, p.highlightHtml || '', (p.comparisonItems || []).map((i) => i.translationId)]) : '');

  // "update-live": what the live output holds after a send. The Live pane shows it: a verse the
  // live output did not take (its page stopped) gives way to the one it still shows, or to
  // nothing. While a later send is on its way, that send's own answer decides. The answer is
  // that of the oldest send it names (sends before it went unanswered), else of the oldest send.
  function followLive(payload) {
    const held = payload && typeof payload === 'object' ? payload : null;
    const answered = unanswered.findIndex((p) => passageKey(p) === passageKey(held));
    unanswered.splice(0, answered >= 0 ? answered + 1 : 1);
    if (unanswered.length) return;
    const shown = S().livePayload;
    S().livePayload = held;
    if (passageKey(shown) === passageKey(held)) return;
    if (held) drawPane('live-ref', 'live-text', held);
    else clearPane('live-ref', 'live-text', LIVE_PLACEHOLDER, true);
  }

  // A console brought back while a verse is live (its page reloaded after its web process
  // ended) shows that verse in its Live pane again; nothing is sent to the outputs.
  async function showWhatIsLive() {
    if (!api()) return;
    let p = null;
    try {
      p = normalizePayload(await api().getLiveVerse());
    } catch (err) {
      console.error('Reading the live verse failed:', err);
    }
    if (p) {
      S().livePayload = p;
      drawPane('live-ref', 'live-text', p);
    }
    // The pane shows what the live output holds; whether its page is stopped is its own to say.
    const status = window.LiveOutputStatus;
    if (status) await status.checkLivePage();
  }

  // What the status line says of a verse sent live: also whether it reached the live output.
  function liveSentence(reference, sentence) {
    const status = window.LiveOutputStatus;
    return status ? status.sentLive(reference, sentence) : sentence || `Live: ${reference}`;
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
    if (sent) status(liveSentence(sent.reference));
    return sent;
  }

  function takePreviewLive() {
    const preview = S().previewPayload;
    if (!preview) return false;
    const sent = sendLive(preview);
    recordHistory(sent, 'live');
    status(liveSentence((sent && sent.reference) || 'Preview'));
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
      if (liveFollows()) sendLive(payload);
      status(`Preview updated — ${name}`);
    } else if (liveFollows()) {
      const sent = sendLive(payload);
      status(liveSentence(sent && sent.reference, `Live updated — ${name}`));
    }
  }

  function clearPreviewScreen() {
    clearHighlightKeepPlace();
    const selection = window.getSelection ? window.getSelection() : null;
    if (selection && selection.removeAllRanges) selection.removeAllRanges();
    S().previewPayload = null;
    clearPane('preview-ref', 'preview-text', PREVIEW_PLACEHOLDER, false);
    status('Preview cleared');
  }

  function clearLiveScreen() {
    clearHighlightKeepPlace();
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
        window.setCurrentTranslation(entry.translationId, { translation: record });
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

  Object.assign(W, { normalizePayload, plainPayload, comparedIdsInUse, comparisonItemsFor,
    textOffset, selectionHighlight, buildVerseActionPayload, shouldAiAutoProject,
    shouldProjectToLive, liveFollows, handleVerseAction, syncSelectedVerseState, drawPane, clearPane,
    sendPreview, sendLive, followLive, showWhatIsLive, liveSentence, recordHistory, previewVerse, liveVerse, takePreviewLive,
    applyGoLiveUi, refreshReferenceDisplay, refreshOutputForTranslationChange, clearPreviewScreen,
    clearLiveScreen, clearScreen, openStoredVerse });
})(window.Home.parts);
