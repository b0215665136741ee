#include "bible/download.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "bible/bible.hpp"
#include "bible/catalog.hpp"
#include "bible/shared_part.hpp"
#include "net/pace.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoCatalog = "This build has no online Bible catalogue.";
constexpr int kFreeNames = 1000;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The last segment of a URL path, still percent-encoded; empty for a path ending in "/".
std::string last_segment(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A name of its own for each download, beside the target, that no refresh takes for a Bible.
fs::path temporary_path(const fs::path& target) {
  std::random_device seed;
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(seed()));
  return target.parent_path() / (target.stem().string() + "." + tag + ".db.download");
}

// Marks a target as being downloaded for as long as the object lives.
class Claim {
 public:
  Claim(Shared& shared, fs::path target) : shared_(shared), target_(std::move(target)) {
    held_ = bible_downloads_of(shared_).with([&](std::set<fs::path>& running) { return running.insert(target_).second; });
  }
  ~Claim() {
    if (held_) bible_downloads_of(shared_).with([&](std::set<fs::path>& running) { running.erase(target_); });
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  explicit operator bool() const { return held_; }

 private:
  Shared& shared_;
  fs::path target_;
  bool held_ = false;
};

void send(Host& host, const json& event) {
  if (!host.emit_all) return;
  try {
    host.emit_all("bible-download-progress", event);
  } catch (...) {
    // A progress event that cannot be sent never stops the download.
  }
}

json progress(const json& translation_id, const std::string& file_name, std::uint64_t received, std::uint64_t total,
              json percent, std::string_view status) {
  json event = json::object();
  event["translationId"] = translation_id;
  event["fileName"] = file_name;
  event["received"] = received;
  event["total"] = total;
  event["percent"] = std::move(percent);
  event["status"] = std::string(status);
  return event;
}

// Moves `from` to `to` unless `to` exists. false when it exists; the error text otherwise.
std::expected<bool, std::string> move_if_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno_text(errno));
  // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  return std::unexpected(errno_text(errno));
}

// The ids of the translations a Bible file holds; none when it cannot be read.
std::vector<std::string> translation_ids(const fs::path& file) {
  std::vector<std::string> ids;
  auto translations = read_translations(file, "installed");
  if (!translations) return ids;
  for (const Translation& t : *translations) ids.push_back(t.id);
  return ids;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether the new file may take the place of the one at `target`: only as an update of the
// requested translation, and only when every translation of the old file is in the new one,
// so that nothing installed vanishes.
bool may_replace(const fs::path& target, const std::vector<std::string>& incoming, const json& translation_id) {
  if (!translation_id.is_string()) return false;
  std::vector<std::string> present = translation_ids(target);
  if (!contains(present, translation_id.get<std::string>())) return false;
  return std::all_of(present.begin(), present.end(), [&](const std::string& id) { return contains(incoming, id); });
}

// The refusal of a file holding translations already installed from another file (or built
// in): installing it would leave their copies in it unused, or, for a file whose name sorts
// first, change their text. `replaced` is the file the download takes the place of, whose
// own translations it may bring again.
std::optional<std::string> already_installed(const Library& library, const std::vector<std::string>& incoming,
                                             const std::optional<fs::path>& replaced) {
  std::vector<std::string> found;
  for (const std::string& id : incoming) {
    auto t = std::find_if(library.translations.begin(), library.translations.end(),
                          [&](const Translation& x) { return x.id == id; });
    if (t == library.translations.end()) continue;
    std::error_code ec;
    if (replaced && t->source != "builtin" && (t->path == *replaced || fs::equivalent(t->path, *replaced, ec))) continue;
    std::string where = t->source == "builtin" ? "built in" : "installed from " + file_name_text(t->path).value_or("");
    found.push_back(id + " (" + where + ")");
  }
  if (found.empty()) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < found.size(); ++i) list += (i == 0 ? "" : ", ") + found[i];
  return std::string("The downloaded file holds ") + (found.size() == 1 ? "a translation" : "translations") +
         " already on this computer: " + list +
         ". A download never changes the text of an installed translation, so nothing was installed.";
}

// Puts the checked file in place: at the target when it is free or may be replaced (an
// update), else at the first free "name-N" beside it, so that a download never replaces a
// file holding other translations.
std::expected<fs::path, std::string> install(const fs::path& temp, const fs::path& target, bool replace) {
  std::error_code ec;
  bool taken = fs::exists(fs::symlink_status(target, ec));
  if (taken && replace) {
    fs::rename(temp, target, ec);
    if (ec) return std::unexpected(ec.message());
    return target;
  }
  if (!taken) {
    auto moved = move_if_free(temp, target);
    if (!moved) return std::unexpected(moved.error());
    if (*moved) return target;
  }
  std::string stem = target.stem().string();
  std::string extension = target.extension().string();
  for (int n = 2; n <= kFreeNames; ++n) {
    fs::path candidate = target.parent_path() / (stem + "-" + std::to_string(n) + extension);
    auto moved = move_if_free(temp, candidate);
    if (!moved) return std::unexpected(moved.error());
    if (*moved) return candidate;
  }
  return std::unexpected("There is no free file name left for " + target.filename().string() + ".");
}

// The parser's own words mean nothing to the operator; a reply too large or too deep to read
// says so after the sentence.
std::string catalogue_refusal(const JsonRefusal& refusal) {
  std::string sentence(kNotACatalogue);
  if (refusal.kind != JsonRefusal::Kind::invalid) sentence += " " + refusal.sentence;
  return sentence;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

json fetch_catalog(Shared& shared, const CatalogSettings& settings) {
  auto url = remote_catalog_url();
  if (!url) return catalog_failure(std::nullopt, kNoCatalog);
  auto reply = net::get_json(*url, settings.limits);
  if (!reply) return catalog_failure(*url, reply.error());
  if (reply->status < 200 || reply->status > 299) {
    return catalog_failure(*url, "Catalog request failed (" + std::to_string(reply->status) + ")");
  }
  if (!reply->body) return catalog_failure(*url, catalogue_refusal(reply->body.error()));
  return library_of(shared).with(
      [&](Library& library) { return catalog_result(library, *url, std::move(*reply->body)); });
}

Reply download_bible(Host& host, Shared& shared, const json& request, const BibleDownloadSettings& settings) {
  auto url = opt_field(request, "url");
  if (!url || url->empty()) return std::unexpected(std::string("Download URL is missing."));
  json translation_id = nullptr;
  if (request.is_object() && request.contains("translationId")) translation_id = request["translationId"];
  auto parsed = net::parse_url(*url);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->scheme != "https") {
    return std::unexpected("Only https addresses can be used (this one is " + parsed->scheme + ").");
  }
  std::string wanted = field(request, "fileName");
  if (wanted.empty()) wanted = last_segment(parsed->path);

  fs::path target = library_of(shared).with([&](Library& library) { return download_target(library, wanted); });
  std::string file_name = file_name_text(target).value_or("");
  Claim claim(shared, target);
  if (!claim) return std::unexpected(file_name + " is already being downloaded.");
  fs::path temp = temporary_path(target);

  send(host, progress(translation_id, file_name, 0, 0, 0, "starting"));
  net::Download job;
  job.url = *url;
  job.file = temp;
  job.exclusive = true;
  job.max_bytes = settings.max_bytes;
  job.limits = settings.limits;
  net::ProgressPace pace;
  job.progress = [&](std::uint64_t received, std::uint64_t total) {
    std::optional<std::uint64_t> percent;
    if (total > 0) percent = std::min<std::uint64_t>(received * 100 / total, 100);
    if (!pace.due(percent)) return;
    send(host, progress(translation_id, file_name, received, total, percent ? json(*percent) : json(nullptr),
                        "downloading"));
  };
  auto done = net::download(job);  // removes its file on failure
  if (!done) return std::unexpected(done.error());

  if (!is_valid_bible(temp)) {
    remove_quietly(temp);
    return std::unexpected(std::string("Downloaded file is not a valid Bible database"));
  }
  // A server that answers with another Bible than the one asked for installs nothing.
  std::vector<std::string> incoming = translation_ids(temp);
  if (translation_id.is_string() && !contains(incoming, translation_id.get<std::string>())) {
    remove_quietly(temp);
    return std::unexpected("The downloaded file does not hold the translation " + translation_id.get<std::string>() +
                           "; nothing was installed.");
  }
  // Against the folder as it is now, files put there by hand since the last look included.
  if (auto refreshed = refresh_library(shared); !refreshed) {
    remove_quietly(temp);
    return std::unexpected(refreshed.error());
  }
  std::error_code ec;
  bool replace = fs::exists(fs::symlink_status(target, ec)) && may_replace(target, incoming, translation_id);
  auto refused = library_of(shared).with([&](Library& library) {
    return already_installed(library, incoming, replace ? std::optional<fs::path>(target) : std::nullopt);
  });
  if (refused) {
    remove_quietly(temp);
    return std::unexpected(*refused);
  }
  // No lock needed: every move into place is exclusive, and only this download uses `target`.
  auto installed = install(temp, target, replace);
  if (!installed) {
    // Nothing else will ever use this download's own file; leaving it would only collect clutter.
    remove_quietly(temp);
    return std::unexpected(installed.error());
  }
  if (auto refreshed = refresh_library(shared); !refreshed) return std::unexpected(refreshed.error());

  std::string installed_name = file_name_text(*installed).value_or("");
  send(host, progress(translation_id, installed_name, done->received, std::max(done->received, done->total), 100,
                      "complete"));
  json reply = json::object();
  reply["ok"] = true;
  reply["fileName"] = installed_name;
  reply["path"] = installed->string();
  reply["translationId"] = translation_id;
  return reply;
}

}  // namespace app
