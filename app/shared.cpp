#include "shared.hpp"

namespace app {

// ndi: answer the `available` member of the NDI status here.
bool ndi_available(Shared&) { return false; }

json speech_status(Shared& shared) { return stt_status(shared); }

}  // namespace app
