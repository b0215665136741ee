/*
 * Turns the vocabulary document into Terms and applies its text corrections. from_json checks the
 * document, stores the homophones and compiles the phrase fixes, then the prefix patterns, into
 * one ordered list, with a set of the same patterns beside it as a screen. apply_phrase_fixes asks
 * the screen which fix matches next instead of trying each in turn. This works only while an index
 * means the same fix in the set and in the list. The bundled vocabulary takes the same path from
 * JSON embedded in the program.
 */
#include "scripture/terms.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <re2/set.h>

// Only the addresses of these two symbols are used: their distance is the length of the text, so
// it needs no terminating zero.
extern "C" const char scripture_biblical_terms_json[];
extern "C" const char scripture_biblical_terms_json_end[];

namespace scripture {

namespace {
// Used for the single patterns and for the set, so both read a pattern alike. RE2's own logging is
// off because from_json prints the error of a pattern it skips.
re2::RE2::Options pattern_options() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  return o;
}
}  // namespace

// Unanchored, so a pattern is found anywhere in the text, as GlobalReplace finds it.
// apply_phrase_fixes compares `size` with the number of fixes and does without the screen when
// they differ.
struct FixScreen {
  re2::RE2::Set set{pattern_options(), re2::RE2::UNANCHORED};
  std::size_t size = 0;
  bool usable = false;
};

namespace {

using json = nlohmann::json;

std::string type_name(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "number";
  }
}

std::string trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}


// A rewrite string of RE2 gives "\1" a meaning; the document's replacements are plain text.
std::string literal_rewrite(const std::string& text) {
  // Each backslash is doubled: a replacement of \1 becomes \\1, which RE2 writes out as a
  // backslash and a 1 instead of looking for a group.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// One bad entry rejects the whole list. The member must exist, as `at` throws otherwise; from_json
// checks that before it calls.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> pairs(
    const json& books, const char* member) {
  const json& list = books.at(member);
  if (!list.is_array())
    return std::unexpected("invalid type: " + type_name(list) + ", expected a sequence for `" + member + "`");
  std::vector<std::pair<std::string, std::string>> out;
  for (const json& p : list) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
      return std::unexpected(std::string("invalid entry in `") + member +
                             "`: expected a tuple of two strings");
    out.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
  }
  return out;
}

}  // namespace

std::expected<Terms, std::string> Terms::from_json(std::string_view text) {
  // The JSON layer keeps the last of repeated keys; a repeated member of `books` (or `books`
  // itself) is reported instead, as the document format forbids it.
  std::string repeated;
  std::set<std::string> top_keys, books_keys;
  std::string current_top;
  // Depth 1 is a key of the outermost object, depth 2 a key one object further in. `current_top`
  // tells whose member that is, so a "homophones" under another top-level key is not counted.
  // Returning true keeps every value in the parsed document.
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && repeated.empty()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (depth == 1) {
        current_top = key;
        if (key == "books" && !top_keys.insert(key).second) repeated = key;
      } else if (depth == 2 && current_top == "books" &&
                 (key == "homophones" || key == "phraseFixes" || key == "prefixPatterns") &&
                 !books_keys.insert(key).second) {
        repeated = key;
      }
    }
    return true;
  };

  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!repeated.empty()) return std::unexpected("duplicate field `" + repeated + "`");
  if (!doc.is_object())
    return std::unexpected("invalid type: " + type_name(doc) + ", expected struct RawTerms");
  if (!doc.contains("books")) return std::unexpected(std::string("missing field `books`"));
  const json& books = doc["books"];
  if (!books.is_object())
    return std::unexpected("invalid type: " + type_name(books) + ", expected struct RawBooks");
  for (const char* member : {"homophones", "phraseFixes", "prefixPatterns"})
    if (!books.contains(member)) return std::unexpected(std::string("missing field `") + member + "`");

  Terms terms;
  const json& homophones = books["homophones"];
  if (!homophones.is_object())
    return std::unexpected("invalid type: " + type_name(homophones) + ", expected a map for `homophones`");
  for (const auto& [heard, correct] : homophones.items()) {
    if (!correct.is_string())
      return std::unexpected("invalid type: " + type_name(correct) + ", expected a string in `homophones`");
    terms.homophones[heard] = correct.get<std::string>();
  }

  auto phrase = pairs(books, "phraseFixes");
  if (!phrase) return std::unexpected(phrase.error());
  auto prefix = pairs(books, "prefixPatterns");
  if (!prefix) return std::unexpected(prefix.error());

  std::vector<std::string> sources;
  // A pattern that does not compile is reported as the document spells it and left out, while the
  // others still load. `fixes` and `sources` grow together after that test, so a skipped entry
  // shifts both alike and their indexes stay equal.
  auto add = [&](const std::string& pattern, std::string replacement, const std::string& shown) {
    auto re = std::make_shared<const re2::RE2>(pattern, pattern_options());
    if (!re->ok()) {
      std::fprintf(stderr, "Skipping vocabulary pattern \"%s\": %s\n", shown.c_str(), re->error().c_str());
      return;
    }
    terms.fixes.emplace_back(std::move(re), std::move(replacement));
    sources.push_back(pattern);
  };
  // Quoted, so a dot stands only for itself, and held between word boundaries, so "act" leaves
  // "actor" alone. Matching is case-sensitive, RE2's default.
  for (const auto& [from, to] : *phrase) {
    std::string f = trim(from);
    add("\\b" + re2::RE2::QuoteMeta(f) + "\\b", trim(to), from);
  }
  for (const auto& [pattern, replacement] : *prefix) {
    std::string p = pattern;
    // The leading ^ would tie the pattern to the start of the text; \b lets it match at any word
    // boundary. The group keeps alternatives together: ^a|b becomes \b(?:a|b), where without it
    // the boundary would apply to a alone.
    if (!p.empty() && p.front() == '^') p.erase(0, 1);
    add("\\b(?:" + p + ")", replacement, pattern);
  }

  auto screen = std::make_shared<FixScreen>();
  screen->usable = true;
  for (const std::string& s : sources) {
    if (screen->set.Add(s, nullptr) < 0) {
      screen->usable = false;
      break;
    }
  }
  screen->size = sources.size();
  // A set must be compiled before it can match. When adding or compiling fails, `usable` is false
  // and the fixes are tried one by one.
  if (screen->usable) screen->usable = screen->set.Compile();
  terms.screen = std::move(screen);
  return terms;
}

std::string Terms::apply_phrase_fixes(std::string_view text) const {
  std::string out(text);
  auto apply = [&](std::size_t k) {
    const auto& [re, replacement] = fixes[k];
    if (replacement.find('\\') == std::string::npos)
      re2::RE2::GlobalReplace(&out, *re, replacement);
    else
      re2::RE2::GlobalReplace(&out, *re, literal_rewrite(replacement));
  };
  if (!screen || !screen->usable || screen->size != fixes.size()) {
    for (std::size_t k = 0; k < fixes.size(); ++k) apply(k);
    return out;
  }
  // The text only changes when a fix matches, so one scan of the set tells which of the
  // remaining fixes would match; the first of them runs, and the scan repeats on its result.
  std::size_t k = 0;
  // With hits 1 and 3, fix 1 runs, k becomes 2 and the new text is scanned. A match that fix 1
  // created for fix 4 is then seen, while one for fix 0 is ignored, as a plain loop would already
  // have passed it.
  std::vector<int> hits;
  while (k < fixes.size()) {
    hits.clear();
    re2::RE2::Set::ErrorInfo info;
    // Match returns false for an error as well as for no match. After an error the remaining fixes
    // run one by one from k, so none is lost.
    if (!screen->set.Match(out, &hits, &info)) {
      if (info.kind != re2::RE2::Set::kNoError) {
        for (; k < fixes.size(); ++k) apply(k);
      }
      break;
    }
    std::size_t first = fixes.size();
    // The lowest hit not yet passed is searched for, so the order of `hits` does not matter.
    for (int h : hits)
      if (static_cast<std::size_t>(h) >= k && static_cast<std::size_t>(h) < first) first = h;
    if (first == fixes.size()) break;
    apply(first);
    k = first + 1;
  }
  return out;
}

std::string_view bundled_terms_json() {
  return std::string_view(scripture_biblical_terms_json,
                          static_cast<std::size_t>(scripture_biblical_terms_json_end -
                                                   scripture_biblical_terms_json));
}

// A document that from_json rejects ends the program, so callers have no error to handle. A single
// pattern that does not compile is only skipped there and does not lead here.
Terms bundled_terms() {
  auto terms = Terms::from_json(bundled_terms_json());
  if (!terms) {
    std::fprintf(stderr, "bundled biblical-terms.json is valid: %s\n", terms.error().c_str());
    std::abort();
  }
  return std::move(*terms);
}

}  // namespace scripture
