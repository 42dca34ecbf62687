#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/builtin_shader_builder.h"

// The shaders of image copies by drawing: the destination is rendered into
// through a colour or depth-stencil view, and each fragment fetches its own
// texel (or sample) of the source with an exact integer load. This crosses
// depth and colour formats of the same bits, copies block formats a block
// per texel and multisampled images sample by sample.
namespace vexa {

// Whole 32-bit words, hashed and compared as such.
struct VexaMetaCopyImageKey {
  // Of the source view; with the sample count it gives the source kind.
  VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
  // Of the destination view: the attachment format, whose numeric type
  // both stages also use for the source.
  VkFormat format = VK_FORMAT_UNDEFINED;
  // What the draw writes: colour, depth, stencil or depth and stencil.
  VkImageAspectFlags aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  // Of the destination; the source is declared with it too.
  uint32_t sampleCount = 1;
  // Non-zero: stencil is written one bit per draw under a dynamic write
  // mask, for devices that cannot export it.
  uint32_t stencilBitMode = 0;
};

// What each draw pushes for the vertex and pixel stages.
struct VexaMetaCopyImagePushData {
  uint32_t srcOffset[3];
  uint32_t srcExtent[3];
  // Relative to the first layer of both views.
  uint32_t layerIndex;
  // The one bit of a stencil-bit draw, else 0.
  uint32_t stencilBit;
};
static_assert(sizeof(VexaMetaCopyImagePushData) == 32);

// "meta_<stage>_copy_image_<view type>_<format>", then "_msx<n>" for
// multisampled destinations; all lower case.
std::string getCopyImageShaderName(const VexaMetaCopyImageKey& key, const char* stage);

// The source view at binding 0 ("src") and its stencil view at binding 1
// ("src_stencil"); `layoutFlags` are those of the pipeline layout. Empty
// when the program cannot be lowered.
std::vector<uint32_t> createCopyImageVertexShader(const VexaMetaCopyImageKey& key, uint8_t layoutFlags,
                                                  VexaBuiltInShaderSink& sink);
std::vector<uint32_t> createCopyImagePixelShader(const VexaMetaCopyImageKey& key, uint8_t layoutFlags,
                                                 VexaBuiltInShaderSink& sink);

// Writes a copied value by the aspects drawn: "color" at location 0, the
// Depth built-in, and stencil through StencilRef or, given the bit of a
// stencil-bit draw, by discarding the fragments whose stencil lacks it
// (the pipeline replaces the stencil under a write mask of that bit).
// Values an aspect does not need may be null.
void emitCopyOutputs(irkit::ir::Builder& builder, VexaBuiltInShaderBuilder& context, VkImageAspectFlags aspectMask,
                     irkit::ir::SsaDef value, irkit::ir::SsaDef stencil, irkit::ir::SsaDef stencilBit);

}  // namespace vexa
