/*
 * Gathers the channel tables of the separate areas into one list for lookup by callers.
 */
#include <span>

#include "ai/channels.hpp"
#include "bible/channels.hpp"
#include "core/channels.hpp"
#include "core/dispatch.hpp"
#include "models/channels.hpp"
#include "outputs/channels.hpp"
#include "profiles/channels.hpp"
#include "service/channels.hpp"
#include "speech/channels.hpp"
#include "topics/channels.hpp"

namespace app {

// Every area's channel table; add one line per area.
std::span<const std::span<const Channel>> channel_tables() {
  // Static because the returned span only points at this array, which must outlive the call. It is
  // filled on the first call and reused afterwards.
  static const std::span<const Channel> all[] = {
      core_channels(),
      bible_channels(),
      output_channels(),
      speech_channels(),
      topic_channels(),
      ai::ai_channels(),
      profile_channels(),
      models::download_channels(),
      hub::hub_channels(),
  };
  return all;
}

}  // namespace app
