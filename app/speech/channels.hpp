#pragma once
// The channels of the speech service and the model catalogue (their arms are in speech.cpp).
#include <span>

#include "core/channel.hpp"

namespace app {

// "list-stt-models", "set-stt-model", "check-stt-health", "list-llm-models", "set-llm-model",
// "check-llm-health", "speech-start", "speech-stop", "list-audio-inputs", "get-stt-status",
// "open-microphone-privacy-settings".
std::span<const Channel> speech_channels();

}  // namespace app
