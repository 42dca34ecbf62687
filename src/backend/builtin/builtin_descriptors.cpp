/*
 * Turns Vulkan formats and view types into typed IR resource declarations. The four public
 * functions choose opcode, texel type and resource kind, and all pass through declareTyped, which
 * declares the resource.
 */
#include "backend/builtin/builtin_descriptors.h"

#include "backend/builtin/builtin_helpers.h"

namespace vexa {

using irkit::ir::Builder;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

SsaDef declareTyped(Builder& builder, OpCode opCode, uint32_t binding, const char* name, ScalarType texel,
    ResourceKind kind) {
  // Void marks a format without a texel type; returning before declareResource keeps the builder
  // unchanged.
  if (texel == ScalarType::Void)
    return SsaDef();
  return declareResource(builder, opCode, Type(texel), binding, name, kind);
}

}  // namespace

SsaDef declareBufferSrv(Builder& builder, uint32_t binding, const char* name, VkFormat format) {
  // Aspect 0 selects neither depth nor stencil, so the format alone decides the texel type.
  return declareTyped(builder, OpCode::DclSrv, binding, name, getFormatScalarType(format, 0),
    ResourceKind::BufferTyped);
}

// The sample flag's value equals its count, VK_SAMPLE_COUNT_4_BIT being 4, so the cast below
// yields the number of samples.
SsaDef declareImageSrv(Builder& builder, uint32_t binding, const char* name, VkImageViewType viewType,
    VkFormat format, VkImageAspectFlags aspect, VkSampleCountFlagBits samples) {
  return declareTyped(builder, OpCode::DclSrv, binding, name, getFormatScalarType(format, aspect),
    getImageResourceKind(viewType, uint32_t(samples)));
}

SsaDef declareBufferUav(Builder& builder, uint32_t binding, const char* name, VkFormat format) {
  return declareTyped(builder, OpCode::DclUav, binding, name, getFormatScalarType(format, 0),
    ResourceKind::BufferTyped);
}

SsaDef declareImageUav(Builder& builder, uint32_t binding, const char* name, VkImageViewType viewType,
    VkFormat format) {
  // Storage images are never multisampled here.
  return declareTyped(builder, OpCode::DclUav, binding, name, getFormatScalarType(format, 0),
    getImageResourceKind(viewType, 1));
}

}  // namespace vexa
