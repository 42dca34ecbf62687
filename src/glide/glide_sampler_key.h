#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/sampler_key.h"
#include "glide/glide_state.h"

namespace vexa {

// The sampler of one TMU's texture, from the TMU's filter, mip-map, clamp
// and LOD-bias settings and the format and packed component mapping of the
// view it samples (which the key carries for border colours).
VexaSamplerKey GlideSamplerKey(const GlideTMUState& state, VkFormat viewFormat, uint32_t packedSwizzle);

}  // namespace vexa
