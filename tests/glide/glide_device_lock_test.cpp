#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "glide/glide_device_lock.h"

namespace vexa {
namespace {

TEST(GlideDeviceLock, OffTakesNothing) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  GlideDeviceLock lock(state, false);
  EXPECT_EQ(0u, owner.load());
}

TEST(GlideDeviceLock, ReentryKeepsTheLockUntilTheOuterGuardEnds) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  {
    GlideDeviceLock outer(state, true);
    EXPECT_EQ(GetCurrentThreadId(), owner.load());
    {
      GlideDeviceLock inner(state, true);
    }
    EXPECT_EQ(GetCurrentThreadId(), owner.load());
  }
  EXPECT_EQ(0u, owner.load());
}

TEST(GlideDeviceLock, OtherThreadsWaitForTheOwner) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; i++) {
      GlideDeviceLock lock(state, true);
      counter++;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(40000, counter);
  EXPECT_EQ(0u, owner.load());
}

// How long a message sent to another thread may take before the test
// counts that thread as hung: far beyond any wait the lock makes.
constexpr UINT kHangMs = 60000;
constexpr UINT kAsk = WM_USER;
// Answered at once, without the lock: it shows where the thread takes its
// sent messages.
constexpr UINT kPing = WM_USER + 1;

// A message-only window of the thread that makes it, whose procedure runs
// `onAsk` for kAsk.
class AskWindow {
public:
  explicit AskWindow(std::function<void()> onAsk) : m_onAsk(std::move(onAsk)) {
    static const ATOM windowClass = [] {
      WNDCLASSEXW info = {};
      info.cbSize = sizeof(info);
      info.lpfnWndProc = Proc;
      info.hInstance = GetModuleHandleW(nullptr);
      info.lpszClassName = L"tesk-lock-ask";
      return RegisterClassExW(&info);
    }();
    m_window = CreateWindowExW(0, MAKEINTATOM(windowClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~AskWindow() { DestroyWindow(m_window); }

  AskWindow(const AskWindow&) = delete;
  AskWindow& operator=(const AskWindow&) = delete;

  HWND handle() const { return m_window; }

private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<AskWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kAsk && self) {
      self->m_onAsk();
      return 1;
    }
    if (message == kPing)
      return 1;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  std::function<void()> m_onAsk;
  HWND m_window = nullptr;
};

// Sends kAsk and waits for the answer, taking the messages sent to this
// thread meanwhile; false when the window's thread never answered.
bool Ask(HWND window, UINT message = kAsk) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL, kHangMs, &result) && result == 1;
}

// A thread with a window of its own that first answers kAsk on it, then
// runs `body`; the window lives until the thread ends.
class AskThread {
public:
  AskThread(std::function<void()> onAsk, std::function<void()> body)
  : m_ready(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    m_thread = std::thread([this, onAsk = std::move(onAsk), body = std::move(body)] {
      const AskWindow window(onAsk);
      m_window = window.handle();
      SetEvent(m_ready);
      body();
    });
    WaitForSingleObject(m_ready, INFINITE);
  }
  ~AskThread() {
    m_thread.join();
    CloseHandle(m_ready);
  }

  AskThread(const AskThread&) = delete;
  AskThread& operator=(const AskThread&) = delete;

  HWND window() const { return m_window; }
  DWORD id() { return GetThreadId(m_thread.native_handle()); }

private:
  HANDLE m_ready;
  HWND m_window = nullptr;
  std::thread m_thread;
};

// Runs the thread's messages until the next WM_QUIT.
void MessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0)
    DispatchMessageW(&message);
}

// A render thread that holds the lock while it opens the output on the
// main thread's window sends that window messages; the main thread,
// waiting for the lock in a setter meanwhile, must take them.
TEST(GlideDeviceLock, AWaitingThreadTakesTheMessagesSentToItsWindows) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  std::atomic<uint32_t> ownerSeen = 0;
  std::atomic<bool> acquired = false;
  const uint32_t self = GetCurrentThreadId();
  std::optional<GlideDeviceLock> lock(std::in_place, state, true);
  {
    AskThread waiter([&] { ownerSeen = owner.load(); }, [&] {
      GlideDeviceLock waiting(state, true);
      acquired = true;
    });
    EXPECT_TRUE(Ask(waiter.window()));
    EXPECT_EQ(self, ownerSeen.load());
    EXPECT_FALSE(acquired.load());
    lock.reset();
  }
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(0u, owner.load());
}

// What a window procedure sees when it calls Glide on a message that the
// lock's holder sent it from inside a lend.
struct LentEntry {
  uint32_t owner = 0;
  bool lent = false;
  // A nested guard of the lent thread changes nothing.
  uint32_t ownerNested = 0;
};

LentEntry EnterLent(GlideDeviceLockState& state) {
  const GlideDeviceLock lock(state, true);
  LentEntry entry = {.owner = state.owner.load(), .lent = lock.Lent()};
  {
    const GlideDeviceLock nested(state, true);
    entry.ownerNested = state.owner.load();
  }
  return entry;
}

// The window's thread answers in its message loop, or while it waits for
// the lock itself.
class GlideDeviceLendAnswer : public testing::TestWithParam<bool> {};

TEST_P(GlideDeviceLendAnswer, AThreadAnsweringTheHoldersMessageEntersAsPartOfItsCall) {
  const bool waitsForTheLock = GetParam();
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  const uint32_t self = GetCurrentThreadId();
  LentEntry entry;
  std::atomic<bool> acquired = false;
  std::optional<GlideDeviceLock> lock(std::in_place, state, true);
  {
    AskThread window([&] { entry = EnterLent(state); }, [&] {
      if (waitsForTheLock) {
        const GlideDeviceLock waiting(state, true);
        acquired = true;
      } else {
        MessageLoop();
      }
    });
    {
      const GlideDeviceLend lend(state, true, window.window(), GlideLendReach::Window);
      EXPECT_EQ(self | GlideDeviceLock::kLending, owner.load());
      EXPECT_TRUE(Ask(window.window()));
      EXPECT_EQ(window.id(), entry.owner);
      EXPECT_TRUE(entry.lent);
      EXPECT_EQ(window.id(), entry.ownerNested);
      // Given back as it was lent.
      EXPECT_EQ(self | GlideDeviceLock::kLending, owner.load());
    }
    EXPECT_EQ(self, owner.load());
    EXPECT_FALSE(acquired.load());
    if (!waitsForTheLock)
      PostThreadMessageW(window.id(), WM_QUIT, 0, 0);
    lock.reset();
  }
  EXPECT_EQ(waitsForTheLock, acquired.load());
  EXPECT_EQ(0u, owner.load());
}

INSTANTIATE_TEST_SUITE_P(Answering, GlideDeviceLendAnswer, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WhileWaitingForTheLock" : "InItsMessageLoop";
                         });

// Only a thread that runs a message sent to it enters: another thread that
// waits for the lock meanwhile waits for the holder's release. Each
// message it answers shows it waiting: it takes them only there.
TEST(GlideDeviceLendTest, AThreadNotAnsweringAMessageWaitsOutTheLend) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  std::atomic<bool> lending = false;
  std::atomic<bool> acquiredWhileLending = true;
  std::optional<GlideDeviceLock> lock(std::in_place, state, true);
  {
    AskThread waiter([] {}, [&] {
      const GlideDeviceLock waiting(state, true);
      acquiredWhileLending = lending.load();
    });
    {
      const GlideDeviceLend lend(state, true, waiter.window(), GlideLendReach::Window);
      lending = true;
      // The second answer comes a whole round of looking at the lent lock
      // after the first.
      EXPECT_TRUE(Ask(waiter.window()));
      EXPECT_TRUE(Ask(waiter.window()));
      lending = false;
    }
    lock.reset();
  }
  EXPECT_FALSE(acquiredWhileLending.load());
  EXPECT_EQ(0u, owner.load());
}

// A lent thread whose call lends in turn (its window procedure reached an
// export that changes the output) lends to the thread that lent to it,
// which is waiting in its own call's message; the lock goes back in order.
TEST(GlideDeviceLendTest, LendsNest) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  const uint32_t self = GetCurrentThreadId();
  LentEntry inner;
  const AskWindow own([&] { inner = EnterLent(state); });
  uint32_t middleOwner = 0;
  bool answered = false;
  std::optional<GlideDeviceLock> lock(std::in_place, state, true);
  {
    AskThread window(
        [&] {
          const GlideDeviceLock lent(state, true);
          {
            const GlideDeviceLend lend(state, true, own.handle(), GlideLendReach::Window);
            answered = Ask(own.handle());
          }
          middleOwner = owner.load();
        },
        MessageLoop);
    {
      const GlideDeviceLend lend(state, true, window.window(), GlideLendReach::Window);
      EXPECT_TRUE(Ask(window.window()));
      EXPECT_EQ(self | GlideDeviceLock::kLending, owner.load());
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(self, inner.owner);
    EXPECT_TRUE(inner.lent);
    EXPECT_EQ(window.id(), middleOwner);
    EXPECT_EQ(self, owner.load());
    PostThreadMessageW(window.id(), WM_QUIT, 0, 0);
    lock.reset();
  }
  EXPECT_EQ(0u, owner.load());
}

// The holder's own window: its procedure runs inside the holder's call,
// directly, as before any lend.
TEST(GlideDeviceLendTest, TheHoldersOwnWindowEntersItsLend) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  const uint32_t self = GetCurrentThreadId();
  LentEntry entry;
  const AskWindow own([&] { entry = EnterLent(state); });
  {
    const GlideDeviceLock lock(state, true);
    const GlideDeviceLend lend(state, true, own.handle(), GlideLendReach::Window);
    EXPECT_TRUE(Ask(own.handle()));
    EXPECT_EQ(self | GlideDeviceLock::kLending, owner.load());
  }
  EXPECT_EQ(self, entry.owner);
  EXPECT_TRUE(entry.lent);
  EXPECT_EQ(self, entry.ownerNested);
  EXPECT_EQ(0u, owner.load());
}

// Off, or without the lock held, a lend changes nothing.
TEST(GlideDeviceLendTest, LendsNothingUnlessItsThreadHoldsTheLock) {
  GlideDeviceLockState state;
  std::atomic<uint32_t>& owner = state.owner;
  {
    const GlideDeviceLend off(state, false, nullptr, GlideLendReach::Window);
    const GlideDeviceLend notHeld(state, true, nullptr, GlideLendReach::Window);
    EXPECT_EQ(0u, owner.load());
  }
  EXPECT_EQ(0u, owner.load());
  const GlideDeviceLock plain(state, true);
  EXPECT_FALSE(plain.Lent());
}

// A thread that answers a message a third thread sent it (another
// process's WM_ACTIVATEAPP, a worker's SendMessage) while the holder lends
// the lock: it enters only when the lend's call may be waiting on it (it
// owns the window the call works on) and its wait began inside the lend;
// otherwise its call waits for the holder's release.
struct ThirdPartyCase {
  const char* name;
  // Whether the lend is on the answering thread's window, or on another
  // thread's.
  bool named;
  // Whether the thread waits for the lock from before the lend opens.
  bool waitsFromBeforeTheLend;
  bool enters;
};

class GlideDeviceLendThirdParty : public testing::TestWithParam<ThirdPartyCase> {};

TEST_P(GlideDeviceLendThirdParty, AThreadAnsweringAThirdPartyEntersOnlyWhereTheCallMayWaitOnIt) {
  const ThirdPartyCase& c = GetParam();
  GlideDeviceLockState state;
  std::atomic<bool> waiting = false;
  std::atomic<bool> acquired = false;
  std::atomic<bool> lent = false;
  std::optional<GlideDeviceLock> lock(std::in_place, state, true);
  {
    AskThread answering(
        [&] {
          waiting = true;
          const GlideDeviceLock entry(state, true);
          lent = entry.Lent();
          acquired = true;
        },
        MessageLoop);
    AskThread other([] {}, MessageLoop);
    const HWND lendsOn = c.named ? answering.window() : other.window();
    std::optional<GlideDeviceLend> lend;
    if (!c.waitsFromBeforeTheLend)
      lend.emplace(state, true, lendsOn, GlideLendReach::Window);
    bool asked = false;
    std::thread third([&] { asked = Ask(answering.window()); });
    while (!waiting.load())
      SwitchToThread();
    // Answered only inside the thread's wait for the lock, once it began.
    EXPECT_TRUE(Ask(answering.window(), kPing));
    if (c.waitsFromBeforeTheLend)
      lend.emplace(state, true, lendsOn, GlideLendReach::Window);
    if (c.enters) {
      third.join();
      EXPECT_TRUE(acquired.load());
      EXPECT_TRUE(lent.load());
    } else {
      // The second answer comes a whole round of looking at the lent lock
      // after the first.
      EXPECT_TRUE(Ask(answering.window(), kPing));
      EXPECT_TRUE(Ask(answering.window(), kPing));
      EXPECT_FALSE(acquired.load());
    }
    lend.reset();
    lock.reset();
    if (third.joinable())
      third.join();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(c.enters, lent.load());
    PostThreadMessageW(answering.id(), WM_QUIT, 0, 0);
    PostThreadMessageW(other.id(), WM_QUIT, 0, 0);
  }
  EXPECT_EQ(0u, state.owner.load());
}

INSTANTIATE_TEST_SUITE_P(Lends, GlideDeviceLendThirdParty,
                         testing::Values(ThirdPartyCase{"OnAnotherThreadsWindow", false, false, false},
                                         ThirdPartyCase{"OnItsWindowWaitingFromBefore", true, true, false},
                                         ThirdPartyCase{"OnItsWindow", true, false, true}),
                         [](const testing::TestParamInfo<ThirdPartyCase>& info) { return info.param.name; });

// CPU time the calling thread has used, in milliseconds.
double ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ms = [](const FILETIME& time) {
    return double((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

// Half a second of a lend, as a display-mode switch inside one lasts: a
// thread that waits for the lock meanwhile, and the lender waiting for an
// entry it lent the lock, wait in the kernel after a short spin. The
// bound is a fifth of the wait, far above what a wait woken every
// millisecond costs and far below a spinning one.
constexpr DWORD kLendMs = 500;
constexpr double kWaitCpuBoundMs = 100;

TEST(GlideDeviceLendTest, AThreadWaitingOutALendSpinsNoCore) {
  GlideDeviceLockState state;
  std::atomic<bool> waiting = false;
  std::atomic<double> cpuMs = 0;
  std::optional<GlideDeviceLock> lock(std::in_place, state, true);
  std::thread waiter([&] {
    const double before = ThreadCpuMs();
    waiting = true;
    {
      const GlideDeviceLock waits(state, true);
    }
    cpuMs = ThreadCpuMs() - before;
  });
  while (!waiting.load())
    SwitchToThread();
  {
    const GlideDeviceLend lend(state, true, nullptr, GlideLendReach::Window);
    Sleep(kLendMs);
  }
  lock.reset();
  waiter.join();
  EXPECT_GT(kWaitCpuBoundMs, cpuMs.load());
}

TEST(GlideDeviceLendTest, ALenderWaitingForItsEntrySpinsNoCore) {
  GlideDeviceLockState state;
  double cpuMs = 0;
  std::optional<GlideDeviceLock> lock(std::in_place, state, true);
  {
    // The lent entry answers at once and leaves half a second later.
    AskThread window(
        [&] {
          const GlideDeviceLock lent(state, true);
          ReplyMessage(1);
          Sleep(kLendMs);
        },
        MessageLoop);
    {
      const GlideDeviceLend lend(state, true, window.window(), GlideLendReach::Window);
      EXPECT_TRUE(Ask(window.window()));
      cpuMs = ThreadCpuMs();
    }
    cpuMs = ThreadCpuMs() - cpuMs;
    PostThreadMessageW(window.id(), WM_QUIT, 0, 0);
  }
  lock.reset();
  EXPECT_GT(kWaitCpuBoundMs, cpuMs);
  EXPECT_EQ(0u, state.owner.load());
}

}  // namespace
}  // namespace vexa
