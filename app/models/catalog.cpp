/*
 * Keeps the catalogue of speech and AI models and reports, as JSON, which are present,
 * downloading, unloadable or ready. Lookups go through one process-wide Catalogue, which starts as
 * a copy of the constant tables and which use_test_catalogue may alter from a JSON file. File
 * checks run from complete_in through locate to llm_path; the replies join their results with the
 * running downloads and load errors asked for through running_download and load_error. The bundled
 * folder has its own mutex, but the Catalogue has none, so changes to it must be over before other
 * threads read it.
 */
#include "models/catalog.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "models/state.hpp"

namespace app::models {

namespace {

// These tables only seed the Catalogue. Code that read them directly would miss a test's
// replacements, so lookups use stt_models, vad_model and llm_model.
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

// Part 1 stays first, because llm_path returns the first entry's path for the whole model.
constexpr std::array<ModelFile, 2> kLlmParts = {{
    {"qwen2.5-7b-instruct-1", "Qwen 2.5 7B, part 1", "", "qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf",
     "https://huggingface.co/Qwen/Qwen2.5-7B-Instruct-GGUF/resolve/main/qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf",
     "dfce12e3862a5283ccfb88221b48480e58745165de856439950d0f22590580db", 3993201344},
    {"qwen2.5-7b-instruct-2", "Qwen 2.5 7B, part 2", "", "qwen2.5-7b-instruct-q4_k_m-00002-of-00002.gguf",
     "https://huggingface.co/Qwen/Qwen2.5-7B-Instruct-GGUF/resolve/main/qwen2.5-7b-instruct-q4_k_m-00002-of-00002.gguf",
     "539cf93f78e887edea1c04e2d7d8cdaca9d01dae9c9025bcb8accbe29df3d72a", 689872288},
}};

constexpr std::string_view kLlmId = "qwen2.5-7b-instruct";
constexpr std::string_view kLlmName = "Qwen 2.5 7B Instruct";
constexpr std::string_view kLlmDescription =
    "Writes session notes on this computer. Every note is checked against what was said before it is shown.";

// The prefix that a test's origin replaces. It has to match the start of the built-in urls
// exactly, or origin would leave them untouched.
constexpr std::string_view kModelHost = "https://huggingface.co";

// The catalogue in force: the built-in one, or the built-in one with a test's files in place of
// some entries and its speech models after them (use_test_catalogue, before any other thread
// reads it).
struct Catalogue {
  // A growable copy, since a test can append its own speech models and edit the existing entries.
  std::vector<ModelFile> stt{kStt.begin(), kStt.end()};
  ModelFile vad = kVad;
  std::array<ModelFile, 2> llm_parts = kLlmParts;
  // Initialised from llm_parts, so that member must stay declared above this one.
  LlmModel llm{kLlmId, kLlmName, kLlmDescription, llm_parts};
  std::optional<std::chrono::seconds> stall;
};

// Built on the first call, which the language makes thread-safe; later edits through the reference
// are not synchronised.
Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

// Set once at start-up, read by every lookup after it.
std::mutex bundled_mutex;
std::optional<std::filesystem::path> bundled;

// Accepts exactly 64 characters from 0-9 and a-f. Upper-case digits are refused, not converted.
bool lower_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// The span covers the Catalogue's own vector. It must not be kept across use_test_catalogue, which
// can grow that vector and move its elements.
std::span<const ModelFile> stt_models() { return catalogue().stt; }
const ModelFile& vad_model() { return catalogue().vad; }
const LlmModel& llm_model() { return catalogue().llm; }

std::uint64_t llm_size() {
  std::uint64_t total = 0;
  for (const auto& p : llm_model().parts) total += p.size;
  return total;
}

// Covers speech models only, a test's additions included. Checks for a free id therefore have to
// compare the detector's and the AI model's ids separately.
const ModelFile* find(std::string_view id) {
  for (const auto& m : stt_models())
    if (m.id == id) return &m;
  return nullptr;
}

// An id that is neither a speech model's nor the AI model's comes back unchanged, so the caller
// has something to show even for a model the catalogue does not know.
std::string display_name(std::string_view id) {
  if (const ModelFile* m = find(id)) return std::string(m->name);
  if (id == llm_model().id) return std::string(llm_model().name);
  return std::string(id);
}

// Compares with the size in the catalogue in force: when a test sets an entry's size to 12, a
// 12-byte file counts as complete. Only the length is checked here, not the digest.
std::optional<std::filesystem::path> complete_in(const std::filesystem::path& folder, const ModelFile& model) {
  std::filesystem::path path = folder / std::string(model.file);
  std::error_code ec;
  // file_size follows symbolic links; any error (missing, dangling, no permission) means absent.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size != model.size) return std::nullopt;
  return path;
}

// Falls through to the bundled folder when the user's copy is missing or has the wrong size;
// without a bundled folder the answer is none.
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
  // Later calls are ignored, so the folder cannot change under lookups that already used it.
  if (!bundled) bundled = path;
}

std::optional<std::filesystem::path> bundled_dir() {
  std::scoped_lock lock(bundled_mutex);
  return bundled;
}

// Gives the first part's path, and only when each part was found; the loop goes on after the first
// hit just to prove the rest are there.
std::optional<std::filesystem::path> llm_path(const std::filesystem::path& llm_dir) {
  std::optional<std::filesystem::path> first;
  for (const auto& part : llm_model().parts) {
    auto p = locate(llm_dir, part);
    if (!p) return std::nullopt;
    if (!first) first = std::move(p);
  }
  return first;
}

std::string unloadable_text(std::string_view name) {
  return std::string(name) + " is on this computer but could not be loaded. Download it again in Settings.";
}

namespace {

// The list entry's members that only appear when they say something: a running download's
// percent, or else why a file of the right size could not be loaded (a model being downloaded
// again is told as downloading, not as waiting to be downloaded again).
void add_state(json& entry, std::string_view id, std::string_view name, const std::optional<std::string>& load_error) {
  if (auto running = running_download(id)) {
    // Overwrites the false that list and llm_list put in the entry before calling here.
    entry["downloading"] = true;
    entry["downloadPercent"] = running->percent;
  } else if (load_error) {
    entry["loadError"] = unloadable_text(name);
  }
}

std::string downloading_text(std::string_view name) { return std::string(name) + " is downloading."; }

// Gives JSON null when no download runs under this id; health tests for that and leaves the member
// out.
json download_member(std::string_view id) {
  auto running = running_download(id);
  if (!running) return nullptr;
  return json{{"modelId", id}, {"model", id}, {"status", "downloading"}, {"percent", running->percent}};
}

// Why the voice detector is not ready, or none when it is.
std::optional<std::string> detector_problem(const std::filesystem::path& stt_dir) {
  const ModelFile& vad = vad_model();
  // Absence is tested first, so the advice fits the case: download it when it is missing, download
  // it again when it is there but failed to load.
  if (!locate(stt_dir, vad)) return "The " + std::string(vad.name) + " is not downloaded. Download it in Settings.";
  if (load_error(stt_dir, vad)) return unloadable_text("The " + std::string(vad.name));
  return std::nullopt;
}

// The first part of the AI model its engine could not load.
std::optional<std::string> llm_load_error(const std::filesystem::path& llm_dir) {
  for (const auto& part : llm_model().parts)
    if (auto why = load_error(llm_dir, part)) return why;
  return std::nullopt;
}

}  // namespace

json list(const std::filesystem::path& stt_dir, std::string_view active) {
  json models = json::array();
  for (const auto& m : stt_models()) {
    const bool installed = usable(stt_dir, m).has_value();
    json entry{{"id", m.id},
               {"label", m.name},
               {"description", m.description},
               {"sizeBytes", m.size},
               {"sizeOnDisk", installed ? m.size : 0},
               {"installed", installed},
               {"downloading", false},
               {"active", installed && m.id == active},
               {"engine", "whisper-cpp"}};
    // The load error is passed even while a download runs; add_state decides which of the two the
    // entry shows.
    add_state(entry, m.id, m.name, load_error(stt_dir, m));
    models.push_back(std::move(entry));
  }
  const auto detector = detector_problem(stt_dir);
  // engineReady speaks for the voice detector alone. It can be true with no speech model
  // installed, and engineError appears only when it is false.
  json reply{{"ok", true},
             {"activeModel", active},
             {"defaultModel", kDefaultStt},
             {"engineReady", !detector},
             {"models", std::move(models)}};
  if (detector) reply["engineError"] = *detector;
  return reply;
}

json llm_list(const std::filesystem::path& llm_dir) {
  const std::optional<std::string> broken = llm_load_error(llm_dir);
  // Files that are all present but failed to load count as not installed, so sizeOnDisk is 0 for
  // them too.
  const bool installed = llm_path(llm_dir).has_value() && !broken;
  const std::uint64_t size = llm_size();
  const LlmModel& llm = llm_model();
  json model{{"id", llm.id},
             {"label", llm.name},
             {"description", llm.description},
             {"sizeBytes", size},
             {"sizeOnDisk", installed ? size : 0},
             {"installed", installed},
             {"downloading", false},
             {"active", installed},
             {"engine", "llama-cpp"}};
  // Looks for a download under the id of the whole model, not under the ids of its parts.
  add_state(model, llm.id, llm.name, broken);
  return json{{"ok", true}, {"activeModel", llm.id}, {"defaultModel", llm.id}, {"models", json::array({model})}};
}

json health(const std::filesystem::path& stt_dir, std::string_view id) {
  const ModelFile* m = find(id);
  // Builds each failure reply of this function, so a download running for the model is attached
  // whatever the reason for the failure.
  const auto not_ready = [&](std::string_view status, std::string error) {
    json reply{{"ok", false}, {"status", status}, {"model", id}, {"error", std::move(error)}};
    if (json download = download_member(id); !download.is_null()) reply["download"] = std::move(download);
    return reply;
  };
  // Has to come before the checks below, which dereference m.
  if (!m) return not_ready("waiting_for_model", "Speech model '" + std::string(id) + "' is not downloaded. Download it in Settings.");
  const bool fetching = running_download(id).has_value();
  if (!locate(stt_dir, *m))
    return not_ready("waiting_for_model", fetching ? downloading_text(m->name)
                                                   : std::string(m->name) + " is not downloaded. Download it in Settings.");
  // The file has the right size here but failed to load. If it is already being fetched again, the
  // status is waiting_for_model, so the user is not told to start a download that is under way.
  if (load_error(stt_dir, *m))
    return fetching ? not_ready("waiting_for_model", downloading_text(m->name)) : not_ready("unloadable", unloadable_text(m->name));
  // Reached only when the speech model itself is fine. detector_problem returns just a sentence,
  // so locate is asked again to pick the status: unloadable if the file is there,
  // waiting_for_model if not.
  if (auto detector = detector_problem(stt_dir))
    return not_ready(locate(stt_dir, vad_model()) ? "unloadable" : "waiting_for_model", *detector);
  return json{{"ok", true},
              {"status", "ready"},
              {"model", id},
              {"label", m->name},
              {"engine", "whisper-cpp"},
              {"message", "Local speech ready: " + std::string(m->name) + "."}};
}

json llm_health(const std::filesystem::path& llm_dir) {
  const LlmModel& llm = llm_model();
  // Not there to use while it downloads (also when it is downloaded again after a failed load),
  // and said so: the start-up of the console does not wait for an AI model download.
  if (running_download(llm.id) && (llm_load_error(llm_dir) || !llm_path(llm_dir)))
    return json{{"ok", false},
                {"status", "not_installed"},
                {"model", llm.id},
                {"error", downloading_text(llm.name)},
                {"download", download_member(llm.id)}};
  // No download is running at this point, so the advice to download again applies.
  if (llm_load_error(llm_dir))
    return json{{"ok", false}, {"status", "unloadable"}, {"model", llm.id}, {"error", unloadable_text(llm.name)}};
  // Also reached while a download runs, if the files present are complete and have no load error:
  // the model stays ready in that case.
  if (llm_path(llm_dir))
    return json{{"ok", true},
                {"status", "ready"},
                {"model", llm.id},
                {"engine", "llama-cpp"},
                {"message", "Local AI notes ready. Every note is checked before it is shown."}};
  return json{{"ok", false},
              {"status", "not_installed"},
              {"model", llm.id},
              {"error", "AI notes are optional. Download the model in Settings to turn them on."}};
}

// None unless a test catalogue sets stallSeconds.
std::optional<std::chrono::seconds> test_stall() { return catalogue().stall; }

namespace {

// A test's own speech models ("speechModels": [{id, name, description, file, url, sha256, size}]),
// listed after the built-in ones, each under an id of its own; all of them or, refused, none.
template <typename Keep>
std::expected<void, std::string> add_speech_models(const json& doc, const std::string& where, Keep keep) {
  auto list = doc.find("speechModels");
  if (list == doc.end()) return {};
  // An empty list passes and adds nothing.
  if (!list->is_array() || list->size() > 8) return std::unexpected(where + ": speechModels must be a list of at most 8 models.");
  // Treats a missing key, a value that is not a string and an empty string alike, as none.
  const auto text = [&](const json& entry, const char* key) -> std::optional<std::string> {
    auto v = entry.find(key);
    if (v == entry.end() || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
    return v->get<std::string>();
  };
  // Entries gather here first and reach the catalogue only after the last one has passed, which is
  // what makes a refused list add none.
  std::vector<ModelFile> added;
  for (const json& entry : *list) {
    const auto id = entry.is_object() ? text(entry, "id") : std::nullopt;
    if (!id) return std::unexpected(where + ": every entry of speechModels needs an id.");
    // find cannot see entries still waiting in added, so two new models with the same id are
    // caught by this separate search.
    const bool taken = std::any_of(added.begin(), added.end(), [&](const ModelFile& m) { return m.id == *id; });
    if (taken || find(*id) || *id == vad_model().id || *id == llm_model().id)
      return std::unexpected(where + ": the speech model '" + *id + "' is already in the catalogue.");
    const auto name = text(entry, "name");
    const auto file = text(entry, "file");
    const auto url = text(entry, "url");
    const auto sha = text(entry, "sha256");
    auto size = entry.find("size");
    // The file name is joined to a folder in complete_in. A slash could lead elsewhere, and a name
    // starting with one would replace the folder altogether. The size must be a non-negative
    // integer: -1 and 12.0 are both refused.
    if (!name || !file || !url || !sha || !lower_hex(*sha) || size == entry.end() || !size->is_number_unsigned() ||
        file->find('/') != std::string::npos || *file == "." || *file == "..")
      return std::unexpected(where + ": the speech model '" + *id +
                             "' needs a name, a plain file name, a url, a sha256 and a whole-number size.");
    // The description is the one optional text; without it the model is listed with an empty one.
    added.push_back({keep(*id), keep(*name), keep(text(entry, "description").value_or("")), keep(*file), keep(*url),
                     keep(*sha), size->get<std::uint64_t>()});
  }
  // Growing the vector can move its elements, so pointers and spans into it taken before this line
  // are no longer usable.
  catalogue().stt.insert(catalogue().stt.end(), added.begin(), added.end());
  return {};
}

}  // namespace

// Applies the sections in a fixed order: new speech models, the AI model's id, origin, the stall
// time, then the changes per file. Later steps build on earlier ones, so a new speech model can be
// changed under files, and a url given there wins over one that origin rewrote.
std::expected<void, std::string> use_test_catalogue(const std::filesystem::path& file) {
  const std::string where = "The test model catalogue " + file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(where + " could not be read.");
  std::stringstream text;
  // An empty file leaves the text empty, which the parser below rejects as invalid JSON.
  text << in.rdbuf();
  json doc;
  try {
    doc = json::parse(text.str());
  } catch (const std::exception& e) {
    return std::unexpected(where + " is not valid JSON (" + e.what() + ").");
  }
  // Without this check a top-level list would pass unnoticed, as find on it gives end for every
  // key.
  if (!doc.is_object()) return std::unexpected(where + " is not a JSON object.");

  Catalogue& c = catalogue();
  // The texts the replaced entries point at live as long as the process.
  static std::deque<std::string> owned;
  // Entries hold views, not strings, so the text needs a lasting owner. A deque fits because
  // emplace_back never moves existing elements; in a vector, growth would move short strings and
  // leave earlier views dangling.
  auto keep = [](std::string value) -> std::string_view { return owned.emplace_back(std::move(value)); };
  if (auto added = add_speech_models(doc, where, keep); !added) return added;
  if (auto id = doc.find("llmModelId"); id != doc.end()) {
    if (!id->is_string() || id->get_ref<const std::string&>().empty())
      return std::unexpected(where + ": llmModelId must be a text that is not empty.");
    const std::string& wanted = id->get_ref<const std::string&>();
    // The detector and the two parts are compared by hand because find knows only speech models.
    // Naming the AI model's present id again is allowed and changes nothing.
    if (find(wanted) || wanted == c.vad.id || wanted == c.llm_parts[0].id || wanted == c.llm_parts[1].id)
      return std::unexpected(where + ": the AI model id '" + wanted + "' is already in the catalogue.");
    c.llm.id = keep(wanted);
  }
  // Taken only after add_speech_models has finished inserting, since these pointers lead into
  // c.stt. The AI model is represented by its parts, so files must name a part's id; the id of the
  // whole model is refused there as unknown.
  std::vector<ModelFile*> all = {&c.vad, &c.llm_parts[0], &c.llm_parts[1]};
  for (ModelFile& m : c.stt) all.push_back(&m);

  if (auto origin = doc.find("origin"); origin != doc.end()) {
    if (!origin->is_string()) return std::unexpected(where + ": origin must be a text.");
    for (ModelFile* m : all) {
      // Swaps the 22 characters of the prefix and keeps the path after them. Urls on another host
      // stay as they are, while a test's own speech model with the built-in prefix is rewritten as
      // well.
      if (m->url.starts_with(kModelHost)) m->url = keep(origin->get<std::string>() + std::string(m->url.substr(kModelHost.size())));
    }
  }
  if (auto stall = doc.find("stallSeconds"); stall != doc.end()) {
    // The type is tested first, so the conversions after it only see an unsigned number.
    if (!stall->is_number_unsigned() || stall->get<std::uint64_t>() == 0 || stall->get<std::uint64_t>() > 3600)
      return std::unexpected(where + ": stallSeconds must be a whole number of seconds from 1 to 3600.");
    c.stall = std::chrono::seconds(stall->get<std::uint64_t>());
  }
  if (auto files = doc.find("files"); files != doc.end()) {
    if (!files->is_object()) return std::unexpected(where + ": files must be an object of catalogue ids.");
    for (const auto& [id, entry] : files->items()) {
      ModelFile* target = nullptr;
      for (ModelFile* m : all)
        if (m->id == id) target = m;
      if (!target) return std::unexpected(where + " names an unknown catalogue id '" + id + "'.");
      if (!entry.is_object()) return std::unexpected(where + ": the entry of '" + id + "' is not an object.");
      if (auto v = entry.find("file"); v != entry.end()) {
        // A value that is not a string becomes an empty name, so the check below refuses both
        // cases with one message.
        const std::string name = v->is_string() ? v->get<std::string>() : "";
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
          return std::unexpected(where + ": the file of '" + id + "' must be a plain file name.");
        // Must go through keep: name ends with this block, and a view of it would dangle.
        target->file = keep(name);
      }
      if (auto v = entry.find("url"); v != entry.end()) {
        if (!v->is_string()) return std::unexpected(where + ": the url of '" + id + "' must be a text.");
        target->url = keep(v->get<std::string>());
      }
      if (auto v = entry.find("sha256"); v != entry.end()) {
        if (!v->is_string() || !lower_hex(v->get<std::string>()))
          return std::unexpected(where + ": the sha256 of '" + id + "' must be 64 lower-case hexadecimal digits.");
        target->sha256 = keep(v->get<std::string>());
      }
      // Each member of an entry is optional. One that gives only a size keeps the file name, url
      // and digest it had.
      if (auto v = entry.find("size"); v != entry.end()) {
        if (!v->is_number_unsigned()) return std::unexpected(where + ": the size of '" + id + "' must be a whole number.");
        target->size = v->get<std::uint64_t>();
      }
    }
  }
  return {};
}

}  // namespace app::models
