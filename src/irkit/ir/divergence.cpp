#include "irkit/ir/divergence.h"

#include <sstream>

#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

Scope minScope(Scope a, Scope b) {
  return uint8_t(a) < uint8_t(b) ? a : b;
}

// Ops whose value follows from their operands alone.
bool isPureValueOp(OpCode opCode) {
  switch (opCode) {
    case OpCode::Phi:
    case OpCode::CompositeExtract:
    case OpCode::CompositeConstruct:
    case OpCode::CheckSparseAccess:
    case OpCode::PushDataLoad:
    case OpCode::DescriptorLoad:
    case OpCode::BufferQuerySize:
    case OpCode::ConstantLoad:
    case OpCode::ImageQuerySize:
    case OpCode::ImageQueryMips:
    case OpCode::ImageQuerySamples:
    case OpCode::ImageSample:
    case OpCode::ImageGather:
    case OpCode::ImageComputeLod:
    case OpCode::Pointer:
    case OpCode::Select:
    case OpCode::Drain:
      return true;
    default:
      return isInRange(opCode, OpCode::ConvertFtoF, OpCode::ConsumeAs)
          || isInRange(opCode, OpCode::FEq, OpCode::UGe)
          || isInRange(opCode, OpCode::BAnd, OpCode::BNot)
          || isInRange(opCode, OpCode::FAbs, OpCode::FLog2Legacy)
          || isInRange(opCode, OpCode::IAnd, OpCode::UFindMsb)
          || isInRange(opCode, OpCode::IAdd, OpCode::UMSad);
  }
}

}

DivergenceAnalysis::DivergenceAnalysis(const Builder& builder, const DominanceGraph& graph)
: m_builder(builder), m_graph(graph), m_nodes(builder.getMaxDef()) {
  scanDeclarations();
  while (runSweep())
    continue;
}

Scope DivergenceAnalysis::getUniformScope(SsaDef def) const {
  return getScope(def);
}

void DivergenceAnalysis::scanDeclarations() {
  for (const Op& op : m_builder.getDeclarations()) {
    uint32_t literal = op.getFirstLiteralOperandIndex();

    if (op.getOpCode() == OpCode::EntryPoint) {
      m_stage = ShaderStage(uint32_t(op.getOperand(literal).getValue()));
      m_patchConstantFunction = (m_stage == ShaderStage::Hull && op.getOperandCount() >= 2u)
        ? op.getOperandDef(1) : SsaDef();
    } else if (op.getOpCode() == OpCode::SetCsWorkgroupSize) {
      for (uint32_t i = 0; i < 3u; i++)
        m_workgroupSize[i] = uint32_t(op.getOperand(literal + i).getValue());
    }
  }
}

// Lowerings of declarations, function scopes, entry scopes, parameters and
// new marks count as changes as well: an op that reads one of them may come
// earlier in program order and must see it in another sweep.
bool DivergenceAnalysis::runSweep() {
  m_changed = false;

  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def))
    lowerScope(def, computeScope(m_builder.getOp(def)));

  return m_changed;
}

DivergenceAnalysis::NodeInfo* DivergenceAnalysis::getWritableNode(SsaDef def) {
  // A reference to a def this Builder never handed out has no record; it
  // must not grow the table.
  return m_nodes.contains(def) ? &m_nodes[def] : nullptr;
}

void DivergenceAnalysis::lowerScope(SsaDef def, Scope scope) {
  NodeInfo* node = getWritableNode(def);
  if (node && uint8_t(scope) < uint8_t(node->scope)) {
    node->scope = scope;
    m_changed = true;
  }
}

void DivergenceAnalysis::lowerEntryScope(SsaDef function, Scope scope) {
  NodeInfo* node = getWritableNode(function);
  if (node && uint8_t(scope) < uint8_t(node->entryScope)) {
    node->entryScope = scope;
    m_changed = true;
  }
}

void DivergenceAnalysis::markFunction() {
  NodeInfo* node = getWritableNode(m_function);
  if (node && !node->callContextSensitive) {
    node->callContextSensitive = true;
    m_changed = true;
  }
}

Scope DivergenceAnalysis::getScope(SsaDef def) const {
  return def ? getNode(def).scope : Scope::Global;
}

Scope DivergenceAnalysis::getOperandScope(const Op& op) const {
  Scope result = Scope::Global;
  uint32_t references = op.getFirstLiteralOperandIndex();
  for (uint32_t i = 0; i < references; i++)
    result = minScope(result, getScope(op.getOperandDef(i)));
  return result;
}

Scope DivergenceAnalysis::getOperandAndBlockScope(const Op& op) const {
  Scope block = getBlockScope();
  if (block == Scope::Thread)
    return Scope::Thread;
  return minScope(block, getOperandScope(op));
}

Scope DivergenceAnalysis::computeScope(const Op& op) {
  OpCode opCode = op.getOpCode();

  switch (opCode) {
    case OpCode::EntryPoint:
    case OpCode::Semantic:
    case OpCode::DebugName:
    case OpCode::DebugMemberName:
    case OpCode::Constant:
    case OpCode::Undef:
    case OpCode::DclSpecConstant:
    case OpCode::DclPushData:
    case OpCode::DclSampler:
    case OpCode::DclCbv:
    case OpCode::DclSrv:
    case OpCode::DclUav:
    case OpCode::DclUavCounter:
    case OpCode::DclScratch:
    case OpCode::DclTmp:
    case OpCode::DclParam:
    case OpCode::DclXfb:
    case OpCode::DclInputTarget:
      return Scope::Global;

    case OpCode::DclInput:
      return getInputScope(op);

    case OpCode::DclInputBuiltIn:
      return getBuiltInInputScope(op);

    case OpCode::DclOutput:
    case OpCode::DclOutputBuiltIn:
      return m_stage == ShaderStage::Geometry ? Scope::Thread : Scope::Global;

    case OpCode::DclLds:
      return Scope::Workgroup;

    case OpCode::Function:
      m_function = op.getDef();
      return Scope::Global;

    case OpCode::FunctionEnd:
      m_function = SsaDef();
      return Scope::Global;

    case OpCode::FunctionCall:
      return getCallScope(op);

    case OpCode::Label: {
      Scope scope = getLabelScope(op);
      m_block = op.getDef();
      return scope;
    }

    case OpCode::Branch:
    case OpCode::Unreachable: {
      Scope scope = getBlockScope();
      m_block = SsaDef();
      return scope;
    }

    case OpCode::BranchConditional:
    case OpCode::Switch: {
      Scope scope = minScope(getScope(op.getOperandDef(0)), getBlockScope());
      m_block = SsaDef();
      return scope;
    }

    case OpCode::Return: {
      Scope scope = minScope(getBlockScope(), getOperandScope(op));
      lowerScope(m_function, scope);
      m_block = SsaDef();
      return scope;
    }

    case OpCode::Barrier:
      markFunction();
      checkBarrier(op);
      return getBlockScope();

    case OpCode::ScratchLoad:
    case OpCode::LdsLoad:
    case OpCode::LdsStore:
    case OpCode::OutputLoad:
    case OpCode::BufferStore:
    case OpCode::MemoryStore:
    case OpCode::ImageStore:
      markFunction();
      return getOperandAndBlockScope(op);

    case OpCode::ScratchStore:
    case OpCode::OutputStore: {
      markFunction();
      Scope scope = getOperandAndBlockScope(op);
      lowerScope(op.getOperandDef(0), scope);
      return scope;
    }

    case OpCode::InputLoad:
      return getInputLoadScope(op);

    case OpCode::BufferLoad:
    case OpCode::ImageLoad:
      return getResourceLoadScope(op);

    case OpCode::MemoryLoad:
      markFunction();
      return minScope(getOperandScope(op), Scope::Subgroup);

    case OpCode::LdsAtomic:
    case OpCode::BufferAtomic:
    case OpCode::ImageAtomic:
    case OpCode::CounterAtomic:
    case OpCode::MemoryAtomic:
      markFunction();
      return Scope::Thread;

    case OpCode::EmitVertex:
    case OpCode::EmitPrimitive:
    case OpCode::Demote:
    case OpCode::RovScopedLockBegin:
    case OpCode::RovScopedLockEnd:
      markFunction();
      return getBlockScope();

    case OpCode::DerivX:
    case OpCode::DerivY:
      return getDerivativeScope(op);

    // Its function operand carries the scope of what the function returns,
    // which says nothing of what its callers pass in.
    case OpCode::ParamLoad:
      return getScope(op.getOperandDef(1));

    default:
      break;
  }

  if (isInRange(opCode, OpCode::SetCsWorkgroupSize, OpCode::SetFpMode))
    return Scope::Global;

  if (isPureValueOp(opCode))
    return getOperandScope(op);

  // Scoped control flow, temporaries, input targets, interpolation and
  // values that name no opcode: nothing is known.
  return Scope::Thread;
}

// A selection's merge block that post-dominates its header reconverges to
// the header's scope, a loop's merge block to the scope at which the loop
// was entered; a continue block is as uniform as the loop's exits; any
// other block is as uniform as the function entry and the branches into it.
Scope DivergenceAnalysis::getLabelScope(const Op& label) const {
  SsaDef block = label.getDef();

  Scope entry = getNode(m_function).entryScope;
  if (m_patchConstantFunction && m_function == m_patchConstantFunction)
    entry = entry == Scope::Thread ? Scope::Thread : Scope::Quad;

  Scope result = entry;

  for (SsaDef use : m_builder.getUses(block)) {
    const Op& user = m_builder.getOp(use);

    if (user.getOpCode() == OpCode::Label) {
      uint64_t construct = user.getOperand(user.getFirstLiteralOperandIndex()).getValue();

      if (user.getOperandDef(0) == block && m_graph.blockPostDominates(block, use)) {
        if (construct == uint64_t(Construct::StructuredSelection))
          return getScope(use);
        if (construct == uint64_t(Construct::StructuredLoop))
          return getLoopEntryScope(user, entry);
        continue;
      }

      if (construct == uint64_t(Construct::StructuredLoop) && user.getOperandDef(1) == block)
        return getContinueBlockScope(user);

      continue;
    }

    if (isBranch(user.getOpCode()))
      result = minScope(result, getScope(use));
  }

  return result;
}

// The uses of a loop header from outside its continue block are the ways
// into the loop.
Scope DivergenceAnalysis::getLoopEntryScope(const Op& header, Scope entry) const {
  Scope result = entry;
  SsaDef continueBlock = header.getOperandDef(1);

  for (SsaDef use : m_builder.getUses(header.getDef())) {
    if (m_graph.getBlockForDef(use) != continueBlock)
      result = minScope(result, getScope(use));
  }
  return result;
}

Scope DivergenceAnalysis::getContinueBlockScope(const Op& header) const {
  SsaDef merge = header.getOperandDef(0);
  Scope result = getScope(merge);

  for (SsaDef use : m_builder.getUses(merge)) {
    if (isBranch(m_builder.getOp(use).getOpCode()))
      result = minScope(result, getScope(use));
  }
  return result;
}

Scope DivergenceAnalysis::getInputScope(const Op& declaration) const {
  switch (m_stage) {
    case ShaderStage::Pixel: {
      uint64_t interpolation = declaration.getOperand(declaration.getFirstLiteralOperandIndex() + 2u).getValue();
      return interpolation == uint64_t(InterpolationMode::Flat) ? Scope::Quad : Scope::Thread;
    }

    case ShaderStage::Geometry:
    case ShaderStage::Hull:
    case ShaderStage::Domain:
      return Scope::Quad;

    default:
      return Scope::Thread;
  }
}

Scope DivergenceAnalysis::getBuiltInInputScope(const Op& declaration) const {
  uint64_t builtIn = declaration.getOperandCount() < 2u
    ? uint64_t(BuiltIn::Position) : declaration.getOperand(1).getValue();

  bool perPrimitiveStage = m_stage == ShaderStage::Geometry || m_stage == ShaderStage::Hull;

  if (builtIn > uint64_t(BuiltIn::ConstFloat))
    return Scope::Thread;

  switch (BuiltIn(builtIn)) {
    case BuiltIn::Position:
    case BuiltIn::PointSize:
      return perPrimitiveStage ? Scope::Quad : Scope::Thread;

    case BuiltIn::ClipDistance:
    case BuiltIn::CullDistance: {
      if (perPrimitiveStage)
        return Scope::Quad;
      uint64_t interpolation = declaration.getOperand(declaration.getFirstLiteralOperandIndex() + 1u).getValue();
      if (m_stage == ShaderStage::Pixel && interpolation == uint64_t(InterpolationMode::Flat))
        return Scope::Quad;
      return Scope::Thread;
    }

    case BuiltIn::InstanceId:
    case BuiltIn::PrimitiveId:
    case BuiltIn::LayerIndex:
    case BuiltIn::ViewportIndex:
    case BuiltIn::GsInstanceId:
    case BuiltIn::TessFactorInner:
    case BuiltIn::TessFactorOuter:
    case BuiltIn::SampleId:
    case BuiltIn::SamplePosition:
    case BuiltIn::IsFrontFace:
      return Scope::Quad;

    case BuiltIn::GsVertexCountIn:
    case BuiltIn::TessControlPointCountIn:
    case BuiltIn::SampleCount:
    case BuiltIn::TessFactorLimit:
    case BuiltIn::LegacyAlphaTest:
    case BuiltIn::LegacyFog:
    case BuiltIn::LegacyClipPlanes:
    case BuiltIn::LegacyPointArgs:
    case BuiltIn::LegacySamplerState:
    case BuiltIn::LegacyTextureStage:
    case BuiltIn::ConstBool:
    case BuiltIn::ConstInt:
    case BuiltIn::ConstFloat:
      return Scope::Global;

    case BuiltIn::WorkgroupId:
      return Scope::Workgroup;

    case BuiltIn::GlobalThreadId:
    case BuiltIn::LocalThreadId:
    case BuiltIn::LocalThreadIndex:
      return isSingleThreadWorkgroup() ? Scope::Workgroup : Scope::Thread;

    default:
      return Scope::Thread;
  }
}

// Compared one by one rather than multiplied, which could wrap to 1.
bool DivergenceAnalysis::isSingleThreadWorkgroup() const {
  return m_workgroupSize[0] == 1u && m_workgroupSize[1] == 1u && m_workgroupSize[2] == 1u;
}

// A thread id component along which the workgroup is one thread wide is the
// same for the whole workgroup. Only a constant index names one component;
// a computed one may pick another in each thread.
Scope DivergenceAnalysis::getInputLoadScope(const Op& op) const {
  const Op& declaration = m_builder.getOp(op.getOperandDef(0));
  const Op& index = m_builder.getOp(op.getOperandDef(1));

  if (declaration.getOpCode() == OpCode::DclInputBuiltIn && declaration.getOperandCount() >= 2u
   && op.getOperandCount() >= 2u && op.getOperandDef(1) && index.getOpCode() == OpCode::Constant) {
    uint64_t builtIn = declaration.getOperand(1).getValue();

    if (builtIn == uint64_t(BuiltIn::GlobalThreadId) || builtIn == uint64_t(BuiltIn::LocalThreadId)) {
      uint64_t component = index.getOperand(0).getValue();
      if (component < 3u && m_workgroupSize[component] == 1u)
        return Scope::Workgroup;
    }
  }

  return getOperandScope(op);
}

// A load through a writable UAV can see other invocations' stores.
Scope DivergenceAnalysis::getResourceLoadScope(const Op& op) {
  static const Type UavType(ScalarType::Uav);

  Scope cap = Scope::Global;
  const Op& descriptor = m_builder.getOp(op.getOperandDef(0));

  if (descriptor.getType() == UavType) {
    const Op& declaration = m_builder.getOp(descriptor.getOperandDef(0));
    uint64_t flags = declaration.getOperand(declaration.getFirstLiteralOperandIndex() + 4u).getValue();

    if (!(flags & uint64_t(UavFlag::ReadOnly))) {
      markFunction();
      cap = Scope::Subgroup;
    }
  }

  return minScope(cap, getOperandScope(op));
}

// An unmarked callee counts as entered uniformly; a marked one receives its
// callers' block scopes. Every callee's parameters take the narrowest scope
// of their arguments: a value a function computes from a parameter, a
// descriptor index among them, varies as the arguments do whether or not
// the function depends on the control flow around its calls.
Scope DivergenceAnalysis::getCallScope(const Op& op) {
  SsaDef callee = op.getOperandDef(0);
  bool marked = callee && getNode(callee).callContextSensitive;

  if (marked) {
    markFunction();
    lowerEntryScope(callee, getBlockScope());
  }

  Scope result = getScope(callee);
  const Op& function = m_builder.getOp(callee);
  bool isFunction = function.getOpCode() == OpCode::Function;

  uint32_t references = op.getFirstLiteralOperandIndex();
  for (uint32_t i = 1; i < references; i++) {
    Scope argument = getScope(op.getOperandDef(i));
    if (isFunction && function.getOperandDef(i - 1u))
      lowerScope(function.getOperandDef(i - 1u), argument);
    result = minScope(result, argument);
  }
  return result;
}

// The derivative of a value that is uniform across the quad is zero
// everywhere. The operand's recorded scope is used rather than running its
// rule again, which would move the walk's current block or function when
// the operand is a control-flow op.
Scope DivergenceAnalysis::getDerivativeScope(const Op& op) const {
  if (getScope(op.getOperandDef(0)) != Scope::Thread)
    return Scope::Global;

  return op.getOperand(1).getValue() == uint64_t(DerivativeMode::Coarse) ? Scope::Quad : Scope::Thread;
}

void DivergenceAnalysis::checkBarrier(const Op& op) {
  if (!op.getOperandCount() || m_warnedBarrier)
    return;

  Scope execution = Scope(uint8_t(op.getOperand(0).getValue()));
  Scope block = getBlockScope();

  if (uint8_t(execution) <= uint8_t(block) || uint8_t(execution) <= uint8_t(Scope::Subgroup))
    return;

  m_warnedBarrier = true;

  if (uint32_t(util::Logger::getThreadMinimumLevel()) > uint32_t(util::LogLevel::Warn))
    return;

  std::stringstream message;
  message << "Barrier " << op.getDef() << " with scope " << execution
          << " found in block with scope " << block;
  util::Logger::log(util::LogLevel::Warn, message.str().c_str());
}

}
