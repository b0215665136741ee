/*
 * Works out the application's folders from the environment, with the user's home as the fallback
 * for configuration and data. Paths are only put together here: nothing is created or looked for
 * on the disk.
 */
#include "core/folders.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace app {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values all count as absent, so a folder from the environment cannot
  // shift with the working directory.
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (auto home = absolute_env("HOME")) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to give, hence the fixed size. The strings `entry`
  // points to lie in this buffer, so the path must be copied out before it goes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

Folders resolve_folders(const fs::path& executable) {
  Folders folders;
  folders.home = home_folder();
  if (auto config = absolute_env("XDG_CONFIG_HOME")) {
    folders.config = *config / kAppId;
  } else if (folders.home) {
    folders.config = *folders.home / ".config" / kAppId;
  }
  if (auto data = absolute_env("XDG_DATA_HOME")) {
    folders.data = *data / kAppId;
  } else if (folders.home) {
    folders.data = *folders.home / ".local" / "share" / kAppId;
  }
  folders.resources = executable.parent_path();
  return folders;
}

std::expected<fs::path, std::string> documents_folder(const Folders& folders) {
  if (!folders.home) return std::unexpected("The home folder could not be found.");
  return *folders.home / "Documents";
}

}  // namespace app
