#pragma once
// AI session notes: "summarize-session" writes or extends notes from new log entries,
// "transform-compiled-note" summarises or revises a notes text, and "get-llm-status" describes
// the local AI. Every answer of the helper is checked against the text it was written from,
// repaired where it cites or quotes what is not there, and discarded when it cannot be repaired.
// Without the AI model both note channels say so at once and start nothing.
//
// The channels never reject: every failure is a reply {ok: false, error}.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "scripture/quote.hpp"
#include "scripture/reference.hpp"

namespace app {
struct Shared;
}

namespace app::ai {

// What every note is checked with: the speech worker's matcher (scripture::build_matcher), the
// reference finder over the canon of "eng_kjv" and the quotation index of every shipped
// translation. Never changes once built.
struct NoteChecker {
  scripture::ReferenceFinder finder;
  scripture::QuoteIndex index;
};
using NoteCheckerPtr = std::shared_ptr<const NoteChecker>;

inline constexpr std::uint32_t kNoteTokens = 900;
// Text beyond this (system and user messages together) is not sent: it would not be answered
// within the deadline on an ordinary computer.
inline constexpr std::size_t kMaxNoteInput = 64 * 1024;
// A note that must come back whole (the notes being updated or revised) is refused beyond this
// many characters: a longer one would not fit into the answer's kNoteTokens and would come back
// cut. English text runs at about four characters a token; three leaves room for references.
inline constexpr std::size_t kMaxRewrittenNote = kNoteTokens * 3;

extern const char* const kSummaryInstructions;
extern const char* const kUpdateParagraph;

// Reads the shipped database; fails with the database library's text.
std::expected<NoteCheckerPtr, std::string> build_note_checker(const std::filesystem::path& bible_db);

// The checker cached in `Shared::note_checker`, built on the blocking pool on first use. Calls that
// find it missing at the same moment each build one; the last stored stays. A failed build is not
// stored.
std::expected<NoteCheckerPtr, std::string> note_check(Shared& shared);

// Asks the helper and checks its answer against `user`: one reply of the notes channels.
// `rewritten` is the part of the input the answer must hold again in full (the notes being
// updated or revised); it is refused before the helper is asked when it cannot fit the answer.
// A load failure of the model, or a load after one, is told to every window through `host`.
json checked_note(const Host& host, Shared& shared, const std::string& system, const std::string& user,
                  std::uint32_t limit, std::string_view rewritten = {});

// The arms of ai/channels.cpp: "get-llm-status", "summarize-session", "transform-compiled-note",
// "cancel-ai-note" (ends the AI note requests made so far; the next one starts a fresh helper).
Reply get_llm_status(Call& call);
Reply summarize_session(Call& call);
Reply transform_compiled_note(Call& call);
Reply cancel_ai_note(Call& call);

}  // namespace app::ai
