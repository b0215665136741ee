// Adding scripture to the note: a verse, the selected verse or a bookmark, each as one line.
(function (W) {
  'use strict';

  const { S, blank, callHome, notes, status, withOriginalPart } = W;
  const renderNoteBody = (...args) => W.renderNoteBody(...args);
  const showCompiledNotesPanel = (...args) => W.showCompiledNotesPanel(...args);
  const switchCompiledNotesSubtab = (...args) => W.switchCompiledNotesSubtab(...args);

  function lineReference(line) {
    const m = String(line).match(/^-\s+(.*?)\s*—/);
    return (m ? m[1] : String(line)).trim();
  }

  function appendScriptureLines(text, lines) {
    if (blank(text)) return ['Scriptures referenced', ...lines].join('\n');
    const body = String(text).replace(/\s+$/, '');
    if (/^scriptures referenced/im.test(body)) return [body, ...lines].join('\n');
    return `${body}\n\nScriptures referenced\n${lines.join('\n')}`;
  }

  function addLines(lines) {
    const kept = lines.filter((line) => !notes.text.includes(lineReference(line)));
    if (!kept.length) {
      status('Scripture already in this note.');
      return false;
    }
    notes.text = withOriginalPart(notes.text, (text) => appendScriptureLines(text, kept));
    renderNoteBody();
    showCompiledNotesPanel();
    switchCompiledNotesSubtab('note');
    status(kept.length === 1 ? 'Scripture added to note.' : `${kept.length} scriptures added to note.`);
    return true;
  }

  function scriptureLine(verse, translationId) {
    const payload = callHome('versePayloadForNote', verse, translationId) || {};
    let reference = String(payload.reference || '').trim();
    if (!reference) {
      reference = String(window.formatBibleReference(payload.bookName || verse.bookName, payload.chapter || verse.chapterNumber,
        payload.verse || verse.verse, payload.translationShortName) || '').trim();
    }
    const plain = window.ScriptureText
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

  Object.assign(W, { addVerseToNote, addScriptureToNote, addBookmarkToNote });
})(window.CompiledNotes.parts);
