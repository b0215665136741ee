#include "osis.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

namespace bibledb {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == ':';
}

struct Tag {
  std::string_view name;
  bool closing = false;
  bool empty = false;  // <x/>
  bool jesus = false;  // who="Jesus"
  bool ends = false;   // the end mark of a milestone pair (eID="...")
  bool book = false;   // type="book"
};

Tag read_tag(std::string_view inner) {  // the text between '<' and '>'
  Tag tag;
  std::size_t i = 0;
  if (i < inner.size() && inner[i] == '/') {
    tag.closing = true;
    ++i;
  }
  std::size_t start = i;
  while (i < inner.size() && is_name_char(inner[i])) ++i;
  tag.name = inner.substr(start, i - start);
  tag.empty = !inner.empty() && inner.back() == '/';
  tag.jesus = inner.find("who=\"Jesus\"") != std::string_view::npos;
  tag.ends = inner.find(" eID=\"") != std::string_view::npos;
  tag.book = inner.find(" type=\"book\"") != std::string_view::npos;
  return tag;
}

// Elements dropped together with everything inside them.
bool is_dropped(std::string_view name) {
  return name == "note" || name == "title" || name == "speaker";
}

// Elements that stand between words (line, paragraph and section marks): they become a space
// so that "increased!<l/>Many" does not run the words together.
bool is_break(std::string_view name) {
  return name == "l" || name == "lb" || name == "lg" || name == "div" || name == "milestone" ||
         name == "chapter" || name == "p" || name == "list" || name == "item" || name == "verse" ||
         name == "br";
}

// The end of the chapter or of the book. A module keeps the matter that follows a book (the WEB
// puts its whole glossary after Revelation 22:21) in the entry of the book's last verse, so
// nothing after this mark is verse text.
bool ends_scripture(const Tag& tag) {
  if (tag.name == "chapter") return tag.closing || tag.ends;
  return tag.name == "div" && tag.ends && tag.book;
}

// Appends the character of an entity starting at text[i] == '&' and returns the length read,
// or 0 when it is not one we know (the '&' is then kept as it stands).
std::size_t append_entity(std::string_view text, std::size_t i, std::string& out) {
  std::size_t semi = text.find(';', i);
  if (semi == std::string_view::npos || semi - i > 10) return 0;
  std::string_view name = text.substr(i + 1, semi - i - 1);
  std::uint32_t cp = 0;
  if (name == "amp") cp = '&';
  else if (name == "lt") cp = '<';
  else if (name == "gt") cp = '>';
  else if (name == "quot") cp = '"';
  else if (name == "apos") cp = '\'';
  else if (name.size() > 1 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    if (ec != std::errc{} || p != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF) return 0;
  } else {
    return 0;
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return semi - i + 1;
}

// Stands where a note or title was taken out and at quotation boundaries. Some modules put a
// footnote where the space between two words belongs ("God<note/>created"), so the gap becomes
// a space unless the text around it shows that none belongs there ("end.<note/>”").
constexpr char kGap = '\x01';

// The code point that starts at text[i], and its length in bytes; broken UTF-8 reads as one
// byte of itself.
std::pair<std::uint32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > text.size()) return {b, 1};
  std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return {b, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, n};
}

// Characters that lean on the word before them: no space goes in front of them.
bool leans_back(std::uint32_t cp) {
  switch (cp) {
    case ',': case '.': case ';': case ':': case '?': case '!': case ')': case ']':
    case 0x2019: case 0x201D: case 0x2014: case 0x2026:  // ’ ” — …
      return true;
    default:
      return false;
  }
}

// Characters that lean on the word after them: no space goes after them.
bool leans_forward(std::uint32_t cp) {
  switch (cp) {
    case '(': case '[': case 0x2018: case 0x201C: case 0x2014:  // ‘ “ —
      return true;
    default:
      return false;
  }
}

// Collapses white space and keeps it outside the markers: an opening marker sticks to the word
// after it and a closing one to the word before it, so "\x1e Blessed \x1f" reads as
// " \x1eBlessed\x1f ". A span whose words were all in a note disappears.
std::string tidy(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool space = false;      // white space seen since the last word character
  bool gap = false;        // a note was taken out since the last word character
  bool opening = false;    // an opening marker waits for the next word character
  std::uint32_t last = 0;  // the last character written other than a marker
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (is_space(c)) {
      space = true;
      ++i;
    } else if (c == kGap) {
      gap = true;
      ++i;
    } else if (c == kJesusOpen) {
      opening = true;
      ++i;
    } else if (c == kJesusClose) {
      if (opening) {
        opening = false;  // nothing inside: drop the pair
      } else {
        out += c;
      }
      ++i;
    } else {
      auto [cp, n] = decode(raw, i);
      bool spaced = !out.empty() && (space || (gap && !leans_back(cp) && !leans_forward(last)));
      if (opening && out.back() == kJesusClose) {
        out.pop_back();  // two spans with at most a space between them make one
        opening = false;
      }
      if (spaced) out += ' ';
      if (opening) out += kJesusOpen;
      space = gap = opening = false;
      out.append(raw, i, n);
      last = cp;
      i += n;
    }
  }
  return out;
}

}  // namespace

std::vector<ImpEntry> parse_imp(std::string_view text) {
  std::vector<ImpEntry> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("$$$")) {
      entries.push_back({std::string(line.substr(3)), {}});
    } else if (!entries.empty()) {
      std::string& body = entries.back().body;
      if (!body.empty()) body += '\n';
      body += line;
    }
    pos = end + 1;
  }
  return entries;
}

std::optional<VerseKey> parse_key(std::string_view key) {
  std::size_t space = key.rfind(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  std::string_view ref = key.substr(space + 1);
  std::size_t colon = ref.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  VerseKey out;
  auto read = [](std::string_view digits, int& value) {
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && ec == std::errc{} && p == digits.data() + digits.size();
  };
  if (!read(ref.substr(0, colon), out.chapter) || !read(ref.substr(colon + 1), out.verse)) {
    return std::nullopt;
  }
  out.book = std::string(key.substr(0, space));
  return out;
}

std::string plain_text(std::string_view osis) {
  static constexpr std::string_view kPilcrow = "\xC2\xB6";
  std::string raw;
  raw.reserve(osis.size());
  int dropped = 0;           // depth inside notes, titles and speaker headings
  std::vector<bool> quotes;  // open <q> elements: whether each is a words-of-Jesus span
  int jesus = 0;             // how many of them are; nested spans make one
  std::size_t i = 0;
  while (i < osis.size()) {
    char c = osis[i];
    if (c == '<') {
      std::size_t close = osis.find('>', i);
      if (close == std::string_view::npos) break;  // a cut-off tag: nothing after it is text
      Tag tag = read_tag(osis.substr(i + 1, close - i - 1));
      i = close + 1;
      if (ends_scripture(tag)) break;
      if (dropped > 0) {
        if (is_dropped(tag.name) && !tag.empty) dropped += tag.closing ? -1 : 1;
        if (dropped == 0) raw += kGap;
        continue;
      }
      if (is_dropped(tag.name)) {
        if (!tag.empty && !tag.closing) dropped = 1;
        continue;
      }
      if (tag.name == "q" && !tag.empty) {
        // Quotation boundaries sometimes swallow the space next to them ("lives.”</q>The").
        raw += kGap;
        if (!tag.closing) {
          quotes.push_back(tag.jesus);
          if (tag.jesus && jesus++ == 0) raw += kJesusOpen;
        } else if (!quotes.empty()) {
          if (quotes.back() && --jesus == 0) raw += kJesusClose;
          quotes.pop_back();
        }
        continue;
      }
      if (is_break(tag.name)) raw += ' ';
      continue;
    }
    if (dropped > 0) {
      ++i;
      continue;
    }
    if (c == '&') {
      if (std::size_t n = append_entity(osis, i, raw)) {
        i += n;
        continue;
      }
    }
    if (osis.substr(i).starts_with(kPilcrow)) {
      raw += ' ';
      i += kPilcrow.size();
      continue;
    }
    // Control characters in the source would pass for our markers or gaps.
    if (static_cast<unsigned char>(c) >= 0x20 || is_space(c)) raw += c;
    ++i;
  }
  // A span the verse never closed still ends with the verse.
  if (jesus > 0) raw += kJesusClose;
  return tidy(raw);
}

bool markers_balanced(std::string_view text) {
  bool open = false;
  for (char c : text) {
    if (c == kJesusOpen) {
      if (open) return false;
      open = true;
    } else if (c == kJesusClose) {
      if (!open) return false;
      open = false;
    }
  }
  return !open;
}

}  // namespace bibledb
