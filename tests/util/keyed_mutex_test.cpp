#include "util/keyed_mutex.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>

namespace vexa {
namespace {

template <typename Args>
using SystemFn = LONG(WINAPI*)(Args*);

// What the forwarder must answer: the system function's own status for the
// same record, or -1 where gdi32 lacks it.
template <typename Args>
int32_t systemStatus(const char* name, Args* args) {
  HMODULE gdi32 = GetModuleHandleA("gdi32");
  FARPROC address = gdi32 ? GetProcAddress(gdi32, name) : nullptr;
  if (!address)
    return -1;
  return reinterpret_cast<SystemFn<Args>>(reinterpret_cast<void*>(address))(args);
}

// A zero keyed-mutex handle names no keyed mutex, so the system refuses the
// calls without waiting.
D3DKMT_ACQUIREKEYEDMUTEX zeroAcquire(int64_t* timeout) {
  return {.hKeyedMutex = 0, .Key = 0, .pTimeout = timeout, .FenceValue = 0};
}

D3DKMT_RELEASEKEYEDMUTEX zeroRelease() {
  return {.hKeyedMutex = 0, .Key = 0, .FenceValue = 0};
}

// Both forwarders are first called here, by two threads released at once,
// so both race to bind them.
TEST(KeyedMutexTest, RacingFirstCallsReachTheSameFunction) {
  constexpr int kThreads = 2;
  std::barrier start(kThreads);
  int32_t acquired[kThreads] = {};
  int32_t released[kThreads] = {};

  auto call = [&](int index) {
    int64_t timeout = 0;
    D3DKMT_ACQUIREKEYEDMUTEX acquire = zeroAcquire(&timeout);
    D3DKMT_RELEASEKEYEDMUTEX release = zeroRelease();
    start.arrive_and_wait();
    acquired[index] = D3DKMTAcquireKeyedMutex(&acquire);
    released[index] = D3DKMTReleaseKeyedMutex(&release);
  };
  std::thread a(call, 0);
  std::thread b(call, 1);
  a.join();
  b.join();

  int64_t timeout = 0;
  D3DKMT_ACQUIREKEYEDMUTEX acquire = zeroAcquire(&timeout);
  D3DKMT_RELEASEKEYEDMUTEX release = zeroRelease();
  const int32_t expectedAcquire = systemStatus("D3DKMTAcquireKeyedMutex", &acquire);
  const int32_t expectedRelease = systemStatus("D3DKMTReleaseKeyedMutex", &release);
  // A failure status either way.
  EXPECT_GT(0, expectedAcquire);
  EXPECT_GT(0, expectedRelease);

  for (int i = 0; i < kThreads; i++) {
    EXPECT_EQ(expectedAcquire, acquired[i]) << "thread " << i;
    EXPECT_EQ(expectedRelease, released[i]) << "thread " << i;
  }
  // Bound now: later calls answer the same.
  EXPECT_EQ(expectedAcquire, D3DKMTAcquireKeyedMutex(&acquire));
  EXPECT_EQ(expectedRelease, D3DKMTReleaseKeyedMutex(&release));
}

}  // namespace
}  // namespace vexa
