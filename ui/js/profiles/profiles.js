// The Profiles tab: named snapshots of the operator's set-up (styles, output, translation and
// position, the go-live choice, bookmarks), saved, listed, loaded back, exported and imported
// through the profile library of the back end. Every name shown here is put into the page as
// text, never as markup.
(function () {
  'use strict';

  const NOTICE_MS = 6000;
  const EMPTY_LIST = 'No profiles yet. Save your current setup to create one.';
  const DASH = '—';

  let profileSummaries = [];
  let selectedProfileName = null;
  let activeProfileName = null;
  let noticeTimer = null;
  let bound = false;

  const el = (id) => document.getElementById(id);
  const state = () => window.AppState || {};
  const api = () => window.api || {};

  const { mod, invoke: call, status, present, isObject, copy, errorText } = window.ConsoleHelpers;

  // ---------------------------------------------------------------- formatting

  function formatProfileDateTime(iso) {
    if (!iso) return DASH;
    const date = new Date(iso);
    if (Number.isNaN(date.getTime())) return DASH;
    return date.toLocaleString(undefined, {
      weekday: 'short', year: 'numeric', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit',
    });
  }

  function transitionText(transitions) {
    if (!isObject(transitions)) return DASH;
    const pick = (value) => (typeof value === 'string' && value ? value : null);
    const intro = pick(transitions.intro) || pick(transitions.type) || 'fade';
    const outro = pick(transitions.outro) || pick(transitions.type) || 'fade';
    return intro === outro ? intro : `${outro} → ${intro}`;
  }

  function stylesOutput(s) {
    return isObject(s.styles) && isObject(s.styles.output) ? s.styles.output : {};
  }

  function topOutput(s) {
    return isObject(s.output) ? s.output : {};
  }

  function firstPresent(...values) {
    return values.find(present);
  }

  function displayTarget(s) {
    const id = firstPresent(s.displayId, stylesOutput(s).displayId, topOutput(s).displayId);
    if (!present(id)) return 'None';
    if (id === 'virtual') return 'Virtual output window';
    // A display id means nothing to the operator: the display's name from the display box when
    // this computer has seen it, and whether it is connected now (a profile from another venue
    // names a display that never is).
    const label = call('Settings', 'displayLabel', id);
    if (!label) return 'A display not connected here';
    return call('Settings', 'displayConnected', id) ? label : `${label} (not connected)`;
  }

  function onOff(value) {
    return value ? 'On' : 'Off';
  }

  function formatSummaryItems(s) {
    const summary = isObject(s) ? s : {};
    const book = summary.lastBookId || DASH;
    const position = present(summary.lastChapter) && present(summary.lastVerse)
      ? `${book} ${summary.lastChapter}:${summary.lastVerse}` : book;
    let size = DASH;
    const styled = stylesOutput(summary);
    if (Number(summary.outputWidth) && Number(summary.outputHeight)) size = `${summary.outputWidth}×${summary.outputHeight}`;
    else if (Number(styled.width)) size = `${styled.width}×${styled.height}`;
    const transition = isObject(summary.styles) && present(summary.styles.transitions)
      ? transitionText(summary.styles.transitions) : (summary.transition || DASH);
    const bookmarks = Array.isArray(summary.bookmarks) ? summary.bookmarks.length : (summary.bookmarkCount || 0);
    return [
      ['Translation', summary.translationId || DASH],
      ['Last position', position],
      ['Output size', size],
      ['Target display', displayTarget(summary)],
      ['NDI', onOff(firstPresent(summary.ndiEnabled, styled.ndi, topOutput(summary).ndi))],
      ['Chroma key', onOff(firstPresent(summary.chromaEnabled, styled.chroma, topOutput(summary).chroma))],
      ['Transition', transition],
      ['Go straight to live', summary.goStraightToLive ? 'Yes' : 'No'],
      ['Show version in reference', summary.showTranslationShortNameInReference ? 'Yes' : 'No'],
      ['Bookmarks', String(bookmarks)],
      ['Saved', formatProfileDateTime(summary.savedAt || summary.createdAt)],
      ['Last updated', formatProfileDateTime(summary.updatedAt || summary.savedAt || summary.createdAt)],
    ];
  }

  function renderSummaryGrid(container, summary) {
    if (!container) return;
    container.textContent = '';
    if (!summary) return;
    for (const [label, value] of formatSummaryItems(summary)) {
      const item = document.createElement('div');
      item.className = 'profile-summary-item';
      const l = document.createElement('div');
      l.className = 'profile-summary-label';
      l.textContent = label;
      const v = document.createElement('div');
      v.className = 'profile-summary-value';
      v.textContent = value;
      item.append(l, v);
      container.appendChild(item);
    }
  }

  // ---------------------------------------------------------------- list and detail

  function summaryOf(name) {
    return profileSummaries.find((s) => s && s.name === name) || null;
  }

  function renderProfileList() {
    const list = el('profile-list');
    if (!list) return;
    const search = el('profile-search');
    const needle = search ? search.value.trim().toLowerCase() : '';
    const shown = profileSummaries.filter((s) => s && typeof s.name === 'string'
      && (!needle || s.name.toLowerCase().includes(needle)));
    list.textContent = '';
    if (!shown.length) {
      const empty = document.createElement('div');
      empty.className = 'profile-list-empty';
      empty.textContent = EMPTY_LIST;
      list.appendChild(empty);
      return;
    }
    for (const s of shown) {
      const card = document.createElement('button');
      card.type = 'button';
      card.className = 'profile-card';
      if (s.name === selectedProfileName) card.classList.add('selected');
      if (s.name === activeProfileName) card.classList.add('active-profile');
      card.dataset.profileName = s.name;

      const head = document.createElement('div');
      head.className = 'profile-card-head';
      const name = document.createElement('span');
      name.className = 'profile-card-name';
      name.textContent = s.name;
      head.appendChild(name);
      if (s.name === activeProfileName) {
        const badge = document.createElement('span');
        badge.className = 'profile-badge';
        badge.textContent = 'Active';
        head.appendChild(badge);
      }

      const position = present(s.lastChapter) ? `${s.lastBookId} ${s.lastChapter}:${s.lastVerse}` : (s.lastBookId || DASH);
      const size = Number(s.outputWidth) ? `${s.outputWidth}×${s.outputHeight}` : DASH;
      const line = document.createElement('div');
      line.className = 'profile-card-meta';
      line.textContent = [s.translationId || DASH, position, size].join(' · ');
      const date = document.createElement('div');
      date.className = 'profile-card-date';
      date.textContent = formatProfileDateTime(s.updatedAt || s.savedAt);
      card.append(head, line, date);
      list.appendChild(card);
    }
  }

  function showProfileDetail(summary) {
    const empty = el('profile-detail-empty');
    const content = el('profile-detail-content');
    if (empty) empty.hidden = true;
    if (content) content.hidden = false;
    const box = el('profile-name');
    if (box) box.value = summary && typeof summary.name === 'string' ? summary.name : '';
    renderSummaryGrid(el('profile-summary'), summary || null);
  }

  // Marks the card in place: redrawing the list between the two clicks of a double click would
  // take the second click away from the card the first one hit.
  function selectProfile(name) {
    selectedProfileName = name;
    showProfileDetail(summaryOf(name));
    const cards = document.querySelectorAll('#profile-list .profile-card');
    if (!cards.length) renderProfileList();
    cards.forEach((card) => card.classList.toggle('selected', card.dataset.profileName === name));
  }

  function setActiveProfile(name) {
    activeProfileName = typeof name === 'string' && name ? name : null;
    renderProfileList();
  }

  async function refreshProfiles() {
    const reply = await api().listProfileSummaries();
    profileSummaries = Array.isArray(reply) ? reply.filter(isObject) : [];
    if (selectedProfileName && !summaryOf(selectedProfileName)) {
      selectedProfileName = null;
      showProfileDetail(null);
    }
    renderProfileList();
    return profileSummaries;
  }

  function showProfileNotice(message, type) {
    const notice = el('profile-notice');
    if (!notice) return;
    notice.textContent = message;
    notice.className = `profile-notice profile-notice-${type || 'saved'}`;
    notice.hidden = false;
    if (noticeTimer) clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => {
      noticeTimer = null;
      notice.hidden = true;
    }, NOTICE_MS);
  }

  function failed(err, fallback) {
    const text = errorText(err, fallback);
    showProfileNotice(text, 'error');
    status(text);
  }

  function updateCurrentSessionSummary() {
    const s = state();
    const output = isObject(s.styles) && isObject(s.styles.output) ? s.styles.output : {};
    renderSummaryGrid(el('current-session-summary'), {
      translationId: s.translationId,
      lastBookId: s.lastBookName || s.lastBookId,
      lastChapter: s.lastChapter,
      lastVerse: s.lastVerse,
      outputWidth: output.width,
      outputHeight: output.height,
      displayId: output.displayId,
      ndiEnabled: output.ndi,
      chromaEnabled: output.chroma,
      transition: transitionText(isObject(s.styles) ? s.styles.transitions : null),
      goStraightToLive: s.goStraightToLive,
      showTranslationShortNameInReference: s.showTranslationShortNameInReference,
      bookmarks: s.bookmarks,
      styles: s.styles,
    });
  }

  // ---------------------------------------------------------------- gathering and applying

  function writeStyles(doc) {
    const settings = mod('Settings');
    if (settings) return settings.writeStyles(doc);
    return api().setStyles(doc);
  }

  async function gatherSessionProfile(name, existingProfile) {
    const s = state();
    const settings = mod('Settings');
    const form = settings ? settings.stylesFromForm() : s.styles;
    const styles = await writeStyles(form);
    if (isObject(styles)) s.styles = styles;
    const current = isObject(s.styles) ? s.styles : {};
    call('Renderer', 'applyProjectionStyles', current);
    call('Renderer', 'applyUiTheme', current.ui);
    const help = el('show-section-help-icons');
    const showSectionHelpIcons = help ? help.checked : false;
    await api().setAppState({ showSectionHelpIcons });
    const now = new Date().toISOString();
    return {
      name,
      translationId: s.translationId,
      translationShortName: s.translationShortName,
      lastBookId: s.lastBookId,
      lastBookName: s.lastBookName,
      lastChapter: s.lastChapter,
      lastVerse: s.lastVerse,
      goStraightToLive: s.goStraightToLive,
      showTranslationShortNameInReference: s.showTranslationShortNameInReference,
      showSectionHelpIcons,
      styles: copy(current),
      output: copy(current.output),
      bookmarks: copy(Array.isArray(s.bookmarks) ? s.bookmarks : []),
      createdAt: (isObject(existingProfile) && existingProfile.createdAt) || now,
      updatedAt: now,
      savedAt: now,
    };
  }

  function installedTranslation(id) {
    const list = Array.isArray(state().translations) ? state().translations : [];
    return list.find((t) => isObject(t) && t.id === id) || null;
  }

  function translationLabel(id) {
    const record = installedTranslation(id);
    return (record && (record.englishName || record.shortName)) || id;
  }

  // The workspace opens only places its Bible has: a book or chapter the profile names that is
  // not there is told, with the place shown instead.
  function positionProblem(p) {
    const s = state();
    const differs = (wanted, got) => present(wanted) && String(wanted) !== String(got);
    if (!differs(p.lastBookId, s.lastBookId) && !differs(p.lastChapter, s.lastChapter)
      && !differs(p.lastVerse, s.lastVerse)) return null;
    const book = p.lastBookName || p.lastBookId || s.lastBookName || s.lastBookId;
    const wanted = present(p.lastChapter) && present(p.lastVerse) ? `${book} ${p.lastChapter}:${p.lastVerse}` : book;
    const shown = `${s.lastBookName || s.lastBookId} ${s.lastChapter}:${s.lastVerse}`;
    return `${wanted} is not in ${translationLabel(s.translationId)}; ${shown} is shown`;
  }

  function setSwitch(id, on) {
    const box = el(id);
    if (box) box.checked = Boolean(on);
  }

  // The output choices a profile holds: a target only when it names one, and switches only when
  // they are switches. What it does not hold stays as it is: a profile never turns the projector
  // off or forgets the chosen display by leaving them out.
  function outputChoices(p) {
    const output = (isObject(p.styles) && isObject(p.styles.output) && p.styles.output)
      || (isObject(p.output) && p.output) || {};
    const named = present(output.displayId) && output.displayId !== '' ? output.displayId
      : (present(p.liveDisplayId) && p.liveDisplayId !== '' ? p.liveDisplayId : undefined);
    return {
      displayId: named,
      chroma: typeof output.chroma === 'boolean' ? output.chroma : undefined,
      ndi: typeof output.ndi === 'boolean' ? output.ndi : undefined,
    };
  }

  // The profile's styles without the target, which the display step stores once it is taken,
  // and without switches the profile does not hold.
  function stylesToApply(p, choices) {
    if (!isObject(p.styles)) return null;
    const styles = copy(p.styles);
    if (isObject(styles.output)) {
      delete styles.output.displayId;
      if (choices.chroma === undefined) delete styles.output.chroma;
      if (choices.ndi === undefined) delete styles.output.ndi;
    }
    return styles;
  }

  // Applies every part of a profile, one after the other; a part that cannot be applied (a
  // display of another venue, network video without its runtime) does not stop the others, and
  // the notice names each part that was left out. Answers {applied, missed}.
  async function applyProfile(profile, options = {}) {
    const p = isObject(profile) ? profile : {};
    const s = state();
    const missed = [];
    const step = async (what, work) => {
      try {
        // A step answers a sentence when it could not do its part.
        const problem = await work();
        if (typeof problem === 'string' && problem) missed.push(`${what} (${problem})`);
      } catch (err) {
        missed.push(`${what} (${errorText(err, 'failed')})`);
      }
    };

    // A profile made on another computer may name a Bible that is not installed here: the
    // current translation stays (the Bible box, the lists and the outputs keep working) and
    // the notice says so; the rest of the profile still applies.
    await step('translation', () => {
      const wanted = typeof p.translationId === 'string' ? p.translationId : '';
      if (!wanted || wanted === s.translationId) return null;
      const record = installedTranslation(wanted);
      if (!record) return `${wanted} is not installed; ${translationLabel(s.translationId)} is kept`;
      window.setCurrentTranslation(wanted, { translation: record });
      return null;
    });

    await step('position and switches', () => {
      if (present(p.lastBookId)) s.lastBookId = p.lastBookId;
      s.lastBookName = p.lastBookName || p.lastBookId || s.lastBookName;
      if (present(p.lastChapter)) s.lastChapter = p.lastChapter;
      if (present(p.lastVerse)) s.lastVerse = p.lastVerse;
      if (typeof p.goStraightToLive === 'boolean') s.goStraightToLive = p.goStraightToLive;
      if (typeof p.showTranslationShortNameInReference === 'boolean') {
        s.showTranslationShortNameInReference = p.showTranslationShortNameInReference;
      }
    });

    const choices = outputChoices(p);
    await step('styles', async () => {
      const styles = await writeStyles(stylesToApply(p, choices));
      if (isObject(styles)) s.styles = styles;
      call('Settings', 'populateStyleForm', s.styles, { force: true });
      call('Renderer', 'applyProjectionStyles', s.styles);
      call('Renderer', 'applyUiTheme', isObject(s.styles) ? s.styles.ui : null);
    });

    let outputMissed = false;
    await step('output display', async () => {
      if (choices.displayId === undefined) {
        await call('Settings', 'loadDisplays');
        return null;
      }
      const settings = mod('Settings');
      const choose = settings
        ? settings.chooseDisplay : (target) => api().setLiveDisplay(target);
      const reply = await choose(choices.displayId);
      const ok = !(reply && reply.ok === false);
      await call('Settings', 'loadDisplays', ok ? choices.displayId : (reply && present(reply.displayId) ? reply.displayId : null));
      call('Settings', 'updateLiveOutputButton', reply);
      if (!ok) {
        outputMissed = true;
        if (reply && reply.declined) return 'the console stays where it is';
        return (reply && reply.error) || 'not applied';
      }
      return null;
    });
    if (choices.chroma !== undefined) {
      await step('chroma key', () => {
        setSwitch('chroma-toggle', choices.chroma);
        api().toggleChroma(choices.chroma);
      });
    }
    if (choices.ndi !== undefined) {
      await step('NDI', async () => {
        const wanted = choices.ndi;
        setSwitch('ndi-toggle', wanted);
        let reply;
        try {
          reply = await api().toggleNdi(wanted);
        } catch (err) {
          reply = { ok: false, error: errorText(err, 'NDI failed') };
        }
        await call('Settings', 'updateNdiStatus');
        if (reply && reply.ok === false) {
          setSwitch('ndi-toggle', false);
          outputMissed = true;
          return reply.error || 'NDI failed';
        }
        return null;
      });
    }
    // What could not be switched on is not stored as on.
    if (outputMissed) {
      await step('output settings', () => call('Settings', 'applyStylesFromForm'));
    }

    if (present(p.showSectionHelpIcons)) {
      await step('help icons', async () => {
        setSwitch('show-section-help-icons', p.showSectionHelpIcons === true);
        call('Help', 'setSectionHelpIconsVisible', p.showSectionHelpIcons === true);
        await api().setAppState({ showSectionHelpIcons: p.showSectionHelpIcons === true });
      });
    }

    await step('workspace', async () => {
      const picker = s.translationSelect;
      if (picker && typeof picker.setValue === 'function') picker.setValue(s.translationId, true);
      const chapter = el('chapter-input');
      if (chapter && present(p.lastChapter)) chapter.value = String(p.lastChapter);
      const verse = el('verse-input');
      if (verse && present(p.lastVerse)) verse.value = String(p.lastVerse);
      call('Home', 'applyGoLiveUi', s.goStraightToLive);
      setSwitch('show-translation-short-name', s.showTranslationShortNameInReference);
      // The book list of the profile's translation, with its book in the book box and the quick
      // field, so that Go goes where the verse list is. Nothing is sent to preview or live.
      const home = mod('Home');
      if (home) await home.loadBooksForTranslation({ refreshOutputs: false });
      else await call('Home', 'loadChapterVerses');
    });
    await step('position', () => positionProblem(p));
    await step('bookmarks', () => call('Bookmarks', 'setBookmarks', Array.isArray(p.bookmarks) ? p.bookmarks : []));
    await step('live references', () => call('Home', 'refreshReferenceDisplay'));
    // The profile was written into the settings by the back end: the whole session goes, so
    // that what the console shows is what they hold.
    await step('saving the session', () => window.saveAppState({ whole: true }));
    updateCurrentSessionSummary();

    const name = typeof p.name === 'string' ? p.name.trim() : '';
    activeProfileName = name || null;
    selectedProfileName = name || null;
    showProfileDetail(summaryOf(name) || null);
    renderProfileList();
    const verb = options.imported ? 'imported' : 'loaded';
    const date = formatProfileDateTime(p.updatedAt || p.savedAt);
    const saved = options.imported ? '' : ` · last saved ${date}`;
    if (missed.length) {
      showProfileNotice(`Profile ${verb}: ${name}${saved}. Not applied: ${missed.join('; ')}.`, 'warning');
      status(`Profile ${verb}: ${name}, except ${missed.map((m) => m.split(' (')[0]).join(', ')}`);
    } else {
      showProfileNotice(`Profile ${verb}: ${name}${saved}`, 'loaded');
      status(`Profile ${verb}: ${name}`);
    }
    return { applied: missed.length === 0, missed };
  }

  async function loadProfileByName(raw) {
    const name = String(raw === undefined || raw === null ? '' : raw).trim();
    if (!name) {
      status('Enter a profile name');
      return null;
    }
    const reply = await api().loadProfile(name);
    if (reply && reply.ok === false) {
      await refreshProfiles().catch(() => {});
      const text = reply.error || `Profile not found: ${name}`;
      showProfileNotice(text, 'error');
      status(text);
      return null;
    }
    const profile = reply && isObject(reply.profile) ? reply.profile : reply;
    return applyProfile(profile);
  }

  async function saveProfileByName(raw) {
    const name = String(raw === undefined || raw === null ? '' : raw).trim();
    if (!name) {
      status('Enter a profile name');
      return null;
    }
    let existing = null;
    try {
      const reply = await api().loadProfile(name);
      if (reply && reply.ok !== false) existing = isObject(reply.profile) ? reply.profile : reply;
    } catch (_) {
      existing = null;
    }
    const doc = await gatherSessionProfile(name, existing);
    const reply = await api().saveProfile(doc);
    const saved = reply && isObject(reply.profile) ? reply.profile : doc;
    await refreshProfiles();
    selectedProfileName = name;
    setActiveProfile(name);
    showProfileDetail(summaryOf(name));
    const text = `Profile saved: ${name} · ${formatProfileDateTime(saved.savedAt || saved.updatedAt)}`;
    showProfileNotice(text, 'saved');
    status(text);
    return saved;
  }

  // ---------------------------------------------------------------- buttons

  const typedName = () => {
    const box = el('profile-name');
    return box ? box.value.trim() : '';
  };

  async function onDelete() {
    const name = selectedProfileName;
    if (!name) return;
    await api().deleteProfile(name);
    if (activeProfileName === name) activeProfileName = null;
    selectedProfileName = null;
    showProfileDetail(null);
    await refreshProfiles();
    status(`Profile deleted: ${name}`);
  }

  async function onExport() {
    const name = selectedProfileName || typedName();
    if (!name) return;
    await api().exportProfile(name);
  }

  async function importedProfile(reply) {
    await refreshProfiles();
    const profile = reply && isObject(reply.profile) ? reply.profile : {};
    return applyProfile(profile, { imported: true });
  }

  async function onImport() {
    let reply = await api().importProfile();
    if (reply && reply.exists && reply.token) {
      const ask = window.appConfirm;
      const yes = await ask(`A profile named “${reply.name}” already exists. Replace it with the imported file?`,
        { ok: 'Replace', danger: true });
      if (!yes) {
        status('Import cancelled');
        return;
      }
      reply = await api().importProfile({ replace: reply.token });
    }
    if (reply && reply.ok) await importedProfile(reply);
  }

  // Runs a button's action; a refusal from the back end is shown, not swallowed.
  function guarded(action, fallback) {
    return () => {
      Promise.resolve().then(action).catch((err) => failed(err, fallback));
    };
  }

  function bindEvents() {
    if (bound) return;
    bound = true;
    const on = (id, event, handler) => {
      const element = el(id);
      if (element) element.addEventListener(event, handler);
    };
    const list = el('profile-list');
    if (list) {
      list.addEventListener('click', (event) => {
        const card = event.target.closest('.profile-card');
        if (card) selectProfile(card.dataset.profileName);
      });
      list.addEventListener('dblclick', (event) => {
        const card = event.target.closest('.profile-card');
        if (card) guarded(() => loadProfileByName(card.dataset.profileName), 'The profile could not be loaded.')();
      });
    }
    on('profile-search', 'input', () => renderProfileList());
    on('load-profile-btn', 'click', guarded(() => {
      const name = selectedProfileName || typedName();
      return name ? loadProfileByName(name) : null;
    }, 'The profile could not be loaded.'));
    const save = guarded(() => saveProfileByName(typedName() || selectedProfileName || ''), 'The profile could not be saved.');
    on('save-profile-btn', 'click', save);
    on('save-current-profile-btn', 'click', save);
    on('delete-profile-btn', 'click', guarded(onDelete, 'The profile could not be deleted.'));
    on('export-profile-btn', 'click', guarded(onExport, 'The profile could not be exported.'));
    on('import-profile-btn', 'click', guarded(onImport, 'The profile could not be imported.'));
    const tab = document.querySelector('#main-tabs [data-bs-target="#tab-profiles"]');
    if (tab) {
      tab.addEventListener('shown.bs.tab', () => {
        updateCurrentSessionSummary();
        refreshProfiles().catch((err) => console.error('Listing the profiles failed:', err));
      });
    }
  }

  async function initProfiles() {
    bindEvents();
    showProfileDetail(null);
    updateCurrentSessionSummary();
    await refreshProfiles();
  }

  window.Profiles = {
    initProfiles,
    refreshProfiles,
    updateCurrentSessionSummary,
    setActiveProfile,
    applyProfile,
    gatherSessionProfile,
    formatProfileDateTime,
    formatSummaryItems,
    transitionText,
    loadProfileByName,
    saveProfileByName,
    getActiveProfileName: () => activeProfileName,
    getSelectedProfileName: () => selectedProfileName,
  };
  window.applyProfile = applyProfile;
})();
