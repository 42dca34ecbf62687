#pragma once

#include <functional>

#include <vulkan/vulkan.h>

#include "backend/device/adapter.h"
#include "backend/device/binding_model.h"
#include "backend/memory/buffer.h"
#include "backend/memory/sampler_border_color.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

// Makes buffers the way VexaDevice::createBuffer does.
using VexaBufferFactory = std::function<Rc<VexaBuffer>(const VexaBufferCreateInfo&, VkMemoryPropertyFlags)>;

// The facts of its device that the sampler pool reads. The device fills it
// once; tests fill it from a VexaDeviceSetup, so a pool can be made without
// a whole VexaDevice.
struct VexaSamplerDeviceInfo {
  static VexaSamplerDeviceInfo fromSetup(const VexaDeviceSetup& setup, VexaBufferFactory createBuffer);

  Rc<VexaDeviceFunctions> vkd;
  VexaBindingModel model = VexaBindingModel::Legacy;
  VexaBorderColorFeatures borderColors;
  bool borderColorSwizzle = false;
  bool borderColorSwizzleFromImage = false;
  bool nonSeamlessCubeMap = false;
  // The largest LOD bias the driver takes either way; a key holds up to 32.
  float maxLodBias = 0.0f;
  // Buffer and heap models: bytes of one sampler descriptor (in the heap
  // model rounded up to its alignment).
  VkDeviceSize samplerDescriptorSize = 0;
  // Heap model: the bytes a sampler heap reserves at its start, and the
  // custom border-colour indices the device can register.
  VkDeviceSize samplerHeapReservedSize = 0;
  uint32_t borderColorLimit = 0;
  // The "Sampler heap" of the buffer models.
  VexaBufferFactory createBuffer;
};

}  // namespace vexa
