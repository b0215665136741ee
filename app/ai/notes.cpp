#include "ai/notes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ai/helper.hpp"
#include "ai/shared_part.hpp"
#include "core/shared_part.hpp"
#include "core/tasks.hpp"
#include "models/catalog.hpp"
#include "models/state.hpp"
#include "scripture/notes.hpp"
#include "scripture/shipped.hpp"

namespace app::ai {

const char* const kSummaryInstructions =
    "You compile professional session notes for a live Bible presentation operator.\n"
    "Given chronological voice-activity log entries from a Bible projection app, write clear session notes in plain "
    "English.\n"
    "Use these sections when they have content, and leave out empty ones:\n"
    "Scriptures referenced\n"
    "Topics and searches\n"
    "Commentary and key points\n"
    "Other notes\n"
    "Rules:\n"
    "- List every scripture reference exactly as it appears in the log.\n"
    "- Refer to verses by reference only. Never write out the words of a verse, except words quoted in the log "
    "itself.\n"
    "- Never add a reference, name or detail that is not in the log.\n"
    "- Write commentary only from answer or commentary entries in the log. Do not describe what happened in the "
    "session or guess at it.\n"
    "- List each reference once, under Scriptures referenced, with the book name capitalised.\n"
    "- Leave out a section that has nothing in it, rather than writing None under it.\n"
    "- Professional, neutral, dignified tone suitable for church service notes.\n"
    "- Plain text only. Use blank lines between sections. Put each section title on its own line with no markdown "
    "symbols.";

const char* const kUpdateParagraph =
    "The input has the existing notes and only the log entries that are new since they were written. Return the "
    "complete updated notes: keep everything already in them, add the new entries in the right sections, and never "
    "list the same reference twice.";

namespace {

constexpr const char* kNotInstalled = "AI notes are optional. Download the model in Settings to turn them on.";
constexpr const char* kRejected = "The AI note did not match what was said, so your plain notes were kept.";
constexpr const char* kTooLong =
    "This is too much text for one AI note (at most 64 KB at a time), so your plain notes were kept.";
constexpr const char* kNoteTooLong =
    "This note is too long for the AI to write out again in one answer (at most 2,700 characters), so it was "
    "left as it is.";

json failure(std::string error) { return json{{"ok", false}, {"error", std::move(error)}}; }

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// UTF-8 characters: every byte that does not continue a character starts one.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The text the checks look for references in, and what stands for the entry when it cites none.
scripture::notes::LogItem log_item(const json& entry) {
  scripture::notes::LogItem item;
  if (!entry.is_object()) return item;
  for (const char* key : {"reference", "text"}) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) continue;
    if (!item.text.empty()) item.text += ' ';
    item.text += it->get<std::string>();
  }
  if (auto q = entry.find("query"); q != entry.end() && q->is_string()) item.query = q->get<std::string>();
  return item;
}

// What the helper found of the model's files: a load failure marks every part (the helper cannot
// tell which one is damaged, so a new download fetches them all), an answer clears the marks. The
// lists and the AI model screen then tell what is so.
// Whatever changed is told to every window at once, so no screen goes on calling a model ready
// that has just failed to load (or the other way round).
void note_load(const Host& host, const std::filesystem::path& llm_dir,
               const std::expected<std::string, std::string>& answer) {
  if (!answer && answer.error() != kModelNotLoaded) return;
  bool changed = false;
  for (const auto& part : models::llm_model().parts) {
    auto file = models::locate(llm_dir, part);
    if (!file) continue;
    if (answer)
      changed = models::forget_unloadable(*file) || changed;
    else
      changed = models::mark_unloadable(*file, answer.error()) || changed;
  }
  if (changed) models::announce_state(host, "llm", models::llm_model().id);
}

}  // namespace

Reply get_llm_status(Call&) {
  return json{{"provider", "local-llm"},
              {"engine", "llama-cpp"},
              {"description", "Optional AI notes on this computer, checked against what was said."},
              {"llmModel", models::llm_model().id}};
}

Reply summarize_session(Call& call) {
  const json& request = arg(call.args, 0);
  json entries = request.is_object() && request.contains("entries") ? request["entries"] : json::array();
  const std::string existing = trimmed(field(request, "existingNote"));

  json input = json::object();
  if (!existing.empty()) input["existingNote"] = existing;
  input["entries"] = entries;
  const std::string user = compact(input);
  std::string system = kSummaryInstructions;
  if (!existing.empty()) system += std::string("\n") + kUpdateParagraph;

  json reply = checked_note(call.host, call.shared, system, user, kNoteTokens, existing);
  if (entries.is_array() && reply.contains("summary") && reply["summary"].is_string()) {
    auto checker = note_check(call.shared);
    if (!checker) return reply;
    std::vector<scripture::notes::LogItem> items;
    items.reserve(entries.size());
    for (const json& entry : entries) items.push_back(log_item(entry));
    reply["missingEntries"] =
        scripture::notes::missing((*checker)->finder, items, reply["summary"].get_ref<const std::string&>());
  }
  return reply;
}

Reply transform_compiled_note(Call& call) {
  const json& request = arg(call.args, 0);
  const bool revise = equals_ascii_nocase(field(request, "mode"), "revise");
  const std::string system = scripture::notes::transform_system(revise, field(request, "instructions"));
  const std::string text = field(request, "text");
  return checked_note(call.host, call.shared, system, text, kNoteTokens, text);
}

Reply cancel_ai_note(Call& call) {
  ai_cancel_of(call.shared).cancel();
  return json{{"ok", true}};
}

std::expected<NoteCheckerPtr, std::string> build_note_checker(const std::filesystem::path& bible_db) {
  // The speech worker's matcher: a verse the preacher can be heard quoting is also seen when a
  // note writes it out, in every shipped translation's wording.
  auto matcher = scripture::build_matcher(bible_db.string());
  if (!matcher) return std::unexpected(matcher.error());
  return std::make_shared<const NoteChecker>(NoteChecker{std::move(matcher->finder), std::move(matcher->quotes)});
}

std::expected<NoteCheckerPtr, std::string> note_check(Shared& shared) {
  if (NoteCheckerPtr cached = note_checker_of(shared).with([](NoteCheckerPtr& slot) { return slot; })) return cached;
  auto built = blocking([path = bible_db_of(shared)] { return build_note_checker(path); });
  if (!built) return std::unexpected(built.error());
  if (!*built) return std::unexpected(built->error());
  NoteCheckerPtr checker = std::move(**built);
  note_checker_of(shared).with([&](NoteCheckerPtr& slot) { slot = checker; });
  return checker;
}

json checked_note(const Host& host, Shared& shared, const std::string& system, const std::string& user,
                  std::uint32_t limit, std::string_view rewritten) {
  auto model = models::llm_path(llm_dir_of(shared));
  if (!model) return failure(kNotInstalled);
  // Refused before anything is sent; the console keeps its plain notes either way.
  if (system.size() + user.size() > kMaxNoteInput) return failure(kTooLong);
  if (characters(rewritten) > kMaxRewrittenNote) return failure(kNoteTooLong);

  // Taken before waiting for the helper, so that a cancel also ends a request still queued.
  const std::uint64_t ticket = ai_cancel_of(shared).ticket();
  auto cancelled = [&shared, ticket] { return ai_cancel_of(shared).cancelled(ticket); };
  auto answer =
      ai_helper_of(shared)->with([&](Helper& helper) { return helper.ask(*model, system, user, limit, cancelled); });
  note_load(host, llm_dir_of(shared), answer);
  if (!answer && answer.error() == kModelNotLoaded) return failure(models::unloadable_text(models::llm_model().name));
  if (!answer) return failure(answer.error());

  auto checker = note_check(shared);
  if (!checker) return failure(checker.error());
  const scripture::ReferenceFinder& finder = (*checker)->finder;
  auto note = scripture::notes::repair(finder, (*checker)->index, user, *answer);
  // Bare section titles, or words the source never used, are no note of it.
  if (!note || !scripture::notes::holds_source_content(finder, user, *note)) return failure(kRejected);
  // A reference the notes had is never lost to a rewrite: the model's word is not trusted on it.
  std::string kept = scripture::notes::restore_references(finder, rewritten, *note);
  return json{{"ok", true}, {"summary", kept}, {"text", std::move(kept)}, {"provider", "local-llm"}};
}

}  // namespace app::ai
