#pragma once
// The channels of the output area: the output windows and displays.
#include <span>

#include "core/channel.hpp"

namespace app {

// "get-displays", "get-live-output-state", "set-live-display", "toggle-live-window",
// "resize-live-output", "toggle-chroma".
std::span<const Channel> output_channels();

}  // namespace app
