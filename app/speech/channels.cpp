// The channel table of the speech service.
#include "speech/channels.hpp"

#include "speech/speech.hpp"

namespace app {

namespace {

constexpr Channel kChannels[] = {
    {"list-stt-models", list_stt_models},
    {"set-stt-model", set_stt_model},
    {"check-stt-health", check_stt_health},
    {"list-llm-models", list_llm_models},
    {"set-llm-model", set_llm_model},
    {"check-llm-health", check_llm_health},
    {"speech-start", speech_start},
    {"speech-stop", speech_stop},
    {"list-audio-inputs", list_audio_inputs},
    {"get-stt-status", get_stt_status},
    {"open-microphone-privacy-settings", open_microphone_settings},
};

}  // namespace

// The span points into kChannels, which lives as long as the program, so callers may keep it. Its
// length comes from the array, so a new row in the table needs no change here.
std::span<const Channel> speech_channels() { return kChannels; }

}  // namespace app
