#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "irkit/ir/builder.h"

// Typed buffers and images at fixed bindings of space 0: each declares the
// resource with its texel type and kind, names it and returns the loaded
// descriptor for the image and buffer ops. A format the format table does
// not know gives the null def and adds nothing; finish then refuses the
// shader.
namespace vexa {

irkit::ir::SsaDef declareBufferSrv(irkit::ir::Builder& builder, uint32_t binding, const char* name,
  VkFormat format);

// The texel type follows exactly-depth or exactly-stencil aspects first,
// then the format; two samples and more make 2D views multisampled.
irkit::ir::SsaDef declareImageSrv(irkit::ir::Builder& builder, uint32_t binding, const char* name,
  VkImageViewType viewType, VkFormat format, VkImageAspectFlags aspect, VkSampleCountFlagBits samples);

irkit::ir::SsaDef declareBufferUav(irkit::ir::Builder& builder, uint32_t binding, const char* name,
  VkFormat format);

// Write-only and never multisampled.
irkit::ir::SsaDef declareImageUav(irkit::ir::Builder& builder, uint32_t binding, const char* name,
  VkImageViewType viewType, VkFormat format);

}  // namespace vexa
