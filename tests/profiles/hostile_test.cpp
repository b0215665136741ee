// Profile files that are not what they claim to be: nested without end, FIFOs, devices, links
// out of the folder, files far too large. Each is refused with a sentence that names it, at
// once, and every other profile still lists and loads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "fake_host.hpp"
#include "profiles/profiles.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;
using app::Profiles;
using namespace std::chrono_literals;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Plain text, for example "[[[]]]" for 3, so the test itself never builds a JSON value of such
// depth.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Should a call wait on a FIFO after all, a writer comes and goes after 10 s, so the test fails
// on its time check instead of hanging.
class FifoRescue {
 public:
  explicit FifoRescue(fs::path fifo)
      : thread_([this, fifo = std::move(fifo)](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          // The predicate is always false, so a stray wake-up does not end the wait; a stop
          // request or the 10 seconds do.
          wake_.wait_for(lock, stop, 10s, [] { return false; });
          if (stop.stop_requested()) return;
          // With O_NONBLOCK the open fails at once when nobody reads the FIFO. If a reader is
          // blocked there, opening lets it through and closing gives it end of file.
          int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }) {}

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Declared last: the mutex and the condition variable exist before the thread starts, and its
  // destructor asks it to stop and joins it while they are still alive.
  std::jthread thread_;
};

struct Planted {
  const char* name;
  // Creates `file` in the profile folder; `elsewhere` is a path outside that folder for cases that
  // need a target to link to.
  std::function<void(const fs::path& file, const fs::path& elsewhere)> plant;
  std::string why;         // after the subject
  bool import_too = true;  // an import may follow a link: the operator chose the file
};

const Planted kPlanted[] = {
    {"a member nested 100,000 levels deep",
     [](const fs::path& f, const fs::path&) { write(f, R"({"name": "Bad", "bookmarks": )" + nested(100000) + "}"); },
     " is nested more than 64 levels deep."},
    {"styles nested 1,000,000 levels deep",
     [](const fs::path& f, const fs::path&) { write(f, R"({"name": "Bad", "styles": )" + nested(1000000) + "}"); },
     " is nested more than 64 levels deep."},
    {"a FIFO", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
     " is not a regular file."},
    {"a link to /dev/zero", [](const fs::path& f, const fs::path&) { fs::create_symlink("/dev/zero", f); },
     " is not a regular file."},
    {"400 MB", [](const fs::path& f, const fs::path&) {
       // Valid JSON comes first, then the file is stretched to 419,430,400 bytes, far above the
       // limit.
       write(f, R"({"name": "Bad"})");
       fs::resize_file(f, 400u << 20);  // sparse: made at once, but 400 MB to read
     },
     " is larger than 4 MB."},
    {"a link out of the folder",
     [](const fs::path& f, const fs::path& elsewhere) {
       // The target is a small, valid document, so the link alone is the reason for the refusal.
       write(elsewhere / "secret.json", R"({"name": "Bad", "token": "not yours"})");
       fs::create_symlink(elsewhere / "secret.json", f);
     },
     " links to a file outside its folder.", false},
};

template <class F>
auto timed(const fs::path& file, F call) {
  // The helper must be running before the call. A call stuck on the FIFO is released after 10 s
  // and then fails the 5 s check; a quick one returns, and the helper is stopped as this function
  // ends.
  FifoRescue rescue(file);
  auto started = std::chrono::steady_clock::now();
  auto result = call();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  return result;
}

TEST(HostileProfiles, ABadProfileIsLeftOutWithASentenceNamingItAndTheOthersLoad) {
  for (const Planted& c : kPlanted) {
    test::TempDir root;
    const fs::path dir = root.path / "SelvaneBibleProfiles";
    Profiles profiles(dir);
    ASSERT_TRUE(profiles.save({{"name", "Good"}, {"translationId", "eng_kjv"}}));
    // The index names Bad before its file exists, so the calls below have to deal with the planted
    // file rather than overlook it.
    ASSERT_TRUE(profiles.write_index({"Good", "Bad"}));
    c.plant(dir / "Bad.json", root.path / "elsewhere");

    json cards = timed(dir / "Bad.json", [&] { return profiles.summaries(); });
    // The bad entry is left out of the cards without failing the whole call; the reason is told
    // when that profile is loaded.
    ASSERT_EQ(cards.size(), 1u) << c.name;
    EXPECT_EQ(cards[0]["name"], "Good") << c.name;
    auto bad = timed(dir / "Bad.json", [&] { return profiles.load("Bad"); });
    ASSERT_FALSE(bad) << c.name;
    EXPECT_EQ(bad.error(), "The profile \u201cBad\u201d" + c.why) << c.name;
    EXPECT_EQ((*profiles.load("Good"))["translationId"], "eng_kjv") << c.name;

    if (!c.import_too) continue;
    // Replacing is allowed here, so a question about an existing name cannot take the place of the
    // expected error.
    auto imported = timed(dir / "Bad.json", [&] { return profiles.import_from(dir / "Bad.json", true); });
    ASSERT_FALSE(imported) << c.name;
    EXPECT_EQ(imported.error(), "The file Bad.json" + c.why) << c.name;
  }
}

TEST(HostileProfiles, AnIndexThatIsAFifoHoldsUpNoSaveAndHidesNoProfile) {
  test::TempDir root;
  const fs::path dir = root.path / "SelvaneBibleProfiles";
  Profiles profiles(dir);
  ASSERT_TRUE(profiles.save({{"name", "Good"}}));
  // mkfifo fails on a path that exists, so the real index has to go first.
  fs::remove(dir / "profiles.json");
  ASSERT_EQ(::mkfifo((dir / "profiles.json").c_str(), 0600), 0);
  auto saved = timed(dir / "profiles.json", [&] { return profiles.save({{"name", "New"}}); });
  ASSERT_TRUE(saved) << saved.error();
  // Good was named in the removed index alone, so its return shows that the names were gathered
  // from the folder again.
  EXPECT_EQ(profiles.list(), (std::vector<std::string>{"Good", "New"}));
  // The save has put an ordinary file in the FIFO's place, and later calls read the index as
  // usual.
  EXPECT_TRUE(fs::is_regular_file(dir / "profiles.json"));
}

TEST(HostileProfiles, AProfileTooLargeToReadBackIsNotSavedAndTheStoredOneStays) {
  test::TempDir root;
  Profiles profiles(root.path / "SelvaneBibleProfiles");
  ASSERT_TRUE(profiles.save({{"name", "Big"}, {"notes", "small"}}));
  // 5 MB of notes under an existing name: the size must be checked before the stored file is
  // replaced, or the small version would be lost.
  auto refused = profiles.save({{"name", "Big"}, {"notes", std::string(5u << 20, 'x')}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The profile \u201cBig\u201d is larger than 4 MB and was not saved.");
  EXPECT_EQ((*profiles.load("Big"))["notes"], "small");
}

}  // namespace
