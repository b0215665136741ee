#include "nave.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace topical {
namespace {

// OSIS book codes of the 66 books, in canonical order; position + 1 is the book number.
constexpr std::array<std::string_view, 66> osis_books = {
    "Gen",  "Exod",  "Lev",    "Num",    "Deut",  "Josh",  "Judg",  "Ruth",  "1Sam",  "2Sam",
    "1Kgs", "2Kgs",  "1Chr",   "2Chr",   "Ezra",  "Neh",   "Esth",  "Job",   "Ps",    "Prov",
    "Eccl", "Song",  "Isa",    "Jer",    "Lam",   "Ezek",  "Dan",   "Hos",   "Joel",  "Amos",
    "Obad", "Jonah", "Mic",    "Nah",    "Hab",   "Zeph",  "Hag",   "Zech",  "Mal",   "Matt",
    "Mark", "Luke",  "John",   "Acts",   "Rom",   "1Cor",  "2Cor",  "Gal",   "Eph",   "Phil",
    "Col",  "1Thess", "2Thess", "1Tim",  "2Tim",  "Titus", "Phlm",  "Heb",   "Jas",   "1Pet",
    "2Pet", "1John", "2John",  "3John",  "Jude",  "Rev"};

// The abbreviation that follows a mis-tagged "Azariah 2" (Nave writes "2Ch 31:10"), with the
// OSIS stem of the numbered book it names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> numbered_stems = {{
    {"Sa", "Sam"}, {"Ki", "Kgs"}, {"Ch", "Chr"}, {"Co", "Cor"},
    {"Th", "Thess"}, {"Ti", "Tim"}, {"Pe", "Pet"}, {"Jo", "John"},
}};

int book_number(std::string_view osis) {
  for (std::size_t i = 0; i < osis_books.size(); ++i)
    if (osis_books[i] == osis) return static_cast<int>(i) + 1;
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<unsigned> read_number(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A reader over plain text such as ":14,15; " or " 15:1-15; 9:41,42".
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  void skip_spaces() {
    while (i < s.size() && is_space(s[i])) ++i;
  }
  std::optional<unsigned> number() {
    std::size_t j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j == i) return std::nullopt;
    auto v = read_number(s.substr(i, j - i));
    if (v) i = j;
    return v;
  }
  bool at(char c) const { return i < s.size() && s[i] == c; }
  // Digits followed by a colon: a chapter starts here.
  bool chapter_ahead() const {
    std::size_t j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    return j > i && j < s.size() && s[j] == ':';
  }
};

struct Span {
  unsigned chapter, first, last;  // last == first for a single verse
};

// "V[-E]" at the cursor.
std::optional<std::pair<unsigned, unsigned>> verses(Cursor& c) {
  auto first = c.number();
  if (!first) return std::nullopt;
  unsigned last = *first;
  if (c.at('-')) {
    Cursor peek = c;
    ++peek.i;
    if (auto e = peek.number()) {
      last = *e;
      c = peek;
    }
  }
  return std::pair{*first, last};
}

// Verse list of a fixed chapter: "9", "3-22", "14,15". The cursor stands after the colon.
std::vector<Span> verse_list(Cursor c, unsigned chapter) {
  std::vector<Span> out;
  auto v = verses(c);
  if (!v) return out;
  out.push_back({chapter, v->first, v->second});
  while (c.at(',')) {
    Cursor next = c;
    ++next.i;
    next.skip_spaces();
    auto w = verses(next);
    if (!w || next.at(':')) break;
    out.push_back({chapter, w->first, w->second});
    c = next;
  }
  return out;
}

// Chapter and verse list: "15:1-15", "8:35; 9:41,42", "24:2,17-25". Stops at anything else
// ("19:13; with 17:25" gives only 19:13).
std::vector<Span> reference_list(Cursor c) {
  std::vector<Span> out;
  c.skip_spaces();
  if (!c.chapter_ahead()) return out;
  unsigned chapter = *c.number();
  ++c.i;  // the colon
  auto v = verses(c);
  if (!v) return out;
  out.push_back({chapter, v->first, v->second});
  while (c.at(',') || c.at(';')) {
    bool comma = c.at(',');
    Cursor next = c;
    ++next.i;
    next.skip_spaces();
    if (next.chapter_ahead()) {
      unsigned ch = *next.number();
      ++next.i;
      auto w = verses(next);
      if (!w) break;
      chapter = ch;
      out.push_back({chapter, w->first, w->second});
    } else if (comma) {
      auto w = verses(next);
      if (!w) break;
      out.push_back({chapter, w->first, w->second});
    } else {
      break;
    }
    c = next;
  }
  return out;
}

class Builder {
 public:
  Builder(const ChapterSizes& chapters, Counts& counts) : chapters_(chapters), counts_(counts) {}

  // Adds book chapter:first to last_chapter:last, checked against the canon; a start the canon
  // lacks is counted and dropped, an end past its chapter is cut back.
  void add(int book, unsigned chapter, unsigned first, unsigned last_chapter, unsigned last,
           std::vector<Link>& out) {
    auto last_verse = [&](unsigned ch) -> unsigned {
      const auto& book_chapters = chapters_[static_cast<std::size_t>(book) - 1];
      return ch >= 1 && ch <= book_chapters.size() ? book_chapters[ch - 1] : 0;
    };
    unsigned top = last_verse(chapter);
    if (first < 1 || first > top) {
      ++counts_.not_in_canon;
      return;
    }
    Link link{code(book, chapter, first), 0};
    if (last_chapter == chapter) {
      if (last > top) {
        ++counts_.ends_clamped;
        last = top;
      }
      if (last > first) link.end = code(book, chapter, last);
    } else if (last_chapter > chapter) {
      unsigned end_top = last_verse(last_chapter);
      if (end_top == 0) {
        // The end names a chapter the book does not have: keep the start verse alone.
        ++counts_.ends_clamped;
      } else {
        if (last > end_top) {
          ++counts_.ends_clamped;
          last = end_top;
        }
        if (last >= 1) link.end = code(book, last_chapter, last);
      }
    }
    out.push_back(link);
  }

  void add_spans(int book, const std::vector<Span>& spans, std::vector<Link>& out) {
    for (const auto& s : spans) add(book, s.chapter, s.first, s.chapter, s.last, out);
  }

  // One osisRef value: "Num.10.19", "Job.42.7-Job.42.9", "Judg.18", "Gen.1-Gen.2".
  void add_osis(std::string_view ref, std::vector<Link>& out) {
    auto dash = ref.find('-');
    auto part = [](std::string_view p) {
      std::array<std::string_view, 3> f{};
      std::size_t n = 0;
      while (n < 3) {
        auto dot = p.find('.');
        f[n++] = p.substr(0, dot);
        if (dot == std::string_view::npos) break;
        p.remove_prefix(dot + 1);
      }
      return std::pair{f, n};
    };
    auto [a, an] = part(ref.substr(0, dash));
    int book = book_number(a[0]);
    if (book == 0) {
      if (a[0].empty() || an < 2) ++counts_.unreadable;
      else ++counts_.outside_canon;
      return;
    }
    auto chapter = an >= 2 ? read_number(a[1]) : std::nullopt;
    auto verse = an == 3 ? read_number(a[2]) : std::optional<unsigned>{};
    if (!chapter || (an == 3 && !verse)) {
      ++counts_.unreadable;
      return;
    }
    const auto& book_chapters = chapters_[static_cast<std::size_t>(book) - 1];
    auto whole = [&](unsigned ch) -> unsigned {
      return ch >= 1 && ch <= book_chapters.size() ? book_chapters[ch - 1] : 0;
    };
    unsigned first = verse ? *verse : 1;
    unsigned end_chapter = *chapter;
    unsigned last = verse ? *verse : whole(*chapter);
    if (dash != std::string_view::npos) {
      auto [b, bn] = part(ref.substr(dash + 1));
      unsigned end_ch = 0;
      if (bn >= 2) end_ch = read_number(b[1]).value_or(0);
      auto end_v = bn == 3 ? read_number(b[2]) : std::optional<unsigned>{};
      if (book_number(b[0]) != book || end_ch == 0 || (bn == 3 && !end_v) || end_ch < *chapter) {
        // An end in another book or before the start: keep what the start names.
        ++counts_.ends_clamped;
      } else {
        end_chapter = end_ch;
        last = end_v ? *end_v : whole(end_ch);
      }
    }
    add(book, *chapter, first, end_chapter, last, out);
  }

 private:
  static std::uint32_t code(int book, unsigned chapter, unsigned verse) {
    return static_cast<std::uint32_t>(book) * 1'000'000u + chapter * 1'000u + verse;
  }
  const ChapterSizes& chapters_;
  Counts& counts_;
};

// Display text such as "Jude 1", "2Jo  1", "Ob 1": a one-chapter book's name, then 1, no colon.
bool ends_with_lone_one(std::string_view display) {
  while (!display.empty() && is_space(display.back())) display.remove_suffix(1);
  if (display.size() < 2 || display.back() != '1' || !is_space(display[display.size() - 2]))
    return false;
  return display.find(':') == std::string_view::npos;
}

// Display text such as "Azariah 2" or "Ezra 1": a word, spaces and one digit 1-3.
std::optional<char> trailing_book_number(std::string_view display) {
  while (!display.empty() && is_space(display.back())) display.remove_suffix(1);
  if (display.size() < 3) return std::nullopt;
  char n = display.back();
  if (n < '1' || n > '3' || !is_space(display[display.size() - 2])) return std::nullopt;
  if (display.find(':') != std::string_view::npos) return std::nullopt;
  return n;
}

void append_ascii_folded(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // Latin letters with marks, as a few headwords spell them.
  static const std::unordered_map<char32_t, char> fold = {
      {U'à', 'a'}, {U'á', 'a'}, {U'â', 'a'}, {U'ä', 'a'}, {U'æ', 'a'}, {U'ç', 'c'},
      {U'è', 'e'}, {U'é', 'e'}, {U'ê', 'e'}, {U'ë', 'e'}, {U'ì', 'i'}, {U'í', 'i'},
      {U'î', 'i'}, {U'ï', 'i'}, {U'ñ', 'n'}, {U'ò', 'o'}, {U'ó', 'o'}, {U'ô', 'o'},
      {U'ö', 'o'}, {U'ù', 'u'}, {U'ú', 'u'}, {U'û', 'u'}, {U'ü', 'u'}, {U'À', 'a'},
      {U'Á', 'a'}, {U'Â', 'a'}, {U'Ä', 'a'}, {U'Æ', 'a'}, {U'Ç', 'c'}, {U'È', 'e'},
      {U'É', 'e'}, {U'Ê', 'e'}, {U'Ë', 'e'}, {U'Î', 'i'}, {U'Ï', 'i'}, {U'Ñ', 'n'},
      {U'Ô', 'o'}, {U'Ö', 'o'}, {U'Û', 'u'}, {U'Ü', 'u'}};
  if (c == U'\u2019') {
    out.push_back('\'');
    return;
  }
  auto it = fold.find(c);
  out.push_back(it == fold.end() ? ' ' : it->second);
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t c = n == 1 ? (b < 0x80 ? b : U'?') : b & (0x7f >> n);
    for (int k = 1; k < n && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Body text from `pos` to the next tag.
std::string_view text_until_tag(std::string_view body, std::size_t pos) {
  auto lt = body.find('<', pos);
  return body.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
}

}  // namespace

std::string topic_name(std::string_view headword) {
  std::string folded;
  for (char32_t c : decode(headword)) append_ascii_folded(folded, c);
  // Version marks ("BEN-HUR (R. V.)", "EASTER (A.V.)") are notes on the spelling, not words.
  for (std::string_view mark : {"R. V.", "A. V.", "R.V.", "A.V."}) {
    for (auto p = folded.find(mark); p != std::string::npos; p = folded.find(mark, p))
      folded.replace(p, mark.size(), " ");
  }
  std::string name;
  std::string word;
  auto flush = [&] {
    // Hyphens join the parts of one name ("BATH-SHEBA"); lone or trailing ones join nothing.
    while (!word.empty() && word.front() == '-') word.erase(0, 1);
    while (!word.empty() && word.back() == '-') word.pop_back();
    std::string clean;
    for (char c : word)
      if (c != '-' || (clean.empty() || clean.back() != '-')) clean.push_back(c);
    if (!clean.empty()) {
      if (!name.empty()) name.push_back(' ');
      name += clean;
    }
    word.clear();
  };
  for (char c : folded) {
    if (c >= 'A' && c <= 'Z') word.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || is_digit(c) || c == '-') word.push_back(c);
    else if (c == '\'') continue;  // "FULLER'S" is one word
    else flush();
  }
  flush();
  return name;
}

namespace {

bool has_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Reads the links of one headword's references, repairing the two kinds of mis-tagged ones.
class EntryReader {
 public:
  EntryReader(const ChapterSizes& chapters, Counts& counts) : chapters_(chapters), counts_(counts), builder_(chapters, counts) {}

  std::vector<Link> links(const std::vector<TaggedRef>& refs) {
    std::vector<Link> links;
    wrong_book_ = right_book_ = 0;
    for (std::size_t k = 0; k < refs.size(); ++k) {
      const TaggedRef& r = refs[k];
      if (continues_repair(r, links)) continue;
      if (repair_numbered_book(refs, k, links)) continue;
      if (repair_one_chapter(r, links)) continue;
      builder_.add_osis(r.osis, links);
    }
    return links;
  }

 private:
  // While set, references tagged with `wrong_book_` and written without a book name ("17",
  // "12:18") continue a repaired reference and belong to `right_book_`.
  bool continues_repair(const TaggedRef& r, std::vector<Link>& links) {
    if (wrong_book_ == 0) return false;
    int tagged = book_number(r.osis.substr(0, r.osis.find('.')));
    if (tagged == wrong_book_ && !has_letter(r.display)) {
      builder_.add_osis(std::string(osis_books[right_book_ - 1]) + std::string(r.osis.substr(r.osis.find('.'))), links);
      return true;
    }
    wrong_book_ = right_book_ = 0;
    return false;
  }

  // A person's name and the number of the book that follows, read as a book of their own.
  // Moves `k` past a following reference that it takes in.
  bool repair_numbered_book(const std::vector<TaggedRef>& refs, std::size_t& k, std::vector<Link>& links) {
    const TaggedRef& r = refs[k];
    auto n = trailing_book_number(r.display);
    if (!n) return false;
    for (const auto& [abbr, stem] : numbered_stems) {
      int book = book_number(std::string(1, *n) + std::string(stem));
      auto starts = [&](std::string_view t) {
        return t.starts_with(abbr) && t.size() > abbr.size() && is_space(t[abbr.size()]);
      };
      // "Azariah 2</ref>Ch 31:10": the reference is 2 Chronicles 31:10.
      if (starts(r.after)) {
        auto spans = reference_list(Cursor{r.after.substr(abbr.size())});
        if (!spans.empty() && book != 0) {
          ++counts_.repaired_numbered_book;
          builder_.add_spans(book, spans, links);
          return true;
        }
      }
      // "Titus 2</ref><ref osisRef="Col.8.16">Co 8:16</ref>": the same, with the rest tagged
      // as a book of its own; the reference is 2 Corinthians 8:16.
      if (r.after.empty() && k + 1 < refs.size() && starts(refs[k + 1].display) && book != 0) {
        const TaggedRef& next = refs[k + 1];
        auto dot = next.osis.find('.');
        if (dot != std::string_view::npos) {
          ++counts_.repaired_numbered_book;
          wrong_book_ = book_number(next.osis.substr(0, dot));
          right_book_ = book;
          builder_.add_osis(std::string(osis_books[book - 1]) + std::string(next.osis.substr(dot)), links);
          ++k;
          return true;
        }
      }
    }
    return false;
  }

  // "Jude 1</ref>:9": the chapter of a one-chapter book was tagged as verse 1 and the verse was
  // left outside the tag; the reference is Jude 1:9.
  bool repair_one_chapter(const TaggedRef& r, std::vector<Link>& links) {
    int tagged = book_number(r.osis.substr(0, r.osis.find('.')));
    if (!(ends_with_lone_one(r.display) && r.after.starts_with(':') && tagged != 0 &&
          chapters_[static_cast<std::size_t>(tagged) - 1].size() == 1))
      return false;
    Cursor c{r.after};
    ++c.i;
    auto spans = verse_list(c, 1);
    if (spans.empty()) return false;
    ++counts_.repaired_one_chapter;
    builder_.add_spans(tagged, spans, links);
    return true;
  }

  const ChapterSizes& chapters_;
  Counts& counts_;
  Builder builder_;
  int wrong_book_ = 0, right_book_ = 0;
};

// Topics are kept in order of first appearance; a headword of a name already seen adds to it.
void add_to_topic(Table& table, std::unordered_map<std::string, std::size_t>& by_name, std::string_view headword,
                  const std::vector<Link>& links) {
  std::string name = topic_name(headword);
  if (name.empty()) {
    ++table.counts.headwords_without_name;
    return;
  }
  if (links.empty()) {
    ++table.counts.headwords_without_links;
    return;
  }
  auto [it, fresh] = by_name.try_emplace(name, table.topics.size());
  if (fresh) table.topics.push_back({name, {}});
  auto& all = table.topics[it->second].links;
  all.insert(all.end(), links.begin(), links.end());
}

// Every topic's links ascending and listed once.
void settle(Table& table) {
  for (auto& topic : table.topics) {
    auto& links = topic.links;
    std::sort(links.begin(), links.end());
    auto unique_end = std::unique(links.begin(), links.end());
    table.counts.duplicates += static_cast<std::size_t>(links.end() - unique_end);
    links.erase(unique_end, links.end());
    table.counts.links += links.size();
  }
  table.counts.topics = table.topics.size();
}

}  // namespace

std::vector<Entry> entries(std::string_view imp) {
  // A "$$$HEADWORD" line, then the entry's text up to the next "$$$" line.
  std::vector<Entry> out;
  std::string_view key;
  std::size_t body_start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos <= imp.size()) {
    auto nl = imp.find('\n', pos);
    std::size_t line_end = nl == std::string_view::npos ? imp.size() : nl;
    std::string_view line = imp.substr(pos, line_end - pos);
    bool at_end = nl == std::string_view::npos;
    if (line.starts_with("$$$") || at_end) {
      if (body_start != std::string_view::npos) {
        std::size_t body_end = line.starts_with("$$$") ? pos : imp.size();
        out.push_back(Entry{key, imp.substr(body_start, body_end - body_start)});
      }
      if (line.starts_with("$$$")) {
        key = line.substr(3);
        while (!key.empty() && (key.back() == '\r' || is_space(key.back()))) key.remove_suffix(1);
        body_start = at_end ? imp.size() : nl + 1;
      }
    }
    if (at_end) break;
    pos = nl + 1;
  }
  return out;
}

std::vector<TaggedRef> tagged_refs(std::string_view body) {
  std::vector<TaggedRef> refs;
  constexpr std::string_view open = "<ref osisRef=\"";
  for (auto p = body.find(open); p != std::string_view::npos; p = body.find(open, p)) {
    p += open.size();
    auto q = body.find('"', p);
    if (q == std::string_view::npos) break;
    TaggedRef r{body.substr(p, q - p), {}, {}};
    auto gt = body.find('>', q);
    auto close = gt == std::string_view::npos ? gt : body.find("</ref>", gt);
    if (close != std::string_view::npos) {
      r.display = body.substr(gt + 1, close - gt - 1);
      r.after = text_until_tag(body, close + 6);
    }
    refs.push_back(r);
    p = q;
  }
  return refs;
}

Table build(std::string_view imp, const ChapterSizes& chapters) {
  Table table;
  EntryReader reader(chapters, table.counts);
  std::unordered_map<std::string, std::size_t> by_name;
  for (const Entry& e : entries(imp)) {
    ++table.counts.headwords;
    std::vector<TaggedRef> refs = tagged_refs(e.body);
    table.counts.references += refs.size();
    add_to_topic(table, by_name, e.headword, reader.links(refs));
  }
  settle(table);
  return table;
}

std::string write(const Table& table, std::string_view notice, std::uint32_t votes) {
  std::vector<std::vector<std::uint32_t>> all;
  all.reserve(table.topics.size());
  for (const auto& topic : table.topics) all.emplace_back(topic.links.size(), votes);
  return write(table, notice, all);
}

std::string write(const Table& table, std::string_view notice, const std::vector<std::vector<std::uint32_t>>& votes) {
  std::string out;
  out.reserve(table.counts.links * 32 + notice.size() + 4);
  out += "# ";
  out += notice;
  out += '\n';
  char buf[16];
  for (std::size_t t = 0; t < table.topics.size(); ++t) {
    const auto& topic = table.topics[t];
    for (std::size_t l = 0; l < topic.links.size(); ++l) {
      const Link& link = topic.links[l];
      out += topic.name;
      out += '\t';
      std::snprintf(buf, sizeof buf, "%08u", static_cast<unsigned>(link.start));
      out += buf;
      out += '\t';
      if (link.end != 0) {
        std::snprintf(buf, sizeof buf, "%08u", static_cast<unsigned>(link.end));
        out += buf;
      }
      out += '\t';
      out += std::to_string(t < votes.size() && l < votes[t].size() ? votes[t][l] : 1u);
      out += '\n';
    }
  }
  return out;
}

}  // namespace topical
