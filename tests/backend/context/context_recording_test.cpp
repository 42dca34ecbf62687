/*
 * Drives a context through flushes, frame ends and queued work, then checks the command lists and
 * the side effects that follow. Most tests act through the context and read the result from the
 * recorder, a fence, a signal or a counting tracker. The capture tests set an environment variable
 * for the lifetime of the fixture and turn the recorded labels into a short string, in which the
 * order of begin, end and frame label can be compared. List numbers tie several tests together: a
 * flush closes the current list and moves the sequence on by one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backend/submit/latency_tracker.h"
#include "context_fixture.h"
#include "support/win32_env.h"
#include "util/signal.h"

namespace vexa {
namespace {

using test::ContextTest;

// Counts what the context tells it of render begins and ends.
class CountingLatencyTracker final : public VexaLatencyTracker {
public:
  bool needsAutoMarkers() override { return false; }
  void notifyCpuPresentBegin(uint64_t) override {}
  void notifyCpuPresentEnd(uint64_t) override {}
  void notifyQueueSubmit(uint64_t) override {}
  void notifyQueuePresentBegin(uint64_t) override {}
  void notifyQueuePresentEnd(uint64_t, VkResult) override {}
  void notifyGpuExecutionBegin(uint64_t) override {}
  void notifyGpuExecutionEnd(uint64_t) override {}
  void notifyGpuPresentEnd(uint64_t) override {}
  void sleepAndBeginFrame(uint64_t, double) override {}
  void discardTimings() override {}
  VexaLatencyStats getStatistics(uint64_t) override { return {}; }

  void notifyCsRenderBegin(uint64_t frameId) override { renderBegins.push_back(frameId); }
  void notifyCsRenderEnd(uint64_t frameId) override { renderEnds.push_back(frameId); }

  // Frame ids in call order, so a test sees a repeated notification as well as a missing one.
  std::vector<uint64_t> renderBegins;
  std::vector<uint64_t> renderEnds;
};

using ContextRecordingTest = ContextTest;

// The list being recorded already has its number, starting at 1, and the fence shows that number
// once flush() returns. After three flushes the fence is at 3 and the open list is number 4.
TEST_F(ContextRecordingTest, FlushesSignalTheContextFenceWithTheListSequence) {
  for (uint64_t expected = 1; expected <= 3; expected++) {
    EXPECT_EQ(expected, context().sequence());
    flush();
    EXPECT_EQ(expected, context().fence()->getValue());
  }
  EXPECT_EQ(4u, context().sequence());
}

TEST_F(ContextRecordingTest, QueuedSignalIsRaisedOnceTheGpuIsDone) {
  Rc<sync::Fence> signal = new sync::Fence(0);
  context().queueSignal(signal, 5);
  EXPECT_EQ(0u, signal->value()) << "raised before the list was submitted";
  flush();
  // Waiting first keeps the test independent of whether the signal is raised before flush()
  // returns.
  signal->wait(5);
  EXPECT_EQ(5u, signal->value());
}

// One tracker is attached at a time, and the end request takes effect with a flush. Frame 7
// therefore gets its begin from the first tracker, frame 8 gets none, and the end of 7 is checked
// after the second flush.
TEST_F(ContextRecordingTest, LatencyTrackerStaysAttachedUntilTheFlushAfterItsEnd) {
  Rc<CountingLatencyTracker> first = new CountingLatencyTracker();
  Rc<CountingLatencyTracker> second = new CountingLatencyTracker();
  context().beginLatencyTracking(first, 7);
  context().beginLatencyTracking(second, 8);
  flush();
  EXPECT_EQ(std::vector<uint64_t>{7}, first->renderBegins);
  EXPECT_TRUE(second->renderBegins.empty()) << "a second tracker while one is attached is ignored";
  EXPECT_TRUE(first->renderEnds.empty()) << "ended before anyone asked";

  // Ending a tracker that is not attached must leave the first one in place, or the end of frame 7
  // would not reach it.
  context().endLatencyTracking(second);
  context().endLatencyTracking(first);
  flush();
  EXPECT_EQ(std::vector<uint64_t>{7}, first->renderEnds);

  // Detached: the next tracker is taken.
  context().beginLatencyTracking(second, 9);
  // Checked without a flush in between: the begin is reported as soon as tracking starts.
  EXPECT_EQ(std::vector<uint64_t>{9}, second->renderBegins);
  context().endLatencyTracking(second);
}

// The expected range is half open: "5:3" means three frames from 5, so first is 5 and end is 8.
// Both at 0 stand for no capture, and error tells whether a log entry naming the variable is due.
struct CaptureCase {
  const char* text;
  uint64_t first;
  uint64_t end;
  bool error;
};

class ReadCaptureFramesTest : public testing::TestWithParam<CaptureCase> {};

TEST_P(ReadCaptureFramesTest, ParsesTheRangeOrTurnsCaptureOff) {
  const CaptureCase& c = GetParam();
  test::LogWatch log;
  test::ScopedEnv env("VEXA_CAPTURE_FRAMES", c.text);
  const VexaCaptureFrames frames = readCaptureFrames();
  EXPECT_EQ(c.first, frames.first);
  EXPECT_EQ(c.end, frames.end);
  EXPECT_EQ(c.error ? 1u : 0u, log.count("VEXA_CAPTURE_FRAMES")) << log.text();
}

// A lone number captures one frame, so "0" gives 0 to 1. The end has to fit 64 bits too:
// 18446744073709551610 plus 5 is the largest value and passes, while plus 6 would wrap to 0 and is
// refused. The largest value alone fails for the same reason, as its one frame would end past the
// limit.
INSTANTIATE_TEST_SUITE_P(Values, ReadCaptureFramesTest,
                         testing::Values(CaptureCase{"", 0, 0, false}, CaptureCase{"0", 0, 1, false},
                                         CaptureCase{"5:3", 5, 8, false}, CaptureCase{"7x", 0, 0, false},
                                         CaptureCase{"abc", 0, 0, true}, CaptureCase{"5:x", 0, 0, true},
                                         CaptureCase{"5:3x", 5, 8, false},
                                         // Ranges that do not fit 64 bits.
                                         CaptureCase{"18446744073709551615", 0, 0, true},
                                         CaptureCase{"18446744073709551616", 0, 0, true},
                                         CaptureCase{"18446744073709551610:6", 0, 0, true},
                                         CaptureCase{"18446744073709551610:5", 18446744073709551610u,
                                                     18446744073709551615u, false}));

// Which frames got a begin and an end bracket, in recording order.
std::string captureBrackets(const test::CommandRecorder& recorder) {
  std::string text;
  // Commands with other labels are skipped, so ordinary work in a list does not disturb the
  // string.
  for (const test::RecordedCommand& command : recorder.commands()) {
    if (command.label == "capture-marker,begin_capture")
      text += "B";
    else if (command.label == "capture-marker,end_capture")
      text += "E";
    else if (command.label == "frame")
      text += "|";
  }
  return text;
}

class ContextCaptureTest : public ContextTest {
protected:
  explicit ContextCaptureTest(const char* range) : m_frames("VEXA_CAPTURE_FRAMES", range) {}

  // Frames end with a frame label, so the brackets can be placed.
  void runFrames(uint32_t count) {
    for (uint32_t frame = 0; frame < count; frame++) {
      VkDebugUtilsLabelEXT label = {};
      label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
      label.pLabelName = "frame";
      // Ending the frame comes first, so its markers go into the list that is still open and
      // precede the frame label handed to the flush.
      context().endFrame();
      context().flushCommandList(&label, nullptr);
    }
  }

  test::ScopedEnv m_frames;
};

// TEST_F default-constructs its fixture, so the range has to come from a derived class.
class ContextCaptureRangeTest : public ContextCaptureTest {
protected:
  ContextCaptureRangeTest() : ContextCaptureTest("5:3") {}
};

TEST_F(ContextCaptureRangeTest, BracketsEachFrameOfTheRange) {
  // Ending frame 4 writes B, ending 5 and 6 writes E and then B, and ending 7 writes E alone
  // because 8 is the end of the range.
  runFrames(10);
  // The begin of frame N is written when frame N-1 ends.
  EXPECT_EQ("||||B|EB|EB|E|||", captureBrackets(recorder()));
}

class ContextCaptureFirstFrameTest : public ContextCaptureTest {
protected:
  ContextCaptureFirstFrameTest() : ContextCaptureTest("0") {}
};

// Frame 0 has no frame before it whose end could write the begin, so the first list has to open
// the bracket itself.
TEST_F(ContextCaptureFirstFrameTest, OpensTheBracketInTheFirstList) {
  runFrames(3);
  EXPECT_EQ("BE|||", captureBrackets(recorder()));
  const std::vector<test::RecordedCommand> begins = recorder().named("vkCmdInsertDebugUtilsLabelEXT");
  ASSERT_FALSE(begins.empty());
  EXPECT_EQ(int32_t(VexaCmdBuffer::UploadBarriers), begins.front().kind);
}

class ContextWithoutLabelsTest : public ContextTest {
protected:
  // The text "abc" would log an error if it were parsed, which makes an empty log proof that the
  // variable was not read.
  ContextWithoutLabelsTest() : m_frames("VEXA_CAPTURE_FRAMES", "abc") { m_naming = false; }

  test::ScopedEnv m_frames;
};

TEST_F(ContextWithoutLabelsTest, DoesNotReadTheCaptureRange) {
  EXPECT_EQ(0u, m_log.count("VEXA_CAPTURE_FRAMES"));
  EXPECT_EQ(0u, context().captureFrames().end);
  context().endFrame();
  EXPECT_EQ(0u, recorder().count("vkCmdInsertDebugUtilsLabelEXT"));
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// References to the buffer beside the uses the lists hold.
uint64_t referencesOf(const VexaBuffer& buffer) {
  // Keeps the low 20 bits of the counter, so uses counted above them do not change the result.
  return buffer.useCounter() & 0xfffff;
}

TEST_F(ContextRecordingTest, AnIdleZeroBufferIsDroppedAfter4096Lists) {
  // Late enough that the list's last-use key, twice its number, is far
  // from the number itself.
  for (uint32_t i = 0; i < 200; i++)
    context().flushCommandList(nullptr, nullptr);
  // Counting from 1, this is list 201 after the 200 flushes, with 402 as its key. The loop stops
  // with list 4297 open; closing that one keeps the buffer and closing 4298 drops it.
  const uint64_t used = context().sequence();
  Rc<VexaBuffer> zero = context().getZeroBuffer(16);
  while (context().sequence() < used + 4096)
    context().flushCommandList(nullptr, nullptr);
  // The buffer has to be idle as well as old, so pending GPU work must not decide the outcome.
  device().waitForIdle();
  context().flushCommandList(nullptr, nullptr);
  // One reference is the context's and one is the local variable, which alone remains after the
  // next flush.
  EXPECT_EQ(2u, referencesOf(*zero)) << "kept 4096 lists after its use";
  context().flushCommandList(nullptr, nullptr);
  EXPECT_EQ(1u, referencesOf(*zero)) << "dropped 4097 lists after its use";
}

}  // namespace
}  // namespace vexa
