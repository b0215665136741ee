/*
 * Serves the page's requests about saved profiles: each handler turns the call's arguments into
 * work on the shared profile library and the outcome into a JSON reply. The table at the end binds
 * channel names to handlers, and profile_channels() hands it out. Loading and importing give the
 * library a check that measures the document against the settings store, so a profile that does
 * not fit is refused before anything is saved or returned. Importing over an existing profile
 * takes two calls, joined by a token the library holds in between.
 */
#include "profiles/channels.hpp"

#include <utility>

#include "core/host.hpp"
#include "core/shared_part.hpp"
#include "core/store.hpp"
#include "profiles/fit.hpp"
#include "profiles/profiles.hpp"
#include "profiles/shared_part.hpp"

namespace app {
namespace {

const std::vector<Host::FileFilter> kJson = {{"JSON", {"json"}}};
const std::vector<Host::FileFilter> kImages = {{"Images", {"jpg", "jpeg", "png", "webp", "gif"}}};

json canceled() { return json{{"ok", false}, {"canceled", true}}; }

// Empty both when the host offers no file picker and when the picker returns no path; the callers
// answer either with canceled().
std::optional<std::filesystem::path> pick(Call& call, const std::string& title, const std::vector<Host::FileFilter>& filters) {
  if (!call.host.pick_file) return std::nullopt;
  return call.host.pick_file(call.window, title, filters);
}

Reply list_profiles(Call& call) { return json(profiles_of(call.shared).list()); }

Reply list_profile_summaries(Call& call) { return profiles_of(call.shared).summaries(); }

// A profile that cannot be applied in full is not handed to the console at all.
Profiles::Check misfit(Call& call) {
  // The check keeps a reference to the call, so it must not outlive the handler that made it. The
  // store lock is taken inside, for the length of one measurement, because profile_misfit expects
  // its caller to hold it.
  return [&call](const json& profile) {
    return store_of(call.shared).with([&](Store& store) { return profile_misfit(profile, store); });
  };
}

Reply load_profile(Call& call) {
  auto document = profiles_of(call.shared).load(text(call.args, 0), misfit(call));
  if (!document) return json{{"ok", false}, {"error", document.error()}};
  return *document;
}

Reply save_profile(Call& call) { return profiles_of(call.shared).save(arg(call.args, 0)); }

Reply delete_profile(Call& call) {
  if (auto done = profiles_of(call.shared).remove(text(call.args, 0)); !done) return std::unexpected(done.error());
  return json{{"ok", true}};
}

// Without arguments: the open-file dialog, then the import. When a profile of the same name
// exists the reply asks first ({ok: false, exists: true, name, token}); the page answers with
// {replace: token} to go ahead with that same file.
Reply import_profile(Call& call) {
  Profiles& profiles = profiles_of(call.shared);
  const json& request = arg(call.args, 0);
  Profiles::Check check = misfit(call);
  if (request.is_object() && request.contains("replace")) {
    // Taking the held file uses up its token, so a second confirmation with the same token ends in
    // the error below.
    auto held = profiles.take_import(field(request, "replace"));
    if (!held) return std::unexpected(std::string("The import to confirm is no longer waiting; import the file again."));
    // Only the path was held, so the file is read, parsed and checked again here.
    return profiles.import_from(*held, true, check);
  }
  auto chosen = pick(call, "Import profile", kJson);
  if (!chosen) return canceled();
  auto imported = profiles.import_from(*chosen, false, check);
  if (!imported) return imported;
  // Only the name-collision reply carries `exists`; after a finished import the default false
  // applies and no path is held.
  if (imported->value("exists", false)) (*imported)["token"] = profiles.hold_import(*chosen);
  return imported;
}

Reply export_profile(Call& call) {
  std::string name = text(call.args, 0);
  Profiles& profiles = profiles_of(call.shared);
  if (!call.host.save_file) return canceled();
  auto chosen = call.host.save_file(call.window, "Export profile", profiles.export_file_name(name), kJson);
  if (!chosen) return canceled();
  if (auto done = profiles.export_to(name, *chosen); !done) return std::unexpected(done.error());
  return json{{"ok", true}, {"filePath", chosen->string()}};
}

Reply pick_background_image(Call& call) {
  auto chosen = pick(call, "Choose background image", kImages);
  if (!chosen) return canceled();
  auto copy = profiles_of(call.shared).store_background(*chosen);
  if (!copy) return std::unexpected(copy.error());
  // The styles point at the library's own copy, so the background does not depend on the file the
  // operator chose staying where it was.
  auto styles = write_styles(call.host, call.shared, json{{"background", {{"imagePath", copy->string()}}}});
  if (!styles) return std::unexpected(styles.error());
  save_unlocked(store_of(call.shared));
  return json{{"ok", true}, {"path", copy->string()}};
}

constexpr Channel kChannels[] = {
    {"list-profiles", list_profiles},
    {"list-profile-summaries", list_profile_summaries},
    {"load-profile", load_profile},
    {"save-profile", save_profile},
    {"delete-profile", delete_profile},
    {"import-profile", import_profile},
    {"export-profile", export_profile},
    {"pick-background-image", pick_background_image},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the life of the
// program.
std::span<const Channel> profile_channels() { return kChannels; }

}  // namespace app
