#pragma once
// Facts about the application and the computer for the pages: "get-app-info",
// "write-clipboard-text" and "get-system-fonts".
#include <span>

#include "core/channel.hpp"

namespace app {

inline constexpr const char* kProductName = "Selvane Bible App";
inline constexpr const char* kVersion = "2.0.1";
inline constexpr const char* kPoweredBy = "Selvane Ministries";

std::span<const Channel> app_info_channels();

}  // namespace app
