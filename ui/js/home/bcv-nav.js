// The Books / Chapters / Verses navigator above the verse list: three tabs, each opening a
// panel of chips; picking a chip moves the workspace on to the next step.
(function () {
  'use strict';

  const OLD_TESTAMENT_LAST = 39;

  const S = () => window.AppState;
  const home = () => window.Home || {};
  const el = (id) => document.getElementById(id);

  let root = null;
  let openPanel = null;
  let bookIdsKey = null;

  function bookLabel(book) {
    return book ? (book.commonName || book.id || '') : '';
  }

  function currentBook() {
    return (S().books || []).find((b) => b && b.id === S().lastBookId) || null;
  }

  function values() {
    const book = currentBook();
    const bookValue = bookLabel(book) || S().lastBookName || '';
    const chapterValue = S().lastBookId ? `Ch ${S().lastChapter}` : '';
    const chapterLoaded = (S().verseCache || []).length > 0;
    const verseValue = chapterLoaded ? `v${S().lastVerse}` : '';
    return { books: bookValue, chapters: chapterValue, verses: verseValue };
  }

  function build() {
    root = el('bcv-nav');
    if (!root) return;
    root.textContent = '';
    const tabs = document.createElement('div');
    tabs.className = 'bcv-nav-tabs';
    [['books', 'Books'], ['chapters', 'Chapters'], ['verses', 'Verses']].forEach(([key, title]) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.className = 'bcv-nav-tab';
      tab.dataset.panel = key;
      tab.setAttribute('aria-expanded', 'false');
      const name = document.createElement('span');
      name.className = 'bcv-nav-tab-title';
      name.textContent = title;
      const value = document.createElement('span');
      value.className = 'bcv-nav-tab-value';
      value.textContent = '—';
      tab.append(name, value);
      tabs.appendChild(tab);
    });
    root.appendChild(tabs);

    const books = panel('books');
    ['old', 'new'].forEach((t) => {
      const heading = document.createElement('div');
      heading.className = 'bcv-nav-heading';
      heading.textContent = t === 'old' ? 'Old Testament' : 'New Testament';
      const grid = document.createElement('div');
      grid.className = 'bcv-nav-grid bcv-nav-books-grid';
      grid.dataset.testament = t;
      books.append(heading, grid);
    });
    const chapters = panel('chapters');
    const cgrid = document.createElement('div');
    cgrid.className = 'bcv-nav-grid bcv-nav-chapters-grid';
    chapters.appendChild(cgrid);
    const verses = panel('verses');
    const vgrid = document.createElement('div');
    vgrid.className = 'bcv-nav-grid bcv-nav-verses-grid';
    verses.appendChild(vgrid);
    root.append(books, chapters, verses);

    root.addEventListener('click', onClick);
    bookIdsKey = null;
  }

  function panel(key) {
    const node = document.createElement('div');
    node.className = 'bcv-nav-panel';
    node.dataset.panel = key;
    node.hidden = true;
    return node;
  }

  function part(selector) {
    return root ? root.querySelector(selector) : null;
  }

  function chip(text, data) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'bcv-nav-chip';
    Object.entries(data).forEach(([k, v]) => { button.dataset[k] = String(v); });
    button.textContent = text;
    return button;
  }

  function emptyLine(text) {
    const line = document.createElement('div');
    line.className = 'bcv-nav-empty small text-muted';
    line.textContent = text;
    return line;
  }

  function rebuildBooks() {
    const books = S().books || [];
    const key = books.map((b) => b.id).join('|');
    if (key === bookIdsKey) return;
    bookIdsKey = key;
    const oldGrid = part('.bcv-nav-books-grid[data-testament="old"]');
    const newGrid = part('.bcv-nav-books-grid[data-testament="new"]');
    if (!oldGrid || !newGrid) return;
    oldGrid.textContent = '';
    newGrid.textContent = '';
    books.forEach((book, position) => {
      const order = Number(book.order) || position + 1;
      (order <= OLD_TESTAMENT_LAST ? oldGrid : newGrid).appendChild(chip(bookLabel(book), { bookId: book.id }));
    });
    if (!oldGrid.children.length) oldGrid.appendChild(emptyLine('No books'));
    if (!newGrid.children.length) newGrid.appendChild(emptyLine('No books'));
  }

  function rebuildChapters() {
    const grid = part('.bcv-nav-chapters-grid');
    if (!grid) return;
    grid.textContent = '';
    const book = currentBook();
    const count = book ? Number(book.numberOfChapters) || 0 : 0;
    if (!count) {
      grid.appendChild(emptyLine('Select a book first'));
      return;
    }
    for (let n = 1; n <= count; n += 1) grid.appendChild(chip(String(n), { chapter: n }));
  }

  function rebuildVerses() {
    const grid = part('.bcv-nav-verses-grid');
    if (!grid) return;
    grid.textContent = '';
    const rows = S().verseCache || [];
    if (!rows.length) {
      grid.appendChild(emptyLine('Select a chapter first'));
      return;
    }
    rows.forEach((row) => grid.appendChild(chip(String(row.verse), { verse: row.verse })));
  }

  function updateActiveStates() {
    if (!root) return;
    const v = values();
    root.querySelectorAll('.bcv-nav-tab').forEach((tab) => {
      const value = tab.querySelector('.bcv-nav-tab-value');
      if (value) value.textContent = v[tab.dataset.panel] || '—';
      const open = tab.dataset.panel === openPanel;
      tab.classList.toggle('is-open', open);
      tab.setAttribute('aria-expanded', open ? 'true' : 'false');
    });
    const loadedBook = (S().verseCache || [])[0];
    const chapterLoaded = loadedBook && loadedBook.bookId === S().lastBookId;
    root.querySelectorAll('.bcv-nav-chip').forEach((c) => {
      let active = false;
      if (c.dataset.bookId) active = c.dataset.bookId === S().lastBookId;
      else if (c.dataset.chapter) active = Number(c.dataset.chapter) === Number(S().lastChapter);
      else if (c.dataset.verse) active = Boolean(chapterLoaded) && Number(c.dataset.verse) === Number(S().lastVerse);
      c.classList.toggle('active', active);
    });
  }

  function rebuild() {
    if (!root) build();
    if (!root) return;
    rebuildBooks();
    rebuildChapters();
    rebuildVerses();
    updateActiveStates();
  }

  function show(key) {
    if (!root) return;
    openPanel = key;
    if (key === 'chapters') rebuildChapters();
    if (key === 'verses') rebuildVerses();
    if (key === 'books') rebuildBooks();
    root.querySelectorAll('.bcv-nav-panel').forEach((p) => { p.hidden = p.dataset.panel !== key; });
    updateActiveStates();
    const active = root.querySelector(`.bcv-nav-panel[data-panel="${key}"] .bcv-nav-chip.active`);
    if (active && typeof active.scrollIntoView === 'function') active.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  function closeAllPanels() {
    if (!root) return;
    openPanel = null;
    root.querySelectorAll('.bcv-nav-panel').forEach((p) => { p.hidden = true; });
    updateActiveStates();
  }

  function setField(id, value) {
    const field = el(id);
    if (field) field.value = String(value);
  }

  function save() {
    Promise.resolve(window.saveAppState()).catch((err) => console.error('Saving the application state failed:', err));
  }

  function pickBook(bookId) {
    const book = (S().books || []).find((b) => b.id === bookId);
    if (!book) return;
    S().lastBookId = book.id;
    S().lastBookName = bookLabel(book);
    S().lastChapter = 1;
    S().lastVerse = 1;
    setField('chapter-input', 1);
    setField('verse-input', 1);
    home().emptyChapterRows();
    S().pendingBookMatch = book;
    if (S().bookSelect) S().bookSelect.setValue(book.id, true);
    setField('book-quick-input', bookLabel(book));
    const hint = el('book-match-hint');
    if (hint) {
      hint.classList.remove('empty');
      hint.textContent = `→ ${bookLabel(book)} (press Tab to select)`;
    }
    rebuild();
    window.updatePositionLabel();
    save();
    show('chapters');
  }

  async function pickChapter(chapter) {
    S().lastChapter = chapter;
    S().lastVerse = 1;
    setField('chapter-input', chapter);
    setField('verse-input', 1);
    const h = home();
    try {
      await h.loadChapterVerses(true);
    } catch (err) {
      console.error('Loading the chapter failed:', err);
      return;
    }
    show('verses');
  }

  function pickVerse(number) {
    const rows = S().verseCache || [];
    const index = rows.findIndex((r) => Number(r.verse) === number);
    if (index < 0) return;
    const h = home();
    setField('verse-input', number);
    h.setActiveVerseItem('scripture', index, true, { behavior: 'smooth' });
    const payload = h.buildVerseActionPayload(null, rows[index]);
    h.handleVerseAction(rows[index], false, { payload });
    updateActiveStates();
    closeAllPanels();
    if (document.activeElement && typeof document.activeElement.blur === 'function') document.activeElement.blur();
    const list = el('verse-list');
    if (list) {
      if (!list.hasAttribute('tabindex')) list.tabIndex = -1;
      list.focus({ preventScroll: true });
    }
  }

  function onClick(event) {
    const tab = event.target.closest('.bcv-nav-tab');
    if (tab) {
      if (openPanel === tab.dataset.panel) closeAllPanels();
      else show(tab.dataset.panel);
      return;
    }
    const c = event.target.closest('.bcv-nav-chip');
    if (!c) return;
    if (c.dataset.bookId) pickBook(c.dataset.bookId);
    else if (c.dataset.chapter) pickChapter(Number(c.dataset.chapter));
    else if (c.dataset.verse) pickVerse(Number(c.dataset.verse));
  }

  function init() {
    if (!root) build();
    rebuild();
  }

  window.BcvNav = { init, rebuild, updateActiveStates, closeAllPanels, open: show, isOpen: () => openPanel !== null };
})();
