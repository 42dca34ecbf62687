#include "util/kernel_calls.h"

#include <windows.h>

#include <atomic>

namespace vexa {

namespace {

template <typename Args>
using Gdi32Call = LONG(WINAPI*)(Args*);

template <typename Args>
LONG WINAPI unavailable(Args*) {
  return -1;
}

// Binds on every call until bound: the looked-up function wins the race when
// gdi32 has it, the fallback otherwise. Once set the pointer never changes,
// so racing first callers all reach the same function.
template <typename Args, const char* Name>
int32_t forward(Args* args) {
  static std::atomic<Gdi32Call<Args>> slot = {nullptr};
  Gdi32Call<Args> function = slot.load(std::memory_order_acquire);

  if (!function) {
    // gdi32 is not loaded on our behalf: without it there is no graphics
    // kernel to talk to.
    HMODULE gdi32 = ::GetModuleHandleA("gdi32");
    auto found = gdi32 ? reinterpret_cast<Gdi32Call<Args>>(reinterpret_cast<void*>(::GetProcAddress(gdi32, Name)))
                       : nullptr;

    Gdi32Call<Args> expected = nullptr;
    if (found)
      slot.compare_exchange_strong(expected, found, std::memory_order_acq_rel);

    expected = nullptr;
    slot.compare_exchange_strong(expected, &unavailable<Args>, std::memory_order_acq_rel);

    function = slot.load(std::memory_order_acquire);
  }

  return function(args);
}

bool closeHandle(void* handle) {
  return ::CloseHandle(handle);
}

constexpr char OpenAdapterFromLuid[] = "D3DKMTOpenAdapterFromLuid";
constexpr char CloseAdapter[] = "D3DKMTCloseAdapter";
constexpr char CreateDevice[] = "D3DKMTCreateDevice";
constexpr char DestroyDevice[] = "D3DKMTDestroyDevice";
constexpr char OpenResource2[] = "D3DKMTOpenResource2";
constexpr char OpenResourceFromNtHandle[] = "D3DKMTOpenResourceFromNtHandle";
constexpr char DestroyAllocation[] = "D3DKMTDestroyAllocation";
constexpr char CreateKeyedMutex2[] = "D3DKMTCreateKeyedMutex2";
constexpr char DestroyKeyedMutex[] = "D3DKMTDestroyKeyedMutex";
constexpr char AcquireKeyedMutex[] = "D3DKMTAcquireKeyedMutex";
constexpr char ReleaseKeyedMutex[] = "D3DKMTReleaseKeyedMutex";
constexpr char OpenSynchronizationObject[] = "D3DKMTOpenSynchronizationObject";
constexpr char OpenSyncObjectFromNtHandle[] = "D3DKMTOpenSyncObjectFromNtHandle";
constexpr char DestroySynchronizationObject[] = "D3DKMTDestroySynchronizationObject";

constexpr VexaKernelCalls SystemCalls = {
    &forward<D3DKMT_OPENADAPTERFROMLUID, OpenAdapterFromLuid>,
    &forward<D3DKMT_CLOSEADAPTER, CloseAdapter>,
    &forward<D3DKMT_CREATEDEVICE, CreateDevice>,
    &forward<D3DKMT_DESTROYDEVICE, DestroyDevice>,
    &forward<D3DKMT_OPENRESOURCE, OpenResource2>,
    &forward<D3DKMT_OPENRESOURCEFROMNTHANDLE, OpenResourceFromNtHandle>,
    &forward<D3DKMT_DESTROYALLOCATION, DestroyAllocation>,
    &forward<D3DKMT_CREATEKEYEDMUTEX2, CreateKeyedMutex2>,
    &forward<D3DKMT_DESTROYKEYEDMUTEX, DestroyKeyedMutex>,
    &forward<D3DKMT_ACQUIREKEYEDMUTEX, AcquireKeyedMutex>,
    &forward<D3DKMT_RELEASEKEYEDMUTEX, ReleaseKeyedMutex>,
    &forward<D3DKMT_OPENSYNCHRONIZATIONOBJECT, OpenSynchronizationObject>,
    &forward<D3DKMT_OPENSYNCOBJECTFROMNTHANDLE, OpenSyncObjectFromNtHandle>,
    &forward<D3DKMT_DESTROYSYNCHRONIZATIONOBJECT, DestroySynchronizationObject>,
    &closeHandle,
};

std::atomic<const VexaKernelCalls*> inForce = {&SystemCalls};

}  // namespace

const VexaKernelCalls& kernelCalls() {
  return *inForce.load(std::memory_order_acquire);
}

ScopedKernelCalls::ScopedKernelCalls(const VexaKernelCalls& calls)
    : m_previous(inForce.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedKernelCalls::~ScopedKernelCalls() {
  inForce.store(m_previous, std::memory_order_release);
}

}  // namespace vexa
