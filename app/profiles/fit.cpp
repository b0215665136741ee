/*
 * Predicts what applying a profile would lead to and returns the first limit it would break. It
 * merges the profile's styles over the current ones, builds the document the next save would
 * produce, and lists the values the store would have to accept. Depth is tested first, then the
 * store's own limits, then the size of the next saved file. The store is only read.
 */
#include "profiles/fit.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "core/store.hpp"
#include "profiles/profiles.hpp"

namespace app {

// The styles the settings accept fit in the profile that saves them (the store's own bound).
static_assert(kMaxStylesBytes == kMaxProfileBytes - (64u << 10));

namespace {

// A null member counts as missing. The pointer leads into `object`, which must outlive it and stay
// unchanged.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// What the console keeps of a profile besides its styles and bookmarks.
constexpr std::string_view kStoredKeys[] = {"translationId", "lastBookId", "lastChapter", "lastVerse"};
// What it writes into the next profile it saves, taken from the one applied.
constexpr std::string_view kCarriedKeys[] = {"name",       "translationId", "lastBookId", "lastBookName",
                                             "lastChapter", "lastVerse",    "goStraightToLive",
                                             "showTranslationShortNameInReference", "showSectionHelpIcons",
                                             "createdAt"};

}  // namespace

std::optional<std::string> profile_misfit(const json& profile, const Store& store) {
  json styles = store.styles();
  if (const json* given = member(profile, "styles"); given && given->is_object()) {
    styles = merge_sections(styles, *given);
  }
  // Bookmarks that are missing or not an array are measured as an empty list.
  const json* given_bookmarks = member(profile, "bookmarks");
  json bookmarks = given_bookmarks && given_bookmarks->is_array() ? *given_bookmarks : json::array();

  json next = json::object();
  for (std::string_view key : kCarriedKeys) {
    if (const json* value = member(profile, key)) next[std::string(key)] = *value;
  }
  next["styles"] = styles;
  // The output settings are counted twice, inside the styles and again at the top level, which
  // adds to the size measured below.
  if (const json* output = member(styles, "output")) next["output"] = *output;
  next["bookmarks"] = bookmarks;
  next["updatedAt"] = next["savedAt"] = time_stamp_now();
  if (json_depth(next) > kMaxProfileDepth) {
    return "it is nested more than " + std::to_string(kMaxProfileDepth) + " levels deep, too deep to be saved again";
  }

  // `next` already holds its own copies of the styles and bookmarks, so the originals can be moved
  // out here, but no earlier.
  std::vector<std::pair<std::string, json>> applied{{"styles", std::move(styles)}, {"bookmarks", std::move(bookmarks)}};
  for (std::string_view key : kStoredKeys) {
    if (const json* value = member(profile, key)) applied.emplace_back(std::string(key), *value);
  }
  if (auto breach = store.refusal(applied)) return "with it, " + *breach;

  // The same indent and replacement of bad UTF-8 as the library uses when it writes a profile;
  // another format would give a size that save does not compare with the limit.
  if (next.dump(2, ' ', false, json::error_handler_t::replace).size() > kMaxProfileBytes) {
    return "with the current styles, saving it again would make a profile larger than " +
           std::to_string(kMaxProfileBytes >> 20) + " MB";
  }
  return std::nullopt;
}

}  // namespace app
