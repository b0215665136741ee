#include "speech.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dispatch.hpp"
#include "fake_host.hpp"
#include "models.hpp"
#include "pulse_daemon.hpp"
#include "scripture/shipped.hpp"
#include "shared.hpp"
#include "startup.hpp"

using app::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The shipped Bible database, from the build or from the published copy.
std::optional<fs::path> bible_db() {
  for (const char* p : {SPEECH_TEST_BIBLE_DB, SPEECH_TEST_BIBLE_DB_FALLBACK})
    if (fs::exists(p) && fs::file_size(p) > 0) return fs::path(p);
  return std::nullopt;
}

void sparse(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

struct Fixture {
  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  explicit Fixture(std::optional<fs::path> db = bible_db()) {
    fake.add_bible_db();
    shared = std::move(*app::build_state(fake.host));
    if (db) shared->bible_db = *db;
  }
  // Like Speech::shutdown, but patient: the worker must be gone before the fake host and the
  // sound server it uses are, even on a machine too busy to end it within 5 s.
  ~Fixture() {
    std::optional<speech::Receiver<app::Nothing>> done;
    shared->speech.with([&](app::Speech& s) {
      s.stopping->store(true);
      if (s.sender) s.sender->send(app::Shutdown{});
      s.sender.reset();
      done = std::move(s.done);
      s.done.reset();
    });
    app::Nothing nothing;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (done && *done && std::chrono::steady_clock::now() < end && done->recv_for(1s, nothing) != speech::Recv::Closed) {
    }
  }
  app::Reply call(std::string_view channel, json args = json::array()) {
    return app::dispatch(fake.host, "main", *shared, channel, args);
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (auto& e : fake.emitted("main", "speech-status")) out.push_back(e.payload["status"].get<std::string>());
    return out;
  }
  // Waits until the status list holds `n` entries.
  std::vector<std::string> wait_statuses(std::size_t n, std::chrono::seconds limit = 150s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (statuses().size() < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return statuses();
  }
};

TEST(StartCommand, NeedsTheChosenModelAndTheDetector) {
  test::TempDir root;
  auto r = app::start_command(root.path, "small.en", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Speech model 'small.en' is not downloaded.");
  sparse(root.path / "ggml-small.en.bin", 487614201);
  r = app::start_command(root.path, "small.en", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The voice detector is not downloaded.");
  sparse(root.path / "ggml-silero-v5.1.2.bin", 885098);
  r = app::start_command(root.path, "small.en", "Desk Mic");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->model, root.path / "ggml-small.en.bin");
  EXPECT_EQ(r->vad, root.path / "ggml-silero-v5.1.2.bin");
  EXPECT_EQ(r->device, "Desk Mic");
  for (const char* id : {"medium.en-q5_0", "base.en", "silero"}) {
    auto other = app::start_command(root.path, id, std::nullopt);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Speech model '" + std::string(id) + "' is not downloaded.");
  }
}

TEST(SpeechChannels, StartWithoutAModelRejectsAndSendsNothing) {
  Fixture f;
  auto r = f.call("speech-start", json::array({"Desk Mic"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Speech model 'small.en' is not downloaded.");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(f.statuses().empty());
  EXPECT_FALSE(f.shared->speech.with([](app::Speech& s) { return s.sender.has_value(); }));
}

TEST(SpeechChannels, StopBeforeAnyStartStartsTheWorkerWhichSaysStopped) {
  if (!bible_db()) GTEST_SKIP() << "no Bible database";
  Fixture f;
  auto r = f.call("speech-stop");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (json{{"ok", true}}));
  EXPECT_EQ(f.wait_statuses(1), (std::vector<std::string>{"stopped"}));
  EXPECT_EQ(f.fake.emitted("main", "speech-status")[0].payload, (json{{"status", "stopped"}, {"detail", "Stopped."}}));
}

TEST(SpeechChannels, AMatcherThatCannotBeBuiltIsReportedAndTriedAgain) {
  test::TempDir root;
  fs::create_directories(root.path / "not-a-file.db");  // a folder: SQLite cannot open it
  Fixture f(root.path / "not-a-file.db");
  ASSERT_TRUE(f.call("speech-stop"));
  auto s = f.wait_statuses(2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "error");
  EXPECT_EQ(s[1], "stopped");  // the worker is still there
  // A start tries to build it again and reports the failure again, before loading anything.
  auto start = f.shared->speech.with([&](app::Speech& sp) {
    return sp.send(f.fake.host, f.shared->bible_db, app::Start{"/nonexistent/model.bin", "/nonexistent/vad.bin", {}});
  });
  ASSERT_TRUE(start);
  s = f.wait_statuses(3);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2], "error");
}

TEST(SpeechChannels, ShutdownWaitsForTheWorkerToEnd) {
  if (!bible_db()) GTEST_SKIP() << "no Bible database";
  Fixture f;
  ASSERT_TRUE(f.call("speech-stop"));
  f.wait_statuses(1);
  auto done = f.shared->speech.with([](app::Speech& s) {
    const auto t0 = std::chrono::steady_clock::now();
    s.shutdown();
    return std::chrono::steady_clock::now() - t0;
  });
  EXPECT_LT(done, 5s);  // an idle worker ends at once
  EXPECT_FALSE(f.shared->speech.with([](app::Speech& s) { return s.sender.has_value() || s.done.has_value(); }));
  f.shared->speech.with([](app::Speech& s) { s.shutdown(); });  // a second call has nothing to do
}

TEST(SpeechChannels, StartOfAModelThatDoesNotLoadReportsLoadingThenTheError) {
  if (!bible_db()) GTEST_SKIP() << "no Bible database";
  Fixture f;
  sparse(f.shared->stt_dir / "ggml-small.en.bin", 487614201);
  sparse(f.shared->stt_dir / "ggml-silero-v5.1.2.bin", 885098);
  auto r = f.call("speech-start", json::array({42}));
  ASSERT_TRUE(r) << r.error();
  auto s = f.wait_statuses(2);
  ASSERT_EQ(s, (std::vector<std::string>{"loading", "error"}));
  const auto detail = f.fake.emitted("main", "speech-status")[1].payload["detail"].get<std::string>();
  EXPECT_EQ(detail.rfind("Could not load " + (f.shared->stt_dir / "ggml-small.en.bin").string() + ": ", 0), 0u) << detail;
}

TEST(SpeechChannels, StatusObject) {
  Fixture f;
  EXPECT_EQ(f.call("get-stt-status")->dump(),
            R"j({"provider":"local-whisper","engine":"whisper-cpp","description":"Whisper running on this computer, with nothing sent online.","bundledSidecar":true,"nativeEngine":true,"whisperSidecar":false,"sttModel":"small.en"})j");
}

TEST(SpeechChannels, OpensTheDesktopSoundSettingsWhenThereAreAny) {
  Fixture f;
  test::TempDir bin;
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", bin.path.c_str(), 1);
  auto none = f.call("open-microphone-privacy-settings");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "No sound settings program was found on this computer. Choose the microphone in your desktop's sound settings.");
  const auto marker = bin.path / "opened";
  {
    std::ofstream script(bin.path / "pavucontrol");
    script << "#!/bin/sh\necho \"$@\" > " << marker.string() << "\n";
  }
  chmod((bin.path / "pavucontrol").c_str(), 0755);
  auto opened = f.call("open-microphone-privacy-settings");
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, (json{{"ok", true}}));
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(marker));
}

// --- what one transcript sends ---

class Handle : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = bible_db();
    if (!db) GTEST_SKIP() << "no Bible database";
    auto matcher = scripture::build_matcher(db->string());  // as the worker builds it
    ASSERT_TRUE(matcher) << matcher.error();
    spotter.emplace(std::move(*matcher));
  }
  std::vector<test::Emitted> send(speech::Event::Kind kind, const std::string& text) {
    fake.events.clear();
    app::handle(fake.host, *spotter, speech::Event{kind, text}, std::chrono::steady_clock::now());
    return fake.events;
  }
  test::FakeHost fake;
  std::optional<scripture::Spotter> spotter;
};

TEST_F(Handle, AFinalReferenceIsHeardAndSpotted) {
  auto e = send(speech::Event::Kind::Final, "turn with me to John 3:16");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].event, "speech-heard");
  EXPECT_EQ(e[0].payload, (json{{"text", "turn with me to John 3:16"}, {"final", true}, {"inBook", nullptr}}));
  EXPECT_EQ(e[1].event, "speech-spot");
  EXPECT_EQ(e[1].payload.dump(), R"j({"bookId":"JHN","chapter":3,"verse":16,"verseEnd":null,"source":"Reference","key":"JHN 3:16"})j");
}

TEST_F(Handle, AQuotationInModernWordingIsSpotted) {
  auto e = send(speech::Event::Kind::Final, "as Paul wrote love is patient and is kind love doesn't envy love doesn't brag");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].payload.dump(), R"j({"bookId":"1CO","chapter":13,"verse":4,"verseEnd":null,"source":"Quote","key":"1CO 13:4"})j");
}

TEST_F(Handle, AVerseWithoutABookIsAPlaceInTheCurrentBook) {
  auto e = send(speech::Event::Kind::Final, "verse sixteen");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].payload["inBook"], (json{{"chapter", nullptr}, {"verse", 16}}));
  auto partial = send(speech::Event::Kind::Partial, "verse sixteen");
  ASSERT_GE(partial.size(), 1u);
  EXPECT_EQ(partial[0].payload["final"], false);
  EXPECT_EQ(partial[0].payload["inBook"], nullptr);
}

TEST_F(Handle, AChapterWithoutAVerseHasANullVerseAndAShortKey) {
  auto e = send(speech::Event::Kind::Final, "open your Bibles to Romans chapter eight");
  std::optional<json> spot;
  for (auto& x : e)
    if (x.event == "speech-spot") spot = x.payload;
  ASSERT_TRUE(spot);
  EXPECT_EQ((*spot)["verse"], nullptr);
  EXPECT_EQ((*spot)["key"], "ROM 8");
}

// --- the whole road: microphone to "speech-spot" ---

TEST(SpeechEndToEnd, SpokenAudioReachesTheConsoleAsASpot) {
  if (!bible_db()) GTEST_SKIP() << "no Bible database";
  if (!speech_test::have("pulseaudio") || !speech_test::have("espeak-ng")) GTEST_SKIP() << "no PulseAudio or espeak-ng";
  const fs::path silero = fs::path(SPEECH_TEST_MODELS) / "for-tests-silero-v6.2.0-ggml.bin";
  if (!fs::exists(silero) || !fs::exists(SPEECH_TEST_MODEL)) GTEST_SKIP() << "test assets missing";
  speech_test::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  Fixture f;

  // The test model prints its phrase for any audio; the catalogue's sizes belong to the real
  // model files, so the start goes to the controller directly.
  auto sent = f.shared->speech.with([&](app::Speech& s) {
    return s.send(f.fake.host, f.shared->bible_db, app::Start{SPEECH_TEST_MODEL, silero, "Test Microphone"});
  });
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(f.wait_statuses(3), (std::vector<std::string>{"loading", "opening", "listening"}));
  // Capture needs a moment to deliver its first buffer before anything is played.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (f.fake.emitted("main", "speech-level").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(f.fake.emitted("main", "speech-level").empty());

  ASSERT_EQ(daemon.play(daemon.say("John chapter three, verse sixteen. For God so loved the world.")), 0);
  // Generous: ggml's threads wait for each other after every step, so on a heavily loaded machine
  // one transcription of even this tiny model can take most of a minute.
  const auto spotted_by = std::chrono::steady_clock::now() + 150s;
  while (f.fake.emitted("main", "speech-spot").empty() && std::chrono::steady_clock::now() < spotted_by)
    std::this_thread::sleep_for(50ms);
  auto spots = f.fake.emitted("main", "speech-spot");
  if (spots.empty()) {
    for (auto& e : f.fake.events)
      if (e.event != "speech-level") ADD_FAILURE() << e.event << " " << e.payload.dump();
  }
  ASSERT_FALSE(spots.empty());
  EXPECT_EQ(spots[0].payload["key"], "JHN 3:16");
  EXPECT_EQ(spots[0].payload["source"], "Reference");
  auto heard = f.fake.emitted("main", "speech-heard");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0].payload["text"], SPEECH_TEST_PHRASE);

  // A second start with the same model opens again without loading.
  ASSERT_TRUE(f.shared->speech.with([&](app::Speech& s) {
    return s.send(f.fake.host, f.shared->bible_db, app::Start{SPEECH_TEST_MODEL, silero, "Test Microphone"});
  }));
  auto s = f.wait_statuses(5);
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(s.end() - 2, s.end()), (std::vector<std::string>{"opening", "listening"}));

  // Another model file loads first.
  test::TempDir other;
  fs::copy_file(SPEECH_TEST_MODEL, other.path / "other.bin");
  ASSERT_TRUE(f.shared->speech.with([&](app::Speech& s) {
    return s.send(f.fake.host, f.shared->bible_db, app::Start{other.path / "other.bin", silero, "Test Microphone"});
  }));
  s = f.wait_statuses(8);
  ASSERT_GE(s.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(s.end() - 3, s.end()), (std::vector<std::string>{"loading", "opening", "listening"}));

  auto stop = f.call("speech-stop");
  ASSERT_TRUE(stop) << stop.error();
  s = f.wait_statuses(9);
  EXPECT_EQ(s.back(), "stopped");
  for (auto& level : f.fake.emitted("main", "speech-level")) EXPECT_TRUE(level.payload.is_number());
}

TEST(SpeechEndToEnd, AMicrophoneOfZerosWarnsOnceThatItIsSilent) {
  if (!bible_db()) GTEST_SKIP() << "no Bible database";
  if (!speech_test::have("pulseaudio")) GTEST_SKIP() << "no PulseAudio";
  const fs::path silero = fs::path(SPEECH_TEST_MODELS) / "for-tests-silero-v6.2.0-ggml.bin";
  if (!fs::exists(silero) || !fs::exists(SPEECH_TEST_MODEL)) GTEST_SKIP() << "test assets missing";
  speech_test::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  Fixture f;
  ASSERT_TRUE(f.shared->speech.with([&](app::Speech& s) {
    return s.send(f.fake.host, f.shared->bible_db, app::Start{SPEECH_TEST_MODEL, silero, std::nullopt});
  }));
  auto s = f.wait_statuses(4, 60s);
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s[3], "silent");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(f.statuses().size(), 4u);
  auto levels = f.fake.emitted("main", "speech-level");
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back().payload.get<double>(), 0.0);
}

TEST(SpeechChannels, ListsAudioInputsOfTheSoundServer) {
  if (!speech_test::have("pulseaudio")) GTEST_SKIP() << "no PulseAudio";
  speech_test::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  Fixture f;
  auto r = f.call("list-audio-inputs");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (json{"Test Microphone", "Deep Microphone"}));
}

}  // namespace
