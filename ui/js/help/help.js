// The Help tab: section tips (the small "i" on every section with a data-help key), the
// guided tour of the Home tab, the keyboard shortcut card and the voice-command card.
(function () {
  'use strict';

  const HELP = {
    bible: {
      title: 'Bible',
      body: 'Choose the translation that every verse list, search and output uses. Type in the box to filter the installed translations; when comparison is on, tick the translations to show side by side.',
      shortcut: 'Shift+Escape+Escape — jump here from anywhere',
    },
    'books-chapters': {
      title: 'Books & Chapters',
      body: 'Type at least three letters of a book name and press Tab to accept the match, or open Search to pick from the full list. Enter in Chapter loads the chapter; Enter in Verse goes straight to the verse.',
      shortcut: 'Shift+Escape — jump here from anywhere',
    },
    search: {
      title: 'Search by words',
      body: 'Search the current translation for words or a phrase. The matching verses appear under Search results, where they can be previewed or sent live like any other verse.',
      shortcut: 'Enter — run search',
    },
    bookmarks: {
      title: 'Bookmarks',
      body: 'Verses you keep at hand for this service. Click a bookmark to preview it; the star on a verse row adds it here or removes it again.',
    },
    scriptures: {
      title: 'Scriptures',
      body: 'The verses of the current chapter. A single click previews a verse, a double click sends it to preview and live. The arrow keys move the preview to the previous or next verse. With "Go straight to live" on, a pick goes live at once. Each row has buttons to bookmark the verse, add it to the notes, preview it or send it live.',
      shortcut: '↑ / ↓ — previous / next verse (when not typing in a text field) · Resize text — adjust list size',
    },
    preview: {
      title: 'Preview',
      body: 'Shows how the verse will look on the output before it goes live. Nothing here reaches the congregation until you send it live.',
    },
    live: {
      title: 'Live',
      body: 'Mirrors what the output window and the NDI stream show right now, with the current styles.',
      shortcut: ['Escape — clear live output (also while typing in a field) ', ' Escape twice — clear live and preview'].join('|'),
    },
    'clear-toolbar': {
      title: 'Clear outputs',
      body: 'Clear All (green) empties the preview, the live pane and the projection. Clear Live (red) empties only what is live and keeps the preview.',
      shortcut: 'Escape twice / Clear All',
    },
    'go-live-mode': {
      title: 'Preview / Live mode',
      body: 'In Preview mode a pick only goes to the preview; in Live mode it goes straight to the output. A double click on a verse always sends it to both.',
    },
    'profiles-list': {
      title: 'Profile list',
      body: 'Your saved profiles. Click one to see its details, double click it to load it.',
    },
    'profile-detail': {
      title: 'Profile details',
      body: 'What loading this profile restores: the styles, the output settings, the background and the bookmarks saved with it.',
    },
    'profile-session': {
      title: 'Current session',
      body: 'A summary of the set-up in use right now: translation, output, theme and styles. Save it as a profile to bring it back later.',
    },
    output: {
      title: 'Output',
      body: 'Live Output is the single source for projection and NDI. Choose the display that shows it; None keeps the output off-screen while NDI can still send it.',
    },
    'canvas-layout': {
      title: 'Canvas layout',
      body: 'Percentage sliders that place and size the reference box and the scripture box on the output canvas.',
    },
    appearance: {
      title: 'App appearance',
      body: 'Colour themes for this console, and custom colours when none of the themes fits the room.',
    },
    highlight: {
      title: 'Highlight',
      body: 'How the selected row and highlighted words look, and how the text highlight is animated.',
    },
    'reference-style': {
      title: 'Reference style',
      body: 'Font, size, colour and placement of the reference line (for example John 3:16) on the output.',
    },
    'scripture-style': {
      title: 'Scripture style',
      body: 'Font, size, colour and spacing of the verse text, including the colour of the words of Jesus.',
    },
    transitions: {
      title: 'Transitions',
      body: 'When the console\'s preview or live pane is cleared, the Out effect plays for the chosen duration before the pane empties. Verses appear at once and the output windows change without animation; the In choice is kept with the styles, but nothing plays it.',
    },
    background: {
      title: 'Background',
      body: 'A plain colour or an image behind the verse on the output.',
    },
    about: {
      title: 'About',
      body: 'Information about the application: its version and what it is built to do.',
    },
    contact: {
      title: 'Contact us',
      body: 'Send a support question or feedback through the form; the answer comes to the address you give.',
    },
    bibles: {
      title: 'Bibles',
      body: 'The built-in translations, the translations you can download, and the Selvane Bibles folder where downloads are kept. Refresh picks up files added to that folder by hand.',
    },
    'ai-activation': {
      title: 'AI activation',
      body: 'The AI switch turns the voice features on or off in one go: listening, recognising spoken references and voice searches. The gear button opens the AI settings.',
    },
    'ai-system-settings': {
      title: 'AI System',
      body: 'With auto-projection on, what the voice features find goes to preview and live. With it off, it goes to the preview only, and Enter takes it live when you are not typing.',
    },
    'audio-input': {
      title: 'Audio input',
      body: 'The microphone the console listens to, its input level, and the switch that turns listening on and off.',
      shortcut: 'Help tab — Voice commands',
    },
    'voice-commands': {
      title: 'Voice commands',
      body: 'Voice commands work while Read Scripture is on. The current book and chapter are remembered, so "verse 6" or "chapter 3 verse 16" is enough once a book is open.',
    },
  };

  const TOUR = [
    {
      id: 'welcome',
      title: 'Welcome to Home',
      body: 'This tour walks through the Home workspace — left panels for scripture lookup, and the right side for preview, live output, and audio.',
      target: '.home-grid',
    },
    'bible', 'books-chapters', 'search', 'bookmarks', 'scriptures', 'ai-activation', 'audio-input',
    'preview', 'live', 'go-live-mode', 'clear-toolbar',
  ];

  const SHORTCUTS = [
    { keys: 'Escape', action: 'Clear live output, also while typing in a field (it leaves the field); in an open dialog, drop-down list or menu it only closes that' },
    { keys: 'Escape + Escape', action: 'Clear preview, live, and projection output (same as Clear All)' },
    { keys: 'Shift + Escape', action: 'Jump to Books & Chapters' },
    { keys: 'Shift + Escape + Escape', action: 'Jump to Bible translation (Home)' },
    { keys: '↑ / ↓', action: 'Previous / next verse in Scriptures (when not typing in a text field)' },
    { keys: 'Enter', action: 'Run keyword search (search field)' },
    { keys: 'Enter', action: 'Load chapter (Chapter field)' },
    { keys: 'Enter', action: 'Go to verse (Verse field)' },
    { keys: 'Enter', action: 'Send preview to live (controlled AI projection mode, when not typing)' },
    { keys: 'Tab', action: 'Accept quick-find book match (Books & Chapters)' },
    { keys: '← / →', action: 'Resize the left panel (when the divider is focused)' },
    { keys: 'Home / End', action: 'Minimize / maximize left panel width (divider focused)' },
    { keys: 'Double-click', action: 'Reset left panel width to default (on panel divider)' },
  ];

  const NO_VOICE_HELP = 'Enable Read Scripture in Settings → AI System, then use the microphone on Home.';

  let activeButton = null;
  let activePopover = null;
  let tourActive = false;
  let tourIndex = 0;
  let tourHost = null;
  let tourPopover = null;
  let backdrop = null;
  let initialised = false;

  function escapeHtml(text) {
    return String(text == null ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function popoverClass() {
    return window.bootstrap && window.bootstrap.Popover ? window.bootstrap.Popover : null;
  }

  function ensureBackdrop() {
    if (!backdrop) {
      backdrop = document.createElement('div');
      backdrop.className = 'help-backdrop';
      backdrop.setAttribute('aria-hidden', 'true');
      document.body.appendChild(backdrop);
    }
    return backdrop;
  }

  function showBackdrop(on) {
    if (on) ensureBackdrop().classList.add('is-visible');
    else if (backdrop) backdrop.classList.remove('is-visible');
  }

  function sectionOf(button) {
    return button ? button.closest('[data-help]') : null;
  }

  function shortcutHtml(shortcut) {
    return shortcut ? `<div class="help-popover-shortcut"><strong>Shortcut:</strong> ${escapeHtml(shortcut)}</div>` : '';
  }

  function showShowSectionIcons(visible) {
    document.body.classList.toggle('show-section-help-icons', Boolean(visible));
  }

  function statusLine(text) {
    window.setStatus(text);
  }

  function showHomeTab() {
    const button = document.querySelector('#main-tabs [data-bs-target="#tab-home"]');
    if (button && window.bootstrap && window.bootstrap.Tab) window.bootstrap.Tab.getOrCreateInstance(button).show();
  }

  // ---- section tips ----

  function closeTip() {
    if (!activeButton) return;
    const button = activeButton;
    activeButton = null;
    if (activePopover) {
      try { activePopover.dispose(); } catch (_) { /* already gone */ }
      activePopover = null;
    }
    button.classList.remove('help-btn-active');
    const section = sectionOf(button);
    if (section) section.classList.remove('help-panel-active');
    if (!tourActive) {
      document.body.classList.remove('help-open');
      showBackdrop(false);
    }
  }

  function openTip(button, key) {
    const entry = HELP[key];
    const Popover = popoverClass();
    if (!entry) return;
    activeButton = button;
    button.classList.add('help-btn-active');
    const section = sectionOf(button);
    if (section) section.classList.add('help-panel-active');
    document.body.classList.add('help-open');
    showBackdrop(true);
    if (!Popover) return;
    activePopover = new Popover(button, {
      title: entry.title,
      content: `<p class="mb-1">${entry.body}</p>${shortcutHtml(entry.shortcut)}`,
      html: true,
      sanitize: false,
      trigger: 'manual',
      placement: 'auto',
      customClass: 'help-popover',
      container: 'body',
    });
    activePopover.show();
  }

  function onTipClick(event) {
    const button = event.currentTarget;
    event.preventDefault();
    event.stopPropagation();
    if (tourActive) return;
    if (activeButton === button) { closeTip(); return; }
    // While one tip is open the others stay still; the backdrop covers them anyway.
    if (activeButton) return;
    openTip(button, button.getAttribute('data-help-key'));
  }

  function addTipButtons() {
    document.querySelectorAll('[data-help]').forEach((section) => {
      const key = section.getAttribute('data-help');
      const entry = HELP[key];
      if (!entry || section.querySelector(`:scope > .help-btn[data-help-key="${key}"]`)) return;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'help-btn';
      button.setAttribute('data-help-key', key);
      button.setAttribute('aria-label', `About ${entry.title}`);
      button.textContent = 'i';
      button.addEventListener('click', onTipClick);
      section.classList.add('has-help-btn');
      section.appendChild(button);
    });
  }

  function setSectionHelpIconsVisible(visible) {
    const on = Boolean(visible);
    showShowSectionIcons(on);
    const toggle = document.getElementById('show-section-help-icons');
    if (toggle) toggle.checked = on;
    if (!on) closeTip();
  }

  // ---- guided tour ----

  function stepAt(index) {
    const step = TOUR[index];
    if (typeof step === 'string') {
      const entry = HELP[step] || { title: step, body: '' };
      return { id: step, title: entry.title, body: entry.body, shortcut: entry.shortcut, target: `[data-help="${step}"]` };
    }
    return step;
  }

  function removeTourPopover() {
    if (tourPopover) {
      try { tourPopover.dispose(); } catch (_) { /* already gone */ }
      tourPopover = null;
    }
    if (tourHost) {
      tourHost.classList.remove('help-panel-active');
      tourHost = null;
    }
  }

  function tourContent(index, step) {
    const wrap = document.createElement('div');
    wrap.className = 'help-tour';
    const body = document.createElement('p');
    body.className = 'mb-1';
    body.innerHTML = step.body || '';
    wrap.appendChild(body);
    if (step.shortcut) {
      const line = document.createElement('div');
      line.innerHTML = shortcutHtml(step.shortcut);
      wrap.appendChild(line.firstElementChild);
    }
    const counter = document.createElement('div');
    counter.className = 'help-tour-counter';
    counter.textContent = `Step ${index + 1} of ${TOUR.length}`;
    wrap.appendChild(counter);
    const row = document.createElement('div');
    row.className = 'help-tour-buttons';
    const prev = document.createElement('button');
    prev.type = 'button';
    prev.className = 'btn btn-sm btn-outline-secondary help-tour-prev';
    prev.textContent = 'Previous';
    prev.disabled = index === 0;
    prev.addEventListener('click', () => showStep(tourIndex - 1));
    const last = index === TOUR.length - 1;
    const next = document.createElement('button');
    next.type = 'button';
    next.className = 'btn btn-sm btn-primary help-tour-next';
    next.textContent = last ? 'Finish' : 'Next';
    next.addEventListener('click', () => (last ? endTutorial() : showStep(tourIndex + 1)));
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'btn btn-sm btn-outline-secondary help-tour-close';
    close.textContent = 'Close';
    close.addEventListener('click', () => endTutorial());
    row.append(prev, next, close);
    wrap.appendChild(row);
    return wrap;
  }

  function showStep(index) {
    if (!tourActive || index < 0 || index >= TOUR.length) return;
    showHomeTab();
    closeTip();
    const step = stepAt(index);
    const target = document.querySelector(step.target);
    if (!target) return;
    tourIndex = index;
    removeTourPopover();
    requestAnimationFrame(() => {
      if (!tourActive || tourIndex !== index) return;
      try { target.scrollIntoView({ behavior: 'smooth', block: 'nearest', inline: 'nearest' }); } catch (_) { /* old engines */ }
      tourHost = target;
      target.classList.add('help-panel-active');
      document.body.classList.add('help-open', 'tutorial-active');
      showBackdrop(true);
      const Popover = popoverClass();
      if (!Popover) return;
      tourPopover = new Popover(target, {
        title: step.title,
        content: tourContent(index, step),
        html: true,
        sanitize: false,
        trigger: 'manual',
        placement: 'auto',
        customClass: 'help-popover help-popover--tutorial',
        container: 'body',
      });
      tourPopover.show();
    });
  }

  function startTutorial() {
    if (tourActive) return;
    tourActive = true;
    showShowSectionIcons(true);
    showHomeTab();
    statusLine('Tutorial started');
    showStep(0);
  }

  function endTutorial() {
    if (!tourActive) return;
    tourActive = false;
    removeTourPopover();
    document.body.classList.remove('tutorial-active');
    if (!activeButton) {
      document.body.classList.remove('help-open');
      showBackdrop(false);
    }
    statusLine('Tutorial closed');
  }

  function closeActiveHelp() {
    if (tourActive) endTutorial();
    closeTip();
  }

  function isHelpOpen() {
    return Boolean(activeButton) || tourActive;
  }

  function isTutorialActive() {
    return tourActive;
  }

  // ---- cards ----

  function renderShortcuts() {
    const list = document.getElementById('help-shortcuts-list');
    if (!list) return;
    list.innerHTML = SHORTCUTS.map((row) => (
      `<div class="help-shortcut-row"><span class="help-shortcut-keys"><kbd>${escapeHtml(row.keys)}</kbd></span>`
      + `<span class="help-shortcut-action">${escapeHtml(row.action)}</span></div>`)).join('');
  }

  function renderVoiceCommands() {
    const box = document.getElementById('help-voice-commands');
    if (!box) return;
    let sections = [];
    try {
      const intent = window.VoiceIntent;
      if (intent) sections = intent.getVoiceCommandHelp() || [];
    } catch (err) {
      console.error('Voice command help failed:', err);
    }
    if (!Array.isArray(sections) || sections.length === 0) {
      box.innerHTML = `<p class="text-muted mb-0">${escapeHtml(NO_VOICE_HELP)}</p>`;
      return;
    }
    box.innerHTML = sections.map((section) => {
      const examples = Array.isArray(section && section.examples) ? section.examples : [];
      return '<div class="help-voice-section">'
        + `<h4 class="help-voice-title">${escapeHtml((section && section.title) || 'Commands')}</h4>`
        + (section && section.body ? `<p class="help-voice-body">${escapeHtml(section.body)}</p>` : '')
        + (examples.length ? `<ul class="help-voice-examples">${examples.map((e) => `<li>“${escapeHtml(e)}”</li>`).join('')}</ul>` : '')
        + '</div>';
    }).join('');
  }

  // ---- wiring ----

  function onEscapeCapture(event) {
    if (event.key !== 'Escape') return;
    if (tourActive) endTutorial();
    else if (activeButton) closeTip();
    else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function onPressOutside(event) {
    if (!activeButton) return;
    const target = event.target;
    if (target.closest && (target.closest('.help-popover') || target.closest('.help-btn'))) return;
    closeTip();
  }

  function initHelp(appState) {
    addTipButtons();
    const state = appState || {};
    const visible = state.showSectionHelpIcons === true;
    setSectionHelpIconsVisible(visible);
    renderShortcuts();
    renderVoiceCommands();
    if (initialised) return;
    initialised = true;

    const toggle = document.getElementById('show-section-help-icons');
    if (toggle) {
      toggle.addEventListener('change', () => {
        const on = toggle.checked;
        setSectionHelpIconsVisible(on);
        if (window.api) {
          // Not stored: the switch goes back to what the settings hold, and the status says why.
          window.api.setAppState({ showSectionHelpIcons: on }).catch((err) => {
            toggle.checked = !on;
            setSectionHelpIconsVisible(!on);
            window.reportSettingsRefusal(err);
          });
        }
      });
    }
    const start = document.getElementById('help-start-tutorial');
    if (start) start.addEventListener('click', () => startTutorial());
    document.addEventListener('keydown', onEscapeCapture, true);
    document.addEventListener('mousedown', onPressOutside, true);
  }

  window.Help = {
    initHelp,
    HELP,
    isHelpOpen,
    isTutorialActive,
    startTutorial,
    endTutorial,
    closeActiveHelp,
    setSectionHelpIconsVisible,
  };
})();
