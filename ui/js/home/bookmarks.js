// Bookmarks: verses the operator marks with the star on a verse row, kept in the Home tab's
// "Bookmarks" card and saved whole in the application state after every change. Also builds the
// common layout of a verse row (text on the left, four small buttons on the right).
(function () {
  'use strict';

  const CLICK_DELAY_MS = 250;
  const SNIPPET_CHARS = 72;
  const EMPTY_TEXT = 'No bookmarks yet. Use the bookmark icon on a verse to save it here.';

  let list = [];
  // Whether config.json holds `list` as it is (see saveChange).
  let inStore = false;
  let saves = 0;  // whole-list saves sent so far
  let bound = false;
  let pendingClick = null;
  // The entries of the list under each key: a row asks whether its verse is bookmarked, and a
  // star click finds its bookmark, without going through every bookmark a church has collected.
  let byKey = new Map();
  // Each card's entry, so that a click finds its bookmark however the cards before it changed,
  // and each entry's card.
  let entryOfCard = new WeakMap();
  let cardOfEntry = new WeakMap();
  // Beyond this many, only the cards in and near the list's view are in the page (the rest is
  // room above and below them): thousands of cards made every click, key and frame of the
  // console pay for laying them out. Those cards have one height, so the room is exact.
  const WINDOW_FROM = 300;
  const CARD_PITCH = 56;  // px: a windowed card's height (52) and the gap below it
  const WINDOW_SLACK = 15;  // cards drawn beyond each edge of the view
  let windowed = false;
  let activeEntry = null;
  let spacers = null;  // [above, below] the drawn cards, while windowed
  // The list's scroll position and height as its last scroll or resize left them: a change of
  // the list draws from these instead of asking the page, which would lay out the whole console
  // in the middle of a star click.
  const view = { top: 0, height: 0 };

  const state = () => window.AppState || {};
  const el = (id) => document.getElementById(id);
  const home = () => window.Home || null;

  function status(text) {
    window.setStatus(text);
  }

  function escapeHtml(text) {
    return String(text === null || text === undefined ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function toNumber(value) {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }

  function buildReference(bookName, chapter, verse) {
    return `${bookName} ${chapter}:${verse}`.trim();
  }

  function bookmarkKey(entry) {
    if (!entry) return '';
    const chapter = entry.chapter !== undefined && entry.chapter !== null ? entry.chapter : entry.chapterNumber;
    return [entry.translationId || '', entry.bookId || '', toNumber(chapter), toNumber(entry.verse)].join('|');
  }

  // Saved or imported entries come from files the operator may have edited by hand: keep only
  // what can be opened again.
  function normalizeBookmarkEntry(raw) {
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
    const bookId = raw.bookId || raw.book_id;
    const chapter = toNumber(raw.chapter);
    const verse = toNumber(raw.verse);
    if (!bookId || typeof bookId !== 'string' || !chapter || !verse) return null;
    const bookName = (typeof raw.bookName === 'string' && raw.bookName)
      || (typeof raw.book_name === 'string' && raw.book_name) || bookId;
    const translationId = (typeof raw.translationId === 'string' && raw.translationId)
      || (typeof raw.translation_id === 'string' && raw.translation_id) || state().translationId || '';
    const reference = (typeof raw.reference === 'string' && raw.reference.trim())
      || buildReference(bookName, chapter, verse);
    return {
      translationId,
      bookId,
      bookName,
      chapter,
      verse,
      reference,
      text: typeof raw.text === 'string' ? raw.text : '',
    };
  }

  function entryFromVerse(verse) {
    const bookId = verse.bookId || '';
    const bookName = verse.bookName || bookId || '';
    const chapter = toNumber(verse.chapterNumber !== undefined && verse.chapterNumber !== null
      ? verse.chapterNumber : verse.chapter);
    const number = toNumber(verse.verse);
    return {
      // A search row keeps the translation it was found in; chapter rows are the current one.
      translationId: verse.translationId || state().translationId || '',
      bookId,
      bookName,
      chapter,
      verse: number,
      reference: buildReference(bookName, chapter, number),
      text: typeof verse.text === 'string' ? verse.text : '',
    };
  }

  // A row's verse is in its own translation when it carries one, else in the current one.
  function keyOfVerse(verse) {
    if (!verse) return '';
    return bookmarkKey(entryFromVerse(verse));
  }

  function keep(key, entry) {
    const entries = byKey.get(key);
    if (entries) entries.push(entry);
    else byKey.set(key, [entry]);
  }

  function drop(key, entry) {
    const entries = byKey.get(key) || [];
    const at = entries.indexOf(entry);
    if (at >= 0) entries.splice(at, 1);
    if (!entries.length) byKey.delete(key);
  }

  function rebuildSaved() {
    byKey = new Map();
    for (const entry of list) keep(bookmarkKey(entry), entry);
  }

  // Where the first bookmark with `key` is in the list, or -1.
  function indexOfKey(key) {
    const entries = byKey.get(key);
    if (!entries) return -1;
    const places = entries.map((entry) => list.indexOf(entry)).filter((at) => at >= 0);
    return places.length ? Math.min(...places) : -1;
  }

  function isBookmarked(entry) {
    if (!entry) return false;
    const key = entry.translationId ? bookmarkKey(entry) : keyOfVerse(entry);
    return byKey.has(key);
  }

  function starHtml(saved) {
    return saved
      ? '<button type="button" class="verse-action-btn verse-bookmark-btn saved" aria-pressed="true" title="Remove bookmark" aria-label="Remove bookmark">★</button>'
      : '<button type="button" class="verse-action-btn verse-bookmark-btn" aria-pressed="false" title="Add to bookmarks" aria-label="Add to bookmarks">☆</button>';
  }

  // contentHtml is built by the caller from escaped text only.
  function wrapVerseItemContent(contentHtml, verse) {
    const on = verse ? byKey.has(keyOfVerse(verse)) : false;
    return `<div class="verse-item-text">${contentHtml}</div>`
      + '<div class="verse-item-actions">'
      + starHtml(on)
      + '<button type="button" class="verse-action-btn verse-notes-btn" title="Add to compiled notes" aria-label="Add to compiled notes">✎</button>'
      + '<button type="button" class="verse-action-btn verse-preview-btn" title="Preview verse" aria-label="Preview verse">▹</button>'
      + '<button type="button" class="verse-action-btn verse-live-btn" title="Send verse live" aria-label="Send verse live">⬤</button>'
      + '</div>';
  }

  function setStar(button, saved) {
    button.classList.toggle('saved', saved);
    button.setAttribute('aria-pressed', saved ? 'true' : 'false');
    button.textContent = saved ? '★' : '☆';
    button.title = saved ? 'Remove bookmark' : 'Add to bookmarks';
    button.setAttribute('aria-label', button.title);
  }

  function refreshVerseListBookmarkIcons() {
    const h = home();
    document.querySelectorAll('.verse-item').forEach((row) => {
      const button = row.querySelector('.verse-bookmark-btn');
      if (!button) return;
      const verse = h ? h.verseForRow(row) : null;
      setStar(button, Boolean(verse) && byKey.has(keyOfVerse(verse)));
    });
  }

  // The list is one stored value, sent whole; a refusal is told by the saver. Once the settings
  // hold it as it is here, a star click sends only its one entry.
  // Only the latest of several saves in flight says what the settings hold.
  function save() {
    if (typeof window.saveAppState !== 'function') return;
    publish();
    inStore = false;
    const mine = ++saves;
    Promise.resolve(window.saveAppState(['bookmarks'])).then(() => { if (mine === saves) inStore = true; },
      (err) => console.error('Saving bookmarks failed:', err));
  }

  // One entry added ({ add: entry }) or removed ({ remove: index, entry }). Refused, the list
  // goes back to what is stored (`undo`) and the next change sends the whole list, whatever the
  // back end said.
  function saveChange(change, undo) {
    if (!inStore || typeof window.saveBookmarkChange !== 'function') {
      save();
      return;
    }
    publish();
    Promise.resolve(window.saveBookmarkChange(change)).catch((err) => {
      inStore = false;
      undo();
      console.error('Saving bookmarks failed:', err);
    });
  }

  function publish() {
    state().bookmarks = list;
  }

  function snippet(text) {
    const plain = String(text || '').replace(/[\u001E\u001F\uE000\uE001]/g, '');
    const cut = plain.slice(0, SNIPPET_CHARS).trim();
    return plain.length > SNIPPET_CHARS ? `${cut}…` : cut;
  }

  function card(entry) {
    const item = document.createElement('div');
    item.className = entry === activeEntry ? 'bookmark-item active' : 'bookmark-item';
    entryOfCard.set(item, entry);
    cardOfEntry.set(entry, item);
    const body = document.createElement('div');
    body.className = 'bookmark-item-body';
    const ref = document.createElement('div');
    ref.className = 'bookmark-item-ref';
    ref.textContent = entry.reference;
    const snip = document.createElement('div');
    snip.className = 'bookmark-item-snippet';
    snip.textContent = snippet(entry.text);
    body.append(ref, snip);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'bookmark-remove-btn';
    remove.textContent = '×';
    remove.title = 'Remove bookmark';
    remove.setAttribute('aria-label', 'Remove bookmark');
    item.append(body, remove);
    return item;
  }

  function renderCount() {
    const count = el('bookmark-count');
    if (count) count.textContent = `${list.length} saved`;
  }

  function renderEmpty(box) {
    const empty = document.createElement('div');
    empty.className = 'bookmark-empty small text-muted';
    empty.textContent = EMPTY_TEXT;
    box.appendChild(empty);
  }

  function render() {
    const box = el('bookmark-list');
    renderCount();
    if (!box) return;
    // Read before the cards go: an emptied list would be laid out at its top.
    if (list.length > WINDOW_FROM) measureView(box);
    box.textContent = '';
    entryOfCard = new WeakMap();
    cardOfEntry = new WeakMap();
    windowed = list.length > WINDOW_FROM;
    box.classList.toggle('bookmark-list--windowed', windowed);
    spacers = null;
    if (windowed) {
      spacers = [document.createElement('div'), document.createElement('div')];
      for (const spacer of spacers) spacer.className = 'bookmark-spacer';
      box.append(...spacers);
      drawWindow(box);
      return;
    }
    if (!list.length) {
      renderEmpty(box);
      return;
    }
    const cards = document.createDocumentFragment();
    for (const entry of list) cards.appendChild(card(entry));
    box.appendChild(cards);
  }

  function measureView(box) {
    view.top = box.scrollTop;
    view.height = box.clientHeight;
  }

  // The cards from a little above the view to a little below it, in the list's order; cards
  // already drawn stay the same elements.
  function drawWindow(box) {
    const first = Math.max(0, Math.floor(view.top / CARD_PITCH) - WINDOW_SLACK);
    const last = Math.min(list.length, first + Math.ceil((view.height || 220) / CARD_PITCH) + 2 * WINDOW_SLACK);
    const wanted = list.slice(first, last);
    const keep = new Set(wanted);
    const [above, below] = spacers;
    for (const child of [...box.children]) {
      if (child !== above && child !== below && !keep.has(entryOfCard.get(child))) child.remove();
    }
    let cursor = above.nextElementSibling;
    for (const entry of wanted) {
      const drawnCard = cardOfEntry.get(entry);
      const item = drawnCard && drawnCard.parentNode === box ? drawnCard : card(entry);
      if (item === cursor) cursor = cursor.nextElementSibling;
      else box.insertBefore(item, cursor);
    }
    // The list's gap sits between each spacer and the cards; the spacers make up the rest.
    const room = (cards) => Math.max(0, cards * CARD_PITCH - 4);
    above.style.height = `${room(first)}px`;
    above.hidden = first === 0;
    below.style.height = `${room(list.length - last)}px`;
    below.hidden = last === list.length;
  }

  // One entry added at the end or taken out: its card alone changes, and the stars of the rows
  // that show its verse.
  function cardAdded(entry) {
    const box = el('bookmark-list');
    renderCount();
    if (!box) return;
    if (windowed || list.length > WINDOW_FROM) {
      if (windowed) drawWindow(box);
      else render();
      return;
    }
    if (list.length === 1) box.textContent = '';
    box.appendChild(card(entry));
  }

  function cardRemoved(entry) {
    const box = el('bookmark-list');
    renderCount();
    if (!box) return;
    const item = cardOfEntry.get(entry);
    if (item) item.remove();
    if (windowed) {
      if (list.length > WINDOW_FROM) drawWindow(box);
      else render();
      return;
    }
    if (!list.length) {
      box.textContent = '';
      renderEmpty(box);
    }
  }

  function refreshStarsOf(key) {
    const h = home();
    document.querySelectorAll('.verse-item').forEach((row) => {
      const button = row.querySelector('.verse-bookmark-btn');
      const verse = button && h ? h.verseForRow(row) : null;
      if (verse && keyOfVerse(verse) === key) setStar(button, byKey.has(key));
    });
  }

  function changed() {
    rebuildSaved();
    publish();
    save();
    render();
    refreshVerseListBookmarkIcons();
  }

  function removeAt(at) {
    const [removed] = list.splice(at, 1);
    if (!removed) return null;
    const key = bookmarkKey(removed);
    drop(key, removed);
    saveChange({ remove: at, entry: removed }, () => {
      if (list.includes(removed)) return;
      list.splice(Math.min(at, list.length), 0, removed);
      keep(key, removed);
      publish();
      render();
      refreshStarsOf(key);
    });
    cardRemoved(removed);
    refreshStarsOf(key);
    return removed;
  }

  function toggleBookmarkForVerse(verse) {
    if (!verse) return false;
    const entry = entryFromVerse(verse);
    const key = bookmarkKey(entry);
    const at = indexOfKey(key);
    if (at >= 0) {
      const removed = removeAt(at);
      status(`Removed bookmark: ${removed.reference}`);
    } else {
      list.push(entry);
      keep(key, entry);
      status(`Bookmarked: ${entry.reference}`);
      saveChange({ add: entry }, () => {
        const back = list.lastIndexOf(entry);
        if (back < 0) return;
        list.splice(back, 1);
        drop(key, entry);
        publish();
        cardRemoved(entry);
        refreshStarsOf(key);
      });
      cardAdded(entry);
      refreshStarsOf(key);
    }
    return at < 0;
  }

  function cancelPending() {
    if (pendingClick) clearTimeout(pendingClick);
    pendingClick = null;
  }

  function markActive(entry) {
    activeEntry = entry;
    document.querySelectorAll('#bookmark-list .bookmark-item').forEach((item) => {
      item.classList.toggle('active', entryOfCard.get(item) === entry);
    });
  }

  async function goToBookmark(index, live) {
    const entry = list[index];
    const h = home();
    if (!entry || !h) return;
    markActive(entry);
    await h.openStoredVerse(entry, { live, payloadMode: 'plain' });
  }

  async function clearAll() {
    if (!list.length) {
      status('No bookmarks to clear');
      return;
    }
    const confirm = window.appConfirm;
    const yes = await confirm('Are you sure you want to delete all bookmarks? This cannot be undone.',
      { ok: 'Delete all', danger: true });
    if (!yes) return;
    list = [];
    changed();
    status('All bookmarks cleared');
  }

  function formatSavedTime(profile) {
    const profiles = window.Profiles;
    if (profile && profile.savedAt && profiles) {
      return profiles.formatProfileDateTime(profile.savedAt);
    }
    return new Date().toLocaleString();
  }

  async function saveToProfile() {
    const profiles = window.Profiles || {};
    const call = (name) => (typeof profiles[name] === 'function' ? profiles[name]() : null);
    let name = call('getActiveProfileName') || call('getSelectedProfileName');
    if (!name) {
      const typed = await window.appPrompt('Enter profile name to save bookmarks to:', '', { ok: 'Save' });
      name = typeof typed === 'string' ? typed.trim() : '';
    }
    name = typeof name === 'string' ? name.trim() : '';
    if (!name) {
      status('Enter a profile name to save bookmarks');
      return;
    }
    const api = window.api;
    try {
      let existing = null;
      try {
        const reply = await api.loadProfile(name);
        if (reply && reply.ok !== false) existing = reply.profile || reply;
      } catch (_) {
        existing = null;
      }
      const profile = await profiles.gatherSessionProfile(name, existing);
      profile.bookmarks = list.map((b) => ({ ...b }));
      const saved = await api.saveProfile(profile);
      await profiles.refreshProfiles();
      profiles.setActiveProfile(name);
      const stamp = saved && typeof saved === 'object' && saved.savedAt ? saved : profile;
      status(`Bookmarks saved to profile: ${name} · ${formatSavedTime(stamp)}`);
    } catch (err) {
      status(err && err.message ? err.message : 'Saving bookmarks failed.');
    }
  }

  function bind() {
    if (bound) return;
    bound = true;
    const box = el('bookmark-list');
    if (box) {
      const follow = () => {
        if (!windowed) return;
        measureView(box);
        drawWindow(box);
      };
      box.addEventListener('scroll', follow, { passive: true });
      if (typeof ResizeObserver === 'function') new ResizeObserver(follow).observe(box);
      box.addEventListener('click', (event) => {
        const item = event.target.closest('.bookmark-item');
        if (!item) return;
        const index = list.indexOf(entryOfCard.get(item));
        if (index < 0) return;
        if (event.target.closest('.bookmark-remove-btn')) {
          cancelPending();
          const removed = removeAt(index);
          if (removed) status(`Removed bookmark: ${removed.reference}`);
          return;
        }
        cancelPending();
        pendingClick = setTimeout(() => {
          pendingClick = null;
          goToBookmark(index, false);
        }, CLICK_DELAY_MS);
      });
      box.addEventListener('dblclick', (event) => {
        const item = event.target.closest('.bookmark-item');
        if (!item || event.target.closest('.bookmark-remove-btn')) return;
        cancelPending();
        const index = list.indexOf(entryOfCard.get(item));
        if (index >= 0) goToBookmark(index, true);
      });
    }
    const clear = el('clear-bookmarks-btn');
    if (clear) clear.addEventListener('click', () => { clearAll(); });
    const saveBtn = el('save-bookmarks-profile-btn');
    if (saveBtn) saveBtn.addEventListener('click', () => { saveToProfile(); });
  }

  function readList(saved) {
    return (Array.isArray(saved) ? saved : []).map(normalizeBookmarkEntry).filter(Boolean);
  }

  // Whether the list read is the stored one entry for entry (reading drops and rewrites
  // entries an older build saved): otherwise the first change sends the whole list.
  function sameAsStored(saved) {
    if (!Array.isArray(saved) || saved.length !== list.length) return false;
    return list.every((entry, i) => {
      const was = saved[i];
      if (!was || typeof was !== 'object') return false;
      const keys = Object.keys(entry);
      return keys.length === Object.keys(was).length && keys.every((k) => was[k] === entry[k]);
    });
  }

  function initBookmarks(saved) {
    list = readList(saved);
    inStore = sameAsStored(saved);
    rebuildSaved();
    publish();
    render();
    bind();
    // Rows drawn before the saved list was read get their stars now.
    refreshVerseListBookmarkIcons();
  }

  function setBookmarks(next) {
    list = readList(next);
    changed();
  }

  window.Bookmarks = {
    initBookmarks,
    setBookmarks,
    wrapVerseItemContent,
    refreshVerseListBookmarkIcons,
    bookmarkKey,
    isBookmarked,
    normalizeBookmarkEntry,
    entryFromVerse,
    toggleBookmarkForVerse,
    getBookmarks: () => list.slice(),
    render,
  };
})();
