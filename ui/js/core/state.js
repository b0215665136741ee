// The console's working state and the small helpers every console script uses.
// AppState lives in page memory only; its persisted members go back to the settings document
// through "set-app-state" right after each change (saveAppState).
(function () {
  'use strict';

  // The persisted members start at the settings schema's defaults, as the back end's do; the
  // model ids there are empty, since the back end's model catalogue names them and
  // "get-app-state" brings them. The rest is the page's own working state.
  const AppState = {
    ...window.SettingsSchema.defaults().state,
    audioRecognitionHistory: [],
    translationName: '',
    translationShortName: '',
    translations: [],
    lastBookName: '',
    books: [],
    verseCache: [],
    searchQuery: '',
    searchCache: [],
    activeAiSearchId: null,
    aiSearchCache: [],
    aiSearchColumnCollapsed: false,
    comparisonVerseCache: {},
    comparisonChapterCache: {},
    styles: null,
    previewPayload: null,
    livePayload: null,
    translationSelect: null,
    bookSelect: null,
    pendingBookMatch: null,
    selectedListSource: null,
    selectedListIndex: null,
    bookmarks: [],
  };

  // The members that persist, in the order the settings document keeps them.
  const PERSISTED_KEYS = [
    'translationId', 'comparisonEnabled', 'comparisonLayout', 'comparisonTranslationIds',
    'comparisonAutoResizeFonts', 'audioInputEnabled', 'audioInputDeviceId', 'audioInputDeviceLabel',
    'audioInputDeviceGroupId', 'audioInputSensitivity', 'audioReadSearchEnabled',
    'audioReadScriptureEnabled', 'audioVoiceSearchEnabled', 'audioShowRecognitionPanel',
    'sttProvider', 'sttModel', 'localSttPort', 'llmProvider', 'llmModel', 'localLlmPort',
    'aiTranscriptionStrictness', 'aiFollowReading', 'aiConversational', 'aiSessionSummaryEnabled',
    'aiNotesPanelEnabled', 'aiTtsEnabled', 'aiAutoProjection', 'lastBookId', 'lastChapter',
    'lastVerse', 'goStraightToLive', 'showTranslationShortNameInReference', 'leftPanelWidthPercent',
    'scriptureListFontScale', 'bookmarks', 'history',
  ];

  // What the settings document holds of each persisted member, as far as this page knows: the
  // text of the value last sent (or read at start), or nothing when it is not known (its write
  // was refused). A save sends only the members that differ from it, so a verse shown sends
  // its position and the history, not every bookmark the church ever saved; what is stored is
  // the same.
  const sent = new Map();
  // The two long lists are written by their own screens, which name them when they change;
  // comparing them with what went last would cost what they hold on every save.
  const NAMED_ONLY = new Set(['bookmarks', 'history']);
  const named = new Set();
  let pending = null;  // { promise, resolve, reject } of the send at the end of this task

  const textOf = (value) => (value === undefined ? 'undefined' : JSON.stringify(value));

  function changedSinceSent(key) {
    if (named.has(key)) return true;
    if (NAMED_ONLY.has(key)) return !sent.has(key);
    return sent.get(key) !== textOf(AppState[key]);
  }

  // Called once the stored state was read into AppState: that is what the settings hold.
  function adoptStoredState() {
    sent.clear();
    for (const key of PERSISTED_KEYS) sent.set(key, NAMED_ONLY.has(key) ? true : textOf(AppState[key]));
  }

  // Tells the operator why a change was not stored: the status line is where every console
  // action reports, and the sentence says what was not kept (a parser's own report is not one).
  function reportRefusal(err) {
    const text = window.ConsoleHelpers.errorText(err, '');
    if (text) setStatus(text);
  }

  function sendChanged() {
    const job = pending;
    pending = null;
    // Older settings read one combined voice switch; keep it in step with the two new ones.
    AppState.audioReadSearchEnabled = Boolean(AppState.audioReadScriptureEnabled || AppState.audioVoiceSearchEnabled);
    const partial = {};
    for (const key of PERSISTED_KEYS) {
      if (changedSinceSent(key)) partial[key] = AppState[key];
    }
    named.clear();
    const keys = Object.keys(partial);
    if (!keys.length) {
      job.resolve({ ok: true });
      return;
    }
    if (!window.api) {
      job.reject(new Error('The connection to the application is not available.'));
      return;
    }
    const texts = new Map(keys.map((key) => [key, NAMED_ONLY.has(key) ? partial[key] : textOf(partial[key])]));
    for (const [key, text] of texts) sent.set(key, text);
    Promise.resolve(window.api.setAppState(partial)).then(job.resolve, (err) => {
      // Not stored: the next save sends these members again, unless a newer value went since.
      for (const [key, text] of texts) {
        if (sent.get(key) === text) sent.delete(key);
      }
      reportRefusal(err);
      job.reject(err);
    });
  }

  // Saves the persisted members that changed, once at the end of the current task however many
  // screens asked during it (the position and the history of one verse go together). `keys`
  // names members changed in place; { whole: true } sends every member (after the settings
  // were written from elsewhere, such as a profile). Resolves with the reply; a refusal is told
  // in the status line and rejects with its sentence.
  function saveAppState(keys) {
    if (keys && keys.whole === true) sent.clear();
    else for (const key of Array.isArray(keys) ? keys : []) named.add(key);
    if (!pending) {
      let resolve;
      let reject;
      const promise = new Promise((ok, fail) => { resolve = ok; reject = fail; });
      pending = { promise, resolve, reject };
      queueMicrotask(sendChanged);
    }
    return pending.promise;
  }

  // One bookmark added or removed ({ add: entry } or { remove: index, entry }), sent as that
  // change alone: the store edits its list, so a star click costs one entry however many the
  // church saved. Resolves with the reply; a refusal is told in the status line and rejects
  // with its sentence.
  function saveBookmarkChange(change) {
    if (!window.api) return Promise.reject(new Error('The connection to the application is not available.'));
    return Promise.resolve(window.api.changeBookmark(change)).catch((err) => {
      // What the settings hold of the list is no longer known: the next save sends it whole.
      sent.delete('bookmarks');
      reportRefusal(err);
      throw err;
    });
  }

  function setStatus(message) {
    const bar = document.getElementById('status-bar');
    if (!bar) return;
    // The line is cut to its room; the whole text stays in its tooltip.
    bar.textContent = message == null ? '' : String(message);
    bar.title = bar.textContent;
  }

  function setTranslationCatalog(translations) {
    AppState.translations = Array.isArray(translations) ? translations : [];
  }

  function getTranslationMeta(translationId = AppState.translationId) {
    const id = translationId;
    const entry = (Array.isArray(AppState.translations) ? AppState.translations : [])
      .find((t) => t && t.id === id) || {};
    const isCurrent = id === AppState.translationId;
    const englishName = entry.englishName || (isCurrent && AppState.translationName) || id;
    const shortName = entry.shortName || (isCurrent && AppState.translationShortName) || id;
    return { id, englishName, shortName };
  }

  function setCurrentTranslation(translationId, options = {}) {
    const record = (options && options.translation) || getTranslationMeta(translationId);
    const id = translationId || record.id;
    AppState.translationId = id;
    AppState.translationName = record.englishName || id;
    AppState.translationShortName = record.shortName || id;
    const badge = document.getElementById('selected-bible-badge');
    if (badge) badge.textContent = id ? `${id} — ${AppState.translationName}` : '—';
    return record;
  }

  function formatBibleReference(bookName, chapter, verse, translationShortName,
    showTranslationShortName = AppState.showTranslationShortNameInReference) {
    const base = `${bookName} ${chapter}:${verse}`;
    if (showTranslationShortName && translationShortName) return `${base} (${translationShortName})`;
    return base;
  }

  // The label names only places that are there: a chapter past the current book's end (a book
  // picked before its chapter is opened, a position from another Bible) is left out, and so is
  // a verse the opened chapter does not have.
  function updatePositionLabel() {
    const label = document.getElementById('position-label');
    if (!label) return;
    const book = AppState.lastBookName || AppState.lastBookId || '—';
    const record = (Array.isArray(AppState.books) ? AppState.books : [])
      .find((b) => b && b.id === AppState.lastBookId);
    const chapters = record ? Number(record.numberOfChapters) : 0;
    if (chapters > 0 && Number(AppState.lastChapter) > chapters) {
      label.textContent = book;
      return;
    }
    const rows = Array.isArray(AppState.verseCache) ? AppState.verseCache : [];
    const opened = rows.length > 0 && rows[0].bookId === AppState.lastBookId
      && Number(rows[0].chapterNumber) === Number(AppState.lastChapter);
    if (opened && !rows.some((r) => Number(r.verse) === Number(AppState.lastVerse))) {
      label.textContent = `${book} ${AppState.lastChapter}`;
      return;
    }
    label.textContent = `${book} ${AppState.lastChapter}:${AppState.lastVerse}`;
  }

  function switchScriptureTab(tabId) {
    const bar = document.getElementById('scripture-tabs');
    if (!bar || !tabId) return;
    const target = String(tabId).startsWith('#') ? String(tabId) : `#${tabId}`;
    const button = [...bar.querySelectorAll('[data-bs-toggle="tab"]')]
      .find((b) => b.getAttribute('data-bs-target') === target);
    if (!button || !window.bootstrap || !window.bootstrap.Tab) return;
    window.bootstrap.Tab.getOrCreateInstance(button).show();
  }

  window.AppState = AppState;
  window.saveAppState = saveAppState;
  window.saveBookmarkChange = saveBookmarkChange;
  window.adoptStoredState = adoptStoredState;
  window.reportSettingsRefusal = reportRefusal;
  window.setStatus = setStatus;
  window.setTranslationCatalog = setTranslationCatalog;
  window.getTranslationMeta = getTranslationMeta;
  window.setCurrentTranslation = setCurrentTranslation;
  window.formatBibleReference = formatBibleReference;
  window.updatePositionLabel = updatePositionLabel;
  window.switchScriptureTab = switchScriptureTab;
})();
