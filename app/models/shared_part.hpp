#pragma once
// The model downloads' part of Shared (see core/shared_part.hpp).
#include "models/download.hpp"

namespace app {

struct Shared;

// The cancel flags of the model downloads running now.
models::DownloadCancels& download_cancel_of(Shared& shared);

}  // namespace app
