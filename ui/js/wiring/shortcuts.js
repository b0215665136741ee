// Console-wide keyboard shortcuts: Enter takes the preview live (when auto-projection is off),
// Escape clears live (twice quickly: everything), also from a text field, and only closes an
// open dialog, modal, drop-down list, menu or navigator panel; Shift+Escape jumps to Books &
// Chapters (twice quickly: to the Bible box).
(function () {
  'use strict';

  const DOUBLE_ESCAPE_MS = 450;
  const SHIFT_ESCAPE_MS = 500;

  let bound = false;
  let lastEscapeAt = null;
  let shiftEscapeCount = 0;
  let shiftEscapeTimer = null;

  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'number', 'email', 'url', 'tel', 'password',
    'date', 'time', 'datetime-local', 'month', 'week']);

  function isTypingTarget(el) {
    if (!el || el === document.body) return false;
    if (el.isContentEditable) return true;
    const tag = el.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
    if (tag === 'INPUT') return TEXT_INPUT_TYPES.has(String(el.type || '').toLowerCase());
    return false;
  }

  // Bootstrap modals, the in-page dialogs and the books picker all count.
  function isModalOpen() {
    if (document.querySelector('.modal.show')) return true;
    if (window.isAppDialogOpen()) return true;
    return Boolean(document.querySelector('.app-dialog-backdrop'));
  }

  function isHelpOpen() {
    return Boolean(window.Help && window.Help.isHelpOpen());
  }

  function status(text) {
    window.setStatus(text);
  }

  function home() {
    return window.Home || null;
  }

  function showHomeTab() {
    const button = document.querySelector('#main-tabs [data-bs-target="#tab-home"]');
    if (button && window.bootstrap && window.bootstrap.Tab) {
      window.bootstrap.Tab.getOrCreateInstance(button).show();
    }
  }

  function isAiSystemPaneShown() {
    const pane = document.getElementById('settings-ai-system');
    const tab = document.getElementById('tab-settings');
    return Boolean(pane && pane.classList.contains('active') && tab && tab.classList.contains('active'));
  }

  function performClearLive() {
    if (window.api) window.api.clearLiveOutput();
    const h = home();
    if (h) h.clearLiveScreen();
    else if (window.App) window.App.clearLivePane();
  }

  function performClearScreen() {
    if (window.api) window.api.clearOutput();
    const h = home();
    if (h) h.clearScreen();
    else if (window.App) window.App.clearAllPanes();
  }

  function performTakePreviewLive() {
    if (!window.AppState || !window.AppState.previewPayload) return false;
    const h = home();
    if (h) h.takePreviewLive();
    return true;
  }

  function focusBooksAndChapters() {
    showHomeTab();
    const input = document.getElementById('book-quick-input');
    if (input) {
      input.focus();
      if (typeof input.select === 'function') input.select();
    }
    status('Books & Chapters');
  }

  function focusBibleBox() {
    showHomeTab();
    const widget = window.AppState && window.AppState.translationSelect;
    if (widget && typeof widget.focus === 'function') {
      widget.focus();
    } else {
      const select = document.getElementById('translation-select');
      if (select) select.focus();
    }
    status('Bible');
  }

  function onShiftEscape() {
    shiftEscapeCount += 1;
    clearTimeout(shiftEscapeTimer);
    shiftEscapeTimer = setTimeout(() => { shiftEscapeCount = 0; }, SHIFT_ESCAPE_MS);
    if (shiftEscapeCount >= 2) {
      shiftEscapeCount = 0;
      focusBibleBox();
    } else {
      focusBooksAndChapters();
    }
  }

  // What was open when the key went down. Bootstrap closes its modal on Escape before the
  // event bubbles up to the document, and the help tips close themselves too, so the
  // bubbling handler cannot look at the page as it is by then.
  let keyStart = null;

  function onKeyDownCapture(event) {
    // Only Escape and Enter look at it: every other key (typing in a field) costs nothing here.
    if (event.key !== 'Escape' && event.key !== 'Enter') return;
    keyStart = {
      event,
      modal: isModalOpen(),
      typing: isTypingTarget(document.activeElement),
      help: isHelpOpen(),
      lists: openLists(),
    };
    // Escape is handled before any field sees it: the Bible box's widget keeps Escape to itself
    // while its list is open, and a drop-down toggle takes it even while closed; the operator's
    // Escape and Shift+Escape must do what Help says there too.
    if (event.key !== 'Escape') return;
    if (event.shiftKey) onShiftEscapeKey(event, keyStart);
    else onEscape(event, keyStart);
  }

  // The drop-down lists, menus and panels open on the page: the toolkit's menus (shown by their
  // toggle), the lists of the select-with-autocomplete widget (the Bible box) and the panel of
  // the Books / Chapters / Verses navigator.
  function openLists() {
    const menus = [...document.querySelectorAll('[data-bs-toggle="dropdown"].show')];
    const pickers = [...document.querySelectorAll('.ts-wrapper.dropdown-active')]
      .map((wrapper) => wrapper.previousElementSibling)
      .filter((select) => select && select.tomselect && select.tomselect.isOpen);
    const navigator = Boolean(window.BcvNav && window.BcvNav.isOpen());
    return { menus, pickers, navigator, any: menus.length > 0 || pickers.length > 0 || navigator };
  }

  function closeOpenDropdowns(lists = openLists()) {
    const Dropdown = window.bootstrap && window.bootstrap.Dropdown;
    if (Dropdown) {
      lists.menus.forEach((toggle) => {
        const instance = Dropdown.getInstance(toggle);
        if (!instance) return;
        // A focused item of the menu goes hidden with it; the focus goes back to its toggle.
        const menu = toggle.parentElement && toggle.parentElement.querySelector('.dropdown-menu');
        const inside = menu && menu.contains(document.activeElement);
        instance.hide();
        if (inside) toggle.focus();
      });
    }
    lists.pickers.forEach((select) => select.tomselect.close());
    if (lists.navigator) window.BcvNav.closeAllPanels();
  }

  function onShiftEscapeKey(event, start) {
    if (start.help) return;
    // Cmd/Ctrl+Shift+Escape belongs to the AI System pane while it is shown.
    if ((event.metaKey || event.ctrlKey) && !event.altKey && isAiSystemPaneShown()) return;
    if (start.modal) return;
    event.preventDefault();
    // The jump is the whole answer to the key: a widget that saw it after us would take the
    // focus back (a drop-down returns it to its toggle) or spend the press closing its list.
    event.stopPropagation();
    closeOpenDropdowns();
    onShiftEscape();
  }

  function onEscape(event, start) {
    if (start.help) return;
    shiftEscapeCount = 0;
    // Escape closes an open dialog or modal and nothing else. Anywhere else it clears live, also
    // with the caret in the Verse, Chapter or quick-find field or the Bible box: the operator
    // who presses it wants the screen cleared now. It also leaves the field, so that the arrow
    // keys step through the verses again. What the press closed (a dialog, a modal, a list, a
    // menu, a navigator panel) was all it was for, and the next press is a first press again.
    if (start.modal) {
      lastEscapeAt = null;
      return;
    }
    // An open list or menu (the Bible box's list, Resize text, the notes' menus, the navigator's
    // Books, Chapters or Verses) is what the operator is closing: that press only closes it.
    if (start.lists.any) {
      event.preventDefault();
      event.stopPropagation();
      closeOpenDropdowns(start.lists);
      lastEscapeAt = null;
      return;
    }
    if (start.typing && document.activeElement && typeof document.activeElement.blur === 'function') {
      document.activeElement.blur();
    }
    const now = Date.now();
    const quick = lastEscapeAt != null && now - lastEscapeAt <= DOUBLE_ESCAPE_MS;
    lastEscapeAt = now;
    event.preventDefault();  // a search field would otherwise lose the words typed into it
    if (quick) performClearScreen();
    else performClearLive();
  }

  function startState(event) {
    if (keyStart && keyStart.event === event) return keyStart;
    return { modal: isModalOpen(), typing: isTypingTarget(document.activeElement), help: isHelpOpen(), lists: openLists() };
  }

  function onKeyDown(event) {
    if (event.defaultPrevented) return;
    const key = event.key;

    if (key === 'Enter') {
      if (event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return;
      const start = startState(event);
      if (start.typing || start.modal) return;
      const state = window.AppState;
      if (!state || state.aiAutoProjection !== false || !state.previewPayload) return;
      event.preventDefault();
      const reference = state.previewPayload.reference || 'Preview';
      const h = home();
      if (h) h.takePreviewLive();
      status(h && h.liveSentence ? h.liveSentence(reference) : `Live: ${reference}`);
      return;
    }

    // Escape and Shift+Escape were handled in the capture phase.
  }

  function bindGlobalShortcuts() {
    if (bound) return;
    bound = true;
    // On the window, so that it runs before the toolkit's own delegated key handlers, which
    // listen in the capture phase of the document and close their menu on Escape first.
    window.addEventListener('keydown', onKeyDownCapture, true);
    document.addEventListener('keydown', onKeyDown);
  }

  window.Shortcuts = {
    bindGlobalShortcuts,
    performClearLive,
    performClearScreen,
    performTakePreviewLive,
    focusBibleBox,
    focusBooksAndChapters,
  };
})();
