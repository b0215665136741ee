// What a heard transcript asks the workspace to do: transcript cleaning, the command matchers
// (VoiceIntent) and the voice handlers of the workspace (Home.tryVoiceTranslation,
// Home.tryScriptureStreamCommand), which act on the workspace only through Home's members.
// Book references inside a transcript are not parsed here; the back end sends them as spots.
(function () {
  'use strict';

  const terms = () => window.BiblicalTerms || {};
  const patterns = () => terms().patterns || {};
  const phrases = () => terms().voiceCommandPhrases || {};
  const list = (v) => (Array.isArray(v) ? v : []);
  const never = /(?!)/;
  const escapeRe = (text) => String(text).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const collapse = (text) => String(text).replace(/\s+/g, ' ').trim();
  const lowerList = (v) => list(v).map((p) => collapse(String(p).toLowerCase()));

  // ---------------------------------------------------------------- cleaning and matchers

  function cleanTranscriptText(text) {
    let t = String(text === null || text === undefined ? '' : text);
    const filler = patterns().filler || never;
    t = t.replace(new RegExp(filler.source, filler.flags.replace('g', '')), ' ');
    t = t.replace(/\s+([,.;:!?])/g, '$1');
    t = collapse(t);
    t = t.replace(/^[\s\p{P}]+|[\s\p{P}]+$/gu, '');
    t = collapse(t);
    const lower = t.toLowerCase();
    for (const phrase of lowerList(phrases().repeatableNavPhrases)) {
      if (!phrase) continue;
      const re = new RegExp(`^${escapeRe(phrase)}(?:\\s+${escapeRe(phrase)})+$`);
      if (re.test(lower)) return phrase;
    }
    return t;
  }

  // Matchers compare words: a recogniser's commas inside a command ("okay, next verse") do not count.
  const prepared = (text) => collapse(cleanTranscriptText(text).toLowerCase().replace(/[^\p{L}\p{N}\s']/gu, ' '));
  const test = (re, text) => Boolean(re && re.test(text));
  const commandWords = () => terms().voiceCommands || {};
  const alternation = (entries) => {
    const words = lowerList(entries).filter(Boolean).sort((a, b) => b.length - a.length).map(escapeRe);
    return words.length ? `(?:${words.join('|')})` : '(?!)';
  };

  // What an operator puts around a spoken command: "let's go to the next verse please".
  // Sermon sentences only ever count as commands in this shape, never because a command word
  // occurs somewhere in them ("the next chapter of your life begins today").
  const LEAD_IN = ['please', 'now', 'ok', 'okay', 'can you', 'could you', 'would you', "let's", 'lets', 'let us',
    'go to', 'jump to', 'move to', 'move on to', 'turn to', 'skip to', 'on to', 'show', 'show me', 'show us',
    'display', 'open', 'read', 'give me'];
  const TRAILER = ['please', 'now', 'then', 'again', 'thanks', 'thank you'];

  // The command itself, without the words around it; null when what is left is empty.
  function commandCore(t) {
    const lead = new RegExp(`^(?:${alternation(LEAD_IN)}\\s+)+`);
    const trail = new RegExp(`(?:\\s+${alternation(TRAILER)})+$`);
    const core = t.replace(lead, '').replace(trail, '').trim();
    return core || null;
  }

  function stepOf(core, direction) {
    const ph = phrases();
    const words = alternation(direction > 0 ? commandWords().navigationNext : commandWords().navigationPrevious);
    const lists = direction > 0 ? [ph.navigationVerseNext, ph.navigationChapterNext]
      : [ph.navigationVersePrevious, ph.navigationChapterPrevious];
    if (lowerList(lists[0]).includes(core)) return 'verse';
    if (lowerList(lists[1]).includes(core)) return 'chapter';
    // "next verse", "the next chapter", "back a verse", "the verse before"
    const before = core.match(new RegExp(`^(?:the\\s+|a\\s+)?${words}\\s+(?:the\\s+|a\\s+)?(verse|chapter)s?$`));
    if (before) return before[1];
    const after = core.match(new RegExp(`^(?:the\\s+|a\\s+)?(verse|chapter)s?\\s+${words}$`));
    return after ? after[1] : null;
  }

  function matchNavigationIntent(text) {
    const t = prepared(text);
    if (!t) return null;
    const core = commandCore(t);
    if (core) {
      for (const direction of [1, -1]) {
        const unit = stepOf(core, direction);
        if (unit) return { direction, unit };
      }
    }
    // A bare step word is a command only as the whole utterance: "next", "go back".
    const p = patterns();
    if (test(p.navigationExactNext, t)) return { direction: 1, unit: 'verse' };
    if (test(p.navigationExactPrevious, t)) return { direction: -1, unit: 'verse' };
    return null;
  }

  // "read the last verse again" asks for the verse just shown once more, not for the chapter's end.
  const AGAIN = /\b(?:again|once\s+more|repeat|repeating)\b/;

  // A phrase of the vocabulary's lastPosition list ("last chapter", "the final verse", "go to the
  // last chapter of Revelation"): the unit and the words after "of" (a book name to be checked by
  // the caller), or null. "The last verse of the chapter" is the open chapter's.
  function matchLastPosition(text) {
    const t = prepared(text);
    const core = t && !AGAIN.test(t) ? commandCore(t) : null;
    if (!core) return null;
    const phrase = `(${alternation(commandWords().lastPosition)})`;
    const m = core.match(new RegExp(`^(?:the\\s+)?${phrase}(?:\\s+(?:of|in)\\s+(?:the\\s+)?(?:book\\s+of\\s+)?(.+))?$`));
    if (!m) return null;
    // The unit is the phrase's last word: "final verse" asks for a verse.
    const unit = m[1].split(' ').pop();
    const words = m[2] ? m[2].trim() : '';
    const openChapter = unit === 'verse' && /^(?:this\s+)?chapter$/.test(words);
    return { unit, bookText: openChapter ? '' : words };
  }

  // Only the clear phrase itself, with "please", "the" or "now" around it, clears the screens:
  // "it is clear that God loves you" or "a blank page" in a sermon must leave the verse up.
  const withoutPoliteWords = (text) => collapse(String(text).replace(/\b(?:please|the|now)\b/g, ' '));

  function looksLikeClearCommand(text) {
    const t = withoutPoliteWords(prepared(text));
    if (!t) return false;
    return lowerList(phrases().clearCommands).some((phrase) => phrase && withoutPoliteWords(phrase) === t);
  }

  const equalsOne = (text, entries) => {
    const t = prepared(text);
    return Boolean(t) && lowerList(entries).includes(t);
  };
  const looksLikeOutputLiveCommand = (text) => equalsOne(text, phrases().outputLive);
  const looksLikeOutputPreviewCommand = (text) => equalsOne(text, phrases().outputPreview);
  const getVoiceCommandHelp = () => list(terms().voiceCommandHelp);

  // ---------------------------------------------------------------- number words

  const UNITS = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten',
    'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen'];
  const TENS = ['twenty', 'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety'];
  const ORDINALS = ['first', 'second', 'third', 'fourth', 'fifth', 'sixth', 'seventh', 'eighth', 'ninth', 'tenth',
    'eleventh', 'twelfth', 'thirteenth', 'fourteenth', 'fifteenth', 'sixteenth', 'seventeenth', 'eighteenth',
    'nineteenth', 'twentieth'];
  const NUMBER_WORDS = new Map();
  UNITS.forEach((w, i) => NUMBER_WORDS.set(w, i));
  TENS.forEach((w, i) => NUMBER_WORDS.set(w, (i + 2) * 10));
  NUMBER_WORDS.set('hundred', 100);
  ORDINALS.forEach((w, i) => NUMBER_WORDS.set(w, i + 1));

  // "one hundred nineteen" -> "119"; "three sixteen" -> "3 16" (two numbers, not 19).
  function wordsToNumbers(text) {
    const out = [];
    let running = null;
    const flush = () => {
      if (running !== null) out.push(String(running));
      running = null;
    };
    for (const token of String(text || '').split(/\s+/).filter(Boolean)) {
      const word = token.toLowerCase();
      if (!NUMBER_WORDS.has(word)) {
        flush();
        out.push(token);
        continue;
      }
      const value = NUMBER_WORDS.get(word);
      if (word === 'hundred') {
        running = (running === null ? 1 : running) * 100;
      } else if (running !== null && running >= 100 && running % 100 === 0 && value < 100) {
        running += value;
      } else if (running !== null && running % 10 === 0 && running % 100 >= 20 && value < 10) {
        running += value;
      } else {
        flush();
        running = value;
      }
    }
    flush();
    return out.join(' ');
  }

  window.VoiceIntent = {
    cleanTranscriptText,
    matchNavigationIntent,
    matchLastPosition,
    looksLikeClearCommand,
    looksLikeOutputLiveCommand,
    looksLikeOutputPreviewCommand,
    getVoiceCommandHelp,
  };

  // ---------------------------------------------------------------- the workspace's voice handlers

  const S = () => window.AppState || {};
  const home = () => window.Home || {};
  const el = (id) => document.getElementById(id);
  const aliases = () => window.BookVoiceAliases || {};

  function status(text) {
    window.setStatus(text);
  }

  function save() {
    return Promise.resolve(window.saveAppState()).catch((err) => console.error('Saving the application state failed:', err));
  }

  function log(kind, text, meta) {
    home().addAudioRecognitionEntry(kind, text, meta);
  }

  function updateAiStatusSafe(text) {
    const line = el('ai-system-status');
    if (line) line.textContent = text;
  }

  function formatRecognitionEntryHtml(entry) {
    return String((entry && entry.text) || '').replace(/&/g, '&amp;').replace(/</g, '&lt;')
      .replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  const books = () => (Array.isArray(S().books) ? S().books : []);
  const bookLabel = (book) => (book ? String(book.commonName || book.name || book.id || '') : '');
  const positive = (v) => {
    const n = Number(v);
    return Number.isFinite(n) && n >= 1 ? Math.trunc(n) : null;
  };
  const inputNumber = (id) => positive((el(id) || {}).value);

  function findBestBookByName(name) {
    const fn = aliases().findBestBookBySpokenName;
    return typeof fn === 'function' ? fn(name, books()) : null;
  }

  function resolveBook(id, name) {
    const byId = id ? books().find((b) => b && b.id === id) : null;
    return byId || (name ? findBestBookByName(name) : null);
  }

  function currentBook() {
    return books().find((b) => b && b.id === S().lastBookId) || null;
  }

  function normalizeSpokenReference(text) {
    const fn = aliases().normalizeScriptureReferenceText;
    return typeof fn === 'function' ? fn(text, wordsToNumbers) : String(text || '');
  }

  function repairSpokenScriptureCue(text) {
    const trimmed = String(text || '').trim();
    const fn = aliases().repairClippedScriptureCue;
    if (typeof fn !== 'function') return text;
    const repaired = fn(trimmed);
    return repaired !== String(text || '').toLowerCase() ? repaired : text;
  }

  function contextFromPayload(payload) {
    if (!payload || payload.kind === 'commentary') return null;
    const book = resolveBook(payload.bookId, payload.bookName);
    const chapter = positive(payload.chapter !== undefined && payload.chapter !== null ? payload.chapter : payload.chapterNumber);
    if (!book || !chapter) return null;
    return { book, chapter, verse: positive(payload.verse) || 1 };
  }

  function getScriptureContext() {
    const fromPayload = contextFromPayload(S().livePayload) || contextFromPayload(S().previewPayload);
    if (fromPayload) return fromPayload;
    const book = currentBook();
    if (book) {
      const chapter = positive(S().lastChapter) || inputNumber('chapter-input');
      if (chapter) return { book, chapter, verse: positive(S().lastVerse) || inputNumber('verse-input') || 1 };
    }
    for (const entry of list(S().audioRecognitionHistory)) {
      if (String((entry && entry.kind) || '').toLowerCase() !== 'scripture') continue;
      const m = entry.meta || {};
      const found = resolveBook(m.bookId, m.bookName);
      if (found) return { book: found, chapter: positive(m.chapter) || 1, verse: positive(m.verse) || 1 };
    }
    return null;
  }

  async function navigate(book, chapter, verse, nav) {
    return home().navigateToReference(book, chapter, verse, nav);
  }

  async function lastVerseOf(book, chapter) {
    try {
      const rows = await window.api.getChapter(S().translationId, book.id, chapter);
      if (!Array.isArray(rows) || !rows.length) return 1;
      return positive(rows[rows.length - 1].verse) || rows.length;
    } catch (_) {
      return 1;
    }
  }

  // The book a last-position command names: the whole words after "of" must be a book name.
  function bookNamed(words) {
    if (!words) return null;
    const wanted = [words, normalizeSpokenReference(words)].map((w) => collapse(String(w).toLowerCase()));
    return books().find((b) => wanted.includes(bookLabel(b).toLowerCase())) || null;
  }

  async function tryResolveLastPosition(text, nav) {
    const wanted = matchLastPosition(text);
    if (!wanted) return false;
    const context = getScriptureContext();
    let book = null;
    if (wanted.bookText) {
      book = bookNamed(wanted.bookText);
      if (!book) return false;  // "the last chapter of his life" is no command
    }
    book = book || (context && context.book) || currentBook();
    if (!book) return false;
    let chapter = context && context.book && context.book.id === book.id ? context.chapter : 1;
    if (wanted.unit === 'chapter') chapter = Math.max(1, positive(book.numberOfChapters) || 1);
    const verse = wanted.unit === 'verse' ? await lastVerseOf(book, chapter) : 1;
    await navigate(book, chapter, verse, nav);
    return true;
  }

  // The stepping commands need a position to step from: the open book, else the passage on
  // screen made current.
  async function securePosition(unit) {
    if (!currentBook()) {
      const context = getScriptureContext();
      if (!context) {
        status(`Say a scripture reference first, then try “next ${unit}”.`);
        return false;
      }
      S().lastBookId = context.book.id;
      S().lastBookName = bookLabel(context.book);
      S().lastChapter = context.chapter;
      S().lastVerse = context.verse;
      if (S().bookSelect && typeof S().bookSelect.setValue === 'function') S().bookSelect.setValue(context.book.id, true);
      const input = el('book-quick-input');
      if (input) input.value = bookLabel(context.book);
    }
    if (!positive(S().lastChapter)) S().lastChapter = 1;
    if (!positive(S().lastVerse)) S().lastVerse = 1;
    if (!list(S().verseCache).length) {
      const chapterInput = el('chapter-input');
      if (chapterInput) chapterInput.value = String(S().lastChapter);
      await home().loadChapterVerses(false);
    }
    return true;
  }

  async function stepChapter(d, nav) {
    const book = currentBook();
    if (!book) return false;
    await navigate(book, Math.max(1, positive(S().lastChapter) + d), 1, nav);
    return true;
  }

  async function stepVerse(d, nav) {
    const book = currentBook();
    const rows = list(S().verseCache);
    if (!book || !rows.length) return false;
    const chapter = positive(S().lastChapter) || 1;
    let index = rows.findIndex((r) => Number(r.verse) === Number(S().lastVerse));
    if (index < 0) index = 0;
    const target = index + d;
    if (target >= 0 && target < rows.length) {
      await navigate(book, chapter, positive(rows[target].verse) || target + 1, nav);
      return true;
    }
    if (target >= rows.length) {
      await navigate(book, chapter + 1, 1, nav);
      return true;
    }
    if (chapter <= 1) return false;
    await navigate(book, chapter - 1, await lastVerseOf(book, chapter - 1), nav);
    return true;
  }

  async function tryStepChapter(d, nav) {
    if (!(await securePosition('chapter'))) return false;
    return stepChapter(d, nav);
  }

  async function tryStepVerse(d, nav) {
    if (!(await securePosition('verse'))) return false;
    return stepVerse(d, nav);
  }

  async function tryResolveContextualReference(spoken, nav) {
    const parse = aliases().parseContextualScriptureCommand;
    const resolve = aliases().resolveContextualScripture;
    if (typeof parse !== 'function' || typeof resolve !== 'function') return false;
    const partial = parse(spoken, { books: books(), findBookFn: findBestBookByName, wordsToNumbers });
    if (!partial) return false;
    const target = resolve(partial, getScriptureContext());
    if (!target) {
      status('Open a passage first, or include the book (e.g. “John chapter 3 verse 16”).');
      return false;
    }
    await navigate(target.book, target.chapter, target.verse, nav);
    return true;
  }

  async function tryScriptureStreamCommand(text, options = {}) {
    if (!S().audioReadScriptureEnabled) return false;
    const nav = { agent: options.agent || 'SA', previewOnly: Boolean(options.previewOnly) };
    const repaired = repairSpokenScriptureCue(text);
    const spoken = cleanTranscriptText(repaired) || String(repaired || '');
    const lower = spoken.toLowerCase().trim();
    if (!lower) return false;

    if (await tryResolveLastPosition(text, nav)) return true;

    const step = matchNavigationIntent(lower);
    if (step) return step.unit === 'chapter' ? tryStepChapter(step.direction, nav) : tryStepVerse(step.direction, nav);

    if (looksLikeClearCommand(spoken)) {
      home().clearScreen();
      if (window.api) window.api.clearOutput();
      log('AI', 'Clear output', { agent: nav.agent });
      status('Voice: cleared output');
      return true;
    }
    if (looksLikeOutputLiveCommand(spoken)) {
      const sent = home().takePreviewLive();
      if (sent) log('AI', 'Sent preview to live', { agent: nav.agent });
      else status('Nothing in preview to send live.');
      return true;
    }
    if (looksLikeOutputPreviewCommand(spoken)) {
      S().goStraightToLive = false;
      home().applyGoLiveUi(false);
      save();
      log('AI', 'Preview mode', { agent: nav.agent });
      status('Voice: preview mode — press Enter to go live.');
      return true;
    }
    return tryResolveContextualReference(spoken, nav);
  }

  async function tryVoiceTranslation(text) {
    const resolver = window.TranslationResolver;
    if (!resolver) return false;
    const found = resolver.resolveSpokenTranslation(text, list(S().translations));
    if (!found) return false;
    await home().switchTranslation(found);
    return true;
  }

  const handlers = {
    tryVoiceTranslation,
    tryScriptureStreamCommand,
    wordsToNumbers,
    normalizeSpokenReference,
    getScriptureContext,
    updateAiStatusSafe,
    formatRecognitionEntryHtml,
  };
  window.VoiceIntent.handlers = handlers;

  // Home is published by a later script; the handlers join it before the start sequence runs.
  function joinHome() {
    const h = window.Home;
    if (!h || typeof h !== 'object') return;
    for (const [name, fn] of Object.entries(handlers)) {
      if (typeof h[name] !== 'function') h[name] = fn;
    }
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', joinHome, { once: true });
  else joinHome();
})();
