#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/builtin_shader_sink.h"

// The shaders of the copies between buffers in the packed layout and images
// that transfers cannot do: uploads by drawing (depth, stencil, multisampled
// and format-converting destinations) and read-backs by compute (depth and
// stencil sources). The buffer is a texel buffer addressed by element; its
// element format (selectCopyBufferViewFormat) may differ from the image
// data's format, which selects the decoding or encoding.
namespace vexa {

// Whole 32-bit words: compared and hashed as such.
struct VexaMetaCopyBufferToImageKey {
  // As selectCopyViewType gives it without usage: 3D images stay 3D.
  VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
  // Of the data in the buffer; selects the decoding.
  VkFormat imageFormat = VK_FORMAT_UNDEFINED;
  // Of the view rendered into.
  VkFormat renderTargetFormat = VK_FORMAT_UNDEFINED;
  // Of the texel-buffer view of the source.
  VkFormat bufferFormat = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspectMask = 0;
  uint32_t sampleCount = 1;
  // Nonzero: stencil is written one bit per draw under a dynamic write
  // mask, for devices that cannot export stencil.
  uint32_t stencilBitMode = 0;
};

struct VexaMetaCopyImageToBufferKey {
  // As selectCopyViewType gives it for sampled usage.
  VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
  // Of the copied data; selects the encoding.
  VkFormat imageFormat = VK_FORMAT_UNDEFINED;
  // Of the storage texel-buffer view of the destination.
  VkFormat bufferFormat = VK_FORMAT_UNDEFINED;
  // Nonzero: the depth comes as 24-bit words from a uniform texel buffer at
  // binding 1, packed tightly over the region, instead of from a sampled
  // view. Devices need not sample D24 exactly, and a transfer copy of the
  // depth aspect gives the words exactly.
  uint32_t depthWords = 0;
};

// Pushed to both stages of an upload draw. Buffer extents are the packed
// layout's row length in elements and rows per slice.
struct VexaMetaCopyBufferToImagePushData {
  uint32_t srcOffset[3];
  uint32_t srcExtent[2];
  uint32_t dstExtent[3];
  // Relative to the rendered view.
  uint32_t layerIndex;
  // The one stencil bit a draw of the bit-by-bit pass writes.
  uint32_t stencilBit;
};
static_assert(sizeof(VexaMetaCopyBufferToImagePushData) == 40);

struct VexaMetaCopyImageToBufferPushData {
  uint32_t dstOffset[3];
  uint32_t dstExtent[2];
  // Relative to the view.
  uint32_t srcOffset[3];
  uint32_t srcExtent[3];
};
static_assert(sizeof(VexaMetaCopyImageToBufferPushData) == 44);

// "meta_<stage>_copy_buffer_to_image_<view type>_<image format>", with
// "_msx<n>" for multisampled destinations; no stage part for a null stage.
std::string getCopyBufferToImageShaderName(const VexaMetaCopyBufferToImageKey& key, const char* stage);
// "meta_<stage>_copy_image_to_buffer_<view type>_<image format>", with
// "_d24_words" when the depth comes as words.
std::string getCopyImageToBufferShaderName(const VexaMetaCopyImageToBufferKey& key, const char* stage);

// 64x1x1 for 1D, 8x8x1 for 2D, 4x4x4 for 3D views. Any other view type
// logs an error through the sink and gets 64x1x1.
void getCopyImageToBufferWorkgroupSize(const VexaMetaCopyImageToBufferKey& key, VexaBuiltInShaderSink& sink,
                                       uint32_t (&size)[3]);

// The generators; `layoutFlags` are those of the pipeline layout, the sink
// takes log lines and dumps. Empty when the program cannot be lowered.
// The upload's pipeline layout: push data of 40 bytes for the vertex and
// pixel stages, binding 0 a uniform texel buffer.
std::vector<uint32_t> createCopyBufferToImageVertexShader(const VexaMetaCopyBufferToImageKey& key,
                                                          uint8_t layoutFlags, VexaBuiltInShaderSink& sink);
std::vector<uint32_t> createCopyBufferToImagePixelShader(const VexaMetaCopyBufferToImageKey& key,
                                                         uint8_t layoutFlags, VexaBuiltInShaderSink& sink);
// The read-back's layout: push data of 44 bytes; binding 0 a storage
// texel buffer, 1 the sampled view of every aspect but stencil (with depth
// words, a uniform texel buffer), 2 the sampled stencil view.
std::vector<uint32_t> createCopyImageToBufferShader(const VexaMetaCopyImageToBufferKey& key, uint8_t layoutFlags,
                                                    VexaBuiltInShaderSink& sink);

}  // namespace vexa
