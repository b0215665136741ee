/*
 * Runs the HTTPS client against a local test server and checks the answers as well as the sentence
 * each refusal carries. A test registers the content it needs with put() before the request that
 * fetches it. JSON gets and plain requests answer in memory, while downloads go to a file whose
 * content, or absence, is checked afterwards. The fixture names the test server's certificate
 * authority to the client and gives each test a folder of its own; that authority is set through a
 * free function, not per request, so the test that changes it puts it back.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "files.hpp"
#include "https_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace net = app::net;
using namespace std::chrono_literals;

using test::server;

using test::read_file;

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    net::set_test_ca_file(server().ca_file);
    // Process id and test name together keep concurrent runs of the binary, and the tests within
    // one run, out of each other's folders.
    folder = fs::temp_directory_path() / ("net-test-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure instead of throwing out of TearDown; the
    // error is deliberately not looked at.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
};

TEST_F(Http, JsonGetAnswersTheStatusAndTheParsedBodyOrItsParseError) {
  server().put("catalog.json", R"({"items": [{"id": "eng_asv"}]})");
  server().put("page.html", "<html>not json</html>");
  auto ok = net::get_json(server().url("/files/catalog.json"));
  // Reading error() is valid here although ok normally holds a value: the text after << is
  // evaluated only when the assertion fails.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
  ASSERT_TRUE(ok->body);
  EXPECT_EQ((*ok->body)["items"][0]["id"], "eng_asv");

  // Two results are nested: the outer one says whether an answer came, the inner body whether it
  // parsed. A page that is not JSON fails only the inner one.
  auto html = net::get_json(server().url("/files/page.html"));
  ASSERT_TRUE(html);
  EXPECT_FALSE(html->body);

  // A status is an answer, not a failure; judging it is the caller's part.
  auto missing = net::get_json(server().url("/status/503"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 503);
}

TEST_F(Http, JsonBodiesAreHeldToTheLimitsOfEveryMessageFromOutside) {
  // 100,000 levels in 200 KB: parsed without a limit, every later copy of it overflows the stack.
  server().put("deep.json", std::string(100000, '[') + std::string(100000, ']'));
  // The raw string sends the escape itself: a high surrogate with no low one after it, which has
  // no UTF-8 form. The parsed text is expected to hold U+FFFD (EF BF BD) in its place.
  server().put("surrogate.json", R"({"name": "\ud800 lone"})");
  // 9u << 20 is 9,437,184 characters, one MiB over the limit. This one fails the outer result,
  // unlike the table's cases, which fail only in the body.
  server().put("big.json", "[\"" + std::string(9u << 20, 'x') + "\"]");
  struct Case {
    std::string path;
    std::string refusal;  // empty: parsed
  };
  const Case cases[] = {
      {"/files/deep.json", "The answer from 127.0.0.1 is nested more than 64 levels deep."},
      {"/files/page.html", "The answer from 127.0.0.1 is not valid JSON."},
      {"/files/surrogate.json", ""},
  };
  // The table holds only paths, so registering this page after it is early enough: the first
  // request is made in the loop.
  server().put("page.html", "<html>not json</html>");
  for (const Case& c : cases) {
    auto reply = net::get_json(server().url(c.path));
    ASSERT_TRUE(reply) << c.path << ": " << reply.error();
    if (c.refusal.empty()) {
      ASSERT_TRUE(reply->body) << c.path << ": " << reply->body.error().sentence;
      EXPECT_EQ((*reply->body)["name"], "\xEF\xBF\xBD lone");
    } else {
      ASSERT_FALSE(reply->body) << c.path;
      EXPECT_EQ(reply->body.error().sentence, c.refusal);
    }
  }
  // Too large to be worth receiving at all.
  auto big = net::get_json(server().url("/files/big.json"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "The answer from 127.0.0.1 is larger than 8 MiB.");
}

TEST_F(Http, RequestSendsMethodHeadersAndBody) {
  net::Request r;
  r.method = "PUT";
  r.url = server().url("/echo");
  r.headers = {{"Content-Type", "application/json"}, {"X-Selvane", "yes"}};
  r.body = R"({"question":"grace"})";
  r.limits.total = 5s;
  auto reply = net::request(r);
  ASSERT_TRUE(reply) << reply.error();
  // /echo answers with a JSON description of the request it received, in which the header name is
  // looked up in lower case.
  auto echo = app::json::parse(reply->body);
  EXPECT_EQ(echo["method"], "PUT");
  EXPECT_EQ(echo["headers"]["x-selvane"], "yes");
  EXPECT_EQ(echo["body"], R"({"question":"grace"})");

  // A line break inside the value would end this header and begin another, so the whole request
  // has to fail instead of being sent.
  r.headers = {{"X-Selvane", "yes\r\nX-Injected: 1"}};
  auto injected = net::request(r);
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error(), "A request header holds a line break or has no name.");

  net::Request big;
  big.url = server().url("/echo");
  big.body = std::string(2000, 'x');
  // The cap is on the answer, not on the body sent; /echo repeats the 2000 characters, which takes
  // the answer well past 100 bytes.
  big.max_body = 100;
  auto capped = net::request(big);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "The answer from 127.0.0.1 is larger than 100 bytes.");
}

TEST_F(Http, OnlyHttpsIsUsedForTheAddressAndEveryRedirect) {
  server().put("ok.json", "{}");
  struct Case {
    std::string url;
    std::string error;
  };
  // The first three addresses are refused as they stand. The others are https and do reach the
  // server, so there it is the redirect that ends the request.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(server().port) + "/files/ok.json",
       "Only https addresses can be used (this one is http)."},
      {"file:///etc/passwd", "Only https addresses can be used (this one is file)."},
      {"not an address", "Not a valid web address: Bad scheme."},
      {server().url("/redirect-http/files/ok.json"), "127.0.0.1 redirected to an address that is not https; it was not followed."},
      {server().url("/redirect-to?url=file:///etc/passwd"),
       "127.0.0.1 redirected to an address that is not https; it was not followed."},
      {server().url("/redirect/11/files/ok.json"), "127.0.0.1 redirected more than 10 times."},
  };
  for (const Case& c : cases) {
    auto reply = net::get_json(c.url);
    ASSERT_FALSE(reply) << c.url;
    EXPECT_EQ(reply.error(), c.error) << c.url;
  }
  // Ten redirects are still followed and eleven are not, so the two cases together pin the limit
  // exactly.
  auto ten = net::get_json(server().url("/redirect/10/files/ok.json"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status, 200);
}

TEST_F(Http, AServerWithoutATrustedCertificateIsRefused) {
  net::set_test_ca_file("");  // the system's authorities, which never signed the test server
  auto reply = net::get_json(server().url("/status/200"));
  // Restored before the assertions, since a failing ASSERT leaves the test at once and would skip
  // it.
  net::set_test_ca_file(server().ca_file);
  ASSERT_FALSE(reply);
  // rfind with position 0 can match only at the very start, which makes this a prefix check; the
  // rest of the sentence is not fixed here.
  EXPECT_EQ(reply.error().rfind("The certificate of 127.0.0.1 could not be verified", 0), 0u) << reply.error();
}

TEST_F(Http, TimeLimitStallAndCancelEndATransferWithASentence) {
  // The connect limit is longer than the total, so the total of 1 second is the one to run out.
  auto slow = net::get_json(server().url("/hang"), {.connect = 5s, .total = 1s});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "127.0.0.1 did not finish answering within 1 second.");

  net::Limits quick_stall;
  quick_stall.stall = 2s;
  auto stalled = net::get_json(server().url("/hang"), quick_stall);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "The transfer from 127.0.0.1 stalled: less than 1 byte a second arrived for 2 seconds.");

  // Atomic because one thread sets it while the transfer reads it. It is declared before the
  // jthread, whose destructor joins, so the flag outlives the thread that writes to it.
  std::atomic<bool> cancel{false};
  std::jthread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  auto started = std::chrono::steady_clock::now();
  auto cancelled = net::get_json(server().url("/hang"), {}, &cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), net::kCancelled);
  // The flag is set after about 300 ms, so ending within 5 s shows that the transfer notices it
  // while the server is still silent.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  // Nothing listens on port 1 of this machine.
  net::Request closed;
  closed.url = "https://127.0.0.1:1/x";
  auto refused = net::request(closed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Could not connect to 127.0.0.1 (", 0), 0u) << refused.error();
}

TEST_F(Http, TheStallLimitCountsFromTheLastByteThatArrived) {
  // Bytes flow for a little longer than the stall limit, then stop: the limit must run from the
  // last of them, not from a window that began while they still flowed.
  net::Download job;
  job.url = server().url("/trickle/3300");
  job.file = folder / "trickle.download";
  job.limits.stall = 3s;
  std::chrono::steady_clock::time_point last_byte{};
  // Each report moves last_byte, so once download() has returned, quiet is the time since the last
  // report.
  job.progress = [&](std::uint64_t, std::uint64_t) { last_byte = std::chrono::steady_clock::now(); };
  auto done = net::download(job);
  auto quiet = std::chrono::steady_clock::now() - last_byte;
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "The transfer from 127.0.0.1 stalled: less than 1 byte a second arrived for 3 seconds.");
  // Around the 3 s limit, less than 2900 ms would mean that the count began before the last byte,
  // and 4500 ms or more that the stall was noticed too late.
  EXPECT_GE(quiet, 2900ms);
  EXPECT_LT(quiet, 4500ms) << "gave up " << std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count()
                           << " ms after the last byte";
}

TEST_F(Http, DownloadStreamsIntoTheFileWithProgress) {
  std::string bytes(300000, '\0');
  // The cast keeps the low byte: index 37 gives 259, stored as 3. The pattern repeats only after
  // 256 bytes and contains zeros and line breaks, so text handling or a lost piece would show in
  // the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  server().put("blob.bin", bytes);

  // One route announces the size and the other does not, so total is 300000 in the first round and
  // 0, meaning unknown, in the second.
  for (std::string route : {"/files/", "/chunked/"}) {
    net::Download job;
    job.url = server().url(route + "blob.bin");
    job.file = folder / "blob.download";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    job.progress = [&](std::uint64_t received, std::uint64_t total) { seen.emplace_back(received, total); };
    auto done = net::download(job);
    ASSERT_TRUE(done) << route << done.error();
    EXPECT_EQ(done->received, bytes.size());
    EXPECT_EQ(done->total, route == "/files/" ? bytes.size() : 0u) << route;
    EXPECT_EQ(read_file(job.file), bytes) << route;
    // back() is undefined on an empty vector, so the test has to stop here if no progress was
    // reported.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, bytes.size());
    for (auto [received, total] : seen) EXPECT_EQ(total, done->total);
  }
}

TEST_F(Http, AFailedDownloadLeavesNoFile) {
  server().put("half.bin", std::string(100000, 'h'));
  struct Case {
    std::string path;
    std::uint64_t cap;
    std::string error;
  };
  // The limit works in two ways. An announced size is judged before the content, so its sentence
  // names 100000 bytes; a chunked answer announces none and can be stopped only once the bytes
  // received pass the limit.
  const Case cases[] = {
      {"/status/404", net::kDownloadCap, "Download failed (404)"},
      {"/redirect/1/status/500", net::kDownloadCap, "Download failed (500)"},
      {"/short/half.bin", net::kDownloadCap, "Download incomplete"},
      {"/huge", net::kDownloadCap, "The file is too large to download (2147483648 bytes; the limit is 1 GiB)."},
      {"/files/half.bin", 1000, "The file is too large to download (100000 bytes; the limit is 1000 bytes)."},
      {"/chunked/half.bin", 1000, "The download is larger than the limit of 1000 bytes."},
      {"/stall/half.bin", net::kDownloadCap,
       "The transfer from 127.0.0.1 stalled: less than 1 byte a second arrived for 2 seconds."},
  };
  for (const Case& c : cases) {
    net::Download job;
    job.url = server().url(c.path);
    job.file = folder / "half.download";
    job.max_bytes = c.cap;
    // Set for each case, though only the stalling route is expected to reach it, after two
    // seconds.
    job.limits.stall = 2s;
    auto done = net::download(job);
    ASSERT_FALSE(done) << c.path;
    EXPECT_EQ(done.error(), c.error) << c.path;
    // The cases share one path, so a file left behind by one of them would also disturb the next.
    EXPECT_FALSE(fs::exists(job.file)) << c.path;
  }
}

TEST_F(Http, AnExclusiveDownloadNeverTouchesAFileAlreadyThere) {
  server().put("new.bin", "new content");
  fs::path taken = folder / "taken.download";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the download starts.
  std::ofstream(taken) << "someone else's";
  net::Download job;
  job.url = server().url("/files/new.bin");
  job.file = taken;
  job.exclusive = true;
  auto done = net::download(job);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "File exists");
  EXPECT_EQ(read_file(taken), "someone else's");

  job.exclusive = false;  // create or truncate
  ASSERT_TRUE(net::download(job));
  // The old text has 14 characters and the new one 11, so writing over it without truncating would
  // leave three old characters at the end.
  EXPECT_EQ(read_file(taken), "new content");
}

TEST_F(Http, ADownloadNeverWritesThroughALink) {
  server().put("new.bin", "new content");
  fs::path outside = folder / "outside.txt";
  for (bool exclusive : {true, false}) {
    // Written anew in each round, so both modes start from the same content.
    std::ofstream(outside) << "keep me";
    fs::path planted = folder / "planted.download";
    // The first round's link is still in place and create_symlink fails on a name that exists.
    // remove() deletes the link itself, not the file it points to.
    fs::remove(planted);
    fs::create_symlink(outside, planted);
    net::Download job;
    job.url = server().url("/files/new.bin");
    job.file = planted;
    job.exclusive = exclusive;
    auto done = net::download(job);
    ASSERT_FALSE(done) << exclusive;
    // An exclusive create fails because the name is taken, link or not. The other mode fails with
    // the system's text for ELOOP, which open gives for a link it must not follow.
    EXPECT_EQ(done.error(), exclusive ? "File exists" : "Too many levels of symbolic links");
    EXPECT_EQ(read_file(outside), "keep me") << exclusive;
  }
}

TEST(Sha256, DigestsOfTextAndFiles) {
  EXPECT_EQ(net::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(net::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::path file = fs::temp_directory_path() / ("sha-test-" + std::to_string(::getpid()));
  std::string big(100000, 'a');  // more than one 8 KiB read
  std::ofstream(file, std::ios::binary) << big;
  // At 8 KiB a read, 100,000 bytes take twelve full reads and a last one of 1,696 bytes, so the
  // digest has to carry over between reads and hash only what the last one filled.
  EXPECT_EQ(net::sha256_file(file), net::sha256_hex(big));
  // The same path serves as the missing file below, so it has to be gone by then.
  fs::remove(file);
  auto missing = net::sha256_file(file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
