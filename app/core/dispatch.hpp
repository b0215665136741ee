#pragma once
// The command channel: every page call arrives as `ipc` {channel, args} and is routed by name to
// one arm of the channel tables below. Each area defines its one table in <area>/channels.cpp,
// declares it in <area>/channels.hpp as `std::span<const Channel> <name>_channels();` and adds
// one line to the list in wiring/channel_tables.cpp.
//
// Threads: ipc_command returns at once; the arm runs as its own task on the worker pool, or on the
// ordered queue when its row is `ordered`, never on the main thread, and `respond` is called
// exactly once, from that task or, when the arm left work its reply waits for (Call's
// before_reply) after an ordered row, from a pool task that does that work first.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/json.hpp"

namespace app {

struct Host;
struct Shared;

// Routes one call by its exact name. Unknown names are refused with
// "This feature is not available in this build yet ({})." unless reports_unavailable answers;
// a call with a NUL character in any text is refused with
// "Text sent to the app must not contain NUL characters."
Reply dispatch(Host& host, const std::string& window, Shared& shared, std::string_view channel, const json& args);

// The canned reply for names that are answered without an arm.
std::optional<json> reports_unavailable(std::string_view channel);

// Whether the channel's row is `ordered`: its calls run one at a time in arrival order.
bool runs_in_order(std::string_view channel);

// Every area's table, in the order the dispatcher reads them. The wiring defines it: only the
// layer above the areas knows them all.
std::span<const std::span<const Channel>> channel_tables();

// Runs dispatch on the pool and hands the reply to `respond`. Exceptions become rejections.
void ipc_command(Host& host, Shared& shared, std::string window, std::string channel, json args,
                 std::function<void(Reply)> respond);

}  // namespace app
