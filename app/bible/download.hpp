#pragma once
// The network side of the Bibles tab: the online catalogue and the download that installs a
// Bible file into the user Bibles folder.
//
//   json catalog = fetch_catalog(shared);                 // never fails: {online: false, message}
//   auto reply = download_bible(host, shared, request);   // {ok, fileName, path, translationId}
//
// A download streams into a temporary file of its own beside the target (a unique name ending
// ".download", created exclusively, invisible to every refresh), opens it like every user file
// (read-only, defensively) to check it is a Bible database holding the requested translation,
// and only then moves it into place. A file already there is replaced only when it holds the
// requested translation and the new file holds all of its translations; otherwise the download
// goes to a free name ("name-2.db"). Progress goes to every window as "bible-download-progress":
// "starting", "downloading" on each whole percent (without a size: at most four a second),
// "complete".
//
// Threads: both block their caller (a channel task) for the whole transfer and take the library
// lock only briefly, never across the network.
#include <chrono>
#include <optional>
#include <string>

#include "core/channel.hpp"
#include "core/host.hpp"
#include "core/json.hpp"
#include "net/http.hpp"

namespace app {

struct Shared;

struct CatalogSettings {
  // The page draws the local lists first; a catalogue that does not answer in time is offline.
  // about 10 s to connect (the layer's default) and 20 s in all.
  net::Limits limits = [] {
    net::Limits l;
    l.total = std::chrono::seconds(20);
    return l;
  }();
};

struct BibleDownloadSettings {
  std::uint64_t max_bytes = net::kDownloadCap;
  net::Limits limits;  // no total limit: large files on slow links finish
};

// "get-remote-bible-catalog": the catalogue at remote_catalog_url(), marked against the library.
json fetch_catalog(Shared& shared, const CatalogSettings& settings = {});

// "download-bible" with the request {url, fileName, translationId}.
Reply download_bible(Host& host, Shared& shared, const json& request, const BibleDownloadSettings& settings = {});

}  // namespace app
