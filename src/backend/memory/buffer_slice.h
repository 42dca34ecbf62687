#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "util/rc.h"

namespace vexa {

// A counted range of a buffer, as the staging buffer hands them out.
struct VexaBufferSlice {
  Rc<VexaBuffer> buffer;
  VkDeviceSize offset = 0;
  VkDeviceSize length = 0;
};

}  // namespace vexa
