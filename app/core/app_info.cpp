#include "core/app_info.hpp"

#include "core/fonts.hpp"
#include "core/host.hpp"
#include "core/shared_part.hpp"
#include "core/tasks.hpp"

namespace app {

Reply get_app_info(Call& call) {
  json info = {{"name", kProductName}, {"version", kVersion}, {"lastUpdated", nullptr}, {"poweredBy", kPoweredBy}};
  // Never waits behind a service request: the settings' status is kept outside the hub lock.
  info["hub"] = hub_status_of(call.shared);
  info["stt"] = speech_status(call.shared);
  return info;
}

Reply write_clipboard_text(Call& call) {
  if (auto done = call.host.write_clipboard(text(call.args, 0)); !done) return std::unexpected(done.error());
  return true;
}

Reply get_system_fonts(Call& call) {
  auto cached = fonts_of(call.shared).with([](auto& fonts) { return fonts; });
  if (cached) return json(*cached);
  // The scan runs without the lock; two first calls both scan and the later one stays cached.
  auto scanned = blocking([] { return system_fonts(); });
  if (!scanned) return std::unexpected(scanned.error());
  fonts_of(call.shared).with([&](auto& fonts) { fonts = *scanned; });
  return json(*scanned);
}

}  // namespace app
