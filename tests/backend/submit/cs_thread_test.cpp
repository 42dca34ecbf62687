#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "backend/submit/cs_test_support.h"
#include "backend/submit/cs_thread.h"
#include "util/error.h"
#include "util/thread.h"
#include "support/allocation_counter.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using test::CsTestCommandList;
using test::CsTestContext;
using test::CsTestDevice;
using test::DestroyProbe;
using test::recordCmd;

// Bound for waits that only run out when the code under test is broken, so
// a broken build fails instead of hanging until the ctest time-out.
constexpr DWORD BrokenAfterMs = 60000;

// Every thread reads its own timeline, which advances one step per read: a
// measured interval is exactly one step, whatever the other threads do.
struct StepClock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<StepClock, duration>;
  static constexpr bool is_steady = true;

  static constexpr int64_t StepNs = 2500;
  static constexpr uint64_t StepUs = 2;

  static time_point now() {
    thread_local int64_t ticks = 0;
    ticks += StepNs;
    return time_point(duration(ticks));
  }
};

using CsThread = VexaCsThread<CsTestDevice, CsTestContext, StepClock>;
using ChunkRef = CsThread::ChunkRef;

class Event {
public:
  Event() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { }
  ~Event() { CloseHandle(m_handle); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set() { SetEvent(m_handle); }
  bool wait() const { return WaitForSingleObject(m_handle, BrokenAfterMs) == WAIT_OBJECT_0; }

private:
  HANDLE m_handle;
};

// Joins a helper thread, failing the test when it does not finish in time.
void joinHelper(thread& helper) {
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(helper.nativeHandle(), BrokenAfterMs));
  helper.join();
}

class VexaCsThreadTest : public ::testing::Test {
protected:
  // A chunk holding the given commands, as the front end records it.
  template <typename... Fns>
  ChunkRef chunk(Fns&&... fns) {
    ChunkRef ref(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
    (ref->push(std::forward<Fns>(fns)), ...);
    return ref;
  }

  template <typename... Fns>
  uint64_t dispatch(Fns&&... fns) {
    return cs->dispatchChunk(chunk(std::forward<Fns>(fns)...));
  }

  // A command that tells it started, then holds "vexa-cs" until released.
  auto blockCmd(int value, Event& started, Event& release) {
    return [value, &started, &release](CsTestContext* context) {
      started.set();
      release.wait();
      context->ran.push_back(value);
    };
  }

  uint64_t stat(VexaStatCounter counter) { return device->stat(counter); }

  Rc<CsTestDevice> device = new CsTestDevice();
  Rc<CsTestContext> context = new CsTestContext();
  // The pool outlives the thread, whose queues hold its chunks.
  VexaCsChunkPool<CsTestContext> pool;
  std::unique_ptr<CsThread> cs = std::make_unique<CsThread>(device, context);
};

TEST_F(VexaCsThreadTest, TenThousandChunksRunInDispatchOrder) {
  CsTestCommandList list;
  context->currentList = &list;

  constexpr int Chunks = 10000;
  for (int i = 0; i < Chunks; i++)
    ASSERT_EQ(uint64_t(i + 1), dispatch(recordCmd(2 * i), recordCmd(2 * i + 1)));
  cs->synchronize(CsThread::SynchronizeAll);

  std::vector<int> expected(2 * Chunks);
  for (int i = 0; i < 2 * Chunks; i++)
    expected[i] = i;
  EXPECT_EQ(expected, context->ran);
  EXPECT_EQ(uint64_t(Chunks), list.stats.get(VexaStatCounter::CsChunks));
}

TEST_F(VexaCsThreadTest, BackToBackChunksTakenInOneSwapKeepTheirOrder) {
  Event started;
  Event release;
  dispatch(blockCmd(0, started, release));
  ASSERT_TRUE(started.wait());
  // Both queue up behind the held chunk, so the thread takes them together.
  dispatch(recordCmd(1));
  dispatch(recordCmd(2));
  release.set();

  cs->synchronize(CsThread::SynchronizeAll);
  EXPECT_EQ(std::vector<int>({ 0, 1, 2 }), context->ran);
}

TEST_F(VexaCsThreadTest, SteadyStreamReusesItsChunks) {
  std::set<VexaCsChunk<CsTestContext>*> seen;
  for (int i = 0; i < 1000; i++) {
    ChunkRef ref = chunk(recordCmd(i));
    seen.insert(ref.get());
    cs->synchronize(cs->dispatchChunk(std::move(ref)));
  }
  // One chunk being recorded, one on its way back to the pool.
  EXPECT_LE(seen.size(), 2u);
  EXPECT_EQ(1000u, context->ran.size());
}

// The producer grows the queue's storage when "vexa-cs" falls behind by
// more chunks than ever before, and never for a backlog no longer than that
// one: not in the vector it filled, nor in the other of the two that
// circulate between it and the thread. Held chunks decide which one it
// fills: with one held, the vector the thread last ran; with two, the other.
TEST_F(VexaCsThreadTest, BacklogsNoLongerThanAnEarlierOneAllocateNothing) {
  constexpr int Backlog = 100;
  auto dispatchBacklog = [&](int held) -> uint64_t {
    Event started[2];
    Event release[2];
    dispatch(blockCmd(-1, started[0], release[0]));
    EXPECT_TRUE(started[0].wait());
    if (held == 2) {
      dispatch(blockCmd(-2, started[1], release[1]));
      release[0].set();
      EXPECT_TRUE(started[1].wait());
    }
    std::vector<ChunkRef> chunks;
    for (int i = 0; i < Backlog; i++)
      chunks.push_back(chunk(recordCmd(i)));
    t_allocations = 0;
    t_countAllocations = true;
    for (ChunkRef& ref : chunks)
      cs->dispatchChunk(std::move(ref));
    t_countAllocations = false;
    release[held - 1].set();
    cs->synchronize(CsThread::SynchronizeAll);
    return t_allocations;
  };

  EXPECT_LT(0u, dispatchBacklog(1)) << "the first backlog grows the storage";
  for (int held : {1, 2, 1, 2})
    EXPECT_EQ(0u, dispatchBacklog(held)) << "allocations of a backlog filled behind " << held << " held chunks";
}

TEST_F(VexaCsThreadTest, EmptyChunkPublishesItsNumber) {
  const uint64_t first = dispatch();
  const uint64_t second = dispatch();
  EXPECT_EQ(1u, first);
  EXPECT_EQ(2u, second);
  cs->synchronize(second);
  EXPECT_TRUE(context->ran.empty());
}

TEST_F(VexaCsThreadTest, SynchronizeWaitsForTheNumberedChunkOnly) {
  Event started;
  Event releaseFirst;
  Event releaseLast;
  Event lastStarted;
  dispatch(blockCmd(0, started, releaseFirst));
  const uint64_t middle = dispatch(recordCmd(1));
  const uint64_t last = dispatch(blockCmd(2, lastStarted, releaseLast));

  ASSERT_TRUE(started.wait());
  releaseFirst.set();
  cs->synchronize(middle);
  // The last chunk holds the thread before it records anything, so ran is
  // safe to read here.
  EXPECT_EQ(std::vector<int>({ 0, 1 }), context->ran);

  releaseLast.set();
  cs->synchronize(last);
  EXPECT_EQ(std::vector<int>({ 0, 1, 2 }), context->ran);
}

// What the process's end asks from another thread: busy from a chunk's
// dispatch until it has run, with one running and one queued behind it.
TEST_F(VexaCsThreadTest, BusyUntilEveryDispatchedChunkRan) {
  EXPECT_FALSE(cs->busy());
  Event started;
  Event release;
  dispatch(blockCmd(0, started, release));
  const uint64_t last = dispatch(recordCmd(1));
  EXPECT_TRUE(cs->busy());
  ASSERT_TRUE(started.wait());
  EXPECT_TRUE(cs->busy());
  release.set();
  cs->synchronize(last);
  EXPECT_FALSE(cs->busy());
}

TEST_F(VexaCsThreadTest, SynchronizeZeroReturnsAtOnceAndCountsNothing) {
  Event started;
  Event release;
  dispatch(blockCmd(0, started, release));
  ASSERT_TRUE(started.wait());

  cs->synchronize(0);
  EXPECT_EQ(0u, stat(VexaStatCounter::CsSyncCount));
  release.set();
}

TEST_F(VexaCsThreadTest, SynchronizeAllWithNothingDispatchedCountsOneWait) {
  cs->synchronize(CsThread::SynchronizeAll);
  EXPECT_EQ(1u, stat(VexaStatCounter::CsSyncCount));
  EXPECT_EQ(StepClock::StepUs, stat(VexaStatCounter::CsSyncMicroseconds));
}

TEST_F(VexaCsThreadTest, SynchronizeCountsEachWaitWithItsTime) {
  for (int i = 0; i < 3; i++)
    cs->synchronize(CsThread::SynchronizeAll);
  cs->synchronize(dispatch());
  cs->synchronize(CsThread::SynchronizeAll);

  // The numbered wait may find its chunk run already; the others always count.
  const uint64_t count = stat(VexaStatCounter::CsSyncCount);
  EXPECT_TRUE(count == 4 || count == 5) << count;
  EXPECT_EQ(count * StepClock::StepUs, stat(VexaStatCounter::CsSyncMicroseconds));
}

TEST_F(VexaCsThreadTest, SynchronizeBeyondTheLastDispatchWaitsForEverything) {
  const uint64_t seq = dispatch(recordCmd(1));
  cs->synchronize(seq + 5);
  EXPECT_EQ(std::vector<int>({ 1 }), context->ran);
}

TEST_F(VexaCsThreadTest, IdleTimeIsMeasuredAroundEachWait) {
  // The thread idles between chunks when the stream leaves it time to; give
  // it that time until it has idled at least once.
  for (int i = 0; i < 1000 && device->idleAdditions().empty(); i++) {
    cs->synchronize(dispatch());
    Sleep(1);
  }

  const std::vector<uint64_t> additions = device->idleAdditions();
  ASSERT_FALSE(additions.empty());
  for (uint64_t addition : additions)
    EXPECT_EQ(StepClock::StepUs, addition);
}

TEST_F(VexaCsThreadTest, InjectedChunkGoesBeforeNormalChunksOfTheSameSwap) {
  Event started;
  Event release;
  dispatch(blockCmd(0, started, release));
  ASSERT_TRUE(started.wait());
  dispatch(recordCmd(1));
  dispatch(recordCmd(2));

  // Without synchronize the call returns at once, even with the thread held.
  cs->injectChunk(VexaCsQueue::Injected, chunk(recordCmd(100)), false);
  release.set();

  cs->synchronize(CsThread::SynchronizeAll);
  EXPECT_EQ(std::vector<int>({ 0, 100, 1, 2 }), context->ran);
}

TEST_F(VexaCsThreadTest, InjectionDuringABatchRunsRightAfterTheRunningChunk) {
  Event started;
  Event release;
  dispatch(blockCmd(0, started, release));
  ASSERT_TRUE(started.wait());

  // Queued behind the held chunk, these three form one batch; the first
  // injects while the batch runs.
  ChunkRef injected = chunk(recordCmd(100));
  CsThread* thread = cs.get();
  dispatch([thread, injected = std::move(injected)](CsTestContext* context) mutable {
    context->ran.push_back(1);
    thread->injectChunk(VexaCsQueue::Injected, std::move(injected), false);
  });
  dispatch(recordCmd(2));
  dispatch(recordCmd(3));
  release.set();

  cs->synchronize(CsThread::SynchronizeAll);
  EXPECT_EQ(std::vector<int>({ 0, 1, 100, 2, 3 }), context->ran);
}

TEST_F(VexaCsThreadTest, SynchronousInjectionReturnsOnceItsChunkRan) {
  Event started;
  Event release;
  dispatch(blockCmd(0, started, release));
  ASSERT_TRUE(started.wait());
  for (int i = 1; i <= 50; i++)
    dispatch(recordCmd(i));

  // The held chunk is let go from another thread while this one waits.
  Event injecting;
  thread releaser([&] {
    injecting.wait();
    release.set();
  });

  std::atomic<bool> injectedRan = false;
  injecting.set();
  cs->injectChunk(VexaCsQueue::Injected, chunk([&injectedRan](CsTestContext*) { injectedRan = true; }), true);
  EXPECT_TRUE(injectedRan);

  joinHelper(releaser);
  cs->synchronize(CsThread::SynchronizeAll);
  EXPECT_EQ(51u, context->ran.size());
}

TEST_F(VexaCsThreadTest, EveryWaitingThreadWakes) {
  Event started;
  Event release;
  dispatch(blockCmd(0, started, release));
  const uint64_t first = dispatch(recordCmd(1));
  const uint64_t second = dispatch(recordCmd(2));
  ASSERT_TRUE(started.wait());

  // More waiters than numbers published: waking one waiter per published
  // number would leave some asleep for good.
  std::vector<uint64_t> targets = { second, first, second, second, second, second };
  std::vector<std::unique_ptr<Event>> waiting;
  std::vector<thread> waiters;
  for (uint64_t target : targets) {
    waiting.push_back(std::make_unique<Event>());
    Event* ready = waiting.back().get();
    waiters.emplace_back([this, target, ready] {
      ready->set();
      cs->synchronize(target);
    });
  }
  for (auto& ready : waiting)
    ASSERT_TRUE(ready->wait());
  release.set();

  for (thread& waiter : waiters)
    joinHelper(waiter);
  EXPECT_EQ(std::vector<int>({ 0, 1, 2 }), context->ran);
}

TEST_F(VexaCsThreadTest, ChunksStillQueuedAtDestructionAreDestroyedOnce) {
  Event started;
  Event release;
  int destroyed = 0;
  dispatch(blockCmd(0, started, release));
  ASSERT_TRUE(started.wait());
  for (int i = 1; i <= 3; i++)
    dispatch(recordCmd(i, destroyed));

  // Let the held chunk go a little after the stop request, so the three
  // chunks behind it are most likely still queued when the thread leaves.
  thread releaser([&] {
    Sleep(100);
    release.set();
  });
  cs.reset();
  joinHelper(releaser);

  EXPECT_EQ(3, destroyed);
  const size_t ranBehind = context->ran.size() - 1;
  EXPECT_TRUE(ranBehind == 0 || ranBehind == 3) << "a batch is run whole or not at all";
}

class VexaCsThreadFailureTest : public VexaCsThreadTest {
protected:
  auto throwCmd(int& destroyed) {
    return [probe = DestroyProbe(destroyed)](CsTestContext*) { throw VexaError("Command failed on purpose"); };
  }

  // A wait that would block for good if the thread had stopped: run it on
  // a helper, so the test fails instead of hanging.
  void waitBounded(std::function<void()> wait) {
    thread waiter(std::move(wait));
    joinHelper(waiter);
  }
};

// The failing chunk loses the commands behind the thrower; the thread logs
// the failure and runs the next chunk.
TEST_F(VexaCsThreadFailureTest, ErrorIsLoggedAndTheNextChunkRuns) {
  test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  int destroyedBefore = 0;
  int destroyedThrower = 0;
  int destroyedAfter = 0;
  int destroyedQueued = 0;
  dispatch(recordCmd(1, destroyedBefore), throwCmd(destroyedThrower), recordCmd(2, destroyedAfter));
  const uint64_t queued = dispatch(recordCmd(3, destroyedQueued));

  waitBounded([&] { cs->synchronize(queued); });
  const std::vector<std::string> lines = log.lines();
  const std::vector<std::string> expected = { "err:   Exception on CS thread!", "err:   Command failed on purpose" };
  EXPECT_EQ(expected, lines);

  cs.reset();
  EXPECT_EQ(std::vector<int>({ 1, 3 }), context->ran);
  EXPECT_EQ(1, destroyedBefore);
  EXPECT_EQ(1, destroyedThrower);
  EXPECT_EQ(1, destroyedAfter);
  EXPECT_EQ(1, destroyedQueued);
}

// Exceptions of every kind, not only the system's own error, leave the
// thread running; each failure is logged once.
TEST_F(VexaCsThreadFailureTest, EveryKindOfExceptionIsSurvived) {
  test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  int destroyedThrower = 0;
  dispatch(throwCmd(destroyedThrower));
  dispatch([](CsTestContext*) { throw std::runtime_error("runtime failure"); });
  dispatch([](CsTestContext*) { throw 7; });
  int destroyedLater = 0;
  const uint64_t later = dispatch(recordCmd(5, destroyedLater));
  waitBounded([&] { cs->synchronize(later); });

  bool injectedRan = false;
  waitBounded([&] {
    cs->injectChunk(VexaCsQueue::Injected, chunk([&injectedRan](CsTestContext*) { injectedRan = true; }), true);
  });
  EXPECT_TRUE(injectedRan);
  EXPECT_EQ(std::vector<int>({ 5 }), context->ran);
  const std::vector<std::string> expected = {
      "err:   Exception on CS thread!", "err:   Command failed on purpose",
      "err:   Exception on CS thread!", "err:   runtime failure",
      "err:   Exception on CS thread!", "err:   Unknown exception" };
  EXPECT_EQ(expected, log.lines());
}

}  // namespace
}  // namespace vexa
