// The channels of the output windows and displays, and the table of every output channel.
#include "outputs/channels.hpp"

#include "core/shared_part.hpp"
#include "core/store.hpp"
#include "outputs/commands.hpp"
#include "outputs/internal.hpp"
#include "outputs/ndi_output.hpp"
#include "outputs/outputs.hpp"

namespace app {

namespace {

Reply get_displays(Call& call) { return displays(call.host); }

Reply get_live_output_state(Call& call) { return live_state(call.host, call.shared); }

Reply load_live_page_again_arm(Call& call) { return load_live_page_again(call.host, call.shared); }

Reply set_live_display_arm(Call& call) {
  const json& console_may_move = arg(call.args, 1);
  auto reply = set_live_display(call.host, call.shared, arg(call.args, 0),
                                console_may_move.is_boolean() && console_may_move.get<bool>());
  if (!reply) return reply;
  (*reply)["styles"] = styles_of(call.shared);
  return reply;
}

Reply toggle_live_window(Call& call) {
  const json& on = arg(call.args, 0);
  const json& console_may_move = arg(call.args, 1);
  return toggle_live(call.host, call.shared, on.is_boolean() && on.get<bool>(),
                     console_may_move.is_boolean() && console_may_move.get<bool>());
}

Reply resize_live_output(Call& call) {
  auto width = number(arg(call.args, 0));
  if (!width) return std::unexpected(width.error());
  auto height = number(arg(call.args, 1));
  if (!height) return std::unexpected(height.error());
  return resize_output(call.host, call.shared, *width, *height);
}

Reply toggle_chroma(Call& call) {
  const json& on = arg(call.args, 0);
  auto styles = write_styles(call.host, call.shared, json{{"output", {{"chroma", on}}}});
  if (!styles) return std::unexpected(styles.error());
  save_unlocked(store_of(call.shared));
  emit_to_outputs(call.host, call.shared, "toggle-chroma", on);
  return nullptr;
}

constexpr Channel kChannels[] = {
    {"get-displays", get_displays},
    {"get-live-output-state", get_live_output_state},
    {"load-live-page-again", load_live_page_again_arm},
    {"set-live-display", set_live_display_arm},
    {"toggle-live-window", toggle_live_window},
    {"resize-live-output", resize_live_output},
    {"toggle-chroma", toggle_chroma},
    // The output commands (commands.cpp). In the queue, so the outputs and the remembered
    // payload follow the operator.
    {"send-to-live", send_to_live_arm, kOrdered},
    {"send-to-preview", send_to_preview_arm, kOrdered},
    {"clear-output", clear_output, kOrdered},
    {"clear-live-output", clear_live_output, kOrdered},
    {"clear-preview-output", clear_preview_output, kOrdered},
    // Asked by an output page when it loads or is shown again; in the queue, its answer is what
    // the sends and clears before it left live.
    {"get-live-verse", get_live_verse, kOrdered},
    // The network-video output (ndi_output.cpp).
    {"toggle-ndi", toggle_ndi},
    {"ndi-painted", ndi_painted},
    {"get-ndi-status", get_ndi_status},
};

}  // namespace

std::span<const Channel> output_channels() { return kChannels; }

}  // namespace app
