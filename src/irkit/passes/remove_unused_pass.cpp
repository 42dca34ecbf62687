// Dead-operation removal. Passes rewrite uses and leave the old ops in
// place; this pass sweeps away whatever nothing reads any more. A worklist
// seeded by one walk over the program reaches the fixed point in one run:
// removing an op re-tests the ops it read, so whole dead chains go at once.

#include "irkit/passes/remove_unused_pass.h"

#include <vector>

namespace irkit::ir {

namespace {

bool isInRange(OpCode opCode, OpCode first, OpCode last) {
  return uint16_t(opCode) >= uint16_t(first) && uint16_t(opCode) <= uint16_t(last);
}

// Ops that neither produce a value nor compute one: the collection walk
// skips them, so they never taint their function's side-effect flag.
bool isControlFlow(OpCode opCode) {
  switch (opCode) {
    case OpCode::Label:
    case OpCode::Branch:
    case OpCode::BranchConditional:
    case OpCode::Switch:
    case OpCode::Unreachable:
    case OpCode::Return:
      return true;
    default:
      return isInRange(opCode, OpCode::ScopedIf, OpCode::ScopedEndSwitch);
  }
}

bool isDebugOp(OpCode opCode) {
  return opCode == OpCode::Semantic || opCode == OpCode::DebugName || opCode == OpCode::DebugMemberName;
}

// Everything not listed here counts as having side effects, so an opcode
// this pass does not know is never removed.
bool isRemovableOpCode(OpCode opCode) {
  switch (opCode) {
    case OpCode::Constant:
    case OpCode::Undef:
    case OpCode::DclInput:
    case OpCode::DclInputBuiltIn:
    case OpCode::DclSpecConstant:
    case OpCode::DclPushData:
    case OpCode::DclSampler:
    case OpCode::DclCbv:
    case OpCode::DclSrv:
    case OpCode::DclUav:
    case OpCode::DclUavCounter:
    case OpCode::DclLds:
    case OpCode::DclScratch:
    case OpCode::DclTmp:
    case OpCode::DclParam:
    case OpCode::DclInputTarget:
    case OpCode::Phi:
    case OpCode::ConvertFtoF:
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    case OpCode::ConvertItoI:
    case OpCode::ConvertF32toPackedF16:
    case OpCode::ConvertPackedF16toF32:
    case OpCode::Cast:
    case OpCode::ConsumeAs:
    case OpCode::CompositeExtract:
    case OpCode::CompositeConstruct:
    case OpCode::CheckSparseAccess:
    case OpCode::ParamLoad:
    case OpCode::TmpLoad:
    case OpCode::ScratchLoad:
    case OpCode::LdsLoad:
    case OpCode::PushDataLoad:
    case OpCode::InputTargetLoad:
    case OpCode::InputLoad:
    case OpCode::OutputLoad:
    case OpCode::DescriptorLoad:
    case OpCode::BufferLoad:
    case OpCode::BufferQuerySize:
    case OpCode::MemoryLoad:
    case OpCode::ConstantLoad:
    case OpCode::ImageLoad:
    case OpCode::ImageQuerySize:
    case OpCode::ImageQueryMips:
    case OpCode::ImageQuerySamples:
    case OpCode::ImageSample:
    case OpCode::ImageGather:
    case OpCode::ImageComputeLod:
    case OpCode::Pointer:
    case OpCode::InterpolateAtCentroid:
    case OpCode::InterpolateAtSample:
    case OpCode::InterpolateAtOffset:
    case OpCode::DerivX:
    case OpCode::DerivY:
    case OpCode::BAnd:
    case OpCode::BOr:
    case OpCode::BEq:
    case OpCode::BNe:
    case OpCode::BNot:
    case OpCode::Select:
      return true;
    default:
      return isInRange(opCode, OpCode::FEq, OpCode::UGe)
          || isInRange(opCode, OpCode::FAbs, OpCode::FLog2Legacy)
          || isInRange(opCode, OpCode::IAnd, OpCode::UFindMsb)
          || isInRange(opCode, OpCode::IAdd, OpCode::UMSad);
  }
}

}

RemoveUnusedPass::RemoveUnusedPass(Builder& builder)
: m_builder(builder) { }

RemoveUnusedPass::~RemoveUnusedPass() = default;

void RemoveUnusedPass::runPass(Builder& builder) {
  RemoveUnusedPass pass(builder);
  pass.run();
}

void RemoveUnusedPass::run() {
  if (!m_builder.getFirstDef())
    return;

  std::vector<SsaDef> worklist;

  // Calls see only the functions that end before them, so side effects flow
  // from callees listed earlier into their callers.
  SsaDef function;
  bool sideEffects = false;

  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    OpCode opCode = op.getOpCode();

    if (opCode == OpCode::Function) {
      function = def;
      continue;
    }

    if (opCode == OpCode::FunctionEnd) {
      m_functions.push_back({ .function = function, .hasSideEffects = sideEffects });
      function = SsaDef();
      sideEffects = false;
      continue;
    }

    if (isControlFlow(opCode))
      continue;

    if (!sideEffects)
      sideEffects = hasSideEffects(op);

    if (opCode != OpCode(0) && canRemoveOp(op))
      worklist.push_back(def);
  }

  while (!worklist.empty()) {
    Op op = m_builder.getOp(worklist.back());
    worklist.pop_back();

    // Pushed twice by an op that read it twice; already gone.
    if (op.getOpCode() == OpCode(0))
      continue;

    removeWithDebugUses(op.getDef());

    uint32_t references = op.getFirstLiteralOperandIndex();
    for (uint32_t i = 0; i < references; i++) {
      if (isRemovableCandidate(op.getOperandDef(i)))
        worklist.push_back(op.getOperandDef(i));
    }
  }
}

bool RemoveUnusedPass::hasSideEffects(const Op& op) const {
  if (op.getOpCode() != OpCode::FunctionCall)
    return !isRemovableOpCode(op.getOpCode());

  // A callee that has not ended yet, or a call without one, is assumed to
  // have side effects.
  SsaDef callee = op.getOperandDef(0);
  for (const FunctionInfo& info : m_functions) {
    if (info.function == callee)
      return info.hasSideEffects;
  }
  return true;
}

bool RemoveUnusedPass::canRemoveOp(const Op& op) const {
  for (SsaDef use : m_builder.getUses(op.getDef())) {
    if (!isDebugOp(m_builder.getOp(use).getOpCode()))
      return false;
  }
  return !hasSideEffects(op);
}

bool RemoveUnusedPass::isRemovableCandidate(SsaDef def) const {
  const Op& op = m_builder.getOp(def);
  return op.getOpCode() != OpCode(0) && canRemoveOp(op);
}

void RemoveUnusedPass::removeWithDebugUses(SsaDef def) {
  util::small_vector<SsaDef, 16> uses;
  m_builder.getUses(def, uses);
  for (SsaDef use : uses)
    m_builder.remove(use);
  m_builder.remove(def);
}

}
