#pragma once
// The profile library's part of Shared (see core/shared_part.hpp).
#include "profiles/profiles.hpp"

namespace app {

struct Shared;

Profiles& profiles_of(Shared& shared);

}  // namespace app
