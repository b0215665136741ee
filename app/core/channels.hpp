#pragma once
// The channels of the core: the application facts and system fonts (app_info.cpp), the start-up
// handshake (bootstrap.cpp) and the settings document (store.cpp), whose arms stay there.
#include <span>

#include "core/channel.hpp"

namespace app {

// "get-app-info", "write-clipboard-text", "get-system-fonts"; "run-bootstrap",
// "bootstrap-progress", "bootstrap-complete", "bootstrap-failed", "splash-finished",
// "cancel-bootstrap"; "get-settings-status", "get-styles", "set-styles" (ordered),
// "get-app-state", "set-app-state" (ordered), "change-bookmark" (ordered).
std::span<const Channel> core_channels();

}  // namespace app
