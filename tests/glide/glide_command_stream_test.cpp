// The device's recording half of the command stream against a context that
// logs what "vexa-cs" asks of it and completes every submission at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "backend/submit/cs_test_support.h"
#include "glide/glide_command_stream.h"

namespace vexa {
namespace {

using test::CsTestCommandList;
using test::CsTestDevice;
using test::DestroyProbe;

class StreamTestContext final : public RcObject {
public:
  CsTestCommandList* commandList() { return &list; }

  void queueSignal(const Rc<sync::Signal>& signal, uint64_t value) {
    pending.push_back({signal, value});
    log.push_back("signal " + std::to_string(value));
  }

  // The GPU finishes the list at once.
  void flushCommandList(const void*, const void*) {
    log.push_back("flush");
    for (auto& [signal, value] : pending)
      signal->signal(value);
    pending.clear();
  }

  CsTestCommandList list;
  std::vector<std::pair<Rc<sync::Signal>, uint64_t>> pending;
  std::vector<std::string> log;
};

using Stream = GlideCommandStream<CsTestDevice, StreamTestContext>;

// A command with a payload large enough that two fill most of a chunk.
auto BigCmd(int value) {
  return [value, payload = std::array<uint8_t, 6000>{}](StreamTestContext* context) {
    context->log.push_back("cmd " + std::to_string(value + payload[0]));
  };
}

class GlideCommandStreamTest : public ::testing::Test {
protected:
  Rc<CsTestDevice> device = new CsTestDevice();
  Rc<StreamTestContext> context = new StreamTestContext();
};

TEST_F(GlideCommandStreamTest, CommandThatDoesNotFitStartsTheNextChunk) {
  Stream stream(device, context);
  stream.Record(BigCmd(1));
  stream.Record(BigCmd(2));
  EXPECT_EQ(0u, stream.LastChunkSeq());
  stream.Record(BigCmd(3));
  // The full chunk went first; the third command waits whole in the next.
  EXPECT_EQ(1u, stream.LastChunkSeq());
  EXPECT_EQ(2u, stream.NextChunkSeq());
  stream.SynchronizeCsThread(1);
  EXPECT_EQ((std::vector<std::string>{"cmd 1", "cmd 2"}), context->log);
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
  EXPECT_EQ((std::vector<std::string>{"cmd 1", "cmd 2", "cmd 3"}), context->log);
}

TEST_F(GlideCommandStreamTest, SynchronizingAnEmptyChunkDispatchesNothing) {
  Stream stream(device, context);
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
  EXPECT_EQ(0u, stream.LastChunkSeq());
  stream.Record(BigCmd(1));
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
  EXPECT_EQ(1u, stream.LastChunkSeq());
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
  EXPECT_EQ(1u, stream.LastChunkSeq());
  EXPECT_EQ((std::vector<std::string>{"cmd 1"}), context->log);
}

TEST_F(GlideCommandStreamTest, FlushesSignalTheFenceInOrder) {
  Stream stream(device, context);
  stream.ExecuteFlush();
  stream.ExecuteFlush();
  EXPECT_EQ(2u, stream.SubmissionCount());
  EXPECT_EQ(2u, stream.LastChunkSeq());
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
  EXPECT_EQ((std::vector<std::string>{"signal 1", "flush", "signal 2", "flush"}), context->log);
  EXPECT_EQ(2u, stream.SubmissionFence()->value());
}

TEST_F(GlideCommandStreamTest, TrackerFlushesAfterSixChunksButNotRightAfterAFlush) {
  Stream stream(device, context);
  // Each third command starts a new chunk; the sixth hand-over asks for a
  // submission.
  for (int i = 0; i < 11; i++)
    stream.Record(BigCmd(i));
  EXPECT_EQ(5u, stream.LastChunkSeq());
  EXPECT_EQ(0u, stream.SubmissionCount());
  stream.Record(BigCmd(11));
  stream.Record(BigCmd(12));
  EXPECT_EQ(1u, stream.SubmissionCount());

  stream.ExecuteFlush();
  stream.ConsiderChunkFlush();
  EXPECT_EQ(2u, stream.SubmissionCount());
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
}

// A draw asks once per TMU, and the stream does not ask the tracker again
// what it declined; once the GPU finishes a submission the same question is
// a new one.
TEST_F(GlideCommandStreamTest, ADeclinedFlushIsAskedAgainWhenTheGpuCatchesUp) {
  Stream stream(device, context);
  std::atomic<bool> release = false;
  stream.Record([&release](StreamTestContext*) {
    while (!release.load())
      std::this_thread::yield();
  });
  for (int i = 0; i < 3; i++)
    stream.ExecuteFlush();
  // Three submissions in flight: six chunks since the last flush are not
  // yet enough.
  for (int i = 0; i < 13; i++)
    stream.Record(BigCmd(i));
  EXPECT_EQ(9u, stream.LastChunkSeq());
  stream.ConsiderChunkFlush();
  stream.ConsiderChunkFlush();
  EXPECT_EQ(3u, stream.SubmissionCount());

  release = true;
  stream.SubmissionFence()->wait(3);
  stream.ConsiderChunkFlush();
  EXPECT_EQ(4u, stream.SubmissionCount());
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
}

// The observer hears of each command once, in recording order, also of one
// that had to wait for the next chunk.
TEST_F(GlideCommandStreamTest, RecordObserverHearsEachCommandOnce) {
  Stream stream(device, context);
  std::vector<std::string> names;
  stream.SetRecordObserver([&names](const char* name) { names.push_back(name ? name : "unnamed"); });
  stream.Record("first", BigCmd(1));
  stream.Record(BigCmd(2));
  stream.Record("third", BigCmd(3));
  stream.ExecuteFlush();
  stream.SetRecordObserver(nullptr);
  stream.Record("unheard", BigCmd(4));
  EXPECT_EQ((std::vector<std::string>{"first", "unnamed", "third", "flush"}), names);
  EXPECT_EQ(5u, stream.RecordedCommands());
  stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
  EXPECT_EQ((std::vector<std::string>{"cmd 1", "cmd 2", "cmd 3", "signal 1", "flush", "cmd 4"}), context->log);
}

TEST_F(GlideCommandStreamTest, EveryCapturedReferenceIsReleasedOnce) {
  int ran = 0;
  int unran = 0;
  {
    Stream stream(device, context);
    stream.Record([probe = DestroyProbe(ran)](StreamTestContext*) {});
    stream.SynchronizeCsThread(Stream::Thread::SynchronizeAll);
    stream.Record([probe = DestroyProbe(unran)](StreamTestContext*) {});
    stream.Record([probe = DestroyProbe(unran)](StreamTestContext*) {});
  }
  EXPECT_EQ(1, ran);
  EXPECT_EQ(2, unran);
}

}  // namespace
}  // namespace vexa
