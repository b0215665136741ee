// The compiled-notes screen on the page clock: when activity reaches the note (quiet time,
// longest wait, the AI at most every 30 s), merging by section, stale answers, Summarise and
// Revise with the original kept, the saved-notes cap, and adding verses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole } from './support/workspace-backend.mjs';
import { settle } from './support/transport.mjs';

openPerFile();

const VOICE = { aiSessionSummaryEnabled: true, audioReadScriptureEnabled: true, aiNotesPanelEnabled: true };

// Opens the console with the AI channels held, so each test answers them itself.
async function open(state = VOICE) {
  const { page, errors } = await openConsole(browser, server, { state, clock: true });
  await page.clock.pauseAt(new Date('2026-12-16T11:00:00Z'));
  await page.evaluate(() => {
    window.__ipc.held['summarize-session'] = true;
    window.__ipc.held['transform-compiled-note'] = true;
    window.__ipc.calls.length = 0;
  });
  return { page, errors };
}

const calls = (page, channel) => page.evaluate((ch) => window.__ipc.calls.filter((c) => c.channel === ch).map((c) => c.args[0]), channel);
const note = (page) => page.evaluate(() => window.CompiledNotes.getNoteText());
const heard = (page, kind, text, meta = {}) => page.evaluate(([k, t, m]) => window.Home.addAudioRecognitionEntry(k, t, m), [kind, text, meta]);
const scripture = (page, book, chapter, verse) => heard(page, 'Scripture', `${book} ${chapter}:${verse}`, { bookName: book, chapter, verse });

test('activity waits for 4 s of quiet but never more than 20 s, and the AI is asked at most every 30 s', async () => {
  const { page, errors } = await open();
  // Ten entries in quick succession: one update, 4 s after the last.
  for (let i = 1; i <= 10; i += 1) {
    await scripture(page, 'John', 3, i);
    await page.clock.runFor(200);
  }
  await page.clock.runFor(3700);
  assert.equal((await calls(page, 'summarize-session')).length, 0);
  await page.clock.runFor(200);
  const [first] = await calls(page, 'summarize-session');
  assert.equal(first.entries.length, 10);
  assert.deepEqual(Object.keys(first), ['entries', 'translationId']);
  assert.equal(await page.evaluate(() => document.getElementById('compiled-notes-updating').hidden), false);
  // The AI fails: the plain merge keeps every entry.
  await settle(page, 'summarize-session', { ok: false, error: 'The AI model is not installed.' });
  await page.waitForFunction(() => !window.__ipc.pending['summarize-session'].length && document.getElementById('compiled-notes-updating').hidden);
  const plain = await note(page);
  assert.ok(plain.startsWith('Scriptures referenced\n- John 3:1\n'), plain);
  assert.equal(plain.split('\n').length, 11);

  // Steady activity every 3 s: the next update comes 20 s after the first entry, and merges
  // plainly, since 30 s have not passed since the AI was asked.
  await page.evaluate(() => { window.__ipc.calls.length = 0; });
  for (let i = 0; i < 8; i += 1) {
    await heard(page, 'Search', `grace ${i}`, { query: `grace ${i}` });
    await page.clock.runFor(3000);
  }
  assert.match(await note(page), /Topics and searches\n- Bible search: grace 0\n/);
  assert.ok((await note(page)).includes('grace 6'));
  assert.ok(!(await note(page)).includes('grace 7'), 'the entry after the update waits for the next one');
  await page.clock.runFor(2000);
  assert.ok((await note(page)).includes('grace 7'));
  assert.equal((await calls(page, 'summarize-session')).length, 0);
  // 30 s after the first AI request the AI is asked again, with the note as it stands.
  await page.clock.runFor(5000);
  const beforeGrace8 = (await note(page)).trim();
  await heard(page, 'Search', 'grace 8', { query: 'grace 8' });
  await page.clock.runFor(4000);
  const [second] = await calls(page, 'summarize-session');
  assert.deepEqual(second.entries.map((e) => e.text), ['grace 8']);
  assert.equal(second.existingNote, beforeGrace8);
  assert.ok((await note(page)).includes('grace 8'), 'the entry is in the note while the AI works');
  assert.deepEqual(errors, []);
  await page.close();
});

test('an AI summary gets the entries it left out, under their sections and without repeats', async () => {
  const { page } = await open();
  await scripture(page, 'John', 3, 16);
  await heard(page, 'Search', 'hope', { query: 'hope', searchMode: 'ai' });
  await scripture(page, 'romans', 8, 28);
  await heard(page, 'Version', 'World English Bible (WEB)', {});
  await page.clock.runFor(4000);
  const [request] = await calls(page, 'summarize-session');
  assert.deepEqual(request.entries.map((e) => e.kind), ['scripture', 'search', 'scripture', 'version']);
  await settle(page, 'summarize-session', {
    ok: true,
    summary: 'Scriptures referenced\n- John 3:16 — God so loved the world\n\nCommentary and key points\n- God gives.\n',
    // The search and Romans were left out; John 3:16 is already in the summary.
    missingEntries: [0, 1, 2],
  });
  await page.waitForFunction(() => document.getElementById('compiled-notes-updating').hidden);
  assert.equal(await note(page), [
    'Scriptures referenced', '- John 3:16 — God so loved the world', '- Romans 8:28', '',
    'Commentary and key points', '- God gives.', '',
    'Topics and searches', '- Topic search: hope',
  ].join('\n'));
  // Drawn with its references as buttons, and the AI's text as text.
  assert.deepEqual(await page.$$eval('#compiled-notes-body .ai-answer-ref', (b) => b.map((x) => x.textContent)), ['John 3:16', 'Romans 8:28']);

  // A spoken reference already in the note adds nothing (merged plainly: the AI waits 30 s).
  await scripture(page, 'John', 3, 16);
  await page.clock.runFor(4000);
  assert.equal((await note(page)).match(/John 3:16/g).length, 1);
  await page.close();
});

test('an answer for a note that was replaced meanwhile is dropped and its entries wait', async () => {
  const { page } = await open();
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'GEN', bookName: 'Genesis', chapterNumber: 1, verse: 1, text: 'In the beginning' }, 'eng_kjv'));
  await scripture(page, 'John', 3, 16);
  await page.clock.runFor(4000);
  assert.equal((await calls(page, 'summarize-session')).length, 1);
  // The operator starts a new note (confirming the discard) while the AI writes.
  const started = page.evaluate(() => window.CompiledNotes.startNewNote());
  await page.click('.app-dialog button:has-text("Discard")');
  assert.equal(await started, true);
  await settle(page, 'summarize-session', { ok: true, summary: 'Summary of the old note\n- Genesis 1:1' });
  await page.waitForFunction(() => document.getElementById('compiled-notes-updating').hidden);
  assert.equal(await note(page), '');
  assert.equal(await page.textContent('#status-bar'), 'New note started — add a title and scriptures.');
  // The whole log counts as new for the new note: the next entry brings both in.
  await scripture(page, 'Romans', 8, 28);
  await page.clock.runFor(4000);
  assert.equal(await note(page), 'Scriptures referenced\n- John 3:16\n- Romans 8:28');
  await page.close();
});

test('Summarise and Revise keep the original underneath and send only the original part', async () => {
  const { page, errors } = await open({ ...VOICE, aiSessionSummaryEnabled: false });
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16, text: 'For God so \u001Eloved\u001F the world' }, 'eng_kjv'));
  const original = 'Scriptures referenced\n- John 3:16 (KJV) — For God so loved the world';
  assert.equal(await note(page), original.replace(' (KJV)', ''));

  const summarising = page.evaluate(() => window.CompiledNotes.summarizeNote());
  await page.waitForFunction(() => (window.__ipc.pending['transform-compiled-note'] || []).length === 1);
  assert.equal(await page.textContent('.compiled-notes-busy-text'), 'Summarizing note with AI…');
  assert.equal(await page.isDisabled('#compiled-notes-ai-btn'), true);
  await settle(page, 'transform-compiled-note', { ok: true, text: 'God loves <img src=x onerror="window.__xss=1"> the world.' });
  await summarising;
  const summarised = await note(page);
  assert.equal(summarised, `Summary\nGod loves <img src=x onerror="window.__xss=1"> the world.\n\nOriginal notes\n${original.replace(' (KJV)', '')}`);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#compiled-notes-body img').length), 0);
  assert.equal(await page.textContent('#status-bar'), 'Note summarized — original kept below.');

  // Revise: the prompt's default instructions, only the original part sent, the summary replaced.
  const revising = page.evaluate(() => window.CompiledNotes.reviseNote());
  await page.click('.app-dialog button:has-text("OK")');
  await page.waitForFunction(() => (window.__ipc.pending['transform-compiled-note'] || []).length === 1);
  const [, request] = await calls(page, 'transform-compiled-note');
  assert.deepEqual(request, { text: original.replace(' (KJV)', ''), mode: 'revise',
    instructions: 'Improve clarity and flow while keeping every scripture reference.', translationId: 'eng_kjv' });
  await settle(page, 'transform-compiled-note', { ok: true, text: 'Clearer notes.' });
  await revising;
  assert.equal(await note(page), `Revised notes\nClearer notes.\n\nOriginal notes\n${original.replace(' (KJV)', '')}`);

  // A failure leaves the note as it was and says why.
  const failing = page.evaluate(() => window.CompiledNotes.summarizeNote());
  await page.waitForFunction(() => (window.__ipc.pending['transform-compiled-note'] || []).length === 1);
  await settle(page, 'transform-compiled-note', { ok: false, error: 'The AI helper stopped unexpectedly.' });
  await failing;
  assert.ok((await note(page)).startsWith('Revised notes\nClearer notes.'));
  assert.equal(await page.textContent('#status-bar'), 'The AI helper stopped unexpectedly.');
  assert.equal(await page.isDisabled('#compiled-notes-save-btn'), false);

  // A verse already in the note, and an added verse going into the original part.
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16, text: 'x' }, 'eng_kjv'));
  assert.equal(await page.textContent('#status-bar'), 'Scripture already in this note.');
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'ROM', bookName: 'Romans', chapterNumber: 8, verse: 28, text: 'All things' }, 'eng_kjv'));
  assert.ok((await note(page)).endsWith('Original notes\nScriptures referenced\n- John 3:16 — For God so loved the world\n- Romans 8:28 — All things'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('an AI update that loses an earlier line is not used: the plain merge stays, with the rejection sentence', async () => {
  const { page } = await open();
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16, text: 'For God so loved' }, 'eng_kjv'));
  const operator = 'Scriptures referenced\n- John 3:16 — For God so loved';
  await scripture(page, 'Romans', 8, 28);
  await page.clock.runFor(4000);
  const [request] = await calls(page, 'summarize-session');
  assert.equal(request.existingNote, operator);
  const plain = `${operator}\n- Romans 8:28`;
  assert.equal(await note(page), plain, 'the spoken reference is in the note before the AI answers');
  await settle(page, 'summarize-session', { ok: true, summary: 'Scriptures referenced\n- John 3:16\n- Romans 8:28', missingEntries: [] });
  await page.waitForFunction(() => document.getElementById('compiled-notes-updating').hidden);
  assert.equal(await note(page), plain);
  assert.equal(await page.textContent('#status-bar'), 'The AI note did not match what was said, so your plain notes were kept.');

  // An answer that keeps every line and adds to them is used.
  await page.clock.runFor(30000);
  await scripture(page, 'Acts', 2, 38);
  await page.clock.runFor(4000);
  const [, second] = await calls(page, 'summarize-session');
  assert.equal(second.existingNote, plain);
  const written = `${plain}\n- Acts 2:38\n\nCommentary and key points\n- Repent and be baptised.`;
  await settle(page, 'summarize-session', { ok: true, summary: written, missingEntries: [] });
  await page.waitForFunction((w) => window.CompiledNotes.getNoteText() === w, written);
  await page.close();
});

test('while Summarise or Revise waits, the note stays in use and Cancel ends the AI step', async () => {
  const { page, errors } = await open();
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16, text: 'For God so loved' }, 'eng_kjv'));
  // Taken by the merge as already asked, so the spoken references below go in plainly.
  await scripture(page, 'John', 3, 16);
  await page.clock.runFor(4000);
  await settle(page, 'summarize-session', { ok: false, error: 'x' });
  await page.waitForFunction(() => document.getElementById('compiled-notes-updating').hidden);

  const summarising = page.evaluate(() => window.CompiledNotes.summarizeNote());
  await page.waitForFunction(() => (window.__ipc.pending['transform-compiled-note'] || []).length === 1);
  for (const id of ['save', 'scripture', 'more']) assert.equal(await page.isDisabled(`#compiled-notes-${id}-btn`), false, id);
  assert.equal(await page.isDisabled('#compiled-notes-ai-btn'), true);
  // A spoken reference and an added verse reach the note at once, and it can be saved.
  await page.clock.runFor(30000);
  await scripture(page, 'Romans', 8, 28);
  await page.clock.runFor(4000);
  assert.equal((await calls(page, 'summarize-session')).length, 1, 'no AI update queued behind the summary');
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'GEN', bookName: 'Genesis', chapterNumber: 1, verse: 1, text: 'In the beginning' }, 'eng_kjv'));
  const during = 'Scriptures referenced\n- John 3:16 — For God so loved\n- Romans 8:28\n- Genesis 1:1 — In the beginning';
  assert.equal(await note(page), during);
  assert.equal(await page.textContent('.compiled-notes-busy-text'), 'Summarizing note with AI…');
  await page.fill('#compiled-notes-title', 'Morning');
  await page.click('#compiled-notes-save-btn');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Note saved.');
  // Saved while the AI works: the note stays in view with the running request and its Cancel.
  assert.equal(await page.isVisible('#compiled-notes-note-view .compiled-notes-busy-text'), true);
  assert.equal(await page.isVisible('#compiled-notes-cancel-btn'), true);
  assert.equal(await page.textContent('#compiled-notes-subtab-saved'), 'Saved (1)');

  // The answer goes above the original as it is now, with what came meanwhile.
  await settle(page, 'transform-compiled-note', { ok: true, text: 'Shorter.' });
  await summarising;
  assert.equal(await note(page), `Summary\nShorter.\n\nOriginal notes\n${during}`);
  // A reference spoken after the summary goes into the original part, which Revise sends.
  await scripture(page, 'Acts', 2, 38);
  await page.clock.runFor(4000);
  assert.equal(await note(page), `Summary\nShorter.\n\nOriginal notes\n${during}\n- Acts 2:38`);
  const revising = page.evaluate(() => window.CompiledNotes.reviseNote());
  await page.click('.app-dialog button:has-text("OK")');
  await page.waitForFunction(() => (window.__ipc.pending['transform-compiled-note'] || []).length === 1);
  const [, revise] = await calls(page, 'transform-compiled-note');
  assert.equal(revise.text, `${during}\n- Acts 2:38`);

  // Cancel: the back end is told, the spinner goes, and a late answer changes nothing.
  await page.click('#compiled-notes-cancel-btn');
  assert.equal((await calls(page, 'cancel-ai-note')).length, 1);
  assert.equal(await page.$('.compiled-notes-busy'), null);
  assert.equal(await page.isDisabled('#compiled-notes-ai-btn'), false);
  assert.equal(await page.textContent('#status-bar'), 'AI note cancelled — your note is unchanged.');
  await settle(page, 'transform-compiled-note', { ok: true, text: 'Too late.' });
  await revising;
  assert.equal(await note(page), `Summary\nShorter.\n\nOriginal notes\n${during}\n- Acts 2:38`);
  assert.equal(await page.textContent('#status-bar'), 'AI note cancelled — your note is unchanged.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('Cancel on the "Updating notes…" line ends the AI update: the plain lines stay, a late answer changes nothing', async () => {
  const { page, errors } = await open();
  await page.evaluate(() => window.CompiledNotes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16, text: 'For God so loved' }, 'eng_kjv'));
  const plain = 'Scriptures referenced\n- John 3:16 — For God so loved\n- Romans 8:28';
  await scripture(page, 'Romans', 8, 28);
  await page.clock.runFor(4000);
  assert.equal((await calls(page, 'summarize-session')).length, 1);
  assert.equal(await note(page), plain);
  // The line shows its spinner, its text and a Cancel while the AI works.
  assert.equal(await page.isVisible('#compiled-notes-updating .spinner-border'), true);
  assert.equal(await page.textContent('.compiled-notes-updating-text'), 'Updating notes…');
  assert.equal(await page.isVisible('#compiled-notes-update-cancel-btn'), true);

  await page.click('#compiled-notes-update-cancel-btn');
  assert.equal((await calls(page, 'cancel-ai-note')).length, 1);
  assert.equal(await page.isHidden('#compiled-notes-updating'), true);
  const cancelled = 'AI update cancelled — the new activity stays in the note as plain lines.';
  assert.equal(await page.textContent('#status-bar'), cancelled);
  // An answer that still arrives for the cancelled request is not used.
  assert.equal(await settle(page, 'summarize-session', { ok: true, summary: `${plain}\n\nOther notes\n- Too late.`, missingEntries: [] }), true);
  await page.clock.runFor(100);
  assert.equal(await note(page), plain);
  assert.equal(await page.isHidden('#compiled-notes-updating'), true);
  assert.equal(await page.textContent('#status-bar'), cancelled);

  // The next update asks the AI again (the back end answers it from a fresh helper), and its answer is used.
  await page.clock.runFor(30000);
  await scripture(page, 'Acts', 2, 38);
  await page.clock.runFor(4000);
  const [, second] = await calls(page, 'summarize-session');
  assert.equal(second.existingNote, plain);
  assert.equal(await page.isVisible('#compiled-notes-updating'), true);
  const written = `${plain}\n- Acts 2:38\n\nCommentary and key points\n- Repent and be baptised.`;
  await settle(page, 'summarize-session', { ok: true, summary: written, missingEntries: [] });
  await page.waitForFunction((w) => window.CompiledNotes.getNoteText() === w && document.getElementById('compiled-notes-updating').hidden, written);

  // One Cancel ends both AI steps when a Summarise waits behind an update, as the back end ends both requests.
  await page.clock.runFor(30000);
  await scripture(page, 'Acts', 2, 39);
  await page.clock.runFor(4000);
  assert.equal((await calls(page, 'summarize-session')).length, 3);
  const summarising = page.evaluate(() => window.CompiledNotes.summarizeNote());
  await page.waitForFunction(() => (window.__ipc.pending['transform-compiled-note'] || []).length === 1);
  const withAct239 = await note(page);
  assert.ok(withAct239.includes('- Acts 2:39\n'), withAct239);
  await page.click('#compiled-notes-update-cancel-btn');
  assert.equal((await calls(page, 'cancel-ai-note')).length, 2);
  assert.equal(await page.isHidden('#compiled-notes-updating'), true);
  assert.equal(await page.$('.compiled-notes-busy'), null);
  assert.equal(await page.isDisabled('#compiled-notes-ai-btn'), false);
  assert.equal(await page.textContent('#status-bar'), 'AI note cancelled — your note is unchanged.');
  await settle(page, 'transform-compiled-note', { ok: false, error: 'The AI note was cancelled.' });
  await settle(page, 'summarize-session', { ok: false, error: 'The AI note was cancelled.' });
  await summarising;
  assert.equal(await note(page), withAct239);
  assert.equal(await page.textContent('#status-bar'), 'AI note cancelled — your note is unchanged.');
  assert.deepEqual(errors, []);
  await page.close();
});

test('saved notes: at most 50, the earliest created dropped, listed by last save, kept across a reload', async () => {
  const { page } = await open({ ...VOICE, aiSessionSummaryEnabled: false });
  // Fifty saved notes, created a minute apart; the oldest is saved again last.
  const saveNote = async (title, verse) => {
    await page.clock.runFor(60000);
    await page.evaluate(async ([t, v]) => {
      const notes = window.CompiledNotes;
      await notes.startNewNote();
      await notes.addVerseToNote(v, 'eng_kjv');
      document.getElementById('compiled-notes-title').value = t;
      document.getElementById('compiled-notes-title').dispatchEvent(new Event('input'));
      await notes.saveCurrentNote();
    }, [title, verse]);
  };
  for (let i = 1; i <= 50; i += 1) await saveNote(`Note ${i}`, { bookId: 'JHN', bookName: 'John', chapterNumber: 1, verse: i, text: `verse ${i}` });
  await page.clock.runFor(60000);
  await page.evaluate(async () => {
    await window.CompiledNotes.continueSavedNote(AppState.savedCompiledNotes.at(-1).id);
    await window.CompiledNotes.addVerseToNote({ bookId: 'ROM', bookName: 'Romans', chapterNumber: 1, verse: 1, text: 'Paul' }, 'eng_kjv');
    await window.CompiledNotes.saveCurrentNote();
  });
  assert.equal(await page.evaluate(() => AppState.savedCompiledNotes.at(-1).title), 'Note 1', 'saved again, it keeps its place');
  assert.equal(await page.textContent('.compiled-notes-saved-item:first-child .compiled-notes-saved-title'), 'Note 1');
  // The 51st drops Note 1, though it was saved last.
  await saveNote('<b>Last</b>', { bookId: 'JUD', bookName: 'Jude', chapterNumber: 1, verse: 3, text: 'Contend' });
  const stored = await page.evaluate(() => window.__backend.state);
  assert.equal(stored.savedCompiledNotes.length, 50);
  assert.equal(stored.savedCompiledNotes[0].title, '<b>Last</b>');
  assert.ok(!stored.savedCompiledNotes.some((n) => n.title === 'Note 1'));
  assert.equal(stored.activeCompiledNoteId, stored.savedCompiledNotes[0].id);
  assert.match(stored.savedCompiledNotes[0].id, /^note-\d{13}-[0-9a-z]{6}$/);
  assert.equal(await page.textContent('#compiled-notes-subtab-saved'), 'Saved (50)');
  assert.equal(await page.textContent('.compiled-notes-saved-item:first-child .compiled-notes-saved-title'), '<b>Last</b>');

  // At the next start the note being continued is open again.
  const { page: again } = await open({ ...VOICE, aiSessionSummaryEnabled: false,
    savedCompiledNotes: stored.savedCompiledNotes, activeCompiledNoteId: stored.activeCompiledNoteId });
  assert.equal(await again.inputValue('#compiled-notes-title'), '<b>Last</b>');
  assert.equal(await note(again), 'Scriptures referenced\n- Jude 1:3 — Contend');
  await again.close();
  await page.close();
});

test('a save the settings refuse is told beside Save; the note stays unsaved and marked until a save is stored', async () => {
  const { page } = await open({ ...VOICE, aiSessionSummaryEnabled: false });
  await page.evaluate(async () => {
    await window.CompiledNotes.addVerseToNote({ bookId: 'JHN', bookName: 'John', chapterNumber: 3, verse: 16, text: 'For God so loved' }, 'eng_kjv');
    const title = document.getElementById('compiled-notes-title');
    title.value = 'Sunday';
    title.dispatchEvent(new Event('input'));
    window.CompiledNotes.showCompiledNotesPanel();
  });
  const shown = () => page.evaluate(() => {
    const line = document.getElementById('compiled-notes-save-notice');
    return { status: document.getElementById('status-bar').textContent, line: line.hidden ? null : line.textContent,
      marked: document.getElementById('compiled-notes-save-btn').classList.contains('compiled-notes-unsaved'),
      tab: document.getElementById('compiled-notes-subtab-saved').textContent, listed: AppState.savedCompiledNotes.length,
      stored: (window.__backend.state.savedCompiledNotes || []).length, note: window.CompiledNotes.getNoteText() };
  });
  for (const refusal of ['The request is larger than 8 MB.',
    'This change was not saved: your settings would be larger than 8 MB, more than the app reads back at its next start. Your settings stay as they were.']) {
    await page.evaluate((why) => { window.__backend.fail['set-app-state'] = why; }, refusal);
    await page.click('#compiled-notes-save-btn');
    await page.waitForFunction(() => document.getElementById('status-bar').textContent.startsWith('The note was not saved'));
    assert.deepEqual(await shown(), { status: `The note was not saved: ${refusal}`, line: `Not saved: ${refusal}`, marked: true,
      tab: 'Saved', listed: 0, stored: 0, note: 'Scriptures referenced\n- John 3:16 — For God so loved' });
  }
  await page.evaluate(() => { delete window.__backend.fail['set-app-state']; });
  await page.click('#compiled-notes-save-btn');
  await page.waitForFunction(() => document.getElementById('status-bar').textContent === 'Note saved.');
  const after = await shown();
  assert.deepEqual([after.line, after.marked, after.tab, after.listed, after.stored], [null, false, 'Saved (1)', 1, 1]);
  await page.close();
});

test('the "+ Scripture" menu lists the bookmarks only while it is open, and a bookmark picked goes into the note', async () => {
  const bookmarks = ['John 3:16', 'Romans 8:28', 'Psalms 23:1'].map((reference, i) => {
    const [, bookName, chapter, verse] = /^(\S+) (\d+):(\d+)$/.exec(reference);
    return { translationId: 'eng_kjv', bookId: ['JHN', 'ROM', 'PSA'][i], bookName, chapter: Number(chapter), verse: Number(verse),
      reference, text: `words of ${reference}` };
  });
  const { page } = await open({ ...VOICE, aiSessionSummaryEnabled: false, bookmarks });
  await page.evaluate(async () => {
    await window.CompiledNotes.addVerseToNote({ bookId: 'GEN', bookName: 'Genesis', chapterNumber: 1, verse: 1, text: 'In the beginning' }, 'eng_kjv');
    window.CompiledNotes.showCompiledNotesPanel();
  });
  const items = () => page.$$eval('#compiled-notes-scripture-menu .dropdown-item', (b) => b.map((x) => x.textContent));
  // Thousands of bookmarks held in a closed menu cost the whole console on every key.
  assert.deepEqual(await items(), []);
  for (let round = 0; round < 2; round += 1) {
    await page.click('#compiled-notes-scripture-btn');
    assert.deepEqual(await items(), ['Selected or current verse', 'Selected verse only', 'Current position only',
      'John 3:16', 'Romans 8:28', 'Psalms 23:1']);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('compiled-notes-scripture-menu').classList.contains('show'));
    assert.deepEqual(await items(), []);
  }
  await page.click('#compiled-notes-scripture-btn');
  await page.click('#compiled-notes-scripture-menu .dropdown-item:has-text("Romans 8:28")');
  assert.match(await note(page), /^Scriptures referenced\n- Genesis 1:1 — In the beginning\n- Romans 8:28 — .*grace/);
  assert.deepEqual(await items(), []);
  await page.close();
});
