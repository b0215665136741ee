#pragma once
// What the files of the output area share: window and monitor queries that tolerate a Host
// without them, the display id held in the live-display state, and the stored styles.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/host.hpp"
#include "core/json.hpp"

namespace app {

struct Shared;

bool exists(Host& host, const std::string& label);
std::vector<Monitor> monitors(Host& host);
// The display id held in the state, when it is a whole number in the signed 64-bit range.
std::optional<std::int64_t> display_number(const std::optional<json>& display_id);
json styles_of(Shared& shared);
// After a change of the displays: while projecting, live over the only display left, with the
// console on it too (the display the console was moved to went away, `had_other_display`), would
// leave the operator nothing to click. Live is held back instead, its switch left on, until the
// console has another display again. Answers whether live is held back now.
bool hold_live_for_console(Host& host, Shared& shared, bool had_other_display);

}  // namespace app
