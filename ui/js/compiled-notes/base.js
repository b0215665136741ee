// The "Compiled notes" tab of the AI panel: one note written during the service and the list of
// saved notes. With "Write notes from voice" on, new entries of the session activity log are
// merged in as plain lines, or handed to the local AI (at most every 30 s) to write them in.
// Summarise and Revise keep the original notes underneath the AI's text.
//
// Note text and titles come from the operator and from a language model: they are drawn as
// text (references become buttons through Home.linkifyNoteReferences, which escapes the rest).
//
// Shared by the parts of the tab: small helpers, the note being written, the saved notes and
// the entries of the session activity log.
(function (W) {
  'use strict';

  const QUIET_MS = 4000;
  const MAX_WAIT_MS = 20000;
  const AI_INTERVAL_MS = 30000;
  const MAX_SAVED = 50;
  const SECTION_TITLES = ['Scriptures referenced', 'Topics and searches', 'Commentary and key points', 'Other notes'];
  const REVISE_DEFAULT = 'Improve clarity and flow while keeping every scripture reference.';
  const REJECTED = 'The AI note did not match what was said, so your plain notes were kept.';

  const S = () => window.AppState || {};
  const el = (id) => document.getElementById(id);
  const home = () => window.Home || {};
  const blank = (text) => !String(text === null || text === undefined ? '' : text).trim();

  const { status, errorText } = window.ConsoleHelpers;

  function callHome(member, ...args) {
    const fn = home()[member];
    return typeof fn === 'function' ? fn(...args) : undefined;
  }

  function escapeHtml(text) {
    return String(text === null || text === undefined ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  // ---------------------------------------------------------------- state

  // The note being written and the saved notes, shared by the parts.
  const notes = {
    text: '',
    title: '',
    activeId: null,
    saved: [],
    // Increased whenever the note is replaced, so an answer that started before can tell it is stale.
    revision: 0,
    // While Summarise or Revise waits for the AI: the message beside the spinner, else false.
    aiBusy: false,
    subtab: 'note',
  };
  // The activity-log entries already in the note.
  const merged = new Set();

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

  // Resolves once the settings hold the notes; rejects with the store's sentence when they were
  // not stored. Callers that only tidy up (a new note, a note continued or deleted) tell the
  // refusal in the status line (writeNotesStateTold); Save tells it where it was pressed.
  function writeNotesState() {
    S().savedCompiledNotes = notes.saved;
    S().activeCompiledNoteId = notes.activeId;
    const api = window.api;
    if (!api) return Promise.reject(new Error('The connection to the application is not available.'));
    return Promise.resolve(api.setAppState({ savedCompiledNotes: notes.saved, activeCompiledNoteId: notes.activeId }));
  }

  function writeNotesStateTold() {
    return writeNotesState().catch((err) => {
      status(errorText(err, 'Your notes could not be saved.'));
    });
  }

  Object.assign(W, { QUIET_MS, MAX_WAIT_MS, AI_INTERVAL_MS, MAX_SAVED, SECTION_TITLES,
    REVISE_DEFAULT, REJECTED, S, el, home, blank, status, callHome, escapeHtml, errorText, notes, merged,
    notesFromVoice, listening, entryKey, logEntries, markLogMerged, writeNotesState, writeNotesStateTold });
})((function () {
  // The parts' own table rides on window.CompiledNotes, hidden from its members.
  if (!window.CompiledNotes || typeof window.CompiledNotes !== 'object') window.CompiledNotes = {};
  if (!Object.prototype.hasOwnProperty.call(window.CompiledNotes, 'parts')) {
    Object.defineProperty(window.CompiledNotes, 'parts', { value: {} });
  }
  return window.CompiledNotes.parts;
})());
