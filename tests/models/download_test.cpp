/*
 * Downloads model files from a local HTTPS server and checks what ends up on disk, which events
 * are sent and how each failure is worded. The first part of a route picks how the server behaves,
 * such as a plain reply, a short body or a stall. One fixture calls the fetch function directly,
 * the other goes through the app's channels, and both first point the catalogue at the local
 * server. That change lasts for the whole process, so it has to come before anything reads the
 * catalogue. Several checks rely on the stall limit of 2 seconds set there.
 */
#include "models/download.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"
#include "files.hpp"
#include "https_server.hpp"
#include "models/state.hpp"
#include "net/http.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = app::models;
namespace net = app::net;
using app::json;
using namespace std::chrono_literals;

using test::server;

// Makes content that looks random but is the same on every run, as the generator's output for a
// given seed is fixed by the standard. Different seeds give different digests for files of equal
// size, which the integrity tests need.
std::string bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

using test::read_file;

// How many requests the server has seen for paths that contain `part`.
std::size_t requests_for(const std::string& part) {
  // Matches any part of the path, so one name counts requests on every route that serves it. The
  // log covers the whole process, which is why tests use their own file names or compare with a
  // count taken earlier.
  std::size_t n = 0;
  for (const auto& entry : server().log())
    if (entry["path"].get<std::string>().find(part) != std::string::npos) ++n;
  return n;
}

// The files of the test catalogue: small stand-ins served by the local server.
const std::string kVad = bytes(40'000, 1);
// The detector's 40,000 bytes and these 300,000 make the 340,000 that a speech model request
// counts towards 100 percent.
const std::string kSmall = bytes(300'000, 2);
const std::string kMedium = bytes(50'000, 3);
const std::string kPart1 = bytes(120'000, 4);
const std::string kPart2 = bytes(80'000, 5);

// Once per binary, before anything reads the catalogue: every entry points at the local server,
// "medium.en-q5_0" with a digest its file does not have, and the AI model's second part stalls.
void use_local_catalogue() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Has to come before the first transfer, as the local server's certificate is checked against
    // this file.
    net::set_test_ca_file(server().ca_file);
    server().put("vad.bin", kVad);
    server().put("small.bin", kSmall);
    server().put("medium.bin", kMedium);
    server().put("part1.bin", kPart1);
    server().put("part2.bin", kPart2);
    // Describes one catalogue file. Without a third argument the digest is that of the content;
    // passing another one gives an entry whose download arrives whole and then fails its check.
    auto entry = [](const std::string& route, const std::string& content, std::string digest = {}) {
      return json{{"url", server().url(route)},
                  {"sha256", digest.empty() ? net::sha256_hex(content) : digest},
                  {"size", content.size()}};
    };
    json doc{{"origin", server().origin},
             {"stallSeconds", 2},
             {"files",
              {{"silero", entry("/files/vad.bin", kVad)},
               {"small.en", entry("/files/small.bin", kSmall)},
               {"medium.en-q5_0", entry("/files/medium.bin", kMedium, net::sha256_hex("something else"))},
               {"qwen2.5-7b-instruct-1", entry("/files/part1.bin", kPart1)},
               {"qwen2.5-7b-instruct-2", entry("/stall/part2.bin", kPart2)}}}};
    const fs::path file = server().root.parent_path() / "model-catalog.json";
    // The stream is a temporary that closes at the end of this statement, so the whole text is in
    // the file before the catalogue is read from it.
    std::ofstream(file) << doc.dump();
    auto used = models::use_test_catalogue(file);
    ASSERT_TRUE(used) << used.error();
  });
}

// Gives the payloads in the order they were sent. They pile up for as long as the fake host lives,
// so tests look at the last one or compare counts.
std::vector<json> events(test::FakeHost& fake, const std::string& name) {
  std::vector<json> out;
  for (const auto& e : fake.emitted("*", name)) out.push_back(e.payload);
  return out;
}

// Fixture for calling fetch and verify with made-up model files. The folder's path is built from
// the fake host's root, so the host must stay declared before it.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override { use_local_catalogue(); }

  // Builds a model for a route of the server. A size of 0 stands for the content's own length; any
  // other value makes the catalogue disagree with what the server sends.
  models::ModelFile file(const std::string& route, const std::string& content, std::uint64_t size = 0) {
    return models::ModelFile{"test-file", "Test file", "", "model.bin", keep(server().url(route)),
                             keep(net::sha256_hex(content)), size ? size : content.size()};
  }
  // A model file holds views, not strings, so the built texts need an owner that lives as long as
  // the fixture.
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

  test::FakeHost fake;
  fs::path folder = fake.root.path / "models";
  // Atomic because the cancel test sets it while another thread is inside fetch.
  std::atomic<bool> cancel{false};

 private:
  // A deque, because adding at its end leaves the earlier strings where they are. A vector would
  // move them as it grows, and views of short strings would then point to freed memory.
  std::deque<std::string> texts_;
};

// The cases separate the two checks: changed bytes at the same size can only be caught by the
// digest, while the other two also differ in length. All of them give the same sentence.
TEST_F(Downloads, VerifyChecksTheSizeAndTheDigest) {
  const std::string content = bytes(10'000, 9);
  const models::ModelFile expected{"v", "V", "", "v.bin", "https://127.0.0.1/v.bin", keep(net::sha256_hex(content)),
                                   content.size()};
  struct Case {
    const char* name;
    std::string written;
    bool ok;
  } cases[] = {
      {"the catalogue file", content, true},
      {"same size, other bytes", bytes(10'000, 10), false},
      {"one byte short", content.substr(1), false},
      {"one byte more", content + "x", false},
  };
  fs::create_directories(folder);
  for (const Case& c : cases) {
    // Opening for output empties the file, so each case replaces the one before, and the closed
    // temporary leaves it complete for the check.
    std::ofstream(folder / "v.bin", std::ios::binary) << c.written;
    auto checked = models::verify(folder / "v.bin", expected);
    EXPECT_EQ(checked.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(checked.error(), "Downloaded file failed its integrity check.") << c.name;
    }
  }
  // A file that is not there gives the system's own message instead of the integrity sentence.
  auto missing = models::verify(folder / "absent.bin", expected);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// Follows one file through three calls: a first download, a call that finds it in place, and a
// call after it was marked as not loadable. Each call depends on what the one before left on the
// disk.
TEST_F(Downloads, FetchStreamsWithWholePercentEventsAndInstallsByRename) {
  server().put("fetch.bin", kSmall);
  const auto model = file("/files/fetch.bin", kSmall);
  // As the speech model of a request whose voice detector came first.
  const models::DownloadProgress progress{"stt-model-download-progress", "small.en", 40'000, 40'000 + kSmall.size()};
  auto fetched = models::fetch(fake.host, folder, model, progress, cancel);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(read_file(folder / "model.bin"), kSmall);
  EXPECT_FALSE(fs::exists(folder / "model.download"));

  auto sent = events(fake, "stt-model-download-progress");
  ASSERT_GE(sent.size(), 2u);
  // The percent is rounded down and counts what came before this file: with 40,000 of 340,000
  // bytes already received it starts at 11.
  EXPECT_EQ(sent.front()["percent"].get<int>(), static_cast<int>(sent.front()["received"].get<std::uint64_t>() * 100 /
                                                                 progress.total));
  EXPECT_GE(sent.front()["percent"].get<int>(), 11);  // 40,000 of 340,000 already counted
  // Starts below zero so that a first event of any percent passes. After that each must be
  // strictly larger, which rules out repeats.
  std::int64_t last = -1;
  for (const json& e : sent) {
    // The first 50 characters run exactly up to the colon after status, so this pins the order of
    // the keys without fixing the status itself.
    EXPECT_EQ(e.dump().substr(0, 50), R"({"modelId":"small.en","model":"small.en","status":)") << e.dump();
    EXPECT_GT(e["percent"].get<std::int64_t>(), last) << "one event per whole percent";
    last = e["percent"].get<std::int64_t>();
    EXPECT_EQ(e["total"], progress.total);
  }
  EXPECT_EQ(sent.back()["percent"], 100);
  // The last event counts the detector's bytes too: 40,000 and 300,000 give the total of 340,000.
  EXPECT_EQ(sent.back()["received"], progress.total);

  // Present now: no traffic and no event.
  const auto before = requests_for("fetch.bin");
  ASSERT_TRUE(models::fetch(fake.host, folder, model, progress, cancel));
  EXPECT_EQ(requests_for("fetch.bin"), before);
  EXPECT_EQ(events(fake, "stt-model-download-progress").size(), sent.size());

  // A file of the right size that its engine could not load is fetched again and replaced.
  const std::string damaged(kSmall.size(), '\0');
  // The zeros have the same length as the model, so a check by size alone would take the file as
  // present. Only the mark set next makes fetch load it again.
  std::ofstream(folder / "model.bin", std::ios::binary | std::ios::trunc) << damaged;
  models::mark_unloadable(folder / "model.bin", "not a whisper model");
  ASSERT_TRUE(models::fetch(fake.host, folder, model, progress, cancel));
  EXPECT_EQ(requests_for("fetch.bin"), before + 1);
  EXPECT_EQ(read_file(folder / "model.bin"), kSmall);
  EXPECT_FALSE(models::unloadable(folder / "model.bin"));
}

// Each row makes the transfer fail in a different way, through the route, the expected digest or
// the expected size. The folder is shared by all rows, so a file left by one would show up in the
// next.
TEST_F(Downloads, RefusedTransfersLeaveNeitherTheModelNorItsTemporaryFile) {
  server().put("refused.bin", kMedium);
  struct Case {
    const char* name;
    models::ModelFile model;
    // Only the start is compared, because the stall messages go on with details after the colon.
    std::string error;  // the start of the sentence
  } cases[] = {
      // With two downloads running, every sentence says which one failed.
      {"wrong digest", file("/files/refused.bin", bytes(kMedium.size(), 77)),
       "The downloaded file of Test file failed its integrity check."},
      {"not found", file("/files/absent.bin", kMedium), "Download of Test file failed (404)"},
      {"announced size differs", file("/files/refused.bin", kMedium, kMedium.size() - 1),
       "Download of Test file failed: The server offered 50000 bytes where 49999 were expected."},
      {"body ends early", file("/short/refused.bin", kMedium), "Download of Test file ended before the whole file arrived."},
      // Without a length the body is cut at the catalogue size, so it never passes 100 %.
      {"longer than the catalogue", file("/chunked/refused.bin", kMedium, 1000),
       "Download of Test file failed: The download is larger than the limit of 1000 bytes."},
      {"stalled", file("/stall/refused.bin", kMedium), "Download of Test file failed: The transfer from 127.0.0.1 stalled:"},
      {"no answer", file("/hang", kMedium), "Download of Test file failed: The transfer from 127.0.0.1 stalled:"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto fetched = models::fetch(fake.host, folder, c.model, {"e", "m", 0, c.model.size}, cancel);
    ASSERT_FALSE(fetched) << c.name;
    EXPECT_EQ(fetched.error().substr(0, c.error.size()), c.error) << c.name << ": " << fetched.error();
    EXPECT_FALSE(fs::exists(folder / "model.bin")) << c.name;
    EXPECT_FALSE(fs::exists(folder / "model.download")) << c.name;
    // The stalled and unanswered rows have to wait for the 2 second limit; 10 seconds leave room
    // for a slow machine but still catch a transfer that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
    // Looks at the events of this row and of all rows before it, since the fake host keeps them.
    for (const json& e : events(fake, "e")) EXPECT_LE(e["percent"].get<int>(), 100) << c.name;
  }
}

TEST_F(Downloads, WhateverSitsAtTheTemporaryPathIsReplacedNeverWrittenThrough) {
  server().put("linked.bin", kMedium);
  const auto model = file("/files/linked.bin", kMedium);
  // Lies beside the download folder, as the target of the planted links. Its text shows whether
  // anything was written or removed through them.
  const fs::path outside = fake.root.path / "outside.txt";
  const fs::path temp = folder / "model.download";
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"a link out of the folder", [&] { fs::create_symlink(outside, temp); }},
      {"a file left by a failed rename", [&] { std::ofstream(temp) << "stale"; }},
      // A folder would block every later download of this file.
      {"an empty folder", [&] { fs::create_directory(temp); }},
      {"a folder with files in it", [&] {
         // The link inside the folder checks that clearing it removes the link itself and does not
         // follow it to the file outside.
         fs::create_directories(temp / "inner");
         std::ofstream(temp / "inner" / "f") << "x";
         fs::create_symlink(outside, temp / "out");
       }},
  };
  for (const Case& c : cases) {
    // Without this the model of the previous case would count as present, and fetch would return
    // without touching the temporary path. Removing a file that is not there is no error, which
    // the first case relies on.
    fs::remove(folder / "model.bin");
    fs::create_directories(folder);
    std::ofstream(outside) << "keep me";
    c.plant();
    auto fetched = models::fetch(fake.host, folder, model, {"e", "m", 0, model.size}, cancel);
    ASSERT_TRUE(fetched) << c.name << ": " << fetched.error();
    EXPECT_EQ(read_file(outside), "keep me") << c.name;
    EXPECT_EQ(read_file(folder / "model.bin"), kMedium) << c.name;
    // Renaming a planted link into place would also give a path that can be read, so the result is
    // checked to be a plain file.
    EXPECT_FALSE(fs::is_symlink(folder / "model.bin")) << c.name;
    // Asks about the entry itself. A plain exists follows links and would report a dangling one as
    // absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << c.name;
  }
}

// What cannot be cleared from the temporary path is named, so the operator can remove it.
TEST_F(Downloads, WhatCannotBeClearedFromTheTemporaryPathIsNamed) {
  server().put("blocked.bin", kMedium);
  const auto model = file("/files/blocked.bin", kMedium);
  const fs::path temp = folder / "model.download";
  fs::create_directories(temp);
  // The folder needs something in it, because clearing it then has to remove an entry from a
  // folder that allows no changes.
  std::ofstream(temp / "held") << "x";
  // An immutable folder: not even root may remove what is in it.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // Reads the folder's flags, adds the immutable one and writes them back. The result is true only
  // if both calls succeed; they can fail for lack of privilege or on a file system without such
  // flags.
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  // Clears the flag and closes the descriptor however the test ends, by a failed check, a skip or
  // normally. A folder left immutable could not be removed with the rest of the test's files.
  struct Unset {
    int fd;
    ~Unset() {
      int f = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &f) == 0) {
        // Takes away only this one flag and keeps the others as just read.
        f &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &f);
      }
      ::close(fd);
    }
  } unset{fd};
  // Comes after the guard, so a skipped test closes its descriptor too.
  if (!set) GTEST_SKIP() << "this file system cannot make a folder immutable";
  auto fetched = models::fetch(fake.host, folder, model, {"e", "m", 0, model.size}, cancel);
  ASSERT_FALSE(fetched);
  // The reason in brackets is the system's text for a refused change, and the full path tells the
  // operator what to remove.
  EXPECT_EQ(fetched.error(), "The download of Test file needs " + temp.string() +
                                 ", and what is there could not be removed (Operation not permitted). Remove it, then "
                                 "download again.");
  EXPECT_FALSE(fs::exists(folder / "model.bin"));
  EXPECT_EQ(requests_for("blocked.bin"), 0u) << "nothing is fetched that cannot be stored";
}

// Each enrolled request gets its own flag. A cancel sets the flags that match the event kind and,
// if one is given, the model, and returns how many requests it reached.
TEST(DownloadCancels, ACancelStopsOnlyItsOwnKindOfDownloadOrOneModel) {
  models::DownloadCancels board;
  auto small = board.enrol(models::kSttEvent, "small.en");
  auto medium = board.enrol(models::kSttEvent, "medium.en-q5_0");
  auto llm = board.enrol(models::kLlmEvent, "qwen2.5-7b-instruct");
  auto state = [&] { return std::vector<bool>{small->load(), medium->load(), llm->load()}; };
  EXPECT_EQ(board.cancel(models::kSttEvent, "medium.en-q5_0"), 1u);
  EXPECT_EQ(state(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(board.cancel(models::kLlmEvent), 1u);
  EXPECT_EQ(state(), (std::vector<bool>{false, true, true}));
  // Gives 2 although the medium request was cancelled before: it counts the requests still
  // enrolled, not the flags that change.
  EXPECT_EQ(board.cancel(models::kSttEvent), 2u);
  EXPECT_EQ(state(), (std::vector<bool>{true, true, true}));
  // A request that has ended is no longer reached.
  board.leave(small);
  board.leave(medium);
  // The AI model's request is still enrolled but is of the other kind, so the count is 0.
  EXPECT_EQ(board.cancel(models::kSttEvent), 0u);
}

TEST_F(Downloads, CancelEndsAStalledTransferWithinAboutASecond) {
  server().put("slow.bin", kMedium);
  const auto model = file("/stall/slow.bin", kMedium);
  // Fetch blocks until it ends, so it runs on a thread of its own while this one cancels it.
  auto running = std::async(std::launch::async, [&] {
    return models::fetch(fake.host, folder, model, {"e", "base.en", 0, model.size}, cancel);
  });
  // Gives the transfer time to start and stall. Cancelled at 300 ms, it would otherwise end at the
  // stall limit about 1.7 seconds later, which is outside the 1.5 seconds allowed below.
  std::this_thread::sleep_for(300ms);
  const auto asked = std::chrono::steady_clock::now();
  cancel = true;
  auto fetched = running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);  // sooner than the 2 s stall limit
  ASSERT_FALSE(fetched);
  // The name in this sentence is the id from the progress argument, not the name of the model
  // file.
  EXPECT_EQ(fetched.error(), "Download cancelled for base.en.");
  EXPECT_FALSE(fs::exists(folder / "model.download"));
}

// Both calls have the same folder and file and differ only in the id they report. Whichever comes
// second must end well without a transfer of its own, even if it starts while the first is still
// running.
TEST_F(Downloads, TwoRequestsForOneFileMakeOneTransfer) {
  server().put("shared.bin", kSmall);
  const auto model = file("/chunked/shared.bin", kSmall);
  auto one = std::async(std::launch::async, [&] { return models::fetch(fake.host, folder, model, {"e", "a", 0, 1}, cancel); });
  auto two = std::async(std::launch::async, [&] { return models::fetch(fake.host, folder, model, {"e", "b", 0, 1}, cancel); });
  EXPECT_TRUE(one.get());
  EXPECT_TRUE(two.get());
  EXPECT_EQ(requests_for("shared.bin"), 1u);
  EXPECT_EQ(read_file(folder / "model.bin"), kSmall);
}

// Fixture that sends requests through the app's dispatch, as a window would. The shared state is
// built from the fake host and declared after it, so it is destroyed first.
class DownloadChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before the state is built, as that already counts as a possible reader of the catalogue.
    use_local_catalogue();
    fake.add_bible_db();
    shared = std::move(*app::build_state(fake.host));
  }
  app::Reply call(std::string_view channel, json args = json::array()) {
    return app::dispatch(fake.host, "main", *shared, channel, args);
  }
  // Runs a channel call on its own thread, for tests that act while it is under way. The arguments
  // are copied, but the channel name is only a view, so it must outlive the call; the tests pass
  // literals.
  std::future<app::Reply> start(std::string_view channel, json args) {
    return std::async(std::launch::async, [this, channel, args] { return call(channel, args); });
  }

  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
};

TEST_F(DownloadChannels, SpeechModelComesWithTheVoiceDetectorAndIsListedInstalled) {
  // The requests that must be refused come first, while no event has been sent yet, so the check
  // for an empty list covers all four.
  for (auto [args, error] : std::vector<std::pair<json, std::string>>{
           {json::array(), "Missing model id."},
           {json::array({"small.en"}), "Missing model id."},
           {json::array({{{"modelId", 5}, {"model", "small.en"}}}), "Missing model id."},
           {json::array({{{"model", "base.en"}}}), "Unknown speech model 'base.en'."},
       }) {
    auto refused = call("download-stt-model", args);
    ASSERT_FALSE(refused) << args.dump();
    EXPECT_EQ(refused.error(), error);
  }
  EXPECT_TRUE(events(fake, "stt-model-download-progress").empty()) << "no event for a refused request";

  auto reply = call("download-stt-model", json::array({{{"modelId", "small.en"}}}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"ok":true,"modelId":"small.en"})");
  auto sent = events(fake, "stt-model-download-progress");
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.back().dump(), R"({"modelId":"small.en","model":"small.en","status":"complete","percent":100,"error":null})");
  const auto total = kVad.size() + kSmall.size();
  // The final event carries no byte count, so the one before it is checked: 40,000 for the
  // detector and 300,000 for the model.
  EXPECT_EQ(sent[sent.size() - 2]["received"], total);
  for (const json& e : sent) EXPECT_EQ(e["modelId"], "small.en") << "the voice detector reports as the model";

  auto list = call("list-stt-models");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["engineReady"], true);
  EXPECT_EQ((*list)["models"][0]["installed"], true);
  EXPECT_EQ((*list)["models"][1]["installed"], false);

  // A model whose file is not what the catalogue says: refused, nothing installed, the voice
  // detector already in place is not fetched again.
  const auto vad_requests = requests_for("vad.bin");
  // The test catalogue gives this model the digest of another text, so all its bytes arrive and
  // only the integrity check refuses it.
  auto corrupt = call("download-stt-model", json::array({{{"model", "medium.en-q5_0"}}}));
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), "The downloaded file of Whisper Medium (English) failed its integrity check.");
  EXPECT_EQ(events(fake, "stt-model-download-progress").back().dump(),
            R"({"modelId":"medium.en-q5_0","model":"medium.en-q5_0","status":"error","percent":0,)"
            R"("error":"The downloaded file of Whisper Medium (English) failed its integrity check."})");
  EXPECT_EQ(requests_for("vad.bin"), vad_requests);
  EXPECT_EQ((*call("list-stt-models"))["models"][1]["installed"], false);
  EXPECT_FALSE(fs::exists(shared->stt_dir / "ggml-medium.en-q5_0.download"));

  // Already present: only the final event, no traffic.
  const auto small_requests = requests_for("small.bin");
  const auto before = events(fake, "stt-model-download-progress").size();
  ASSERT_TRUE(call("download-stt-model", json::array({{{"model", "small.en"}}})));
  EXPECT_EQ(requests_for("small.bin"), small_requests);
  // The one extra event is the final one, so a caller waiting for completion still gets it when
  // nothing had to be fetched.
  EXPECT_EQ(events(fake, "stt-model-download-progress").size(), before + 1);
}

// Uses the stall of part 2 as a window of about 2 seconds in which a download is surely running.
// The three downloads follow each other because each one checks that the last has released the
// guard.
TEST_F(DownloadChannels, AiModelGuardCancelAndStall) {
  // The download channel refuses an unknown AI model id.
  auto wrong = call("download-llm-model", json::array({{{"modelId", "llama"}}}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Unknown AI model 'llama'.");

  // Part 2 stalls: while the first request runs a second is refused without an event.
  auto first = start("download-llm-model", json::array({{{"model", "qwen2.5-7b-instruct"}}}));
  // Lets the first request take the guard and reach the stalling part. The pause must stay well
  // below the stall limit, or the second request would find nothing running.
  std::this_thread::sleep_for(500ms);
  auto second = call("download-llm-model", json::array({{{"model", "qwen2.5-7b-instruct"}}}));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "The AI assistant is already downloading.");
  auto stalled = first.get();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(),
            "Download of Qwen 2.5 7B Instruct failed: The transfer from 127.0.0.1 stalled: less than 1 byte a second "
            "arrived for 2 seconds.");
  EXPECT_EQ(events(fake, "llm-model-download-progress").back()["error"], stalled.error());
  auto finals = events(fake, "llm-model-download-progress");
  EXPECT_EQ(finals.back()["status"], "error");
  // Parts are installed one by one, so a failure in the second does not undo the first. The next
  // attempt only has to fetch what is missing.
  EXPECT_TRUE(fs::exists(shared->llm_dir / "qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf")) << "part 1 stays";
  EXPECT_FALSE(fs::exists(shared->llm_dir / "qwen2.5-7b-instruct-q4_k_m-00002-of-00002.download"));

  // The guard was released by the failure. A speech model's cancel leaves the AI model's
  // download alone: it goes on until it stalls.
  auto again = start("download-llm-model", json::array({{{"model", "qwen2.5-7b-instruct"}}}));
  std::this_thread::sleep_for(500ms);
  // Sent while the AI model's download is running. The stall error below, instead of a cancel
  // message, shows that the cancel did not reach it.
  EXPECT_EQ((*call("cancel-stt-model-download")).dump(), R"({"ok":true})");
  auto untouched = again.get();
  ASSERT_FALSE(untouched);
  EXPECT_TRUE(untouched.error().starts_with("Download of Qwen 2.5 7B Instruct failed: The transfer from 127.0.0.1 stalled:"))
      << untouched.error();
  EXPECT_EQ(events(fake, "llm-model-download-progress").back()["status"], "error");

  // A cancel is not lost when another request starts before the running one has seen it.
  const auto part1_requests = requests_for("part1.bin");
  auto third = start("download-llm-model", json::array({{{"model", "qwen2.5-7b-instruct"}}}));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(call("cancel-llm-model-download"));
  // Starts right after the cancel and runs to its end. If starting a request reset a cancel flag
  // shared by all, the AI model's download would go on and end as stalled.
  ASSERT_TRUE(call("download-stt-model", json::array({{{"model", "small.en"}}})));
  auto cancelled = third.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Download cancelled for Qwen 2.5 7B Instruct.");
  // A cancel has its own status, so it can be told from a failure, yet it carries its sentence
  // under the same error key.
  EXPECT_EQ(events(fake, "llm-model-download-progress").back().dump(),
            R"({"modelId":"qwen2.5-7b-instruct","model":"qwen2.5-7b-instruct","status":"cancelled","percent":0,)"
            R"("error":"Download cancelled for Qwen 2.5 7B Instruct."})");
  EXPECT_EQ(requests_for("part1.bin"), part1_requests) << "the part in place is not fetched again";
  // With nothing left to cancel the reply is the same, so a late cancel is not an error.
  EXPECT_EQ((*call("cancel-llm-model-download")).dump(), R"({"ok":true})");
}

}  // namespace
