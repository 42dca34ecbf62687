#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/builtin_shader_builder.h"

// The shaders of the built-in blit pipelines: one triangle over the
// destination rectangle that fills it from a rectangle of a source view,
// scaled with nearest or linear filtering, from single-sampled,
// multisampled (resolved or scaled as a grid of sub-texels), layered and
// 3D sources. Each generator reads only its arguments.
namespace vexa {

enum class VexaMetaBlitMode : uint32_t {
  Nearest = 0,
  Linear = 1,
  // Same-size blit of a multisampled source: each pixel averages one texel.
  Resolve = 2,
};

// The key of one blit pipeline: whole 32-bit words, compared and hashed as
// such, so no field may leave padding.
struct VexaMetaBlitPipelineKey {
  // Of the source view.
  VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
  // Of the destination view: the attachment format, and the numeric type
  // the shaders read and write.
  VkFormat format = VK_FORMAT_UNDEFINED;
  uint32_t dstSamples = 1;
  uint32_t srcSamples = 1;
  VexaMetaBlitMode mode = VexaMetaBlitMode::Nearest;
};

// What every blit draw pushes, for the vertex and pixel stages.
struct VexaMetaBlitPushData {
  // Source texels (x, y, z) at the destination rectangle's low corner and
  // at its high corner.
  uint32_t coord0[3];
  uint32_t coord1[3];
  // Index of the sampler in the device's sampler heap.
  uint32_t filter;
  // The layer drawn (also the source layer) and the layers of the blit.
  uint32_t layerIndex;
  uint32_t layerCount;
};
static_assert(sizeof(VexaMetaBlitPushData) == 36);

struct VexaMetaBlitPushArgs {
  irkit::ir::SsaDef coord0;  // u32x3
  irkit::ir::SsaDef coord1;  // u32x3
  irkit::ir::SsaDef filter;  // the loaded sampler
  irkit::ir::SsaDef layerIndex;
  irkit::ir::SsaDef layerCount;
};

VexaMetaBlitPushArgs loadBlitPushData(irkit::ir::Builder& builder, VexaBuiltInShaderBuilder& context);

// "meta_<stage>_blit_<view type>_<format>", then the sample counts and,
// for multisampled sources, the mode; all lower case.
std::string getBlitShaderName(const VexaMetaBlitPipelineKey& key, const char* stage);

// The aspect a blit into the format writes: colour, depth (also of
// depth-stencil formats), or 0 for stencil-only and unknown formats,
// which no blit shader can write.
VkImageAspectFlags getBlitAspect(VkFormat format);

// Cube views are sampled as the 2D array of their faces: a blit copies
// face by face, and a cube has no size query of three components.
VkImageViewType getBlitSourceViewType(VkImageViewType viewType);

// Integer texels can only be taken whole: no filtering, no averaging.
bool isIntegerBlitFormat(VkFormat format, VkImageAspectFlags aspect);

// The generators. `layoutFlags` are the flags the blit pipeline layout was
// made with; the sink takes the log lines and dumps. Empty when the
// program cannot be lowered.
std::vector<uint32_t> createBlitVertexShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                             uint8_t layoutFlags, VexaBuiltInShaderSink& sink);
// Single-sampled sources.
std::vector<uint32_t> createBlitSampledPixelShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                                   uint8_t layoutFlags, VexaBuiltInShaderSink& sink);
// Multisampled sources blitted at their own size; integer formats take
// sample 0, as averaging them has no integer meaning.
std::vector<uint32_t> createBlitResolvePixelShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                                   uint8_t layoutFlags, VexaBuiltInShaderSink& sink);
// Multisampled sources scaled as a grid of sub-texels (meta_blit_ms_shader.cpp).
std::vector<uint32_t> createBlitMultisamplePixelShader(const VexaMetaBlitPipelineKey& key,
                                                       VkImageAspectFlags aspect, uint8_t layoutFlags,
                                                       VexaBuiltInShaderSink& sink);

// The pixel stage the key takes: sampled for single-sampled sources, else
// resolving or scaling by the mode.
std::vector<uint32_t> createBlitPixelShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                            uint8_t layoutFlags, VexaBuiltInShaderSink& sink);

// Internal to the generators: the pixel entry point, the source image as
// the blit layout's binding 0 and the push data.
struct VexaMetaBlitPixelInputs {
  irkit::ir::SsaDef src;
  VexaMetaBlitPushArgs args;
};
VexaMetaBlitPixelInputs beginBlitPixelShader(irkit::ir::Builder& builder, VexaBuiltInShaderBuilder& context,
                                             const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect);
// The layer of a texel load from a multisampled array source, signed like
// the texel coordinate it joins; null for other sources.
irkit::ir::SsaDef emitBlitLoadLayer(irkit::ir::Builder& builder, const VexaMetaBlitPipelineKey& key,
                                    const VexaMetaBlitPushArgs& args);
// The value written: the Depth built-in for depth, "color" otherwise.
void storeBlitOutput(irkit::ir::Builder& builder, VexaBuiltInShaderBuilder& context, VkFormat format,
                     VkImageAspectFlags aspect, irkit::ir::SsaDef texel);

}  // namespace vexa
