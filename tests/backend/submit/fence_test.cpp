/*
 * Drives timeline fences through creation, signalling, callbacks and sharing, first on a lavapipe
 * device and then on a fake one whose kernel calls are scripted. In the first part signalFromHost
 * raises the semaphore, a recorder callback notes its value and raises m_runs, and the test waits
 * on m_runs before it looks at the record. In the second part `answer` decides how the fake kernel
 * replies, while `last`, `calls` and the semaphore records show what the fence asked for. Answers
 * and device features have to be set before makeFence, because a fence exports, imports and opens
 * its handles while it is created.
 */
#include "backend/submit/fence.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "submit_fixture.h"
#include "support/fake_sharing_device.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::LavapipeSubmitTest;

class FenceTest : public LavapipeSubmitTest {
protected:
  Rc<VexaFence> makeFence(uint64_t initialValue) {
    VexaFenceCreateInfo info;
    info.initialValue = initialValue;
    return device().createFence(info);
  }

  // A callback that appends `value` to the record and raises `ran` to the
  // number of callbacks run so far.
  std::function<void()> recorder(uint64_t value) {
    // The callback holds a plain `this`, so it must run or be destroyed before the fixture goes.
    // Signalling under the lock keeps the counts in step with the record: the first callback
    // signals 1, the second 2.
    return [this, value] {
      std::lock_guard lock(m_mutex);
      m_ran.push_back(value);
      m_runs->signal(m_ran.size());
    };
  }

  // Returns a copy made under the lock, since a callback on the waiter thread may append while the
  // test compares.
  std::vector<uint64_t> ran() {
    std::lock_guard lock(m_mutex);
    return m_ran;
  }

  std::mutex m_mutex;
  std::vector<uint64_t> m_ran;
  // Waiting here for n means that n callbacks have run. It has to be replaced whenever m_ran is
  // cleared, because the counts then start again at 1.
  Rc<sync::Fence> m_runs = new sync::Fence();
};

TEST_F(FenceTest, CallbacksRunOnceTheirValueIsReachedSmallestFirst) {
  Rc<VexaFence> stepped = makeFence(3);
  // The larger value goes in first, so running callbacks in the order they were enqueued would
  // give 10, 5 and fail.
  stepped->enqueueWait(10, recorder(10));
  stepped->enqueueWait(5, recorder(5));
  signalFromHost(stepped->handle(), 5);
  m_runs->wait(1);
  // The wait only proves that at least one callback ran. The pause gives a callback for 10 that
  // was released too early time to show up in the record.
  Sleep(30);
  EXPECT_EQ(std::vector<uint64_t>{5}, ran());
  signalFromHost(stepped->handle(), 10);
  m_runs->wait(2);
  EXPECT_EQ((std::vector<uint64_t>{5, 10}), ran());

  // Both callbacks have left the lock by now, as ran() took it after the second signal, so the
  // record can be cleared without it.
  m_ran.clear();
  m_runs = new sync::Fence();
  Rc<VexaFence> jumped = makeFence(3);
  jumped->enqueueWait(10, recorder(10));
  jumped->enqueueWait(5, recorder(5));
  // One jump from 3 to 12 passes both values and equals neither, so callbacks must be released by
  // "at or below", and still with 5 before 10.
  signalFromHost(jumped->handle(), 12);
  m_runs->wait(2);
  EXPECT_EQ((std::vector<uint64_t>{5, 10}), ran());
  EXPECT_EQ(12u, jumped->getValue());
}

TEST_F(FenceTest, ReachedValueRunsAtOnceOnTheCallingThread) {
  Rc<VexaFence> fence = makeFence(3);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  // The fence starts at 3, so the callback runs before enqueueWait returns. That is why `ranOn`
  // can be a plain local that is read without any synchronisation.
  fence->enqueueWait(3, [&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(caller, ranOn);
  fence->wait(3);
}

TEST_F(FenceTest, UnreachedCallbacksDieUnrunWithTheFence) {
  // The only strong reference moves into the callback for 100, so `watch` expires exactly when
  // that callback is destroyed.
  std::shared_ptr<int> sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  {
    Rc<VexaFence> fence = makeFence(0);
    fence->enqueueWait(100, [sentinel = std::move(sentinel)] { ++*sentinel; });
    fence->enqueueWait(1, recorder(1));
    signalFromHost(fence->handle(), 1);
    // Without this wait the fence could go away before the callback for 1 had run, and the record
    // would be empty.
    m_runs->wait(1);
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(std::vector<uint64_t>{1}, ran());
}

// A callback that drops the last reference runs on the waiter thread,
// which cannot join itself.
TEST_F(FenceTest, CallbackMayDropTheLastReference) {
  Rc<VexaFence> fence = makeFence(0);
  // The handle is read up front because the callback clears `fence` from another thread. After the
  // signal the test leaves `fence` alone until `dropped` fires.
  const VkSemaphore semaphore = fence->handle();
  Rc<sync::Fence> dropped = new sync::Fence();
  // `fence` is captured by reference so that the assignment clears the test's own variable, the
  // last reference. `dropped` is captured by value and stays valid for the signal that follows.
  fence->enqueueWait(2, [&fence, dropped] {
    fence = nullptr;
    dropped->signal(1);
  });
  signalFromHost(semaphore, 2);
  dropped->wait(1);
  EXPECT_EQ(nullptr, fence);
}

// Wine's Vulkan may or may not export Win32 semaphores, and its gdi32 may
// or may not open them: either way the fence counts.
TEST_F(FenceTest, ASharedFenceWorksWhateverTheDriverAndKernelOffer) {
  // A driver may announce the export and still refuse the handle, so this error line is an
  // accepted outcome here.
  expectErrors("Failed to get semaphore handle: ");
  VexaFenceCreateInfo info;
  info.initialValue = 4;
  info.sharedType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
  Rc<VexaFence> fence = device().createFence(info);
  // Type 2 is the numeric value of the opaque Win32 handle bit requested above.
  const bool exported = !m_log.contains("warn:  Exporting semaphores of type 2 not supported by device\n");
  if (exported && !m_log.contains("Failed to get semaphore handle: ")) {
    EXPECT_TRUE(fence->d3dkmtSyncObject() ||
                m_log.contains("warn:  VexaFence::VexaFence: Failed to open shared NT handle"));
    // The handle handed out belongs to the caller, which is why the test closes it.
    void* handle = fence->sharedHandle();
    ASSERT_NE(VexaInvalidHandle, handle);
    EXPECT_TRUE(CloseHandle(handle));
  } else {
    EXPECT_EQ(0u, fence->d3dkmtSyncObject());
  }
  // An NT handle is not a global name, so this stays 0 whether or not the export worked.
  EXPECT_EQ(0u, fence->d3dkmtSharedHandle());
  EXPECT_EQ(4u, fence->getValue());
  signalFromHost(fence->handle(), 6);
  fence->wait(6);
}

TEST_F(FenceTest, CreationFailureThrows) {
  // Only one call fails. The error has to leave createFence as an exception, so no half-made fence
  // reaches the caller.
  spy().fail<&F::vkCreateSemaphore>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  try {
    makeFence(0);
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to create timeline semaphore", error.message());
  }
}

// --- Sharing, on a fake device that exports and imports every handle type.

class SharedFenceTest : public test::FakeSharingDeviceTest {
protected:
  // VexaInvalidHandle stands for "nothing to import". Every fence starts at 3, which lets a test
  // tell a working timeline from one that was left at 0.
  Rc<VexaFence> makeFence(VkExternalSemaphoreHandleTypeFlagBits type, void* import = VexaInvalidHandle) {
    VexaFenceCreateInfo info;
    info.initialValue = 3;
    info.sharedType = type;
    info.sharedHandle = import;
    return device().createFence(info);
  }

  static constexpr auto Nt = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
  static constexpr auto Kmt = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_KMT_BIT;
  // The first handle exported in a test. Handles go up by 4, so a second export gives 0x1004.
  void* const FirstHandle = reinterpret_cast<void*>(uintptr_t(0x1000));
};

TEST_F(SharedFenceTest, AGlobalNameOpensTheSyncObjectAndKeepsTheName) {
  m_kernel.OpenSynchronizationObject.answer = [](D3DKMT_OPENSYNCHRONIZATIONOBJECT& open) {
    open.hSyncObject = 0x31;
    return 0;
  };
  Rc<VexaFence> fence = makeFence(Kmt);
  EXPECT_EQ(VkExternalSemaphoreHandleTypeFlags(Kmt), semaphoreRecord(fence->handle()).exportTypes);
  ASSERT_EQ(1u, m_kernel.OpenSynchronizationObject.calls);
  EXPECT_EQ(0x1000u, m_kernel.OpenSynchronizationObject.last.hSharedHandle);
  // The kernel structure has to arrive with its reserved fields zeroed, not with whatever was on
  // the stack.
  for (uint64_t reserved : m_kernel.OpenSynchronizationObject.last.Reserved)
    EXPECT_EQ(0u, reserved);
  EXPECT_EQ(0x31u, fence->d3dkmtSyncObject());
  // The global name 0x1000 is kept and not closed, unlike an NT handle. Asking for the shared
  // handle afterwards yields a new one, 0x1004, and not the stored name.
  EXPECT_EQ(0x1000u, fence->d3dkmtSharedHandle());
  EXPECT_TRUE(m_kernel.closedHandles().empty());
  EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(0x1004)), fence->sharedHandle());

  fence = nullptr;
  // The fence owns the sync object it opened: its end destroys 0x31, once.
  ASSERT_EQ(1u, m_kernel.DestroySynchronizationObject.calls);
  EXPECT_EQ(0x31u, m_kernel.DestroySynchronizationObject.last.hSyncObject);
}

TEST_F(SharedFenceTest, AnNtHandleOpensTheSyncObjectAndIsClosed) {
  m_kernel.OpenSyncObjectFromNtHandle.answer = [](D3DKMT_OPENSYNCOBJECTFROMNTHANDLE& open) {
    open.hSyncObject = 0x32;
    return 0;
  };
  Rc<VexaFence> fence = makeFence(Nt);
  ASSERT_EQ(1u, m_kernel.OpenSyncObjectFromNtHandle.calls);
  EXPECT_EQ(FirstHandle, m_kernel.OpenSyncObjectFromNtHandle.last.hNtHandle);
  EXPECT_EQ(0x32u, fence->d3dkmtSyncObject());
  // The NT handle serves only to open the sync object. It is closed right after that and no global
  // name is kept, while the sync object 0x32 lives as long as the fence.
  EXPECT_EQ(0u, fence->d3dkmtSharedHandle());
  EXPECT_EQ(std::vector<void*>{FirstHandle}, m_kernel.closedHandles());
  fence = nullptr;
  EXPECT_EQ(1u, m_kernel.DestroySynchronizationObject.calls);
}

// Whatever fails, the fence is a working timeline without a sync object.
TEST_F(SharedFenceTest, FailuresWarnAndLeaveAWorkingUnsharedFence) {
  // `closed` is the number of handles closed during creation. Only the refused NT handle gives 1:
  // the first two cases never get a handle, and a global name is not closed.
  struct Case {
    const char* name;
    VkExternalSemaphoreHandleTypeFlagBits type;
    VkExternalSemaphoreFeatureFlags features;
    bool kernelFails;
    bool handleFails;
    const char* message;
    size_t closed;
  } cases[] = {
      {"not exportable", Nt, 0, false, false, "warn:  Exporting semaphores of type 2 not supported by device\n", 0},
      {"no handle", Kmt, VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT, false, true,
       "err:   Failed to get semaphore handle: VK_ERROR_OUT_OF_HOST_MEMORY\n", 0},
      {"kernel refuses the name", Kmt, VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT, true, false,
       "warn:  VexaFence::VexaFence: Failed to open shared D3DKMT handle\n", 0},
      {"kernel refuses the NT handle", Nt, VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT, true, false,
       "warn:  VexaFence::VexaFence: Failed to open shared NT handle\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_driver.devices[0].externalSemaphoreFeatures = c.features;
    // The fake fills in hSyncObject even when it returns -1, so the fence must judge by the
    // status. Going by the output would leave it holding 0x33.
    m_kernel.OpenSynchronizationObject.answer = [&](D3DKMT_OPENSYNCHRONIZATIONOBJECT& open) {
      open.hSyncObject = 0x33;
      return c.kernelFails ? -1 : 0;
    };
    m_kernel.OpenSyncObjectFromNtHandle.answer = [&](D3DKMT_OPENSYNCOBJECTFROMNTHANDLE& open) {
      open.hSyncObject = 0x34;
      return c.kernelFails ? -1 : 0;
    };
    if (c.handleFails)
      spy().fail<&F::vkGetSemaphoreWin32HandleKHR>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
    // The list of closed handles grows over all cases, so only the difference belongs to this one.
    // The log watch is new in each round for the same reason.
    const size_t closedBefore = m_kernel.closedHandles().size();
    test::LogWatch log;
    Rc<VexaFence> fence = makeFence(c.type);
    EXPECT_EQ(1u, log.count(c.message)) << log.text();
    EXPECT_EQ(0u, fence->d3dkmtSyncObject());
    EXPECT_EQ(0u, fence->d3dkmtSharedHandle());
    EXPECT_EQ(c.closed, m_kernel.closedHandles().size() - closedBefore);
    // Without the export feature the semaphore is created as an ordinary one, and asking for its
    // handle gives the invalid handle.
    if (!c.features) {
      EXPECT_EQ(0u, semaphoreRecord(fence->handle()).exportTypes);
      EXPECT_EQ(VexaInvalidHandle, fence->sharedHandle());
    }
    EXPECT_EQ(3u, fence->getValue());
    fence = nullptr;
  }
  // All four fences are gone by now. None held a sync object, so none may have tried to destroy
  // one.
  EXPECT_EQ(0u, m_kernel.DestroySynchronizationObject.calls);
}

// The adapter may export what a device without the Win32 semaphore
// extension has no entry for: that is a failure, not a call.
TEST_F(SharedFenceTest, ADeviceWithoutTheWin32EntriesGetsNoHandleAndImportsNothing) {
  spy().functions()->vkGetSemaphoreWin32HandleKHR = nullptr;
  spy().functions()->vkImportSemaphoreWin32HandleKHR = nullptr;
  Rc<VexaFence> fence = makeFence(Kmt);
  EXPECT_EQ(1u, m_log.count("err:   Failed to get semaphore handle: VK_ERROR_EXTENSION_NOT_PRESENT\n"));
  EXPECT_EQ(0u, fence->d3dkmtSyncObject());
  // The export fails first, so there is no handle to bring to the kernel.
  EXPECT_EQ(0u, m_kernel.totalCalls());
  try {
    // A failed export only costs the sharing, but a failed import throws: the fence would
    // otherwise not be the one the caller's handle names.
    makeFence(Kmt, reinterpret_cast<void*>(uintptr_t(0x4444)));
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to import timeline semaphore", error.message());
  }
}

TEST_F(SharedFenceTest, AHandleIsImportedWhereTheDeviceCanImport) {
  void* const given = reinterpret_cast<void*>(uintptr_t(0x4444));
  Rc<VexaFence> imported = makeFence(Nt, given);
  EXPECT_EQ(1u, spy().calls<&F::vkImportSemaphoreWin32HandleKHR>());
  EXPECT_EQ(given, semaphoreRecord(imported->handle()).imported);

  // With export alone the import is skipped with a warning and creation goes on. The call count
  // therefore stays at 1 and the record shows no imported handle.
  m_driver.devices[0].externalSemaphoreFeatures = VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT;
  Rc<VexaFence> kept = makeFence(Nt, given);
  EXPECT_EQ(1u, spy().calls<&F::vkImportSemaphoreWin32HandleKHR>());
  EXPECT_EQ(nullptr, semaphoreRecord(kept->handle()).imported);
  EXPECT_EQ(1u, m_log.count("warn:  Importing semaphores of type 2 not supported by device\n"));

  m_driver.devices[0].externalSemaphoreFeatures = VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT;
  spy().fail<&F::vkImportSemaphoreWin32HandleKHR>(VK_ERROR_INVALID_EXTERNAL_HANDLE, 1);
  // The driver keeps a record for each semaphore, destroyed ones included, so the size before
  // creation is the index of the semaphore made next.
  const size_t live = m_driver.semaphores.size();
  try {
    makeFence(Nt, given);
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to import timeline semaphore", error.message());
  }
  // The constructor threw, so no destructor runs for the fence. The semaphore must have been
  // destroyed on the way out.
  EXPECT_TRUE(m_driver.semaphores.at(live).destroyed);
}

TEST_F(SharedFenceTest, AnUnsharedFenceCallsNoExternalHandleOrKernelFunction) {
  VexaFenceCreateInfo info;
  Rc<VexaFence> fence = device().createFence(info);
  EXPECT_EQ(VexaInvalidHandle, fence->sharedHandle());
  // Released before the counts are read, so that calls made during destruction would show up too.
  fence = nullptr;
  EXPECT_EQ(0u, spy().calls<&F::vkGetSemaphoreWin32HandleKHR>());
  EXPECT_EQ(0u, spy().calls<&F::vkImportSemaphoreWin32HandleKHR>());
  EXPECT_EQ(0u, m_kernel.totalCalls());
}

}  // namespace
}  // namespace vexa
