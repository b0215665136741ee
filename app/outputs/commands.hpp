#pragma once
// Output commands: a verse payload from the console is completed with its reference and the
// current styles, sent to the outputs and back to the console, and remembered so that an output
// started later can show it at once.
//
//   json done = payload_for(payload, shared);     // + chapter, reference, styles
//   send_to_live(host, shared, payload);          // "display-verse" to the outputs, "update-live" to main
//   clear(host, shared, "clear-live-output", true);
//
// Threads: any thread. The `store` lock is taken once to complete the payload and once to
// remember it, never across an event send. The channels run one at a time in the order
// they arrived (their rows are `ordered`, and the dispatcher hands them to run_in_order, core/tasks.hpp), so the outputs and the remembered payload follow the operator.
// None of them writes the settings file: what a send or a clear changes there is kept in memory
// and goes to the file with the console's next save, or at the exit.
// Failures: a payload that is not an object travels on unchanged. One the settings cannot take
// is still shown, but not remembered; the send answers the store's sentence. A verse sent live
// while the live output's page is left stopped reaches nothing: it is neither sent nor
// remembered, "update-live" tells the console what the live output still holds (live_verse),
// and the send answers kLivePageStopped.
#include <expected>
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

// The settings key of the last payload sent to preview or live, as the console sent it.
inline constexpr std::string_view kLastVersePayloadKey = "lastVersePayload";
// The payload that is live on the outputs now, as the console sent it; removed when the live
// output is cleared. It is the one verse a network-video output may show when it starts, so
// that a verse only in preview never reaches the stream.
inline constexpr std::string_view kLastLivePayloadKey = "lastLivePayload";

// The refusal of a verse sent live while the live output's page is left stopped.
inline constexpr std::string_view kLivePageStopped =
    "The verse did not reach the live output: its page stopped. Load the live output again in the Live pane.";

json payload_for(const json& payload, Shared& shared);
std::expected<void, std::string> send_to_live(Host& host, Shared& shared, const json& payload);
std::expected<void, std::string> send_to_preview(Host& host, Shared& shared, const json& payload);
// Sends `event` with {styles} to "main", and to the active outputs when `outputs` is set.
void clear(Host& host, Shared& shared, std::string_view event, bool outputs);
// The remembered payload, if any (read under the `store` lock).
std::optional<json> last_verse_payload(Shared& shared);
// The payload live on the outputs now, completed as "display-verse" carries it; null when
// nothing went live in this run or it was cleared since. An output window that loads or is
// shown again draws it at once.
json live_verse(Shared& shared);

// The arms of outputs/channels.cpp: "send-to-live", "send-to-preview", "clear-output",
// "clear-live-output", "clear-preview-output", "get-live-verse", all ordered.
Reply send_to_live_arm(Call& call);
Reply send_to_preview_arm(Call& call);
Reply clear_output(Call& call);
Reply clear_live_output(Call& call);
Reply clear_preview_output(Call& call);
Reply get_live_verse(Call& call);

}  // namespace app
