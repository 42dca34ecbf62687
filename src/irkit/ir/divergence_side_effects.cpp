/*
 * Decides whether a function has side effects by walking its ops in program order up to
 * FunctionEnd and stopping at the first op that settles it. Buffer and image loads count only if
 * their descriptor comes from a UAV without the read-only flag, and calls descend into the callee.
 */
#include "irkit/ir/divergence.h"

namespace irkit::ir {

namespace {

bool isSideEffectOpCode(OpCode opCode) {
  switch (opCode) {
    case OpCode::Barrier:
    case OpCode::ScratchLoad:
    case OpCode::ScratchStore:
    case OpCode::LdsLoad:
    case OpCode::LdsStore:
    case OpCode::OutputLoad:
    case OpCode::OutputStore:
    case OpCode::BufferStore:
    case OpCode::MemoryLoad:
    case OpCode::MemoryStore:
    case OpCode::ImageStore:
    case OpCode::EmitVertex:
    case OpCode::EmitPrimitive:
    case OpCode::Demote:
    case OpCode::RovScopedLockBegin:
    case OpCode::RovScopedLockEnd:
      return true;
    default:
      return isInRange(opCode, OpCode::LdsAtomic, OpCode::MemoryAtomic);
  }
}

}

bool DivergenceAnalysis::hasSideEffects(SsaDef function) const {
  std::unordered_set<SsaDef> visiting;
  return hasSideEffects(function, visiting);
}

bool DivergenceAnalysis::hasSideEffects(SsaDef function, std::unordered_set<SsaDef>& visiting) const {
  // The set is shared by the whole descent and never shrinks. A function already in it can be
  // skipped with false: either its scan is still running further up the call chain, or it finished
  // without a hit, since a hit returns true through all callers at once.
  if (m_builder.getOp(function).getOpCode() != OpCode::Function || !visiting.insert(function).second)
    return false;

  for (SsaDef def = m_builder.getNextDef(function); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);

    if (op.getOpCode() == OpCode::FunctionEnd)
      break;

    if (isSideEffectOpCode(op.getOpCode()))
      return true;

    if ((op.getOpCode() == OpCode::BufferLoad || op.getOpCode() == OpCode::ImageLoad) && isWritableUavRead(op))
      return true;

    if (op.getOpCode() == OpCode::FunctionCall && hasSideEffects(op.getOperandDef(0), visiting))
      return true;
  }

  return false;
}

bool DivergenceAnalysis::isWritableUavRead(const Op& op) const {
  const Op& declaration = m_builder.getOp(m_builder.getOp(op.getOperandDef(0)).getOperandDef(0));

  if (declaration.getOpCode() != OpCode::DclUav)
    return false;

  uint64_t flags = declaration.getOperand(declaration.getFirstLiteralOperandIndex() + 4u).getValue();
  return !(flags & uint64_t(UavFlag::ReadOnly));
}

}
