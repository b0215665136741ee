// The verse lists: chapter rows, the list rows and their markup, the highlighted row, and the
// pointer and the arrow keys on the rows.
(function (W) {
  'use strict';

  const { CLICK_DELAY_MS, DRAG_PX, DRAG_IGNORE_MS, S, api, el, status, escapeHtml, plainText,
    fieldNumber, setField, present, mod, call, save, isTypingTarget, isModalOpen, isHomeShown,
    isPaneShown, switchScriptureTab, updatePositionLabel } = W;
  const buildVerseActionPayload = (...args) => W.buildVerseActionPayload(...args);
  const handleVerseAction = (...args) => W.handleVerseAction(...args);
  const liveVerse = (...args) => W.liveVerse(...args);
  const setActiveAiEntry = (...args) => W.setActiveAiEntry(...args);
  const loadComparisonRows = (...args) => W.loadComparisonRows(...args);
  const syncSelectedVerseState = (...args) => W.syncSelectedVerseState(...args);

  // Where the operator was in each list: the row it last highlighted, kept while the highlight
  // is in another list or went with a cleared verse, so that the arrow keys step on from that
  // row rather than starting the list again. A place names its verse, not its position, so a
  // redrawn list keeps it and another chapter or search drops it. `cleared`: a clear took the
  // highlight with the verse. `lastSource`: the list of the latest highlight.
  const places = {};
  let lastSource = null;

  function rowKey(row) {
    return row ? [row.bookId, row.chapterNumber, row.verse, row.translationId || ''].join('|') : '';
  }

  function rememberPlace(source, index) {
    const row = rowsOf(source)[index];
    if (!row) return;
    places[source] = { key: rowKey(row), entryId: source === 'ai-search' ? S().activeAiSearchId : null, cleared: false };
    lastSource = source;
  }

  function placeOf(source) {
    const place = places[source];
    if (!place || (source === 'ai-search' && place.entryId !== S().activeAiSearchId)) return null;
    const index = rowsOf(source).findIndex((r) => rowKey(r) === place.key);
    return index < 0 ? null : { index, cleared: place.cleared };
  }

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
    if (scriptureStyle && scriptureStyle.jesusWordsEnabled === true && st) {
      return st.formatScriptureHtml(text, scriptureStyle, escapeHtml);
    }
    return escapeHtml(plainText(text));
  }

  function markedBodyHtml(text, query) {
    const renderer = mod('Renderer');
    if (renderer && mod('ScriptureText')) {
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
    if (b) return b.wrapVerseItemContent(contentHtml, verse);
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
    let chapter = fieldNumber('chapter-input') || 1;
    // A chapter the book does not have (a position saved with another Bible, a profile) opens
    // the book at its start, so the position never names a place that is not there.
    const book = (S().books || []).find((b) => b && b.id === S().lastBookId);
    if (!fetched && book && Number(book.numberOfChapters) > 0 && chapter > Number(book.numberOfChapters)) {
      chapter = 1;
      resetVerse = true;
      setField('chapter-input', chapter);
    }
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
    rememberPlace(source, index);
    document.querySelectorAll('.verse-item.active').forEach((r) => r.classList.remove('active'));
    const row = rowElement(source, index);
    if (!row) return null;
    row.classList.add('active');
    if (scroll) centerRow(row, scrollOptions && scrollOptions.behavior);
    return row;
  }

  function removeHighlight() {
    S().selectedListSource = null;
    S().selectedListIndex = null;
    document.querySelectorAll('.verse-item.active').forEach((r) => r.classList.remove('active'));
  }

  // A clear takes the highlight with the verse; its list keeps the place.
  function clearHighlightKeepPlace() {
    const place = places[S().selectedListSource];
    if (place) place.cleared = true;
    removeHighlight();
  }

  // The highlighted list's rows are gone (emptied, nothing found): so is its place.
  function clearHighlight() {
    if (S().selectedListSource) delete places[S().selectedListSource];
    removeHighlight();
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

  // Bookmarking a verse or adding it to the notes is not navigation: the highlight stays where
  // the operator is, so the arrows step on from there. Preview and live go to the row.
  function onRowButton(button, row) {
    const verse = verseForRow(row);
    if (!verse) return;
    if (button.classList.contains('verse-bookmark-btn')) {
      call('Bookmarks', 'toggleBookmarkForVerse', verse);
    } else if (button.classList.contains('verse-notes-btn')) {
      call('CompiledNotes', 'addVerseToNote', verse, verse.translationId || S().translationId);
    } else if (button.classList.contains('verse-preview-btn')) {
      highlightRow(row);
      handleVerseAction(verse, false, { payload: buildVerseActionPayload(row, verse) });
    } else if (button.classList.contains('verse-live-btn')) {
      highlightRow(row);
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
    const selected = S().selectedListSource || lastSource;
    if (selected === 'ai-search' && col && !col.hidden) return 'ai-search';
    if (isPaneShown('list-search')) return 'search';
    return 'scripture';
  }

  // The row an arrow key steps from: the highlighted one, else the list's place (the row it
  // highlighted before a clear, a search or a pick elsewhere); null when there is neither.
  function arrowOrigin(source) {
    if (S().selectedListSource === source && present(S().selectedListIndex)) return Number(S().selectedListIndex);
    const place = placeOf(source);
    return place ? place.index : null;
  }

  // One verse up or down in the active list, as the arrow keys do. False when the key is not
  // the list's (nothing to step through).
  function stepVerse(down) {
    const source = activeListForKeys();
    const rows = rowsOf(source);
    if (!rows.length) return false;
    const from = arrowOrigin(source);
    let index;
    if (from === null) {
      if (!down) return true;
      index = 0;
    } else {
      index = from + (down ? 1 : -1);
      if (index < 0 || index >= rows.length) return true;
    }
    setActiveVerseItem(source, index, true, { behavior: 'auto' });
    handleVerseAction(rows[index], false, { payload: buildVerseActionPayload(null, rows[index]) });
    return true;
  }

  function arrowKeyApplies(event) {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return false;
    if (event.altKey || event.ctrlKey || event.metaKey) return false;
    return !isTypingTarget(document.activeElement) && isHomeShown() && !isModalOpen();
  }

  // A tab keeps the focus after a click, and the toolkit's tab list would take Up and Down to
  // switch tabs; on Home they step the verses as after any other click. Tabs switch by mouse and
  // by the shortcuts.
  function onTabArrowKey(event) {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    const tab = event.target && event.target.closest && event.target.closest('[role="tab"]');
    if (!tab || !tab.closest('#main-tabs, #scripture-tabs')) return;
    event.stopPropagation();
    event.preventDefault();
    if (arrowKeyApplies(event)) stepVerse(event.key === 'ArrowDown');
  }

  // The operator who opens a list's tab (Scriptures, Search results) is back at that list: its
  // place is highlighted again (unless a clear took it with the verse) and the position (the
  // fields, the navigator, the label) follows the row, so that they show what the list shows and
  // Go and the arrows go on from there. Nothing is sent to the outputs.
  const TAB_LISTS = { '#list-scriptures': 'scripture', '#list-search': 'search' };

  function returnToList(source) {
    if (S().selectedListSource === source) return;
    const rows = rowsOf(source);
    if (!rows.length) return;
    const place = placeOf(source);
    let row = place ? rows[place.index] : null;
    if (!row && source === 'scripture') {
      // No place in the chapter: the position at least names the chapter on show.
      const first = rows[0];
      if (first.bookId === S().lastBookId && Number(first.chapterNumber) === Number(S().lastChapter)) return;
      row = first;
    }
    if (!row) return;
    // One highlight on the page, in the list on show: none when a clear took this list's.
    if (place && !place.cleared) setActiveVerseItem(source, place.index, true, { behavior: 'auto' });
    else removeHighlight();
    const same = row.bookId === S().lastBookId && Number(row.chapterNumber) === Number(S().lastChapter)
      && Number(row.verse) === Number(S().lastVerse);
    if (!same) syncSelectedVerseState(row, { chapter: row.chapterNumber, verse: row.verse });
  }

  // Only the operator's own click counts: a screen that shows a tab itself (a chapter load, a
  // search) highlights what it wants. The click is noted on the window, before the toolkit's
  // delegated handler (capture phase of the document) shows the tab.
  function bindListTabs() {
    const bar = el('scripture-tabs');
    if (!bar) return;
    let clicked = null;
    window.addEventListener('click', (event) => {
      const tab = event.target && event.target.closest && event.target.closest('[data-bs-toggle="tab"]');
      clicked = tab && bar.contains(tab) ? tab : null;
    }, true);
    bar.addEventListener('shown.bs.tab', (event) => {
      const button = event.target;
      if (!button || button !== clicked) return;
      clicked = null;
      const source = TAB_LISTS[button.getAttribute('data-bs-target')];
      if (source) returnToList(source);
    });
  }

  function bindArrowKeys() {
    document.addEventListener('keydown', onTabArrowKey, true);
    document.addEventListener('keydown', (event) => {
      if (!arrowKeyApplies(event)) return;
      if (stepVerse(event.key === 'ArrowDown')) event.preventDefault();
    });
  }

  Object.assign(W, { completeRows, foundIn, listElement, rowsOf, scriptureBodyHtml, markedBodyHtml,
    rowReferenceText, wrapRow, makeRow, renderVerseList, loadChapterVerses, rowElement,
    scrollParent, centerRow, setActiveVerseItem, clearHighlight, clearHighlightKeepPlace, aiEntry, verseForRow,
    cancelPendingClick, activateEntryOfRow, highlightRow, onRowButton, bindRowPointer,
    activeListForKeys, stepVerse, bindArrowKeys, returnToList, bindListTabs });
})(window.Home.parts);
