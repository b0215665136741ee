/*
 * Reads a file through one descriptor, so that the checks apply to the very file whose bytes are
 * returned, even if the path is replaced meanwhile. read_bounded opens it, checks type, location
 * and size in that order, then reads until end of file. Fd closes the descriptor on every way out,
 * and refusals come back as ReadRefusal values.
 */
#include "core/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/durable_file.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<ReadRefusal> refused(std::string sentence) {
  return std::unexpected(ReadRefusal{ReadRefusal::Kind::refused, std::move(sentence)});
}

// Whether the file open at `fd` lies in `folder`: the kernel's own name for the open file, so a
// link cannot be swapped between the check and the read.
bool opened_inside(int fd, const fs::path& folder) {
  std::error_code ec;
  fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return false;
  fs::path home = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  // Only a direct child passes: with folder /a, /a/x.json is accepted and /a/b/x.json is not.
  return real.parent_path() == home;
}

}  // namespace

std::expected<std::string, ReadRefusal> read_bounded(const fs::path& path, std::string_view what, std::size_t max_bytes,
                                                     const std::optional<fs::path>& inside) {
  std::string subject(what);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Saved at once, since later calls may overwrite errno.
    int error = errno;
    return std::unexpected(
        ReadRefusal{error == ENOENT ? ReadRefusal::Kind::missing : ReadRefusal::Kind::refused, errno_text(error)});
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return refused(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return refused(subject + " is not a regular file.");
  if (inside && !opened_inside(fd.get(), *inside)) return refused(subject + " links to a file outside its folder.");
  const std::string too_large = subject + " is larger than " + std::to_string(max_bytes >> 20) + " MB.";
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return refused(too_large);

  std::string text;
  // The reported size is only a first guess. A 10-byte file fills this buffer, which then grows to
  // 4096 (under a larger cap) so that the next read can return 0 and prove the end.
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // One byte of room beyond the cap tells a file that grew past it.
    if (text.size() < filled + 1) text.resize(std::min(max_bytes + 1, std::max<std::size_t>(filled * 2, 4096)));
    ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    // A signal interrupted the read before any byte arrived, so the same position is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(errno_text(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled > max_bytes) return refused(too_large);
  }
  text.resize(filled);
  return text;
}

}  // namespace app
