#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/builtin_shader_builder.h"

// The shaders of the input-attachment copies: a draw inside the running
// rendering reads a colour attachment at each fragment and stores it into
// a storage image, shifted from the source offset to the destination
// offset, writing none of the attachments.
namespace vexa {

// Whole 32-bit words, compared and hashed as such. The destination is
// always written through a 2D view of one layer, so its view type is not
// part of the key.
struct VexaMetaCopyInputAttachmentKey {
  VkImageViewType srcViewType = VK_IMAGE_VIEW_TYPE_2D;
  VkFormat dstFormat = VK_FORMAT_UNDEFINED;
  // The colour attachment read, 0 to 7.
  uint32_t attachmentIndex = 0;
  // The pass's eight colour formats, then its depth-stencil format.
  VkFormat attachmentFormats[9] = {};
};

struct VexaMetaCopyInputAttachmentPushData {
  uint32_t srcOffset[2];
  uint32_t dstOffset[2];
  // The layer of the attachment's view read.
  uint32_t srcLayer;
};
static_assert(sizeof(VexaMetaCopyInputAttachmentPushData) == 20);

// "meta_<stage>_copy_input_attachment_<src view>_to_2d_<read attachment's
// format>_rt<index>", lower case.
std::string getInputAttachmentCopyShaderName(const VexaMetaCopyInputAttachmentKey& key, const char* stage);

// The generators, for the input-attachment copy layout (no sampler heap).
// Empty when the program cannot be lowered.
std::vector<uint32_t> createInputAttachmentCopyVertexShader(const VexaMetaCopyInputAttachmentKey& key,
                                                            VexaBuiltInShaderSink& sink);
std::vector<uint32_t> createInputAttachmentCopyPixelShader(const VexaMetaCopyInputAttachmentKey& key,
                                                           VexaBuiltInShaderSink& sink);

}  // namespace vexa
