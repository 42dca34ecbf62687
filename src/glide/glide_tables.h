#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "glide/glide_types.h"

// Translations of the Glide API's small integer codes into Vulkan values,
// sizes and rates. Pure functions; the only state is the once-per-process
// flag of each warning.
namespace vexa {

// fogOn tells the pre-fog colour (destination factor 15) from the source
// colour the blend receives.
VkBlendFactor GlideBlendFactorToVk(FxI32 factor, bool isSource, bool fogOn);
VkCullModeFlags GlideCullToVk(FxI32 mode);
VkCompareOp GlideCompareToVk(FxI32 function);
VkSamplerAddressMode GlideClampToAddressMode(FxI32 mode);
VkPrimitiveTopology GlideTopologyFromMode(glide3x::GrDrawVertexArrayMode_t mode);

// The encoded forms carry the value itself for codes above 255: a refresh
// code holds the rate in its upper 16 bits, a resolution code the width in
// its lower and the height in its upper 16 bits.
bool GlideRefreshToHz(GrScreenRefresh_t code, uint32_t* hz, bool encoded);
bool GlideHzToRefresh(uint32_t hz, GrScreenRefresh_t* code, bool encoded);
bool GlideResolutionToExtent(GrScreenResolution_t code, uint32_t* width, uint32_t* height, bool encoded);
bool GlideExtentToResolution(uint32_t width, uint32_t height, GrScreenResolution_t* code, bool encoded);

}  // namespace vexa
