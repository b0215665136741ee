#include "scripture/reference.hpp"

#include <algorithm>
#include <array>

#include "scripture/similarity.hpp"
#include "scripture/unicode.hpp"

namespace scripture {

namespace {

using namespace std::string_view_literals;

constexpr std::array kPhp{"philippians"sv};
constexpr std::array kPhm{"philemon"sv};
constexpr std::array kEcc{"ecclesiastes"sv};
constexpr std::array kPro{"proverb"sv, "proverbs"sv};
constexpr std::array kRev{"revelations"sv, "revelation"sv};
constexpr std::array kSng{"song of solomon"sv, "song of songs"sv, "songs of solomon"sv, "song"sv, "canticles"sv};
constexpr std::array kAct{"act"sv, "acts"sv};
constexpr std::array kPsa{"psalm"sv, "psalms"sv};

constexpr std::array kAmbiguous{"acts"sv,   "amos"sv,  "daniel"sv, "esther"sv, "ezra"sv,    "hosea"sv,   "james"sv,
                                "jeremiah"sv, "job"sv, "joel"sv,   "john"sv,   "jonah"sv,   "joshua"sv,  "jude"sv,
                                "judges"sv, "kings"sv, "luke"sv,   "mark"sv,   "matthew"sv, "micah"sv,   "nahum"sv,
                                "numbers"sv, "peter"sv, "ruth"sv,  "samuel"sv, "timothy"sv, "titus"sv};
constexpr std::array kChapterWords{"chapters"sv, "chapter"sv, "chap"sv, "ch"sv};
constexpr std::array kVerseWords{"v"sv, "vs"sv, "vers"sv, "verse"sv, "verses"sv, "versus"sv};
// "-" is what the tokenizer makes of a dash between two numbers written in digits ("16-18").
constexpr std::array kRangeWords{"to"sv, "and"sv, "until"sv, "through"sv, "thru"sv, "-"sv};
constexpr std::array kSeparatorWords{"with"sv, "from"sv, "as"sv, "at"sv};
constexpr std::array kStopNouns{"year"sv,    "years"sv,   "day"sv,      "days"sv,     "week"sv,      "weeks"sv,
                                "month"sv,   "months"sv,  "hour"sv,     "hours"sv,    "minute"sv,    "minutes"sv,
                                "men"sv,     "women"sv,   "people"sv,   "children"sv, "sons"sv,      "daughters"sv,
                                "brothers"sv, "times"sv,  "dollars"sv,  "cents"sv,    "percent"sv,   "oclock"sv,
                                "pm"sv,      "am"sv,      "disciples"sv, "apostles"sv, "books"sv,    "chapters"sv,
                                "verses"sv,  "things"sv,  "ways"sv,     "keys"sv,     "points"sv,    "of"sv};
// Words that announce a hymn, a song, a page or a numbered point: "hymn number two fifteen"
// and "we'll sing song one hundred and four" name no book.
constexpr std::array kAnnouncementWords{"hymn"sv,  "hymns"sv, "song"sv,  "songs"sv, "sing"sv,   "sings"sv,
                                        "sang"sv,  "singing"sv, "page"sv, "pages"sv, "item"sv,  "items"sv,
                                        "point"sv, "points"sv, "track"sv, "tracks"sv};
// One-word extras that are ordinary words rather than the book's name.
constexpr std::array kCommonExtras{"song"sv, "act"sv};
constexpr std::array kCueWords{"of"sv,   "to"sv,   "go"sv,     "see"sv,    "book"sv,    "turn"sv,
                               "open"sv, "read"sv, "gospel"sv, "letter"sv, "reading"sv, "epistle"sv};

// How close a heard word must come to a book name to count as a near miss.
constexpr double kJaroWinklerAtLeast = 0.86;
constexpr double kLevenshteinAbove = 0.82;

static_assert(kAmbiguous.size() == 27 && kStopNouns.size() == 36 && kCueWords.size() == 12);

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

bool word_in(const Tok& t, auto const& list) { return t.is_word() && in(list, t.text); }

bool is_chapter_word(std::string_view w) { return in(kChapterWords, w); }

std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    std::size_t b = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i > b) out.emplace_back(text.substr(b, i - b));
  }
  return out;
}

std::string without_apostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') continue;
    // U+2019 RIGHT SINGLE QUOTATION MARK is E2 80 99 in UTF-8.
    if (text.compare(i, 3, "\xE2\x80\x99") == 0) {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::pair<std::optional<std::uint32_t>, std::string> split_numbered(std::string_view book_name) {
  std::string lowered = unicode::lower(book_name);
  std::size_t space = lowered.find(' ');
  if (space != std::string::npos && space > 0) {
    std::string_view head(lowered.data(), space);
    bool digits = std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      std::uint64_t v = 0;
      bool fits = true;
      for (char c : head) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) {
          fits = false;
          break;
        }
      }
      if (fits) return {static_cast<std::uint32_t>(v), lowered.substr(space + 1)};
    }
  }
  return {std::nullopt, lowered};
}

std::span<const std::string_view> book_extras(std::string_view id) {
  if (id == "PHP") return kPhp;
  if (id == "PHM") return kPhm;
  if (id == "ECC") return kEcc;
  if (id == "PRO") return kPro;
  if (id == "REV") return kRev;
  if (id == "SNG") return kSng;
  if (id == "ACT") return kAct;
  if (id == "PSA") return kPsa;
  return {};
}

bool is_verse_word(std::string_view word) { return in(kVerseWords, word); }

std::string verse_key(std::string_view book_id, std::uint32_t chapter, std::optional<std::uint32_t> verse) {
  std::string key(book_id);
  key += ' ';
  key += std::to_string(chapter);
  if (verse) {
    key += ':';
    key += std::to_string(*verse);
  }
  return key;
}

std::string verse_key(const Reference& r) { return verse_key(r.book_id, r.chapter, r.verse); }

ReferenceFinder::ReferenceFinder(Canon canon_in, Terms terms_in)
    : canon(std::move(canon_in)), terms(std::move(terms_in)) {
  auto add = [&](std::string_view text, std::size_t book, std::optional<std::uint32_t> number, bool homophone) {
    std::vector<std::string> words = split_spaces(text);
    if (words.empty()) return;
    std::string first = words.front();
    aliases[first].push_back(Alias{std::move(words), book, number, homophone});
  };

  for (std::size_t i = 0; i < canon.books.size(); ++i) {
    auto [number, base] = split_numbered(canon.books[i].name);
    add(base, i, number, false);
    books.push_back(BookName{base, i, number});
    if (base.find(' ') == std::string::npos) near_names.push_back(NearName{base, i, number, Letters::of(base)});
    for (std::string_view extra : book_extras(canon.books[i].id)) add(extra, i, number, false);
  }
  for (const auto& [heard, correct] : terms.homophones) {
    for (std::size_t i = 0; i < canon.books.size(); ++i) {
      auto extras = book_extras(canon.books[i].id);
      bool names_it = books[i].base == correct ||
                      std::find(extras.begin(), extras.end(), std::string_view(correct)) != extras.end();
      if (names_it) add(heard, i, books[i].number, true);
    }
  }
  shared_letters = SharedLetterIndex::of(near_names);
  for (auto& [first, list] : aliases)
    std::stable_sort(list.begin(), list.end(),
                     [](const Alias& a, const Alias& b) { return a.words.size() > b.words.size(); });
}

SharedLetterIndex SharedLetterIndex::of(std::span<const NearName> names) {
  SharedLetterIndex index;
  index.names = names.size();
  index.words = (names.size() + 7) / 8;
  index.usable = names.size() <= kMostNames;
  for (const NearName& n : names) {
    // may_be_similar measures such names whatever they share; the index is not used then.
    if (!n.letters.only_letters || n.base.empty() || n.base.size() > 255) index.usable = false;
    for (std::size_t c = 0; c < 26; ++c) index.most = std::max<std::size_t>(index.most, n.letters.count[c]);
  }
  if (!index.usable) return index;
  index.rows.assign(26 * index.most * index.words, 0);
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t c = 0; c < 26; ++c)
      for (std::size_t k = 0; k < names[i].letters.count[c]; ++k)
        index.rows[(c * index.most + k) * index.words + i / 8] |= std::uint64_t{1} << (8 * (i % 8));
  return index;
}

void SharedLetterIndex::count(const Letters& word, std::array<std::uint64_t, kMostNames / 8>& out) const {
  std::fill_n(out.begin(), words, 0);
  for (std::size_t c = 0; c < 26; ++c) {
    const std::size_t times = std::min<std::size_t>(word.count[c], most);
    for (std::size_t k = 0; k < times; ++k) {
      const std::uint64_t* row = rows.data() + (c * most + k) * words;
      for (std::size_t w = 0; w < words; ++w) out[w] += row[w];
    }
  }
}

std::optional<BookMatch> ReferenceFinder::match_book(std::span<const Tok> toks, std::size_t p) const {
  if (p >= toks.size()) return std::nullopt;
  std::optional<std::uint32_t> lead;
  std::size_t start = p;
  const Tok& t = toks[p];
  if ((t.kind == Tok::Kind::Num || t.kind == Tok::Kind::Ord) && t.value >= 1 && t.value <= 3) {
    lead = t.value;
    start = p + 1;
    if (start >= toks.size() || !toks[start].is_word()) return std::nullopt;
  } else if (!t.is_word()) {
    return std::nullopt;
  }
  const std::string& first = toks[start].text;

  if (auto it = aliases.find(std::string_view(first)); it != aliases.end()) {
    for (const Alias& alias : it->second) {
      if (alias.number != lead) continue;
      if (start + alias.words.size() > toks.size()) continue;
      bool all = true;
      for (std::size_t k = 0; k < alias.words.size() && all; ++k)
        all = toks[start + k].is_word(alias.words[k]);
      if (!all) continue;
      const bool one_word = alias.words.size() == 1;
      bool ambiguous = one_word && in(kAmbiguous, alias.words.front());
      bool common = one_word && (alias.homophone || in(kCommonExtras, alias.words.front()));
      return BookMatch{alias.book, start + alias.words.size(), alias.homophone, ambiguous, common};
    }
  }

  // Near miss: only for longer words that are followed by something reference-like, and only
  // against the one-word base names with the same leading number.
  if (first.size() < 5 || start + 1 >= toks.size()) return std::nullopt;
  const Tok& after = toks[start + 1];
  if (!(after.is_num() || word_in(after, kChapterWords) || word_in(after, kVerseWords))) return std::nullopt;
  std::optional<std::size_t> best;
  double best_score = 0.0;
  const Letters letters = Letters::of(first);
  // The letters shared with every name, counted at once: a name passes may_be_similar only when
  // m / |word| + m / |name| reaches 1.3 (the Winkler bonus adds at most 0.4 of what Jaro
  // lacks, and the Levenshtein bound needs more still), so most are skipped on integers alone.
  const bool indexed = shared_letters.usable && letters.only_letters && first.size() <= 255;
  std::array<std::uint64_t, SharedLetterIndex::kMostNames / 8> shared;
  if (indexed) shared_letters.count(letters, shared);
  const std::uint64_t la = first.size();
  for (std::size_t i = 0; i < near_names.size(); ++i) {
    const NearName& b = near_names[i];
    if (b.number != lead) continue;
    if (indexed) {
      const std::uint64_t m = (shared[i / 8] >> (8 * (i % 8))) & 0xFF;
      const std::uint64_t lb = b.base.size();
      if (100 * m * (la + lb) < 129 * la * lb) continue;
    }
    // Most names share too few letters with the word to reach either threshold.
    if (!may_be_similar(first, letters, b.base, b.letters, kJaroWinklerAtLeast, kLevenshteinAbove)) continue;
    double j = jaro_winkler(first, b.base);
    double l = normalized_levenshtein(first, b.base);
    if (!(j >= kJaroWinklerAtLeast || l > kLevenshteinAbove)) continue;
    double score = std::max(j, l);
    if (!best || score > best_score) {
      best = b.book;
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  return BookMatch{*best, start + 1, true, false, false};
}

namespace {

// The book name at token `i`, unless it is an ordinary word right after a word that announces a
// hymn, a song or a page: "hymn number two fifteen", "sing song one hundred and four", "page
// number 84" name no book.
std::optional<BookMatch> book_at(const ReferenceFinder& finder, std::span<const Tok> toks, std::size_t i) {
  std::optional<BookMatch> m = finder.match_book(toks, i);
  if (m && m->common && i > 0 && word_in(toks[i - 1], kAnnouncementWords)) m.reset();
  return m;
}

// A trailing "for" after one number is a misheard "four" when nothing or a book follows.
void take_trailing_four(const ReferenceFinder& finder, std::span<const Tok> toks, NumberRun& run) {
  const std::size_t n = toks.size();
  if (run.nums.size() == 1 && !run.verse_word && run.end < n && toks[run.end].is_word("for") &&
      (run.end + 1 >= n || finder.match_book(toks, run.end + 1))) {
    run.nums.push_back(4);
    ++run.end;
  }
}

// Numbers after a name that name no passage: none at all; "number one" before a word ("our
// number one priority" is "first", not the first chapter of Numbers); numbers that count things
// ("genesis 3 days").
bool names_no_passage(const BookMatch& m, const NumberRun& run, std::span<const Tok> toks) {
  const std::size_t n = toks.size();
  const bool marked = run.chapter_word || run.verse_word;
  if (run.nums.empty()) return true;
  if (m.common && run.nums.size() == 1 && run.nums[0] == 1 && !marked && run.end < n && toks[run.end].is_word())
    return true;
  return run.end < n && word_in(toks[run.end], kStopNouns) && !marked;
}

// The numbers of one run checked against one book of the canon.
struct Checker {
  const Book& book;
  const NumberRun& run;

  std::uint64_t chapters() const { return book.chapters.size(); }
  std::uint64_t last(std::uint64_t chapter) const { return book.chapters[chapter - 1]; }
  bool valid(std::uint64_t c, std::uint64_t v) const { return c >= 1 && c <= chapters() && v >= 1 && v <= last(c); }
  // The end of a range must lie after the verse and inside the chapter, like every number
  // checked against the canon.
  std::optional<std::uint32_t> range_end(std::uint64_t c, std::uint32_t v, std::size_t min_pos) const {
    if (!run.range || run.range_pos < min_pos || run.range_pos >= run.nums.size()) return std::nullopt;
    std::uint32_t e = run.nums[run.range_pos];
    if (e <= v || e > last(c)) return std::nullopt;
    return e;
  }
};

// A book of one chapter: "jude 3" and "jude 1 3" are Jude 1:3.
std::optional<Place> in_one_chapter(const Checker& k) {
  const std::vector<std::uint32_t>& nums = k.run.nums;
  std::uint32_t v;
  bool rejected = false;
  if (nums[0] == 1 && nums.size() >= 2) {
    v = nums[1];
  } else {
    v = nums[0];
    rejected = k.run.chapter_word;  // "jude chapter 3": Jude has no chapter 3
  }
  if (rejected || !k.valid(1, v)) return std::nullopt;
  return Place{1, v, k.range_end(1, v, 0)};
}

// "psalm one nineteen five" is Psalm 119:5. Added in 64 bits: a huge spoken second number must
// not wrap around into a valid chapter.
std::optional<Place> psalm_past_hundred(const Checker& k) {
  const std::vector<std::uint32_t>& nums = k.run.nums;
  if (!(nums.size() >= 3 && nums[0] == 1 && k.book.id == "PSA")) return std::nullopt;
  std::uint64_t ch = 100 + static_cast<std::uint64_t>(nums[1]);
  if (!k.valid(ch, nums[2])) return std::nullopt;
  return Place{static_cast<std::uint32_t>(ch), nums[2], std::nullopt};
}

// "john 316" is John 3:16: the first split of the digits that names a verse.
std::optional<Place> split_digits(const Checker& k, std::uint32_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t d = 1; d < digits.size(); ++d) {
    std::uint64_t left = std::stoull(digits.substr(0, d));
    std::uint64_t right = std::stoull(digits.substr(d));
    if (k.valid(left, right)) return Place{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

NumberRun read_numbers(std::span<const Tok> toks, std::size_t from) {
  const std::size_t n = toks.size();
  auto num_at = [&](std::size_t j) { return j < n && toks[j].is_num(); };
  NumberRun run;
  run.end = from;
  std::vector<std::uint32_t>& nums = run.nums;
  for (std::size_t j = from; j < n && nums.size() <= 3; ++j) {
    const Tok& t = toks[j];
    if (t.kind == Tok::Kind::Num) {
      nums.push_back(t.value);
      run.end = j + 1;
      continue;
    }
    if (t.kind == Tok::Kind::Ord) break;
    if (t.kind == Tok::Kind::Colon) {
      if (nums.empty()) break;
      run.colon = true;
      continue;
    }
    const std::string& w = t.text;
    if (is_chapter_word(w) && nums.empty()) {
      run.chapter_word = true;
    } else if ((w == "to" || w == "too") && nums.empty() && num_at(j + 1)) {
      nums.push_back(2);  // a misheard "two"
      run.end = j + 1;
    } else if (is_verse_word(w) && num_at(j + 1)) {
      run.verse_word = true;
    } else if (in(kRangeWords, w) && !nums.empty() && num_at(j + 1)) {
      run.range = true;
      run.range_pos = nums.size();
    } else if (in(kSeparatorWords, w) && nums.size() == 1 && num_at(j + 1)) {
      // "genesis 1 with 1"
    } else {
      break;
    }
  }
  return run;
}

std::optional<Place> place_numbers(const Book& book, const NumberRun& run, bool common) {
  if (run.nums.empty()) return std::nullopt;
  const Checker k{book, run};
  if (k.chapters() == 1) return in_one_chapter(k);
  if (auto p = psalm_past_hundred(k)) return p;
  const std::uint32_t c = run.nums[0];
  if (c == 0) return std::nullopt;
  if (run.nums.size() >= 2 && k.valid(c, run.nums[1])) return Place{c, run.nums[1], k.range_end(c, run.nums[1], 2)};
  if (c <= k.chapters()) return Place{c, std::nullopt, std::nullopt};
  // Not after an ordinary word: "song two hundred and four" is a hymn, not Song of Solomon 2:4.
  if (common) return std::nullopt;
  return split_digits(k, c);
}

std::uint8_t grade(const BookMatch& m, const NumberRun& run, bool verse, bool cue) {
  if (run.chapter_word || run.verse_word) return verse ? 2 : (!m.inexact ? 1 : 0);
  if (!verse) return m.inexact ? 0 : ((cue || run.colon || !m.ambiguous) ? 1 : 0);
  if (!m.inexact) return (m.ambiguous && !cue && !run.colon && run.nums.size() == 1) ? 1 : 2;
  return (cue || run.colon) ? 2 : 1;
}

std::vector<Tok> ReferenceFinder::tokens_of(std::string_view text) const {
  // Apostrophes go before the fixes run, as the tokenizer drops them anyway: otherwise the tail
  // of a contraction ("it's one with ...") could start a pattern at the word boundary before "s".
  return tokenize(terms.apply_phrase_fixes(without_apostrophes(unicode::lower(text))));
}

std::vector<Reference> ReferenceFinder::find(std::string_view text) const {
  const std::vector<Tok> toks = tokens_of(text);
  const std::size_t n = toks.size();
  std::vector<Reference> out;
  std::size_t i = 0;
  while (i < n) {
    std::optional<BookMatch> m = book_at(*this, toks, i);
    if (!m) {
      ++i;
      continue;
    }
    NumberRun run = read_numbers(toks, m->next);
    take_trailing_four(*this, toks, run);
    const Book& book = canon.books[m->book];
    std::optional<Place> p = names_no_passage(*m, run, toks) ? std::nullopt : place_numbers(book, run, m->common);
    if (!p) {
      ++i;
      continue;
    }
    const bool cue = i > 0 && word_in(toks[i - 1], kCueWords);
    const std::uint8_t graded = grade(*m, run, p->verse.has_value(), cue);
    out.push_back(Reference{book.id, book.name, p->chapter, p->verse, p->verse_end, run.end >= n, graded});
    i = graded == 0 ? m->next : run.end;
  }
  return out;
}

std::optional<InBook> ReferenceFinder::in_current_book(std::string_view text) const {
  std::vector<Tok> toks = tokenize(text);
  const std::size_t n = toks.size();
  std::optional<InBook> found;
  std::size_t i = 0;
  while (i < n) {
    const Tok& t = toks[i];
    if (word_in(t, kChapterWords) && i + 1 < n && toks[i + 1].is_num()) {
      std::uint32_t c = toks[i + 1].value;
      std::size_t verse_pos = i + 1;
      std::uint32_t v = 1;
      if (i + 2 < n && (toks[i + 2].kind == Tok::Kind::Colon || word_in(toks[i + 2], kVerseWords))) {
        verse_pos = i + 3;
        if (verse_pos < n && toks[verse_pos].is_num()) v = toks[verse_pos].value;
      }
      found = InBook{c, v};
      i = verse_pos + 1;
    } else if (word_in(t, kVerseWords) && i + 1 < n && toks[i + 1].is_num()) {
      found = InBook{std::nullopt, toks[i + 1].value};
      i += 2;
    } else {
      ++i;
    }
  }
  return found;
}

}  // namespace scripture
