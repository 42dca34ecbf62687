#pragma once

#include <cstdint>

#include "backend/device/adapter.h"
#include "backend/device/options.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaDescriptorSizeInfo;

// The few facts of its device that the memory allocator reads. The device
// fills it once before it builds the allocator; tests fill it from a
// fake-driver or lavapipe VexaDeviceSetup, so the allocator can be driven
// without a whole VexaDevice.
struct VexaMemoryDeviceInfo {
  // Device hint bit: the device renders on a tiler, so mapped coherent
  // requests prefer cached memory.
  static constexpr uint32_t TilerHint = 0x40;

  // Fills the record from a created (or imported) device. debugFlags is the
  // device's VexaDebugFlag mask, hints its device-hint word, kernelDevice
  // the graphics kernel's handle of the device (0 for none).
  static VexaMemoryDeviceInfo fromSetup(const VexaDeviceSetup& setup, const VexaOptions& options,
                                        uint32_t debugFlags, uint32_t hints, uint32_t kernelDevice = 0);

  Rc<VexaAdapter> adapter;
  Rc<VexaDeviceFunctions> vkd;
  // The D3DKMT device that shared images' memory is opened on; 0 for none.
  uint32_t kernelDevice = 0;

  // Buffers the allocator creates itself are shared between these two
  // families when they differ.
  uint32_t graphicsQueueFamily = VK_QUEUE_FAMILY_IGNORED;
  uint32_t transferQueueFamily = VK_QUEUE_FAMILY_IGNORED;

  VkPhysicalDeviceType deviceType = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  VkPhysicalDeviceLimits limits = {};

  // Enabled features and extensions that change what the allocator does.
  struct Features {
    bool sparseBinding = false;
  } features;

  struct Extensions {
    bool memoryBudget = false;
    bool memoryPriority = false;
    bool pageableDeviceLocalMemory = false;
    bool transformFeedback = false;
    bool descriptorBuffer = false;
    bool descriptorHeap = false;
    bool externalMemoryWin32 = false;
    // VK_NVX_image_view_handle: the descriptor heap still wants image views.
    bool imageViewHandle = false;
  } extensions;

  // The device's descriptor sizes, which the view maps write raw
  // descriptors with in the buffer and heap models; it outlives the
  // allocator.
  const VexaDescriptorSizeInfo* descriptorSizes = nullptr;

  // VexaDebugFlag mask; Capture names memory and global buffers.
  uint32_t debugFlags = 0;
  // Device-hint word; the allocator reads TilerHint.
  uint32_t hints = 0;

  // Descriptor-heap buffers get memory dedicated to them, except in a 32-bit
  // process under Wine: Wine keeps mappable memory below 4 GB there by
  // importing it from a host pointer, which Vulkan forbids together with a
  // dedicated buffer or image.
  bool dedicatedDescriptorMemory = true;

  // vexa.zeroMappedMemory and vexa.maxMemoryBudget (bytes, 0 = no cap).
  bool zeroMappedMemory = false;
  uint64_t maxMemoryBudget = 0;

  // vexa.enableMemoryDefrag, and the driver facts its Auto setting reads.
  Tristate enableMemoryDefrag = Tristate::Auto;
  VkDriverId driverId = VkDriverId(0);
  uint32_t minSubgroupSize = 0;
};

}  // namespace vexa
