/*
 * Generates the compute shader that writes one value to a region of a buffer or image view, one
 * texel per invocation. The view type picks the workgroup size and the kind of resource, and the
 * format picks the scalar type of the pushed value. Invocations past the extent store nothing, so
 * a dispatch may round its group count up. The same workgroup size goes into the module and,
 * through the pipeline entry, to the code that dispatches it.
 */
#include "backend/builtin/meta_clear_shader.h"

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_shader_name.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "backend/builtin/meta_copy_vertex_stage.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

// Each shape holds 64 invocations. A buffer clear of 100 texels needs two groups, and the last 28
// of the 128 invocations fail the extent test.
std::optional<VexaMetaClearWorkgroupSize> getMetaClearWorkgroupSize(uint32_t viewType) {
  switch (viewType) {
    case VexaMetaClearBufferViewType:
    case VK_IMAGE_VIEW_TYPE_1D:
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY:
      return VexaMetaClearWorkgroupSize{64, 1, 1};
    case VK_IMAGE_VIEW_TYPE_2D:
    case VK_IMAGE_VIEW_TYPE_2D_ARRAY:
      return VexaMetaClearWorkgroupSize{8, 8, 1};
    case VK_IMAGE_VIEW_TYPE_3D:
      return VexaMetaClearWorkgroupSize{4, 4, 4};
    default:
      return std::nullopt;
  }
}

std::string getMetaClearShaderName(const VexaMetaClearPipelineKey& key) {
  std::string name = "meta_cs_clear_";
  if (key.viewType == VexaMetaClearBufferViewType)
    name += "buffer";
  else
    name += "image_" + getShaderNamePart(VkImageViewType(key.viewType));
  return name + "_" + getShaderNamePart(VkFormat(key.format));
}

std::vector<uint32_t> generateMetaClearShader(const VexaMetaClearPipelineKey& key, uint8_t layoutFlags,
                                              VexaBuiltInShaderSink& sink) {
  const std::optional<VexaMetaClearWorkgroupSize> size = getMetaClearWorkgroupSize(key.viewType);
  if (!size)
    return {};
  const VkFormat format = VkFormat(key.format);
  const bool buffer = key.viewType == VexaMetaClearBufferViewType;
  const ResourceKind kind =
      buffer ? ResourceKind::BufferTyped : getImageResourceKind(VkImageViewType(key.viewType), 1);

  Builder builder;
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getMetaClearShaderName(key), sink);
  const VexaBuiltInComputeIds ids = context.beginComputeShader(builder, size->x, size->y, size->z);
  const SsaDef resource = buffer ? declareBufferUav(builder, 0, "resource", format)
                                 : declareImageUav(builder, 0, "resource", VkImageViewType(key.viewType), format);

  const ScalarType scalar = getFormatScalarType(format, VK_IMAGE_ASPECT_COLOR_BIT);
  const BasicType u32x3(ScalarType::U32, 3);
  // The value fills bytes 0 to 15, the offset 16 to 27 and the extent 28 to 39, which adds up to
  // VexaMetaClearPushDataSize. Whoever pushes the data must keep these positions.
  const SsaDef value = context.loadPushData(builder, BasicType(scalar, 4), 0, "value");
  const SsaDef offset = context.loadPushData(builder, u32x3, 16, "offset");
  const SsaDef extent = context.loadPushData(builder, u32x3, 28, "extent");

  const uint32_t n = getCoordinateCount(kind);
  // Compares just the n texel coordinates. For arrays the layer is not among them, so the dispatch
  // itself must have exactly one group in z per layer to clear.
  beginConditionalBlock(builder, emitAllLessThan(builder, ids.globalId, extent, n));
  // With offset (16, 8), invocation (3, 2) writes texel (19, 10).
  const SsaDef coord = builder.add(Op::IAdd(Type(BasicType(ScalarType::U32, n)),
                                            extractComponents(builder, ids.globalId, 0, n),
                                            extractComponents(builder, offset, 0, n)));
  const bool layered = kind == ResourceKind::Image1DArray || kind == ResourceKind::Image2DArray;
  // The pushed offset is not added to the layer: invocation z 0 is the view's first layer, so the
  // view has to start at the first layer to clear.
  const SsaDef layer = layered ? extractComponents(builder, ids.globalId, 2, 1) : SsaDef();
  const SsaDef texel = emitFormatComponents(builder, format, value);
  if (buffer) {
    builder.add(Op(OpCode::BufferStore, Type()).addOperand(resource).addOperand(coord).addOperand(texel)
                    .addOperand(uint64_t(0)));
  } else {
    // The layer operand stays null for views that are not arrays; a 3D view has its z in the
    // coordinate instead.
    builder.add(Op(OpCode::ImageStore, Type()).addOperand(resource).addOperand(layer).addOperand(coord)
                    .addOperand(texel));
  }
  return context.finish(builder);
}

}  // namespace vexa
