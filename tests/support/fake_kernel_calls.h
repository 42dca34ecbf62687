/*
 * Routes each kernel call to a counter, a test-supplied answer and a stored record, so nothing
 * reaches the real kernel through this table. The static table's functions carry no context and
 * find the living object through s_current, which the constructor sets before the table goes into
 * m_scope. Counters and the list of closed handles may be touched from several threads; `answer`
 * and `last` have no lock, so set answers before the calls start and read records after they end.
 */
#pragma once

// A graphics-kernel call table of counting fakes, in force while the object
// lives: every entry counts its calls, keeps a copy of its last record and
// answers through the test's function (success, writing nothing, by
// default). Construct it before whatever makes kernel calls, such as an
// instance whose adapters open themselves:
//
//   FakeKernelCalls kernel;
//   kernel.OpenResource2.answer = [](D3DKMT_OPENRESOURCE& open) { open.hResource = 9; return 0; };
//   ...
//   EXPECT_EQ(1u, kernel.OpenResource2.calls);
//   EXPECT_EQ(0u, kernel.totalCalls());
//
// One at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "util/kernel_calls.h"

namespace vexa::test {

class FakeKernelCalls {
public:
  template <typename Args>
  struct Entry {
    std::atomic<uint32_t> calls = 0;
    Args last = {};
    // Gets the caller's own record and may write its outputs. The return value is the status the
    // caller sees, 0 for success.
    std::function<int32_t(Args&)> answer;
  };

  // The comma expression sets s_current before m_scope receives the table, so a call made from
  // that point on finds its object.
  FakeKernelCalls() : m_scope((s_current = this, table())) {}
  // This body runs before m_scope is destroyed, so whatever makes kernel calls must have stopped
  // by now.
  ~FakeKernelCalls() { s_current = nullptr; }

  FakeKernelCalls(const FakeKernelCalls&) = delete;
  FakeKernelCalls& operator=(const FakeKernelCalls&) = delete;

  Entry<D3DKMT_OPENADAPTERFROMLUID> OpenAdapterFromLuid;
  Entry<D3DKMT_CLOSEADAPTER> CloseAdapter;
  Entry<D3DKMT_CREATEDEVICE> CreateDevice;
  Entry<D3DKMT_DESTROYDEVICE> DestroyDevice;
  Entry<D3DKMT_OPENRESOURCE> OpenResource2;
  Entry<D3DKMT_OPENRESOURCEFROMNTHANDLE> OpenResourceFromNtHandle;
  Entry<D3DKMT_DESTROYALLOCATION> DestroyAllocation;
  Entry<D3DKMT_CREATEKEYEDMUTEX2> CreateKeyedMutex2;
  Entry<D3DKMT_DESTROYKEYEDMUTEX> DestroyKeyedMutex;
  Entry<D3DKMT_ACQUIREKEYEDMUTEX> AcquireKeyedMutex;
  Entry<D3DKMT_RELEASEKEYEDMUTEX> ReleaseKeyedMutex;
  Entry<D3DKMT_OPENSYNCHRONIZATIONOBJECT> OpenSynchronizationObject;
  Entry<D3DKMT_OPENSYNCOBJECTFROMNTHANDLE> OpenSyncObjectFromNtHandle;
  Entry<D3DKMT_DESTROYSYNCHRONIZATIONOBJECT> DestroySynchronizationObject;

  // CloseHandle: the handles closed, in order.
  std::vector<void*> closedHandles() {
    std::lock_guard lock(m_mutex);
    return m_closed;
  }

  // A new entry must be added to this sum as well as to table(), or a check for zero calls would
  // miss it.
  uint32_t totalCalls() {
    return OpenAdapterFromLuid.calls + CloseAdapter.calls + CreateDevice.calls + DestroyDevice.calls +
           OpenResource2.calls + OpenResourceFromNtHandle.calls + DestroyAllocation.calls + CreateKeyedMutex2.calls +
           DestroyKeyedMutex.calls + AcquireKeyedMutex.calls + ReleaseKeyedMutex.calls +
           OpenSynchronizationObject.calls + OpenSyncObjectFromNtHandle.calls + DestroySynchronizationObject.calls +
           uint32_t(closedHandles().size());
  }

private:
  template <auto Member, typename Args>
  static int32_t call(Args* args) {
    Entry<Args>& entry = s_current->*Member;
    // Counted before answering, so an answer that reads `calls` sees 1 on the first call.
    entry.calls++;
    const int32_t status = entry.answer ? entry.answer(*args) : 0;
    // Copied after the answer, so `last` includes what it wrote: an answer that sets hResource to
    // 9 leaves 9 here. Pointers inside the record are copied as pointers.
    entry.last = *args;
    return status;
  }

  // Just notes the handle and reports success, so tests can use made-up values.
  static bool closeHandle(void* handle) {
    std::lock_guard lock(s_current->m_mutex);
    s_current->m_closed.push_back(handle);
    return true;
  }

  static const VexaKernelCalls& table() {
    using T = FakeKernelCalls;
    // Filled by position, so the order must follow the members of VexaKernelCalls.
    static const VexaKernelCalls calls = {
        &call<&T::OpenAdapterFromLuid, D3DKMT_OPENADAPTERFROMLUID>,
        &call<&T::CloseAdapter, D3DKMT_CLOSEADAPTER>,
        &call<&T::CreateDevice, D3DKMT_CREATEDEVICE>,
        &call<&T::DestroyDevice, D3DKMT_DESTROYDEVICE>,
        &call<&T::OpenResource2, D3DKMT_OPENRESOURCE>,
        &call<&T::OpenResourceFromNtHandle, D3DKMT_OPENRESOURCEFROMNTHANDLE>,
        &call<&T::DestroyAllocation, D3DKMT_DESTROYALLOCATION>,
        &call<&T::CreateKeyedMutex2, D3DKMT_CREATEKEYEDMUTEX2>,
        &call<&T::DestroyKeyedMutex, D3DKMT_DESTROYKEYEDMUTEX>,
        &call<&T::AcquireKeyedMutex, D3DKMT_ACQUIREKEYEDMUTEX>,
        &call<&T::ReleaseKeyedMutex, D3DKMT_RELEASEKEYEDMUTEX>,
        &call<&T::OpenSynchronizationObject, D3DKMT_OPENSYNCHRONIZATIONOBJECT>,
        &call<&T::OpenSyncObjectFromNtHandle, D3DKMT_OPENSYNCOBJECTFROMNTHANDLE>,
        &call<&T::DestroySynchronizationObject, D3DKMT_DESTROYSYNCHRONIZATIONOBJECT>,
        &closeHandle,
    };
    return calls;
  }

  static inline FakeKernelCalls* s_current = nullptr;

  std::mutex m_mutex;
  std::vector<void*> m_closed;
  // Declared last, so it is built after the members the fakes write to and destroyed before them.
  ScopedKernelCalls m_scope;
};

}  // namespace vexa::test
