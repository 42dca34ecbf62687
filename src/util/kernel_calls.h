#pragma once

#include <cstddef>
#include <cstdint>

// Win32-bound. The graphics-kernel calls of gdi32 that the backend makes
// (adapters and devices, shared resources, keyed mutexes, synchronisation
// objects) and the closing of NT handles, through one table. The system's
// table binds each gdi32 call on its first use: older systems lack some of
// them, and binding at load time would keep the libraries from loading
// there. Tests put a table of their own in force.

namespace vexa {

// A kernel-mode handle; 0 names nothing.
using D3DKMT_HANDLE = uint32_t;

// The argument records, laid out as the Windows kernel-mode thunk
// interface defines them.
struct D3DKMT_OPENADAPTERFROMLUID {
  struct {
    uint32_t LowPart;
    int32_t HighPart;
  } AdapterLuid;
  D3DKMT_HANDLE hAdapter;
};

struct D3DKMT_CLOSEADAPTER {
  D3DKMT_HANDLE hAdapter;
};

struct D3DKMT_CREATEDEVICE {
  union {
    D3DKMT_HANDLE hAdapter;
    void* pAdapter;
  };
  uint32_t Flags;
  D3DKMT_HANDLE hDevice;
  void* pCommandBuffer;
  uint32_t CommandBufferSize;
  void* pAllocationList;
  uint32_t AllocationListSize;
  void* pPatchLocationList;
  uint32_t PatchLocationListSize;
};

struct D3DKMT_DESTROYDEVICE {
  D3DKMT_HANDLE hDevice;
};

// One allocation of a resource being opened.
struct D3DDDI_OPENALLOCATIONINFO2 {
  D3DKMT_HANDLE hAllocation;
  const void* pPrivateDriverData;
  uint32_t PrivateDriverDataSize;
  uint64_t GpuVirtualAddress;
  uintptr_t Reserved[6];
};

// D3DKMTOpenResource2: a resource by its global share handle.
struct D3DKMT_OPENRESOURCE {
  D3DKMT_HANDLE hDevice;
  D3DKMT_HANDLE hGlobalShare;
  uint32_t NumAllocations;
  D3DDDI_OPENALLOCATIONINFO2* pOpenAllocationInfo2;
  void* pPrivateRuntimeData;
  uint32_t PrivateRuntimeDataSize;
  void* pResourcePrivateDriverData;
  uint32_t ResourcePrivateDriverDataSize;
  void* pTotalPrivateDriverDataBuffer;
  uint32_t TotalPrivateDriverDataBufferSize;
  D3DKMT_HANDLE hResource;
};

// A resource by an NT handle; the kernel may hand a keyed mutex and a
// synchronisation object along with it.
struct D3DKMT_OPENRESOURCEFROMNTHANDLE {
  D3DKMT_HANDLE hDevice;
  void* hNtHandle;
  uint32_t NumAllocations;
  D3DDDI_OPENALLOCATIONINFO2* pOpenAllocationInfo2;
  uint32_t PrivateRuntimeDataSize;
  void* pPrivateRuntimeData;
  uint32_t ResourcePrivateDriverDataSize;
  void* pResourcePrivateDriverData;
  uint32_t TotalPrivateDriverDataBufferSize;
  void* pTotalPrivateDriverDataBuffer;
  D3DKMT_HANDLE hResource;
  D3DKMT_HANDLE hKeyedMutex;
  void* pKeyedMutexPrivateRuntimeData;
  uint32_t KeyedMutexPrivateRuntimeDataSize;
  D3DKMT_HANDLE hSyncObject;
};

struct D3DKMT_DESTROYALLOCATION {
  D3DKMT_HANDLE hDevice;
  D3DKMT_HANDLE hResource;
  const D3DKMT_HANDLE* phAllocationList;
  uint32_t AllocationCount;
};

struct D3DKMT_CREATEKEYEDMUTEX2 {
  uint64_t InitialValue;
  D3DKMT_HANDLE hSharedHandle;
  D3DKMT_HANDLE hKeyedMutex;
  void* pPrivateRuntimeData;
  uint32_t PrivateRuntimeDataSize;
  // Bit 0: shared through an NT handle rather than a global name.
  uint32_t Flags;
};

struct D3DKMT_DESTROYKEYEDMUTEX {
  D3DKMT_HANDLE hKeyedMutex;
};

struct D3DKMT_ACQUIREKEYEDMUTEX {
  D3DKMT_HANDLE hKeyedMutex;
  uint64_t Key;
  int64_t* pTimeout;  // relative when negative, in 100 ns units; null waits forever
  uint64_t FenceValue;
};

struct D3DKMT_RELEASEKEYEDMUTEX {
  D3DKMT_HANDLE hKeyedMutex;
  uint64_t Key;
  uint64_t FenceValue;
};

struct D3DKMT_OPENSYNCHRONIZATIONOBJECT {
  D3DKMT_HANDLE hSharedHandle;
  D3DKMT_HANDLE hSyncObject;
  uint64_t Reserved[8];
};

struct D3DKMT_OPENSYNCOBJECTFROMNTHANDLE {
  void* hNtHandle;
  D3DKMT_HANDLE hSyncObject;
};

struct D3DKMT_DESTROYSYNCHRONIZATIONOBJECT {
  D3DKMT_HANDLE hSyncObject;
};

static_assert(sizeof(D3DKMT_OPENADAPTERFROMLUID) == 12);
static_assert(offsetof(D3DKMT_ACQUIREKEYEDMUTEX, Key) == 8);
static_assert(offsetof(D3DKMT_ACQUIREKEYEDMUTEX, FenceValue) == 8 + 2 * sizeof(uint64_t));
static_assert(sizeof(D3DKMT_RELEASEKEYEDMUTEX) == 24);
static_assert(offsetof(D3DKMT_CREATEKEYEDMUTEX2, hSharedHandle) == 8);
static_assert(sizeof(D3DKMT_OPENSYNCHRONIZATIONOBJECT) == 72);
static_assert(sizeof(D3DKMT_DESTROYALLOCATION) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(sizeof(void*) != 8 || (sizeof(D3DDDI_OPENALLOCATIONINFO2) == 80 && sizeof(D3DKMT_OPENRESOURCE) == 72 &&
                                     offsetof(D3DKMT_OPENRESOURCEFROMNTHANDLE, hResource) == 80 &&
                                     sizeof(D3DKMT_OPENRESOURCEFROMNTHANDLE) == 104 &&
                                     sizeof(D3DKMT_OPENSYNCOBJECTFROMNTHANDLE) == 16));

// Every gdi32 entry answers the NTSTATUS of the call, or -1 when gdi32 does
// not offer it; CloseHandle answers whether the handle was closed.
struct VexaKernelCalls {
  int32_t (*D3DKMTOpenAdapterFromLuid)(D3DKMT_OPENADAPTERFROMLUID* args);
  int32_t (*D3DKMTCloseAdapter)(D3DKMT_CLOSEADAPTER* args);
  int32_t (*D3DKMTCreateDevice)(D3DKMT_CREATEDEVICE* args);
  int32_t (*D3DKMTDestroyDevice)(D3DKMT_DESTROYDEVICE* args);
  int32_t (*D3DKMTOpenResource2)(D3DKMT_OPENRESOURCE* args);
  int32_t (*D3DKMTOpenResourceFromNtHandle)(D3DKMT_OPENRESOURCEFROMNTHANDLE* args);
  int32_t (*D3DKMTDestroyAllocation)(D3DKMT_DESTROYALLOCATION* args);
  int32_t (*D3DKMTCreateKeyedMutex2)(D3DKMT_CREATEKEYEDMUTEX2* args);
  int32_t (*D3DKMTDestroyKeyedMutex)(D3DKMT_DESTROYKEYEDMUTEX* args);
  int32_t (*D3DKMTAcquireKeyedMutex)(D3DKMT_ACQUIREKEYEDMUTEX* args);
  int32_t (*D3DKMTReleaseKeyedMutex)(D3DKMT_RELEASEKEYEDMUTEX* args);
  int32_t (*D3DKMTOpenSynchronizationObject)(D3DKMT_OPENSYNCHRONIZATIONOBJECT* args);
  int32_t (*D3DKMTOpenSyncObjectFromNtHandle)(D3DKMT_OPENSYNCOBJECTFROMNTHANDLE* args);
  int32_t (*D3DKMTDestroySynchronizationObject)(D3DKMT_DESTROYSYNCHRONIZATIONOBJECT* args);
  bool (*CloseHandle)(void* handle);
};

// The table in force: the system's, unless a ScopedKernelCalls replaced it.
const VexaKernelCalls& kernelCalls();

// Puts a table in force until it goes, then restores the one before. For
// tests; the table must outlive the scope, and every call made meanwhile
// reaches it, whatever the thread.
class ScopedKernelCalls {
public:
  explicit ScopedKernelCalls(const VexaKernelCalls& calls);
  ~ScopedKernelCalls();

  ScopedKernelCalls(const ScopedKernelCalls&) = delete;
  ScopedKernelCalls& operator=(const ScopedKernelCalls&) = delete;

private:
  const VexaKernelCalls* m_previous;
};

}  // namespace vexa
