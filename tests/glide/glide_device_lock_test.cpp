#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "glide/glide_device_lock.h"

namespace vexa {
namespace {

TEST(GlideDeviceLock, OffTakesNothing) {
  std::atomic<uint32_t> owner = 0;
  GlideDeviceLock lock(owner, false);
  EXPECT_EQ(0u, owner.load());
}

TEST(GlideDeviceLock, ReentryKeepsTheLockUntilTheOuterGuardEnds) {
  std::atomic<uint32_t> owner = 0;
  {
    GlideDeviceLock outer(owner, true);
    EXPECT_EQ(GetCurrentThreadId(), owner.load());
    {
      GlideDeviceLock inner(owner, true);
    }
    EXPECT_EQ(GetCurrentThreadId(), owner.load());
  }
  EXPECT_EQ(0u, owner.load());
}

TEST(GlideDeviceLock, OtherThreadsWaitForTheOwner) {
  std::atomic<uint32_t> owner = 0;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; i++) {
      GlideDeviceLock lock(owner, true);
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

}  // namespace
}  // namespace vexa
