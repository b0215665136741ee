#pragma once
// Whether a profile can be applied without leaving the app with settings it cannot read back
// or a profile it cannot save again.
//
//   auto why = store.with([&](Store& s) { return profile_misfit(document, s); });
//   if (why) refuse("The profile \u201cDeep\u201d was not loaded: " + *why + ".");
//
// The console applies a profile's styles (merged over the current ones), its bookmarks and
// position into the settings document, and later gathers them into the next profile it saves,
// which travels inside a message ({channel, args: [profile]}). So a profile is measured by what
// it would make of both: the settings with it applied, held to the store's own limits, and the
// profile the next save would send, held to the message depth and the profile file size.
//
// Threads: the caller holds the `store` lock.
#include <cstddef>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/json_text.hpp"

namespace app {

struct Store;

// A saved profile is sent back inside a message two levels deep.
inline constexpr std::size_t kMaxProfileDepth = kMaxJsonDepth - 2;

// What applying `profile` would break, as a phrase ("it is nested more than 62 levels deep, too
// deep to be saved again"), or nothing.
std::optional<std::string> profile_misfit(const json& profile, const Store& store);

}  // namespace app
