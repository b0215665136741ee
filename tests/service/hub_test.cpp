/*
 * Exercises the hub client from its settings text to the JSON reply the app sees. Settings and
 * replies are checked as plain functions; token handling runs over `FakeService`, an in-process
 * transport with a clock moved by hand; transfer rules run against a local HTTPS server.
 * `HubChannels` then goes through `app::dispatch`, with the client in the shared state swapped for
 * one over the fake. In all of them a request first signs in unless a fresh token is cached. The
 * HTTPS server and its log are shared, so tests count from the log's size at their own start.
 */
#include "service/hub.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/dispatch.hpp"
#include "wiring/shared.hpp"
#include "wiring/startup.hpp"
#include "fake_host.hpp"
#include "https_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace hub = app::hub;
namespace net = app::net;
using app::json;
using namespace std::chrono_literals;

using test::server;

TEST(HubSettings, ReadsTheEnvFileAsWritten) {
  // A line splits at its first "=", so the secret "x=y" stays whole. Spaces go first, then double
  // quotes, then single ones, one pass each: "'second'" in double quotes loses both kinds, while
  // '"kept"' in single quotes keeps its double ones. All trailing slashes go because request paths
  // begin with one.
  struct Case {
    const char* name;
    std::string text;
    std::string api_url, client_id, client_secret;
    // Needs the address, the identifier and the secret to be non-empty; being present in the file
    // is not enough.
    bool configured;
  } cases[] = {
      {"double quotes and two trailing slashes",
       "HUB_API_URL=\"https://hub.example//\"\nHUB_CLIENT_ID=app\nHUB_CLIENT_SECRET=s3cret\n", "https://hub.example",
       "app", "s3cret", true},
      {"leading spaces, single quotes, CRLF, comments and lines without =",
       "# HUB_CLIENT_ID=commented\r\n   HUB_CLIENT_ID = 'app-7' \r\nnot a setting\r\n\r\n"
       "HUB_API_URL=https://hub.example/api/\r\nHUB_CLIENT_SECRET=x=y\r\n",
       "https://hub.example/api", "app-7", "x=y", true},
      {"an empty identifier counts as given", "HUB_API_URL=https://h\nHUB_CLIENT_ID=\nHUB_CLIENT_SECRET=s\n",
       "https://h", "", "s", false},
      {"the last of a repeated key wins; quotes stripped from each end on their own",
       "HUB_CLIENT_ID=first\nHUB_CLIENT_ID=\"'second'\"\nHUB_CLIENT_SECRET='\"kept\"'\nOTHER=1\n", "", "second",
       "\"kept\"", false},
      {"nothing", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    auto config = hub::Config::from_env(c.text);
    EXPECT_EQ(config.api_url, c.api_url) << c.name;
    EXPECT_EQ(config.client_id, c.client_id) << c.name;
    EXPECT_EQ(config.client_secret, c.client_secret) << c.name;
    EXPECT_EQ(config.configured(), c.configured) << c.name;
  }
  // The address is reported even when the credentials are missing, and an empty address becomes
  // null. Neither the identifier nor the secret appears in the status.
  EXPECT_EQ(hub::Config::from_env("HUB_API_URL=https://h/\n").status().dump(),
            R"({"configured":false,"apiUrl":"https://h"})");

  // A missing file is an empty one; the default build names no service.
  test::TempDir folder;
  auto missing = hub::Config::load(folder.path);
  EXPECT_EQ(missing.status().dump(), R"({"configured":false,"apiUrl":null})");
  std::ofstream(folder.path / "hub.env") << "HUB_API_URL=https://svc/\nHUB_CLIENT_ID=a\nHUB_CLIENT_SECRET=b\n";
  EXPECT_EQ(hub::Config::load(folder.path).status().dump(), R"({"configured":true,"apiUrl":"https://svc"})");
}

TEST(HubReply, OneObjectWithSuccessAndStatus) {
  // Expected replies are compared as text, so member order counts. `success` and `status` are
  // overwritten where they already stand and appended otherwise. A body's own `false` survives a
  // 200, but any other value gives way to the outcome of the status, so "yes" becomes true. JSON
  // that is not an object moves under `data`, and a body that cannot be parsed is a failure even
  // with status 200.
  struct Case {
    long status;
    std::string body;
    std::string reply;
  } cases[] = {
      {200, R"({"purposes":[],"success":"yes","status":"x","more":1})", R"({"purposes":[],"success":true,"status":200,"more":1})"},
      {200, "[1,2]", R"({"data":[1,2],"success":true,"status":200})"},
      {200, R"({"success":false,"error":"Refused"})", R"({"success":false,"error":"Refused","status":200})"},
      {503, R"({"message":"Down"})", R"({"message":"Down","success":false,"status":503})"},
      {502, "<html>Bad gateway</html>", R"({"success":false,"error":"Invalid hub response (502).","status":502})"},
      {200, "", R"({"success":false,"error":"Invalid hub response (200).","status":200})"},
  };
  for (const Case& c : cases) EXPECT_EQ(hub::reply_json(c.status, c.body).dump(), c.reply) << c.body;
}

// A service played in-process: answers by path and counts what it was sent.
struct FakeService {
  // Holds sign-ins as well as requests, in the order sent, so a first request leaves its sign-in
  // at index 0 and itself at index 1.
  std::vector<net::Request> sent;
  // Read anew for each sign-in, so a test can change the answer between two requests of the same
  // client.
  json token_reply = json{{"access_token", "tok-1"}, {"expires_in", 3600}};
  long token_status = 200;
  // Time stands still until a test adds to it, which lets expiry be compared exactly instead of
  // within a tolerance.
  hub::Clock::time_point now{};

  // Both lambdas keep a pointer to this object, so it must outlive every request made through the
  // client and must not be moved meanwhile.
  hub::Client client(hub::Config config = {"https://hub.test", "app-client-identifier", "secret"}) {
    return hub::Client(
        std::move(config),
        [this](const net::Request& r) -> std::expected<net::Response, std::string> {
          sent.push_back(r);
          if (r.url.ends_with("/auth/token")) return net::Response{token_status, token_reply.dump()};
          return net::Response{200, R"({"success":true,"echo":true})"};
        },
        [this] { return now; });
  }
  std::size_t token_requests() const {
    return std::count_if(sent.begin(), sent.end(), [](const net::Request& r) { return r.url.ends_with("/auth/token"); });
  }
};

std::string header(const net::Request& r, const std::string& name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  // A visible marker, so that an absent header is not mistaken for one with an empty value.
  return "(none)";
}

TEST(HubClient, CachesTheTokenUntilAMinuteBeforeItExpires) {
  struct Case {
    const char* name;
    // The cached time is the lifetime less 60 s, and not below zero: 3600 gives 3540, and 30 gives
    // 0. A missing or negative lifetime counts as an hour, and a fraction is dropped. The cap of a
    // day also covers values such as 1e300, which no integer count of seconds could hold.
    json expires_in;  // null: missing
    std::chrono::seconds cached;
  } cases[] = {
      {"an hour", 3600, 3540s},
      {"less than the margin", 30, 0s},
      {"missing", nullptr, 3540s},
      {"fractional", 3600.5, 3540s},
      {"negative", -5, 3540s},
      {"absurdly long: at most a day", 1e300, 86400s - 60s},
  };
  for (const Case& c : cases) {
    FakeService service;
    service.token_reply = json{{"access_token", "tok-1"}};
    if (!c.expires_in.is_null()) service.token_reply["expires_in"] = c.expires_in;
    auto client = service.client();
    ASSERT_EQ(client.authenticate().value_or("failed"), "tok-1") << c.name;
    ASSERT_TRUE(client.token_expiry()) << c.name;
    EXPECT_EQ(*client.token_expiry() - service.now, c.cached) << c.name;
  }

  FakeService service;
  auto client = service.client();
  auto first = client.request("POST", "/contact/submit", {{"lang", "en"}, {"empty", ""}}, json{{"title", "Hi"}});
  EXPECT_EQ(first.dump(), R"({"success":true,"echo":true,"status":200})");
  // One second short of the 3540 s for which the token is kept. The next step lands exactly on the
  // limit, where the token already counts as expired.
  service.now += 3539s;
  client.request("GET", "/contact/purposes", {}, std::nullopt);
  EXPECT_EQ(service.token_requests(), 1u) << "reused while fresh";
  service.now += 1s;
  client.request("GET", "/contact/purposes", {}, std::nullopt);
  EXPECT_EQ(service.token_requests(), 2u) << "renewed 60 s before expiry";

  // What went out: the credentials as JSON, then the bearer, JSON and the non-empty query.
  const net::Request& token = service.sent[0];
  EXPECT_EQ(token.method, "POST");
  EXPECT_EQ(token.url, "https://hub.test/auth/token");
  EXPECT_EQ(*token.body, R"({"client_id":"app-client-identifier","client_secret":"secret"})");
  const net::Request& submit = service.sent[1];
  EXPECT_EQ(submit.url, "https://hub.test/contact/submit?lang=en");
  EXPECT_EQ(header(submit, "Authorization"), "Bearer tok-1");
  EXPECT_EQ(header(submit, "Accept"), "application/json");
  EXPECT_EQ(*submit.body, R"({"title":"Hi"})");
  for (const auto& r : service.sent) {
    // A followed redirect could carry the credentials or the bearer to another address. The checks
    // cover the sign-ins too, since they go through the same transport.
    EXPECT_FALSE(r.follow_redirects) << r.url;
    EXPECT_EQ(r.max_body, 1u << 20) << r.url;
    EXPECT_EQ(r.limits.total, std::optional<std::chrono::milliseconds>(15s)) << r.url;
  }
}

TEST(HubClient, RefusedOrMissingCredentialsAnswerAFailureObject) {
  // A sign-in succeeds only with an accepting status and a token that is text. Otherwise the error
  // is the reply's `error`, then its `message`, then a general sentence with the status.
  struct Case {
    const char* name;
    long status;
    json body;
    std::string reply;
  } cases[] = {
      {"a message but no token", 200, json{{"message", "Client disabled"}},
       R"({"success":false,"error":"Client disabled","status":200})"},
      {"error before message", 401, json{{"error", "Bad secret"}, {"message", "ignored"}},
       R"({"success":false,"error":"Bad secret","status":401})"},
      {"a token with a refusing status", 403, json{{"access_token", "t"}},
       R"({"success":false,"error":"Hub authentication failed (403).","status":403})"},
      {"a token that is not text", 200, json{{"access_token", 5}},
       R"({"success":false,"error":"Hub authentication failed (200).","status":200})"},
  };
  for (const Case& c : cases) {
    FakeService service;
    service.token_status = c.status;
    service.token_reply = c.body;
    auto client = service.client();
    EXPECT_EQ(client.request("POST", "/ai/chat", {}, json::object()).dump(), c.reply) << c.name;
    EXPECT_FALSE(client.token_expiry()) << c.name;
  }
  FakeService service;
  auto client = service.client({"https://hub.test", "", "secret"});
  // No `status` member here, because no service answered: the check comes before the first
  // transfer.
  EXPECT_EQ(client.request("POST", "/ai/chat", {}, json::object()).dump(),
            R"({"success":false,"error":"Hub API credentials are not configured for this app build."})");
  EXPECT_TRUE(service.sent.empty());
}

TEST(HubClient, TransfersStayOnTheConfiguredHttpsHost) {
  // Has to come before the first transfer, so that the server's own certificate authority is
  // accepted.
  net::set_test_ca_file(server().ca_file);
  server().put("hub/auth/token", R"({"access_token":"tok","expires_in":3600})");
  server().put("hub/contact/purposes", R"({"purposes":[{"value":"support","label":"Support"}]})");
  server().put("big/auth/token", R"({"access_token":"tok"})");
  // The four characters around the filler push the body to 1,048,580 bytes, just past the limit of
  // 1,048,576. The sign-in reply beside it is small, so the limit is met by the request itself.
  server().put("big/contact/purposes", "[\"" + std::string(1u << 20, 'x') + "\"]");
  auto client_at = [](std::string url) { return hub::Client(hub::Config{std::move(url), "id", "secret"}); };

  auto served = client_at(server().url("/files/hub")).request("GET", "/contact/purposes", {}, std::nullopt);
  EXPECT_EQ(served["success"], true) << served.dump();
  EXPECT_EQ(served["purposes"][0]["value"], "support");

  struct Case {
    const char* name;
    std::string api_url;
    std::string error;
  } cases[] = {
      {"plain http is never used", "http://127.0.0.1:" + std::to_string(server().port) + "/files/hub",
       "Could not reach the hub API: Only https addresses can be used (this one is http)."},
      {"a redirect is not followed", server().url("/redirect/1/files/hub"), "Hub authentication failed (302)."},
      {"a reply over 1 MiB", server().url("/files/big"),
       "Could not reach the hub API: The answer from 127.0.0.1 is larger than 1 MiB."},
  };
  for (const Case& c : cases) {
    // The successful request above has already logged the same sign-in path, so only entries from
    // here on can show a followed redirect.
    const auto before = server().log().size();
    auto reply = client_at(c.api_url).request("GET", "/contact/purposes", {}, std::nullopt);
    EXPECT_EQ(reply["error"], c.error) << c.name << ": " << reply.dump();
    EXPECT_EQ(reply["success"], false) << c.name;
    for (std::size_t i = before; i < server().log().size(); ++i) {
      EXPECT_NE(server().log()[i]["path"], "/files/hub/auth/token") << c.name << ": the redirect was followed";
    }
  }
}

// What reached the stand-in since `from`: "token" for each sign-in, "send" for each request.
std::vector<std::string> traffic_since(std::size_t from) {
  std::vector<std::string> seen;
  // One copy of the log, so its length and entries stay the same during the walk.
  const json log = server().log();
  for (std::size_t i = from; i < log.size(); ++i) {
    const std::string path = log[i]["path"];
    // Leaves out other tests' paths and also "/hub-revoke", which has no slash after "hub".
    if (!path.starts_with("/hub/")) continue;
    seen.push_back(path.ends_with("/auth/token") ? "token" : "send");
  }
  return seen;
}

// The mode becomes part of the address and selects how the server behaves. With the default empty
// transport the client uses its own and really goes over HTTPS; the certificate authority is set
// here so that each test can run alone.
hub::Client stand_in(const std::string& mode, hub::Transport transport = {}) {
  net::set_test_ca_file(server().ca_file);
  return hub::Client(hub::Config{server().url("/hub/" + mode), "id", "secret"}, std::move(transport));
}

TEST(HubClient, ARefusedTokenIsForgottenAndTheRequestRepeatedOnce) {
  const json message = json{{"title", "Hi"}};
  auto client = stand_in("ok");
  auto from = server().log().size();
  EXPECT_EQ(client.request("POST", "/contact/submit", {}, message)["success"], true);
  // The service drops the token long before its hour is up.
  net::Request revoke;
  revoke.url = server().url("/hub-revoke");
  ASSERT_TRUE(net::request(revoke));
  auto again = client.request("POST", "/contact/submit", {}, message);
  EXPECT_EQ(again["success"], true) << again.dump();
  // The first request signs in and sends. After the revocation the cached token still looks fresh,
  // so the second sends at once, is refused, signs in again and repeats the send with the same
  // body.
  EXPECT_EQ(traffic_since(from), (std::vector<std::string>{"token", "send", "send", "token", "send"}));

  // A service that refuses every token: one more sign-in and one repeat, then its 401 is the answer.
  auto refusing = stand_in("deny");
  from = server().log().size();
  EXPECT_EQ(refusing.request("POST", "/contact/submit", {}, message).dump(),
            R"({"message":"Unauthenticated.","success":false,"status":401})");
  // The limit of one repeat is what ends this exchange; without it a service that refuses each new
  // token would keep the client signing in for good.
  EXPECT_EQ(traffic_since(from), (std::vector<std::string>{"token", "send", "token", "send"}));
  EXPECT_FALSE(refusing.token_expiry()) << "a refused token is not kept for the next request";
}

TEST(HubClient, ATokenThatCannotGoIntoAHeaderIsRefusedAndNeverCached) {
  // The token is copied into the Authorization header, where a line break would end the header
  // early. Each of these sign-ins must therefore fail before the request goes out, leaving a
  // single "token" in the traffic and no second attempt.
  struct Case {
    const char* mode;
    std::string error;
  } cases[] = {
      {"crlf", "The hub API sent a token that holds a line break; it was not used."},
      {"long", "The hub API sent a token longer than 8 KB; it was not used."},
      {"redirect", "The hub API answered the sign-in with a redirect (302); its token was not used."},
  };
  for (const Case& c : cases) {
    auto client = stand_in(c.mode);
    auto from = server().log().size();
    auto reply = client.request("POST", "/contact/submit", {}, json::object());
    EXPECT_EQ(reply["error"], c.error) << c.mode << ": " << reply.dump();
    EXPECT_EQ(reply["success"], false) << c.mode;
    EXPECT_FALSE(client.token_expiry()) << c.mode;
    EXPECT_EQ(traffic_since(from), std::vector<std::string>{"token"}) << c.mode << ": the token was used";
  }
}

TEST(HubClient, AServiceThatAnswersTooLateMayHaveTheMessage) {
  // The service answers after 3 s; the client's limit is shortened to 1 s to keep the test short.
  auto client = stand_in("slow", [](const net::Request& r) {
    // The request arrives as const, so the shorter limits go onto a copy. The reply still speaks
    // of 15 seconds, because its wording does not follow the limit that the transport used.
    net::Request quick = r;
    quick.limits.connect = 1s;
    quick.limits.total = 1s;
    return net::request(quick);
  });
  auto reply = client.request("POST", "/contact/submit", {}, json{{"title", "Hi"}});
  EXPECT_EQ(reply.dump(), R"({"success":false,"error":"The hub API did not answer within 15 seconds. )"
                          R"(The message may still have arrived; check before sending it again."})");
  // Nothing listening is still nothing reached.
  hub::Client nobody(hub::Config{"https://127.0.0.1:1", "id", "secret"});
  // Only the beginning is compared, since the reason in parentheses depends on the system. A
  // refused connection must not get the "may still have arrived" wording: nothing was sent, so
  // trying again cannot produce a duplicate.
  EXPECT_EQ(nobody.request("POST", "/contact/submit", {}, json::object())["error"].get<std::string>().rfind(
                "Could not reach the hub API: Could not connect to 127.0.0.1 (", 0),
            0u);
}

class HubChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.add_bible_db();
    shared = std::move(*app::build_state(fake.host));
    // Replaces the client that `build_state` made, so that channel calls end at `service` and not
    // on the network.
    use(service.client());
  }
  void use(hub::Client client) {
    // The swap takes the same lock as requests do. The new client starts without a token, so the
    // next request signs in.
    shared->hub.with([&](hub::Client& c) { c = std::move(client); });
  }
  json call(std::string_view channel, json args = json::array()) {
    auto reply = app::dispatch(fake.host, "main", *shared, channel, args);
    // EXPECT and not ASSERT, because ASSERT can only return from a void function. A failed
    // dispatch is reported with its channel and goes on as a null value.
    EXPECT_TRUE(reply) << channel << ": " << reply.error();
    return reply.value_or(json());
  }

  test::FakeHost fake;
  std::unique_ptr<app::Shared> shared;
  FakeService service;
};

TEST_F(HubChannels, TestAuthForgetsTheTokenAndNeverShowsTheSecret) {
  // The identifier is cut to 12 characters and marked with "…". The mark is added even when
  // nothing was cut, as "abcde…" below shows, and an empty identifier becomes null.
  EXPECT_EQ(call("hub-test-auth").dump(),
            R"({"ok":true,"status":null,"error":null,"apiUrl":"https://hub.test","clientId":"app-client-i…"})");
  call("hub-contact-submit", json::array({{{"purpose", "support"}}}));
  // Still one: the submission reused the token that the test channel had just fetched.
  EXPECT_EQ(service.token_requests(), 1u);
  call("hub-test-auth");
  EXPECT_EQ(service.token_requests(), 2u) << "a test always authenticates afresh";

  service.token_status = 401;
  service.token_reply = json{{"error", "Unknown client"}};
  use(service.client({"https://hub.test", "abcde", "secret"}));
  EXPECT_EQ(call("hub-test-auth").dump(),
            R"({"ok":false,"status":401,"error":"Unknown client","apiUrl":"https://hub.test","clientId":"abcde…"})");
  use(service.client({"", "", ""}));
  EXPECT_EQ(call("hub-test-auth").dump(),
            R"({"ok":false,"status":null,"error":"Hub API credentials are not configured for this app build.",)"
            R"("apiUrl":"","clientId":null})");
}

TEST_F(HubChannels, AnEmptyTokenOrOneHoldingANulFailsTheTestAndIsNeverSent) {
  struct Case {
    const char* name;
    std::string token;
    std::string error;
  } cases[] = {
      {"empty", "", "The hub API sent an empty token; it was not used."},
      {"a NUL inside", std::string("tok\0rest", 8), "The hub API sent a token that holds a NUL character; it was not used."},
  };
  for (const Case& c : cases) {
    service.sent.clear();
    service.token_reply = json{{"access_token", c.token}, {"expires_in", 3600}};
    use(service.client());
    json tested = call("hub-test-auth");
    // The sign-in itself came back with status 200, so the verdict rests on the token's content
    // and not on the status.
    EXPECT_EQ(tested["ok"], false) << c.name << ": " << tested.dump();
    EXPECT_EQ(tested["error"], c.error) << c.name;
    json sent = call("hub-contact-submit", json::array({{{"purpose", "support"}}}));
    EXPECT_EQ(sent["error"], c.error) << c.name << ": " << sent.dump();
    // Both the test and the submission sign in, as the refused token was not cached; neither goes
    // further.
    for (const auto& r : service.sent) EXPECT_TRUE(r.url.ends_with("/auth/token")) << c.name << ": sent " << r.url;
  }
}

TEST_F(HubChannels, RequestBodiesAndThePublicPurposes) {
  // `question` is preferred to `message`, and fields that are absent go out as null. `json::array`
  // is needed around the object because nested braces alone could be read as another shape by the
  // JSON library.
  call("hub-ask-ai", json::array({{{"question", "Who wrote Romans?"}, {"message", "ignored"}, {"maxTokens", 200}}}));
  call("hub-ask-ai", json::array({{{"message", 7}}}));
  call("hub-ask-ai");
  call("hub-contact-submit", json::array({{{"purpose", "bug_report"}, {"title", "Crash"}, {"message", "It froze"}, {"x", 1}}}));
  call("hub-contact-purposes");
  std::vector<std::string> bodies;
  for (const auto& r : service.sent) bodies.push_back(r.url + " " + r.body.value_or("(none)"));
  // One sign-in serves all the calls. A message that is not text is passed on unchanged, a call
  // without arguments asks with an empty message, and the unknown member "x" of a submission is
  // left out.
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        R"(https://hub.test/auth/token {"client_id":"app-client-identifier","client_secret":"secret"})",
                        R"(https://hub.test/ai/chat {"message":"Who wrote Romans?","system":null,"history":null,"max_tokens":200,"temperature":null})",
                        R"(https://hub.test/ai/chat {"message":7,"system":null,"history":null,"max_tokens":null,"temperature":null})",
                        R"(https://hub.test/ai/chat {"message":"","system":null,"history":null,"max_tokens":null,"temperature":null})",
                        R"(https://hub.test/contact/submit {"purpose":"bug_report","title":"Crash","message":"It froze"})",
                        "https://hub.test/contact/purposes (none)",
                    }));
  // The purposes go without a token.
  EXPECT_EQ(header(service.sent.back(), "Authorization"), "(none)");
  EXPECT_EQ(header(service.sent.back(), "Accept"), "application/json");

  // The purposes need no token, yet they too are refused when only the secret is missing, and
  // nothing is sent.
  use(service.client({"https://hub.test", "id", ""}));
  const auto before = service.sent.size();
  const std::string refused = R"({"success":false,"error":"Hub API credentials are not configured for this app build."})";
  EXPECT_EQ(call("hub-contact-purposes").dump(), refused);
  EXPECT_EQ(call("hub-contact-submit", json::array({json::object()})).dump(), refused);
  EXPECT_EQ(service.sent.size(), before);
}

TEST_F(HubChannels, StatusIsReadWithoutWaitingForARequest) {
  // A service request holds the lock; the status readers must not wait behind it.
  std::promise<void> release;
  // Runs on its own thread, which takes the hub lock and keeps it until `release` is set, as a
  // long transfer would.
  auto held = std::async(std::launch::async, [&] {
    shared->hub.with([&](hub::Client&) { release.get_future().wait(); });
  });
  // Gives that thread time to take the lock first; otherwise the readers could finish before it is
  // held and prove nothing.
  std::this_thread::sleep_for(50ms);
  auto status = std::async(std::launch::async, [&] { return call("get-hub-status"); });
  auto info = std::async(std::launch::async, [&] { return call("get-app-info"); });
  // These checks are EXPECT on purpose of flow: an early return would destroy `held` before
  // `release` is set, and the destructor of a `std::async` future waits for its thread, so the
  // test would hang.
  EXPECT_EQ(status.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(info.wait_for(2s), std::future_status::ready);
  // Has to come before `held.get()`, which would otherwise wait for ever. It also frees a reader
  // that did block, so a failure ends as a report.
  release.set_value();
  held.get();
  // Not configured, although the client swapped in by SetUp has full credentials: the status comes
  // from the settings the state was built with, not from the locked client.
  EXPECT_EQ(status.get().dump(), R"({"configured":false,"apiUrl":null})");
  EXPECT_EQ(info.get()["hub"].dump(), R"({"configured":false,"apiUrl":null})");
}

}  // namespace
