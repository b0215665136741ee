#include "core/shared.hpp"

namespace app {

// Loads the runtime on first use, as the status does.
bool ndi_available(Shared& shared) {
  return shared.ndi.with([](NdiOutput& output) { return output.status()["available"].get<bool>(); });
}

json speech_status(Shared& shared) { return stt_status(shared); }

}  // namespace app
