// The channel table of the model downloads.
#include "models/channels.hpp"

#include "models/download.hpp"

namespace app::models {

namespace {

constexpr Channel kChannels[] = {
    {"download-stt-model", download_stt_model},
    {"download-llm-model", download_llm_model},
    {"cancel-stt-model-download", cancel_stt_model_download},
    {"cancel-llm-model-download", cancel_llm_model_download},
};

}  // namespace

std::span<const Channel> download_channels() { return kChannels; }

}  // namespace app::models
