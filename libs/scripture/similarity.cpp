#include "scripture/similarity.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scripture/unicode.hpp"

namespace scripture {

namespace {

// Working space that lives on the stack for the short texts the finder compares (book names and
// heard words) and on the heap only for longer ones.
template <class T, std::size_t N>
class Scratch {
 public:
  T* take(std::size_t n, T fill) {
    if (n <= N) {
      std::fill_n(fixed_.begin(), n, fill);
      return fixed_.data();
    }
    heap_.assign(n, fill);
    return heap_.data();
  }

 private:
  std::array<T, N> fixed_;
  std::vector<T> heap_;
};

constexpr std::size_t kShort = 64;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A text as code points, decoded on the stack when short.
class Points {
 public:
  explicit Points(std::string_view text) {
    std::size_t n = 0;
    char32_t* out = decoded_.take(text.size(), 0);
    for (std::size_t pos = 0; pos < text.size();) out[n++] = unicode::next(text, pos);
    view_ = std::u32string_view(out, n);
  }
  std::u32string_view view() const { return view_; }

 private:
  Scratch<char32_t, kShort> decoded_;
  std::u32string_view view_;
};

template <class C>
double jaro(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  Scratch<unsigned char, kShort> a_space, b_space;
  unsigned char* a_hit = a_space.take(a.size(), 0);
  unsigned char* b_hit = b_space.take(b.size(), 0);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (!b_hit[j] && a[i] == b[j]) {
        a_hit[i] = b_hit[j] = 1;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

template <class C>
double winkler(std::basic_string_view<C> x, std::basic_string_view<C> y) {
  double j = jaro(x, y);
  if (j <= 0.7) return j;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix]) ++prefix;
  return j + 0.1 * static_cast<double>(prefix) * (1.0 - j);
}

template <class C>
double levenshtein(std::basic_string_view<C> x, std::basic_string_view<C> y) {
  if (x.empty() && y.empty()) return 1.0;
  Scratch<std::size_t, kShort + 1> space;
  std::size_t* row = space.take(y.size() + 1, 0);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      std::size_t above = row[j];
      std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return 1.0 - static_cast<double>(row[y.size()]) / static_cast<double>(std::max(x.size(), y.size()));
}

// Both texts over the same code unit: bytes when both are ASCII (almost always), code points
// otherwise.
template <class F>
double over_points(std::string_view a, std::string_view b, F measure) {
  if (is_ascii(a) && is_ascii(b)) return measure(a, b);
  Points x(a), y(b);
  return measure(x.view(), y.view());
}

}  // namespace

double jaro_winkler(std::string_view a, std::string_view b) {
  return over_points(a, b, [](auto x, auto y) { return winkler(x, y); });
}

double normalized_levenshtein(std::string_view a, std::string_view b) {
  return over_points(a, b, [](auto x, auto y) { return levenshtein(x, y); });
}

Letters Letters::of(std::string_view text) {
  Letters l;
  for (char c : text) {
    if (c < 'a' || c > 'z') {
      l.only_letters = false;
      continue;
    }
    std::uint8_t& k = l.count[static_cast<std::size_t>(c - 'a')];
    if (k < 255) ++k;
  }
  return l;
}

std::size_t shared_letters(const Letters& a, const Letters& b) {
  // A fixed 32 rounds of byte minimum and sum, which the compiler turns into a few vector
  // instructions: this runs once per book name for every longer word before a number.
  std::array<std::uint8_t, 32> least;
  for (std::size_t c = 0; c < 32; ++c) least[c] = std::min(a.count[c], b.count[c]);
  std::uint32_t sum = 0;
  for (std::uint8_t k : least) sum += k;
  return sum;
}

bool may_be_similar(std::string_view a, const Letters& a_letters, std::string_view b, const Letters& b_letters,
                    double jaro_winkler_at_least, double levenshtein_above) {
  // The bound is worked out for plain lower-case words, which is what the finder compares.
  if (!a_letters.only_letters || !b_letters.only_letters || a.empty() || b.empty()) return true;
  // Jaro's matches pair equal characters, each used once, and an edit script leaves at most
  // that many characters in place: both measures are bounded by the letters the texts share.
  // (A count held at 255 only lowers the bound for a text longer than any book name.)
  if (a.size() > 255 && b.size() > 255) return true;
  const double m = static_cast<double>(shared_letters(a_letters, b_letters));
  const double la = static_cast<double>(a.size()), lb = static_cast<double>(b.size());
  const double jaro_most = (m / la + m / lb + 1.0) / 3.0;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  const double winkler_most = jaro_most + 0.1 * static_cast<double>(prefix) * (1.0 - jaro_most);
  const double levenshtein_most = m / std::max(la, lb);
  // A margin far above rounding error: near the thresholds the measures themselves decide.
  constexpr double kMargin = 1e-9;
  return winkler_most >= jaro_winkler_at_least - kMargin || levenshtein_most > levenshtein_above - kMargin;
}

}  // namespace scripture
