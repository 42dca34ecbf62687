// The device slot at the process's end, on lavapipe with a real window:
// the exit callback takes the device from the exports, releases it only
// once no game thread is inside, leaves it to the process's end when one
// stays, and keeps every later export out of it. The slots are never
// destroyed: the exit callback may be handed one of them.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "glide/glide_device.h"
#include "glide/glide_device_slot.h"
#include "support/log_watch.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using Mode = GlideDeviceSlot::Entry::Mode;
using namespace std::chrono_literals;

constexpr char kLeftAlone[] = "A game thread is inside the Glide device at exit";

// Waits up to 10 s for `done`; false when it never came.
template <typename Done>
bool WaitFor(Done&& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    Sleep(1);
  }
  return true;
}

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

  bool Logged(const char* text) const {
    for (const std::string& line : m_log.lines())
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

  GlideDeviceSlot& m_slot = *new GlideDeviceSlot(GLIDEAPI::Glide2x);
  test::TestWindow m_window;
  LONG_PTR m_gameProcedure = 0;
  test::LogWatch m_log;
};

TEST_F(GlideDeviceSlotTest, ReleasesTheDeviceOnceTheGameThreadInsideLeaves) {
  std::atomic<bool> inside = false;
  std::atomic<bool> leave = false;
  std::atomic<bool> released = false;
  std::thread game([&] {
    const GlideDeviceSlot::Entry entry(m_slot);
    inside = true;
    WaitFor([&] { return leave.load(); });
    entry.Device()->BufferSwap(0);
  });
  // A second long into the game thread's stay, nothing may have happened
  // to the device yet; then it may leave.
  bool openWhileInside = false;
  bool releasedWhileInside = true;
  std::thread watcher([&] {
    WaitFor([&] { return inside.load(); });
    Sleep(1000);
    openWhileInside = OutputOpen();
    releasedWhileInside = released;
    leave = true;
  });
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  m_slot.ReleaseBeforeExit(10s);
  released = true;
  watcher.join();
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
    WaitFor([&] { return release.load(); });
    // Still whole: nothing released it under this thread.
    device->BufferClear(0xFF00FF00u, 0, 0);
    device->BufferSwap(0);
    device->WaitIdle();
  });
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  m_slot.ReleaseBeforeExit(50ms);
  EXPECT_TRUE(OutputOpen());
  EXPECT_TRUE(Logged(kLeftAlone));
  release = true;
  game.join();
  // The process does not end here: the test releases what the slot left.
  delete device;
}

TEST_F(GlideDeviceSlotTest, ExportsAfterTheReleaseWaitForTheEndButOnTheEndingThread) {
  m_slot.ReleaseBeforeExit(10s);
  EXPECT_FALSE(OutputOpen());
  // The ending thread itself answers without a device, and makes none.
  EXPECT_EQ(nullptr, GlideDeviceSlot::Entry(m_slot).Device());
  EXPECT_EQ(nullptr, GlideDeviceSlot::Entry(m_slot, Mode::Creating).Device());
  // Any other thread stays in the export until the process ends it.
  for (const Mode mode : {Mode::Existing, Mode::Creating}) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread([slot = &m_slot, mode, returned] {
      const GlideDeviceSlot::Entry entry(*slot, mode);
      *returned = true;
    }).detach();
    Sleep(300);
    EXPECT_FALSE(*returned) << (mode == Mode::Creating ? "creating" : "existing");
  }
}

}  // namespace
}  // namespace vexa
