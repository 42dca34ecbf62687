#pragma once

#include <windows.h>

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

// The Windows graphics kernel's handle of an adapter, opened by its LUID so
// that shared resources and fullscreen escapes reach the same GPU as Vulkan.
// gdi32 is asked at run time: systems without these calls still run, just
// without the handle.
class VexaKernelAdapter {
public:
  VexaKernelAdapter() = default;

  // Opens the adapter of the device's LUID when it reports a valid one;
  // logs a warning and keeps no handle when that fails.
  explicit VexaKernelAdapter(const VkPhysicalDeviceVulkan11Properties& properties);

  ~VexaKernelAdapter();

  VexaKernelAdapter(const VexaKernelAdapter&) = delete;
  VexaKernelAdapter& operator=(const VexaKernelAdapter&) = delete;

  // The D3DKMT_HANDLE, 0 when none was opened.
  uint32_t handle() const noexcept { return m_handle; }

private:
  uint32_t m_handle = 0;
};

// The kernel's device on an opened adapter, for the escapes and shared
// resources that need one.
class VexaKernelDevice {
public:
  // No handle without an adapter; logs a warning when the kernel refuses.
  explicit VexaKernelDevice(uint32_t adapter);
  ~VexaKernelDevice();

  VexaKernelDevice(const VexaKernelDevice&) = delete;
  VexaKernelDevice& operator=(const VexaKernelDevice&) = delete;

  // The D3DKMT_HANDLE, 0 when none was created.
  uint32_t handle() const noexcept { return m_handle; }

private:
  uint32_t m_handle = 0;
};

}  // namespace vexa
