// Scripture references in note text ("John 3:16", "Romans chapter 8", "**Psalm 23:1**") turned
// into buttons of class "ai-answer-ref" that preview the verse or send it live, exactly like a
// spoken reference. Published as NoteReferences and joined to Home as linkifyNoteReferences and
// handleNoteReferenceClick.
//
// Note text comes from a language model: everything that is not a reference button is put into
// the page escaped, and the button's book id, title and label are escaped too.
(function () {
  'use strict';

  const S = () => window.AppState || {};
  const books = () => (Array.isArray(S().books) ? S().books : []);

  // Words before the numbers: an optional 1-3 and at most six words. "of" is an ordinary word
  // here (a separate "of" alternative made the pattern try every split of a run of "of"s, which
  // took seconds on a long note), and the bound keeps a long run of plain words without any
  // number from being rescanned from every space, so a 20,000-character note stays linear.
  const WORD = "[A-Za-z][A-Za-z.'-]*";
  const BOOK_WORDS = `(?:[1-3]\\s+)?${WORD}(?:\\s+${WORD}){0,5}`;
  const VERSE_PART = '(?:\\s*:\\s*|\\s+verse\\s+|\\s+)';
  const RANGE_PART = '(?:\\s*[-–]\\s*\\d{1,3})?';
  const BOLD_RE = new RegExp(
    `\\*\\*((${BOOK_WORDS})\\s+(?:chapter\\s+)?\\d{1,3}(?:${VERSE_PART}\\d{1,3})?${RANGE_PART})\\*\\*`, 'gi');
  const INLINE_RE = new RegExp(
    `(?:^|[\\s([{"'*])(${BOOK_WORDS})\\s+(?:chapter\\s+)?(\\d{1,3})(?:${VERSE_PART}(\\d{1,3}))?${RANGE_PART}`
    + `(?=$|[\\s).,;:!?\\]"'*])`, 'gid');
  const LABEL_RE = /^((?:[123]\s+)?\p{L}[\p{L}\p{N}]*(?:\s+\p{L}[\p{L}\p{N}]*)*)\s+(\d+)(?:\s+(\d+))?$/u;
  const SMALL_WORDS = new Set(['of', 'the', 'and']);

  function escapeText(text) {
    return String(text === null || text === undefined ? '' : text)
      .replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function stripLabel(text) {
    return String(text || '')
      .replace(/^[\s([{"'“‘]+/u, '')
      .replace(/[\s)\]}"'”’.,;:!?]+$/u, '');
  }

  // Normalising runs a hundred vocabulary rules; a note is drawn again after every update, and
  // its candidates repeat ("in John", "John"), so the results are kept for a while.
  const NORMALIZED_CACHE_SIZE = 4000;
  const normalizedCache = new Map();

  function normalize(text) {
    const key = String(text || '');
    const hit = normalizedCache.get(key);
    if (hit !== undefined) return hit;
    const value = normalizeUncached(key);
    if (normalizedCache.size >= NORMALIZED_CACHE_SIZE) normalizedCache.clear();
    normalizedCache.set(key, value);
    return value;
  }

  function normalizeUncached(text) {
    const handlers = window.VoiceIntent && window.VoiceIntent.handlers;
    if (handlers) return handlers.normalizeSpokenReference(text);
    const aliases = window.BookVoiceAliases;
    if (aliases) return aliases.normalizeScriptureReferenceText(text);
    return String(text || '').toLowerCase().trim();
  }

  const bookLabel = (book) => (book ? String(book.commonName || book.name || book.id || '') : '');
  const wordCount = (text) => String(text).trim().split(/\s+/).filter(Boolean).length;

  // The book-name match of the workspace, with two guards for prose: a name that only starts
  // the words ("Mark said John") counts only when the words are no more than the name itself
  // (so "Psalms" still finds "Psalm", but "Mark said John 3" is not Mark 3), and a single
  // letter ("a 3", "I 3") names no book.
  // Book lookups are kept per book list (a translation change loads a new list).
  let resolvedFor = null;
  let resolvedLength = 0;
  const resolvedCache = new Map();

  function bookForNoteWords(query) {
    const list = books();
    if (resolvedFor !== list || resolvedLength !== list.length || resolvedCache.size >= NORMALIZED_CACHE_SIZE) {
      resolvedFor = list;
      resolvedLength = list.length;
      resolvedCache.clear();
    }
    const key = String(query || '');
    if (resolvedCache.has(key)) return resolvedCache.get(key);
    const book = bestBookForNoteWords(key, list);
    resolvedCache.set(key, book);
    return book;
  }

  function bestBookForNoteWords(query, list) {
    const aliases = window.BookVoiceAliases;
    if (!aliases) return null;
    const letters = String(query || '').replace(/[^\p{L}]/gu, '');
    if (letters.length < 2) return null;
    let best = null;
    for (const book of list) {
      const name = bookLabel(book);
      const score = aliases.scoreBookNameMatch(query, name);
      if (!score) continue;
      if (score.tier === 2 && wordCount(query) > wordCount(name)) continue;
      if (!best || score.tier < best.tier || (score.tier === best.tier && score.nameLength > best.nameLength)) {
        best = { book, tier: score.tier, nameLength: score.nameLength };
      }
    }
    return best ? best.book : null;
  }

  // The words before the numbers, tried from the first word on ("as we read in John" resolves
  // at "John"). Returns the book and the candidate as written.
  function resolveBookWords(words) {
    const text = String(words || '');
    const starts = [];
    const re = /\S+/g;
    let m;
    while ((m = re.exec(text)) !== null) starts.push(m.index);
    for (const start of starts) {
      const candidate = text.slice(start).trim();
      const normalized = normalize(candidate);
      const cut = normalized.replace(/\s\d.*$/s, '');
      const book = bookForNoteWords(cut || normalized) || bookForNoteWords(candidate);
      if (book) return { book, label: candidate };
    }
    return null;
  }

  function titleCase(text) {
    return String(text).split(/\s+/).filter(Boolean).map((word, i) => {
      if (i > 0 && SMALL_WORDS.has(word)) return word;
      return word.charAt(0).toUpperCase() + word.slice(1);
    }).join(' ');
  }

  // A label such as "Romans chapter 8" or "John 3 verse 16" as a reference. The shown label is
  // the normalised book words in title case ("Romans 8", "John 3:16", "1 Corinthians 13"):
  // the same form whatever case the note used.
  function parseReferenceLabel(label) {
    const normalized = normalize(stripLabel(label));
    const m = normalized.match(LABEL_RE);
    if (!m) return null;
    const resolved = resolveBookWords(m[1]);
    if (!resolved) return null;
    const chapter = Math.max(1, Number(m[2]) || 0);
    const hasVerse = m[3] !== undefined;
    const verse = Math.max(1, hasVerse ? Number(m[3]) || 0 : 1);
    const text = `${titleCase(resolved.label)} ${chapter}${hasVerse ? `:${verse}` : ''}`;
    return { book: resolved.book, chapter, verse, label: text };
  }

  function collectMatches(text) {
    const matches = [];
    BOLD_RE.lastIndex = 0;
    let m;
    while ((m = BOLD_RE.exec(text)) !== null) {
      const label = stripLabel(m[1]);
      if (parseReferenceLabel(label)) matches.push({ start: m.index, end: m.index + m[0].length, label });
    }
    const bold = matches.slice();
    INLINE_RE.lastIndex = 0;
    while ((m = INLINE_RE.exec(text)) !== null) {
      const resolved = resolveBookWords(m[1]);
      if (!resolved) {
        // "Read 2 Corinthians 5" first matches "Read 2"; looking again from the next character
        // finds "2 Corinthians 5" instead of leaving "Corinthians 5" for the wrong letter.
        INLINE_RE.lastIndex = m.index + 1;
        continue;
      }
      const label = `${resolved.label} ${m[2]}${m[3] !== undefined ? `:${m[3]}` : ''}`;
      const start = m.index + m[0].lastIndexOf(resolved.label);
      const end = m.indices[3] ? m.indices[3][1] : m.indices[2][1];
      if (bold.some((r) => start >= r.start && end <= r.end)) continue;
      matches.push({ start, end, label });
    }
    matches.sort((a, b) => a.start - b.start || a.end - b.end);
    return matches;
  }

  function referenceButton(parsed) {
    const live = Boolean(S().goStraightToLive);
    const title = `${live ? 'Go live' : 'Preview'}: ${parsed.label}`;
    return `<button type="button" class="ai-answer-ref" data-book-id="${escapeText(parsed.book.id)}"`
      + ` data-chapter="${parsed.chapter}" data-verse="${parsed.verse}" data-ref-mode="${live ? 'live' : 'preview'}"`
      + ` title="${escapeText(title)}">${escapeText(parsed.label)}</button>`;
  }

  function linkifyNoteReferences(text) {
    const source = String(text === null || text === undefined ? '' : text);
    if (!source) return '';
    let html = '';
    let at = 0;
    for (const match of collectMatches(source)) {
      if (match.start < at) continue;
      html += escapeText(source.slice(at, match.start));
      const parsed = parseReferenceLabel(match.label);
      html += parsed ? referenceButton(parsed) : escapeText(source.slice(match.start, match.end));
      at = match.end;
    }
    return html + escapeText(source.slice(at));
  }

  async function handleNoteReferenceClick(button) {
    const data = (button && button.dataset) || {};
    const text = (button && button.textContent) || '';
    const chapter = Math.max(1, Math.trunc(Number(data.chapter)) || 1);
    const verse = Math.max(1, Math.trunc(Number(data.verse)) || 1);
    let book = books().find((b) => b && b.id === data.bookId) || null;
    if (!book && window.BookVoiceAliases) {
      book = window.BookVoiceAliases.findBestBookBySpokenName(text, books());
    }
    const status = (line) => { window.setStatus(line); };
    if (!book) {
      status(`Book not found: ${text}`);
      return;
    }
    // A button that says "Preview" only previews: without the flag the workspace would follow
    // automatic projection and put the verse on the congregation's screen.
    const live = Boolean(S().goStraightToLive);
    const home = window.Home;
    if (home) {
      await home.navigateToReference(book, chapter, verse, { previewOnly: !live });
    }
    status(`${live ? 'Live' : 'Preview'}: ${text || 'reference'}`);
  }

  window.NoteReferences = { linkifyNoteReferences, handleNoteReferenceClick, parseReferenceLabel };

  function joinHome() {
    const h = window.Home;
    if (!h || typeof h !== 'object') return;
    if (typeof h.linkifyNoteReferences !== 'function') h.linkifyNoteReferences = linkifyNoteReferences;
    if (typeof h.handleNoteReferenceClick !== 'function') h.handleNoteReferenceClick = handleNoteReferenceClick;
  }
  joinHome();
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', joinHome, { once: true });
})();
