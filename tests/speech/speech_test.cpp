#include "speech/speech.hpp"
#include "speech/worker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_app.hpp"
#include "models/catalog.hpp"
#include "models/state.hpp"
#include "pulse_daemon.hpp"
#include "scripture/shipped.hpp"

using app::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The shipped Bible database, which the build makes.
std::optional<fs::path> bible_db() {
  if (fs::exists(SPEECH_TEST_BIBLE_DB) && fs::file_size(SPEECH_TEST_BIBLE_DB) > 0) return fs::path(SPEECH_TEST_BIBLE_DB);
  return std::nullopt;
}

// A test that needs the shipped database fails without it: every build makes it.
testing::AssertionResult bible_db_built() {
  if (bible_db()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the build did not make " SPEECH_TEST_BIBLE_DB;
}

// The voice detector and the phrase model of the test assets, kept in the repository.
testing::AssertionResult assets_present(const fs::path& silero) {
  for (const fs::path& p : {silero, fs::path(SPEECH_TEST_MODEL)})
    if (!fs::exists(p)) return testing::AssertionFailure() << "test asset missing: " << p;
  return testing::AssertionSuccess();
}

void sparse(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

struct Fixture : test::FakeApp {
  explicit Fixture(std::optional<fs::path> db = bible_db()) {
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
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (auto& e : fake.emitted("main", "speech-status")) out.push_back(e.payload["status"].get<std::string>());
    return out;
  }
  // The worker runs over the stand-in recogniser and detector below (before its first command).
  void use_stand_ins();
  std::vector<json> status_payloads() {
    std::vector<json> out;
    for (auto& e : fake.emitted("main", "speech-status")) out.push_back(e.payload);
    return out;
  }
  // Sends a command to the worker, starting it on first use.
  void send(app::Command command) {
    auto sent = shared->speech.with([&](app::Speech& s) { return s.send(fake.host, shared->bible_db, std::move(command)); });
    ASSERT_TRUE(sent) << sent.error();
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
  // The operator learns which file is missing, where it comes from and where it goes.
  EXPECT_EQ(r.error(), "The speech model \u201cWhisper Small (English)\u201d is not on this computer: download "
                       "ggml-small.en.bin from https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin "
                       "and put it in " + root.path.string() + ".");
  sparse(root.path / "ggml-small.en.bin", 487614201);
  r = app::start_command(root.path, "small.en", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The voice detector \u201cSilero voice detector\u201d is not on this computer: download "
                       "ggml-silero-v5.1.2.bin from https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin "
                       "and put it in " + root.path.string() + ".");
  sparse(root.path / "ggml-silero-v5.1.2.bin", 885098);
  r = app::start_command(root.path, "small.en", "Desk Mic");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->model, root.path / "ggml-small.en.bin");
  EXPECT_EQ(r->vad, root.path / "ggml-silero-v5.1.2.bin");
  EXPECT_EQ(r->device, "Desk Mic");
  auto medium = app::start_command(root.path, "medium.en-q5_0", std::nullopt);
  ASSERT_FALSE(medium);
  EXPECT_TRUE(medium.error().starts_with("The speech model \u201cWhisper Medium (English)\u201d is not on this computer"))
      << medium.error();
  for (const char* id : {"base.en", "silero"}) {
    auto other = app::start_command(root.path, id, std::nullopt);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Speech model '" + std::string(id) + "' is not downloaded.");
  }
}

TEST(SpeechChannels, StartWithoutAModelRejectsAndSendsNothing) {
  Fixture f;
  auto r = f.call("speech-start", json::array({"Desk Mic"}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("The speech model \u201cWhisper Small (English)\u201d is not on this computer")) << r.error();
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(f.statuses().empty());
  EXPECT_FALSE(f.shared->speech.with([](app::Speech& s) { return s.sender.has_value(); }));
}

TEST(SpeechChannels, StopBeforeAnyStartStartsTheWorkerWhichSaysStopped) {
  ASSERT_TRUE(bible_db_built());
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

TEST(SpeechChannels, StartOfAModelThatDoesNotLoadReportsLoadingThenTheError) {
  ASSERT_TRUE(bible_db_built());
  Fixture f;
  sparse(f.shared->stt_dir / "ggml-small.en.bin", 487614201);
  sparse(f.shared->stt_dir / "ggml-silero-v5.1.2.bin", 885098);
  auto r = f.call("speech-start", json::array({42}));
  ASSERT_TRUE(r) << r.error();
  auto s = f.wait_statuses(2);
  ASSERT_EQ(s, (std::vector<std::string>{"loading", "error"}));
  // The operator reads which model failed and what to do, not the library's words on a path;
  // the console learns which model it was, to take the sentence back once a model loads.
  EXPECT_EQ(f.fake.emitted("main", "speech-status")[1].payload,
            (json{{"status", "error"},
                  {"detail", "Whisper Small (English) is on this computer but could not be loaded. Download it again in Settings."},
                  {"model", "small.en"}}));
  // The screens hear of it at once: no longer installed nor ready, and offered for download again.
  const auto told = f.fake.emitted("*", "model-state-changed");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload, (json{{"kind", "stt"}, {"modelId", "small.en"}}));
  auto listed = f.call("list-stt-models");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["models"][0]["installed"], false);
  EXPECT_TRUE((*listed)["models"][0].contains("loadError"));
  EXPECT_EQ((*f.call("check-stt-health"))["status"], "unloadable");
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

// --- the worker over stand-ins that fail where a test says ---

// 1 Corinthians 13:4 as the World English Bible words it.
constexpr const char* kModernQuote = "as Paul wrote love is patient and is kind love doesn't envy love doesn't brag";

// A recogniser that loads from any path and prints its phrase, except that a model file named
// "fails.bin" fails every transcription, one named "broken.bin" does not load and one named
// "modern.bin" hears kModernQuote.
struct StandInRecogniser {
  bool fails = false;
  std::string phrase = SPEECH_TEST_PHRASE;
  const std::atomic<bool>* cancel = nullptr;
  static std::expected<StandInRecogniser, std::string> load(const fs::path& path, speech::Options) {
    if (path.filename() == "broken.bin") return std::unexpected("Could not load " + path.string() + ": broken");
    return StandInRecogniser{path.filename() == "fails.bin", path.filename() == "modern.bin" ? kModernQuote : SPEECH_TEST_PHRASE};
  }
  std::expected<std::string, std::string> transcribe(std::span<const float>, std::string_view) {
    if (fails) return std::unexpected(std::string("Whisper failed: the stand-in always fails"));
    return phrase;
  }
};

// A detector that hears speech in everything, or nothing when its file is named "quiet.bin".
struct StandInDetector {
  bool quiet = false;
  static std::expected<StandInDetector, std::string> load(const fs::path& path) {
    return StandInDetector{path.filename() == "quiet.bin"};
  }
  std::expected<std::vector<float>, std::string> probabilities(std::span<const float> audio) {
    return std::vector<float>(audio.size() / 512 + 1, quiet ? 0.0f : 0.9f);
  }
};

void Fixture::use_stand_ins() {
  shared->speech.with([](app::Speech& s) { s.body = app::worker_over<StandInRecogniser, StandInDetector>; });
}

app::Start stand_in_start(const std::string& model, const std::string& vad = "speech.bin",
                          std::optional<std::string> device = std::nullopt) {
  return app::Start{fs::path("/stand-in") / model, fs::path("/stand-in") / vad, std::move(device)};
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bible_db_built());
    ASSERT_TRUE(speech_test::have("pulseaudio"));
    ASSERT_TRUE(speech_test::have("pactl"));
    daemon.emplace();
    ASSERT_TRUE(daemon->ready());
    f.emplace();
    f->use_stand_ins();
  }
  // Waits until a status `want` arrives (after the first `skip` ones); its payload, or null.
  json wait_for(const std::string& want, std::size_t skip = 0, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto all = f->status_payloads();
      for (std::size_t i = skip; i < all.size(); ++i)
        if (all[i]["status"] == want) return all[i];
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }
  std::optional<speech_test::PulseDaemon> daemon;
  std::optional<Fixture> f;  // after the daemon: the worker ends before the server does
};

TEST_F(Worker, AFailedTranscriptionIsReportedAndTheNextStartListensAgain) {
  f->send(stand_in_start("fails.bin"));
  const json error = wait_for("error");
  ASSERT_FALSE(error.is_null()) << testing::PrintToString(f->statuses());
  EXPECT_EQ(error["detail"], "Whisper failed: the stand-in always fails");
  EXPECT_EQ(f->statuses(), (std::vector<std::string>{"loading", "opening", "listening", "error"}));

  f->send(stand_in_start("works.bin"));
  ASSERT_FALSE(wait_for("listening", 4).is_null());
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (f->fake.emitted("main", "speech-heard").empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(f->fake.emitted("main", "speech-heard").empty());
  EXPECT_EQ(f->fake.emitted("main", "speech-heard")[0].payload["text"], SPEECH_TEST_PHRASE);
}

TEST_F(Worker, AQuotationInModernWordingIsSpottedWhileListening) {
  f->send(stand_in_start("modern.bin"));
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (f->fake.emitted("main", "speech-spot").empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  auto spots = f->fake.emitted("main", "speech-spot");
  ASSERT_FALSE(spots.empty()) << testing::PrintToString(f->statuses());
  EXPECT_EQ(spots[0].payload["key"], "1CO 13:4");
  EXPECT_EQ(spots[0].payload["source"], "Quote");
}

TEST_F(Worker, AModelThatDoesNotLoadIsReportedAndNothingStaysLoaded) {
  f->send(stand_in_start("broken.bin"));
  const json error = wait_for("error");
  EXPECT_EQ(error["detail"], "The speech model broken.bin is on this computer but could not be loaded. Download it again in Settings.");
  f->send(stand_in_start("broken.bin"));
  ASSERT_FALSE(wait_for("error", 2).is_null());
  EXPECT_EQ(f->statuses(), (std::vector<std::string>{"loading", "error", "loading", "error"}));
}

// A model and detector that did not load once (a passing failure) and load now are listed as
// ready again.
TEST_F(Worker, AModelThatLoadsAfterAFailedLoadIsReadyAgain) {
  test::TempDir dir;
  const fs::path model = dir.path / "works.bin", vad = dir.path / "speech.bin";
  std::ofstream(model) << "model";
  std::ofstream(vad) << "detector";
  app::models::mark_unloadable(model, "Could not load it");
  app::models::mark_unloadable(vad, "Could not load it");
  f->send(app::Start{model, vad, std::nullopt});
  ASSERT_FALSE(wait_for("listening").is_null()) << testing::PrintToString(f->statuses());
  EXPECT_FALSE(app::models::unloadable(model));
  EXPECT_FALSE(app::models::unloadable(vad));
}

TEST_F(Worker, AMicrophoneThatDoesNotOpenIsReported) {
  setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
  f->send(stand_in_start("works.bin"));
  const json error = wait_for("error");
  setenv("PULSE_SERVER", ("unix:" + (daemon->dir() / "native").string()).c_str(), 1);
  EXPECT_EQ(error["detail"], "No microphone found.");
  EXPECT_EQ(f->statuses(), (std::vector<std::string>{"loading", "opening", "error"}));
}

TEST_F(Worker, AStreamThatFailsMidUtteranceKeepsWhatWasHeardAndSaysWhy) {
  f->send(stand_in_start("works.bin"));
  ASSERT_FALSE(wait_for("listening").is_null());
  // The stand-in detector hears speech at once; let the utterance run, then take the server away.
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (f->fake.emitted("main", "speech-heard").empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(f->fake.emitted("main", "speech-heard").empty()) << "no partial transcript";
  daemon->kill();
  const json error = wait_for("error");
  ASSERT_FALSE(error.is_null()) << testing::PrintToString(f->statuses());
  EXPECT_EQ(error["detail"].get<std::string>().rfind("The microphone stopped working (", 0), 0u) << error.dump();
  // The open utterance was finished before the report, not dropped.
  auto heard = f->fake.emitted("main", "speech-heard");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().payload["final"], true);
  EXPECT_LE(heard.back().at, f->fake.emitted("main", "speech-status").back().at);
}

TEST_F(Worker, AStalledServerIsReportedAndStopStillWorks) {
  f->send(stand_in_start("works.bin", "quiet.bin"));
  ASSERT_FALSE(wait_for("listening").is_null());
  daemon->pause();
  const json stalled = wait_for("silent", 3, 20s);
  ASSERT_FALSE(stalled.is_null()) << testing::PrintToString(f->statuses());
  EXPECT_EQ(stalled["detail"], app::kNoAudioDetail);

  // A start against the paused server answers with a sentence within its deadline ...
  const auto t0 = std::chrono::steady_clock::now();
  f->send(stand_in_start("works.bin", "quiet.bin"));
  const json late = wait_for("error", 4, 30s);
  ASSERT_FALSE(late.is_null()) << testing::PrintToString(f->statuses());
  EXPECT_EQ(late["detail"], speech::kServerSilent);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, speech::kServerDeadline + 5s);

  // ... and a Stop during such an open is handled at once, without the error.
  const std::size_t before = f->statuses().size();
  f->send(stand_in_start("works.bin", "quiet.bin"));
  ASSERT_FALSE(wait_for("opening", before).is_null());
  const auto t1 = std::chrono::steady_clock::now();
  auto stop = f->call("speech-stop");
  ASSERT_TRUE(stop) << stop.error();
  ASSERT_FALSE(wait_for("stopped", before).is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - t1, speech::kServerDeadline);
  auto tail = f->statuses();
  EXPECT_EQ(std::vector<std::string>(tail.begin() + static_cast<std::ptrdiff_t>(before), tail.end()),
            (std::vector<std::string>{"opening", "stopped"}));
  daemon->resume();
}

TEST_F(Worker, ShutdownWaitsForTheWorkerToEnd) {
  // The worker is busy: opening the microphone on a server that does not answer.
  daemon->pause();
  app::Host host = f->fake.host;
  auto token = std::make_shared<int>(0);  // held by every copy of `host`, the worker's included
  host.emit = [emit = f->fake.host.emit, token](const std::string& l, const std::string& e, const json& p) { emit(l, e, p); };
  ASSERT_TRUE(f->shared->speech.with([&](app::Speech& s) { return s.send(host, f->shared->bible_db, stand_in_start("works.bin")); }));
  host = app::Host{};
  ASSERT_FALSE(wait_for("opening").is_null());
  ASSERT_EQ(token.use_count(), 2) << "the worker holds its copy of the host";
  const auto t0 = std::chrono::steady_clock::now();
  f->shared->speech.with([](app::Speech& s) { s.shutdown(); });
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(token.use_count(), 1) << "shutdown returned before the worker had ended";
  EXPECT_FALSE(f->shared->speech.with([](app::Speech& s) { return s.sender.has_value() || s.done.has_value(); }));
  f->shared->speech.with([](app::Speech& s) { s.shutdown(); });  // a second call has nothing to do
  daemon->resume();
}

// --- what one transcript sends ---

class Handle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bible_db_built());
    auto db = bible_db();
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
  auto e = send(speech::Event::Kind::Final, kModernQuote);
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

// The real worker with the test models on a sound server of its own.
class SpeechEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bible_db_built());
    ASSERT_TRUE(speech_test::have("pulseaudio"));
    ASSERT_TRUE(assets_present(silero));
    daemon.emplace();
    ASSERT_TRUE(daemon->ready());
    f.emplace();
  }
  const fs::path silero = fs::path(SPEECH_TEST_MODELS) / "for-tests-silero-v6.2.0-ggml.bin";
  std::optional<speech_test::PulseDaemon> daemon;
  std::optional<Fixture> f;  // after the daemon: the worker ends before the server does
};

TEST_F(SpeechEndToEnd, SpokenAudioReachesTheConsoleAsASpot) {
  ASSERT_TRUE(speech_test::have("espeak-ng"));

  // The test model prints its phrase for any audio; the catalogue's sizes belong to the real
  // model files, so the start goes to the controller directly.
  auto sent = f->shared->speech.with([&](app::Speech& s) {
    return s.send(f->fake.host, f->shared->bible_db, app::Start{SPEECH_TEST_MODEL, silero, "Test Microphone"});
  });
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(f->wait_statuses(3), (std::vector<std::string>{"loading", "opening", "listening"}));
  // Capture needs a moment to deliver its first buffer before anything is played.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (f->fake.emitted("main", "speech-level").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(f->fake.emitted("main", "speech-level").empty());

  ASSERT_EQ(daemon->play(daemon->say("John chapter three, verse sixteen. For God so loved the world.")), 0);
  // Generous: ggml's threads wait for each other after every step, so on a heavily loaded machine
  // one transcription of even this tiny model can take most of a minute.
  const auto spotted_by = std::chrono::steady_clock::now() + 150s;
  while (f->fake.emitted("main", "speech-spot").empty() && std::chrono::steady_clock::now() < spotted_by)
    std::this_thread::sleep_for(50ms);
  auto spots = f->fake.emitted("main", "speech-spot");
  if (spots.empty()) {
    for (auto& e : f->fake.events)
      if (e.event != "speech-level") ADD_FAILURE() << e.event << " " << e.payload.dump();
  }
  ASSERT_FALSE(spots.empty());
  EXPECT_EQ(spots[0].payload["key"], "JHN 3:16");
  EXPECT_EQ(spots[0].payload["source"], "Reference");
  auto heard = f->fake.emitted("main", "speech-heard");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0].payload["text"], SPEECH_TEST_PHRASE);

  // A second start with the same model opens again without loading.
  ASSERT_TRUE(f->shared->speech.with([&](app::Speech& s) {
    return s.send(f->fake.host, f->shared->bible_db, app::Start{SPEECH_TEST_MODEL, silero, "Test Microphone"});
  }));
  auto s = f->wait_statuses(5);
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(s.end() - 2, s.end()), (std::vector<std::string>{"opening", "listening"}));

  // Another model file loads first.
  test::TempDir other;
  fs::copy_file(SPEECH_TEST_MODEL, other.path / "other.bin");
  ASSERT_TRUE(f->shared->speech.with([&](app::Speech& s) {
    return s.send(f->fake.host, f->shared->bible_db, app::Start{other.path / "other.bin", silero, "Test Microphone"});
  }));
  s = f->wait_statuses(8);
  ASSERT_GE(s.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(s.end() - 3, s.end()), (std::vector<std::string>{"loading", "opening", "listening"}));

  auto stop = f->call("speech-stop");
  ASSERT_TRUE(stop) << stop.error();
  s = f->wait_statuses(9);
  EXPECT_EQ(s.back(), "stopped");
  for (auto& level : f->fake.emitted("main", "speech-level")) EXPECT_TRUE(level.payload.is_number());
}

TEST_F(SpeechEndToEnd, AMicrophoneOfZerosWarnsOnceThatItIsSilent) {
  ASSERT_TRUE(f->shared->speech.with([&](app::Speech& s) {
    return s.send(f->fake.host, f->shared->bible_db, app::Start{SPEECH_TEST_MODEL, silero, std::nullopt});
  }));
  auto s = f->wait_statuses(4, 60s);
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s[3], "silent");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(f->statuses().size(), 4u);
  auto statuses = f->fake.emitted("main", "speech-status");
  EXPECT_EQ(statuses[3].payload["detail"], app::kSilentDetail);
  // About 6 s after listening began: not at once, and not much later either.
  const auto after = statuses[3].at - statuses[2].at;
  EXPECT_GE(after, 5900ms);
  EXPECT_LT(after, 15s);

  // The levels go on coming while it is silent; a loaded machine delivers the microphone's
  // buffers late, so their number is awaited rather than counted at a fixed time.
  auto levels = f->fake.emitted("main", "speech-level");
  for (const auto end = std::chrono::steady_clock::now() + 30s;
       levels.size() < 30 && std::chrono::steady_clock::now() < end;
       levels = f->fake.emitted("main", "speech-level")) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(levels.size(), 30u);
  EXPECT_EQ(levels.back().payload.get<double>(), 0.0);
  // At most ten a second, although the microphone delivers fifty buffers a second. Each level is
  // stamped when it reaches the host, a moment after the worker read its clock, and that moment
  // grows on a loaded machine; ten intervals at a time keep such a delay from counting.
  for (std::size_t i = 10; i < levels.size(); ++i) EXPECT_GE(levels[i].at - levels[i - 10].at, 900ms) << i;
}

TEST(SpeechChannels, ListsAudioInputsOfTheSoundServer) {
  ASSERT_TRUE(speech_test::have("pulseaudio"));
  speech_test::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  Fixture f;
  auto r = f.call("list-audio-inputs");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (json{"Test Microphone", "Deep Microphone"}));
}

}  // namespace
