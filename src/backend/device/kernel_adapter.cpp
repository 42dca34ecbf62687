#include "backend/device/kernel_adapter.h"

#include <cstring>

#include "util/log.h"

namespace vexa {

namespace {

// The argument records of the two gdi32 calls, as the Windows kernel-mode
// thunk interface lays them out.
struct D3DKMT_OPENADAPTERFROMLUID {
  LUID AdapterLuid;
  uint32_t hAdapter;
};

struct D3DKMT_CLOSEADAPTER {
  uint32_t hAdapter;
};

struct D3DKMT_CREATEDEVICE {
  union {
    uint32_t hAdapter;
    void* pAdapter;
  };
  uint32_t Flags;
  uint32_t hDevice;
  void* pCommandBuffer;
  uint32_t CommandBufferSize;
  void* pAllocationList;
  uint32_t AllocationListSize;
  void* pPatchLocationList;
  uint32_t PatchLocationListSize;
};

struct D3DKMT_DESTROYDEVICE {
  uint32_t hDevice;
};

static_assert(sizeof(D3DKMT_OPENADAPTERFROMLUID) == 12);

template <typename Args>
using KernelCall = LONG(WINAPI*)(Args*);

template <typename Args>
KernelCall<Args> findKernelCall(const char* name) {
  HMODULE gdi32 = GetModuleHandleW(L"gdi32.dll");
  if (!gdi32)
    return nullptr;
  return reinterpret_cast<KernelCall<Args>>(reinterpret_cast<void*>(GetProcAddress(gdi32, name)));
}

}  // namespace

VexaKernelAdapter::VexaKernelAdapter(const VkPhysicalDeviceVulkan11Properties& properties) {
  if (!properties.deviceLUIDValid)
    return;

  D3DKMT_OPENADAPTERFROMLUID args = {};
  static_assert(sizeof(args.AdapterLuid) == sizeof(properties.deviceLUID));
  std::memcpy(&args.AdapterLuid, properties.deviceLUID, sizeof(args.AdapterLuid));

  auto open = findKernelCall<D3DKMT_OPENADAPTERFROMLUID>("D3DKMTOpenAdapterFromLuid");
  if (open && open(&args) == 0) {
    m_handle = args.hAdapter;
    return;
  }
  Logger::warn("Failed to open D3DKMT adapter");
}

VexaKernelAdapter::~VexaKernelAdapter() {
  if (!m_handle)
    return;
  D3DKMT_CLOSEADAPTER args = {m_handle};
  if (auto close = findKernelCall<D3DKMT_CLOSEADAPTER>("D3DKMTCloseAdapter"))
    close(&args);
}

uint32_t createKernelDevice(uint32_t adapter) {
  if (!adapter)
    return 0;
  D3DKMT_CREATEDEVICE args = {};
  args.hAdapter = adapter;
  auto create = findKernelCall<D3DKMT_CREATEDEVICE>("D3DKMTCreateDevice");
  if (create && create(&args) == 0)
    return args.hDevice;
  Logger::warn("Failed to create D3DKMT device");
  return 0;
}

void destroyKernelDevice(uint32_t device) {
  if (!device)
    return;
  D3DKMT_DESTROYDEVICE args = {device};
  if (auto destroy = findKernelCall<D3DKMT_DESTROYDEVICE>("D3DKMTDestroyDevice"))
    destroy(&args);
}

}  // namespace vexa
