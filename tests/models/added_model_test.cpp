// A speech model that only a test catalogue holds: the back end offers, lists, keeps and starts
// it as it does the built-in ones, with no id list of its own to leave it out; and an AI model id
// of the test catalogue's own is the one every reply names, as none keeps an id of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_app.hpp"
#include "models/catalog.hpp"
#include "speech/speech.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"

using app::json;
namespace models = app::models;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTinySize = 77'691'713;
constexpr const char* kTestLlmId = "test-llm-instruct";
const std::string kDigest(64, 'a');

json tiny_entry() {
  return json{{"id", "tiny.en"},         {"name", "Whisper Tiny (English)"},
              {"description", "Quick."}, {"file", "ggml-tiny.en.bin"},
              {"url", "https://127.0.0.1:9/tiny.bin"}, {"sha256", kDigest},
              {"size", kTinySize}};
}

std::expected<void, std::string> use(const test::TempDir& dir, const json& doc) {
  const fs::path file = dir.path / "model-catalog.json";
  std::ofstream(file) << doc.dump();
  return models::use_test_catalogue(file);
}

// Once per process; the refusals below run before it wherever they are started.
void add_tiny() {
  static const bool added = [] {
    test::TempDir dir;
    auto used = use(dir, json{{"speechModels", json::array({tiny_entry()})}, {"llmModelId", kTestLlmId}});
    EXPECT_TRUE(used) << used.error();
    return true;
  }();
  (void)added;
}

void sparse(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

TEST(TestCatalogue, RefusesASpeechModelItCannotUseAndAddsNone) {
  if (models::stt_models().size() != 2) GTEST_SKIP() << "the process's catalogue already holds a test model";
  test::TempDir dir;
  json duplicate = tiny_entry();
  duplicate["id"] = "small.en";
  json no_digest = tiny_entry();
  no_digest.erase("sha256");
  const std::string where = "The test model catalogue " + (dir.path / "model-catalog.json").string();
  const std::pair<json, std::string> cases[] = {
      {json{{"speechModels", tiny_entry()}}, where + ": speechModels must be a list of at most 8 models."},
      {json{{"speechModels", {tiny_entry(), duplicate}}},
       where + ": the speech model 'small.en' is already in the catalogue."},
      {json{{"speechModels", {tiny_entry(), tiny_entry()}}}, where + ": the speech model 'tiny.en' is already in the catalogue."},
      {json{{"llmModelId", "small.en"}}, where + ": the AI model id 'small.en' is already in the catalogue."},
      {json{{"speechModels", {no_digest}}},
       where + ": the speech model 'tiny.en' needs a name, a plain file name, a url, a sha256 and a whole-number size."},
  };
  for (const auto& [doc, error] : cases) {
    auto used = use(dir, doc);
    ASSERT_FALSE(used) << doc.dump();
    EXPECT_EQ(used.error(), error);
    EXPECT_EQ(models::stt_models().size(), 2u) << "nothing of a refused list is added";
  }
}

TEST(AddedSpeechModel, IsListedChosenKeptThroughARestartAndStarted) {
  add_tiny();
  test::FakeApp f;
  json listed = *f.call("list-stt-models");
  ASSERT_EQ(listed["models"].size(), 3u);
  EXPECT_EQ(listed["models"][2]["id"], "tiny.en");
  EXPECT_EQ(listed["models"][2]["label"], "Whisper Tiny (English)");
  EXPECT_EQ(listed["models"][2]["description"], "Quick.");
  EXPECT_EQ(listed["models"][2]["sizeBytes"], kTinySize);

  ASSERT_EQ(*f.call("set-stt-model", json::array({{{"modelId", "tiny.en"}}})), (json{{"ok", true}, {"sttModel", "tiny.en"}}));
  // Every reply that names the model in use reads the choice as the catalogue does.
  auto reads = [](test::FakeApp& app) {
    return std::vector<json>{(*app.call("list-stt-models"))["activeModel"], (*app.call("check-stt-health"))["model"],
                             (*app.call("get-stt-status"))["sttModel"], (*app.call("get-app-state"))["sttModel"]};
  };
  const std::vector<json> tiny(4, json("tiny.en"));
  EXPECT_EQ(reads(f), tiny);
  f.shared.reset();
  f.shared = std::move(*app::build_state(f.fake.host));
  EXPECT_EQ(reads(f), tiny) << "after a restart";

  // The speech worker is handed the added model's own file.
  sparse(f.shared->stt_dir / "ggml-tiny.en.bin", kTinySize);
  sparse(f.shared->stt_dir / std::string(models::vad_model().file), models::vad_model().size);
  auto start = app::start_command(f.shared->stt_dir, app::active_model(*f.shared), std::nullopt);
  ASSERT_TRUE(start) << start.error();
  EXPECT_EQ(start->model, f.shared->stt_dir / "ggml-tiny.en.bin");
  EXPECT_EQ(start->model_id, "tiny.en");
}

TEST(TestCatalogueAiModelId, IsTheOneEveryReplyNames) {
  add_tiny();
  ASSERT_EQ(models::llm_model().id, kTestLlmId);
  test::FakeApp f;
  f.shared->store.with([](app::Store& s) { s.set("llmModel", "qwen2.5-7b-instruct"); });
  const json llms = *f.call("list-llm-models");
  const std::vector<json> named = {(*f.call("get-app-state"))["llmModel"], (*f.call("get-llm-status"))["llmModel"],
                                   (*f.call("set-llm-model", json::array({{{"modelId", "other"}}})))["llmModel"],
                                   (*f.call("check-llm-health"))["model"], llms["activeModel"], llms["models"][0]["id"]};
  EXPECT_EQ(named, std::vector<json>(named.size(), json(kTestLlmId)));
}

}  // namespace
