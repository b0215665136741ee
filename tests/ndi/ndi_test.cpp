// The runtime binding against the stand-in runtime: the loader's errors, the records the runtime
// receives, frame validation and the order in which instances and the runtime go away.
#include "ndi/ndi.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "control.hpp"

namespace {

using Events = std::vector<std::string>;

// Two failures that come before any function is looked up: a file that exists but holds plain
// text, and a path that does not exist. Both must report the path first and then the loader's
// reason.
TEST(NdiLoad, FileThatIsNotALibraryNamesThePathAndTheLoadersReason) {
  // The process id in the name keeps test runs on one machine from overwriting or deleting each
  // other's file.
  auto path = std::filesystem::temp_directory_path() / ("not-a-library-" + std::to_string(::getpid()) + ".so");
  std::ofstream(path) << "plain text\n";
  auto ndi = ndi::Ndi::load(path);
  // Removed before the first assertion, because a failing ASSERT_FALSE returns from the test and
  // would leave the file behind.
  std::filesystem::remove(path);
  ASSERT_FALSE(ndi);
  std::string prefix = "Could not load " + path.string() + ": ";
  EXPECT_EQ(ndi.error().substr(0, prefix.size()), prefix);
  // The loader's wording differs between platforms, so only its presence is checked: the message
  // must be longer than the prefix.
  EXPECT_GT(ndi.error().size(), prefix.size());

  auto absent = ndi::Ndi::load("/nonexistent/ndi/libndi.so");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().starts_with("Could not load /nonexistent/ndi/libndi.so: ")) << absent.error();
}

// The event lists show how far load got. An unsupported processor ends it after "cpu" and a failed
// start after "initialize"; neither list holds "destroy", since nothing was running.
TEST(NdiLoad, RuntimeThatRefusesToRunGivesItsSentenceAndIsNotStartedOrStopped) {
  struct Case {
    bool cpu, start;
    std::string error;
    Events events;
  };
  const Case cases[] = {
      {false, true, "This computer's processor is not supported by NDI.", {"cpu"}},
      {true, false, "The NDI runtime failed to start. Close other NDI apps and try again.", {"cpu", "initialize"}},
  };
  // Opening the file that load opens later gives the same library image, so the switches set here
  // are the ones load meets.
  standin::Control control;
  for (const Case& c : cases) {
    // Also turns both switches back on and empties the event log, so one case cannot colour the
    // next.
    control.reset();
    control.set_cpu_supported(c.cpu);
    control.set_start_ok(c.start);
    auto ndi = ndi::Ndi::load(standin::full());
    ASSERT_FALSE(ndi);
    EXPECT_EQ(ndi.error(), c.error);
    EXPECT_EQ(control.events(), c.events);
  }
}

TEST(NdiLoad, EachMissingFunctionIsNamedAndAStartedRuntimeIsStoppedAgain) {
  const char* symbols[] = {
      "NDIlib_is_supported_CPU",      "NDIlib_initialize",           "NDIlib_destroy",
      "NDIlib_version",               "NDIlib_send_create",          "NDIlib_send_destroy",
      "NDIlib_send_send_video_v2",    "NDIlib_send_get_no_connections", "NDIlib_find_create_v2",
      "NDIlib_find_wait_for_sources", "NDIlib_find_get_current_sources", "NDIlib_find_destroy",
      "NDIlib_recv_create_v3",        "NDIlib_recv_capture_v3",      "NDIlib_recv_free_video_v2",
      "NDIlib_recv_destroy"};
  for (std::string symbol : symbols) {
    SCOPED_TRACE(symbol);
    // Every variant is a file with its own state, so the control handle must open the variant that
    // is loaded on the next line.
    standin::Control control(standin::missing(symbol));
    auto ndi = ndi::Ndi::load(standin::missing(symbol));
    ASSERT_FALSE(ndi);
    EXPECT_TRUE(ndi.error().starts_with(symbol + ": ")) << ndi.error();
    // The first and last positions differ only if the name occurs at least twice: once as the
    // prefix and again in the loader's text.
    EXPECT_NE(ndi.error().find(symbol), ndi.error().rfind(symbol)) << "the loader's own reason names it too";
    Events expected;
    // The expected events fix the order inside load. Without "initialize" there is nothing to
    // stop, without "destroy" there is no function to stop with, and a later gap must undo the
    // start.
    if (symbol == "NDIlib_is_supported_CPU") expected = {};
    else if (symbol == "NDIlib_initialize") expected = {"cpu"};
    else if (symbol == "NDIlib_destroy") expected = {"cpu", "initialize"};
    else expected = {"cpu", "initialize", "destroy"};
    EXPECT_EQ(control.events(), expected);
  }
}

TEST(NdiSender, CreatesANamedSourceWithTheVideoClockAndSendsTheFrameRecord) {
  standin::Control control;
  auto ndi = ndi::Ndi::load(standin::full());
  ASSERT_TRUE(ndi) << ndi.error();
  auto sender = ndi->sender("Selvane Bible App");
  ASSERT_TRUE(sender) << sender.error();
  EXPECT_EQ(control.events(),
            (Events{"cpu", "initialize", "send_create 1 Selvane Bible App groups=null clock_video=1 clock_audio=0"}));

  // 4 x 2 pixels with 4 bytes of padding per row; the centre pixel (2, 1) is marked.
  const std::uint32_t width = 4, height = 2, stride = 20;
  // A row is 4 * 4 = 16 pixel bytes plus 4 of padding, so the buffer has 40 bytes, all zero but
  // for the marked pixel.
  std::vector<std::uint8_t> data(height * stride, 0);
  std::uint8_t* centre = &data[1 * stride + 2 * 4];
  centre[0] = 10, centre[1] = 200, centre[2] = 30, centre[3] = 255;
  ASSERT_TRUE(sender->send(width, height, stride, data));

  standin_frame f{};
  ASSERT_TRUE(control.last_frame(&f));
  EXPECT_EQ(control.video_sends(), 1);
  EXPECT_EQ(f.instance, 1);
  EXPECT_EQ(f.x_resolution, 4);
  EXPECT_EQ(f.y_resolution, 2);
  EXPECT_EQ(f.fourcc, 0x41524742u);
  EXPECT_EQ(f.frame_rate_n, 30000);
  EXPECT_EQ(f.frame_rate_d, 1001);
  // Width over height, 4 / 2; the row padding must not count towards it.
  EXPECT_FLOAT_EQ(f.picture_aspect_ratio, 2.0f);
  EXPECT_EQ(f.frame_format, 1u);
  EXPECT_EQ(f.timecode, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(f.line_stride, 20);
  EXPECT_TRUE(f.metadata_null);
  EXPECT_EQ(f.timestamp, 0);
  EXPECT_EQ(std::vector<int>(f.centre, f.centre + 4), (std::vector<int>{10, 200, 30, 255}));

  // Set after the sender was created, so the number must come from the runtime at the time of the
  // call.
  control.set_connections(2);
  EXPECT_EQ(sender->connections(), 2);
}

TEST(NdiSender, FramesTheRuntimeCannotTakeAreRefusedBeforeItIsCalled) {
  standin::Control control;
  auto ndi = ndi::Ndi::load(standin::full());
  ASSERT_TRUE(ndi) << ndi.error();
  auto sender = ndi->sender("Selvane Bible App");
  ASSERT_TRUE(sender) << sender.error();

  // Exactly one 1920x1080 frame at 4 bytes a pixel: 1080 * 7680 = 8294400 bytes.
  std::vector<std::uint8_t> hd(std::size_t{1080} * 7680);
  struct Case {
    std::uint32_t width, height, stride;
    std::size_t bytes;
    std::string error;
  };
  const std::uint32_t big = std::uint32_t{1} << 30;
  // The first two rows miss by one byte: stride 7679 against 1920 * 4 = 7680, and a buffer of
  // 8294399 against 8294400. In the last row the stride is just enough, 4096 * 4 = 16384, so only
  // the size check can refuse it.
  const Case cases[] = {
      {1920, 1080, 7679, hd.size(), "Invalid frame size 1920x1080, stride 7679."},
      {1920, 1080, 7680, hd.size() - 1, "Frame too short: 8294399 bytes for 1920x1080."},
      {0, 1080, 7680, hd.size(), "Invalid frame size 0x1080, stride 7680."},
      {1920, 0, 7680, hd.size(), "Invalid frame size 1920x0, stride 7680."},
      // width * 4 wraps to 0 in 32 bits; it must not pass as "stride 0 is enough".
      {big, 1, 0, hd.size(), "Invalid frame size 1073741824x1, stride 0."},
      // Values beyond the runtime's signed 32-bit fields.
      {4, 2147483648u, 16, hd.size(), "Invalid frame size 4x2147483648, stride 16."},
      {4, 1, 2147483648u, hd.size(), "Invalid frame size 4x1, stride 2147483648."},
      // height * stride wraps to 0 in 32 bits; the buffer is still far too short.
      {4096, std::uint32_t{1} << 18, std::uint32_t{1} << 14, hd.size(), "Frame too short: 8294400 bytes for 4096x262144."},
  };
  for (const Case& c : cases) {
    // The span narrows the view of one shared buffer, which gives the short case without another
    // allocation.
    auto sent = sender->send(c.width, c.height, c.stride, std::span(hd.data(), c.bytes));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.error);
  }
  // No refused frame may reach the runtime. The valid frame that follows shows that the sender
  // still works after the refusals.
  EXPECT_EQ(control.video_sends(), 0);
  EXPECT_TRUE(sender->send(1920, 1080, 7680, hd));
  EXPECT_EQ(control.video_sends(), 1);
}

TEST(NdiSender, RefusedAndInvalidNamesCreateNothing) {
  standin::Control control;
  auto ndi = ndi::Ndi::load(standin::full());
  ASSERT_TRUE(ndi) << ndi.error();

  // The explicit length of 13 keeps the NUL and the five letters after it; built from the pointer
  // alone, the string would end at "Selvane".
  auto with_nul = ndi->sender(std::string("Selvane\0Bible", 13));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error(), "Invalid NDI source name.");

  control.refuse_name("Selvane Bible App");
  auto refused = ndi->sender("Selvane Bible App");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "NDI could not create a source.");
  // The name with the NUL leaves no event at all, so it was turned down before the runtime was
  // asked.
  EXPECT_EQ(control.events(), (Events{"cpu", "initialize", "send_refused Selvane Bible App"}));
  EXPECT_EQ(control.live_instances(), 0);
}

TEST(NdiLifetime, SendersGoBeforeTheRuntimeWhicheverHolderIsDroppedLast) {
  standin::Control control;
  {
    auto ndi = ndi::Ndi::load(standin::full());
    ASSERT_TRUE(ndi) << ndi.error();
    // The copy shares the running runtime: the expected events hold a single "initialize".
    auto copy = *ndi;
    auto first = ndi->sender("one");
    auto second = copy.sender("two");
    ASSERT_TRUE(first && second);
    // Drops the first Ndi value while its copy and both senders are alive, so "destroy" must not
    // be logged yet.
    ndi = std::unexpected(std::string("dropped"));
    { auto gone = std::move(copy); }
    // The second sender lives on in another thread after both Ndi values are gone.
    std::jthread owner([s = std::move(*second)]() mutable { ndi::Sender gone = std::move(s); });
    // Waiting here fixes the order of the log: source 2 is gone before source 1 is let go at the
    // end of the block.
    owner.join();
    // The emptied senders first and second are destroyed at the end of the block too and must not
    // log a second "send_destroy".
    ndi::Sender moved = std::move(*first);
  }
  EXPECT_EQ(control.events(), (Events{"cpu", "initialize", "send_create 1 one groups=null clock_video=1 clock_audio=0",
                                      "send_create 2 two groups=null clock_video=1 clock_audio=0", "send_destroy 2",
                                      "send_destroy 1", "destroy"}));
}

}  // namespace
