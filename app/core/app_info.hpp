#pragma once
// Facts about the application and the computer for the pages: "get-app-info",
// "write-clipboard-text" and "get-system-fonts".
#include <span>

#include "core/channel.hpp"

namespace app {

inline constexpr const char* kProductName = "Selvane Bible App";
inline constexpr const char* kVersion = "2.0.1";
inline constexpr const char* kPoweredBy = "Selvane Ministries";

// The arms of core/channels.cpp.
Reply get_app_info(Call& call);
Reply write_clipboard_text(Call& call);
Reply get_system_fonts(Call& call);

}  // namespace app
