// The channel table of the AI session notes.
#include "ai/channels.hpp"

#include "ai/notes.hpp"

namespace app::ai {

namespace {

const Channel kChannels[] = {
    {"get-llm-status", get_llm_status},
    {"summarize-session", summarize_session},
    {"transform-compiled-note", transform_compiled_note},
    {"cancel-ai-note", cancel_ai_note},
};

}  // namespace

std::span<const Channel> ai_channels() { return kChannels; }

}  // namespace app::ai
