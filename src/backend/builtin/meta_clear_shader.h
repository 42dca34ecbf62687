#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/builtin_shader_sink.h"

namespace vexa {

// The view type of a buffer-view clear key.
constexpr uint32_t VexaMetaClearBufferViewType = 0x7fffffffu;

// Size of the push data of every clear: the value (four scalars of the
// format's type), the first texel (u32x3) at 16 and the extent (u32x3) at 28.
constexpr uint32_t VexaMetaClearPushDataSize = 40;

struct VexaMetaClearPipelineKey {
  // A VkImageViewType, or VexaMetaClearBufferViewType.
  uint32_t viewType = 0;
  // A VkFormat.
  uint32_t format = 0;
};

struct VexaMetaClearWorkgroupSize {
  uint32_t x = 1;
  uint32_t y = 1;
  uint32_t z = 1;
};

// Buffers and 1D, 2D and 3D views, arrays included. Cube views are cleared
// through their 2D-array view by the caller, so they and anything outside
// the enumeration have none.
std::optional<VexaMetaClearWorkgroupSize> getMetaClearWorkgroupSize(uint32_t viewType);

// "meta_cs_clear_buffer_r32_uint", "meta_cs_clear_image_2d_array_r16g16b16a16_sfloat".
std::string getMetaClearShaderName(const VexaMetaClearPipelineKey& key);

// The compute clear of a key with a workgroup size: stores the value into
// every texel of the pushed region (offset plus extent, relative to the
// view), arrays taking their layer from the z of the invocation. The
// module's words, none when it cannot be generated (logged to the sink).
std::vector<uint32_t> generateMetaClearShader(const VexaMetaClearPipelineKey& key, uint8_t layoutFlags,
                                              VexaBuiltInShaderSink& sink);

}  // namespace vexa
