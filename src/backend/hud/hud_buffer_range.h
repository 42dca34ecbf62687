#pragma once

#include <vulkan/vulkan.h>

#include "backend/submit/descriptor_info.h"

namespace vexa {
class VexaBuffer;
}

namespace vexa::hud {

// A range of a buffer the GPU reads.
struct HudBufferRange {
  VexaBuffer* buffer = nullptr;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
};

// The range as a storage-buffer descriptor of VexaCommandList::bindResources.
VexaDescriptorInfo storageDescriptor(const HudBufferRange& range);

}  // namespace vexa::hud
