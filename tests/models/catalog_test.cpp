/*
 * Checks the model catalogue from its fixed entries up to the channel replies that name a model.
 * Sparse files of the right length stand in for the models, as presence is judged by size, and the
 * JSON replies are compared as text. The later tests go through a fake app, so that a choice
 * passes through the channel, the stored settings and the replies that read it back. The shipped
 * folder, the marks for files that did not load and the running downloads are not passed to the
 * functions that use them, so they outlive a single call and the order of the steps matters.
 */
#include "models/catalog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/dispatch.hpp"
#include "core/store.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_app.hpp"
#include "models/state.hpp"

using app::json;
namespace models = app::models;
namespace fs = std::filesystem;

namespace {

// A file of exactly `size` bytes that takes no disk space.
void sparse(const fs::path& path, std::uint64_t size) {
  // The stream below does not create missing folders, so they have to exist first.
  fs::create_directories(path.parent_path());
  // Opening for output creates the file or empties one already there, and resize_file needs an
  // existing file. The stream is closed before the resize, so the length set there is final.
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

void place(const fs::path& folder, const models::ModelFile& m, std::int64_t delta = 0) {
  sparse(folder / std::string(m.file), static_cast<std::uint64_t>(static_cast<std::int64_t>(m.size) + delta));
}

// Pins the built-in entries: two speech models, one voice detector and the two parts of the AI
// model make the five. It holds only while the process still has the built-in catalogue, as a test
// catalogue changes entries for the whole process.
TEST(ModelCatalogue, HoldsTheFiveFilesInOrder) {
  const auto stt = models::stt_models();
  ASSERT_EQ(stt.size(), 2u);
  EXPECT_EQ(stt[0].id, "small.en");
  EXPECT_EQ(stt[0].file, "ggml-small.en.bin");
  EXPECT_EQ(stt[0].size, 487614201u);
  EXPECT_EQ(stt[1].id, "medium.en-q5_0");
  EXPECT_EQ(stt[1].size, 539225533u);
  EXPECT_EQ(models::vad_model().file, "ggml-silero-v5.1.2.bin");
  EXPECT_EQ(models::vad_model().size, 885098u);
  const auto& llm = models::llm_model();
  ASSERT_EQ(llm.parts.size(), 2u);
  // The AI model is one entry split over two files, so its size is the sum of the parts. The list
  // replies further down give the same 4683073632.
  EXPECT_EQ(llm.parts[0].size + llm.parts[1].size, 4683073632u);
  std::vector<models::ModelFile> all(stt.begin(), stt.end());
  all.push_back(models::vad_model());
  all.insert(all.end(), llm.parts.begin(), llm.parts.end());
  for (const auto& m : all) {
    // A SHA-256 digest is 32 bytes, which makes 64 hex digits. The next check allows lower case
    // only.
    EXPECT_EQ(m.sha256.size(), 64u) << m.id;
    EXPECT_EQ(m.sha256.find_first_not_of("0123456789abcdef"), std::string_view::npos) << m.id;
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(m.url.rfind("https://huggingface.co/", 0), 0u) << m.id;
    // The address has to end in the name the file is stored under, so a changed file name needs a
    // changed address too.
    EXPECT_TRUE(m.url.ends_with("/resolve/main/" + std::string(m.file))) << m.id;
  }
  // The lookup gives a pointer to the catalogue's own entry, not to a copy. It heeds upper and
  // lower case and knows speech models only: neither the voice detector nor the AI model can be
  // found through it, so neither can be chosen as a speech model.
  EXPECT_EQ(models::find("small.en"), &stt[0]);
  EXPECT_EQ(models::find("Small.en"), nullptr);
  EXPECT_EQ(models::find("silero"), nullptr);
  EXPECT_EQ(models::find("qwen2.5-7b-instruct"), nullptr);
}

// The steps build on each other: first a short file in the user folder, then a whole one in the
// shipped folder, then a whole one in both. Each step changes which path is found, so they cannot
// be reordered.
TEST(ModelFiles, CountOnlyWithTheirExactSizeUserFolderFirst) {
  test::TempDir root;
  const auto user = root.path / "user", shipped = root.path / "shipped";
  const auto& small = models::stt_models()[0];
  EXPECT_FALSE(models::locate(user, small));  // missing folder: absent, not an error
  // One byte short, 487614200 instead of 487614201, is enough for the file not to count.
  place(user, small, -1);
  EXPECT_FALSE(models::complete_in(user, small));
  place(shipped, small);
  EXPECT_FALSE(models::locate(user, small));  // the shipped folder is not registered yet
  models::set_bundled_dir(shipped);
  // This second call must have no effect, otherwise the lookups below would search a folder that
  // does not exist.
  models::set_bundled_dir(root.path / "elsewhere");  // the first registration stays
  EXPECT_EQ(models::bundled_dir(), shipped);
  // The short file is still in the user folder here. It is passed over and does not hide the whole
  // one in the shipped folder.
  EXPECT_EQ(models::locate(user, small), shipped / "ggml-small.en.bin");
  // Overwrites the short file with one of full size, so both folders now hold the model and the
  // user's copy wins.
  place(user, small);
  EXPECT_EQ(models::locate(user, small), user / "ggml-small.en.bin");

  // Links are followed; a dangling one is absent.
  const auto& vad = models::vad_model();
  // The real file lies outside the user folder, so only the link can make the detector count
  // there. Once its target is removed, the link stays behind and no longer counts.
  place(root.path / "real", vad);
  fs::create_symlink(root.path / "real" / std::string(vad.file), user / std::string(vad.file));
  EXPECT_TRUE(models::complete_in(user, vad));
  fs::remove(root.path / "real" / std::string(vad.file));
  EXPECT_FALSE(models::complete_in(user, vad));

  // The AI model needs both parts, wherever each lies.
  const auto llm = root.path / "llm";
  // Only the second part is there, so the model has no path and is not installed.
  place(llm, models::llm_model().parts[1]);
  EXPECT_FALSE(models::llm_path(llm));
  EXPECT_FALSE(models::llm_list(llm)["models"][0]["installed"]);
  place(shipped, models::llm_model().parts[0]);
  // The path given is that of the first part, although the second lies in another folder. The size
  // on disk below adds up both folders.
  EXPECT_EQ(models::llm_path(llm), shipped / std::string(models::llm_model().parts[0].file));
  EXPECT_EQ(models::llm_list(llm)["models"][0]["sizeOnDisk"], 4683073632u);
}

// Walks one folder through its states: model without detector, both present, then a choice whose
// file is not there. Comparing the dumped text fixes the order of the keys as well as their
// values.
TEST(ModelLists, ReportEntriesReadinessAndTheActiveModel) {
  test::TempDir root;
  const auto stt = root.path / "stt";
  const auto& small = models::stt_models()[0];
  place(stt, small);
  // One byte too many, 539225534, counts as little as one too few: the entry below shows it as not
  // installed with 0 bytes on disk.
  place(stt, models::stt_models()[1], +1);  // wrong size: not installed

  json list = models::list(stt, "small.en");
  EXPECT_EQ(list.dump(),
            R"j({"ok":true,"activeModel":"small.en","defaultModel":"small.en","engineReady":false,"models":[)j"
            R"j({"id":"small.en","label":"Whisper Small (English)","description":"Best for live use: keeps up with speech on most computers.","sizeBytes":487614201,"sizeOnDisk":487614201,"installed":true,"downloading":false,"active":true,"engine":"whisper-cpp"},)j"
            R"j({"id":"medium.en-q5_0","label":"Whisper Medium (English)","description":"More accurate on clear recordings, but slower to respond live.","sizeBytes":539225533,"sizeOnDisk":0,"installed":false,"downloading":false,"active":false,"engine":"whisper-cpp"}],)j"
            R"j("engineError":"The Silero voice detector is not downloaded. Download it in Settings."})j");
  // Detector missing: the model is there but speech is not ready, and the sentence says which
  // file is missing.
  EXPECT_EQ(models::health(stt, "small.en").dump(),
            R"j({"ok":false,"status":"waiting_for_model","model":"small.en","error":"The Silero voice detector is not downloaded. Download it in Settings."})j");
  // With the detector in place the same folder turns ready, and the error key is gone rather than
  // empty.
  place(stt, models::vad_model());
  EXPECT_TRUE(models::list(stt, "small.en")["engineReady"]);
  EXPECT_FALSE(models::list(stt, "small.en").contains("engineError"));
  EXPECT_EQ(models::health(stt, "small.en").dump(),
            R"j({"ok":true,"status":"ready","model":"small.en","label":"Whisper Small (English)","engine":"whisper-cpp","message":"Local speech ready: Whisper Small (English)."})j");
  // The chosen model is absent: no entry active, readiness waits for it.
  json medium = models::list(stt, "medium.en-q5_0");
  // The choice is still reported although its file does not count. Activity is told per entry, so
  // here no entry is active, not even the installed small model.
  EXPECT_EQ(medium["activeModel"], "medium.en-q5_0");
  EXPECT_FALSE(medium["models"][0]["active"]);
  EXPECT_FALSE(medium["models"][1]["active"]);
  EXPECT_EQ(models::health(stt, "medium.en-q5_0")["status"], "waiting_for_model");
  EXPECT_EQ(models::health(stt, "medium.en-q5_0")["error"], "Whisper Medium (English) is not downloaded. Download it in Settings.");

  // This folder is never created. A missing folder gives the ordinary reply for a model that is
  // not installed, not a failure.
  EXPECT_EQ(models::llm_health(root.path / "none").dump(),
            R"j({"ok":false,"status":"not_installed","model":"qwen2.5-7b-instruct","error":"AI notes are optional. Download the model in Settings to turn them on."})j");
  EXPECT_EQ(models::llm_list(root.path / "none").dump(),
            R"j({"ok":true,"activeModel":"qwen2.5-7b-instruct","defaultModel":"qwen2.5-7b-instruct","models":[{"id":"qwen2.5-7b-instruct","label":"Qwen 2.5 7B Instruct","description":"Writes session notes on this computer. Every note is checked against what was said before it is shown.","sizeBytes":4683073632,"sizeOnDisk":0,"installed":false,"downloading":false,"active":false,"engine":"llama-cpp"}]})j");
}

// A file of the right size that its engine could not load is not installed, not ready and not
// skipped by a download, until the file changes; a running download is listed with its percent.
TEST(ModelLists, TellAFileThatDidNotLoadAndARunningDownload) {
  test::TempDir root;
  const auto stt = root.path / "stt", llm = root.path / "llm";
  const auto& small = models::stt_models()[0];
  const auto& vad = models::vad_model();
  place(stt, small);
  place(stt, vad);
  const fs::path file = stt / std::string(small.file);
  // The file has the right size, so only this mark can make it unusable. The engine's own text is
  // kept with the mark, while the replies use a fixed sentence.
  models::mark_unloadable(file, "Could not load it: not a whisper model");
  EXPECT_EQ(models::unloadable(file), "Could not load it: not a whisper model");
  EXPECT_FALSE(models::usable(stt, small));
  json entry = models::list(stt, "small.en")["models"][0];
  EXPECT_EQ(entry["installed"], false);
  EXPECT_EQ(entry["active"], false);
  // The bytes are on the disk, but a file that cannot be used is reported as taking none.
  EXPECT_EQ(entry["sizeOnDisk"], 0);
  const std::string broken = "Whisper Small (English) is on this computer but could not be loaded. Download it again in Settings.";
  EXPECT_EQ(entry["loadError"], broken);
  EXPECT_EQ(models::health(stt, "small.en").dump(),
            R"j({"ok":false,"status":"unloadable","model":"small.en","error":")j" + broken + R"j("})j");
  // A new file in its place (another modification time) counts again.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  // No call cleared the mark: the changed time alone made it stop applying.
  EXPECT_EQ(models::health(stt, "small.en")["status"], "ready");
  EXPECT_FALSE(models::unloadable(file));

  // The voice detector that did not load makes speech not ready, with its own sentence.
  models::mark_unloadable(stt / std::string(vad.file), "bad");
  EXPECT_EQ(models::list(stt, "small.en")["engineReady"], false);
  EXPECT_EQ(models::health(stt, "small.en")["error"],
            "The Silero voice detector is on this computer but could not be loaded. Download it again in Settings.");
  // Clears the detector's mark, so that the readiness replies below depend on the speech model
  // alone.
  models::forget_unloadable(stt / std::string(vad.file));

  // The AI model with a part that did not load.
  for (const auto& part : models::llm_model().parts) place(llm, part);
  EXPECT_EQ(models::llm_health(llm)["status"], "ready");
  // One bad part out of two is enough to make the whole AI model unusable.
  models::mark_unloadable(llm / std::string(models::llm_model().parts[0].file), "bad");
  EXPECT_EQ(models::llm_list(llm)["models"][0]["installed"], false);
  EXPECT_EQ(models::llm_health(llm)["status"], "unloadable");

  // Downloaded again, a model that did not load is told as downloading, not as waiting for the
  // operator to download it again; once the request ends without a new file, as before.
  models::mark_unloadable(file, "bad");
  {
    // No transfer takes place: a run counts as a download for as long as the object lives. The
    // inner block therefore decides when both downloads end.
    models::DownloadRun run("small.en");
    models::DownloadRun ai("qwen2.5-7b-instruct");
    entry = models::list(stt, "small.en")["models"][0];
    EXPECT_EQ(entry["downloading"], true);
    EXPECT_FALSE(entry.contains("loadError"));
    const json health = models::health(stt, "small.en");
    EXPECT_EQ(health["status"], "waiting_for_model");
    EXPECT_EQ(health["error"], "Whisper Small (English) is downloading.");
    EXPECT_FALSE(models::llm_list(llm)["models"][0].contains("loadError"));
    EXPECT_EQ(models::llm_health(llm)["error"], "Qwen 2.5 7B Instruct is downloading.");
  }
  // Both runs ended with the block and the file did not change, so the mark is still valid and its
  // sentence returns.
  EXPECT_EQ(models::list(stt, "small.en")["models"][0]["loadError"], broken);
  EXPECT_EQ(models::health(stt, "small.en")["status"], "unloadable");
  EXPECT_EQ(models::llm_health(llm)["status"], "unloadable");

  // Running downloads: listed with their percent while they run (two overlapping requests for
  // one model count until both end), and in the readiness reply of the model they fetch.
  fs::remove(file);
  {
    // The second run ends with the inner block while the first goes on, so the model must still be
    // listed as downloading. The percent belongs to the model rather than to a run: the 41
    // reported during the second run stays.
    models::DownloadRun first("small.en");
    models::download_progressed("small.en", 40);
    {
      models::DownloadRun second("small.en");
      models::download_progressed("small.en", 41);
    }
    entry = models::list(stt, "small.en")["models"][0];
    EXPECT_EQ(entry["downloading"], true);
    EXPECT_EQ(entry["downloadPercent"], 41);
    EXPECT_EQ(models::health(stt, "small.en")["download"].dump(),
              R"({"modelId":"small.en","model":"small.en","status":"downloading","percent":41})");
    EXPECT_FALSE(models::list(stt, "small.en")["models"][1].contains("downloadPercent"));
  }
  entry = models::list(stt, "small.en")["models"][0];
  EXPECT_EQ(entry["downloading"], false);
  EXPECT_FALSE(entry.contains("downloadPercent"));
  EXPECT_FALSE(models::health(stt, "small.en").contains("download"));
}

// Reads a setting straight from the store, so a test can tell what was written from what the
// replies make of it.
struct Fixture : test::FakeApp {
  std::optional<json> stored(const std::string& key) {
    return shared->store.with([&](app::Store& s) { return s.get(key); });
  }
};

// Each row runs on the state the rows before it left. The refused ones come after two successful
// choices, so there is a stored value they could spoil.
TEST(ModelChannels, ChooseTheSpeechModelOnlyFromTheCatalogue) {
  Fixture f;
  // A row sets either the error or the chosen id, and the loop takes its branch from whether an
  // error is set.
  struct Case {
    json args;
    std::optional<std::string> error;
    std::optional<std::string> chosen;
  };
  // When both keys are given, modelId wins over model. A modelId of the wrong type is refused
  // rather than skipped in favour of model, as the row with 5 shows.
  const Case cases[] = {
      {json::array({{{"model", "medium.en-q5_0"}}}), std::nullopt, "medium.en-q5_0"},
      {json::array({{{"modelId", "small.en"}, {"model", "medium.en-q5_0"}}}), std::nullopt, "small.en"},
      {json::array({{{"modelId", "base.en"}}}), "Unknown speech model 'base.en'.", std::nullopt},
      {json::array(), "Missing model id.", std::nullopt},
      {json::array({"small.en"}), "Missing model id.", std::nullopt},
      {json::array({{{"modelId", 5}, {"model", "small.en"}}}), "Missing model id.", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto before = f.stored("sttModel");
    auto reply = f.call("set-stt-model", c.args);
    if (c.error) {
      ASSERT_FALSE(reply) << c.args.dump();
      EXPECT_EQ(reply.error(), *c.error);
      EXPECT_EQ(f.stored("sttModel"), before);
    } else {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, (json{{"ok", true}, {"sttModel", *c.chosen}}));
      EXPECT_EQ(f.stored("sttModel"), json(*c.chosen));
      // The choice is read back through three separate channels, since each of them has to agree
      // with the store.
      EXPECT_EQ((*f.call("list-stt-models"))["activeModel"], *c.chosen);
      EXPECT_EQ((*f.call("check-stt-health"))["model"], *c.chosen);
      EXPECT_EQ((*f.call("get-app-state"))["sttModel"], *c.chosen);
    }
  }
  // Unlike the speech channel, this one does not refuse an unknown id: it answers with the one AI
  // model of the catalogue.
  auto llm = f.call("set-llm-model", json::array({{{"modelId", "other"}}}));
  ASSERT_TRUE(llm);
  EXPECT_EQ(*llm, (json{{"ok", true}, {"llmModel", "qwen2.5-7b-instruct"}}));
  EXPECT_EQ(f.call("list-llm-models")->at("models").size(), 1u);
  EXPECT_EQ((*f.call("check-llm-health"))["status"], "not_installed");
}

TEST(ModelChannels, AnyOtherStoredChoiceReadsAsSmall) {
  Fixture f;
  for (json stored : {json("base.en"), json("zipformer-en-20m-int8"), json(3), json(nullptr)}) {
    // Written directly to the store, because the channel would refuse such values. They include a
    // number and a null, so reading the setting must cope with values that are not text.
    f.shared->store.with([&](app::Store& s) { s.set("sttModel", stored); });
    EXPECT_EQ((*f.call("list-stt-models"))["activeModel"], "small.en") << stored.dump();
    EXPECT_EQ((*f.call("get-stt-status"))["sttModel"], "small.en") << stored.dump();
    EXPECT_EQ((*f.call("get-app-state"))["sttModel"], "small.en") << stored.dump();
  }
}

// The settings hold no model of their own: a default names none, so the catalogue names the model
// in use, and an older settings file that names a model no catalogue lists reads as the
// catalogue's models, through every reply that names them.
TEST(ModelChannels, SettingsNameNoModelTheCatalogueDoesNotList) {
  const json& defaults = app::default_settings()["state"];
  for (const char* key : {"sttModel", "llmModel"}) {
    const json& named = defaults[key];
    // Has to stop the test here, because reading a value of another type as a string throws.
    ASSERT_TRUE(named.is_string()) << key;
    const auto id = named.get<std::string>();
    EXPECT_TRUE(id.empty() || models::find(id) || id == models::llm_model().id) << key << " names " << id;
  }
  Fixture f;
  f.shared->store.with([](app::Store& s) {
    s.set("sttModel", "zipformer-en-20m-int8");
    s.set("llmModel", "qwen2.5-0.5b-instruct");
  });
  const json state = *f.call("get-app-state");
  EXPECT_EQ(state["sttModel"], models::kDefaultStt);
  EXPECT_EQ(state["llmModel"], models::llm_model().id);
  EXPECT_EQ((*f.call("check-stt-health"))["model"], models::kDefaultStt);
  EXPECT_EQ((*f.call("list-llm-models"))["activeModel"], models::llm_model().id);
  EXPECT_EQ(f.stored("sttModel"), json("zipformer-en-20m-int8")) << "read as the catalogue's, kept as it was written";
}

}  // namespace
