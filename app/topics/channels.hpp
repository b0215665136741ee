#pragma once
// The channel "resolve-ai-search": a topic question answered from the cached topic search tables
// of Shared.
#include <span>

#include "core/channel.hpp"

namespace app {

// "resolve-ai-search".
std::span<const Channel> topic_channels();

}  // namespace app
