#pragma once
// Reading a whole file that someone else may have put there, with limits.
//
//   auto text = app::read_bounded("Sunday.json", "The profile \u201cSunday\u201d", 4u << 20, folder);
//   if (!text) say(text.error().sentence);   // "The profile “Sunday” is not a regular file."
//
// Only a regular file is read. A FIFO is opened without waiting for a writer (O_NONBLOCK) and
// then refused, so it can never hold a reader for good; a device (/dev/zero never ends) is
// refused the same way. The size is checked on the open file before the first byte is read, and
// a file that grows while it is read is cut at the cap and refused. With `inside` given, a link
// whose target lies outside that folder is refused too.
//
// Threads: any thread; nothing is shared.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct ReadRefusal {
  enum class Kind { missing, refused } kind;
  // missing: the operating system's text; refused: a sentence that starts with `what`, or the
  // operating system's text when the file could not be opened or read.
  std::string sentence;
};

// The whole content of the regular file at `path`, at most `max_bytes` long. Refuses with
// "{what} is not a regular file.", "{what} is larger than {N} MB." or "{what} links to a file
// outside its folder.".
std::expected<std::string, ReadRefusal> read_bounded(const std::filesystem::path& path, std::string_view what,
                                                     std::size_t max_bytes,
                                                     const std::optional<std::filesystem::path>& inside = std::nullopt);

}  // namespace app
