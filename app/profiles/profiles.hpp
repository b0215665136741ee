#pragma once
// The profile library: one JSON document per profile in <documents>/SelvaneBibleProfiles, an
// index of their names (profiles.json) and the background images copied into assets/.
//
//   Profiles profiles(documents / "SelvaneBibleProfiles");   // creates the folders
//   auto saved = profiles.save({{"name", "Sunday AM"}, ...});  // {ok, profile} with its stamps
//   auto doc = profiles.load("Sunday AM");
//   json cards = profiles.summaries();                        // one summary per listed profile
//
// Files: every document, the index and every copied image is written to a temporary file in
// the same folder, flushed, renamed over the target and the folder flushed, so a crash leaves
// either the old or the new file, never a torn one.
// Threads: any thread. One lock (inside Profiles) is held around every operation that reads,
// changes and writes the index or replaces a profile file, so parallel saves never lose a
// name; reading a single profile takes no lock.
// Failures: every operation answers a value or the sentence the operator sees, in the app's own
// words: a file that is not JSON is named with where it goes wrong, never with what it holds,
// and a name too long for a file name is refused by its length. Only regular files are read
// (never a FIFO or a device, nor a link out of the folder), at most kMaxProfileBytes of them and
// nested at most kMaxJsonDepth levels deep; a profile that breaks these rules is left out of the
// summaries (with a line on standard error) and its load answers the sentence that names it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace app {

// Background images larger than this are refused before they are copied.
inline constexpr std::uintmax_t kMaxBackgroundBytes = 25u * 1024 * 1024;
// A profile file, the index and an imported file larger than this are refused before they are
// read (a real profile is a few kilobytes); a profile that would be larger is not saved.
inline constexpr std::size_t kMaxProfileBytes = 4u << 20;
// The longest profile name, in characters: each becomes one character of the file name, which
// with ".json" and the suffix of the temporary file written first must stay within the 255
// bytes a file name may have.
inline constexpr std::size_t kMaxProfileName = 200;

// The file name part of a profile: ASCII letters, digits, space, '-' and '_' kept, every other
// character (each whole UTF-8 sequence) replaced by one '_'.
std::string safe_name(std::string_view name);
// UTC time as 2026-03-01T09:05:07.000Z (whole seconds; before 1970 counts as 1970).
std::string time_stamp(std::int64_t seconds_since_epoch);
std::string time_stamp_now();
// The list-card summary of one profile document (`index_name` when it has no string name).
json profile_summary(const json& document, const std::string& index_name);
// Whether the first bytes are those of a JPEG, PNG, WebP or GIF image.
bool looks_like_image(std::string_view first_bytes);

class Profiles {
 public:
  Profiles();  // no folder yet (until start-up sets one)
  explicit Profiles(std::filesystem::path dir);
  Profiles(Profiles&&) noexcept;
  Profiles& operator=(Profiles&&) noexcept;
  ~Profiles();

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path_of(std::string_view name) const;

  // The names in the index, in order. A missing, torn or unreadable index is rebuilt from the
  // profile files, so a damaged index never hides the profiles.
  std::vector<std::string> read_index();
  std::expected<void, std::string> write_index(const std::vector<std::string>& names);
  // The index without the names whose file is gone (the shorter index is written back).
  std::vector<std::string> list();

  // May refuse a profile read (with a phrase such as "it is nested more than 62 levels deep")
  // before anything of it is used.
  using Check = std::function<std::optional<std::string>(const json& profile)>;
  // A profile by name; `check`, when given, may refuse it: "The profile “Deep” was not loaded:
  // {phrase}. Nothing of it was applied."
  std::expected<json, std::string> load(std::string_view name, const Check& check = {});
  // {ok: true, profile} with createdAt, updatedAt and savedAt set. Refused when another
  // profile's name maps to the same file.
  std::expected<json, std::string> save(const json& value);
  std::expected<void, std::string> remove(std::string_view name);
  // Reads a profile file from anywhere. When a profile of the same name exists and `replace`
  // is false, nothing is saved and the answer is {ok: false, exists: true, name}. `check`, when
  // given, may refuse the profile read before anything is saved.
  std::expected<json, std::string> import_from(const std::filesystem::path& path, bool replace,
                                               const Check& check = {});
  std::expected<void, std::string> export_to(std::string_view name, const std::filesystem::path& dest);
  std::string export_file_name(std::string_view name) const;
  // Copies an image into assets/ and answers the copy's path.
  std::expected<std::filesystem::path, std::string> store_background(const std::filesystem::path& image);
  json summaries();

  // An import waiting for the operator's word on replacing the profile of the same name: the
  // file is held under a token (a newer import replaces it) and taken back once.
  std::string hold_import(std::filesystem::path path);
  std::optional<std::filesystem::path> take_import(const std::string& token);

 private:
  std::expected<json, std::string> save_locked(const json& value);
  std::vector<std::string> read_index_locked();
  std::vector<std::string> list_locked();

  std::filesystem::path dir_;
  std::unique_ptr<std::mutex> lock_;
  std::optional<std::pair<std::string, std::filesystem::path>> held_import_;  // under lock_
};

// Writes `text` to `path` through a temporary file in the same folder (flushed, renamed, the
// folder flushed). Answers the operating system's sentence on failure.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace app
