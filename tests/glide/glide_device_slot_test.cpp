// The device slot at the process's end, on lavapipe with a real window:
// the exit callback takes the device from the exports, releases it only
// once no game thread is inside (but for the ending thread's own stay),
// leaves it to the process's end when one stays, keeps every later export
// out of it, and frees nothing the game still writes through. An export
// called from inside another counts once and reads the device the slot
// holds then. The slots are never destroyed:
// the exit callback may be handed one of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "glide/glide_device.h"
#include "glide/glide_device_slot.h"
#include "glide/glide_lfb.h"
#include "support/eventually.h"
#include "support/log_watch.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using Mode = GlideDeviceSlot::Entry::Mode;
using namespace std::chrono_literals;
using test::eventually;

// The release itself logs at debug level, which this program does not
// write: a closed output shows it.
constexpr char kLeftAlone[] = "A game thread is inside the Glide device at exit";

class GlideDeviceSlotTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    m_gameProcedure = GetWindowLongPtrW(m_window.handle(), GWLP_WNDPROC);
    const GlideDeviceSlot::Entry entry(m_slot, Mode::Creating);
    ASSERT_NE(nullptr, entry.Device());
    ASSERT_EQ(1u, entry.Device()->WindowOpen(m_window.handle(), 7, 0, 0, 0, 2, 1));
    ASSERT_NE(m_gameProcedure, GetWindowLongPtrW(m_window.handle(), GWLP_WNDPROC)) << "the output hooks the window";
  }

  bool OutputOpen() const { return GetWindowLongPtrW(m_window.handle(), GWLP_WNDPROC) != m_gameProcedure; }

  bool Logged(const char* text) const { return m_log.contains(text); }

  // True once the exit callback took the device from the exports.
  bool DeviceTaken() const { return m_slot.Get() == nullptr; }

  GlideDeviceSlot& m_slot = *new GlideDeviceSlot(GLIDEAPI::Glide2x);
  test::TestWindow m_window;
  LONG_PTR m_gameProcedure = 0;
  test::LogWatch m_log;
};

TEST_F(GlideDeviceSlotTest, ReleasesTheDeviceOnceTheGameThreadInsideLeaves) {
  std::atomic<bool> inside = false;
  std::atomic<bool> released = false;
  bool openWhileInside = false;
  bool releasedWhileInside = true;
  std::thread game([&] {
    const GlideDeviceSlot::Entry entry(m_slot);
    inside = true;
    // The callback took the device and now waits for this stay: nothing
    // may have happened to the device, which this thread still uses.
    if (!eventually([&] { return DeviceTaken(); }))
      return;
    openWhileInside = OutputOpen();
    releasedWhileInside = released;
    entry.Device()->BufferSwap(0);
  });
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  m_slot.ReleaseBeforeExit(60s);
  released = true;
  game.join();
  EXPECT_TRUE(openWhileInside) << "the output closed under a game thread";
  EXPECT_FALSE(releasedWhileInside) << "released while a game thread was inside";
  EXPECT_FALSE(OutputOpen());
  EXPECT_FALSE(Logged(kLeftAlone));
}

TEST_F(GlideDeviceSlotTest, LeavesADeviceBusyPastTheWaitToTheProcessEnd) {
  std::atomic<bool> inside = false;
  std::atomic<bool> release = false;
  GlideDevice* device = nullptr;
  std::thread game([&] {
    const GlideDeviceSlot::Entry entry(m_slot);
    device = entry.Device();
    inside = true;
    eventually([&] { return release.load(); });
    // Still whole: nothing released it under this thread.
    device->BufferClear(0xFF00FF00u, 0, 0);
    device->BufferSwap(0);
    device->WaitIdle();
  });
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  m_slot.ReleaseBeforeExit(50ms);
  EXPECT_TRUE(OutputOpen());
  EXPECT_TRUE(Logged(kLeftAlone));
  release = true;
  game.join();
  // The process does not end here: the test releases what the slot left.
  delete device;
}

// A game thread inside that waits for the device's work (a swap paced on
// frames that a software driver still compiles shaders for) comes out once
// the work is done, however long past the end's wait that is: the device is
// released, not left with its work running into the process's end.
TEST_F(GlideDeviceSlotTest, WaitsPastTheWaitForAGameThreadThatWaitsForWorkInFlight) {
  std::atomic<bool> inside = false;
  std::atomic<bool> workDone = false;
  std::thread game([&] {
    const GlideDeviceSlot::Entry entry(m_slot);
    GlideDevice* device = entry.Device();
    device->Record([&](VexaContext*) { eventually([&] { return workDone.load(); }); });
    device->EmitCurrentChunk();
    inside = true;
    device->WaitIdle();
  });
  // The work ends long after the end's wait of a second, and that second
  // then counts from the work's end: the game thread must be seen out
  // within it, which a loaded machine took more than a millisecond for.
  // On a machine slow enough to take longer to get here, the test passes
  // without showing anything.
  std::thread driver([&] {
    eventually([&] { return DeviceTaken(); });
    Sleep(3000);
    workDone = true;
  });
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  m_slot.ReleaseBeforeExit(1000ms);
  driver.join();
  game.join();
  EXPECT_FALSE(Logged(kLeftAlone));
  EXPECT_FALSE(OutputOpen());
}

// A window of the calling thread that notes each message sent to it, and
// whether the thread had come back from its export by then: a thread
// parked inside one answers them, a thread that came back and ended does
// not.
struct ParkedThreadWindow {
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
      auto* answers = reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      answers->fetch_add(1);
      return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static HWND Create(std::atomic<int>* answers) {
    static const ATOM windowClass = [] {
      WNDCLASSW info = {};
      info.lpfnWndProc = Procedure;
      info.hInstance = GetModuleHandleW(nullptr);
      info.lpszClassName = L"tesk-parked-thread";
      return RegisterClassW(&info);
    }();
    const HWND window = CreateWindowExW(0, MAKEINTATOM(windowClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(answers));
    return window;
  }
};

TEST_F(GlideDeviceSlotTest, ExportsAfterTheReleaseWaitForTheEndButOnTheEndingThread) {
  m_slot.ReleaseBeforeExit(10s);
  EXPECT_FALSE(OutputOpen());
  // The ending thread itself answers without a device, and makes none.
  EXPECT_EQ(nullptr, GlideDeviceSlot::Entry(m_slot).Device());
  EXPECT_EQ(nullptr, GlideDeviceSlot::Entry(m_slot, Mode::Creating).Device());
  // Any other thread stays in the export until the process ends it, and
  // answers messages sent to its windows meanwhile.
  for (const Mode mode : {Mode::Existing, Mode::Creating}) {
    struct Shared {
      std::atomic<HWND> window = nullptr;
      std::atomic<int> answers = 0;
      std::atomic<bool> returned = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([slot = &m_slot, mode, shared] {
      shared->window = ParkedThreadWindow::Create(&shared->answers);
      const GlideDeviceSlot::Entry entry(*slot, mode);
      shared->returned = true;
    }).detach();
    ASSERT_TRUE(eventually([&] { return shared->window.load() != nullptr; }));
    // The thread answers only where it waits for messages: in the export.
    DWORD_PTR result = 0;
    const bool answered =
        SendMessageTimeoutW(shared->window, WM_APP, 0, 0, SMTO_NORMAL, 60000, &result) && result == 1;
    EXPECT_TRUE(answered) << (mode == Mode::Creating ? "creating" : "existing");
    EXPECT_FALSE(shared->returned) << (mode == Mode::Creating ? "creating" : "existing");
  }
}

TEST_F(GlideDeviceSlotTest, AnExportCalledFromInsideAnotherCountsOnceAndSeesTheSlotsDevice) {
  std::atomic<bool> inside = false;
  std::atomic<bool> innerRead = false;
  std::atomic<GlideDevice*> innerDevice = nullptr;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread game([&, done] {
    const GlideDeviceSlot::Entry outer(m_slot);
    inside = true;
    // The end comes between the outer export and the one it calls: the
    // inner one finds no device and answers at once, and the outer one
    // still has its own.
    if (!eventually([&] { return DeviceTaken(); }))
      return;
    {
      const GlideDeviceSlot::Entry inner(m_slot, Mode::Creating);
      innerDevice = inner.Device();
      innerRead = true;
    }
    outer.Device()->BufferSwap(0);
    *done = true;
  });
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  m_slot.ReleaseBeforeExit(10s);
  const bool returned = eventually([&] { return done->load(); }, 10s);
  if (returned)
    game.join();
  else
    game.detach();  // parked inside the inner export until the test program ends
  ASSERT_TRUE(returned) << "the inner export parked inside the outer one";
  EXPECT_TRUE(innerRead.load());
  EXPECT_EQ(nullptr, innerDevice.load()) << "the inner export used the device the end had taken";
  EXPECT_FALSE(Logged(kLeftAlone));
  EXPECT_FALSE(OutputOpen());
}

TEST_F(GlideDeviceSlotTest, AnEndFromInsideAnExportReleasesWithoutWaitingForItself) {
  {
    const GlideDeviceSlot::Entry entry(m_slot);
    ASSERT_NE(nullptr, entry.Device());
    // As exit() from the game's window procedure, run by the library.
    m_slot.ReleaseBeforeExit(10s);
    EXPECT_FALSE(OutputOpen());
  }
  EXPECT_FALSE(Logged(kLeftAlone));
}

// An export left without returning from it, as a game's longjmp out of
// its window procedure leaves one: no destructor runs. The builtins unwind
// nothing on either Windows build.
[[gnu::noinline]] void EnterAndLeaveWithoutReturning(GlideDeviceSlot& slot, void** jump) {
  const GlideDeviceSlot::Entry entry(slot);
  if (entry.Device())
    __builtin_longjmp(jump, 1);
}

// Writes over the stack below the caller's frame, where the left export's
// frame was.
[[gnu::noinline]] void OverwriteTheStackBelow() {
  volatile uint8_t bytes[16384];
  for (size_t i = 0; i < sizeof(bytes); i++)
    bytes[i] = 0xA5;
}

TEST_F(GlideDeviceSlotTest, AThreadLeftInsideAnExportEndsWithoutWaitingForItself) {
  void* jump[5] = {};
  if (!__builtin_setjmp(jump))
    EnterAndLeaveWithoutReturning(m_slot, jump);
  OverwriteTheStackBelow();
  {
    // Counted as inside the left export, which still counts; the end on
    // this thread waits for neither.
    const GlideDeviceSlot::Entry entry(m_slot);
    ASSERT_NE(nullptr, entry.Device());
    EXPECT_TRUE(entry.Nested());
    m_slot.ReleaseBeforeExit(10s);
    EXPECT_FALSE(OutputOpen());
  }
  EXPECT_FALSE(Logged(kLeftAlone));
}

TEST_F(GlideDeviceSlotTest, LfbPointersStayWritableAfterTheRelease) {
  std::atomic<bool> locked = false;
  uint8_t* pixels = nullptr;
  size_t bytes = 0;
  std::atomic<bool> stop = false;
  std::atomic<uint64_t> writes = 0;
  // A game thread writes the whole copy through the pointer in plain
  // stores, inside no export, while the process ends.
  std::thread writer([&] {
    {
      const GlideDeviceSlot::Entry entry(m_slot);
      GrLfbInfo_t info = {};
      info.size = sizeof(info);
      if (entry.Device()->LfbLock(1, 1, 0, 0, 0, &info)) {
        pixels = static_cast<uint8_t*>(info.lfbPtr);
        bytes = size_t(info.strideInBytes) * 480;
      }
      locked = true;
    }
    while (pixels && !stop.load()) {
      std::memset(pixels, int(writes.load() & 0xFF), bytes);
      writes.fetch_add(1);
    }
  });
  ASSERT_TRUE(eventually([&] { return locked.load(); }));
  m_slot.ReleaseBeforeExit(10s);
  EXPECT_FALSE(OutputOpen());
  const uint64_t atRelease = writes.load();
  EXPECT_TRUE(eventually([&] { return !pixels || writes.load() > atRelease + 2; }));
  stop = true;
  writer.join();
  EXPECT_NE(nullptr, pixels);
}

}  // namespace
}  // namespace vexa
