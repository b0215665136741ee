#pragma once
// The service client's part of Shared (see core/shared_part.hpp; its status, which the core
// reports too, is declared there).
#include "core/guarded.hpp"
#include "service/hub.hpp"

namespace app {

struct Shared;

// Held for a whole service request.
Guarded<hub::Client>& hub_of(Shared& shared);

}  // namespace app
