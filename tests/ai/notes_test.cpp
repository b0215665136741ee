// AI session notes through the real channels: the texts sent to the helper, the replies without a
// model, the size limit, and, with the real selvane-llm on phrase models, notes that are accepted,
// repaired or rejected against the session log.
#include "ai/notes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "models/catalog.hpp"
#include "models/state.hpp"
#include "scripture/notes.hpp"
#include "fake_app.hpp"
#include "files.hpp"
#include "standin.hpp"

using app::json;
using app::ai::Helper;
using app::ai::HelperOptions;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* kNotInstalled = "AI notes are optional. Download the model in Settings to turn them on.";
const char* kRejected = "The AI note did not match what was said, so your plain notes were kept.";
const char* kModelName = "qwen2.5-7b-instruct-q4_k_m";

using test::read_file;

struct NotesApp : test::FakeApp {
  NotesApp() {
    shared->bible_db = AI_TEST_BIBLE_DB;
  }
  void use_helper(const fs::path& program) {
    shared->ai_helper->with([&](Helper& helper) {
      HelperOptions options;
      options.program = program;
      helper = Helper(std::move(options));
    });
  }
  // The AI model's two parts as links to a phrase model of the given kind.
  void install_model(const std::string& kind) {
    fs::create_directories(shared->llm_dir);
    for (const char* part : {"-00001-of-00002.gguf", "-00002-of-00002.gguf"}) {
      fs::path link = shared->llm_dir / (std::string(kModelName) + part);
      fs::remove(link);
      fs::create_symlink(fs::path(AI_TEST_MODELS) / kind / (std::string(kModelName) + part), link);
    }
  }
  json call(std::string_view channel, const json& argument) {
    auto reply = app::dispatch(fake.host, "main", *shared, channel, json::array({argument}));
    EXPECT_TRUE(reply.has_value()) << "the note channels never reject: " << reply.error();
    return reply.value_or(json());
  }
};

// Records each request in requests.log and answers with a fixed note.
std::string recording_standin(const std::string& content) {
  return test::standin_script(
      "    with open(os.path.join(os.path.dirname(sys.argv[0]), 'requests.log'), 'a') as log:\n"
      "        log.write(line)\n"
      "    answer({'id': request['id'], 'content': " + json(content).dump() + "})");
}

std::vector<json> requests(const fs::path& folder) {
  std::vector<json> out;
  std::istringstream lines(read_file(folder / "requests.log"));
  for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
  return out;
}

const json kJohnEntry = {{"type", "scripture"}, {"reference", "John 3:16"}, {"text", "For God so loved the world"}};

}  // namespace

TEST(AiNotes, WithoutTheModelBothChannelsExplainAndStartNothing) {
  NotesApp notes;
  test::TempDir dir;
  notes.use_helper(test::write_program(dir.path, "selvane-llm", recording_standin("x")));
  json summary = notes.call("summarize-session", {{"entries", json::array({kJohnEntry})}});
  EXPECT_EQ(summary, json({{"ok", false}, {"error", kNotInstalled}}));
  json revised = notes.call("transform-compiled-note", {{"text", "John 3:16"}, {"mode", "revise"}});
  EXPECT_EQ(revised, json({{"ok", false}, {"error", kNotInstalled}}));
  // Only part 2 present is not installed either.
  fs::create_directories(notes.shared->llm_dir);
  fs::create_symlink(fs::path(AI_TEST_MODELS) / "clean" / (std::string(kModelName) + "-00002-of-00002.gguf"),
                     notes.shared->llm_dir / (std::string(kModelName) + "-00002-of-00002.gguf"));
  EXPECT_EQ(notes.call("summarize-session", json::object())["error"], kNotInstalled);
  EXPECT_FALSE(fs::exists(dir.path / "requests.log")) << "no helper was started";
  notes.shared->ai_helper->with([](Helper& helper) { EXPECT_FALSE(helper.running()); });

  json status = notes.call("get-llm-status", nullptr);
  EXPECT_EQ(status.dump(), R"({"provider":"local-llm","engine":"llama-cpp","description":"Optional AI notes on this computer, checked against what was said.","llmModel":"qwen2.5-7b-instruct"})");
}

TEST(AiNotes, SummaryRequestsCarryTheInstructionsAndTheLogAsSent) {
  EXPECT_EQ(std::string(app::ai::kSummaryInstructions).size(), 1093u);
  EXPECT_EQ(std::string(app::ai::kUpdateParagraph).size(), 247u);
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  notes.use_helper(test::write_program(dir.path, "selvane-llm", recording_standin("Scriptures referenced\nJohn 3:16")));

  json entries = json::array({kJohnEntry, {{"type", "search"}, {"query", "Grace"}, {"translationId", "eng_kjv"}}});
  json blank = notes.call("summarize-session", {{"entries", entries}, {"existingNote", "  \n "}, {"translationId", "x"}});
  json extend = notes.call("summarize-session", {{"existingNote", "  Earlier notes\n"}, {"entries", entries}});
  json none = notes.call("summarize-session", json::object());
  auto sent = requests(dir.path);
  ASSERT_EQ(sent.size(), 3u);

  EXPECT_EQ(sent[0]["system"], app::ai::kSummaryInstructions);
  EXPECT_EQ(sent[0]["user"], json({{"entries", entries}}).dump());
  EXPECT_EQ(sent[0]["max_tokens"], 900);
  EXPECT_EQ(sent[0]["model"], (notes.shared->llm_dir / (std::string(kModelName) + "-00001-of-00002.gguf")).string());
  EXPECT_EQ(sent[1]["system"], std::string(app::ai::kSummaryInstructions) + "\n" + app::ai::kUpdateParagraph);
  EXPECT_EQ(sent[1]["user"], json({{"existingNote", "Earlier notes"}, {"entries", entries}}).dump());
  EXPECT_EQ(sent[2]["user"], R"({"entries":[]})");

  EXPECT_EQ(blank, json({{"ok", true},
                         {"summary", "Scriptures referenced\nJohn 3:16"},
                         {"text", "Scriptures referenced\nJohn 3:16"},
                         {"provider", "local-llm"},
                         {"missingEntries", {1}}}))
      << "the search for Grace is not in the note";
  // With an empty log the answer's reference is removed and only a section title is left: that
  // holds nothing of the log and is not taken.
  EXPECT_EQ(none, json({{"ok", false}, {"error", kRejected}}));
}

TEST(AiNotes, TransformRequestsUseTheSummaryOrRevisionInstructions) {
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  notes.use_helper(test::write_program(dir.path, "selvane-llm", recording_standin("John 3:16")));
  const std::string text = "Scriptures referenced\nJohn 3:16";
  json revised = notes.call("transform-compiled-note", {{"text", text}, {"mode", "REVISE"}, {"instructions", "  Shorter.  "}});
  notes.call("transform-compiled-note", {{"text", text}, {"mode", "summarise"}, {"instructions", "ignored"}});
  notes.call("transform-compiled-note", {{"text", text}});
  auto sent = requests(dir.path);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["system"], scripture::notes::transform_system(true, "Shorter."));
  EXPECT_EQ(sent[1]["system"], scripture::notes::transform_system(false, ""));
  EXPECT_EQ(sent[2]["system"], scripture::notes::transform_system(false, ""));
  EXPECT_EQ(sent[0]["user"], text);
  EXPECT_EQ(revised, json({{"ok", true}, {"summary", "John 3:16"}, {"text", "John 3:16"}, {"provider", "local-llm"}}));
  EXPECT_FALSE(revised.contains("missingEntries"));
}

TEST(AiNotes, HelperFailuresAndOversizedInputBecomeReplies) {
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  notes.use_helper(test::write_program(dir.path, "selvane-llm",
                                       test::standin_script("    answer({'id': request['id'], 'error': 'No memory for the model.'})")));
  EXPECT_EQ(notes.call("summarize-session", {{"entries", json::array({kJohnEntry})}}),
            json({{"ok", false}, {"error", app::ai::kHelperFailed}}));

  // Unbounded page input is refused before it reaches the helper.
  test::TempDir recording;
  notes.use_helper(test::write_program(recording.path, "selvane-llm", recording_standin("x")));
  const std::string huge(70 * 1024, 'a');
  const std::string too_long =
      "This is too much text for one AI note (at most 64 KB at a time), so your plain notes were kept.";
  EXPECT_EQ(notes.call("summarize-session", {{"entries", json::array({{{"text", huge}}})}})["error"], too_long);
  EXPECT_EQ(notes.call("summarize-session", {{"existingNote", huge}})["error"], too_long);
  EXPECT_EQ(notes.call("transform-compiled-note", {{"text", huge}})["error"], too_long);
  EXPECT_EQ(notes.call("transform-compiled-note", {{"text", "x"}, {"mode", "revise"}, {"instructions", huge}})["error"],
            too_long);
  EXPECT_FALSE(fs::exists(recording.path / "requests.log"));
}

TEST(AiNotes, ANoteTooLongToComeBackWholeIsRefusedBeforeAsking) {
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  notes.use_helper(test::write_program(dir.path, "selvane-llm", recording_standin("John 3:16")));
  const std::string refused =
      "This note is too long for the AI to write out again in one answer (at most 2,700 characters), so it was "
      "left as it is.";
  auto accents = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "\u00e9";
    return s;
  };
  // Counted in characters: 2,700 two-byte characters are 5,400 bytes and still fit.
  EXPECT_EQ(notes.call("summarize-session", {{"existingNote", "John 3:16 " + accents(2691)}})["error"], refused);
  EXPECT_EQ(notes.call("transform-compiled-note", {{"text", "John 3:16 " + accents(2691)}, {"mode", "revise"}})["error"],
            refused);
  EXPECT_FALSE(fs::exists(dir.path / "requests.log"));
  json fits = notes.call("transform-compiled-note", {{"text", "John 3:16 " + accents(2690)}});
  EXPECT_EQ(fits["ok"], true) << fits.dump();
  // The log itself is not written out again: a long log with a short note is asked.
  json long_log = notes.call("summarize-session", {{"entries", json::array({kJohnEntry, {{"text", accents(4000)}}})}});
  EXPECT_EQ(long_log["ok"], true) << long_log.dump();
}

TEST(AiNotes, ARewriteKeepsEveryEarlierReferenceAndHoldsSomethingOfItsSource) {
  struct Case {
    const char* name;
    const char* answer;
    json request;  // to "transform-compiled-note"
    json expected;
  };
  const std::string note = "Scriptures referenced\n- John 3:16 \u2014 For God so loved\n- Romans 8:28\n\nOther notes\nPrayer";
  const Case cases[] = {
      {"a revision that dropped a reference gets its line back", "Scriptures referenced\nJohn 3:16\n\nOther notes\nPrayer",
       {{"text", note}, {"mode", "revise"}},
       {{"ok", true},
        {"summary", "Scriptures referenced\nJohn 3:16\n- Romans 8:28\n\nOther notes\nPrayer"},
        {"text", "Scriptures referenced\nJohn 3:16\n- Romans 8:28\n\nOther notes\nPrayer"},
        {"provider", "local-llm"}}},
      {"bare section titles", "Scriptures referenced\n\nOther notes", {{"text", note}},
       {{"ok", false}, {"error", kRejected}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotesApp notes;
    notes.install_model("clean");
    test::TempDir dir;
    notes.use_helper(test::write_program(dir.path, "selvane-llm", recording_standin(c.answer)));
    EXPECT_EQ(notes.call("transform-compiled-note", c.request), c.expected);
  }

  // An update whose answer left out a reference of the existing notes gets it back as well.
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  notes.use_helper(test::write_program(dir.path, "selvane-llm", recording_standin("Scriptures referenced\nJohn 3:16")));
  json updated = notes.call("summarize-session", {{"existingNote", "Scriptures referenced\nRomans 8:28"},
                                                  {"entries", json::array({kJohnEntry})}});
  EXPECT_EQ(updated["summary"], "Scriptures referenced\nJohn 3:16\nRomans 8:28") << updated.dump();
  EXPECT_EQ(updated["missingEntries"], json::array());
}

TEST(AiNotes, ACancelEndsTheRequestInProgressAndTheOneWaitingBehindIt) {
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  notes.use_helper(test::write_program(
      dir.path, "selvane-llm",
      test::standin_script("    if request['user'] != 'John 3:16 again':\n"
                           "        time.sleep(60)\n"
                           "    answer({'id': request['id'], 'content': 'John 3:16'})")));
  json first, queued;
  std::thread a([&] { first = notes.call("summarize-session", {{"entries", json::array({kJohnEntry})}}); });
  std::this_thread::sleep_for(300ms);
  std::thread b([&] { queued = notes.call("transform-compiled-note", {{"text", "John 3:16"}}); });
  std::this_thread::sleep_for(300ms);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(notes.call("cancel-ai-note", nullptr), json({{"ok", true}}));
  a.join();
  b.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const json cancelled = {{"ok", false}, {"error", "The AI note was cancelled."}};
  EXPECT_EQ(first, cancelled);
  EXPECT_EQ(queued, cancelled);
  notes.shared->ai_helper->with([](Helper& helper) { EXPECT_FALSE(helper.running()); });
  // A cancel counts only for the requests made before it.
  EXPECT_EQ(notes.call("transform-compiled-note", {{"text", "John 3:16 again"}})["ok"], true);
}

TEST(AiNotes, ConversationsRunOneAtATime) {
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  notes.use_helper(test::write_program(
      dir.path, "selvane-llm",
      test::standin_script("    with open(os.path.join(os.path.dirname(sys.argv[0]), 'times.log'), 'a') as log:\n"
                           "        log.write('%f ' % time.time()); time.sleep(0.5); log.write('%f\\n' % time.time())\n"
                           "    answer({'id': request['id'], 'content': 'John 3:16'})")));
  std::thread first([&] { notes.call("summarize-session", {{"entries", json::array({kJohnEntry})}}); });
  std::thread second([&] { notes.call("transform-compiled-note", {{"text", "John 3:16"}}); });
  first.join();
  second.join();
  std::istringstream log(read_file(dir.path / "times.log"));
  double a_start, a_end, b_start, b_end;
  ASSERT_TRUE(log >> a_start >> a_end >> b_start >> b_end);
  EXPECT_GE(b_start, a_end) << "the second request is sent only after the first was answered";
}

TEST(AiNotes, AVerseWrittenOutInModernWordingIsTakenOutOfTheNote) {
  NotesApp notes;
  notes.install_model("clean");
  test::TempDir dir;
  // 1 Corinthians 13:4 in the World English Bible's words, which no session line cited.
  notes.use_helper(test::write_program(
      dir.path, "selvane-llm",
      recording_standin("Scriptures referenced\nJohn 3:16\nPaul wrote that love is patient and is kind love doesn't "
                        "envy love doesn't brag")));
  EXPECT_EQ(notes.call("transform-compiled-note", {{"text", "Scriptures referenced\nJohn 3:16"}})["summary"],
            "Scriptures referenced\nJohn 3:16");
}

// The real helper on phrase models.
TEST(AiNotes, RealHelperNotesAreCheckedAgainstTheLog) {
  NotesApp notes;
  notes.use_helper(AI_TEST_LLM);
  const json log = {{"entries", json::array({kJohnEntry})}};

  notes.install_model("clean");
  EXPECT_EQ(notes.call("summarize-session", log),
            json({{"ok", true},
                  {"summary", "Scriptures referenced\nJohn 3:16"},
                  {"text", "Scriptures referenced\nJohn 3:16"},
                  {"provider", "local-llm"},
                  {"missingEntries", json::array()}}));
  // A log whose line breaks arrive inside an entry: the check reads them as line breaks, so the
  // reference at the start of a line is found in the source.
  json escaped = notes.call("summarize-session", {{"entries", json::array({{{"text", "Opening words\nJohn 3:16 read aloud"}}})}});
  EXPECT_EQ(escaped["summary"], "Scriptures referenced\nJohn 3:16");

  // Romans 8:28 was never said: its line is removed and the rest kept...
  notes.install_model("repair");
  json repaired = notes.call("summarize-session", log);
  EXPECT_EQ(repaired["ok"], true) << repaired.dump();
  EXPECT_EQ(repaired["summary"], "Scriptures referenced\nJohn 3:16");
  EXPECT_EQ(repaired["missingEntries"], json::array());

  // ...and a note that is nothing but the invented reference is rejected.
  notes.install_model("reject");
  EXPECT_EQ(notes.call("summarize-session", log), json({{"ok", false}, {"error", kRejected}}));
  EXPECT_EQ(notes.call("transform-compiled-note", {{"text", "Scriptures referenced\nJohn 3:16"}}),
            json({{"ok", false}, {"error", kRejected}}));
}

// A model file of the right size that the real helper cannot load: the note says so, and the
// lists and readiness reply stop calling it ready and offer its download again, for every part
// (the helper cannot tell which one is damaged). An answer from the helper clears the marks.
TEST(AiNotes, AModelThatTheRealHelperCannotLoadIsListedSoUntilItLoads) {
  NotesApp notes;
  notes.use_helper(AI_TEST_LLM);
  const json log = {{"entries", json::array({kJohnEntry})}};
  const auto& parts = app::models::llm_model().parts;
  fs::create_directories(notes.shared->llm_dir);
  for (const auto& part : parts) {
    // Bytes that are no GGUF model, sparse up to the catalogue size, as a damaged disk leaves them.
    const fs::path file = notes.shared->llm_dir / std::string(part.file);
    std::ofstream(file, std::ios::binary) << "not a model";
    fs::resize_file(file, part.size);
  }
  auto listed = [&] { return notes.call("list-llm-models", nullptr)["models"][0]; };
  ASSERT_EQ(listed()["installed"], true) << "the size alone says nothing yet";

  const std::string broken = "Qwen 2.5 7B Instruct is on this computer but could not be loaded. Download it again in Settings.";
  const auto told = [&] { return notes.fake.emitted("*", "model-state-changed"); };
  EXPECT_EQ(notes.call("summarize-session", log), json({{"ok", false}, {"error", broken}}));
  // Every window hears of it at once, so no screen goes on calling the model ready.
  ASSERT_EQ(told().size(), 1u);
  EXPECT_EQ(told()[0].payload, json({{"kind", "llm"}, {"modelId", "qwen2.5-7b-instruct"}}));
  json entry = listed();
  EXPECT_EQ(entry["installed"], false);
  EXPECT_EQ(entry["active"], false);
  EXPECT_EQ(entry["sizeOnDisk"], 0);
  EXPECT_EQ(entry["loadError"], broken);
  EXPECT_EQ(notes.call("check-llm-health", nullptr),
            json({{"ok", false}, {"status", "unloadable"}, {"model", "qwen2.5-7b-instruct"}, {"error", broken}}));
  // Neither part is skipped by a new download (its verified rename clears each mark).
  for (const auto& part : parts) EXPECT_FALSE(app::models::usable(notes.shared->llm_dir, part)) << part.file;
  // Asked again, the helper tries again, and the note says the same; that is no news.
  EXPECT_EQ(notes.call("transform-compiled-note", {{"text", "Scriptures referenced\nJohn 3:16"}})["error"], broken);
  EXPECT_EQ(told().size(), 1u);

  // A load that failed once and works now (the same files): the answer clears the marks.
  notes.install_model("clean");
  for (const auto& part : parts)
    app::models::mark_unloadable(notes.shared->llm_dir / std::string(part.file), app::ai::kModelNotLoaded);
  ASSERT_EQ(listed()["installed"], false);
  EXPECT_EQ(notes.call("summarize-session", log)["ok"], true);
  EXPECT_EQ(told().size(), 2u) << "the load that works is told too";
  entry = listed();
  EXPECT_EQ(entry["installed"], true);
  EXPECT_EQ(entry["active"], true);
  EXPECT_FALSE(entry.contains("loadError"));
  EXPECT_EQ(notes.call("check-llm-health", nullptr)["status"], "ready");
}
