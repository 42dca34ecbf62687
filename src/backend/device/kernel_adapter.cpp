/*
 * Wraps the D3DKMT open, create, close and destroy calls from kernelCalls() in two owning objects.
 * The adapter's handle is the input for the device, and 0 means "none" throughout, so a failed
 * adapter leads to an empty device and a destructor with nothing to close.
 */
#include "backend/device/kernel_adapter.h"

#include <cstring>

#include "util/kernel_calls.h"
#include "util/log.h"

namespace vexa {

VexaKernelAdapter::VexaKernelAdapter(const VkPhysicalDeviceVulkan11Properties& properties) {
  if (!properties.deviceLUIDValid)
    return;

  D3DKMT_OPENADAPTERFROMLUID args = {};
  // Vulkan gives the LUID as raw bytes; the copy is valid only while both sizes agree.
  static_assert(sizeof(args.AdapterLuid) == sizeof(properties.deviceLUID));
  std::memcpy(&args.AdapterLuid, properties.deviceLUID, sizeof(args.AdapterLuid));

  // Zero is STATUS_SUCCESS.
  if (kernelCalls().D3DKMTOpenAdapterFromLuid(&args) == 0) {
    m_handle = args.hAdapter;
    return;
  }
  Logger::warn("Failed to open D3DKMT adapter");
}

VexaKernelAdapter::~VexaKernelAdapter() {
  if (!m_handle)
    return;
  D3DKMT_CLOSEADAPTER args = {m_handle};
  kernelCalls().D3DKMTCloseAdapter(&args);
}

VexaKernelDevice::VexaKernelDevice(uint32_t adapter) {
  if (!adapter)
    return;
  D3DKMT_CREATEDEVICE args = {};
  args.hAdapter = adapter;
  if (kernelCalls().D3DKMTCreateDevice(&args) == 0) {
    m_handle = args.hDevice;
    return;
  }
  Logger::warn("Failed to create D3DKMT device");
}

VexaKernelDevice::~VexaKernelDevice() {
  if (!m_handle)
    return;
  D3DKMT_DESTROYDEVICE args = {m_handle};
  kernelCalls().D3DKMTDestroyDevice(&args);
}

}  // namespace vexa
