// Dead-operation removal. Passes rewrite uses and leave the old ops in
// place; this pass sweeps away whatever nothing reads any more. A worklist
// seeded by one walk over the program reaches the fixed point in one run:
// removing an op re-tests the ops it read, so whole dead chains go at once.

#include "irkit/passes/remove_unused_pass.h"

#include <vector>

#include "irkit/passes/value_ops.h"

namespace irkit::ir {

namespace {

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
// this pass does not know is never removed. Loads of writable memory may go
// as well: an unread load changes nothing.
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
    case OpCode::TmpLoad:
    case OpCode::ScratchLoad:
    case OpCode::LdsLoad:
    case OpCode::OutputLoad:
    case OpCode::BufferLoad:
    case OpCode::MemoryLoad:
    case OpCode::ImageLoad:
      return true;
    default:
      return isReadOnlyValueOp(opCode);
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

  uint32_t removals = 0;

  while (!worklist.empty()) {
    Op op = m_builder.getOp(worklist.back());
    worklist.pop_back();

    // Pushed twice by an op that read it twice; already gone.
    if (op.getOpCode() == OpCode(0))
      continue;

    removeWithDebugUses(op.getDef());

    // The op was one reader of each def it names, however often it names it.
    uint32_t references = op.getFirstLiteralOperandIndex();
    removals++;
    for (uint32_t i = 0; i < references; i++) {
      SsaDef operand = op.getOperandDef(i);
      if (!operand)
        continue;
      ReaderCount& count = m_readers[operand];
      if (count.known && count.lastRemoval != removals) {
        count.readers--;
        count.lastRemoval = removals;
      }
    }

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

// A def that loses its readers one by one, as a constant read by thousands
// of dead ops does, is asked again after each removal; reading its use list
// every time cost the square of their number, so the readers are counted
// once and then followed.
bool RemoveUnusedPass::isRemovableCandidate(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  if (op.getOpCode() == OpCode(0))
    return false;

  ReaderCount& count = m_readers[def];
  if (!count.known) {
    for (SsaDef use : m_builder.getUses(def))
      count.readers += isDebugOp(m_builder.getOp(use).getOpCode()) ? 0u : 1u;
    count.known = true;
  }
  return !count.readers && !hasSideEffects(op);
}

void RemoveUnusedPass::removeWithDebugUses(SsaDef def) {
  util::small_vector<SsaDef, 16> uses;
  m_builder.getUses(def, uses);
  for (SsaDef use : uses)
    m_builder.remove(use);
  m_builder.remove(def);
}

}
