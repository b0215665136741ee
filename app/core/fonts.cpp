/*
 * Lists the font families fontconfig knows and turns the raw scan into a sorted list without
 * repeats. The scan yields one name per face, so a family with several styles comes up several
 * times and relies on the tidying to become one entry. A scan that fails or finds nothing ends in
 * the fixed list, so the result is not empty.
 */
#include "core/fonts.hpp"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unordered_set>

namespace app {
namespace {

std::string lower(const std::string& name) {
  // The root locale keeps the order the same for every user: under Turkish rules "I" would become
  // a dotless i and sort elsewhere.
  std::string out;
  icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

const std::vector<std::string> kFallback = {"Arial",          "Courier New",     "Georgia", "Helvetica",
                                            "Helvetica Neue", "Times New Roman", "Verdana"};

}  // namespace

std::vector<std::string> tidy_font_names(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return n.empty() || n.front() == '.'; });
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  // lower(n) has built its own string before the pair takes over n, since std::move alone moves
  // nothing.
  for (auto& n : names) keyed.emplace_back(lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Removing only neighbours misses "Arial", "arial", "Arial": the stable sort keeps case
  // variants in scan order, so an exact twin need not sit next to its first copy.
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (auto& [key, name] : keyed) {
    // The set keeps a copy, so the name can be moved out afterwards. "Arial", "arial", "Arial"
    // gives "Arial", "arial".
    if (seen.insert(name).second) out.push_back(std::move(name));
  }
  if (out.empty()) return kFallback;
  return out;
}

std::vector<std::string> system_fonts() {
  std::vector<std::string> names;
  // Each fontconfig object is owned by a unique_ptr, which skips the destroy call on null and
  // frees them in reverse order, the configuration last.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(), FcConfigDestroy);
  if (config) {
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr), FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> faces(
        FcFontList(config.get(), pattern.get(), objects.get()), FcFontSetDestroy);
    if (faces) {
      for (int i = 0; i < faces->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(faces->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
          // The family text belongs to the pattern, so it is copied before `faces` is freed.
          names.emplace_back(reinterpret_cast<const char*>(family));
        }
      }
    }
  }
  return tidy_font_names(std::move(names));
}

}  // namespace app
