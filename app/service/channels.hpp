#pragma once
// The service channels: the status of the service settings, a credentials test, the service's AI
// chat and the two calls of the console's Contact tab. None of them rejects: every outcome is a
// service reply object with `success`.
//
// Each channel (but the status, which reads settings that never change) holds the `hub` lock
// of Shared for its whole exchange, so service traffic runs one request at a time.
#include <span>

#include "../channel.hpp"

namespace app::hub {

// "get-hub-status", "hub-test-auth", "hub-ask-ai", "hub-contact-purposes", "hub-contact-submit".
std::span<const Channel> hub_channels();

}  // namespace app::hub
