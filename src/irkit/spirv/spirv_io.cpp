// Stage inputs and outputs, built-ins, specialization constants, push data
// and transform feedback.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::BuiltIn;
using ir::OpCode;
using ir::ShaderStage;

// Declares the variable under the op's own id, so that code referring to the def reaches it
// directly. Type and pointer type are requested first, since SPIR-V wants both defined ahead of
// the OpVariable that uses them. Adding the variable to the entry point interface is left to the
// caller.
uint32_t SpirvBuilder::declareIoVariable(const ir::Op& op, const ir::Type& type, spv::StorageClass storageClass) {
  uint32_t typeId = getTypeId(type);
  uint32_t id = getIdForDef(op.getDef());
  emitDebugName(op.getDef(), id);

  uint32_t pointerTypeId = getPointerTypeId(typeId, storageClass);
  pushInstruction(m_declarations, spv::Op::OpVariable, pointerTypeId, id, storageClass);
  return id;
}

// Operands 1 and 2 are location and component. The meaning of operand 3 depends on the op: the
// interpolation mode for a pixel shader input, the stream for an output when there are several
// streams.
void SpirvBuilder::emitDclInputOutput(const ir::Op& op) {
  bool isInput = op.getOpCode() == OpCode::DclInput;
  uint32_t id = declareIoVariable(op, op.getType(),
    isInput ? spv::StorageClass::Input : spv::StorageClass::Output);

  uint32_t location = uint32_t(op.getOperand(1).getValue());
  uint32_t component = uint32_t(op.getOperand(2).getValue());

  // Both colours of dual-source blending go to attachment 0.
  if (!isInput && m_shaderStage == ShaderStage::Pixel && m_options.dualSourceBlending) {
    // The IR location selects the blend source here, not the attachment: output 1 becomes Location
    // 0 with Index 1.
    addDecoration(id, spv::Decoration::Location, 0u);
    addDecoration(id, spv::Decoration::Index, location);
  } else {
    addDecoration(id, spv::Decoration::Location, location);
  }
  addDecoration(id, spv::Decoration::Component, component);

  if (isInput && m_shaderStage == ShaderStage::Pixel)
    emitInterpolationDecorations(id, ir::InterpolationMode(op.getOperand(3).getValue()));

  if (!isInput && hasMultipleStreams())
    addDecoration(id, spv::Decoration::Stream, uint32_t(op.getOperand(3).getValue()));

  if (isPatchConstantIo(op, m_shaderStage))
    addDecoration(id, spv::Decoration::Patch);

  // SPIR-V requires the input and output variables an entry point uses to be listed in its
  // interface.
  addEntryPointInterface(id);
}

// The mode is a set of flags, so one variable can get several decorations, such as Centroid with
// NoPerspective. With no flag set nothing is added, which leaves perspective-correct
// interpolation. Both callers restrict this to pixel shader inputs, where alone it has a meaning.
void SpirvBuilder::emitInterpolationDecorations(uint32_t id, ir::InterpolationMode mode) {
  if (hasAnyFlag(mode, ir::InterpolationMode::Sample))
    enableCapability(spv::Capability::SampleRateShading);

  if (hasAnyFlag(mode, ir::InterpolationMode::Flat))
    addDecoration(id, spv::Decoration::Flat);
  if (hasAnyFlag(mode, ir::InterpolationMode::Centroid))
    addDecoration(id, spv::Decoration::Centroid);
  if (hasAnyFlag(mode, ir::InterpolationMode::Sample))
    addDecoration(id, spv::Decoration::Sample);
  if (hasAnyFlag(mode, ir::InterpolationMode::NoPerspective))
    addDecoration(id, spv::Decoration::NoPerspective);
}

// Settles the type and the SPIR-V built-in first and declares the variable only after the switch,
// so an unsupported kind fails before a variable exists for it. Capabilities and execution modes
// are requested case by case on the way.
void SpirvBuilder::emitDclBuiltIn(const ir::Op& op) {
  bool isInput = op.getOpCode() == OpCode::DclInputBuiltIn;
  auto builtIn = BuiltIn(op.getOperand(1).getValue());

  // Their loads become constants.
  if (builtIn == BuiltIn::GsVertexCountIn || builtIn == BuiltIn::TessFactorLimit)
    return;

  ir::Type type = op.getType();
  // Signed 32-bit whatever the IR type says, to match the I32 base variables made by
  // declareBuiltInInputVariable. Code that loads these ids has to expect I32.
  if (builtIn == BuiltIn::VertexId || builtIn == BuiltIn::InstanceId)
    type = ir::Type(ir::ScalarType::I32);

  // SPIR-V declares the sample mask as an array; the IR as a scalar.
  if (builtIn == BuiltIn::SampleMask) {
    if (type.getDimensionCount() >= ir::Type::MaxDimensions)
      fail("Sample mask with too many array dimensions");
    // Only the variable gets the extra dimension. The IR type stays a scalar, so an access has to
    // go through element 0.
    type.addArrayDimension(1);
  }

  spv::BuiltIn spvBuiltIn = spv::BuiltIn::Position;

  switch (builtIn) {
    case BuiltIn::Position:
      // The window position a pixel shader reads is a different built-in from the position that
      // earlier stages write.
      spvBuiltIn = m_shaderStage == ShaderStage::Pixel ? spv::BuiltIn::FragCoord : spv::BuiltIn::Position;
      break;
    case BuiltIn::ClipDistance:
      spvBuiltIn = spv::BuiltIn::ClipDistance;
      enableCapability(spv::Capability::ClipDistance);
      break;
    case BuiltIn::CullDistance:
      spvBuiltIn = spv::BuiltIn::CullDistance;
      enableCapability(spv::Capability::CullDistance);
      break;
    case BuiltIn::VertexId:
      spvBuiltIn = spv::BuiltIn::VertexIndex;
      break;
    case BuiltIn::InstanceId:
      spvBuiltIn = spv::BuiltIn::InstanceIndex;
      break;
    case BuiltIn::PrimitiveId:
      spvBuiltIn = spv::BuiltIn::PrimitiveId;
      // Reading PrimitiveId in a fragment shader needs a capability that does not come with the
      // stage itself; Geometry is one that permits it.
      if (m_shaderStage == ShaderStage::Pixel)
        enableCapability(spv::Capability::Geometry);
      break;
    case BuiltIn::LayerIndex:
      spvBuiltIn = spv::BuiltIn::Layer;
      // The Geometry capability already covers Layer in a geometry shader; other stages have to
      // ask for ShaderLayer.
      if (m_shaderStage != ShaderStage::Geometry)
        enableCapability(spv::Capability::ShaderLayer);
      break;
    case BuiltIn::ViewportIndex:
      spvBuiltIn = spv::BuiltIn::ViewportIndex;
      enableCapability(spv::Capability::MultiViewport);
      if (m_shaderStage != ShaderStage::Geometry)
        enableCapability(spv::Capability::ShaderViewportIndex);
      break;
    case BuiltIn::GsInstanceId:
    case BuiltIn::TessControlPointId:
      // SPIR-V has one built-in for both, and the stage tells them apart. The test for
      // InvocationId after the switch therefore catches either kind.
      spvBuiltIn = spv::BuiltIn::InvocationId;
      break;
    case BuiltIn::TessControlPointCountIn:
      spvBuiltIn = spv::BuiltIn::PatchVertices;
      break;
    case BuiltIn::TessCoord:
      spvBuiltIn = spv::BuiltIn::TessCoord;
      break;
    case BuiltIn::TessFactorInner:
      spvBuiltIn = spv::BuiltIn::TessLevelInner;
      break;
    case BuiltIn::TessFactorOuter:
      spvBuiltIn = spv::BuiltIn::TessLevelOuter;
      break;
    case BuiltIn::SampleId:
      spvBuiltIn = spv::BuiltIn::SampleId;
      enableCapability(spv::Capability::SampleRateShading);
      break;
    case BuiltIn::SamplePosition:
      spvBuiltIn = spv::BuiltIn::SamplePosition;
      enableCapability(spv::Capability::SampleRateShading);
      break;
    case BuiltIn::SampleMask:
      spvBuiltIn = spv::BuiltIn::SampleMask;
      break;
    case BuiltIn::IsFrontFace:
      spvBuiltIn = spv::BuiltIn::FrontFacing;
      break;
    case BuiltIn::Depth:
      spvBuiltIn = spv::BuiltIn::FragDepth;
      // A shader that writes FragDepth must also declare this mode; the stencil reference below
      // has the same rule with its own mode.
      emitExecutionMode(spv::ExecutionMode::DepthReplacing);
      break;
    case BuiltIn::StencilRef:
      spvBuiltIn = spv::BuiltIn::FragStencilRefEXT;
      enableCapability(spv::Capability::StencilExportEXT);
      emitExecutionMode(spv::ExecutionMode::StencilRefReplacingEXT);
      break;
    case BuiltIn::IsFullyCovered:
      spvBuiltIn = spv::BuiltIn::FullyCoveredEXT;
      enableCapability(spv::Capability::FragmentFullyCoveredEXT);
      break;
    case BuiltIn::WorkgroupId:
      spvBuiltIn = spv::BuiltIn::WorkgroupId;
      break;
    case BuiltIn::GlobalThreadId:
      spvBuiltIn = spv::BuiltIn::GlobalInvocationId;
      break;
    case BuiltIn::LocalThreadId:
      spvBuiltIn = spv::BuiltIn::LocalInvocationId;
      break;
    case BuiltIn::LocalThreadIndex:
      spvBuiltIn = spv::BuiltIn::LocalInvocationIndex;
      break;
    case BuiltIn::PointSize:
      spvBuiltIn = spv::BuiltIn::PointSize;
      break;
    case BuiltIn::PointCoord:
      spvBuiltIn = spv::BuiltIn::PointCoord;
      break;
    default:
      // The sample count and the legacy and constant kinds are lowered to
      // other ops before this point; none of them is a SPIR-V built-in.
      fail("Unsupported built-in ", builtIn);
  }

  // Takes the local type, not op.getType(), because the steps above may have changed it.
  uint32_t id = declareIoVariable(op, type, isInput ? spv::StorageClass::Input : spv::StorageClass::Output);
  addDecoration(id, spv::Decoration::BuiltIn, uint32_t(spvBuiltIn));

  // The IR's vertex and instance ids count from the draw's first vertex
  // and instance; their loads subtract these bases.
  if (builtIn == BuiltIn::VertexId) {
    // SPIR-V's VertexIndex includes the base. In a draw starting at vertex 100 the first vertex
    // reads 100, and subtracting the base of 100 gives the 0 that the IR expects. InstanceIndex
    // works the same way.
    enableCapability(spv::Capability::DrawParameters);
    m_baseVertexVariableId = declareBuiltInInputVariable(spv::BuiltIn::BaseVertex);
  } else if (builtIn == BuiltIn::InstanceId) {
    enableCapability(spv::Capability::DrawParameters);
    m_baseInstanceVariableId = declareBuiltInInputVariable(spv::BuiltIn::BaseInstance);
  } else if (spvBuiltIn == spv::BuiltIn::InvocationId) {
    m_invocationIdVariableId = id;
  }

  // A built-in has no location or component, so mode and stream sit in operand 2, not in operand 3
  // as in emitDclInputOutput.
  if (isInput && m_shaderStage == ShaderStage::Pixel)
    emitInterpolationDecorations(id, ir::InterpolationMode(op.getOperand(2).getValue()));

  if (isPatchConstantIo(op, m_shaderStage))
    addDecoration(id, spv::Decoration::Patch);

  if (!isInput) {
    if (hasMultipleStreams())
      addDecoration(id, spv::Decoration::Stream, uint32_t(op.getOperand(2).getValue()));
    if (hasAnyFlag(op.getFlags(), ir::OpFlag::Invariant))
      addDecoration(id, spv::Decoration::Invariant);
  }

  addEntryPointInterface(id);
}

// No IR op stands behind this variable, so it gets a fresh id, which the caller must keep to be
// able to load it. Decoration and interface entry are done here as well.
uint32_t SpirvBuilder::declareBuiltInInputVariable(spv::BuiltIn builtIn) {
  uint32_t pointerTypeId = getPointerTypeId(getTypeId(ir::ScalarType::I32), spv::StorageClass::Input);
  uint32_t id = allocateId();
  pushInstruction(m_declarations, spv::Op::OpVariable, pointerTypeId, id, spv::StorageClass::Input);
  addDecoration(id, spv::Decoration::BuiltIn, uint32_t(builtIn));
  addEntryPointInterface(id);
  return id;
}

// Operand 1 is the specialization id and operand 2 the default value as raw bits, which the type
// tells how to write out.
void SpirvBuilder::emitDclSpecConstant(const ir::Op& op) {
  const ir::Type& type = op.getType();
  if (!type.isScalarType() || type.isVoidType())
    fail("Specialization constant without a scalar type");

  uint32_t typeId = getTypeId(type);
  uint32_t id = getIdForDef(op.getDef());
  uint64_t value = op.getOperand(2).getValue();

  switch (type.getBaseType(0).getBaseType()) {
    case ir::ScalarType::Bool:
      // Booleans carry their default in the opcode and have no literal; any nonzero value means
      // true.
      pushInstruction(m_declarations, value ? spv::Op::OpSpecConstantTrue : spv::Op::OpSpecConstantFalse,
        typeId, id);
      break;
    case ir::ScalarType::I8:
    case ir::ScalarType::U8:
      pushInstruction(m_declarations, spv::Op::OpSpecConstant, typeId, id, uint32_t(value & 0xffu));
      break;
    case ir::ScalarType::I16:
    case ir::ScalarType::U16:
    case ir::ScalarType::F16:
      pushInstruction(m_declarations, spv::Op::OpSpecConstant, typeId, id, uint32_t(value & 0xffffu));
      break;
    case ir::ScalarType::I32:
    case ir::ScalarType::U32:
    case ir::ScalarType::F32:
      pushInstruction(m_declarations, spv::Op::OpSpecConstant, typeId, id, uint32_t(value));
      break;
    case ir::ScalarType::I64:
    case ir::ScalarType::U64:
    case ir::ScalarType::F64:
      // A 64-bit literal takes two words, the low one first: 0x100000002 is written as 2, then 1.
      pushInstruction(m_declarations, spv::Op::OpSpecConstant, typeId, id,
        uint32_t(value), uint32_t(value >> 32));
      break;
    default:
      // getTypeId has already refused every other kind.
      break;
  }

  // Without a SpecId the constant could not be overridden when the pipeline is created.
  addDecoration(id, spv::Decoration::SpecId, uint32_t(op.getOperand(1).getValue()));
  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitDclPushData(const ir::Op& op) {
  // The block itself is made when push data is first loaded, once every
  // declaration has found its place.
  auto stages = ir::ShaderStage(op.getOperand(2).getValue());
  // The op's offset counts from the place mapPushData assigns to its stages. If that is 16 and the
  // op says 8, the declaration is recorded at 24.
  uint32_t base = m_mapping.mapPushData(stages) + uint32_t(op.getOperand(1).getValue());
  m_pushDataMembers.addDeclaration(op.getDef(), op.getType(), base);
}

// Declares no variable of its own: it decorates the output named by operand 0 with the capture
// buffer, the stride and the offset from operands 1 to 3.
void SpirvBuilder::emitDclXfb(const ir::Op& op) {
  // The result of enableCapability decides whether the mode is written, which ties the mode to the
  // capability and not to each DclXfb.
  if (enableCapability(spv::Capability::TransformFeedback))
    emitExecutionMode(spv::ExecutionMode::Xfb);

  uint32_t id = getIdForDef(op.getOperandDef(0));
  addDecoration(id, spv::Decoration::XfbBuffer, uint32_t(op.getOperand(1).getValue()));
  addDecoration(id, spv::Decoration::XfbStride, uint32_t(op.getOperand(2).getValue()));
  addDecoration(id, spv::Decoration::Offset, uint32_t(op.getOperand(3).getValue()));
}

}
