// The AI helper's process handle against stand-in helpers: the request line, ids over the life of
// one process, every way an exchange can fail (each leaves the helper stopped), what the child
// inherits, and the idle stop on a hand-moved clock.
#include "ai/helper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "ai/idle.hpp"
#include "core/json.hpp"
#include "wiring/shared.hpp"
#include "files.hpp"
#include "standin.hpp"

using app::json;
using app::ai::Helper;
using app::ai::HelperOptions;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// None of the Python bodies below opens this path, so no model needs to exist there. It matters as
// text: the first test repeats it literally in its expected log, so the two change together.
const fs::path kModel = "/models/qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf";

// Owns a temporary directory and the program written into it. `dir` is declared before `program`
// because members are initialised in declaration order and the program is written into `dir.path`.
// Tests declare the Standin before the Helper, so the helper is destroyed first, while its
// program's directory still exists.
struct Standin {
  test::TempDir dir;
  fs::path program;
  // The body is spliced into a Python script, so its lines begin with four spaces, and it relies
  // on the script around it for the names `request` and `answer`.
  explicit Standin(const std::string& body, const std::string& name = "selvane-llm")
      : program(test::write_program(dir.path, name, test::standin_script(body))) {}
  fs::path file(const std::string& name) const { return dir.path / name; }
};

Helper helper_for(const fs::path& program, app::ai::Clock::duration deadline = 10s) {
  HelperOptions options;
  options.program = program;
  options.deadline = deadline;
  return Helper(std::move(options));
}

// Signal 0 delivers nothing and just checks that the pid exists. A killed child that has not been
// waited for still exists as a zombie, so ESRCH proves that it was reaped as well. Any other
// errno, such as EPERM, means that a process is still there.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

using test::read_file;

// Expected for output that is no JSON answer at all. A line that parses but carries the wrong id
// gets the "out of turn" sentence instead.
const char* kUnreadable = "The AI helper sent something that is not an answer.";

// Echoes each request with the process id, and logs the raw request lines.
const char* kEcho =
    "    with open(os.path.join(os.path.dirname(sys.argv[0]), 'requests.log'), 'a') as log:\n"
    "        log.write(line)\n"
    "    answer({'id': request['id'], 'content': '%d:%s' % (os.getpid(), request['user'])})";

}  // namespace

TEST(AiHelper, SendsOneCompactRequestLineAndKeepsTheProcessWithGrowingIds) {
  Standin standin(kEcho);
  Helper helper = helper_for(standin.program);
  EXPECT_FALSE(helper.running()) << "no process until the first request";

  // The quotes and the newline in the system text test the escaping: a raw newline would split the
  // request into two lines for a helper that reads line by line.
  auto first = helper.ask(kModel, "sys \"quoted\"\nline", "hello", 900);
  ASSERT_TRUE(first.has_value()) << first.error();
  const pid_t pid = helper.pid();
  EXPECT_EQ(*first, std::to_string(pid) + ":hello");
  auto second = helper.ask(kModel, "sys", "again", 900);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, std::to_string(pid) + ":again") << "the same process answers the second request";
  EXPECT_EQ(helper.last_id(), 2u);

  std::string log = read_file(standin.file("requests.log"));
  EXPECT_EQ(log,
            "{\"id\":1,\"model\":\"/models/qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf\","
            "\"system\":\"sys \\\"quoted\\\"\\nline\",\"user\":\"hello\",\"max_tokens\":900,\"temperature\":0.0,"
            "\"grammar\":null}\n"
            "{\"id\":2,\"model\":\"/models/qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf\",\"system\":\"sys\","
            "\"user\":\"again\",\"max_tokens\":900,\"temperature\":0.0,\"grammar\":null}\n");

  helper.stop();
  EXPECT_TRUE(process_gone(pid)) << "a stopped helper is killed and reaped, not left as a zombie";
}

TEST(AiHelper, EveryFailedExchangeStopsTheHelperWithItsSentence) {
  using app::ai::kHelperFailed;
  struct Case {
    const char* name;
    const char* body;
    std::string expected;  // the error text
    // Cases that leave this out get an empty string and so also require that nothing was written
    // to standard error.
    std::string logged;    // what standard error holds of the helper's own words
  };
  const std::string long_error = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "\u00e9";
    return s;
  }();
  // An error line counts even without an id, while content without one is out of turn. A newline
  // in the helper's words is logged as a space: "failed\nretry" becomes "failed retry". The last
  // case sends 3 MiB without a newline and then sleeps 30 s, past the 10 s deadline, so the length
  // has to be checked while the line is still arriving; a check at the line's end would report a
  // timeout instead.
  const Case cases[] = {
      {"another id", "    answer({'id': request['id'] + 7, 'content': 'late'})", "The AI helper answered out of turn."},
      {"id as text", "    answer({'id': str(request['id']), 'content': 'x'})", "The AI helper answered out of turn."},
      {"no id", "    answer({'content': 'x'})", "The AI helper answered out of turn."},
      // The helper's own words go to the log; the operator reads the application's.
      {"error line", "    answer({'id': request['id'], 'error': 'ggml_cuda_init: failed\\nretry'})", kHelperFailed,
       "AI helper: ggml_cuda_init: failed retry\n"},
      {"error without id", "    answer({'error': 'Out of memory.'})", kHelperFailed, "AI helper: Out of memory.\n"},
      {"a very long error", "    answer({'id': request['id'], 'error': '\\u00e9' * 5000})", kHelperFailed,
       "AI helper: " + app::ai::capped(long_error) + "\n"},
      // Told to the model screens, which offer the download again.
      {"the model did not load", "    answer({'id': request['id'], 'error': 'The AI model could not be loaded.'})",
       app::ai::kModelNotLoaded},
      {"log line first", "    print('loading model...', flush=True)", kUnreadable},
      {"empty line", "    print('', flush=True)", kUnreadable},
      {"not UTF-8", "    sys.stdout.buffer.write(b'\\xff\\xfe{\\n'); sys.stdout.flush()", kUnreadable},
      {"nested too deep", "    print('[' * 5000 + ']' * 5000, flush=True)", kUnreadable},
      {"exit before answering", "    sys.exit(0)", "The AI helper stopped unexpectedly."},
      {"crash before answering", "    os.kill(os.getpid(), 9)", "The AI helper stopped unexpectedly."},
      {"answer beyond 1 MiB",
       "    sys.stdout.write('{\"id\": %d, \"content\": \"%s\"}\\n' % (request['id'], 'x' * (2 << 20)))\n"
       "    sys.stdout.flush()",
       "The AI helper's answer was too long."},
      {"endless line without a break", "    sys.stdout.write('x' * (3 << 20)); sys.stdout.flush(); time.sleep(30)",
       "The AI helper's answer was too long."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own program and helper, so a stop in one cannot affect the next.
    Standin standin(c.body);
    Helper helper = helper_for(standin.program);
    testing::internal::CaptureStderr();
    auto answer = helper.ask(kModel, "s", "u", 10);
    // The capture ends before the first assertion, because a failing ASSERT returns from the test
    // and would leave standard error redirected.
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(logged, c.logged);
    EXPECT_FALSE(helper.running()) << "a failed exchange stops the helper";
  }
}

// The marker file lies beside the program and outlives the first process, which is how the second
// process knows to answer properly.
TEST(AiHelper, AfterAFailureTheNextRequestStartsAFreshProcessWithTheNextId) {
  // The first process answers out of turn; every later one answers properly.
  Standin standin(
      "    marker = os.path.join(os.path.dirname(sys.argv[0]), 'started-once')\n"
      "    if not os.path.exists(marker):\n"
      "        open(marker, 'w').close()\n"
      "        answer({'id': 99, 'content': 'stale'})\n"
      "    else:\n"
      "        answer({'id': request['id'], 'content': '%d:%d' % (os.getpid(), request['id'])})");
  Helper helper = helper_for(standin.program);
  auto first = helper.ask(kModel, "s", "u", 10);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "The AI helper answered out of turn.");
  auto second = helper.ask(kModel, "s", "u", 10);
  ASSERT_TRUE(second.has_value()) << second.error();
  // The failed request used up id 1, so the second one carries 2. A count that restarted with the
  // process would end in ":1" here.
  EXPECT_EQ(*second, std::to_string(helper.pid()) + ":2");
}

TEST(AiHelper, AProcessThatDiedOrWroteUnaskedLinesIsReplacedBeforeTheNextRequest) {
  struct Case {
    const char* name;
    const char* after_answer;
  };
  const Case cases[] = {
      // The stray line carries the id the next request will have: read, it would pass as its answer.
      {"a stray line after the answer", "    answer({'id': request['id'] + 1, 'content': 'stray'})"},
      {"garbage after the answer", "    sys.stdout.write('\\n\\x00 log line\\n'); sys.stdout.flush()"},
      {"ended while idle", "    sys.exit(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first part answers properly with the pid; `after_answer` then runs in the same process
    // with no request pending. With the first request at id 1, the stray line of the first case
    // carries id 2.
    Standin standin(std::string("    answer({'id': request['id'], 'content': '%d' % os.getpid()})\n") + c.after_answer);
    Helper helper = helper_for(standin.program);
    auto first = helper.ask(kModel, "s", "u", 10);
    ASSERT_TRUE(first.has_value()) << first.error();
    // Without the pause the second request could arrive before the stray line or the exit, and the
    // helper would have nothing to notice yet.
    std::this_thread::sleep_for(300ms);  // the stand-in writes or exits after its answer
    auto second = helper.ask(kModel, "s", "u", 10);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE(*second, *first) << "a fresh process answers";
    EXPECT_EQ(*second, std::to_string(helper.pid()));
  }
}

// What decides is whether the request was read. An unread request can go to a new process without
// being handled twice; one that was read and not answered is reported as failed.
TEST(AiHelper, AHelperGoneBeforeItReadTheRequestIsStartedAgainOnce) {
  // Every start is logged; each case says how many the second request makes and what it answers.
  auto logged = [](std::string script) {
    // Inserts after the first newline so that the `#!` line stays first, where the kernel looks
    // for it. Each start appends one 'x', so the size of starts.log is the number of starts.
    return script.insert(script.find('\n') + 1,
                         "import os, sys\n"
                         "open(os.path.join(os.path.dirname(sys.argv[0]), 'starts.log'), 'a').write('x')\n");
  };
  struct Case {
    const char* name;
    std::string script;
    // Starts made by the second request alone, without those of the first.
    std::size_t starts;
    const char* expected;  // its error, or nothing when answered
  };
  // In the first case the second request follows at once and lands in the pipe during the 0.5 s
  // sleep; the process exits without reading it and one replacement answers. In the second, the
  // second request starts a process, finds it gone, starts one more and gives up, which makes two.
  // In the third, one start reads the request and ends, and no other follows.
  const Case cases[] = {
      // It answers, then leaves a moment later: the next request reaches it on its way out.
      {"ends soon after its answer",
       logged(test::standin_script("    answer({'id': request['id'], 'content': '%d' % os.getpid()})\n"
                                   "    time.sleep(0.5)\n"
                                   "    sys.exit(0)")),
       1, nullptr},
      // It never reads anything: started again once, not over and over.
      {"never reads", logged("#!/usr/bin/python3\nsys.exit(0)\n"), 2, "The AI helper stopped unexpectedly."},
      // It read the request and ended: that request is what it could not answer.
      {"ends after reading", logged("#!/usr/bin/python3\nsys.stdin.readline()\nsys.exit(0)\n"), 1,
       "The AI helper stopped unexpectedly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Helper helper = helper_for(test::write_program(dir.path, "selvane-llm", c.script));
    (void)helper.ask(kModel, "s", "u", 10);
    // The first request just sets the scene, and in two of the cases it fails, so its result is
    // dropped. Its starts are counted here to be subtracted below.
    const std::size_t before = read_file(dir.path / "starts.log").size();
    auto answer = helper.ask(kModel, "s", "u", 10);
    EXPECT_EQ(read_file(dir.path / "starts.log").size() - before, c.starts);
    if (c.expected) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), c.expected);
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(*answer, std::to_string(helper.pid())) << "a fresh process answered";
    }
  }
}

// A quick request comes first so that a process with a known pid is already running when the
// cancel arrives.
TEST(AiHelper, ACancelEndsTheExchangeAtOnceAndTheNextRequestStartsAFreshProcess) {
  Standin standin(
      "    if request['user'] == 'slow':\n"
      "        time.sleep(60)\n"
      "    answer({'id': request['id'], 'content': '%d' % os.getpid()})");
  Helper helper = helper_for(standin.program, 240s);
  ASSERT_TRUE(helper.ask(kModel, "s", "quick", 10).has_value());
  const pid_t first = helper.pid();

  app::ai::CancelSwitch cancel;
  // Taken before the canceller thread starts, so the cancel comes after this ticket and applies to
  // it.
  const std::uint64_t ticket = cancel.ticket();
  // The 300 ms let the slow request get under way, so that the cancel meets an exchange in
  // progress.
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto answer = helper.ask(kModel, "s", "slow", 10, [&] { return cancel.cancelled(ticket); });
  auto took = std::chrono::steady_clock::now() - started;
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), app::ai::kCancelled);
  EXPECT_LT(took, 10s) << "not the 60 s of the stand-in nor the 240 s deadline";
  EXPECT_FALSE(helper.running());
  EXPECT_TRUE(process_gone(first));

  // The switch has been used, but this poll takes a new ticket on each call, so the earlier cancel
  // must not count against the new request.
  auto next = helper.ask(kModel, "s", "quick", 10, [&] { return cancel.cancelled(cancel.ticket()); });
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_NE(helper.pid(), first);
}

TEST(AiHelper, DeadlinesHoldForAHelperThatNeverAnswersOrNeverReads) {
  struct Case {
    const char* name;
    std::string script;
    // Chooses where the exchange gets stuck. Ten bytes fit the pipe and the helper waits for an
    // answer; 4 MiB fill it and the helper waits while still writing, so the deadline has to cover
    // both directions.
    std::size_t user_bytes;
  };
  const Case cases[] = {
      {"sleeps past the deadline", test::standin_script("    time.sleep(60)"), 10},
      // Never reads its input: a request larger than the pipe can hold cannot be written.
      {"never reads", "#!/usr/bin/python3\nimport time\ntime.sleep(60)\n", 4u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Helper helper = helper_for(test::write_program(dir.path, "selvane-llm", c.script), 1s);
    auto started = std::chrono::steady_clock::now();
    auto answer = helper.ask(kModel, "s", std::string(c.user_bytes, 'a'), 10);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "The AI took too long to answer.");
    // Far less than the stand-in's 60 s, with room for a machine so loaded that starting and
    // killing a process takes seconds.
    EXPECT_LT(took, 20s);
    EXPECT_FALSE(helper.running());
  }
}

TEST(AiHelper, AHelperGoneBeforeItReadsIsAStopNotTheEndOfTheApplication) {
  // Writing into a closed pipe raises SIGPIPE unless it is ignored; the test process would die.
  test::TempDir dir;
  Helper helper = helper_for(test::write_program(dir.path, "selvane-llm", "#!/bin/sh\nexit 0\n"));
  for (int i = 0; i < 3; ++i) {
    // 1 MiB is more than a pipe holds by default, so the write cannot complete into a buffer
    // nobody reads and has to meet the closed end.
    auto answer = helper.ask(kModel, "s", std::string(1u << 20, 'a'), 10);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "The AI helper stopped unexpectedly.");
  }
}

TEST(AiHelper, MissingOrUnstartableProgramsAreReportedOnEveryRequest) {
  test::TempDir dir;
  {
    Helper helper = helper_for(dir.path / "selvane-llm");
    // Asked twice because a failed start must not leave a state in which the next request is
    // answered differently.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(helper.ask(kModel, "s", "u", 10).error(), "The AI helper is missing from this install.");
    // A directory under the program's name exists and normally has its execute bits set, so a
    // check for existence or execute permission alone would accept it.
    fs::create_directories(dir.path / "folder" / "selvane-llm");
    Helper folder = helper_for(dir.path / "folder" / "selvane-llm");
    EXPECT_EQ(folder.ask(kModel, "s", "u", 10).error(), "The AI helper is missing from this install.");
  }
  {
    // Mode 0644 leaves no execute bit, so the file is found but executing it fails with EACCES,
    // whose text ends the expected sentence.
    auto program = test::write_program(dir.path, "not-executable", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0644);
    Helper helper = helper_for(program);
    EXPECT_EQ(helper.ask(kModel, "s", "u", 10).error(), "Could not start the AI helper: Permission denied");
    EXPECT_FALSE(helper.running());
  }
  {
    // By default the helper is the one beside the running executable (this test has none).
    Helper helper;
    EXPECT_EQ(helper.ask(kModel, "s", "u", 10).error(), "The AI helper is missing from this install.");
  }
}

TEST(AiHelper, TheChildGetsOnlyItsThreeStandardDescriptorsAndDiesWithUs) {
  // A descriptor of ours without close-on-exec, as a library might open one.
  int leaked = ::open("/dev/null", O_RDONLY);
  // If one of descriptors 0 to 2 had been closed, `open` would have returned that number and the
  // check below would prove nothing about leaks.
  ASSERT_GE(leaked, 3);
  Standin standin(
      "    import ctypes\n"
      "    fds = sorted(int(n) for n in os.listdir('/proc/self/fd'))\n"
      "    sig = ctypes.c_int(0)\n"
      "    ctypes.CDLL(None).prctl(2, ctypes.byref(sig))\n"  // PR_GET_PDEATHSIG
      "    answer({'id': request['id'], 'content': json.dumps({'fds': fds, 'stderr': os.readlink('/proc/self/fd/2'),"
      " 'pdeathsig': sig.value, 'nice': os.nice(0)})})");
  Helper helper = helper_for(standin.program);
  // `leaked` stays open until this returns, because the child is started inside the first request
  // and could inherit it just then.
  auto answer = helper.ask(kModel, "s", "u", 10);
  ::close(leaked);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  json seen = json::parse(*answer);
  // os.listdir holds one descriptor of its own open while it lists.
  EXPECT_EQ(seen["fds"], json::parse("[0,1,2,3]")) << *answer;
  EXPECT_EQ(seen["stderr"], "/dev/null");
  // The kernel sends this signal to the child when the thread that created it ends, so the helper
  // goes away even if the application dies without running a destructor.
  EXPECT_EQ(seen["pdeathsig"], SIGKILL);
}

TEST(AiHelper, IdleStopAfterMoreThanTenMinutesOnTheUptimeClock) {
  Standin standin(kEcho);
  test::ManualClock clock;
  HelperOptions options;
  options.program = standin.program;
  // Idle time is measured on this hand-moved clock, so ten minutes pass without waiting. The clock
  // is declared before the helper and therefore outlives it.
  options.now = clock.fn();
  Helper helper(std::move(options));
  EXPECT_FALSE(helper.stop_if_idle()) << "nothing to stop";
  ASSERT_TRUE(helper.ask(kModel, "s", "u", 10).has_value());
  const pid_t pid = helper.pid();

  clock.advance(9 * 60);
  EXPECT_FALSE(helper.stop_if_idle()) << "used 9 minutes ago";
  // 9 * 60 + 60 = 600 s since the last request. The limit is exclusive, so the process stays.
  clock.advance(60);
  EXPECT_FALSE(helper.stop_if_idle()) << "exactly 600 s is not more than the limit";
  ASSERT_TRUE(helper.ask(kModel, "s", "u", 10).has_value()) << "a request counts as use";
  EXPECT_EQ(helper.pid(), pid);
  // The request at 600 s restarted the count, so the helper has now been idle for 601 s, with the
  // clock 1201 s on from its start.
  clock.advance(601);
  EXPECT_TRUE(helper.stop_if_idle());
  EXPECT_FALSE(helper.running());
  EXPECT_TRUE(process_gone(pid));
}

TEST(AiHelper, TheIdleRoundLeavesAConversationInProgressAlone) {
  Standin standin(kEcho);
  test::ManualClock clock;
  HelperOptions options;
  options.program = standin.program;
  options.now = clock.fn();
  app::Guarded<Helper> guarded(Helper(std::move(options)));
  // A failing ASSERT in this lambda returns from the lambda and not from the test, so the steps
  // below would still run.
  guarded.with([&](Helper& h) { ASSERT_TRUE(h.ask(kModel, "s", "u", 10).has_value()); });
  // 700 s is past the 600 s limit, so when the round below declines to stop the helper, the reason
  // is the held guard and not the time.
  clock.advance(700);
  guarded.with([&](Helper&) {
    // The round runs on a second thread because this one already holds the guard. The join inside
    // `with` keeps it held throughout, so `idle_round` has to give up at once: if it waited for
    // the guard, neither thread could go on.
    std::thread other([&] { EXPECT_FALSE(app::ai::idle_round(guarded)); });
    other.join();
  });
  // Same clock, but the guard is free now, so the same round stops the helper.
  EXPECT_TRUE(app::ai::idle_round(guarded));
  guarded.with([&](Helper& h) { EXPECT_FALSE(h.running()); });
}
