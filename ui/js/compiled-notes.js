// The "Compiled notes" tab of the AI panel: one note written during the service and the list of
// saved notes. With "Write notes from voice" on, new entries of the session activity log are
// merged in as plain lines, or handed to the local AI (at most every 30 s) to write them in.
// Summarise and Revise keep the original notes underneath the AI's text.
//
// Note text and titles come from the operator and from a language model: they are drawn as
// text (references become buttons through Home.linkifyNoteReferences, which escapes the rest).
(function () {
  'use strict';

  const QUIET_MS = 4000;
  const MAX_WAIT_MS = 20000;
  const AI_INTERVAL_MS = 30000;
  const MAX_SAVED = 50;
  const SECTION_TITLES = ['Scriptures referenced', 'Topics and searches', 'Commentary and key points', 'Other notes'];
  const REVISE_DEFAULT = 'Improve clarity and flow while keeping every scripture reference.';

  const S = () => window.AppState || {};
  const el = (id) => document.getElementById(id);
  const home = () => window.Home || {};
  const blank = (text) => !String(text === null || text === undefined ? '' : text).trim();

  function status(text) {
    if (typeof window.setStatus === 'function') window.setStatus(text);
  }

  function callHome(member, ...args) {
    const fn = home()[member];
    return typeof fn === 'function' ? fn(...args) : undefined;
  }

  function escapeHtml(text) {
    return String(text === null || text === undefined ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function errorText(err, fallback) {
    if (typeof err === 'string' && err) return err;
    if (err && typeof err.message === 'string' && err.message) return err.message;
    return fallback;
  }

  // ---------------------------------------------------------------- state

  let noteText = '';
  let noteTitle = '';
  let activeId = null;
  let saved = [];
  // Increased whenever the note is replaced, so an answer that started before can tell it is stale.
  let revision = 0;
  const merged = new Set();
  let updating = false;
  let updateAgain = false;
  let firstRequestAt = 0;
  let lastAiAt = null;
  let aiBusy = false;
  let timer = null;
  let bound = false;
  let subtab = 'note';

  const notesFromVoice = () => Boolean(S().aiSessionSummaryEnabled);
  const listening = () => Boolean(S().audioReadScriptureEnabled || S().audioVoiceSearchEnabled);

  function entryKey(entry) {
    const ts = Number(entry && entry.ts);
    if (ts > 1e12) return [entry.kind, ts, entry.text].join('|');
    return [entry.kind, entry.reference || '', entry.text].join('|');
  }

  function logEntries() {
    const list = callHome('getSessionSummaryEntries');
    const oldestFirst = (Array.isArray(list) ? list : []).slice().reverse();
    return oldestFirst
      .map((entry, position) => ({ entry, position }))
      .sort((a, b) => (Number(a.entry.ts) || 0) - (Number(b.entry.ts) || 0) || a.position - b.position)
      .map(({ entry }) => entry);
  }

  function markLogMerged() {
    merged.clear();
    for (const entry of logEntries()) merged.add(entryKey(entry));
  }

  function writeNotesState() {
    S().savedCompiledNotes = saved;
    S().activeCompiledNoteId = activeId;
    const api = window.api;
    if (!api || typeof api.setAppState !== 'function') return;
    Promise.resolve(api.setAppState({ savedCompiledNotes: saved, activeCompiledNoteId: activeId })).catch(() => {});
  }

  // ---------------------------------------------------------------- merging activity into the text

  function titleCase(text) {
    return String(text || '').trim().split(/\s+/).filter(Boolean).map((word, i) => {
      const lower = word.toLowerCase();
      if (i > 0 && (lower === 'of' || lower === 'the' || lower === 'and')) return lower;
      return word.charAt(0).toUpperCase() + word.slice(1);
    }).join(' ');
  }

  function noteReady(entry) {
    const e = { ...entry };
    if (e.kind === 'scripture' && e.bookName && e.chapter) {
      e.text = `${titleCase(e.bookName)} ${e.chapter}${e.verse ? `:${e.verse}` : ''}`;
    } else if (e.kind === 'scripture' && e.reference) {
      e.text = e.reference;
    } else if (e.kind === 'finding' && e.query) {
      return { ...e, kind: 'search', searchMode: 'ai', bookName: null, query: `${e.query} (top result ${titleCase(e.text)})` };
    }
    return e;
  }

  function plainReference(entry) {
    const raw = entry.reference || String(entry.text || '').split('—')[0];
    return String(raw).replace(/\s*\([^)]*\)\s*$/, '').trim().toLowerCase();
  }

  function sectionTitleOf(line) {
    const key = String(line).trim().replace(/:$/, '').trim().toLowerCase();
    return SECTION_TITLES.find((t) => t.toLowerCase() === key) || null;
  }

  function splitSections(text) {
    const parts = [{ title: null, heading: null, lines: [] }];
    for (const line of String(text).split('\n')) {
      const title = sectionTitleOf(line);
      if (title) parts.push({ title, heading: line.trim(), lines: [] });
      else parts[parts.length - 1].lines.push(line);
    }
    return parts;
  }

  const lineKey = (line) => String(line).trim().replace(/^[-•*]\s*/, '').toLowerCase();

  function trimBlankLines(lines) {
    let start = 0;
    let end = lines.length;
    while (start < end && blank(lines[start])) start += 1;
    while (end > start && blank(lines[end - 1])) end -= 1;
    return lines.slice(start, end);
  }

  function mergeEntriesIntoText(text, entries) {
    const current = String(text || '');
    const lower = current.toLowerCase();
    const rest = (Array.isArray(entries) ? entries : []).map(noteReady).filter((e) => {
      if (e.kind === 'scripture' || (e.kind === 'finding' && e.bookName)) {
        const ref = plainReference(e);
        return !(ref && lower.includes(ref));
      }
      return true;
    });
    const format = home().formatLocalSessionSummary;
    const addition = rest.length && typeof format === 'function' ? String(format(rest) || '') : '';
    if (blank(addition)) return current;
    if (blank(current)) return addition;
    const parts = splitSections(current);
    const present = new Set(current.split('\n').map(lineKey).filter(Boolean));
    for (const section of splitSections(addition)) {
      const lines = section.lines.filter((line) => !blank(line) && !present.has(lineKey(line)));
      if (!lines.length) continue;
      lines.forEach((line) => present.add(lineKey(line)));
      const target = parts.find((p) => p.title === section.title);
      if (target) target.lines = trimBlankLines(target.lines).concat(lines);
      else parts.push({ title: section.title, heading: section.heading, lines });
    }
    return parts.map((p) => {
      const lines = trimBlankLines(p.lines);
      if (p.title === null) return lines.join('\n');
      return [p.heading || p.title, ...lines].join('\n');
    }).filter((part) => !blank(part)).join('\n\n');
  }

  // ---------------------------------------------------------------- automatic updates

  function scheduleRefresh() {
    if (!notesFromVoice() || !listening()) return;
    const now = Date.now();
    if (!firstRequestAt) firstRequestAt = now;
    const wait = Math.max(0, Math.min(QUIET_MS, firstRequestAt + MAX_WAIT_MS - now));
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      refreshFromActivity();
    }, wait);
  }

  function showUpdating(on) {
    const line = el('compiled-notes-updating');
    if (line) line.hidden = !on;
  }

  async function refreshFromActivity() {
    if (!notesFromVoice()) return;
    if (updating) {
      updateAgain = true;
      return;
    }
    firstRequestAt = 0;
    const fresh = logEntries().filter((e) => !merged.has(entryKey(e)));
    if (!fresh.length) return;
    updating = true;
    const startRevision = revision;
    const startText = noteText.trim();
    showUpdating(true);
    let next = null;
    try {
      const now = Date.now();
      const api = window.api;
      if ((lastAiAt === null || now - lastAiAt >= AI_INTERVAL_MS) && api && typeof api.summarizeSession === 'function') {
        lastAiAt = now;
        const request = { entries: fresh };
        if (startText) request.existingNote = startText;
        request.translationId = S().translationId;
        const reply = await api.summarizeSession(request);
        if (reply && reply.ok && !blank(reply.summary) && revision === startRevision && noteText.trim() === startText) {
          const missing = new Set(Array.isArray(reply.missingEntries) ? reply.missingEntries.map(Number) : []);
          next = mergeEntriesIntoText(String(reply.summary).trim(), fresh.filter((_, i) => missing.has(i)));
        }
      }
    } catch (err) {
      console.error('Writing the notes with AI failed:', err);
    } finally {
      updating = false;
      if (revision === startRevision) {
        noteText = next !== null ? next : mergeEntriesIntoText(noteText, fresh);
        fresh.forEach((e) => merged.add(entryKey(e)));
        renderNoteBody();
      }
      showUpdating(false);
      if (updateAgain) {
        updateAgain = false;
        scheduleRefresh();
      }
    }
  }

  // ---------------------------------------------------------------- adding scripture

  function lineReference(line) {
    const m = String(line).match(/^-\s+(.*?)\s*—/);
    return (m ? m[1] : String(line)).trim();
  }

  const ORIGINAL_HEADING = 'Original notes';

  // The original part: everything after the last "Original notes" line that follows a blank line.
  function splitOriginal(text) {
    const lines = String(text).split('\n');
    for (let i = lines.length - 1; i >= 1; i -= 1) {
      if (lines[i].trim() === ORIGINAL_HEADING && blank(lines[i - 1])) {
        return { head: lines.slice(0, i + 1).join('\n'), original: lines.slice(i + 1).join('\n') };
      }
    }
    return null;
  }

  function appendScriptureLines(text, lines) {
    if (blank(text)) return ['Scriptures referenced', ...lines].join('\n');
    const body = String(text).replace(/\s+$/, '');
    if (/^scriptures referenced/im.test(body)) return [body, ...lines].join('\n');
    return `${body}\n\nScriptures referenced\n${lines.join('\n')}`;
  }

  function addLines(lines) {
    const kept = lines.filter((line) => !noteText.includes(lineReference(line)));
    if (!kept.length) {
      status('Scripture already in this note.');
      return false;
    }
    const parts = splitOriginal(noteText);
    noteText = parts ? `${parts.head}\n${appendScriptureLines(parts.original, kept)}` : appendScriptureLines(noteText, kept);
    renderNoteBody();
    showCompiledNotesPanel();
    switchCompiledNotesSubtab('note');
    status(kept.length === 1 ? 'Scripture added to note.' : `${kept.length} scriptures added to note.`);
    return true;
  }

  function scriptureLine(verse, translationId) {
    const payload = callHome('versePayloadForNote', verse, translationId) || {};
    let reference = String(payload.reference || '').trim();
    if (!reference && typeof window.formatBibleReference === 'function') {
      reference = String(window.formatBibleReference(payload.bookName || verse.bookName, payload.chapter || verse.chapterNumber,
        payload.verse || verse.verse, payload.translationShortName) || '').trim();
    }
    const plain = window.ScriptureText && typeof window.ScriptureText.plainScriptureText === 'function'
      ? window.ScriptureText.plainScriptureText(payload.text || verse.text || '') : String(payload.text || verse.text || '');
    const text = String(plain).trim();
    if (reference && text) return `- ${reference} — ${text}`;
    if (reference) return `- ${reference}`;
    if (text) return `- ${text}`;
    return '';
  }

  function addVerseToNote(verse, translationId) {
    if (!verse) {
      status('No verse to add.');
      return false;
    }
    const line = scriptureLine(verse, translationId || S().translationId);
    if (!line) {
      status('Could not format verse for notes.');
      return false;
    }
    return addLines([line]);
  }

  async function addScriptureToNote(mode) {
    showCompiledNotesPanel();
    if (mode === 'bookmark') return false;
    let verse = null;
    if (mode === 'selected' || mode === 'auto') verse = callHome('getSelectedVerse') || null;
    if (!verse && (mode === 'position' || mode === 'auto')) verse = (await callHome('fetchVerseAtCurrentPosition')) || null;
    if (!verse) {
      status('Select a verse in the list, or navigate to a passage, then try again.');
      return false;
    }
    return addVerseToNote(verse, verse.translationId || S().translationId);
  }

  async function addBookmarkToNote(bookmark) {
    const verse = await callHome('fetchVerseFromBookmark', bookmark);
    if (!verse) {
      status('Could not load bookmarked verse.');
      return false;
    }
    return addVerseToNote(verse, bookmark.translationId || verse.translationId);
  }

  // ---------------------------------------------------------------- summarise and revise

  async function transformNote(mode) {
    const parts = splitOriginal(noteText);
    const original = (parts ? parts.original : noteText).trim();
    if (!original) {
      status('Nothing to summarize or revise yet.');
      return;
    }
    if (aiBusy) return;
    let instructions = '';
    if (mode === 'revise') {
      const answer = typeof window.appPrompt === 'function'
        ? await window.appPrompt('Revision instructions (optional):', REVISE_DEFAULT) : REVISE_DEFAULT;
      if (answer === null || answer === undefined || answer === false) return;
      instructions = String(answer).trim();
    }
    switchCompiledNotesSubtab('note');
    revision += 1;
    const startRevision = revision;
    aiBusy = true;
    const busy = mode === 'revise' ? 'Revising note with AI…' : 'Summarizing note with AI…';
    renderNoteBody({ busy });
    status(busy);
    try {
      const request = { text: original, mode };
      if (instructions) request.instructions = instructions;
      request.translationId = S().translationId;
      const reply = await window.api.transformCompiledNote(request);
      if (revision !== startRevision) return;
      if (reply && reply.ok && !blank(reply.text)) {
        const heading = mode === 'revise' ? 'Revised notes' : 'Summary';
        noteText = `${heading}\n${String(reply.text).trim()}\n\n${ORIGINAL_HEADING}\n${original}`;
        status(mode === 'revise' ? 'Note revised — original kept below.' : 'Note summarized — original kept below.');
      } else {
        status((reply && reply.error) || 'Note update failed.');
      }
    } catch (err) {
      if (revision === startRevision) status(errorText(err, 'Note update failed.'));
    } finally {
      aiBusy = false;
      renderNoteBody();
    }
  }

  // ---------------------------------------------------------------- notes commands

  function savedNote(id) {
    return saved.find((n) => n && n.id === id) || null;
  }

  function hasUnsavedChanges() {
    const copy = activeId ? savedNote(activeId) : null;
    if (copy) return copy.body !== noteText || String(copy.title || '') !== noteTitle;
    return !blank(noteText) || !blank(noteTitle);
  }

  async function confirm(message, ok) {
    if (typeof window.appConfirm !== 'function') return true;
    return Boolean(await window.appConfirm(message, { ok }));
  }

  async function startNewNote() {
    if (hasUnsavedChanges() && !(await confirm('Discard unsaved changes and start a new note?', 'Discard'))) return false;
    noteText = '';
    setTitle('');
    activeId = null;
    revision += 1;
    merged.clear();
    switchCompiledNotesSubtab('note');
    writeNotesState();
    renderAll();
    status('New note started — add a title and scriptures.');
    return true;
  }

  function newNoteId(now) {
    const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
    return `note-${now}-${random}`;
  }

  async function saveCurrentNote() {
    if (blank(noteText)) {
      status('Nothing to save yet.');
      return false;
    }
    const field = el('compiled-notes-title');
    let title = String((field && field.value) || '').trim() || noteTitle.trim();
    if (!title && typeof window.appPrompt === 'function') {
      const answer = await window.appPrompt('Name this note:', 'Session notes', { ok: 'Save' });
      title = answer === null || answer === undefined ? '' : String(answer).trim();
    }
    if (!title) {
      status('Save cancelled — enter a note title.');
      return false;
    }
    setTitle(title);
    const now = Date.now();
    const index = activeId ? saved.findIndex((n) => n && n.id === activeId) : -1;
    if (index >= 0) {
      saved[index] = { ...saved[index], title, body: noteText, updatedAt: now };
    } else {
      const id = newNoteId(now);
      saved.unshift({ id, title, body: noteText, createdAt: now, updatedAt: now });
      activeId = id;
    }
    saved = saved.slice(0, MAX_SAVED);
    writeNotesState();
    switchCompiledNotesSubtab('saved');
    renderAll();
    status('Note saved.');
    return true;
  }

  async function continueSavedNote(id) {
    const note = savedNote(id);
    if (!note) return false;
    if (activeId !== id && hasUnsavedChanges()
      && !(await confirm('Replace the current note with the selected saved note? Unsaved changes will be lost.', 'Replace'))) {
      return false;
    }
    noteText = String(note.body || '');
    setTitle(String(note.title || ''));
    activeId = id;
    revision += 1;
    markLogMerged();
    writeNotesState();
    showCompiledNotesPanel();
    switchCompiledNotesSubtab('note');
    renderAll();
    status(`Continuing: ${note.title || 'Untitled note'}`);
    if (notesFromVoice()) scheduleRefresh();
    return true;
  }

  async function deleteSavedNote(id) {
    const note = savedNote(id);
    if (!note) return false;
    if (!(await confirm(`Delete saved note "${note.title || 'Untitled note'}"?`, 'Delete'))) return false;
    saved = saved.filter((n) => n !== note);
    if (activeId === id) {
      activeId = null;
      noteText = '';
      setTitle('');
      revision += 1;
    }
    writeNotesState();
    renderAll();
    status('Saved note deleted.');
    return true;
  }

  async function copyNotes() {
    const shown = (el('compiled-notes-body') && hasNoteText() ? el('compiled-notes-body').textContent : '') || '';
    const body = (noteText.length >= shown.length ? noteText : shown).trim();
    const text = [noteTitle.trim(), body].filter(Boolean).join('\n\n');
    if (!text) {
      status('Nothing to copy yet.');
      return false;
    }
    const attempts = [
      () => window.api.writeClipboardText(text),
      () => navigator.clipboard.writeText(text),
      () => {
        const area = document.createElement('textarea');
        area.value = text;
        area.setAttribute('readonly', '');
        area.style.position = 'fixed';
        area.style.opacity = '0';
        document.body.append(area);
        area.select();
        const ok = document.execCommand('copy');
        area.remove();
        if (!ok) throw new Error('copy refused');
      },
    ];
    for (const attempt of attempts) {
      try {
        await attempt();
        status('Notes copied to clipboard.');
        return true;
      } catch (_) { /* try the next way */ }
    }
    status('Could not copy notes.');
    return false;
  }

  function clearSessionActivityLog() {
    if (timer) {
      clearTimeout(timer);
      timer = null;
    }
    firstRequestAt = 0;
    revision += 1;
    merged.clear();
    callHome('clearSessionActivityLog');
    if (notesFromVoice()) scheduleRefresh();
    else status('Session activity log cleared.');
  }

  // ---------------------------------------------------------------- drawing

  const hasNoteText = () => !blank(noteText);

  function setTitle(title) {
    noteTitle = String(title || '').slice(0, 120);
    const field = el('compiled-notes-title');
    if (field && field.value !== noteTitle) field.value = noteTitle;
  }

  function setButtonsDisabled(disabled) {
    for (const id of ['compiled-notes-save-btn', 'compiled-notes-scripture-btn', 'compiled-notes-ai-btn', 'compiled-notes-more-btn']) {
      const button = el(id);
      if (button) button.disabled = disabled;
    }
  }

  function renderNoteBody(options = {}) {
    const box = el('compiled-notes-body');
    if (!box) return;
    const busy = options && options.busy;
    setButtonsDisabled(Boolean(busy) || aiBusy);
    if (busy) {
      const message = typeof busy === 'string' ? busy : 'Working…';
      box.innerHTML = '<div class="compiled-notes-busy"><span class="spinner-border spinner-border-sm" aria-hidden="true"></span>'
        + ` <span class="compiled-notes-busy-text">${escapeHtml(message)}</span></div>`
        + `<div class="compiled-notes-text compiled-notes-text--preview">${escapeHtml(noteText)}</div>`;
      return;
    }
    if (!hasNoteText()) {
      const voice = notesFromVoice()
        ? 'With “Write notes from voice” on, scriptures and searches from the service are added here as they happen.'
        : 'Turn on “Write notes from voice” below to fill this note from the service as it happens.';
      const panelOff = S().aiNotesPanelEnabled === false
        ? ' Enable “Show AI notes panel on Home” in Settings → AI System to use compiled notes.' : '';
      box.innerHTML = '<div class="compiled-notes-hint">'
        + '<p>Add scriptures with <strong>+ Scripture</strong> below or the ✎ button on a verse.</p>'
        + `<p>${escapeHtml(voice + panelOff)}</p></div>`;
      return;
    }
    const link = home().linkifyNoteReferences;
    const html = typeof link === 'function' ? link(noteText) : escapeHtml(noteText);
    box.innerHTML = `<div class="compiled-notes-text">${html}</div>`;
  }

  function timeLabel(ms) {
    const when = new Date(Number(ms) || 0);
    const today = new Date();
    if (when.toDateString() === today.toDateString()) return when.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
    return when.toLocaleDateString([], { month: 'short', day: 'numeric', year: 'numeric' });
  }

  function renderSavedList() {
    const list = el('compiled-notes-saved-list');
    const tab = el('compiled-notes-subtab-saved');
    if (tab) tab.textContent = saved.length ? `Saved (${saved.length})` : 'Saved';
    if (!list) return;
    list.textContent = '';
    if (!saved.length) {
      list.innerHTML = '<div class="compiled-notes-hint">No saved notes yet. Use <strong>Save</strong> to keep a note here.</div>';
      return;
    }
    const ordered = saved.slice().sort((a, b) => (Number(b.updatedAt) || 0) - (Number(a.updatedAt) || 0));
    for (const note of ordered) {
      const item = document.createElement('div');
      item.className = 'compiled-notes-saved-item';
      if (note.id === activeId) item.classList.add('active');
      item.dataset.noteId = note.id;
      const open = document.createElement('button');
      open.type = 'button';
      open.className = 'compiled-notes-saved-open';
      open.title = 'Continue this note';
      const title = document.createElement('span');
      title.className = 'compiled-notes-saved-title';
      title.textContent = blank(note.title) ? 'Untitled note' : note.title;
      const time = document.createElement('span');
      time.className = 'compiled-notes-saved-time';
      time.textContent = timeLabel(note.updatedAt);
      open.append(title, time);
      open.addEventListener('click', () => { continueSavedNote(note.id); });
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'compiled-notes-saved-delete';
      remove.title = 'Delete saved note';
      remove.setAttribute('aria-label', 'Delete saved note');
      remove.textContent = '×';
      remove.addEventListener('click', () => { deleteSavedNote(note.id); });
      item.append(open, remove);
      list.append(item);
    }
  }

  function renderScriptureMenu() {
    const menu = el('compiled-notes-scripture-menu');
    if (!menu) return;
    menu.textContent = '';
    const item = (label, onClick) => {
      const li = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'dropdown-item';
      button.textContent = label;
      button.addEventListener('click', onClick);
      li.append(button);
      menu.append(li);
    };
    item('Selected or current verse', () => { addScriptureToNote('auto'); });
    item('Selected verse only', () => { addScriptureToNote('selected'); });
    item('Current position only', () => { addScriptureToNote('position'); });
    const divider = document.createElement('li');
    divider.innerHTML = '<hr class="dropdown-divider">';
    menu.append(divider);
    const header = document.createElement('li');
    header.innerHTML = '<h6 class="dropdown-header">Bookmarks</h6>';
    menu.append(header);
    const bookmarks = Array.isArray(S().bookmarks) ? S().bookmarks : [];
    if (!bookmarks.length) {
      const none = document.createElement('li');
      none.innerHTML = '<span class="dropdown-item-text text-muted small">No bookmarks yet</span>';
      menu.append(none);
      return;
    }
    for (const b of bookmarks) {
      const label = b.reference || `${b.bookName || b.bookId || ''} ${b.chapter}:${b.verse}`;
      item(label, () => { showCompiledNotesPanel(); addBookmarkToNote(b); });
    }
  }

  function renderAll() {
    renderNoteBody();
    renderSavedList();
  }

  function switchCompiledNotesSubtab(name) {
    subtab = name === 'saved' ? 'saved' : 'note';
    const noteView = el('compiled-notes-note-view');
    const savedView = el('compiled-notes-saved-view');
    if (noteView) noteView.hidden = subtab !== 'note';
    if (savedView) savedView.hidden = subtab !== 'saved';
    for (const button of document.querySelectorAll('[data-notes-subtab]')) {
      const on = button.dataset.notesSubtab === subtab;
      button.classList.toggle('active', on);
      button.setAttribute('aria-selected', String(on));
    }
    if (subtab === 'saved') renderSavedList();
  }

  function ensurePanelVisible() {
    renderAll();
    switchCompiledNotesSubtab(subtab);
  }

  function showCompiledNotesPanel() {
    callHome('showAiSearchColumn');
    callHome('switchAiPanelTab', 'compiled-notes');
    ensurePanelVisible();
  }

  // ---------------------------------------------------------------- binding and start

  function bind() {
    if (bound) return;
    bound = true;
    const on = (id, event, handler) => {
      const element = el(id);
      if (element) element.addEventListener(event, handler);
    };
    on('compiled-notes-title', 'input', (event) => { noteTitle = String(event.target.value || '').slice(0, 120); });
    on('compiled-notes-save-btn', 'click', () => { saveCurrentNote(); });
    on('compiled-notes-summarize-btn', 'click', () => { transformNote('summarize'); });
    on('compiled-notes-revise-btn', 'click', () => { transformNote('revise'); });
    on('compiled-notes-new-btn', 'click', () => { startNewNote(); });
    on('compiled-notes-copy-btn', 'click', () => { copyNotes(); });
    on('compiled-notes-clear-log-btn', 'click', () => { clearSessionActivityLog(); });
    on('compiled-notes-scripture-btn', 'show.bs.dropdown', renderScriptureMenu);
    on('compiled-notes-scripture-btn', 'click', renderScriptureMenu);
    on('compiled-notes-body', 'click', (event) => {
      const button = event.target.closest('.ai-answer-ref');
      if (button) callHome('handleNoteReferenceClick', button);
    });
    for (const button of document.querySelectorAll('[data-notes-subtab]')) {
      button.addEventListener('click', () => switchCompiledNotesSubtab(button.dataset.notesSubtab));
    }
  }

  function init(appState) {
    const app = appState && typeof appState === 'object' ? appState : {};
    saved = (Array.isArray(app.savedCompiledNotes) ? app.savedCompiledNotes : [])
      .filter((n) => n && typeof n === 'object' && typeof n.id === 'string');
    const active = typeof app.activeCompiledNoteId === 'string' ? savedNote(app.activeCompiledNoteId) : null;
    noteText = active ? String(active.body || '') : '';
    setTitle(active ? String(active.title || '') : '');
    activeId = active ? active.id : null;
    markLogMerged();
    bind();
    renderScriptureMenu();
    switchCompiledNotesSubtab('note');
    renderAll();
  }

  window.CompiledNotes = {
    init,
    scheduleRefresh,
    refreshFromActivity,
    renderNoteBody,
    startNewNote,
    saveCurrentNote,
    continueSavedNote,
    deleteSavedNote,
    copyNotes,
    clearSessionActivityLog,
    hasContent: () => !blank(noteText) || !blank(noteTitle),
    hasSavedNotes: () => saved.length > 0,
    addVerseToNote,
    addScriptureToNote,
    summarizeNote: () => transformNote('summarize'),
    reviseNote: () => transformNote('revise'),
    showCompiledNotesPanel,
    ensurePanelVisible,
    switchCompiledNotesSubtab,
    getNoteText: () => noteText,
    mergeEntriesIntoText,
  };
})();
