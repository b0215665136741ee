#pragma once
// The channels of the model downloads (their arms are in download.cpp).
#include <span>

#include "core/channel.hpp"

namespace app::models {

// "download-stt-model", "download-llm-model", "cancel-stt-model-download",
// "cancel-llm-model-download".
std::span<const Channel> download_channels();

}  // namespace app::models
