// The pieces every copy between buffers and images shares: the view type of
// the copied region, the second half of the copy vertex stage and the
// element addressing of packed buffer layouts, and the depth decode both
// directions use.

#include "backend/builtin/meta_copy_vertex_stage.h"

#include <cmath>

#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_vector_ops.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::Op;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

uint32_t getCoordinateCount(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Image2D:
    case ResourceKind::Image2DMS:
    case ResourceKind::Image2DArray:
    case ResourceKind::Image2DMSArray:
      return 2;
    case ResourceKind::ImageCube:
    case ResourceKind::ImageCubeArray:
    case ResourceKind::Image3D:
      return 3;
    default:
      return 1;
  }
}

VkImageViewType selectCopyViewType(VkImageType imageType, uint32_t layerCount, VkImageUsageFlags usage) {
  switch (imageType) {
    case VK_IMAGE_TYPE_1D:
      return layerCount > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case VK_IMAGE_TYPE_2D:
      return layerCount < 2 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case VK_IMAGE_TYPE_3D:
      return usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)
                 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                 : VK_IMAGE_VIEW_TYPE_3D;
    default:
      return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
  }
}

std::vector<uint32_t> emitCopyVertexShader(Builder& builder, VexaBuiltInShaderBuilder& context,
                                           const VexaBuiltInFullscreenVertex& vertex, VkImageViewType viewType,
                                           uint32_t samples, SsaDef offset, SsaDef extent, SsaDef layer) {
  const ResourceKind kind = getImageResourceKind(viewType, samples);
  const uint32_t n = getCoordinateCount(kind);

  SsaDef layerSource = layer;
  switch (kind) {
    case ResourceKind::ImageCube:
    case ResourceKind::ImageCubeArray:
    case ResourceKind::Image3D:
      // One instance per layer, or per slice of a 3D image.
      layerSource = vertex.instanceId;
      context.storeBuiltInOutput(builder, BuiltIn::LayerIndex, vertex.instanceId);
      break;
    case ResourceKind::Image1DArray:
    case ResourceKind::Image2DArray:
    case ResourceKind::Image2DMSArray:
      context.storeBuiltInOutput(builder, BuiltIn::LayerIndex, layer);
      break;
    default:
      break;
  }

  const Type f32x2(BasicType(ScalarType::F32, 2));
  const SsaDef extentF = builder.add(Op::ConvertItoF(Type(BasicType(ScalarType::F32, 3)), extent));
  const SsaDef offsetF = builder.add(Op::ConvertItoF(Type(BasicType(ScalarType::F32, 3)), offset));
  const SsaDef xy = builder.add(Op::FMad(f32x2, vertex.coord, extractComponents(builder, extentF, 0, 2),
                                         extractComponents(builder, offsetF, 0, 2)));
  const SsaDef slice = builder.add(
      Op::IAdd(Type(BasicType(ScalarType::U32)), extractComponents(builder, offset, 2, 1), layerSource));
  // Interpolated across the triangle, a whole slice number may arrive a
  // rounding step below itself; the pixel stage truncates, so it is moved
  // to the slice's centre like x and y.
  const SsaDef z = builder.add(Op::FAdd(Type(BasicType(ScalarType::F32)),
                                        builder.add(Op::ConvertItoF(Type(BasicType(ScalarType::F32)), slice)),
                                        builder.makeConstantF32(0.5f)));
  const SsaDef position = emitConcat(builder, xy, z);
  context.storeOutput(builder, 0, extractComponents(builder, position, 0, n), "coord");
  return context.finish(builder);
}

SsaDef emitLinearIndex(Builder& builder, SsaDef coordinate, SsaDef start, SsaDef layoutExtent) {
  const BasicType type = getValueType(builder, coordinate);
  if (type.isVoid())
    return start;
  const Type u32(BasicType(ScalarType::U32));
  SsaDef result = start;
  for (uint32_t e = type.getVectorSize(); e-- > 0;) {
    const SsaDef component = extractComponents(builder, coordinate, e, 1);
    if (!result) {
      result = component;
    } else {
      const SsaDef scaled = builder.add(Op::IMul(u32, result, extractComponents(builder, layoutExtent, e, 1)));
      result = builder.add(Op::IAdd(u32, component, scaled));
    }
  }
  return result;
}

// As value * 2^-bits + value * 2^-2bits: both terms are exact and the one
// rounding of their sum lands close enough to the quotient that a
// round-to-nearest gives value back for every value up to 24 bits. A multiply by the rounded reciprocal misses by one for about a
// third of the 24-bit values.
SsaDef emitUnormDepthDecode(Builder& builder, SsaDef value, uint32_t bits) {
  const Type f32(ScalarType::F32);
  const SsaDef v = builder.add(Op::ConvertItoF(f32, value));
  const SsaDef high = builder.add(Op::FMul(f32, v, builder.makeConstantF32(std::ldexp(1.0f, -int(bits)))));
  const SsaDef low = builder.add(Op::FMul(f32, v, builder.makeConstantF32(std::ldexp(1.0f, -2 * int(bits)))));
  return builder.add(Op::FAdd(f32, high, low));
}

}  // namespace vexa
