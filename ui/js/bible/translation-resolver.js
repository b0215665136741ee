// Which translation a spoken or typed name means: 'KJV', 'King James', 'switch to the NIV
// please', an installed file's name or its initials. The voice commands use it for spoken
// switches, the Bibles tab for its search fields.
(function () {
  'use strict';

  const terms = () => window.BiblicalTerms || {};
  const never = /(?!)/;
  const abbrevRe = () => terms().translationAbbrevRe || never;
  const nameRe = () => terms().translationNameRe || never;
  const aliasTable = () => terms().translationAliases || {};
  const abbreviations = () => (Array.isArray(terms().translationAbbreviations) ? terms().translationAbbreviations : []);

  const escapeRe = (text) => String(text).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const normalize = (text) => String(text === null || text === undefined ? '' : text).trim().toLowerCase();
  const compact = (text) => normalize(text).replace(/[^a-z0-9]/g, '');
  const hasWord = (text, word) => new RegExp(`\\b${escapeRe(word)}\\b`, 'i').test(text);

  function englishName(item) {
    return String((item && (item.englishName || item.name)) || '');
  }

  // "New King James Version" -> "nkjv"
  function acronym(item) {
    return englishName(item)
      .replace(/\([^)]*\)/g, ' ')
      .split(/\s+/)
      .map((w) => w.replace(/[^\p{L}]/gu, ''))
      .filter(Boolean)
      .map((w) => w[0])
      .join('')
      .toLowerCase();
  }

  const shortOf = (item) => normalize(item && item.shortName);
  const idOf = (item) => normalize(item && item.id);

  function wantsNewKingJames(query) {
    const q = normalize(query);
    const c = compact(query);
    return hasWord(q, 'new') || c.startsWith('newking') || c.includes('nkjv');
  }

  function wantsClassicKingJames(query) {
    if (wantsNewKingJames(query)) return false;
    const q = normalize(query);
    const c = compact(query);
    return c === 'kjv' || c === 'kingjames' || c === 'kingjamesversion'
      || q === 'king james' || q === 'king james version'
      || (q.includes('king james') && !q.includes('new'));
  }

  function extractTranslationQueryFromSpeech(text) {
    const normalized = normalize(text);
    let q = normalized;
    const steps = [
      /^(?:please\s+)?(?:can\s+you\s+)?(?:switch|change|use|go|set|load|select)\b\s*(?:to\b\s*)?(?:the\b\s*)?/i,
      /^(?:please\s+)?(?:show|display)\b\s*(?:the\b\s*)?/i,
      /^(?:bible\s+)?(?:version|translation)\b\s*(?:to\b\s*)?/i,
      /^(?:go\s+to\s+)?(?:the\b\s*)?/i,
      /\s*\b(?:version|translation|bible)$/i,
      /\s*\b(?:please|thanks)$/i,
    ];
    for (const re of steps) q = q.replace(re, '');
    q = q.trim();
    if ((nameRe().test(q) || abbrevRe().test(q) || wantsClassicKingJames(q) || wantsNewKingJames(q)) && /\bverse$/i.test(q)) {
      q = q.replace(/\s*\bverse$/i, '').trim();
    }
    return q || normalized;
  }

  function looksLikeTranslationSwitch(text) {
    const q = normalize(text);
    if (!q) return false;
    const abbrevs = abbreviations().map(escapeRe);
    const target = ['king\\s+james', ...abbrevs].join('|');
    if (new RegExp(`\\b(?:switch|change|use|select|go)\\s+(?:to\\s+)?(?:the\\s+)?(?:new\\s+)?(?:${target})\\b`, 'i').test(q)) return true;
    const verb = /\b(?:switch|change|use|to|go|select)\b/i;
    if (/\b(?:version|translation|bible)\b/i.test(q) && verb.test(q)) return true;
    if (/\b(?:new king james|nkjv)\b/i.test(q) && /\b(?:switch|change|use|to|go|select|version|translation)\b/i.test(q)) return true;
    const extracted = extractTranslationQueryFromSpeech(q);
    return abbrevRe().test(extracted) || nameRe().test(extracted)
      || wantsClassicKingJames(extracted) || wantsNewKingJames(extracted);
  }

  function stripFileName(name) {
    return String(name || '').replace(/\.(?:db|sqlite3?|sqlite)$/i, '');
  }

  function translationSearchFields(item) {
    if (!item) return [];
    const fields = [];
    const add = (v) => { if (typeof v === 'string' && v && !fields.includes(v)) fields.push(v); };
    add(item.englishName);
    add(item.name);
    add(item.shortName);
    add(item.id);
    add(item.fileName);
    const id = String(item.id || '');
    if (id.startsWith('eng_')) {
      const bare = id.slice(4);
      add(bare);
      if (/\d{4}$/.test(bare)) add(bare.replace(/\d{4}$/, ''));
    }
    if (item.fileName) {
      const base = stripFileName(item.fileName);
      add(base);
      if (/\d{4}$/.test(base)) add(base.replace(/\d{4}$/, ''));
    }
    add(acronym(item));
    return fields;
  }

  function idMatchesCompact(item, c) {
    const id = idOf(item);
    return id === `eng_${c}` || id.endsWith(`_${c}`);
  }

  function translationAbbreviationMatches(item, query) {
    const q = normalize(query);
    const c = compact(query);
    if (!q || !item) return false;
    for (const [tid, aliases] of Object.entries(aliasTable())) {
      if (!Array.isArray(aliases) || !aliases.some((a) => compact(a) === c)) continue;
      if (idOf(item) === normalize(tid) || compact(item.shortName) === c || acronym(item) === c || idMatchesCompact(item, c)) return true;
    }
    if (shortOf(item) && shortOf(item) === q) return true;
    if (idOf(item) === q || idOf(item) === `eng_${c}`) return true;
    if (c.length >= 3 && idOf(item).endsWith(`_${c}`)) return true;
    if (c && acronym(item) === c) return true;
    return translationSearchFields(item).some((field) => {
      const f = field.toLowerCase();
      const fc = compact(field);
      if (c.length <= 4) return f === q || (c !== '' && fc === c);
      return f.includes(q) || (c !== '' && fc.includes(c));
    });
  }

  const byId = (items, id) => items.find((t) => idOf(t) === id) || null;

  function pickAmong(found, c, tieBreakers) {
    if (found.length === 1) return found[0];
    if (!found.length) return null;
    for (const pick of tieBreakers) {
      const hit = found.find(pick);
      if (hit) return hit;
    }
    return found[0];
  }

  function abbreviationStep(q, c, items) {
    if (!q || !c) return null;
    if (c === 'kjv' || wantsClassicKingJames(q)) {
      const hit = items.find((t) => idOf(t) === 'eng_kjv' || compact(t.shortName) === 'kjv');
      if (hit) return hit;
    }
    if (c === 'nkjv' || wantsNewKingJames(q)) {
      const hit = items.find((t) => idOf(t) === 'eng_nkjv' || compact(t.shortName) === 'nkjv');
      if (hit) return hit;
    }
    const exact = items.filter((t) => compact(t.shortName) === c || idOf(t) === q || idMatchesCompact(t, c) || acronym(t) === c);
    const exactPick = pickAmong(exact, c, [(t) => idOf(t) === `eng_${c}`, (t) => compact(t.shortName) === c]);
    if (exactPick) return exactPick;
    const loose = items.filter((t) => translationAbbreviationMatches(t, q));
    return pickAmong(loose, c, [(t) => compact(t.shortName) === c, (t) => acronym(t) === c]);
  }

  function resolveTranslationFromList(query, items) {
    const list = Array.isArray(items) ? items.filter(Boolean) : [];
    const q = normalize(query);
    const c = compact(query);
    if (!q) return null;
    const wantsNew = wantsNewKingJames(q);
    const wantsClassic = wantsClassicKingJames(q);

    for (const [tid, aliases] of Object.entries(aliasTable())) {
      if (!Array.isArray(aliases)) continue;
      if (aliases.some((a) => normalize(a) === q || compact(a) === c)) {
        const hit = byId(list, normalize(tid));
        if (hit) return hit;
      }
    }
    if (hasWord(q, 'king james') || c.includes('kingjames')) {
      const hit = wantsNew ? byId(list, 'eng_nkjv') : (wantsClassic ? byId(list, 'eng_kjv') : null);
      if (hit) return hit;
    }
    const abbrev = abbreviationStep(q, c, list);
    if (abbrev) return abbrev;

    const direct = list.find((t) => idOf(t) === q)
      || list.find((t) => shortOf(t) && shortOf(t) === q)
      || list.find((t) => c && compact(t.shortName) === c)
      || list.find((t) => englishName(t).toLowerCase() === q)
      || list.find((t) => c && acronym(t) === c)
      || list.find((t) => c && idMatchesCompact(t, c));
    if (direct) return direct;

    const part = list.find((t) => {
      const name = englishName(t).toLowerCase();
      if (!name) return false;
      const bare = name.replace(/\s*\([^)]*\)\s*$/, '');
      return name.includes(q) || bare.includes(q) || (q.length >= 5 && (q.includes(name) || q.includes(bare)));
    });
    if (part) {
      if (wantsNew && !englishName(part).toLowerCase().includes('new')) return byId(list, 'eng_nkjv') || part;
      return part;
    }
    if (wantsNew) return byId(list, 'eng_nkjv');
    if (wantsClassic) return byId(list, 'eng_kjv');
    return null;
  }

  function canResolveTranslation(text, items) {
    return Boolean(resolveTranslationFromList(extractTranslationQueryFromSpeech(text), items)
      || resolveTranslationFromList(text, items));
  }

  const VERSION_WORD = /\s+(?:version|translation|bible)$/;

  // An item's full name as an operator says it: "World English Bible", "World English",
  // "King James Version" (a bracketed part of the name left off).
  function spokenNames(item) {
    const name = englishName(item).toLowerCase().trim();
    const bare = name.replace(/\s*\([^)]*\)\s*$/, '').trim();
    return [name, bare, bare.replace(VERSION_WORD, '').trim()].filter(Boolean);
  }

  // The words name one listed item outright (an alias, its id, short name, full name or
  // initials), with no substring matching: "web" or "King James Version" count, "in", "new" or
  // "version" do not.
  function namesTranslationExactly(words, items) {
    const list = Array.isArray(items) ? items.filter(Boolean) : [];
    const forms = [...new Set([normalize(words), normalize(words).replace(VERSION_WORD, '').trim()])].filter(Boolean);
    for (const q of forms) {
      const c = compact(q);
      if (!c) continue;
      for (const [tid, aliases] of Object.entries(aliasTable())) {
        if (Array.isArray(aliases) && aliases.some((a) => normalize(a) === q || compact(a) === c)) {
          const hit = byId(list, normalize(tid));
          if (hit) return hit;
        }
      }
      const hit = list.find((t) => idOf(t) === q || (shortOf(t) && compact(t.shortName) === c)
        || spokenNames(t).includes(q) || (acronym(t).length >= 2 && acronym(t) === c) || idMatchesCompact(t, c));
      if (hit) return hit;
    }
    return null;
  }

  const SWITCH_COMMAND = new RegExp('^(?:(?:please|now|ok|okay|can you|could you|would you|let\'s|lets|let us)\\s+)*'
    + '(?:switch|change|use|go|set|load|select|open)\\s+(?:(?:over|back)\\s+)?(?:to\\s+)?(?:the\\s+)?(.+?)'
    + '(?:\\s+(?:please|now|thanks|thank you))*$');

  // A transcript switches translation only when it asks for one: a switch verb at its start with
  // a translation after it ("switch to the World English Bible", "use King James please"), or a
  // translation's name said on its own ("New King James Version"). A name or a word of one
  // inside a sentence ("God makes all things new", "the King James translators worked hard",
  // "we use the New International Version") switches nothing.
  function resolveSpokenTranslation(text, items) {
    const normalized = normalize(text).replace(/^[\s\p{P}]+|[\s\p{P}]+$/gu, '').replace(/\s+/g, ' ');
    if (!normalized) return null;
    const command = normalized.match(SWITCH_COMMAND);
    const target = command ? command[1] : normalized.replace(/(?:\s+(?:please|thanks|thank you))+$/, '');
    const named = namesTranslationExactly(target, items);
    if (named) return named;
    // A recogniser writes "version" as "verse": "new king james verse".
    return /\s+verse$/.test(target) ? namesTranslationExactly(target.replace(/\s+verse$/, ''), items) : null;
  }

  window.TranslationResolver = {
    looksLikeTranslationSwitch,
    extractTranslationQueryFromSpeech,
    resolveTranslationFromList,
    canResolveTranslation,
    translationAbbreviationMatches,
    translationSearchFields,
    wantsNewKingJames,
    wantsClassicKingJames,
    resolveSpokenTranslation,
  };
})();
