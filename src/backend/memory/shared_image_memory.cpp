// The kernel-mode side of a shared image's memory: the graphics kernel's
// resource behind the Win32 handle that Vulkan exports, which other APIs
// name the memory by.

#include <windows.h>

#include "backend/memory/memory_allocator.h"
#include "util/kernel_calls.h"
#include "util/log.h"

namespace vexa {

void VexaMemoryAllocator::openSharedImageMemory(VexaResourceAllocation& allocation,
                                                VkExternalMemoryHandleTypeFlagBits handleType) {
  const VexaDeviceFunctions& vk = *m_device.vkd;
  VkMemoryGetWin32HandleInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_WIN32_HANDLE_INFO_KHR;
  info.memory = allocation.m_memory;
  info.handleType = handleType;
  HANDLE handle = nullptr;
  if (vk.vkGetMemoryWin32HandleKHR(vk.device(), &info, &handle) != VK_SUCCESS) {
    Logger::warn("VexaMemoryAllocator::createImageResource: Failed to get shared handle for memory");
    return;
  }

  const VexaKernelCalls& kernel = kernelCalls();
  D3DDDI_OPENALLOCATIONINFO2 allocationInfo = {};
  if (handleType & VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_KMT_BIT) {
    // A global name: nothing to close.
    D3DKMT_OPENRESOURCE open = {};
    open.hDevice = m_device.kernelDevice;
    open.hGlobalShare = D3DKMT_HANDLE(reinterpret_cast<uintptr_t>(handle));
    open.NumAllocations = 1;
    open.pOpenAllocationInfo2 = &allocationInfo;
    if (kernel.D3DKMTOpenResource2(&open) == 0) {
      allocation.m_kmtResource = open.hResource;
      allocation.m_kmtGlobalShare = open.hGlobalShare;
    } else {
      Logger::warn("VexaMemoryAllocator::createImageResource: Failed to open shared D3DKMT handle");
    }
    return;
  }

  D3DKMT_OPENRESOURCEFROMNTHANDLE open = {};
  open.hDevice = m_device.kernelDevice;
  open.hNtHandle = handle;
  open.NumAllocations = 1;
  open.pOpenAllocationInfo2 = &allocationInfo;
  if (kernel.D3DKMTOpenResourceFromNtHandle(&open) == 0) {
    allocation.m_kmtResource = open.hResource;
    // The image is synchronised through its own keyed mutex, if any, so
    // whatever the kernel bundled would only leak.
    if (open.hKeyedMutex) {
      Logger::warn("VexaMemoryAllocator::createImageResource: Unexpected bundled keyed mutex");
      D3DKMT_DESTROYKEYEDMUTEX destroy = {open.hKeyedMutex};
      kernel.D3DKMTDestroyKeyedMutex(&destroy);
    }
    if (open.hSyncObject) {
      Logger::warn("VexaMemoryAllocator::createImageResource: Unexpected bundled sync object");
      D3DKMT_DESTROYSYNCHRONIZATIONOBJECT destroy = {open.hSyncObject};
      kernel.D3DKMTDestroySynchronizationObject(&destroy);
    }
  } else {
    Logger::warn("VexaMemoryAllocator::createImageResource: Failed to open shared NT handle");
  }
  kernel.CloseHandle(handle);
}

}  // namespace vexa
