#pragma once
// The channels of the AI session notes (their arms are in notes.cpp). They never reject: every
// failure is a reply {ok: false, error}.
#include <span>

#include "core/channel.hpp"

namespace app::ai {

// "get-llm-status", "summarize-session", "transform-compiled-note", "cancel-ai-note".
std::span<const Channel> ai_channels();

}  // namespace app::ai
