// Control-flow clean-up: the pass object, its driver walk and the removal of
// functions nothing calls. Deleting a block can delete calls and so leave
// functions uncalled, which is why the driver drains the block queue before
// the function queue. Liveness comes from use lists and neighbouring ops
// only; no reachability analysis over the function is built.

#include "irkit/passes/cfg_cleanup_pass.h"

#include <utility>

#include "irkit/ir/phi_utils.h"

namespace irkit::ir {

CfgCleanupPass::CfgCleanupPass(Builder& builder)
: m_builder(builder) { }

CfgCleanupPass::~CfgCleanupPass() = default;

bool CfgCleanupPass::runPass(Builder& builder) {
  CfgCleanupPass pass(builder);
  return pass.run();
}

bool CfgCleanupPass::run() {
  bool progress = false;
  SsaDef def = m_builder.getCodeStart();
  m_current = { .def = def, .block = SsaDef() };
  m_previous = { };

  while (def) {
    StepResult step = { false, m_builder.getNextDef(def) };

    switch (m_builder.getOp(def).getOpCode()) {
      case OpCode::Function: step = handleFunction(def); break;
      case OpCode::Label: step = handleLabel(def); break;
      case OpCode::BranchConditional: step = handleBranchConditional(def); break;
      case OpCode::Switch: step = handleSwitch(def); break;
      default: break;
    }

    progress = progress || step.first;
    advanceWalk(def, step);
    def = step.second;
  }

  progress = removeQueuedBlocks() || progress;
  progress = removeQueuedFunctions() || progress;
  return progress;
}

SsaDef CfgCleanupPass::containingBlock(SsaDef def) const {
  if (def && def == m_previous.def && m_previous.known)
    return m_previous.block;

  if (!def || def != m_current.def)
    return findContainingBlock(m_builder, def);

  if (!m_current.known)
    m_current = { .def = def, .block = findContainingBlock(m_builder, def), .known = true };
  return m_current.block;
}

void CfgCleanupPass::noteWalkBlock(SsaDef def, SsaDef block) {
  m_current = { .def = def, .block = block, .known = true };
  m_noted = true;
}

// Removing a block frees its defs for reuse, so nothing the walk knows may
// name it or an op in it.
void CfgCleanupPass::forgetWalkBlock(SsaDef block) {
  if (m_current.def == block || m_current.block == block)
    m_current = { };
  if (m_previous.def == block || m_previous.block == block)
    m_previous = { };
}

// An op right after a Label lies in that block, one right after a Function
// or a terminator in none, any other in its predecessor's. A rule that made
// progress rewrote the op in place, which keeps its block, or noted where
// the walk goes on; anything else it did may have moved blocks around.
void CfgCleanupPass::advanceWalk(SsaDef def, const StepResult& step) {
  SsaDef next = step.second;
  bool noted = std::exchange(m_noted, false);

  if (step.first) {
    m_previous = { };
    if (next != def && !noted)
      m_current = { .def = next, .block = SsaDef() };
    return;
  }

  OpCode opCode = m_builder.getOp(def).getOpCode();
  m_previous = m_current;

  if (opCode == OpCode::Label)
    m_current = { .def = next, .block = def, .known = true };
  else if (opCode == OpCode::Function || isBlockTerminator(opCode))
    m_current = { .def = next, .block = SsaDef(), .known = true };
  else
    m_current = { .def = next, .block = m_previous.block, .known = m_previous.known };
}

Construct CfgCleanupPass::getConstruct(SsaDef block) const {
  const Op& label = m_builder.getOp(block);
  if (!label.getOperandCount())
    return Construct::None;
  return Construct(uint32_t(label.getOperand(label.getFirstLiteralOperandIndex()).getValue()));
}

SsaDef CfgCleanupPass::getForwardingTarget(SsaDef block) const {
  const Op& next = m_builder.getOp(m_builder.getNextDef(block));
  return next.getOpCode() == OpCode::Branch ? next.getOperandDef(0) : SsaDef();
}

bool CfgCleanupPass::isFunctionUsed(SsaDef function) const {
  for (SsaDef use : m_builder.getUses(function)) {
    OpCode opCode = m_builder.getOp(use).getOpCode();
    if (opCode == OpCode::FunctionCall || opCode == OpCode::EntryPoint)
      return true;
  }
  return false;
}

SsaDef CfgCleanupPass::removeFunctionCall(SsaDef call) {
  SsaDef callee = m_builder.getOp(call).getOperandDef(0);
  SsaDef next = m_builder.remove(call);

  if (callee && !isFunctionUsed(callee))
    m_functionQueue.push_back(callee);
  return next;
}

SsaDef CfgCleanupPass::removeFunction(SsaDef function) {
  // The body's ops name each other in both directions (branches, phis), and
  // its ParamLoads name the function, so they let go of their operands
  // before any of them goes; the Builder would report each removal of a def
  // that is still named.
  util::small_vector<SsaDef, 16> callees;
  SsaDef end = function;

  for (SsaDef def = function; def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    end = def;

    if (op.getOpCode() == OpCode::FunctionCall)
      callees.push_back(op.getOperandDef(0));

    if (op.getOperandCount()) {
      Op bare(op.getOpCode(), op.getType());
      m_builder.rewriteOp(def, std::move(bare));
    }

    if (m_builder.getOp(def).getOpCode() == OpCode::FunctionEnd)
      break;
  }

  while (!m_builder.getUses(function).empty())
    m_builder.remove(m_builder.getUses(function)[0]);

  SsaDef next = m_builder.getNextDef(end);
  for (SsaDef def = function; def != next; ) {
    util::small_vector<SsaDef, 16> names;
    m_builder.getUses(def, names);
    for (SsaDef name : names) {
      if (m_builder.getOp(name).isDeclarative())
        m_builder.remove(name);
    }
    def = m_builder.remove(def);
  }

  for (SsaDef callee : callees) {
    if (callee && !isFunctionUsed(callee))
      m_functionQueue.push_back(callee);
  }
  return next;
}

CfgCleanupPass::StepResult CfgCleanupPass::handleFunction(SsaDef function) {
  if (isFunctionUsed(function))
    return { false, m_builder.getNextDef(function) };
  return { true, removeFunction(function) };
}

bool CfgCleanupPass::removeQueuedFunctions() {
  bool removed = false;

  while (!m_functionQueue.empty()) {
    SsaDef function = m_functionQueue.back();
    m_functionQueue.pop_back();

    if (m_builder.getOp(function).getOpCode() == OpCode::Function && !isFunctionUsed(function)) {
      removeFunction(function);
      removed = true;
    }
  }
  return removed;
}

}
