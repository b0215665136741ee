// Spoken scripture references as the recogniser writes them: clipped cues ("s one with one"),
// reference markers, number words, misheard book names, and the short contextual forms the
// operator says about the passage on screen ("verse 6", "chapter 3 verse 16", "3 16").
(function () {
  'use strict';

  const terms = () => window.BiblicalTerms || {};
  const escapeRe = (text) => String(text).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const collapse = (text) => String(text).replace(/\s+/g, ' ').trim();

  function repairClippedScriptureCue(text) {
    let t = String(text || '').toLowerCase().trim();
    t = t.replace(/^s (?:one|1) (?:with (?:some )?)?(?:one|1)\b/, 'genesis 1 1');
    t = t.replace(/\bwith some (?:one|1)\b/g, '1').replace(/\bwith (?:one|1)\b/g, '1');
    return collapse(t);
  }

  function normalizeScriptureReferenceText(text, toNumbers) {
    let t = String(text || '').toLowerCase().trim();
    if (!t) return '';
    t = repairClippedScriptureCue(t);
    t = t.replace(/(\d+)\s+(?:as|and|at)\s+(?=\d)/g, '$1 ');
    t = t.replace(/\b(?:ch|chapter|v|verse|verses|vs)\b\.?/g, ' ');
    t = t.replace(/[,:]/g, ' ');
    t = collapse(t);
    if (typeof toNumbers === 'function') t = String(toNumbers(t));
    for (const [from, to] of terms().asrBookFixes || []) {
      const source = String(from).trim();
      if (!source) continue;
      try {
        t = t.replace(new RegExp(`\\b${source}\\b`, 'gi'), String(to).trim());
      } catch (_) { /* a fix that is not a valid pattern is skipped */ }
    }
    const homophones = terms().bookHomophones || {};
    t = t.split(/\s+/).map((token) => {
      const key = token.replace(/[^\p{L}\p{N}]/gu, '').toLowerCase();
      return key && Object.prototype.hasOwnProperty.call(homophones, key) ? homophones[key] : token;
    }).join(' ');
    for (const [re, replacement] of terms().bookPrefixAliases || []) {
      if (re instanceof RegExp) t = t.replace(re, replacement);
    }
    return collapse(t);
  }

  function normalizeName(text) {
    return String(text || '').trim().toLowerCase().replace(/\./g, '');
  }

  function scoreBookNameMatch(query, name) {
    const q = normalizeName(query);
    const n = normalizeName(name);
    if (!q || !n) return null;
    if (n === q) return { tier: 0, nameLength: n.length };
    if (n.startsWith(q)) return { tier: 1, nameLength: n.length };
    if (q.startsWith(n)) return { tier: 2, nameLength: n.length };
    if (q.length >= 4 && n.includes(q)) return { tier: 3, nameLength: n.length };
    return null;
  }

  const bookLabel = (book) => (book ? String(book.commonName || book.name || book.id || '') : '');

  function findBestBookBySpokenName(query, books) {
    let best = null;
    for (const book of Array.isArray(books) ? books : []) {
      const score = scoreBookNameMatch(query, bookLabel(book));
      if (!score) continue;
      if (!best || score.tier < best.tier || (score.tier === best.tier && score.nameLength > best.nameLength)) {
        best = { book, tier: score.tier, nameLength: score.nameLength };
      }
    }
    return best ? best.book : null;
  }

  function firstNumber(text, toNumbers) {
    const converted = typeof toNumbers === 'function' ? String(toNumbers(String(text || ''))) : String(text || '');
    const m = converted.match(/\d+/);
    return m ? Number(m[0]) : null;
  }

  function namedBook(normalized, books, findBookFn) {
    const names = [];
    for (const book of books) names.push([bookLabel(book).toLowerCase(), book]);
    names.sort((a, b) => b[0].length - a[0].length);
    for (const [name, book] of names) {
      if (name && (normalized === name || normalized.startsWith(`${name} `))) return book;
    }
    const lead = normalized.match(/^((?:[123]\s+)?[a-z][a-z0-9]*(?:\s+[a-z][a-z0-9]*)*)/);
    if (lead && typeof findBookFn === 'function') return findBookFn(lead[1]) || null;
    return null;
  }

  function parseContextualScriptureCommand(text, { books = [], findBookFn, wordsToNumbers } = {}) {
    const raw = String(text || '').toLowerCase().trim();
    if (!raw) return null;
    const normalized = normalizeScriptureReferenceText(text, wordsToNumbers);
    const book = namedBook(normalized, Array.isArray(books) ? books : [], findBookFn);
    const prefixes = ((terms().voiceCommands || {}).contextualPrefixes || []).map(escapeRe);
    const prefix = prefixes.length ? `(?:(?:${prefixes.join('|')})\\s+)?` : '';

    const chapterForm = raw.match(new RegExp(`^${prefix}chapter\\s+(.+?)(?:\\s+verses?\\s+(.+))?$`));
    if (chapterForm) {
      const chapter = firstNumber(chapterForm[1], wordsToNumbers);
      if (!chapter) return null;
      const verse = chapterForm[2] !== undefined ? firstNumber(chapterForm[2], wordsToNumbers) : null;
      return { book, chapter, verse: verse || 1 };
    }
    const verseForm = raw.match(new RegExp(`^${prefix}verses?\\s+(.+)$`));
    if (verseForm) {
      const verse = firstNumber(verseForm[1], wordsToNumbers);
      if (!verse) return null;
      return { book, chapter: null, verse };
    }
    const pair = normalized.match(/^(\d+)[:\s](\d+)$/);
    if (pair && Number(pair[1]) > 0 && Number(pair[2]) > 0) {
      return { book, chapter: Number(pair[1]), verse: Number(pair[2]) };
    }
    const single = normalized.match(/^(\d+)$/);
    if (single && Number(single[1]) > 0 && !/\bchapter\b/.test(raw) && !book) {
      return { book: null, chapter: null, verse: Number(single[1]) };
    }
    return null;
  }

  function resolveContextualScripture(partial, context) {
    if (!partial) return null;
    const ctx = context || {};
    const book = partial.book || ctx.book || null;
    if (!book) return null;
    const chapter = partial.chapter || ctx.chapter || null;
    if (!chapter) return null;
    return { book, chapter, verse: partial.verse || 1 };
  }

  window.BookVoiceAliases = {
    normalizeScriptureReferenceText,
    repairClippedScriptureCue,
    parseContextualScriptureCommand,
    resolveContextualScripture,
    findBestBookBySpokenName,
    scoreBookNameMatch,
  };
})();
