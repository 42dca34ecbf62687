// The size gate between a window's resizes, on the window's thread, and
// swap-chain creations on any thread: a resize waits for a creation and
// answers the messages sent to its thread meanwhile, a creation waits for a
// resize as long as its bound and then gives way, neither waits for
// itself, and a resize whose end never comes is taken as over once old.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "backend/present/surface_size_gate.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using test::TestWindow;

// Long enough that a wait that should not happen makes the thread miss
// its watchdog; a wait that should happen is ended by the other side.
constexpr SurfaceSizeGate::Bounds kLong{60000, 60000, 60000};
constexpr DWORD kWatchdogMs = 20000;

// Runs `body` on a thread of its own and answers whether it ended within
// the watchdog's time.
template <typename Body>
bool endsOnItsOwn(Body body) {
  std::thread thread(body);
  const HANDLE handle = thread.native_handle();
  const bool ended = WaitForSingleObject(handle, kWatchdogMs) == WAIT_OBJECT_0;
  if (ended)
    thread.join();
  else
    thread.detach();
  return ended;
}

TEST(SurfaceSizeGate, CreationOnAnotherThreadWaitsForTheResizeToEnd) {
  SurfaceSizeGate gate(kLong);
  std::atomic<int> step = 0;
  const HANDLE resizing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread window([&] {
    gate.beginResize();
    SetEvent(resizing);
    // Time for a creation that would not wait to get in first.
    Sleep(100);
    step = 1;
    gate.endResize();
  });
  WaitForSingleObject(resizing, INFINITE);
  {
    SurfaceSizeGate::Creation creation(gate);
    EXPECT_FALSE(creation.windowResizing());
    EXPECT_EQ(1, step.load());
  }
  window.join();
  CloseHandle(resizing);
}

TEST(SurfaceSizeGate, CreationPastItsBoundGivesWayToTheResize) {
  SurfaceSizeGate gate({60000, 0, 60000});
  const HANDLE resizing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread window([&] {
    gate.beginResize();
    SetEvent(resizing);
    WaitForSingleObject(finish, INFINITE);
    gate.endResize();
  });
  WaitForSingleObject(resizing, INFINITE);
  {
    SurfaceSizeGate::Creation creation(gate);
    EXPECT_TRUE(creation.windowResizing());
    // Given way, it holds nothing: another window thread's resize goes on.
    EXPECT_TRUE(endsOnItsOwn([&] {
      gate.beginResize();
      gate.endResize();
    }));
  }
  SetEvent(finish);
  window.join();
  SurfaceSizeGate::Creation creation(gate);
  EXPECT_FALSE(creation.windowResizing());
  CloseHandle(finish);
  CloseHandle(resizing);
}

TEST(SurfaceSizeGate, ResizeWaitsForTheCreationAndAnswersSentMessages) {
  SurfaceSizeGate gate(kLong);
  std::atomic<bool> created = false;
  std::atomic<bool> answered = false;
  const HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> target = nullptr;
  std::thread creator([&] {
    SurfaceSizeGate::Creation creation(gate);
    SetEvent(holding);
    while (!target.load())
      Sleep(1);
    // The window's thread is waiting in the gate by now or soon: the
    // message must still be taken.
    DWORD_PTR reply = 0;
    answered = SendMessageTimeoutW(target.load(), WM_NULL, 0, 0, SMTO_NORMAL, kWatchdogMs, &reply) != 0;
    created = true;
  });
  WaitForSingleObject(holding, INFINITE);
  TestWindow window;
  target = window.handle();
  gate.beginResize();
  EXPECT_TRUE(created.load());
  gate.endResize();
  creator.join();
  EXPECT_TRUE(answered.load());
  CloseHandle(holding);
}

TEST(SurfaceSizeGate, ThreadNeverWaitsForItsOwnResizeOrCreation) {
  SurfaceSizeGate gate(kLong);
  EXPECT_TRUE(endsOnItsOwn([&] {
    // A window procedure that makes a swap chain while its window resizes.
    gate.beginResize();
    { SurfaceSizeGate::Creation creation(gate); }
    gate.endResize();
    // A creation that resizes its own window.
    SurfaceSizeGate::Creation creation(gate);
    gate.beginResize();
    gate.endResize();
  }));
  // Both ended: another thread gets in at once.
  EXPECT_TRUE(endsOnItsOwn([&] { SurfaceSizeGate::Creation creation(gate); }));
  EXPECT_TRUE(endsOnItsOwn([&] {
    gate.beginResize();
    gate.endResize();
  }));
}

TEST(SurfaceSizeGate, ResizeWhoseEndNeverComesIsTakenAsOverOnceOld) {
  SurfaceSizeGate gate({60000, 0, 0});
  // The thread ends inside its resize: its end is lost.
  std::thread([&] { gate.beginResize(); }).join();
  {
    SurfaceSizeGate::Creation creation(gate);
    EXPECT_FALSE(creation.windowResizing());
  }
  // It holds nobody any more: resizes and creations go on.
  EXPECT_TRUE(endsOnItsOwn([&] {
    gate.beginResize();
    gate.endResize();
  }));
  SurfaceSizeGate::Creation creation(gate);
  EXPECT_FALSE(creation.windowResizing());
}

TEST(SurfaceSizeGate, ResizeForgottenByAnotherThreadHoldsNoCreation) {
  SurfaceSizeGate gate({60000, 0, 60000});
  // The hook went while the window's thread was inside a resize.
  std::thread([&] { gate.beginResize(); }).join();
  gate.forgetResize();
  SurfaceSizeGate::Creation creation(gate);
  EXPECT_FALSE(creation.windowResizing());
}

TEST(SurfaceSizeGate, EndOfAResizeThisThreadNeverBeganChangesNothing) {
  SurfaceSizeGate gate(kLong);
  const HANDLE resizing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> released = false;
  std::thread window([&] {
    gate.beginResize();
    SetEvent(resizing);
    WaitForSingleObject(release, INFINITE);
    released = true;
    gate.endResize();
  });
  WaitForSingleObject(resizing, INFINITE);
  // A move's WM_WINDOWPOSCHANGED on another window thread.
  std::thread([&] { gate.endResize(); }).join();
  std::thread releaser([&] {
    Sleep(100);
    SetEvent(release);
  });
  {
    SurfaceSizeGate::Creation creation(gate);
    EXPECT_FALSE(creation.windowResizing());
    EXPECT_TRUE(released.load());
  }
  releaser.join();
  window.join();
  CloseHandle(release);
  CloseHandle(resizing);
}

}  // namespace
}  // namespace vexa
