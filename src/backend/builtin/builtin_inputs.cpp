/*
 * Declares what a built-in shader reads and emits the loads for it at the builder's cursor. The
 * begin methods create the entry point first, because the declarations look it up and take their
 * stage-dependent operands from it. Push data and stage inputs then share one path: add the
 * declaration, name it, and load it through emitComponentwiseLoad. Input attachments and heap
 * samplers end in a DescriptorLoad instead.
 */
#include "backend/builtin/builtin_io.h"
#include "backend/builtin/builtin_shader_builder.h"

#include <sstream>

#include "backend/builtin/builtin_helpers.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::InterpolationMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

// The stage of the entry point; 0 without one.
ShaderStage getEntryStage(const Builder& builder, SsaDef entry) {
  const Op& op = builder.getOp(entry);
  // Operand 1 is the stage in the order declareEntryPoint uses. The count test keeps an op with
  // fewer operands from being read past its end.
  return op.getOperandCount() >= 2 ? op.getOperand(1).as<ShaderStage>() : ShaderStage(0);
}

// Types not listed count as non-float, so addInterpolation makes them flat.
bool isFloatType(ScalarType type) {
  switch (type) {
    case ScalarType::F16:
    case ScalarType::F32:
    case ScalarType::F64:
    case ScalarType::MinF16:
    case ScalarType::MinF10:
      return true;
    default:
      return false;
  }
}

// Pixel-stage inputs carry an interpolation; integers can only be flat.
void addInterpolation(const Builder& builder, SsaDef entry, Op& declaration, BasicType type,
    InterpolationMode interpolation) {
  // Outside the pixel stage the requested mode is dropped, which is why compute and vertex callers
  // can pass InterpolationMode(0).
  if (getEntryStage(builder, entry) != ShaderStage::Pixel)
    return;
  declaration.addOperand(isFloatType(type.getBaseType()) ? interpolation : InterpolationMode::Flat);
}

std::string printBuiltIn(BuiltIn builtIn) {
  std::ostringstream name;
  name << builtIn;
  return name.str();
}

}  // namespace

// The shape comes from the declaration's own type, so callers pass no type that could disagree
// with it.
SsaDef emitComponentwiseLoad(Builder& builder, OpCode op, SsaDef declaration) {
  const BasicType type = getValueType(builder, declaration);
  // A null index operand stands in the place where the vector path puts the component index.
  if (!type.isVector())
    return builder.add(Op(op, Type(type)).addOperand(declaration).addOperand(SsaDef()));

  const uint32_t count = type.getVectorSize();
  Op construct(OpCode::CompositeConstruct, Type(type));
  for (uint32_t i = 0; i < count; i++) {
    const SsaDef index = builder.makeConstantU32(i);
    // The loads are added while the construct is still a local op, so they precede it in the
    // program. A u32x3 becomes loads at indices 0, 1 and 2, then one CompositeConstruct of the
    // three.
    construct.addOperand(builder.add(Op(op, Type(type.getBaseType())).addOperand(declaration).addOperand(index)));
  }
  return builder.add(std::move(construct));
}

SsaDef declareInputTarget(Builder& builder, uint32_t binding, const char* name, int32_t attachmentIndex,
    VkFormat format, uint32_t samples) {
  // Aspect 0 equals neither the depth nor the stencil bit, so the format alone decides the type.
  const ScalarType texel = getFormatScalarType(format, 0);
  // This return comes before the first add, so an unknown format leaves the program unchanged. The
  // caller receives a null def.
  if (texel == ScalarType::Void)
    return SsaDef();

  // The attachment index follows the operands a resource declaration has. It is widened with its
  // sign, so -1 is stored as 64 set bits.
  Op declaration(OpCode::DclInputTarget, Type(texel));
  declaration.addOperand(findEntryPoint(builder)).addOperand(uint64_t(0)).addOperand(uint64_t(binding))
    .addOperand(uint64_t(1)).addOperand(samples > 1 ? ResourceKind::Image2DMS : ResourceKind::Image2D)
    .addOperand(uint64_t(int64_t(attachmentIndex)));
  const SsaDef def = builder.add(std::move(declaration));
  builder.add(Op::DebugName(def, name));
  return builder.add(Op::DescriptorLoad(Type(ScalarType::InputTarget), def, builder.makeConstantU32(0)));
}

// The offset counts from the start of the push range, since mapPushData returns 0 for any stage.
// Calls do not share declarations: each adds its own for the member it reads.
SsaDef VexaBuiltInShaderBuilder::loadPushData(Builder& builder, BasicType type, uint32_t offset, const char* name) {
  const SsaDef entry = findEntryPoint(builder);
  const ShaderStage stage = getEntryStage(builder, entry);
  // Graphics built-ins share one range between their vertex and pixel stages.
  const ShaderStage stages = stage == ShaderStage::Compute
    ? ShaderStage::Compute
    : stage | ShaderStage::Pixel | ShaderStage::Vertex;

  const SsaDef declaration = builder.add(Op::DclPushData(Type(type), entry, offset, stages));
  builder.add(Op::DebugName(declaration, name));
  return emitComponentwiseLoad(builder, OpCode::PushDataLoad, declaration);
}

// Needs a pipeline layout with VexaBuiltInLayoutSamplerHeap. That flag moves the shader's other
// descriptors to set 1; without it they stay in set 0, where samplers are mapped too.
SsaDef VexaBuiltInShaderBuilder::loadHeapSampler(Builder& builder, uint32_t offset, const char* name) {
  const SsaDef index = loadPushData(builder, BasicType(ScalarType::U32), offset, name);

  SsaDef heap;
  // The first sampler declaration is reused, so several samplers in one shader share one heap and
  // differ only in the loaded index. A new one is added after the loop, not while the declarations
  // are being walked.
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclSampler) {
      heap = op.getDef();
      break;
    }
  }
  if (!heap) {
    heap = builder.add(Op(OpCode::DclSampler, Type()).addOperand(findEntryPoint(builder))
      .addOperand(uint64_t(0)).addOperand(uint64_t(0)).addOperand(uint64_t(0)));
  }
  // The index is the push-data value, so the sampler is picked at run time.
  return builder.add(Op::DescriptorLoad(Type(ScalarType::Sampler), heap, index));
}

SsaDef VexaBuiltInShaderBuilder::loadBuiltInInput(Builder& builder, BasicType type, BuiltIn builtIn,
    InterpolationMode interpolation) {
  const SsaDef entry = findEntryPoint(builder);
  Op declaration(OpCode::DclInputBuiltIn, Type(type));
  declaration.addOperand(entry).addOperand(builtIn);
  // This appends to the declaration, so it has to follow the entry point and built-in operands to
  // keep the interpolation last.
  addInterpolation(builder, entry, declaration, type, interpolation);
  const SsaDef def = builder.add(std::move(declaration));
  builder.add(Op::DebugName(def, printBuiltIn(builtIn).c_str()));
  return emitComponentwiseLoad(builder, OpCode::InputLoad, def);
}

SsaDef VexaBuiltInShaderBuilder::loadInput(Builder& builder, BasicType type, uint32_t location, const char* name,
    InterpolationMode interpolation) {
  const SsaDef entry = findEntryPoint(builder);
  Op declaration(OpCode::DclInput, Type(type));
  // The operand after the location is the first component, here 0.
  declaration.addOperand(entry).addOperand(uint64_t(location)).addOperand(uint64_t(0));
  addInterpolation(builder, entry, declaration, type, interpolation);
  const SsaDef def = builder.add(std::move(declaration));
  builder.add(Op::DebugName(def, name));
  return emitComponentwiseLoad(builder, OpCode::InputLoad, def);
}

// Call it once, on an empty builder, before other declarations are made. It leaves the cursor in
// the entry block, behind the loads of the ids.
VexaBuiltInComputeIds VexaBuiltInShaderBuilder::beginComputeShader(Builder& builder, uint32_t x, uint32_t y,
    uint32_t z) {
  const SsaDef entry = declareEntryPoint(builder, ShaderStage::Compute);
  builder.add(Op(OpCode::SetCsWorkgroupSize, Type()).addOperand(entry).addOperand(uint64_t(x))
    .addOperand(uint64_t(y)).addOperand(uint64_t(z)));

  const BasicType u32x3(ScalarType::U32, 3);
  const InterpolationMode none = InterpolationMode(0);
  VexaBuiltInComputeIds ids;
  // All four ids are loaded whether or not the generator needs them; the finishing passes remove
  // the unused ones.
  ids.globalId = loadBuiltInInput(builder, u32x3, BuiltIn::GlobalThreadId, none);
  ids.workgroupId = loadBuiltInInput(builder, u32x3, BuiltIn::WorkgroupId, none);
  ids.localId = loadBuiltInInput(builder, u32x3, BuiltIn::LocalThreadId, none);
  ids.localIndex = loadBuiltInInput(builder, BasicType(ScalarType::U32), BuiltIn::LocalThreadIndex, none);
  return ids;
}

// The u32 sample id becomes a flat input whatever mode is passed. In Vulkan a SampleId input makes
// the pixel stage run per sample, so it matters that an unused load is removed before lowering.
SsaDef VexaBuiltInShaderBuilder::beginPixelShader(Builder& builder) {
  declareEntryPoint(builder, ShaderStage::Pixel);
  return loadBuiltInInput(builder, BasicType(ScalarType::U32), BuiltIn::SampleId, InterpolationMode(0));
}

}  // namespace vexa
