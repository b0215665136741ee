// The channel table of the core.
#include "core/channels.hpp"

#include "core/app_info.hpp"
#include "core/bootstrap.hpp"
#include "core/store.hpp"

namespace app {

namespace {

constexpr Channel kChannels[] = {
    // The application and the computer (app_info.cpp).
    {"get-app-info", get_app_info},
    {"write-clipboard-text", write_clipboard_text},
    {"get-system-fonts", get_system_fonts},
    // The splash-to-console handshake (bootstrap.cpp).
    {"run-bootstrap", run_bootstrap},
    {"bootstrap-progress", bootstrap_progress},
    {"bootstrap-complete", bootstrap_complete},
    {"bootstrap-failed", bootstrap_failed},
    {"splash-finished", splash_finished},
    {"cancel-bootstrap", cancel_bootstrap},
    // The settings document (store.cpp).
    {"get-settings-status", get_settings_status},
    {"get-styles", get_styles},
    // Every call carries the whole styles document from the console's form; run side by side,
    // an older document could be stored (and sent to the windows) after a newer one.
    {"set-styles", set_styles, kOrdered},
    {"get-app-state", get_app_state},
    // The console saves its state after every step (the position, then the whole history): the
    // writes must reach config.json in the order it made them, or fast stepping would leave an
    // older position or history in the file.
    {"set-app-state", set_app_state, kOrdered},
    // One bookmark added or removed (a star click): in order with the whole-state saves, which
    // may carry the whole list.
    {"change-bookmark", change_bookmark, kOrdered},
};

}  // namespace

std::span<const Channel> core_channels() { return kChannels; }

}  // namespace app
