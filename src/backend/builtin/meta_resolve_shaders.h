#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/builtin_shader_builder.h"

// The shaders of the built-in resolve pipelines: one triangle per layer
// over the destination region whose pixel stage reads every sample of the
// multisampled source texel and combines them by the resolve mode, into
// colour, depth, stencil, or stencil one bit per draw by discarding. Each
// generator reads only its arguments.
namespace vexa {

// Whole 32-bit words, compared and hashed as such: no field may leave
// padding. Modes are VkResolveModeFlagBits values; 0 leaves the aspect.
struct VexaMetaResolvePipelineKey {
  // Of the destination view; the source view has the same type.
  VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
  // The attachment format; its aspects say colour, depth or stencil.
  VkFormat format = VK_FORMAT_UNDEFINED;
  // Of the source image.
  uint32_t samples = 1;
  // Of the colour or depth aspect.
  uint32_t mode = 0;
  uint32_t stencilMode = 0;
  // 1: stencil is written one bit per draw through the write mask, the
  // pixel stage discarding where the resolved value lacks the bit.
  uint32_t stencilByDiscard = 0;
};

// What every resolve draw pushes, for the vertex and pixel stages.
struct VexaMetaResolvePushData {
  // The source region's origin and size, in texels.
  uint32_t srcOffset[2];
  uint32_t extent[2];
  // The layer drawn, counted from the views' first layer.
  uint32_t layer;
  // The stencil bit of the current discard draw; 0 in all others.
  uint32_t mask;
};
static_assert(sizeof(VexaMetaResolvePushData) == 24);

struct VexaMetaResolvePushArgs {
  irkit::ir::SsaDef srcOffset;  // u32x2
  irkit::ir::SsaDef extent;     // u32x2
  irkit::ir::SsaDef layer;      // u32
  irkit::ir::SsaDef mask;       // u32
};

VexaMetaResolvePushArgs loadResolvePushData(VexaBuiltInShaderBuilder& context, irkit::ir::Builder& builder);

// "none", "sz", "avg", "min", "max"; "unknown" for any other value.
const char* getResolveModeName(uint32_t mode);

// "meta_<stage>_resolve_<view type>_<format>_x<samples>", then per aspect
// of the format "_color_", "_depth_" or "_stencil_" and the mode's name;
// all lower case.
std::string getResolveShaderName(const VexaMetaResolvePipelineKey& key, const char* stage);

// The resolve of one aspect (exactly one bit) as a function placed before
// the first code op, and its call at the cursor: the resolved value at the
// u32x2 texel coord, in layer (u32) for arrayed sources or null. Unhandled
// modes leave sample zero and are logged to the sink.
irkit::ir::SsaDef emitResolveFunction(const VexaMetaResolvePipelineKey& key, irkit::ir::Builder& builder,
  irkit::ir::SsaDef coord, irkit::ir::SsaDef layer, VkImageAspectFlags aspect, VexaBuiltInShaderSink& sink);

// The generators, for the resolve pipeline layout (no sampler heap). Empty
// when the program cannot be lowered.
std::vector<uint32_t> createResolveVertexShader(const VexaMetaResolvePipelineKey& key, VexaBuiltInShaderSink& sink);
std::vector<uint32_t> createResolvePixelShader(const VexaMetaResolvePipelineKey& key, VexaBuiltInShaderSink& sink);

}  // namespace vexa
