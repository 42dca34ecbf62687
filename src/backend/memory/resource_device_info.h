#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/device/adapter.h"
#include "backend/device/options.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// The facts of its device that buffers and images read when they are
// made. The device fills it once; tests fill it from a VexaDeviceSetup, so
// resources can be made without a whole VexaDevice.
struct VexaResourceDeviceInfo {
  // debugFlags is the device's VexaDebugFlag mask.
  static VexaResourceDeviceInfo fromSetup(const VexaDeviceSetup& setup, const VexaOptions& options,
                                          uint32_t debugFlags);

  Rc<VexaAdapter> adapter;
  Rc<VexaDeviceFunctions> vkd;
  // A buffer is shared between the two families when they differ.
  uint32_t graphicsQueueFamily = VK_QUEUE_FAMILY_IGNORED;
  uint32_t transferQueueFamily = VK_QUEUE_FAMILY_IGNORED;
  // Debug-utilities object naming (VexaDebugFlag::Capture).
  bool objectNaming = false;
  bool externalMemoryWin32 = false;
  // VK_KHR_unified_image_layouts: every image may stay in GENERAL.
  bool unifiedImageLayouts = false;
  // Without that feature, RADV with 32-wide subgroups still does best with
  // single-sampled images kept in GENERAL (vexa.enableUnifiedImageLayouts).
  bool preferGeneralLayout = false;
  // Wine gives every image of a 32-bit process memory imported from host
  // allocations, and Vulkan lets such an image start only in the undefined
  // layout: there no image may be created preinitialized.
  bool preinitializedImages = true;
};

}  // namespace vexa
