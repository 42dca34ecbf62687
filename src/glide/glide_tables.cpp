#include "glide/glide_tables.h"

#include <array>

#include "glide/glide_log.h"
#include "glide/glide_state.h"

namespace vexa {

namespace {

struct BlendFactorRow {
  VkBlendFactor source;
  VkBlendFactor destination;
};

// Glide's "other colour" factor reads the destination on the source side and
// the source on the destination side.
constexpr std::array<BlendFactorRow, 8> kBlendFactors = {{
    {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
    {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
    {VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR},
    {VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
    {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
    {VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
    {VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
    {VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
}};

constexpr std::array<VkPrimitiveTopology, 9> kTopologies = {
    VK_PRIMITIVE_TOPOLOGY_POINT_LIST,     VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
    VK_PRIMITIVE_TOPOLOGY_LINE_LIST,      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,  VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
};

// Index is the refresh code; the codes are not in rising order of rate.
constexpr std::array<uint32_t, 9> kRefreshHz = {60, 70, 72, 75, 80, 90, 100, 85, 120};
// A display that reports no rate (0 Hz) lists its modes with this code,
// and a game that opens what the list offers passes it back: the window
// then keeps the display's own rate, which a rate of 0 asks for.
constexpr GrScreenRefresh_t kRefreshNone = 255;

struct Extent {
  uint32_t width;
  uint32_t height;
};

// Index is the resolution code.
constexpr std::array<Extent, 24> kResolutions = {{
    {320, 200},   {320, 240},   {400, 256},   {512, 384},   {640, 200},   {640, 350},
    {640, 400},   {640, 480},   {800, 600},   {960, 720},   {856, 480},   {512, 256},
    {1024, 768},  {1280, 1024}, {1600, 1200}, {400, 300},   {1152, 864},  {1280, 960},
    {1600, 1024}, {1792, 1344}, {1856, 1392}, {1920, 1440}, {2048, 1536}, {2048, 2048},
}};

}  // namespace

VkBlendFactor GlideBlendFactorToVk(FxI32 factor, bool isSource, bool fogOn) {
  // Factor 15 is min(As, 1 - Ad) as a source factor, as in Vulkan, but the
  // colour before fog as a destination factor. Without fog that colour is
  // the source colour itself; with fog it would take a second colour
  // output, which the fixed-function shader does not write.
  if (factor == kGlideBlendPreFogColor) {
    if (isSource)
      return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    if (!fogOn)
      return VK_BLEND_FACTOR_SRC_COLOR;
    if (GlideFirstTime(GlideOnce::PrefogColor))
      GlideLogWarn("Pre-fog colour blend (GR_BLEND_PREFOG_COLOR) is unsupported: blending with ONE");
    return VK_BLEND_FACTOR_ONE;
  }
  if (factor < 0 || size_t(factor) >= kBlendFactors.size())
    return VK_BLEND_FACTOR_ZERO;
  const BlendFactorRow& row = kBlendFactors[size_t(factor)];
  return isSource ? row.source : row.destination;
}

VkCullModeFlags GlideCullToVk(FxI32 mode) {
  switch (mode) {
    case 1: return VK_CULL_MODE_BACK_BIT;
    case 2: return VK_CULL_MODE_FRONT_BIT;
    default: return VK_CULL_MODE_NONE;
  }
}

VkCompareOp GlideCompareToVk(FxI32 function) {
  // Glide's compare codes 1-7 are Vulkan's LESS to ALWAYS in the same order.
  if (function >= 1 && function <= 7)
    return VkCompareOp(function);
  return VK_COMPARE_OP_NEVER;
}

VkSamplerAddressMode GlideClampToAddressMode(FxI32 mode) {
  switch (mode) {
    case 1: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // The board mirrors the texture at every integer coordinate, not once.
    case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

VkPrimitiveTopology GlideTopologyFromMode(glide3x::GrDrawVertexArrayMode_t mode) {
  if (size_t(mode) >= kTopologies.size())
    return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
  if (mode == glide3x::GR_TRIANGLE_STRIP_CONTINUE && GlideFirstTime(GlideOnce::StripContinuation))
    GlideLogWarn("Triangle strip continuation is currently unsupported!");
  if (mode == glide3x::GR_TRIANGLE_FAN_CONTINUE && GlideFirstTime(GlideOnce::FanContinuation))
    GlideLogWarn("Triangle fan continuation is currently unsupported!");
  return kTopologies[size_t(mode)];
}

bool GlideRefreshToHz(GrScreenRefresh_t code, uint32_t* hz, bool encoded) {
  if (encoded) {
    *hz = code >> 16;
    return true;
  }
  if (code == kRefreshNone) {
    *hz = 0;
    return true;
  }
  if (code >= kRefreshHz.size())
    return false;
  *hz = kRefreshHz[code];
  return true;
}

bool GlideHzToRefresh(uint32_t hz, GrScreenRefresh_t* code, bool encoded) {
  // Encoded too: 0 << 16 would read back as the 60 Hz table code.
  if (hz == 0) {
    *code = kRefreshNone;
    return true;
  }
  if (encoded) {
    *code = hz << 16;
    return true;
  }
  for (size_t i = 0; i < kRefreshHz.size(); i++) {
    if (kRefreshHz[i] == hz) {
      *code = GrScreenRefresh_t(i);
      return true;
    }
  }
  return false;
}

bool GlideResolutionToExtent(GrScreenResolution_t code, uint32_t* width, uint32_t* height, bool encoded) {
  if (encoded) {
    *width = code & 0xFFFF;
    *height = code >> 16;
    return true;
  }
  if (code >= kResolutions.size())
    return false;
  *width = kResolutions[code].width;
  *height = kResolutions[code].height;
  return true;
}

bool GlideExtentToResolution(uint32_t width, uint32_t height, GrScreenResolution_t* code, bool encoded) {
  if (encoded) {
    *code = (height << 16) | (width & 0xFFFF);
    return true;
  }
  for (size_t i = 0; i < kResolutions.size(); i++) {
    if (kResolutions[i].width == width && kResolutions[i].height == height) {
      *code = GrScreenResolution_t(i);
      return true;
    }
  }
  return false;
}

}  // namespace vexa
