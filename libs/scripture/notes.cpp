/*
 * Compares a note with its source by two means: the verse keys that the reference finder reads in
 * each, and their words in reduced form. check and repair share check_against, which works on a
 * Source prepared once; repair removes what was reported and then checks the result again. missing
 * and restore_references compare in the other direction, looking for what the note left out.
 * Source text is decoded from JSON escapes before it is read, while the note is taken as it
 * stands.
 */
#include "scripture/notes.hpp"

#include <algorithm>
#include <array>

#include "scripture/unicode.hpp"

namespace scripture::notes {

namespace {

using namespace std::string_view_literals;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool blank(std::string_view s) { return trim(s).empty(); }

// Gives -1 for a character that is no hexadecimal digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four hexadecimal digits from position at. Gives nothing when fewer than four characters
// remain or one is no digit, and decode_escapes then leaves the backslash in place.
std::optional<char32_t> hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    int h = hex_value(s[i]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(h);
  }
  return v;
}

// The session log reaches the checks as the JSON text that was sent to the helper, where a
// line break inside an entry is the two characters "\n". Decoded, a reference at the start of
// a line ("...\nJob 3:1") is a word of its own again instead of "nJob". A backslash that
// starts no JSON escape stays as it is.
std::string decode_escapes(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is copied like any other character.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char e = s[i + 1];
    char simple = 0;
    switch (e) {
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      default: break;
    }
    if (simple != 0) {
      out.push_back(simple);
      ++i;
      continue;
    }
    if (e == 'u') {
      if (auto high = hex4(s, i + 2)) {
        char32_t c = *high;
        // Characters taken by one escape: the backslash, the u and four digits. A surrogate pair
        // takes twice that.
        std::size_t used = 6;
        if (c >= 0xD800 && c <= 0xDBFF) {
          auto low = i + 8 <= s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' ? hex4(s, i + 8) : std::nullopt;
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
            used = 12;
          } else {
            // A high half without its partner becomes the replacement character. Only its own six
            // characters are consumed, so whatever follows is decoded by itself.
            c = 0xFFFD;
          }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
          c = 0xFFFD;
        }
        unicode::append(out, c);
        // One less than used, because the loop adds the last step.
        i += used - 1;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Puts a space before and after each word, so that a substring search matches whole words only: "
// in the " is not found in " in then ". Both sides of a comparison must be built here from the
// result of plain.
std::string joined_line(const std::vector<std::string>& words) {
  std::string line = " ";
  for (const std::string& w : words) {
    line += w;
    line += ' ';
  }
  return line;
}

// The phrases of the note between quotation marks; one still open at the end is dropped.
std::vector<std::string> quoted_phrases(std::string_view note) {
  std::vector<std::string> phrases;
  std::string phrase;
  bool inside = false;
  // next moves pos past one character, and the bytes from begin to pos are copied unchanged. The
  // phrase therefore keeps its exact spelling, which repair needs to find it again in the
  // candidate.
  for (std::size_t pos = 0; pos < note.size();) {
    std::size_t begin = pos;
    char32_t c = unicode::next(note, pos);
    if (!inside) {
      if (c == U'"' || c == U'\u201C') inside = true;
    } else if (c == U'"' || c == U'\u201C' || c == U'\u201D') {
      phrases.push_back(std::move(phrase));
      phrase.clear();
      inside = false;
    } else {
      phrase.append(note.substr(begin, pos - begin));
    }
  }
  return phrases;
}

// Sentences: the text between line feeds and the marks ! . ? (the marks belong to none). A
// semicolon does not end one: "The LORD is my shepherd; I shall not want" is one verse.
std::vector<std::string_view> sentences(std::string_view note) {
  // The pieces are views into the note and may be empty. Running i up to the size itself closes
  // the last piece, so text without a mark still gives one. Cutting at single bytes cannot split a
  // character, since ASCII values do not occur inside a longer UTF-8 sequence.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= note.size(); ++i) {
    if (i == note.size() || note[i] == '\n' || note[i] == '!' || note[i] == '.' || note[i] == '?') {
      out.push_back(note.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Lines at line feeds, a carriage return before one dropped; a final line feed starts no line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

// Puts line feeds between lines only, so a final line feed in the original text is not brought
// back.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

void remove_all(std::string& text, std::string_view what) {
  // An empty string is found at every position and erases nothing, so the loop would not end.
  if (what.empty()) return;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p)) text.erase(p, what.size());
}

void strip_trailing(std::string& s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
}

void strip_trailing_space(std::string& s) {
  while (!s.empty() && is_space(s.back())) s.pop_back();
}

// "Paul wrote in Romans 8:28, which says:" whose quotation was removed keeps its reference.
std::string tidy_end(std::string_view line) {
  std::string s(line);
  strip_trailing_space(s);
  strip_trailing(s, ",-:");
  strip_trailing_space(s);
  // The longer endings come first, so that ", which says" goes as a whole instead of leaving ",
  // which" behind. "Romans 8:28, which says:" first loses its colon, then the ending, and "Romans
  // 8:28" remains.
  for (std::string_view ending :
       {", which states"sv, " which states"sv, ", which says"sv, " which says"sv, " states"sv, " says"sv, " reads"sv}) {
    if (std::string_view(s).ends_with(ending)) {
      s.resize(s.size() - ending.size());
      strip_trailing(s, ":,");
      strip_trailing_space(s);
    }
  }
  return s;
}

// What every check against one source needs, worked out once.
struct Source {
  KeySet keys;
  std::string line;
};

Source prepare(const ReferenceFinder& finder, std::string_view source) {
  std::string text = decode_escapes(source);
  return {verse_keys(finder, text), joined_line(plain(text))};
}

std::vector<Problem> check_against(const ReferenceFinder& finder, const QuoteIndex& index, const Source& source,
                                   std::string_view note) {
  std::vector<Problem> problems;
  for (const std::string& key : verse_keys(finder, note))
    if (!source.keys.contains(key)) problems.push_back({ProblemKind::ExtraReference, key});

  const std::vector<std::string> phrases = quoted_phrases(note);
  for (const std::string& phrase : phrases) {
    std::vector<std::string> words = plain(phrase);
    // Shorter phrases are not held against the note: a quoted title or single term of up to three
    // words passes whether or not the source has it.
    if (words.size() < 4) continue;
    if (source.line.find(joined_line(words)) == std::string::npos)
      problems.push_back({ProblemKind::UnmatchedPhrase, phrase});
  }

  // A quotation may run across sentence marks; it is looked for as a whole too.
  std::vector<std::string_view> pieces = sentences(note);
  // The phrases are added as views, so the vector that owns them must stay alive and unchanged
  // until the loop is done.
  pieces.insert(pieces.end(), phrases.begin(), phrases.end());
  for (std::string_view sentence : pieces) {
    std::vector<Quote> quotes = index.find(sentence);
    if (quotes.empty()) continue;
    const Quote& best = quotes.front();
    // find returns the best score first, so only the closest verse of each piece is judged. It
    // accepts matches from five words on; eight are asked for here before a sentence counts as a
    // verse written out.
    if (best.matched < 8) continue;
    std::string key = verse_key(best.book, best.chapter, best.verse);
    if (!source.keys.contains(key)) problems.push_back({ProblemKind::WrittenOutVerse, std::move(key)});
  }

  // Only equal neighbours collapse, such as one verse recognised in two successive pieces. Equal
  // problems with another one between them both stay.
  problems.erase(std::unique(problems.begin(), problems.end()), problems.end());
  return problems;
}

}  // namespace

// A reference to a whole chapter adds nothing, so it can neither be reported as extra nor count as
// left out.
KeySet verse_keys(const ReferenceFinder& finder, std::string_view text) {
  KeySet keys;
  for (const Reference& r : finder.find(text))
    if (r.verse) keys.insert(verse_key(r.book_id, r.chapter, r.verse));
  return keys;
}

// Apostrophes, straight or curly, stay inside a word until reduce drops them, so "Lord's" is one
// word: it becomes "lords" and then, without its suffix, "lord". A lone apostrophe becomes an
// empty word here, whereas words_of leaves it out.
std::vector<std::string> plain(std::string_view text) {
  std::vector<std::string> words;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) {
      words.push_back(reduce(piece));
      piece.clear();
    }
  };
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t begin = pos;
    char32_t c = unicode::next(text, pos);
    if (c == U'\'' || c == U'\u2019' || unicode::is_alphanumeric(c))
      piece.append(text.substr(begin, pos - begin));
    else
      flush();
  }
  flush();
  return words;
}

std::vector<Problem> check(const ReferenceFinder& finder, const QuoteIndex& index, std::string_view source,
                           std::string_view note) {
  return check_against(finder, index, prepare(finder, source), note);
}

// Works from fine to coarse: first the unmatched quotations are cut out of the text, then whole
// lines with other problems go, then line ends that introduced a quotation are trimmed. The result
// is checked as a whole before it is returned.
std::optional<std::string> repair(const ReferenceFinder& finder, const QuoteIndex& index, std::string_view source,
                                  std::string_view candidate) {
  const Source prepared = prepare(finder, source);
  std::vector<Problem> problems = check_against(finder, index, prepared, candidate);
  if (problems.empty()) return std::string(candidate);

  std::string text(candidate);
  for (const Problem& p : problems) {
    // An extra reference or a written-out verse has no exact text to cut; its line is dropped
    // further down.
    if (p.kind != ProblemKind::UnmatchedPhrase) continue;
    remove_all(text, "\"" + p.text + "\"");
    remove_all(text, "\u201C" + p.text + "\u201D");
  }

  std::vector<std::string> kept;
  for (std::string_view line : lines_of(text)) {
    auto line_problems = check_against(finder, index, prepared, line);
    // An unmatched phrase does not condemn a line. Quotation marks pair up differently when a line
    // is read alone, for instance when a quotation runs over two lines, so the check of the whole
    // result decides. A blank line has no problems and stays.
    bool harmless = std::all_of(line_problems.begin(), line_problems.end(),
                                [](const Problem& p) { return p.kind == ProblemKind::UnmatchedPhrase; });
    if (harmless) kept.emplace_back(line);
  }
  std::string filtered = join_lines(kept);

  std::vector<std::string> tidied;
  for (std::string_view line : lines_of(filtered)) tidied.push_back(tidy_end(line));
  std::string result = join_lines(tidied);

  // Cutting and joining can change how marks pair and where sentences end, so passing line by line
  // is not enough.
  if (!check_against(finder, index, prepared, result).empty() || blank(result)) return std::nullopt;
  return result;
}

// An item that cites verses is missing as soon as one of them is absent from the note, even if the
// others are there, and its query is then ignored. Without verses the trimmed query is searched
// for regardless of case, as a plain substring. An item with neither is not reported.
std::vector<std::size_t> missing(const ReferenceFinder& finder, std::span<const LogItem> items,
                                 std::string_view note) {
  const KeySet note_keys = verse_keys(finder, note);
  const std::string note_lower = unicode::lower(note);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LogItem& item = items[i];
    KeySet keys = verse_keys(finder, item.text);
    bool is_missing = false;
    if (!keys.empty()) {
      is_missing = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return !note_keys.contains(k); });
    } else if (item.query && !blank(*item.query)) {
      is_missing = note_lower.find(unicode::lower(trim(*item.query))) == std::string::npos;
    }
    if (is_missing) out.push_back(i);
  }
  return out;
}

namespace {

bool is_section_title(std::string_view line) {
  std::string key = unicode::lower(trim(line));
  while (!key.empty() && key.back() == ':') key.pop_back();
  // Trimmed a second time for a space before the colon, as in "Summary :".
  key = std::string(trim(key));
  for (std::string_view title : {"scriptures referenced"sv, "topics and searches"sv, "commentary and key points"sv,
                                 "other notes"sv, "summary"sv, "revised notes"sv, "original notes"sv})
    if (key == title) return true;
  return false;
}

}  // namespace

bool holds_source_content(const ReferenceFinder& finder, std::string_view source, std::string_view note) {
  const std::string text = decode_escapes(source);
  const KeySet source_keys = verse_keys(finder, text);
  std::set<std::string> source_words;
  // The length is that of the reduced word in bytes, so "ye", reduced to "you", counts. The words
  // of the note need no such test, because shorter ones are not in the set.
  for (std::string& w : plain(text))
    if (w.size() >= 3) source_words.insert(std::move(w));
  for (std::string_view line : lines_of(note)) {
    if (blank(line) || is_section_title(line)) continue;
    for (const std::string& key : verse_keys(finder, line))
      if (source_keys.contains(key)) return true;
    for (const std::string& w : plain(line))
      if (source_words.contains(w)) return true;
  }
  return false;
}

std::string restore_references(const ReferenceFinder& finder, std::string_view earlier, std::string_view note) {
  const KeySet kept = verse_keys(finder, note);
  KeySet given_back;
  std::vector<std::string> restored;
  for (std::string_view line : lines_of(earlier)) {
    bool dropped = false;
    for (const std::string& key : verse_keys(finder, line)) {
      // given_back makes the first line that cites a dropped verse the one restored. A later line
      // comes back only if it cites another dropped verse as well.
      if (kept.contains(key) || given_back.contains(key)) continue;
      given_back.insert(key);
      dropped = true;
    }
    if (dropped) restored.emplace_back(trim(line));
  }
  if (restored.empty()) return std::string(note);

  std::vector<std::string> lines;
  for (std::string_view line : lines_of(note)) lines.emplace_back(line);
  // The prefix test picks this title out of the known ones and still accepts a colon after it.
  auto is_scripture_title = [](const std::string& line) {
    return is_section_title(line) && unicode::lower(trim(line)).starts_with("scriptures referenced");
  };
  auto title = std::find_if(lines.begin(), lines.end(), is_scripture_title);
  if (title == lines.end()) {
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    // One blank line separates the new section from the text before it; an empty note starts with
    // the title directly.
    if (!lines.empty()) lines.emplace_back();
    lines.emplace_back("Scriptures referenced");
    lines.insert(lines.end(), restored.begin(), restored.end());
    return join_lines(lines);
  }
  // The section ends at the next title; the lines go before its trailing blank lines.
  auto end = std::find_if(title + 1, lines.end(), [](const std::string& line) { return is_section_title(line); });
  while (end != title + 1 && blank(*(end - 1))) --end;
  // The search for the end stops just below the title, so an empty section gets the lines directly
  // under it.
  lines.insert(end, restored.begin(), restored.end());
  return join_lines(lines);
}

std::string transform_system(bool revise, std::string_view instructions) {
  std::string text =
      revise ? "You revise compiled session notes for a live Bible presentation operator. Improve clarity, flow and "
               "organisation while keeping every scripture reference and every fact."
             : "You summarise compiled session notes for a live Bible presentation operator. Produce a shorter version "
               "with the same facts; every scripture reference must remain.";
  text +=
      "\nRefer to verses by reference only, and never write out the words of a verse unless the notes already quote "
      "them."
      "\nNever add a reference, name or detail that is not in the notes."
      "\nOutput only the new note text, in plain text with no markdown symbols.";
  std::string_view wanted = trim(instructions);
  // Instructions apply to a revision only. A summary ignores them, and blank ones add no heading.
  if (revise && !wanted.empty()) {
    text += "\nFollow these revision instructions: ";
    text += wanted;
  }
  return text;
}

}  // namespace scripture::notes
