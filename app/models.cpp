/*
 * Answers which speech and AI models the app knows, where their files lie and whether they can be
 * used. Constant tables describe the files; complete_in accepts a file by its size, locate tries
 * the user's folder and then the bundled one, and llm_path asks the same for each part of the AI
 * model. The list and health functions turn those answers into JSON replies, looking at the disk
 * afresh on each call. The one piece of mutable state is the bundled folder, kept under a mutex;
 * set_bundled_dir has to run before the lookups that should find shipped files.
 */
#include "models.hpp"

#include <array>
#include <mutex>
#include <string>
#include <system_error>

namespace app::models {

namespace {

// The order here is the order in which list reports the models.
constexpr std::array<ModelFile, 2> kStt = {{
    {"small.en", "Whisper Small (English)", "Best for live use: keeps up with speech on most computers.",
     "ggml-small.en.bin", "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin",
     "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d", 487614201},
    {"medium.en-q5_0", "Whisper Medium (English)", "More accurate on clear recordings, but slower to respond live.",
     "ggml-medium.en-q5_0.bin", "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-medium.en-q5_0.bin",
     "76733e26ad8fe1c7a5bf7531a9d41917b2adc0f20f2e4f5531688a8c6cd88eb0", 539225533},
}};

constexpr ModelFile kVad = {"silero", "Silero voice detector", "Tells speech from silence.", "ggml-silero-v5.1.2.bin",
                            "https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin",
                            "29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf", 885098};

// Keep part 1 first: llm_path hands back the path of the first entry as the path of the whole
// model.
constexpr std::array<ModelFile, 2> kLlmParts = {{
    {"qwen2.5-7b-instruct-1", "Qwen 2.5 7B, part 1", "", "qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf",
     "https://huggingface.co/Qwen/Qwen2.5-7B-Instruct-GGUF/resolve/main/qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf",
     "dfce12e3862a5283ccfb88221b48480e58745165de856439950d0f22590580db", 3993201344},
    {"qwen2.5-7b-instruct-2", "Qwen 2.5 7B, part 2", "", "qwen2.5-7b-instruct-q4_k_m-00002-of-00002.gguf",
     "https://huggingface.co/Qwen/Qwen2.5-7B-Instruct-GGUF/resolve/main/qwen2.5-7b-instruct-q4_k_m-00002-of-00002.gguf",
     "539cf93f78e887edea1c04e2d7d8cdaca9d01dae9c9025bcb8accbe29df3d72a", 689872288},
}};

constexpr LlmModel kLlm = {"qwen2.5-7b-instruct", "Qwen 2.5 7B Instruct",
                           "Writes session notes on this computer. Every note is checked against what was said before it "
                           "is shown.",
                           kLlmParts};

// Set once at start-up, read by every lookup after it.
std::mutex bundled_mutex;
std::optional<std::filesystem::path> bundled;

// Needs 64 bits: the parts add up to 3993201344 + 689872288 = 4683073632 bytes, more than a 32-bit
// count can hold.
std::uint64_t llm_size() {
  std::uint64_t total = 0;
  for (const auto& p : kLlm.parts) total += p.size;
  return total;
}

}  // namespace

std::span<const ModelFile> stt_models() { return kStt; }
const ModelFile& vad_model() { return kVad; }
const LlmModel& llm_model() { return kLlm; }

// Searches the speech models alone, so the voice detector's id "silero" and the AI model's ids
// give null. The pointer refers to a constant table and stays valid for the life of the process.
const ModelFile* find(std::string_view id) {
  for (const auto& m : kStt)
    if (m.id == id) return &m;
  return nullptr;
}

std::optional<std::filesystem::path> complete_in(const std::filesystem::path& folder, const ModelFile& model) {
  std::filesystem::path path = folder / std::string(model.file);
  std::error_code ec;
  // file_size follows symbolic links; any error (missing, dangling, no permission) means absent.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size != model.size) return std::nullopt;
  return path;
}

// The user's copy wins over the shipped one. A partial file in the user's folder does not hide a
// complete bundled copy, because complete_in rejects it and the search goes on.
std::optional<std::filesystem::path> locate(const std::filesystem::path& user_folder, const ModelFile& model) {
  if (auto p = complete_in(user_folder, model)) return p;
  if (auto shipped = bundled_dir()) return complete_in(*shipped, model);
  return std::nullopt;
}

std::string missing_text(std::string_view kind, const ModelFile& model, const std::filesystem::path& user_folder) {
  return "The " + std::string(kind) + " \u201c" + std::string(model.name) + "\u201d is not on this computer: download " +
         std::string(model.file) + " from " + std::string(model.url) + " and put it in " + user_folder.string() + ".";
}

void set_bundled_dir(const std::filesystem::path& path) {
  std::scoped_lock lock(bundled_mutex);
  // The first folder set stays; later calls change nothing.
  if (!bundled) bundled = path;
}

// Returns a copy made under the lock, so callers hold no reference to the shared value once it is
// released.
std::optional<std::filesystem::path> bundled_dir() {
  std::scoped_lock lock(bundled_mutex);
  return bundled;
}

// All parts or nothing: one part missing from both folders makes the whole model absent, however
// many others were found.
std::optional<std::filesystem::path> llm_path(const std::filesystem::path& llm_dir) {
  std::optional<std::filesystem::path> first;
  for (const auto& part : kLlm.parts) {
    auto p = locate(llm_dir, part);
    if (!p) return std::nullopt;
    if (!first) first = std::move(p);
  }
  return first;
}

json list(const std::filesystem::path& stt_dir, std::string_view active) {
  json models = json::array();
  for (const auto& m : kStt) {
    const bool installed = locate(stt_dir, m).has_value();
    // A partial download shows sizeOnDisk 0, not the bytes present. A chosen model that is not
    // installed still appears as activeModel in the reply, while no entry is marked active.
    models.push_back(json{{"id", m.id},
                          {"label", m.name},
                          {"description", m.description},
                          {"sizeBytes", m.size},
                          {"sizeOnDisk", installed ? m.size : 0},
                          {"installed", installed},
                          {"downloading", false},
                          {"active", installed && m.id == active},
                          {"engine", "whisper-cpp"}});
  }
  return json{{"ok", true},
              {"activeModel", active},
              {"defaultModel", kDefaultStt},
              {"engineReady", locate(stt_dir, kVad).has_value()},
              {"models", std::move(models)}};
}

json llm_list(const std::filesystem::path& llm_dir) {
  const bool installed = llm_path(llm_dir).has_value();
  const std::uint64_t size = llm_size();
  json model{{"id", kLlm.id},
             {"label", kLlm.name},
             {"description", kLlm.description},
             {"sizeBytes", size},
             {"sizeOnDisk", installed ? size : 0},
             {"installed", installed},
             {"downloading", false},
             {"active", installed},
             {"engine", "llama-cpp"}};
  return json{{"ok", true}, {"activeModel", kLlm.id}, {"defaultModel", kLlm.id}, {"models", json::array({model})}};
}

json health(const std::filesystem::path& stt_dir, std::string_view id) {
  const ModelFile* m = find(id);
  // The null test must come first, since an unknown id leaves nothing to dereference. Speech needs
  // two files, the model and the voice detector, and either may come from the bundled folder.
  const bool ready = m && locate(stt_dir, *m) && locate(stt_dir, kVad);
  if (ready)
    return json{{"ok", true},
                {"status", "ready"},
                {"model", id},
                {"engine", "whisper-cpp"},
                {"message", "Local speech ready (" + std::string(id) + ")."}};
  return json{{"ok", false},
              {"status", "waiting_for_model"},
              {"model", id},
              {"error", "Speech model '" + std::string(id) + "' is not downloaded. Download it in Settings."}};
}

json llm_health(const std::filesystem::path& llm_dir) {
  if (llm_path(llm_dir))
    return json{{"ok", true},
                {"status", "ready"},
                {"model", kLlm.id},
                {"engine", "llama-cpp"},
                {"message", "Local AI notes ready. Every note is checked before it is shown."}};
  return json{{"ok", false},
              {"status", "not_installed"},
              {"model", kLlm.id},
              {"error", "AI notes are optional. Download the model in Settings to turn them on."}};
}

}  // namespace app::models
