#pragma once
// A seam for the store's tests: holding its writes back, as a slow disk does.
#include <mutex>

#include "core/store.hpp"

namespace app {

// No write of the store's file starts until the lock answered is released (a write under way
// is waited for first). Take it with the store lock held; release it without.
std::unique_lock<std::mutex> hold_writes(Store& store);

}  // namespace app
