#pragma once
// The channels of the profile library. The file dialogs belong to the calling window and hold
// the channel's task until the operator answers.
#include <span>

#include "core/channel.hpp"

namespace app {

// "list-profiles", "list-profile-summaries", "load-profile", "save-profile", "delete-profile",
// "import-profile", "export-profile", "pick-background-image".
std::span<const Channel> profile_channels();

}  // namespace app
