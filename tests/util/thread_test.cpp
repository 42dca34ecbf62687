/*
 * Exercises the thread wrapper, mutex and condition variable, reading exit codes, priorities and
 * handles back through the Win32 API. Tests steer their threads with a manual-reset event, and a
 * probe that counts destructor calls shows when a thread's function object is released. Results
 * written by a thread are read after joining it, so plain variables are enough in most places. The
 * failure cases also search the logger's file, so they need TESK_LOG_PATH to name a folder.
 */
#include "util/thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "util/env.h"
#include "util/error.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

// Generous bound for waits that only fail when the code under test is
// broken; it keeps a broken build from hanging until the ctest time-out.
constexpr DWORD kBrokenAfterMs = 60000;

// Manual-reset event that starts unsignalled. Once set it stays set, so a thread that begins to
// wait after set() passes straight through, and the two sides need not be timed against each
// other.
class Event {
public:
  Event() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(m_handle); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set() { SetEvent(m_handle); }
  bool isSet() const { return WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0; }
  // Gives false once the bound has passed, so a test that depends on the event has to check the
  // result.
  bool wait() const { return WaitForSingleObject(m_handle, kBrokenAfterMs) == WAIT_OBJECT_0; }

private:
  HANDLE m_handle;
};

// Captured by a thread function; counts how often the function object (and
// with it the start record) is destroyed.
class DestroyProbe {
public:
  // The counter and the optional event are borrowed and must outlive the last owner of the probe.
  explicit DestroyProbe(std::atomic<int>& destroyed, Event* signal = nullptr)
      : m_destroyed(destroyed), m_signal(signal) {}
  ~DestroyProbe() {
    // Counted before the event is set, so a thread woken by the event already reads the new count.
    m_destroyed++;
    if (m_signal)
      m_signal->set();
  }

private:
  std::atomic<int>& m_destroyed;
  Event* m_signal;
};

// The wrapper owns its handle and closes it with the record; the tests keep
// their own copy to look at the thread after join.
HANDLE duplicateHandle(const thread& t) {
  HANDLE copy = nullptr;
  // DUPLICATE_SAME_ACCESS makes the call ignore the access argument, here 0. The copy keeps the
  // thread object alive for queries and must be closed by the caller.
  DuplicateHandle(GetCurrentProcess(), t.nativeHandle(), GetCurrentProcess(), &copy, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return copy;
}

DWORD exitCodeOf(HANDLE handle) {
  // STILL_ACTIVE is also what Windows reports for a running thread, so a failed query reads as
  // "running" and cannot pass for exit code 0.
  DWORD code = STILL_ACTIVE;
  GetExitCodeThread(handle, &code);
  return code;
}

std::string readLog() {
  std::string path = env::getEnvVar("TESK_LOG_PATH");
  // An empty path stays empty, which makes the file name relative to the current directory instead
  // of the root.
  if (!path.empty() && path.back() != '/' && path.back() != '\\')
    path += '/';
  std::ifstream file(path + env::getExeBaseName() + "_glide2x.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ThreadTest, JoinAfterTheFunctionReturnedFreesTheRecordOnce) {
  std::atomic<int> destroyed = 0;
  // Shared, so copying the lambda into the thread copies a pointer and not the probe; the count
  // rises once, when the last copy goes.
  auto probe = std::make_shared<DestroyProbe>(destroyed);
  thread t([probe] {});
  // Leaves the thread's function as the only owner. With this reference kept, the count would
  // still be 0 after join.
  probe.reset();

  HANDLE handle = duplicateHandle(t);
  // Waits on the handle instead of joining, which gives a thread that has ended while its wrapper
  // is still joinable.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, kBrokenAfterMs));

  // The wrapper still holds the record, and with it the function.
  EXPECT_EQ(0, destroyed.load());
  EXPECT_TRUE(t.joinable());

  t.join();
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(nullptr, t.nativeHandle());
  EXPECT_EQ(1, destroyed.load());
  EXPECT_EQ(0u, exitCodeOf(handle));
  CloseHandle(handle);
}

// One way for a thread function to end. A null logged text means that the case makes no check of
// the log.
struct ExitCase {
  const char* name;
  std::function<void()> function;
  DWORD exitCode;
  const char* logged;
};

class ThreadExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(ThreadExitTest, EndsWithExitCodeAndLogsFailures) {
  const ExitCase& c = GetParam();
  // The EmptyFunction case passes an empty std::function: construction still succeeds, and the
  // error shows only as exit code 1 and a log line.
  thread t(c.function);
  HANDLE handle = duplicateHandle(t);
  t.join();

  EXPECT_EQ(c.exitCode, exitCodeOf(handle));
  CloseHandle(handle);

  if (!c.logged)
    return;
  ASSERT_FALSE(env::getEnvVar("TESK_LOG_PATH").empty()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  // The file holds lines from other tests too, so this looks for the text anywhere; each failing
  // case has its own message and cannot match another's line.
  EXPECT_NE(std::string::npos, readLog().find(c.logged)) << readLog();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadExitTest,
    testing::Values(
        ExitCase{"Returns", [] {}, 0, nullptr},
        ExitCase{"ThrowsVexaError", [] { throw VexaError("VexaProbe: Failed to probe"); }, 1,
                 "err:   vexa::thread: Thread function failed: VexaProbe: Failed to probe"},
        ExitCase{"ThrowsStdException", [] { throw std::runtime_error("probe ran dry"); }, 1,
                 "err:   vexa::thread: Thread function failed: probe ran dry"},
        ExitCase{"ThrowsOther", [] { throw 42; }, 1,
                 "err:   vexa::thread: Thread function failed: Unknown exception"},
        ExitCase{"EmptyFunction", nullptr, 1,
                 "err:   vexa::thread: Thread function failed: Empty thread function"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

void expectSystemError(const std::function<void()>& call, int code, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no exception for \"" << text << "\"";
  } catch (const std::system_error& e) {
    EXPECT_EQ(code, e.code().value());
    EXPECT_EQ(std::generic_category(), e.code().category());
    // rfind with position 0 can match only at the start. A prefix test is needed because
    // std::system_error adds the description of the code to what().
    EXPECT_EQ(0u, std::string(e.what()).rfind(text, 0)) << e.what();
  }
}

TEST(ThreadTest, SecondJoinIsNotJoinable) {
  thread t([] {});
  t.join();
  expectSystemError([&] { t.join(); }, 22, "Thread not joinable");
}

TEST(ThreadTest, DefaultWrapperIsNotJoinable) {
  thread t;
  EXPECT_FALSE(t.joinable());
  expectSystemError([&] { t.join(); }, 22, "Thread not joinable");
  // Ignored without a thread.
  t.setPriority(ThreadPriority::Lowest);
}

TEST(ThreadTest, JoinFromInsideTheThreadWouldDeadlock) {
  Event published;
  int code = 0;
  std::string text;
  bool stillJoinable = false;

  // Declared first and assigned afterwards, so that the lambda can refer to the very wrapper that
  // runs it.
  thread t;
  t = thread([&] {
    // Holds the thread back until the assignment to t is complete; otherwise it could read t while
    // the main thread is still writing it.
    published.wait();
    try {
      t.join();
    } catch (const std::system_error& e) {
      code = e.code().value();
      text = e.what();
    }
    // Taken inside the thread, because the outer join makes t not joinable. The refused join must
    // leave the wrapper intact for that outer join to work.
    stillJoinable = t.joinable();
  });
  published.set();
  t.join();

  EXPECT_EQ(36, code);
  EXPECT_EQ(0u, text.rfind("Cannot join current thread", 0)) << text;
  EXPECT_TRUE(stillJoinable);
}

struct PriorityCase {
  ThreadPriority priority;
  int expected;
};

TEST(ThreadTest, SetPriorityOnRunningThread) {
  // The order matters: Lowest differs from the priority a new thread has, and each later entry
  // differs from the one before it, so a call without effect is noticed. The value 7 follows
  // Lowest for that reason.
  const PriorityCase cases[] = {
      {ThreadPriority::Lowest, THREAD_PRIORITY_LOWEST},
      {ThreadPriority::Normal, THREAD_PRIORITY_NORMAL},
      {ThreadPriority::Lowest, THREAD_PRIORITY_LOWEST},
      // Anything that is not Lowest means normal.
      {static_cast<ThreadPriority>(7), THREAD_PRIORITY_NORMAL},
  };

  // Keeps the thread alive while its priority is changed and read.
  Event release;
  thread t([&] { release.wait(); });
  for (const PriorityCase& c : cases) {
    t.setPriority(c.priority);
    EXPECT_EQ(c.expected, GetThreadPriority(t.nativeHandle()))
        << "priority " << static_cast<uint32_t>(c.priority);
  }
  release.set();
  t.join();
}

TEST(ThreadTest, MoveAssignOntoRunningThreadLetsItFinishAlone) {
  std::atomic<int> destroyed = 0;
  Event release;
  Event recordFreed;
  // After the move no wrapper refers to the first thread, so the event reports the release of its
  // function in place of a join.
  auto probe = std::make_shared<DestroyProbe>(destroyed, &recordFreed);

  thread t([probe, &release] { release.wait(); });
  probe.reset();
  // Must be taken before the assignment, after which t stands for the second thread.
  HANDLE oldHandle = duplicateHandle(t);

  std::atomic<bool> secondRan = false;
  t = thread([&] { secondRan = true; });
  EXPECT_TRUE(t.joinable());
  // The first thread is still blocked on release here, so the assignment has neither waited for it
  // nor ended it.
  EXPECT_EQ(STILL_ACTIVE, exitCodeOf(oldHandle));
  EXPECT_EQ(0, destroyed.load());

  release.set();
  ASSERT_TRUE(recordFreed.wait());
  EXPECT_EQ(1, destroyed.load());
  // A freed record does not prove that the thread has ended, so its end is awaited separately.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(oldHandle, kBrokenAfterMs));
  CloseHandle(oldHandle);

  t.join();
  EXPECT_TRUE(secondRan.load());
}

TEST(ThreadTest, MoveLeavesSourceNotJoinable) {
  std::atomic<bool> ran = false;
  thread a([&] { ran = true; });
  thread b(std::move(a));
  EXPECT_FALSE(a.joinable());
  EXPECT_TRUE(b.joinable());

  // Moving through the reference assigns b to itself. It has to keep its thread, or the join below
  // would throw.
  thread& alias = b;
  b = std::move(alias);
  EXPECT_TRUE(b.joinable());

  b.join();
  EXPECT_TRUE(ran.load());
}

// The library's terminate handler says so in the log (the logger tests
// read that line); the process that runs the statement logs nowhere, or it
// would truncate this program's log file under the tests that read it.
TEST(ThreadDeathTest, DestroyingJoinableWrapperEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs its statement in a new process that inherits this environment, so the
  // variable has to change before EXPECT_DEATH and stay changed until it is done.
  test::ScopedEnv noLog("TESK_LOG_PATH", "none");
  EXPECT_DEATH(
      {
        Event never;
        thread t([&] { never.wait(); });
      },
      "");
}

// The unload path relies on try_lock never waiting for a holder that will
// not come back.
TEST(MutexTest, TryLockFailsAtOnceWhileAnotherThreadHoldsIt) {
  vexa::mutex lock;
  ASSERT_TRUE(lock.try_lock());
  // Starts as true, so the false expected below can come only from the failed attempt.
  bool taken = true;
  vexa::thread other([&] { taken = lock.try_lock(); });
  // Joined before the unlock, which guarantees that the attempt was made while the lock was held.
  other.join();
  EXPECT_FALSE(taken);
  lock.unlock();
  vexa::thread again([&] {
    taken = lock.try_lock();
    if (taken)
      lock.unlock();
  });
  again.join();
  EXPECT_TRUE(taken);
}

TEST(ThreadTest, HardwareConcurrencyIsTheProcessorCount) {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, thread::hardware_concurrency());
}

TEST(MutexTest, GuardsCountersAcrossThreads) {
  constexpr int kIncrements = 20000;
  mutex lock;
  int counter = 0;

  auto work = [&] {
    for (int i = 0; i < kIncrements; i++) {
      std::lock_guard guard(lock);
      // Without the lock, two threads could read the same value and lose an increment, leaving the
      // total below 40000.
      counter++;
    }
  };
  thread a(work);
  thread b(work);
  a.join();
  b.join();

  EXPECT_EQ(2 * kIncrements, counter);
}

TEST(ConditionVariableTest, HandsValuesOverInOrder) {
  constexpr int kValues = 1000;
  mutex lock;
  condition_variable changed;
  std::vector<int> queue;
  std::vector<int> received;

  thread consumer([&] {
    std::unique_lock guard(lock);
    while (received.size() < kValues) {
      // The predicate is tested before sleeping, so values queued before the consumer started are
      // not missed. It also filters wake-ups, since both sides wait on the same variable.
      changed.wait(guard, [&] { return !queue.empty(); });
      // Takes the whole queue, up to four values, in one turn; appending from front to back keeps
      // their order.
      received.insert(received.end(), queue.begin(), queue.end());
      queue.clear();
      changed.notify_all();
    }
  });

  for (int i = 0; i < kValues; i++) {
    std::unique_lock guard(lock);
    // Bounded queue: the producer also waits, so both directions are used.
    changed.wait(guard, [&] { return queue.size() < 4; });
    queue.push_back(i);
    changed.notify_one();
  }
  consumer.join();

  ASSERT_EQ(size_t(kValues), received.size());
  for (int i = 0; i < kValues; i++)
    EXPECT_EQ(i, received[i]);
}

TEST(ConditionVariableTest, NotifyAllWakesEveryWaiter) {
  mutex lock;
  condition_variable changed;
  bool go = false;
  int waiting = 0;
  int woken = 0;

  std::vector<thread> waiters;
  for (int i = 0; i < 3; i++) {
    waiters.emplace_back([&] {
      std::unique_lock guard(lock);
      waiting++;
      // Wakes all, since earlier waiters sleep on the same variable and a single wake-up could go
      // to one of them instead of the main thread.
      changed.notify_all();
      changed.wait(guard, [&] { return go; });
      woken++;
    });
  }

  {
    std::unique_lock guard(lock);
    // A waiter counts itself under the lock and gives the lock up only inside wait, so seeing 3
    // here means that all three have reached their wait.
    changed.wait(guard, [&] { return waiting == 3; });
    go = true;
  }
  // Sent once the guard is gone, so the woken threads can take the lock. As go was set under it,
  // no waiter can miss the change.
  changed.notify_all();
  for (thread& t : waiters)
    t.join();

  EXPECT_EQ(3, woken);
}

}  // namespace
}  // namespace vexa
