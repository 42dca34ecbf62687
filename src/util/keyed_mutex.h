#pragma once

#include <cstddef>
#include <cstdint>

// Win32-bound. Forwarders to the graphics-kernel keyed-mutex calls of gdi32,
// bound on first use: older systems lack them, and binding at load time
// would keep the libraries from loading there.

namespace vexa {

// The argument records of the two gdi32 calls, laid out as the Windows
// kernel-mode thunk interface defines them.
struct D3DKMT_ACQUIREKEYEDMUTEX {
  uint32_t hKeyedMutex;
  uint64_t Key;
  int64_t* pTimeout;  // relative when negative, in 100 ns units; null waits forever
  uint64_t FenceValue;
};

struct D3DKMT_RELEASEKEYEDMUTEX {
  uint32_t hKeyedMutex;
  uint64_t Key;
  uint64_t FenceValue;
};

static_assert(offsetof(D3DKMT_ACQUIREKEYEDMUTEX, Key) == 8);
static_assert(offsetof(D3DKMT_ACQUIREKEYEDMUTEX, pTimeout) == 16);
static_assert(offsetof(D3DKMT_ACQUIREKEYEDMUTEX, FenceValue) == 24);
static_assert(sizeof(D3DKMT_RELEASEKEYEDMUTEX) == 24);

// Each returns the NTSTATUS of the gdi32 function of the same name, or -1
// when gdi32 does not offer it.
int32_t D3DKMTAcquireKeyedMutex(D3DKMT_ACQUIREKEYEDMUTEX* args);
int32_t D3DKMTReleaseKeyedMutex(D3DKMT_RELEASEKEYEDMUTEX* args);

}  // namespace vexa
