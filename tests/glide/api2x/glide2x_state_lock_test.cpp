// grGlideGetState and grGlideSetState with glide.multithread on. A program
// of its own: the options are read once, by the process's first device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "support/eventually.h"
#include "support/win32_env.h"

GLIDE2X_ENTRY void grGlideInit();
GLIDE2X_ENTRY void grGlideGetState(void*);
GLIDE2X_ENTRY void grGlideSetState(const void*);

namespace vexa {
namespace {

// A save or restore waits while another thread holds the device lock, as a
// render thread does through its draws: the saved states and the state
// they copy are never changed under it.
TEST(Glide2xStateLock, SaveAndRestoreWaitForTheDeviceLock) {
  const test::ScopedEnv config("VEXA_CONFIG", "glide.multithread=true");
  grGlideInit();
  GlideDevice* device = Glide2xSlot().Get();
  ASSERT_NE(nullptr, device);
  ASSERT_TRUE(device->Options().multithread);
  uint32_t first = 0, second = 0;
  grGlideGetState(&first);
  std::atomic<bool> done = false;
  std::thread other;
  {
    const GlideDeviceLock lock = device->Lock();
    other = std::thread([&] {
      grGlideGetState(&second);
      grGlideSetState(&first);
      done = true;
    });
    EXPECT_FALSE(test::eventually([&] { return done.load(); }, std::chrono::milliseconds(200)))
        << "saved and restored while another thread held the device lock";
  }
  other.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(first + 1, second);
  Glide2xSlot().Destroy();
}

}  // namespace
}  // namespace vexa
