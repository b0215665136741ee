#pragma once
// Where the application keeps its files on Linux: configuration and data under the XDG folders
// for the application id, resources in the folder of the executable, and the user's home.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/host.hpp"

namespace app {

inline constexpr const char* kAppId = "com.selvane.bible";

// HOME when it is set and absolute, else the home folder of the user database; none when both fail.
std::optional<std::filesystem::path> home_folder();

// Config and data folders from XDG_CONFIG_HOME / XDG_DATA_HOME (when absolute) or the home
// folder's .config / .local/share; empty paths when neither is known. `executable` gives the
// resources folder (its parent).
Folders resolve_folders(const std::filesystem::path& executable);

// <home>/Documents, or the error when the home folder is unknown.
std::expected<std::filesystem::path, std::string> documents_folder(const Folders& folders);

}  // namespace app
