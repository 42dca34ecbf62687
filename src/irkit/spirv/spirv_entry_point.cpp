// The entry point, its execution modes and the generated hull-shader main.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::PrimitiveType;

namespace {

// "main" as a literal string: its four characters and a zero word.
constexpr uint32_t EntryPointName[] = { 0x6e69616du, 0u };

}

// Fixes the function id that all execution modes refer to, picks the execution model and writes
// the OpEntryPoint. It can run only once per module.
void SpirvBuilder::emitEntryPoint(const ir::Op& op) {
  // A second OpEntryPoint would get the first one's interface words.
  if (!m_entryPoints.empty())
    fail("Second EntryPoint");

  uint32_t operandCount = op.getOperandCount();
  // Function operands come before the literals, so the first literal's index is also the number of
  // functions. With two hull functions and a stage, the operands are 0, 1 and 2: functionCount is
  // 2 and the stage is operand 2.
  uint32_t functionCount = op.getFirstLiteralOperandIndex();
  // The test for zero operands keeps operandCount - 1u from wrapping around to 0xffffffff.
  auto stage = ir::ShaderStage(operandCount ? op.getOperand(operandCount - 1u).getValue() : 0u);

  if (!functionCount || !op.getOperandDef(0))
    fail("EntryPoint without a function");

  m_entryPointFunctionId = getIdForDef(op.getOperandDef(0));

  spv::ExecutionModel model = spv::ExecutionModel::Vertex;
  switch (stage) {
    case ir::ShaderStage::Pixel:
      model = spv::ExecutionModel::Fragment;
      break;

    case ir::ShaderStage::Vertex:
      model = spv::ExecutionModel::Vertex;
      break;

    case ir::ShaderStage::Geometry:
      enableCapability(spv::Capability::Geometry);
      model = spv::ExecutionModel::Geometry;
      break;

    case ir::ShaderStage::Hull:
      // The IR's two hull functions are called from a generated main.
      if (functionCount < 2u || !op.getOperandDef(1))
        fail("Hull EntryPoint without a patch-constant function");
      enableCapability(spv::Capability::Tessellation);
      // The IR's first function stops being the entry point here. A fresh id replaces it, and
      // emitHullMain later defines the function under that id. Execution modes emitted afterwards
      // thus attach to the generated main, not to the control-point function.
      m_hullControlPointFunctionId = m_entryPointFunctionId;
      m_hullPatchConstantFunctionId = getIdForDef(op.getOperandDef(1));
      m_entryPointFunctionId = allocateId();
      model = spv::ExecutionModel::TessellationControl;
      break;

    case ir::ShaderStage::Domain:
      enableCapability(spv::Capability::Tessellation);
      model = spv::ExecutionModel::TessellationEvaluation;
      break;

    case ir::ShaderStage::Compute:
      model = spv::ExecutionModel::GLCompute;
      break;

    default:
      fail("Unsupported shader stage ", stage);
  }

  // Five words: the header, the model, the function id and two for the name. The interface ids
  // follow the name in SPIR-V's layout, so they can only be added behind these words.
  m_entryPoints.push_back(makeInstructionHeader(spv::Op::OpEntryPoint, 5u));
  m_entryPoints.push_back(uint32_t(model));
  m_entryPoints.push_back(m_entryPointFunctionId);
  pushWords(m_entryPoints, EntryPointName);

  // Vulkan requires this mode for every fragment entry point. It has to wait until
  // m_entryPointFunctionId is set, or emitExecutionMode fails.
  if (stage == ir::ShaderStage::Pixel)
    emitExecutionMode(spv::ExecutionMode::OriginUpperLeft);

  emitEntryPointSource(op);
  m_shaderStage = stage;
}

// The target is always m_entryPointFunctionId; an entry-point operand on the IR op is not
// consulted. Id 0 means that no EntryPoint has been lowered yet.
void SpirvBuilder::emitExecutionMode(spv::ExecutionMode mode) {
  if (!m_entryPointFunctionId)
    fail("Execution mode before the EntryPoint");
  pushInstruction(m_executionModes, spv::Op::OpExecutionMode, m_entryPointFunctionId, mode);
}

void SpirvBuilder::emitExecutionModeLiteral(spv::ExecutionMode mode, uint32_t literal) {
  if (!m_entryPointFunctionId)
    fail("Execution mode before the EntryPoint");
  pushInstruction(m_executionModes, spv::Op::OpExecutionMode, m_entryPointFunctionId, mode, literal);
}

void SpirvBuilder::emitSetGsInstances(const ir::Op& op) {
  emitExecutionModeLiteral(spv::ExecutionMode::Invocations, uint32_t(op.getOperand(1).getValue()));
}

void SpirvBuilder::emitSetGsOutputVertices(const ir::Op& op) {
  emitExecutionModeLiteral(spv::ExecutionMode::OutputVertices, uint32_t(op.getOperand(1).getValue()));
}

// SPIR-V uses OutputVertices for two things: the vertex limit of a geometry shader and, here, the
// size of the hull shader's output patch. The count is operand 2 here but operand 1 in
// emitSetGsOutputVertices.
void SpirvBuilder::emitSetTessControlPoints(const ir::Op& op) {
  emitExecutionModeLiteral(spv::ExecutionMode::OutputVertices, uint32_t(op.getOperand(2).getValue()));
}

// Besides the mode, this records how many vertices one input primitive has. Adjacency adds the
// neighbours: a line goes from 2 to 4 vertices, a triangle from 3 to 6.
void SpirvBuilder::emitSetGsInputPrimitive(const ir::Op& op) {
  auto primitive = PrimitiveType(op.getOperand(1).getValue());

  switch (primitive) {
    case PrimitiveType::Points:
      m_gsInputVertexCount = 1;
      return emitExecutionMode(spv::ExecutionMode::InputPoints);
    case PrimitiveType::Lines:
      m_gsInputVertexCount = 2;
      return emitExecutionMode(spv::ExecutionMode::InputLines);
    case PrimitiveType::LinesAdj:
      m_gsInputVertexCount = 4;
      return emitExecutionMode(spv::ExecutionMode::InputLinesAdjacency);
    case PrimitiveType::Triangles:
      m_gsInputVertexCount = 3;
      return emitExecutionMode(spv::ExecutionMode::Triangles);
    case PrimitiveType::TrianglesAdj:
      m_gsInputVertexCount = 6;
      return emitExecutionMode(spv::ExecutionMode::InputTrianglesAdjacency);
    default:
      // Quads and patches have no geometry-shader input mode in SPIR-V.
      fail("Unsupported geometry input primitive ", primitive);
  }
}

// SPIR-V geometry shaders output strips, so lines and triangles map to the strip modes. Primitives
// with adjacency, quads and patches end in the fail.
void SpirvBuilder::emitSetGsOutputPrimitive(const ir::Op& op) {
  auto primitive = PrimitiveType(op.getOperand(1).getValue());

  spv::ExecutionMode mode = spv::ExecutionMode::OutputPoints;
  switch (primitive) {
    case PrimitiveType::Points: mode = spv::ExecutionMode::OutputPoints; break;
    case PrimitiveType::Lines: mode = spv::ExecutionMode::OutputLineStrip; break;
    case PrimitiveType::Triangles: mode = spv::ExecutionMode::OutputTriangleStrip; break;
    default: fail("Unsupported geometry output primitive ", primitive);
  }

  emitExecutionMode(mode);

  // A mask of 0 names no stream but the first, which needs no capability.
  m_gsStreamMask = uint32_t(op.getOperand(2).getValue());
  // Must follow the assignment of m_gsStreamMask, which this query depends on.
  if (hasMultipleStreams())
    enableCapability(spv::Capability::GeometryStreams);
}

void SpirvBuilder::emitSetTessDomain(const ir::Op& op) {
  auto domain = PrimitiveType(op.getOperand(1).getValue());

  switch (domain) {
    case PrimitiveType::Lines: return emitExecutionMode(spv::ExecutionMode::Isolines);
    case PrimitiveType::Triangles: return emitExecutionMode(spv::ExecutionMode::Triangles);
    case PrimitiveType::Quads: return emitExecutionMode(spv::ExecutionMode::Quads);
    default: fail("Unsupported tessellation domain ", domain);
  }
}

void SpirvBuilder::emitSetTessPrimitive(const ir::Op& op) {
  if (op.getOperandCount() < 2u) {
    emitExecutionMode(spv::ExecutionMode::PointMode);
    emitExecutionMode(spv::ExecutionMode::SpacingEqual);
    return;
  }

  auto primitive = PrimitiveType(op.getOperand(1).getValue());
  auto winding = ir::TessWindingOrder(op.getOperand(2).getValue());

  // Lines match neither branch and add no mode: SPIR-V has one for points and two for triangle
  // winding, but none for line output.
  if (primitive == PrimitiveType::Points) {
    emitExecutionMode(spv::ExecutionMode::PointMode);
  } else if (primitive == PrimitiveType::Triangles) {
    emitExecutionMode(winding == ir::TessWindingOrder::Cw
      ? spv::ExecutionMode::VertexOrderCw : spv::ExecutionMode::VertexOrderCcw);
  }

  // The partitioning is an optional fourth operand; without it the spacing is equal, the same as
  // for Integer.
  if (op.getOperandCount() < 4u)
    return emitExecutionMode(spv::ExecutionMode::SpacingEqual);

  auto partitioning = ir::TessPartitioning(op.getOperand(3).getValue());
  switch (partitioning) {
    case ir::TessPartitioning::Integer: return emitExecutionMode(spv::ExecutionMode::SpacingEqual);
    case ir::TessPartitioning::FractOdd: return emitExecutionMode(spv::ExecutionMode::SpacingFractionalOdd);
    case ir::TessPartitioning::FractEven: return emitExecutionMode(spv::ExecutionMode::SpacingFractionalEven);
  }
  // Every listed case returns, so only a value outside the three enumerators gets here.
  fail("Unsupported tessellation partitioning ", partitioning);
}

void SpirvBuilder::emitSetCsWorkgroupSize(const ir::Op& op) {
  if (!m_entryPointFunctionId)
    fail("Execution mode before the EntryPoint");

  // OpExecutionModeId takes ids where OpExecutionMode takes literals, so each size becomes a U32
  // constant. Equal sizes share one: a workgroup of 8, 8, 1 declares two constants at most.
  uint32_t z = getConstantU32Id(uint32_t(op.getOperand(3).getValue()));
  uint32_t y = getConstantU32Id(uint32_t(op.getOperand(2).getValue()));
  uint32_t x = getConstantU32Id(uint32_t(op.getOperand(1).getValue()));
  pushInstruction(m_executionModes, spv::Op::OpExecutionModeId, m_entryPointFunctionId,
    spv::ExecutionMode::LocalSizeId, x, y, z);
}

// Writes the main that the hull OpEntryPoint names: each invocation runs the control-point
// function, then invocation 0 alone runs the patch-constant function. It needs both function ids
// from emitEntryPoint and a final m_controlPointOutputRead, so the ops that affect that flag must
// be lowered first.
void SpirvBuilder::emitHullMain() {
  uint32_t u32TypeId = getTypeId(ir::ScalarType::U32);

  // An existing InvocationId variable is reused, which avoids a second input with the same
  // built-in. A new one must also join the entry point's interface.
  if (!m_invocationIdVariableId) {
    uint32_t pointerTypeId = getPointerTypeId(u32TypeId, spv::StorageClass::Input);
    m_invocationIdVariableId = allocateId();
    pushInstruction(m_declarations, spv::Op::OpVariable, pointerTypeId, m_invocationIdVariableId,
      spv::StorageClass::Input);
    addDecoration(m_invocationIdVariableId, spv::Decoration::BuiltIn, uint32_t(spv::BuiltIn::InvocationId));
    addEntryPointInterface(m_invocationIdVariableId);
  }

  uint32_t voidTypeId = getTypeId(ir::Type());
  uint32_t boolTypeId = getTypeId(ir::ScalarType::Bool);
  uint32_t functionTypeId = getFunctionTypeId(SpirvFunctionTypeKey { });

  pushInstruction(m_code, spv::Op::OpFunction, voidTypeId, m_entryPointFunctionId,
    spv::FunctionControlMask::MaskNone, functionTypeId);
  pushInstruction(m_code, spv::Op::OpLabel, allocateId());
  pushInstruction(m_code, spv::Op::OpFunctionCall, voidTypeId, allocateId(), m_hullControlPointFunctionId);

  // The patch-constant function reads what every control point wrote.
  if (m_controlPointOutputRead) {
    // Scope and semantics are ids of constants in SPIR-V, not literals. The barrier makes all
    // invocations of the patch finish their control points, and makes those writes visible, before
    // invocation 0 goes on.
    uint32_t workgroup = getConstantU32Id(uint32_t(spv::Scope::Workgroup));
    uint32_t semantics = getConstantU32Id(uint32_t(spv::MemorySemanticsMask::AcquireRelease
      | spv::MemorySemanticsMask::OutputMemory | spv::MemorySemanticsMask::MakeAvailable
      | spv::MemorySemanticsMask::MakeVisible));
    pushInstruction(m_code, spv::Op::OpControlBarrier, workgroup, workgroup, semantics);
  }

  uint32_t zeroId = getConstantU32Id(0);
  uint32_t invocationId = allocateId();
  pushInstruction(m_code, spv::Op::OpLoad, u32TypeId, invocationId, m_invocationIdVariableId);
  uint32_t isFirstId = allocateId();
  pushInstruction(m_code, spv::Op::OpIEqual, boolTypeId, isFirstId, invocationId, zeroId);

  // Both labels get their ids before their blocks exist, because the merge and the branch name
  // them in advance.
  uint32_t patchLabel = allocateId();
  uint32_t mergeLabel = allocateId();
  // SPIR-V demands that OpSelectionMerge directly precedes the branch, so nothing may be pushed
  // between the two.
  pushInstruction(m_code, spv::Op::OpSelectionMerge, mergeLabel, spv::SelectionControlMask::MaskNone);
  // Invocation 2, for example, compares unequal to 0 and jumps straight to mergeLabel, where it
  // returns.
  pushInstruction(m_code, spv::Op::OpBranchConditional, isFirstId, patchLabel, mergeLabel);
  pushInstruction(m_code, spv::Op::OpLabel, patchLabel);
  pushInstruction(m_code, spv::Op::OpFunctionCall, voidTypeId, allocateId(), m_hullPatchConstantFunctionId);
  pushInstruction(m_code, spv::Op::OpBranch, mergeLabel);
  pushInstruction(m_code, spv::Op::OpLabel, mergeLabel);
  pushInstruction(m_code, spv::Op::OpReturn);
  pushInstruction(m_code, spv::Op::OpFunctionEnd);
}

}
