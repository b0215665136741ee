#include "scripture/stem.hpp"

#include <libstemmer.h>

#include <memory>

namespace scripture {

namespace {

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct StemmerDeleter {
  void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
};

}  // namespace

std::string stem(std::string word) {
  // The King James verb endings ("forgiveth", "knowest"), which the modern stemmer keeps.
  for (std::string_view ending : {"eth", "est"}) {
    if (word.size() >= ending.size() + 4 && word.ends_with(ending)) {
      word.resize(word.size() - ending.size());
      break;
    }
  }
  // A stemmer keeps its result in its own buffer, so every thread needs its own.
  thread_local const std::unique_ptr<sb_stemmer, StemmerDeleter> stemmer(sb_stemmer_new("english", "UTF_8"));
  if (!stemmer) return word;
  const sb_symbol* out =
      sb_stemmer_stem(stemmer.get(), reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (!out) return word;  // out of memory: the word as it stands
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(sb_stemmer_length(stemmer.get())));
}

std::vector<std::string> stems(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) out.push_back(stem(std::move(word)));
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (is_word_byte(c)) {
      word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else if (c == '\'') {
      continue;  // "Lord's" is one word
    } else if (text.substr(i).starts_with("\xE2\x80\x99")) {
      i += 2;  // the same with a typographic apostrophe
    } else {
      flush();
    }
  }
  flush();
  return out;
}

}  // namespace scripture
