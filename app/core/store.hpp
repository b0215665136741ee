#pragma once
// The settings document config.json: an insertion-ordered JSON object over built-in defaults.
//
//   Store store = Store::open(config / "config.json", legacy);
//   store.set("translationId", "eng_kjv");        // saves at once
//   json styles = store.styles();                 // defaults merged with what is stored
//
// Key order: replacing a value keeps its place, a new key goes to the end, and removing a key
// moves the object's last key into the removed key's place.
//
// Threads: a Store is not locked itself; every caller holds the `store` lock of Shared.
// Failures: open never fails. An unreadable file (not JSON, deeper than 64 levels, larger than
// 8 MB, no permission) counts as absent and is copied aside before anything can overwrite it;
// when no copy can be made, nothing is saved over it until the app is restarted. A change that
// would make the document one the next start cannot read (deeper or larger than those limits),
// or the styles too deep to travel in a profile, is refused whole: nothing of it is kept, and
// the caller gets the sentence that says so (what a document already holds beyond a limit is
// not held against a change that adds nothing to it). A failed save writes one line to standard error
// and keeps the change in memory. Each way the store keeps a sentence for the operator
// (`problem`) and hands every change of it to `on_problem`.
//
// Cost: a change costs what it changes, not the size of the document. The store keeps the
// written text of each top-level member (indented as it sits in the file), so a change
// serialises and measures only its own values; the file is that text joined. A bookmark list of
// thousands of entries is not printed again because the position moved, and one entry added to
// or removed from it is neither copied, searched for nor measured against the others.
//
// Writing: the file is written whole. save_unlocked writes it with the store lock released, so
// that what waits for the lock (a verse sent live) never waits for the disk; writes reach the
// file one at a time and in the order of their changes, and a write never puts an older
// document over a newer one.
//
// Only one process may use a settings folder at a time (see instance.hpp): open removes the
// temporary files that a process killed in the middle of a save left behind.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/json_text.hpp"

namespace app {

// The largest settings file read or written, and how deeply it may nest.
inline constexpr std::size_t kMaxSettingsBytes = 8u << 20;
inline constexpr std::size_t kMaxSettingsDepth = kMaxJsonDepth;
// The styles go back to the app inside a profile, itself inside a message
// ({channel, args: [{styles}]}): three levels more than the styles themselves.
inline constexpr std::size_t kMaxStylesDepth = kMaxJsonDepth - 3;
// Nor can the styles be larger than a profile file takes (4 MB, see profiles.hpp), counted as a
// profile carries them (the output section twice), less room for the rest of it (its name,
// stamps and position).
inline constexpr std::size_t kMaxStylesBytes = (4u << 20) - (64u << 10);

struct Store {
  std::filesystem::path path;
  // Changed only through the members below (the text of each member is kept beside it).
  json data = json::object();
  json defaults;
  // Why the settings file could not be read at open, for the whole session.
  std::optional<std::string> read_problem;
  // Why the last save failed; cleared by the next save that works.
  std::optional<std::string> save_problem;
  // Why the last change was refused; cleared by the next change kept that adds or replaces a
  // value (the removal that may follow a refusal leaves it standing).
  std::optional<std::string> refused_problem;
  // Set when the unreadable file could not be copied aside: saving would destroy it.
  bool keep_file = false;
  // Called (with the store lock held) whenever problem() changes.
  std::function<void(const std::optional<std::string>& problem)> on_problem;

  static Store open(std::filesystem::path path, std::optional<std::filesystem::path> legacy);

  std::optional<json> get(std::string_view key) const;
  // A null value removes the key. Saves. Refused with a sentence, nothing changed, when the
  // document would break its limits (see refusal).
  std::expected<void, std::string> set(const std::string& key, json value);
  // Each pair as set() does, with one save at the end; refused whole or applied whole.
  // Save::later keeps the change in memory only, for the next save (or flush, or save_unlocked)
  // to write: for what a later save of the same step follows at once, so that one step writes
  // the file once, and for a change written without the store lock.
  enum class Save { now, later };
  std::expected<void, std::string> apply(const std::vector<std::pair<std::string, json>>& pairs,
                                         Save when = Save::now);
  // One entry appended to, or the entry at `index` removed from, the list stored under `key`:
  // stored and refused as set() of the list so changed would be, the file the same text, but
  // the list's written text is edited rather than printed again (a star click on a list of
  // thousands costs the one entry). Removing answers a sentence when `index` does not hold
  // `entry` (the caller's list is not the stored one), changing nothing.
  std::expected<void, std::string> add_to_list(const std::string& key, json entry, Save when = Save::now);
  std::expected<void, std::string> remove_from_list(const std::string& key, std::size_t index, const json& entry,
                                                    Save when = Save::now);
  // Writes a change kept for later, if any.
  void flush();
  // A write of the whole document made without the store lock (see save_unlocked): taken with
  // the lock held while a change is not on disk yet, written with no lock (`put` answers why
  // it failed, or nothing; it skips a document older than the one on disk), and told back to
  // the store with the lock held again.
  struct Disk;
  struct Write {
    std::shared_ptr<Disk> disk;
    std::filesystem::path path;
    std::string text;
    std::uint64_t change = 0;
    std::optional<std::string> put() const;
  };
  std::optional<Write> pending_write();
  void written(const Write& write, const std::optional<std::string>& error);
  // Why the pairs would be refused (a phrase such as "your settings would be nested more than
  // 64 levels deep, more than the app reads back at its next start"), or nothing. Changes
  // nothing.
  std::optional<std::string> refusal(const std::vector<std::pair<std::string, json>>& pairs) const;
  // Writes data to disk; false when the folder, the write or the rename failed, the document is
  // larger than kMaxSettingsBytes, or the unreadable file must be kept.
  bool save();
  // What the operator should know about the settings file, or nothing.
  std::optional<std::string> problem() const;

  json styles() const;
  // The merged styles document, stored; refused as set() is.
  std::expected<json, std::string> set_styles(const json& patch, Save when = Save::now);
  bool show_short_name() const;
  // The state section over its defaults; sttModel is `stt_model`, the speech model in use as
  // the catalogue reads the stored choice, and llmModel `llm_model`, the catalogue's AI model.
  json app_state(std::string_view stt_model, std::string_view llm_model) const;

 private:
  // What is measured of a member's written form against the limits.
  struct Shape {
    std::size_t size = 0;
    std::size_t depth = 0;       // how deep the value nests
    std::size_t in_profile = 0;  // for the styles: their size as a profile carries them
  };
  // The written form of one top-level member: `  "key": value`. Of a list that has entries,
  // also where each entry's text starts and how many entries are as deep as the list (less its
  // own level), so that one entry is added or removed without the others being looked at.
  struct Member {
    std::string text;
    Shape shape;
    std::vector<std::size_t> starts;
    std::size_t deepest = 0;
  };
  static Member member_of(const std::string& key, const json& value);
  // What data would become with the pairs, as the members it changes (nothing: removed).
  using Overlay = std::map<std::string, std::optional<Member>, std::less<>>;
  using Shapes = std::map<std::string, std::optional<Shape>, std::less<>>;
  Overlay overlay(const std::vector<std::pair<std::string, json>>& pairs) const;
  static Shapes shapes(const Overlay& changes);
  std::size_t text_size(const Shapes& changes) const;
  std::optional<std::string> breach(const Shapes& changes) const;
  const std::map<std::string, Member, std::less<>>& members() const;
  std::string text() const;
  bool write(std::string text);
  // The sentence for a change refused because of `why`, said on standard error and kept as the
  // store's latest problem.
  std::string refuse(const std::string& why);
  // Keeps an edit of the list under `key` that leaves its member so shaped, unless refused.
  std::expected<void, std::string> keep_list(const std::string& key, Shape next, Save when,
                                             const std::function<void()>& edit);
  // After a change is kept: written now, or left for the next save.
  void keep(Save when);
  // Records how the write of `change` went; false when it failed.
  bool settle(std::uint64_t change, const std::optional<std::string>& error);
  Disk& disk();
  void tell(const std::optional<std::string>& before);
  friend std::unique_lock<std::mutex> hold_writes(Store& store);

  // The members' text, built on first use after open or a save of the whole document.
  mutable std::map<std::string, Member, std::less<>> members_;
  mutable bool members_built_ = false;
  bool unwritten_ = false;
  // Changes kept so far, counted; the latest one told back from a write.
  std::uint64_t change_ = 0;
  std::uint64_t settled_ = 0;
  std::shared_ptr<Disk> disk_;
};

// Puts every change the store holds on disk, taking the store lock only to read the document
// and to record the outcome: the write itself holds none. Returns once the change is on disk
// (or its write failed, which the store tells as any failed save).
void save_unlocked(Guarded<Store>& store);

// The built-in defaults document {styles, state}.
const json& default_settings();

// Merges a styles patch over a base, one level deep for the six style parts.
json merge_sections(const json& base, const json& patch);

// Removes `key` from an object, moving its last member into the removed member's place.
void remove_key(json& object, std::string_view key);

// The pretty-printed text written to config.json.
std::string settings_text(const json& data);

// Every styles change goes this way: `write` runs under the store lock and answers the styles
// document to tell, or the refusal; "styles-changed" with that document then goes to each of
// "main", "live", "virtual" and "ndi" that exists. Both happen on the ordered queue, so the
// last document every window was told is the stored one, whichever channels wrote at once.
// `write` keeps its change in memory (Store::Save::later), so that no disk write sits on the
// queue the live sends share: the caller puts it on disk afterwards with save_unlocked, or, in
// an arm of an `ordered` row, with a before_reply that does. Waits for the queue; never called
// with a lock held.
using StylesWrite = std::function<std::expected<json, std::string>(Store&)>;
std::expected<json, std::string> write_styles(Host& host, Shared& shared, const StylesWrite& write);
// The patch merged over the stored styles (Store::set_styles, kept for later), so stored and told.
std::expected<json, std::string> write_styles(Host& host, Shared& shared, const json& patch);

// The arms of core/channels.cpp: "get-styles", "set-styles" (sends "styles-changed" to every
// window that shows styles), "get-app-state", "set-app-state" (both setters reject a refused
// change with its sentence), "change-bookmark" ({add: entry} or {remove: index, entry}: one
// bookmark added at the end of, or removed from, the stored list; {ok} or the refusal's
// sentence), and "get-settings-status"
// ({ok, message}: whether settings are read and saved, else the sentence for the operator; the
// event "settings-problem" {message} tells the console of every change).
Reply get_styles(Call& call);
Reply set_styles(Call& call);
Reply get_app_state(Call& call);
Reply set_app_state(Call& call);
Reply change_bookmark(Call& call);
Reply get_settings_status(Call& call);

}  // namespace app
