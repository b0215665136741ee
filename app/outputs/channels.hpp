#pragma once
// The channels of the output area: the output windows and displays, the output commands and the
// network-video output.
#include <span>

#include "core/channel.hpp"

namespace app {

// "get-displays", "get-live-output-state", "set-live-display", "toggle-live-window",
// "resize-live-output", "toggle-chroma"; the output commands "send-to-live", "send-to-preview",
// "clear-output", "clear-live-output", "clear-preview-output", "get-live-verse", all ordered;
// the network-video output's "toggle-ndi", "ndi-painted", "get-ndi-status".
std::span<const Channel> output_channels();

}  // namespace app
