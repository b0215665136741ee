// The catalogue fetch and Bible downloads against the local HTTPS test server.
#include "bible/download.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "bible/catalog.hpp"
#include "wiring/shared.hpp"
#include "fake_host.hpp"
#include "files.hpp"
#include "fixture.hpp"
#include "https_server.hpp"

namespace {

namespace fs = std::filesystem;
using app::json;
using namespace std::chrono_literals;

using test::server;

using test::read_file;

// Runs real Bible downloads and catalogue fetches over HTTPS against a local server, then checks
// the reply, the progress events, the files left in the user's folder and the list the library
// gives. A test usually puts a small database on the server with serve_bible, calls download,
// which blocks until the transfer has ended, and then reads events(), files() and ids(). The fake
// host collects the events and `shared` holds the library, so both carry over from one download to
// the next within a test. The folder, host and library belong to one test, while the server and
// the environment variables are shared by the whole process.
class DownloadTest : public testing::Test {
 protected:
  fixture::TempDir dir;
  fs::path shipped = dir.path / "resources" / "bible.db";
  fs::path user = dir.path / "Documents" / "SelvaneBibles";
  test::FakeHost fake;
  app::Shared shared;
  app::BibleDownloadSettings quick;

  // The order matters: the shipped file must exist before the library is opened on it, and the
  // library must be in `shared` before a download can use it. The server's own CA file is set
  // first so that its certificate can be verified.
  void SetUp() override {
    app::net::set_test_ca_file(server().ca_file);
    fixture::bible(shipped, "INSERT INTO Translation VALUES ('eng_kjv', 'King James Version', 'KJV');");
    auto library = app::Library::open(shipped, user);
    ASSERT_TRUE(library) << library.error();
    shared.library.unlocked() = std::move(*library);
    // Keeps the stalling tests short. The expected error text in the failure table says "2
    // seconds" because of this value, so the two change together.
    quick.limits.stall = 2s;
  }

  // A Bible file made here and put on the server under `name`.
  void serve_bible(const std::string& name, const std::string& rows) {
    // Made outside the user's folder, so that the source file is neither counted by files() nor
    // found by the library.
    fs::path made = dir.path / "made" / name;
    // The fixture runs CREATE TABLE, which fails on a database that already has the tables, so a
    // file of the same name must go first. Removing a missing file is no error.
    fs::remove(made);
    fixture::bible(made, rows);
    server().put(name, read_file(made));
  }

  app::Reply download(json request) { return app::download_bible(fake.host, shared, request, quick); }

  std::vector<json> events() {
    std::vector<json> out;
    for (auto& e : fake.emitted("*", "bible-download-progress")) out.push_back(e.payload);
    return out;
  }

  // Directory order is unspecified, so the names are sorted to allow comparison with a fixed list.
  // Hidden leftovers such as temporary downloads are counted too, which is what lets the tests
  // prove that none remain. The folder must exist, or the iterator throws.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(user)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One translation with the single verse John 11:35.
  static std::string rows(const std::string& id, const std::string& text) {
    // The values are pasted into the SQL as they are, so they must not contain a single quote.
    // Each statement ends in a semicolon, so the results of two calls can be joined to make one
    // file with two translations.
    return "INSERT INTO Translation VALUES ('" + id + "', '" + id + "', '" + id + "');"
           "INSERT INTO Book VALUES ('JHN', '" + id + "', 'John', 43, 21);"
           "INSERT INTO ChapterVerse VALUES ('" + id + "', 'JHN', 11, 35, '" + text + "');";
  }

  // John 11:35 of the translation as the library reads it, or why it cannot.
  static std::string verse_text(app::Library& library, const std::string& id) {
    // An error is returned as if it were the text, so a failed comparison prints the reason. On
    // success the chapter must hold at least one verse, since the first is read without a check.
    auto chapter = app::get_chapter(library, json::array({id, "JHN", 11}));
    return chapter ? (*chapter)[0]["text"].get<std::string>() : chapter.error();
  }
  std::string text(const std::string& id) {
    return shared.library.with([&](app::Library& l) { return verse_text(l, id); });
  }

  std::vector<std::string> ids() {
    return shared.library.with([](app::Library& l) {
      std::vector<std::string> out;
      for (auto& t : l.translations) out.push_back(t.id);
      return out;
    });
  }
};

TEST_F(DownloadTest, ADownloadIsInstalledListedAndReportedOnEachWholePercent) {
  // Big enough to arrive in several chunks.
  std::string rows = "BEGIN; INSERT INTO Translation VALUES ('eng_asv', 'American Standard Version', 'ASV');";
  // 400 verses of 200 letters make at least 80,000 bytes of text. The surrounding BEGIN and COMMIT
  // put them in one transaction instead of 400 separate ones.
  for (int i = 0; i < 400; ++i) {
    rows += "INSERT INTO ChapterVerse VALUES ('eng_asv', 'GEN', 1, " + std::to_string(i) + ", '" + std::string(200, 'v') + "');";
  }
  rows += "COMMIT;";
  serve_bible("asv-file.db", rows);
  std::uint64_t size = fs::file_size(server().root / "asv-file.db");

  auto reply = download({{"url", server().url("/files/asv-file.db")}, {"fileName", "asv.db"}, {"translationId", "eng_asv"}});
  ASSERT_TRUE(reply) << reply.error();
  // Comparing the dumped text also fixes the order of the keys and the type of each value, not
  // just their content.
  EXPECT_EQ(reply->dump(), json({{"ok", true}, {"fileName", "asv.db"}, {"path", (user / "asv.db").string()},
                                 {"translationId", "eng_asv"}})
                               .dump());
  EXPECT_EQ(files(), (std::vector<std::string>{"asv.db"}));  // no temporary file left
  EXPECT_EQ(ids(), (std::vector<std::string>{"eng_kjv", "eng_asv"}));

  auto sent = events();
  // One "starting", at least one "downloading" and one "complete". Without this check the loop
  // below could pass without looking at anything.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front().dump(), R"({"translationId":"eng_asv","fileName":"asv.db","received":0,"total":0,"percent":0,"status":"starting"})");
  EXPECT_EQ(sent.back().dump(), R"({"translationId":"eng_asv","fileName":"asv.db","received":)" + std::to_string(size) +
                                    R"(,"total":)" + std::to_string(size) + R"(,"percent":100,"status":"complete"})");
  // Starts after "starting" and stops before "complete", which were compared in full above.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i]["status"], "downloading");
    EXPECT_EQ(sent[i]["total"], size);
    // Whole percents are rounded down: 16384 bytes of 90112 are 18.18 percent and are reported as
    // 18.
    EXPECT_EQ(sent[i]["percent"], sent[i]["received"].get<std::uint64_t>() * 100 / size);
    // The first "downloading" event is not compared with the one before it: "starting" already
    // says 0 percent, and a small first chunk may round down to 0 as well.
    if (i > 1) {
      EXPECT_GT(sent[i]["percent"], sent[i - 1]["percent"]) << "one event per whole percent";
    }
  }
}

TEST_F(DownloadTest, ABodyInManyPiecesWithoutALengthSendsAFewEventsASecond) {
  serve_bible("many.db", "INSERT INTO Translation VALUES ('eng_m', 'Many', 'M');");
  const auto started = std::chrono::steady_clock::now();
  // No file name is given, so it comes from the path of the address, without the query: the file
  // is installed as many.db.
  auto reply = download({{"url", server().url("/chunked/many.db?pieces=150")}, {"translationId", "eng_m"}});
  ASSERT_TRUE(reply) << reply.error();
  // Dividing two durations gives a whole number, rounded down. The clock covers the entire call,
  // so the count is never less than the quarters the transfer itself took.
  const auto quarters = (std::chrono::steady_clock::now() - started) / 250ms;
  auto sent = events();
  ASSERT_GE(sent.size(), 3u);
  std::size_t downloading = 0;
  for (const json& e : sent) downloading += e["status"] == "downloading";
  // One per piece would be 150; the first and then one per 250 ms, whatever the machine's load.
  EXPECT_GE(downloading, 1u);
  // The limit grows with the time taken, so a slow machine does not fail the test. After 600 ms
  // there are 2 full quarters: events at 0, 250 and 500 ms make 3, and the limit of 4 leaves one
  // to spare.
  EXPECT_LE(downloading, static_cast<std::size_t>(quarters) + 2) << quarters << " quarters of a second";
  EXPECT_EQ(sent.back()["status"], "complete");
  EXPECT_EQ(sent.back()["received"], fs::file_size(user / "many.db"));
}

TEST_F(DownloadTest, WithoutALengthTheProgressHasNoPercentUntilComplete) {
  serve_bible("web.db", "INSERT INTO Translation VALUES ('eng_web', 'World English Bible', 'WEB');");
  auto reply = download({{"url", server().url("/chunked/web.db")}});
  ASSERT_TRUE(reply) << reply.error();
  // The request named no translation, and the reply still carries the key, with null as its value.
  EXPECT_EQ((*reply)["translationId"], nullptr);
  auto sent = events();
  ASSERT_GE(sent.size(), 3u);
  // While the length is unknown, the total is 0 and the percent is null rather than 0, so a
  // listener can tell "unknown" from "nothing yet".
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i]["percent"], nullptr);
    EXPECT_EQ(sent[i]["total"], 0);
  }
  // Once the body has ended its length is known, so the last event gives the received count as the
  // total.
  EXPECT_EQ(sent.back()["total"], sent.back()["received"]);
  EXPECT_EQ(sent.back()["percent"], 100);
}

TEST_F(DownloadTest, NamesComeFromTheFileNameOrTheAddressAndStayInTheFolder) {
  // The three files hold different translations on purpose: a second copy of an installed one
  // would be refused, and the names could not be checked.
  serve_bible("My Bible", "INSERT INTO Translation VALUES ('eng_a', 'A', 'A');");
  serve_bible("b.db", "INSERT INTO Translation VALUES ('eng_b', 'B', 'B');");
  serve_bible("c.db", "INSERT INTO Translation VALUES ('eng_c', 'C', 'C');");
  ASSERT_TRUE(download({{"url", server().url("/files/My%20Bible")}}));
  ASSERT_TRUE(download({{"url", server().url("/files/any/?file=b.db")}}));
  ASSERT_TRUE(download({{"url", server().url("/files/c.db")}, {"fileName", "../../evil name.db"}}));
  // The percent sign of "My%20Bible" is replaced, not decoded, and .db is added, giving
  // My_20Bible.db. A path ending in a slash has no last part, so bible.db is used and the query is
  // ignored. Of "../../evil name.db" only the last part stays, with the space replaced.
  EXPECT_EQ(files(), (std::vector<std::string>{"My_20Bible.db", "bible.db", "evil_name.db"}));
  // Two levels above the user's folder is the test's own folder, which is where "../../" would
  // have put the file.
  EXPECT_FALSE(fs::exists(dir.path / "evil name.db"));
}

TEST_F(DownloadTest, AFailedDownloadLeavesNoFileAndSendsNoFurtherEvent) {
  // This page arrives complete and with a success status, so only the check of its content can
  // refuse it.
  server().put("error.html", "<html><body>Sorry, this file has moved.</body></html>");
  // A valid Bible, so the cases that serve it in part, stall it or redirect it can fail only
  // because of the transfer.
  serve_bible("half.db", "INSERT INTO Translation VALUES ('eng_h', 'Half', 'H');");
  struct Case {
    json request;
    std::string error;
    // Whether a "starting" event is expected. The first four requests are refused for their
    // address before anything is sent; the others fail after the download has been announced.
    bool started;
  };
  const Case cases[] = {
      {json::object(), "Download URL is missing.", false},
      {{{"url", 42}}, "Download URL is missing.", false},
      {{{"url", "file:///etc/passwd"}}, "Only https addresses can be used (this one is file).", false},
      {{{"url", "ht tp://x"}}, "Not a valid web address: Bad scheme.", false},
      {{{"url", server().url("/files/error.html")}}, "Downloaded file is not a valid Bible database", true},
      {{{"url", server().url("/status/404")}}, "Download failed (404)", true},
      {{{"url", server().url("/short/half.db")}}, "Download incomplete", true},
      {{{"url", server().url("/stall/half.db")}},
       "The transfer from 127.0.0.1 stalled: less than 1 byte a second arrived for 2 seconds.", true},
      {{{"url", server().url("/redirect-http/files/half.db")}},
       "127.0.0.1 redirected to an address that is not https; it was not followed.", true},
  };
  for (const Case& c : cases) {
    // The host keeps events from earlier cases, which would make a request refused at once look as
    // if it had started.
    fake.events.clear();
    auto reply = download(c.request);
    ASSERT_FALSE(reply) << c.request.dump();
    EXPECT_EQ(reply.error(), c.error) << c.request.dump();
    // An empty folder means that the partly written temporary file was removed as well.
    EXPECT_EQ(files(), std::vector<std::string>{}) << c.request.dump();
    auto sent = events();
    EXPECT_EQ(!sent.empty(), c.started) << c.request.dump();
    for (const json& e : sent) EXPECT_NE(e["status"], "complete") << c.request.dump();
  }
  EXPECT_EQ(ids(), (std::vector<std::string>{"eng_kjv"}));
}

TEST_F(DownloadTest, AFileHoldingOtherTranslationsIsNeverReplaced) {
  // Written straight into the folder after the library was opened, as if the user had copied it
  // there.
  fixture::bible(user / "asv.db", "INSERT INTO Translation VALUES ('eng_other', 'Someone Else', 'SE');");
  serve_bible("asv1.db", "INSERT INTO Translation VALUES ('eng_asv', 'ASV first', 'ASV');");
  serve_bible("asv2.db", "INSERT INTO Translation VALUES ('eng_asv', 'ASV second', 'ASV');");

  auto first = download({{"url", server().url("/files/asv1.db")}, {"fileName", "asv.db"}, {"translationId", "eng_asv"}});
  ASSERT_TRUE(first) << first.error();
  // asv.db is taken by eng_other, so the download goes to the next free name. The reply and the
  // last event both give the name really used, not the one asked for.
  EXPECT_EQ((*first)["fileName"], "asv-2.db");
  EXPECT_EQ(events().back()["fileName"], "asv-2.db");
  // Without an id nothing tells that the file there is the same translation: beside it, the
  // download would hold a second copy of eng_asv.
  auto anonymous = download({{"url", server().url("/files/asv1.db")}, {"fileName", "asv-2.db"}});
  ASSERT_FALSE(anonymous);
  EXPECT_NE(anonymous.error().find("eng_asv (installed from asv-2.db)"), std::string::npos) << anonymous.error();

  // The same translation again is an update of its own file.
  auto update = download({{"url", server().url("/files/asv2.db")}, {"fileName", "asv-2.db"}, {"translationId", "eng_asv"}});
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ((*update)["fileName"], "asv-2.db");
  // In this sorted list asv-2.db comes before asv.db, because a hyphen sorts before a full stop.
  EXPECT_EQ(files(), (std::vector<std::string>{"asv-2.db", "asv.db"}));
  auto names = shared.library.with([](app::Library& l) {
    std::vector<std::string> out;
    for (auto& t : l.translations) out.push_back(t.english_name);
    return out;
  });
  // The names are compared because the id eng_asv is the same before and after the update; only
  // "ASV second" shows that the new content is in use. "Someone Else" was never downloaded, so its
  // presence shows that the list also took in the file added by hand.
  EXPECT_EQ(names, (std::vector<std::string>{"King James Version", "ASV second", "Someone Else"}));
}

TEST_F(DownloadTest, AFileWithoutTheTranslationAskedForIsRefusedAndNoInstalledTranslationIsLost) {
  fixture::bible(user / "asv.db", "INSERT INTO Translation VALUES ('eng_asv', 'ASV', 'ASV');");
  fixture::bible(user / "pair.db",
                 "INSERT INTO Translation VALUES ('eng_a', 'A', 'A'); INSERT INTO Translation VALUES ('eng_b', 'B', 'B');");
  serve_bible("other.db", "INSERT INTO Translation VALUES ('eng_other', 'Other', 'O');");
  serve_bible("a-only.db", "INSERT INTO Translation VALUES ('eng_a', 'A again', 'A');");
  const std::string asv = read_file(user / "asv.db");

  // The target already holds eng_asv, so by name and id this looks like an ordinary update. Only
  // the content of the download shows that replacing the file would lose the translation.
  auto wrong = download({{"url", server().url("/files/other.db")}, {"fileName", "asv.db"}, {"translationId", "eng_asv"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "The downloaded file does not hold the translation eng_asv; nothing was installed.");
  EXPECT_EQ(read_file(user / "asv.db"), asv);
  EXPECT_EQ(files(), (std::vector<std::string>{"asv.db", "pair.db"}));  // the download is gone too

  // An update of one of the two translations of a file cannot replace it (eng_b would go) nor
  // sit beside it (eng_a would be there twice): it is refused, and both stay as they were.
  const std::string pair = read_file(user / "pair.db");
  auto update = download({{"url", server().url("/files/a-only.db")}, {"fileName", "pair.db"}, {"translationId", "eng_a"}});
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().find("eng_a (installed from pair.db)"), std::string::npos) << update.error();
  EXPECT_EQ(files(), (std::vector<std::string>{"asv.db", "pair.db"}));
  // The bytes are compared, since a file replaced under the same name would leave the list of
  // names unchanged.
  EXPECT_EQ(read_file(user / "pair.db"), pair);
  auto now = ids();
  // eng_b is only in pair.db, so it is the translation that would vanish if the update had
  // replaced that file.
  EXPECT_NE(std::find(now.begin(), now.end(), "eng_b"), now.end());
}

TEST_F(DownloadTest, AFileHoldingATranslationAlreadyInstalledIsRefusedWhateverItsName) {
  fixture::bible(user / "shadowme.db", rows("shadow1", "Jesus wept."));
  // Both served files do hold netextra, the translation asked for, so the refusal can come only
  // from the second translation in them.
  serve_bible("extra.db", rows("netextra", "Extra text.") + rows("shadow1", "Other text."));
  serve_bible("kjv-too.db", rows("netextra", "Extra text.") + rows("eng_kjv", "Other text."));
  struct Case {
    std::string served, file_name, named;
  };
  // Where two files hold the same translation, the one whose name sorts first is used. extra.db
  // sorts before shadowme.db and would take over shadow1, while zzz-extra.db sorts after it and
  // would not; both are refused. The third case does the same with the built-in translation.
  const Case cases[] = {
      {"extra.db", "extra.db", "a translation already on this computer: shadow1 (installed from shadowme.db)."},
      {"extra.db", "zzz-extra.db", "a translation already on this computer: shadow1 (installed from shadowme.db)."},
      {"kjv-too.db", "kjv-too.db", "a translation already on this computer: eng_kjv (built in)."},
  };
  for (const Case& c : cases) {
    auto reply = download({{"url", server().url("/files/" + c.served)}, {"fileName", c.file_name}, {"translationId", "netextra"}});
    ASSERT_FALSE(reply) << c.file_name;
    EXPECT_EQ(reply.error(), "The downloaded file holds " + c.named +
                                 " A download never changes the text of an installed translation, so nothing was installed.")
        << c.file_name;
    EXPECT_EQ(files(), std::vector<std::string>{"shadowme.db"}) << c.file_name;
    // The list of ids would look the same if shadow1 were now read from another file, so the verse
    // itself is checked.
    EXPECT_EQ(text("shadow1"), "Jesus wept.") << c.file_name;
    EXPECT_EQ(ids(), (std::vector<std::string>{"eng_kjv", "shadow1"})) << c.file_name;
    // Events are not cleared between the cases, so this covers the earlier ones again, which does
    // no harm as none may complete.
    for (const json& e : events()) EXPECT_NE(e["status"], "complete") << c.file_name;
  }
}

TEST_F(DownloadTest, AnUpdateOfTheFileInUseKeepsItsTranslationAndADateNeverMovesIt) {
  // Two files hold upd1; the copy in b.db is left out. The update rewrites a.db, making it the
  // newest file of the folder, and a copy put in by hand comes with an old date.
  const auto now = fs::file_time_type::clock::now();
  fixture::bible(user / "a.db", rows("upd1", "First text."));
  // The dates are chosen so that no rule based on them passes. Here a.db is older than b.db, so
  // "newest wins" would give the copy in b. After the update a.db is the newest and c.db the
  // oldest, so "oldest wins" would give the copy in c. Only the order of the names gives a.db both
  // times.
  fs::last_write_time(user / "a.db", now - 2h);
  fixture::bible(user / "b.db", rows("upd1", "Copy in b."));
  fs::last_write_time(user / "b.db", now - 1h);
  serve_bible("upd1-new.db", rows("upd1", "Updated text."));
  // The two files were put in by hand after the library was opened, so it has to read the folder
  // again before upd1 can be found.
  ASSERT_TRUE(shared.library.with([](app::Library& l) { return l.refresh(); }));
  ASSERT_EQ(text("upd1"), "First text.");

  auto update = download({{"url", server().url("/files/upd1-new.db")}, {"fileName", "a.db"}, {"translationId", "upd1"}});
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ((*update)["fileName"], "a.db");
  EXPECT_EQ(text("upd1"), "Updated text.");

  fixture::bible(user / "c.db", rows("upd1", "Copied by hand."));
  fs::last_write_time(user / "c.db", now - 3h);
  // The next refresh, and a start of the application, read the same file.
  ASSERT_TRUE(shared.library.with([](app::Library& l) { return l.refresh(); }));
  EXPECT_EQ(text("upd1"), "Updated text.");
  // A second library on the same folders knows nothing of the update, so its choice rests on the
  // files alone.
  auto restarted = app::Library::open(shipped, user);
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(verse_text(*restarted, "upd1"), "Updated text.");
  std::vector<std::string> messages;
  json view = app::bible_overview(*restarted);
  for (const json& l : view["leftOut"]) messages.push_back(l["message"]);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "b.db holds upd1 too, which is already installed from a.db, whose name comes first: the text of "
                          "a.db is used and the copy in b.db is left out.",
                          "c.db holds upd1 too, which is already installed from a.db, whose name comes first: the text of "
                          "a.db is used and the copy in c.db is left out."}));
}

TEST_F(DownloadTest, ASecondDownloadToTheSameTargetIsRefusedWhileTheFirstRuns) {
  serve_bible("slow.db", "INSERT INTO Translation VALUES ('eng_s', 'Slow', 'S');");
  // Declared before the thread, which writes to it. If a check below ends the test early, the
  // thread is destroyed first and its destructor joins, so the result outlives the writing.
  std::optional<app::Reply> first;
  // The stalling address keeps this download busy until the 2 second stall limit ends it, which
  // leaves time for a second request to the same target.
  std::jthread running([&] { first = download({{"url", server().url("/stall/slow.db")}, {"fileName", "s.db"}}); });
  // Wait until the first one has claimed its target.
  for (int i = 0; i < 200 && events().empty(); ++i) std::this_thread::sleep_for(10ms);
  auto second = download({{"url", server().url("/files/slow.db")}, {"fileName", "s.db"}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "s.db is already being downloaded.");
  // The result may be read only after the join; before it, the other thread could still be
  // writing.
  running.join();
  ASSERT_FALSE(*first);
  // The failed download must have given up its claim on s.db, or this request would be refused as
  // well.
  auto again = download({{"url", server().url("/files/slow.db")}, {"fileName", "s.db"}});
  EXPECT_TRUE(again) << again.error();
}

TEST_F(DownloadTest, TemporaryFilesOfOtherDownloadsAreLeftAlone) {
  serve_bible("s.db", "INSERT INTO Translation VALUES ('eng_s', 'S', 'S');");
  fs::create_directories(user);
  // Both names look like temporary files for the same target, s.db. The streams are closed at the
  // end of the statement, so the text is on disk before the download starts.
  for (const char* name : {"s.db.download", "s.0000abcd.db.download"}) std::ofstream(user / name) << "another download";
  auto reply = download({{"url", server().url("/files/s.db")}, {"fileName", "s.db"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(files(), (std::vector<std::string>{"s.0000abcd.db.download", "s.db", "s.db.download"}));
  // The content is checked as well as the name, since a download that reused one of these files
  // would have overwritten it.
  for (const char* name : {"s.db.download", "s.0000abcd.db.download"}) EXPECT_EQ(read_file(user / name), "another download");
}

TEST_F(DownloadTest, TheCatalogueAnswersOfflineWithAMessageOrItsMarkedItems) {
  server().put("catalog.json", R"({"items": [{"id": "eng_kjv"}, {"id": "eng_asv", "downloadUrl": "https://x/asv.db"}]})");
  server().put("broken.json", "{not json");
  server().put("page.html", "<!doctype html><html><body>Maintenance</body></html>");
  // The length is passed because the text contains zero bytes, at the first of which a plain
  // literal would be cut. The six bytes are a byte order mark and "[]" in UTF-16: a valid list,
  // but not in UTF-8.
  server().put("utf16.json", std::string("\xFF\xFE[\0]\0", 6));
  // Brackets in balance, so the text is well formed and fails only for its depth: 100,000 levels
  // against the 64 allowed.
  server().put("deep.json", std::string(100000, '[') + std::string(100000, ']'));
  server().put("string.json", R"({"items": "nope"})");
  // Valid JSON but not an object, so there is no "items" to look up. It gets the message for a
  // missing list, not the one for an unreadable answer.
  server().put("number.json", "42");
  // The variable may be set in the environment the tests run in, which would make the first fetch
  // go online.
  unsetenv("BIBLE_CATALOG_URL");
  json none = app::fetch_catalog(shared);
  EXPECT_EQ(none.dump(), R"({"configured":false,"online":false,"url":null,"items":[],"message":"This build has no online Bible catalogue."})");

  struct Case {
    std::string path;
    std::string message;
  };
  const Case failing[] = {
      {"/status/500", "Catalog request failed (500)"},
      {"/files/broken.json", std::string(app::kNotACatalogue)},
      {"/files/page.html", std::string(app::kNotACatalogue)},
      {"/files/utf16.json", std::string(app::kNotACatalogue)},
      {"/files/deep.json",
       std::string(app::kNotACatalogue) + " The answer from 127.0.0.1 is nested more than 64 levels deep."},
      {"/files/string.json", std::string(app::kNoCatalogueList)},
      {"/files/number.json", std::string(app::kNoCatalogueList)},
      {"/hang", "127.0.0.1 did not finish answering within 1 second."},
  };
  app::CatalogSettings soon;
  // Ends the address that never answers after one second, and is the source of "within 1 second"
  // in its message. The other failing cases use the same limit.
  soon.limits.total = 1s;
  for (const Case& c : failing) {
    // The address is read from the environment at each fetch, so setting it here is enough to move
    // the same library on to the next case. The last argument lets it replace the earlier value.
    setenv("BIBLE_CATALOG_URL", server().url(c.path).c_str(), 1);
    json reply = app::fetch_catalog(shared, soon);
    EXPECT_EQ(reply["online"], false) << c.path;
    EXPECT_EQ(reply["url"], server().url(c.path)) << c.path;
    EXPECT_EQ(reply["items"], json::array()) << c.path;
    EXPECT_EQ(reply["message"], c.message) << c.path;
    // The count is left out of a failed answer altogether, so it cannot be mistaken for "none
    // installed".
    EXPECT_FALSE(reply.contains("installedCount"));
  }

  setenv("BIBLE_CATALOG_URL", server().url("/files/catalog.json").c_str(), 1);
  json online = app::fetch_catalog(shared);
  EXPECT_EQ(online["online"], true);
  // Of the two listed translations only eng_kjv is in this library, from the shipped file, hence a
  // count of 1 and the source "builtin".
  EXPECT_EQ(online["installedCount"], 1);
  EXPECT_EQ(online["items"][0]["installedSource"], "builtin");
  EXPECT_EQ(online["items"][1]["installed"], false);
  // The environment belongs to the whole process, so a value left here would reach the tests that
  // run afterwards.
  unsetenv("BIBLE_CATALOG_URL");
}

}  // namespace
