#include "util/keyed_mutex.h"

#include <windows.h>

#include <atomic>

namespace vexa {

namespace {

template <typename Args>
using KeyedMutexFn = LONG(WINAPI*)(Args*);

template <typename Args>
LONG WINAPI unavailable(Args*) {
  return -1;
}

// Binds on every call until bound: the looked-up function wins the race when
// gdi32 has it, the fallback otherwise. Once set the pointer never changes,
// so racing first callers all reach the same function.
template <typename Args>
LONG forward(std::atomic<KeyedMutexFn<Args>>& slot, const char* name, Args* args) {
  KeyedMutexFn<Args> function = slot.load(std::memory_order_acquire);

  if (!function) {
    // gdi32 is not loaded on our behalf: without it there is no kernel
    // keyed mutex to talk to.
    HMODULE gdi32 = ::GetModuleHandleA("gdi32");
    auto found = gdi32 ? reinterpret_cast<KeyedMutexFn<Args>>(
                             reinterpret_cast<void*>(::GetProcAddress(gdi32, name)))
                       : nullptr;

    KeyedMutexFn<Args> expected = nullptr;
    if (found)
      slot.compare_exchange_strong(expected, found, std::memory_order_acq_rel);

    expected = nullptr;
    slot.compare_exchange_strong(expected, &unavailable<Args>, std::memory_order_acq_rel);

    function = slot.load(std::memory_order_acquire);
  }

  return function(args);
}

std::atomic<KeyedMutexFn<D3DKMT_ACQUIREKEYEDMUTEX>> acquireKeyedMutex = {nullptr};
std::atomic<KeyedMutexFn<D3DKMT_RELEASEKEYEDMUTEX>> releaseKeyedMutex = {nullptr};

}  // namespace

int32_t D3DKMTAcquireKeyedMutex(D3DKMT_ACQUIREKEYEDMUTEX* args) {
  return forward(acquireKeyedMutex, "D3DKMTAcquireKeyedMutex", args);
}

int32_t D3DKMTReleaseKeyedMutex(D3DKMT_RELEASEKEYEDMUTEX* args) {
  return forward(releaseKeyedMutex, "D3DKMTReleaseKeyedMutex", args);
}

}  // namespace vexa
