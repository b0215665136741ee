#include "app_info.hpp"

#include "fonts.hpp"
#include "host.hpp"
#include "shared.hpp"
#include "tasks.hpp"

namespace app {
namespace {

Reply get_app_info(Call& call) {
  json info = {{"name", kProductName}, {"version", kVersion}, {"lastUpdated", nullptr}, {"poweredBy", kPoweredBy}};
  // Never waits behind a service request: the settings' status is kept outside the hub lock.
  info["hub"] = call.shared.hub_status;
  info["stt"] = speech_status(call.shared);
  return info;
}

Reply write_clipboard_text(Call& call) {
  if (auto done = call.host.write_clipboard(text(call.args, 0)); !done) return std::unexpected(done.error());
  return true;
}

Reply get_system_fonts(Call& call) {
  auto cached = call.shared.fonts.with([](auto& fonts) { return fonts; });
  if (cached) return json(*cached);
  // The scan runs without the lock; two first calls both scan and the later one stays cached.
  auto scanned = blocking([] { return system_fonts(); });
  if (!scanned) return std::unexpected(scanned.error());
  call.shared.fonts.with([&](auto& fonts) { fonts = *scanned; });
  return json(*scanned);
}

constexpr Channel kChannels[] = {
    {"get-app-info", get_app_info},
    {"write-clipboard-text", write_clipboard_text},
    {"get-system-fonts", get_system_fonts},
};

}  // namespace

std::span<const Channel> app_info_channels() { return kChannels; }

}  // namespace app
