#pragma once
// The built-in catalogues of speech and language model files, the folders they live in and the
// one rule by which a file counts as present: the path folder/file exists and its size equals the
// catalogue size exactly (user folder first, then the shipped speech-models folder).
//
// The catalogues are constant; presence is read from the file system on every call and never
// cached. Every function may be called from any thread without a lock.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace app::models {

struct ModelFile {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view file;
  std::string_view url;
  std::string_view sha256;
  std::uint64_t size = 0;
};

struct LlmModel {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::span<const ModelFile> parts;  // part 1 is the path handed to the AI helper
};

inline constexpr std::string_view kDefaultStt = "small.en";

std::span<const ModelFile> stt_models();  // catalogue order; the first is the default
const ModelFile& vad_model();
const LlmModel& llm_model();
std::uint64_t llm_size();  // the sum of the AI model's parts

// The speech model with exactly this id; never the voice detector or the AI model.
const ModelFile* find(std::string_view id);
// The display name of a speech model or the AI model, else the id as given: sentences name
// models as the screens do.
std::string display_name(std::string_view id);
// folder/file when it is present there.
std::optional<std::filesystem::path> complete_in(const std::filesystem::path& folder, const ModelFile& model);
// The user folder first, then the shipped folder once it is registered.
std::optional<std::filesystem::path> locate(const std::filesystem::path& user_folder, const ModelFile& model);
// What an operator reads when `model` is missing: which file, where to get it and the folder
// it goes in ("The speech model “Whisper Small (English)” is not on this computer: download ...").
// `kind` names the model's role ("speech model", "voice detector").
std::string missing_text(std::string_view kind, const ModelFile& model, const std::filesystem::path& user_folder);
// What an operator reads when the located file of `name` (a model's display name) did not load:
// "{name} is on this computer but could not be loaded. Download it again in Settings." (the
// engine's own words went to the status line of whatever tried to load it).
std::string unloadable_text(std::string_view name);
// Records the shipped speech-models folder; later calls are ignored.
void set_bundled_dir(const std::filesystem::path& path);
std::optional<std::filesystem::path> bundled_dir();
// Part 1 of the AI model when every part is present.
std::optional<std::filesystem::path> llm_path(const std::filesystem::path& llm_dir);

json list(const std::filesystem::path& stt_dir, std::string_view active);
json llm_list(const std::filesystem::path& llm_dir);
// Ready: {ok, status "ready", model, label (the model's display name), engine, message}; else
// {ok false, status, model, error} with the sentence the operator reads.
json health(const std::filesystem::path& stt_dir, std::string_view id);
json llm_health(const std::filesystem::path& llm_dir);

// Test-only (the shell honours --test-model-catalog only with --test-control), called once
// before any other thread reads the catalogue. The file is a JSON object:
//   {"origin": "https://127.0.0.1:<port>",        every built-in address's host replaced
//    "stallSeconds": 2,                            the download stall limit
//    "files": {"<catalogue id>": {"file", "url", "sha256", "size"}},   entries replaced field by field
//    "speechModels": [{"id", "name", "description", "file", "url", "sha256", "size"}],
//                                                  speech models added after the built-in ones
//    "llmModelId": "<id>"}                         the AI model's id, its files unchanged
// Replaced entries keep their ids, names and descriptions, so the rest of the system sees the
// same models; an added one is offered, listed and chosen as the built-in ones are, and an AI
// model id of a test's own is the one every reply names.
std::expected<void, std::string> use_test_catalogue(const std::filesystem::path& file);
// The stall limit a test catalogue set, if any.
std::optional<std::chrono::seconds> test_stall();

}  // namespace app::models
