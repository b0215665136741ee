// Merging activity into the note's text: each new entry of the session activity log becomes a
// plain line under its section title, once.
(function (W) {
  'use strict';

  const { SECTION_TITLES, blank, home } = W;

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

  const originalPart = (text) => {
    const parts = splitOriginal(text);
    return parts ? parts.original : String(text);
  };

  // What is added to a note goes into its original part, which a summary or revision is made
  // from: added to the AI's text above it, it would be lost at the next revision.
  function withOriginalPart(text, change) {
    const parts = splitOriginal(text);
    return parts ? `${parts.head}\n${change(parts.original)}` : change(String(text));
  }

  Object.assign(W, { ORIGINAL_HEADING, lineKey, mergeEntriesIntoText, originalPart, splitOriginal,
    withOriginalPart });
})(window.CompiledNotes.parts);
