/*
 * Runs VexaKeyedMutex against a fake kernel and a fake device, with the kernel's answers set by
 * each test. An acquire asks the kernel for the mutex, gets a fence value back and waits for it on
 * the mutex's fence. A release signals the next fence value first and then passes that value and
 * the key to the kernel. The mutex tracks whether it is held, and calls that do not fit that state
 * fail without reaching the kernel.
 */
#include "backend/memory/keyed_mutex.h"

#include <gtest/gtest.h>

#include "backend/device/device.h"
#include "support/fake_sharing_device.h"
#include "util/error.h"

namespace vexa {
namespace {

class KeyedMutexTest : public test::FakeSharingDeviceTest {
protected:
  void SetUp() override {
    FakeSharingDeviceTest::SetUp();
    m_kernel.CreateKeyedMutex2.answer = [](D3DKMT_CREATEKEYEDMUTEX2& create) {
      // The two handles differ so that a mix-up of the mutex and its shared handle would show.
      create.hKeyedMutex = 0x51;
      create.hSharedHandle = 0x52;
      return 0;
    };
    // The kernel hands the mutex over at the value the fence already has.
    m_kernel.AcquireKeyedMutex.answer = [this](D3DKMT_ACQUIREKEYEDMUTEX& acquire) {
      // Copied during the call, because the recorded struct holds just a pointer to the caller's
      // timeout.
      m_timeout = acquire.pTimeout ? *acquire.pTimeout : 0;
      acquire.FenceValue = m_handOver;
      return m_acquireStatus;
    };
  }

  int64_t m_timeout = 0;
  uint64_t m_handOver = 0;
  int32_t m_acquireStatus = 0;
};

TEST_F(KeyedMutexTest, AcquireAndReleaseHandTheFenceValueOn) {
  Rc<VexaKeyedMutex> mutex = new VexaKeyedMutex(&device(), 7, false);
  EXPECT_EQ(0x51u, mutex->keyedMutex());
  EXPECT_EQ(0x52u, mutex->sharedHandle());
  EXPECT_EQ(7u, m_kernel.CreateKeyedMutex2.last.InitialValue);
  EXPECT_EQ(0u, m_kernel.CreateKeyedMutex2.last.Flags);
  // Its fence is shared under a global name.
  EXPECT_EQ(VkExternalSemaphoreHandleTypeFlags(VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_KMT_BIT),
            semaphoreRecord(mutex->fence()->handle()).exportTypes);

  EXPECT_EQ(0, mutex->AcquireSync(3, 250));
  // 250 ms is 2,500,000 units of 100 ns; the negative sign marks a kernel timeout as relative to
  // now.
  EXPECT_EQ(-2'500'000, m_timeout);
  EXPECT_EQ(0x51u, m_kernel.AcquireKeyedMutex.last.hKeyedMutex);
  EXPECT_EQ(3u, m_kernel.AcquireKeyedMutex.last.Key);
  EXPECT_EQ(1u, spy().calls<&F::vkWaitSemaphores>());

  // Already held, so this acquire is refused before the kernel: its call count stays at 1.
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->AcquireSync(3, 250));
  EXPECT_EQ(1u, m_kernel.AcquireKeyedMutex.calls);

  EXPECT_EQ(0, mutex->ReleaseSync(4));
  // The release moved the fence from 0 to 1, and the kernel gets the same 1 to hand to the next
  // holder.
  EXPECT_EQ(1u, mutex->fence()->getValue());
  EXPECT_EQ(0x51u, m_kernel.ReleaseKeyedMutex.last.hKeyedMutex);
  EXPECT_EQ(4u, m_kernel.ReleaseKeyedMutex.last.Key);
  EXPECT_EQ(1u, m_kernel.ReleaseKeyedMutex.last.FenceValue);
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->ReleaseSync(4));
  EXPECT_EQ(1u, m_kernel.ReleaseKeyedMutex.calls);

  // The next holder waits for the value the last one handed on.
  m_handOver = 1;
  EXPECT_EQ(0, mutex->AcquireSync(3, 0));
  EXPECT_EQ(0, mutex->ReleaseSync(3));
  EXPECT_EQ(2u, mutex->fence()->getValue());

  // Dropping the last reference destroys the kernel mutex.
  mutex = nullptr;
  ASSERT_EQ(1u, m_kernel.DestroyKeyedMutex.calls);
  EXPECT_EQ(0x51u, m_kernel.DestroyKeyedMutex.last.hKeyedMutex);
}

TEST_F(KeyedMutexTest, KernelTimeOutsPassThroughAndOtherFailuresAreInvalidCalls) {
  Rc<VexaKeyedMutex> mutex = new VexaKeyedMutex(&device(), 0, true);
  EXPECT_EQ(1u, m_kernel.CreateKeyedMutex2.last.Flags);
  m_acquireStatus = VexaKeyedMutex::Timeout;
  // Written as a number so that a change to the Timeout constant is noticed; callers see this
  // value.
  EXPECT_EQ(258, mutex->AcquireSync(1, 10));
  // Becomes negative as an int32_t. Such a status must not reach the caller as it is.
  m_acquireStatus = int32_t(0xC0000001);
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->AcquireSync(1, 10));
  m_acquireStatus = -1;
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->AcquireSync(1, 10));
  // None of them took the mutex or waited.
  EXPECT_EQ(0u, spy().calls<&F::vkWaitSemaphores>());
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->ReleaseSync(1));
  EXPECT_EQ(0u, m_kernel.ReleaseKeyedMutex.calls);
}

TEST_F(KeyedMutexTest, FailedWaitsSignalsAndReleasesAreInvalidCalls) {
  Rc<VexaKeyedMutex> mutex = new VexaKeyedMutex(&device(), 0, false);
  // The fake GPU never reaches value 5.
  m_handOver = 5;
  // The kernel grants the mutex but the wait fails. The object must not count as held, or the
  // acquire further down would be refused.
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->AcquireSync(1, 10));
  EXPECT_EQ(1u, m_log.count("warn:  VexaKeyedMutex::AcquireSync: Failed to wait semaphore\n"));
  m_handOver = 0;

  ASSERT_EQ(0, mutex->AcquireSync(1, 10));
  spy().fail<&F::vkSignalSemaphore>(VK_ERROR_DEVICE_LOST, 1);
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->ReleaseSync(1));
  EXPECT_EQ(1u, m_log.count("warn:  VexaKeyedMutex::ReleaseSync: Failed to signal semaphore\n"));
  // The signal comes before the kernel release, so when it fails the kernel is not told and the
  // mutex stays held.
  EXPECT_EQ(0u, m_kernel.ReleaseKeyedMutex.calls);

  m_kernel.ReleaseKeyedMutex.answer = [](D3DKMT_RELEASEKEYEDMUTEX&) { return -1; };
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->ReleaseSync(1));
  EXPECT_EQ(1u, m_log.count("warn:  VexaKeyedMutex::ReleaseSync: Failed to release mutex.\n"));
  // Still held: a release may be tried again.
  m_kernel.ReleaseKeyedMutex.answer = nullptr;
  EXPECT_EQ(0, mutex->ReleaseSync(1));
}

TEST_F(KeyedMutexTest, CreationFailuresThrow) {
  m_kernel.CreateKeyedMutex2.answer = [](D3DKMT_CREATEKEYEDMUTEX2&) { return -1; };
  try {
    new VexaKeyedMutex(&device(), 0, false);
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& error) {
    EXPECT_EQ("VexaKeyedMutex: Failed to create mutex", error.message());
  }
  // The kernel answer set above still fails, yet the fence error is the one thrown: the fence is
  // made before the kernel mutex.
  spy().fail<&F::vkCreateSemaphore>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  try {
    new VexaKeyedMutex(&device(), 0, false);
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& error) {
    EXPECT_EQ("VexaKeyedMutex: Failed to create fence", error.message());
  }
  // Neither attempt got as far as having a kernel mutex, so there is none to destroy.
  EXPECT_EQ(0u, m_kernel.DestroyKeyedMutex.calls);
}

TEST_F(KeyedMutexTest, AnAdoptedMutexWithoutAFenceCannotBeAcquired) {
  // A missing fence is logged, not thrown. The object still owns the adopted handle and destroys
  // it at the end.
  Rc<VexaKeyedMutex> mutex = new VexaKeyedMutex(&device(), nullptr, 0x71, 0x72);
  EXPECT_EQ(1u, m_log.count("err:   VexaKeyedMutex::VexaKeyedMutex: No fence provided\n"));
  EXPECT_EQ(VexaKeyedMutex::InvalidCall, mutex->AcquireSync(1, 10));
  mutex = nullptr;
  EXPECT_EQ(0x71u, m_kernel.DestroyKeyedMutex.last.hKeyedMutex);

  VexaFenceCreateInfo info;
  Rc<VexaFence> fence = device().createFence(info);
  Rc<VexaKeyedMutex> adopted = new VexaKeyedMutex(&device(), fence, 0x73, 0x74);
  EXPECT_EQ(fence.ptr(), adopted->fence().ptr());
  EXPECT_EQ(0x74u, adopted->sharedHandle());
  EXPECT_EQ(0, adopted->AcquireSync(1, 10));
  EXPECT_EQ(0, adopted->ReleaseSync(1));
}

}  // namespace
}  // namespace vexa
