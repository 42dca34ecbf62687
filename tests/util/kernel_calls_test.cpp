#include "util/kernel_calls.h"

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
TEST(KernelCallsTest, RacingFirstCallsReachTheSameFunction) {
  constexpr int kThreads = 2;
  std::barrier start(kThreads);
  int32_t acquired[kThreads] = {};
  int32_t released[kThreads] = {};

  auto call = [&](int index) {
    int64_t timeout = 0;
    D3DKMT_ACQUIREKEYEDMUTEX acquire = zeroAcquire(&timeout);
    D3DKMT_RELEASEKEYEDMUTEX release = zeroRelease();
    start.arrive_and_wait();
    acquired[index] = kernelCalls().D3DKMTAcquireKeyedMutex(&acquire);
    released[index] = kernelCalls().D3DKMTReleaseKeyedMutex(&release);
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
  EXPECT_EQ(expectedAcquire, kernelCalls().D3DKMTAcquireKeyedMutex(&acquire));
  EXPECT_EQ(expectedRelease, kernelCalls().D3DKMTReleaseKeyedMutex(&release));
}

// Handles 0 name nothing, so the system refuses these without side effects.
TEST(KernelCallsTest, DestroyCallsAnswerTheSystemStatusOrMinusOne) {
  D3DKMT_DESTROYALLOCATION allocation = {};
  D3DKMT_DESTROYKEYEDMUTEX keyedMutex = {};
  D3DKMT_DESTROYSYNCHRONIZATIONOBJECT syncObject = {};
  EXPECT_EQ(systemStatus("D3DKMTDestroyAllocation", &allocation), kernelCalls().D3DKMTDestroyAllocation(&allocation));
  EXPECT_EQ(systemStatus("D3DKMTDestroyKeyedMutex", &keyedMutex), kernelCalls().D3DKMTDestroyKeyedMutex(&keyedMutex));
  EXPECT_EQ(systemStatus("D3DKMTDestroySynchronizationObject", &syncObject),
            kernelCalls().D3DKMTDestroySynchronizationObject(&syncObject));
}

TEST(KernelCallsTest, CloseHandleClosesAnNtHandleOnce) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  EXPECT_TRUE(kernelCalls().CloseHandle(event));
  EXPECT_FALSE(kernelCalls().CloseHandle(event));
}

int32_t refuseAcquire(D3DKMT_ACQUIREKEYEDMUTEX* args) {
  args->FenceValue = 77;
  return 258;
}

TEST(KernelCallsTest, AScopedTableIsInForceUntilItGoes) {
  const VexaKernelCalls* system = &kernelCalls();
  VexaKernelCalls fake = *system;
  fake.D3DKMTAcquireKeyedMutex = &refuseAcquire;
  D3DKMT_ACQUIREKEYEDMUTEX acquire = zeroAcquire(nullptr);
  {
    ScopedKernelCalls scope(fake);
    EXPECT_EQ(&fake, &kernelCalls());
    std::thread other([&] { EXPECT_EQ(258, kernelCalls().D3DKMTAcquireKeyedMutex(&acquire)); });
    other.join();
    EXPECT_EQ(77u, acquire.FenceValue);
  }
  EXPECT_EQ(system, &kernelCalls());
}

}  // namespace
}  // namespace vexa
