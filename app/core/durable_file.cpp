/*
 * Puts text and folder entries on the disk so that a reader of the path finds either the old
 * content or the complete new one. A replacement runs through open, write, fsync, close and rename
 * in that order, and a failing step turns its errno into the caller's message. For the rename
 * itself to last, the caller goes on to flush_folder with the parent folder.
 */
#include "core/durable_file.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace app {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
  // A name of its own for every write, so that two writers can never share one temporary file.
  static std::atomic<unsigned> serial{0};
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  // O_EXCL makes an existing file of this name an error, and this return skips the unlink, so a
  // file the call did not create is left alone.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // `error` comes in by value because close and unlink may overwrite errno. `open` is false once
  // close has been called, since a descriptor must not be closed twice.
  auto abandon = [&](int error, bool open) -> std::expected<void, std::string> {
    if (open) ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(errno_text(error));
  };
  for (std::size_t written = 0; written < text.size();) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so EIO stands in and the loop cannot spin.
    if (n <= 0) return abandon(n < 0 ? errno : EIO, true);
    written += static_cast<std::size_t>(n);
  }
  // On disk before the rename, so a power cut cannot leave an empty file behind.
  if (::fsync(fd) != 0) return abandon(errno, true);
  if (::close(fd) != 0) return abandon(errno, false);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno, false);
  return {};
}

std::expected<void, std::string> flush_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int result = ::fsync(fd);
  // Saved before close can overwrite it; meaningful only when fsync failed.
  int error = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(errno_text(error));
  return {};
}

std::expected<void, std::string> flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL) return std::unexpected(errno_text(error));
  return {};
}

}  // namespace app
