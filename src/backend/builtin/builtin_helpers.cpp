/*
 * Classifies Vulkan formats and view types for the IR, then reads and builds the small op
 * sequences that built-in shaders are made of. Declarations name the entry point as their first
 * operand and find it by a search of the builder, so the entry point has to exist before a
 * resource is declared. The extract helpers take a value's shape from its op through getValueType,
 * and the structured buffer forms go through declareResource.
 */
#include "backend/builtin/builtin_helpers.h"

#include "backend/memory/format_info.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

ScalarType getFormatScalarType(VkFormat format, VkImageAspectFlags aspect) {
  // The aspect is compared whole: a combined depth-stencil aspect goes by
  // the format, which samples as float.
  if (aspect == VK_IMAGE_ASPECT_DEPTH_BIT)
    return ScalarType::F32;
  if (aspect == VK_IMAGE_ASPECT_STENCIL_BIT)
    return ScalarType::U32;

  // An unknown format ends as Void, which declareInputTarget takes as its sign to declare nothing.
  const VexaFormatInfo* info = findFormatInfo(format);
  if (!info)
    return ScalarType::Void;
  if (info->hasFlag(VexaFormatFlag::SInt))
    return ScalarType::I32;
  if (info->hasFlag(VexaFormatFlag::UInt))
    return ScalarType::U32;
  // Formats with neither integer flag end here, so normalised formats are read as f32 too.
  return ScalarType::F32;
}

ResourceKind getImageResourceKind(VkImageViewType viewType, uint32_t samples) {
  // Sample counts 0 and 1 both mean single-sampled, and only the two 2D cases look at the result.
  const bool multisampled = samples >= 2;
  switch (viewType) {
    case VK_IMAGE_VIEW_TYPE_1D: return ResourceKind::Image1D;
    case VK_IMAGE_VIEW_TYPE_2D: return multisampled ? ResourceKind::Image2DMS : ResourceKind::Image2D;
    case VK_IMAGE_VIEW_TYPE_3D: return ResourceKind::Image3D;
    case VK_IMAGE_VIEW_TYPE_CUBE: return ResourceKind::ImageCube;
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY: return ResourceKind::Image1DArray;
    case VK_IMAGE_VIEW_TYPE_2D_ARRAY: return multisampled ? ResourceKind::Image2DMSArray : ResourceKind::Image2DArray;
    case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY: return ResourceKind::ImageCubeArray;
    default: return ResourceKind::BufferTyped;
  }
}

SsaDef findEntryPoint(const Builder& builder) {
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::EntryPoint)
      return op.getDef();
  }
  return SsaDef();
}

// The function is operand 0 because declareEntryPoint adds it before the stage. The operand count
// is tested first, so an op without operands gives null.
SsaDef getEntryPointFunction(const Builder& builder) {
  const Op& entry = builder.getOp(findEntryPoint(builder));
  return entry.getOperandCount() ? entry.getOperandDef(0) : SsaDef();
}

BasicType getValueType(const Builder& builder, SsaDef value) {
  const Type& type = builder.getOp(value).getType();
  return type.getStructMemberCount() ? type.getBaseType(0) : BasicType();
}

// The scalar has to be a Constant op, since its operand 0 is read as the literal. The literal is
// copied without conversion, so the scalar's type should be the base type of the requested vector.
SsaDef splatConstant(Builder& builder, SsaDef scalar, BasicType type) {
  const uint64_t literal = builder.getOp(scalar).getOperand(0).getValue();
  Op constant(OpCode::Constant, Type(type));
  for (uint32_t i = 0; i < type.getVectorSize(); i++)
    constant.addOperand(literal);
  return builder.add(std::move(constant));
}

SsaDef extractComponents(Builder& builder, SsaDef value, uint32_t first, uint32_t count) {
  const BasicType type = getValueType(builder, value);
  // A request for the full width adds no ops and does not look at first, so first is meant to be 0
  // here.
  if (count == type.getVectorSize())
    return value;
  // The upper bound matches the four slots of the array below. Only count is tested: the caller
  // keeps first + count within the vector.
  if (!count || count > 4)
    return SsaDef();

  SsaDef components[4];
  // With first 1 and count 2 on an f32x4, this extracts indices 1 and 2, which are then joined
  // into an f32x2.
  for (uint32_t i = 0; i < count; i++) {
    components[i] = builder.add(Op::CompositeExtract(Type(type.getBaseType()), value,
      builder.makeConstantU32(first + i)));
  }
  if (count == 1)
    return components[0];

  Op construct(OpCode::CompositeConstruct, Type(BasicType(type.getBaseType(), count)));
  for (uint32_t i = 0; i < count; i++)
    construct.addOperand(components[i]);
  return builder.add(std::move(construct));
}

SsaDef extractComponent(Builder& builder, SsaDef value, uint32_t index) {
  const BasicType type = getValueType(builder, value);
  // The index plays no part for a scalar.
  if (!type.isVector())
    return value;
  return builder.add(Op::CompositeExtract(Type(type.getBaseType()), value, builder.makeConstantU32(index)));
}

SsaDef declareResource(Builder& builder, OpCode opCode, Type type, uint32_t binding, const char* name,
    ResourceKind kind) {
  const bool uav = opCode == OpCode::DclUav;
  Op declaration(opCode, std::move(type));
  // The operand order is entry point, space, binding, descriptor count, kind, and for a UAV its
  // access flags last.
  declaration.addOperand(findEntryPoint(builder)).addOperand(uint64_t(0)).addOperand(uint64_t(binding))
    .addOperand(uint64_t(1)).addOperand(kind);
  if (uav)
    declaration.addOperand(irkit::ir::UavFlag::WriteOnly);
  const SsaDef def = builder.add(std::move(declaration));
  builder.add(Op::DebugName(def, name));
  // The name belongs to the declaration, while callers get the descriptor loaded from it. Index 0
  // is the one element of a declaration with count 1.
  return builder.add(Op::DescriptorLoad(Type(uav ? ScalarType::Uav : ScalarType::Srv), def,
    builder.makeConstantU32(0)));
}

SsaDef declareStructuredBufferSrv(Builder& builder, uint32_t binding, const char* name, BasicType element) {
  return declareResource(builder, OpCode::DclSrv, Type(element).addArrayDimension(0), binding, name,
    ResourceKind::BufferStructured);
}

SsaDef declareStructuredBufferUav(Builder& builder, uint32_t binding, const char* name, BasicType element) {
  return declareResource(builder, OpCode::DclUav, Type(element).addArrayDimension(0), binding, name,
    ResourceKind::BufferStructured);
}

}  // namespace vexa
