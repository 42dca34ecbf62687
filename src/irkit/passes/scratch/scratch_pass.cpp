// The scratch pass's entry points and the walks its sub-steps share.

#include "irkit/passes/scratch/scratch_pass.h"

namespace irkit::ir {

ScratchPass::ScratchPass(Builder& builder, const Options& options)
: m_builder(builder), m_options(options) {
  m_enclosingFunction.push_back(std::make_shared<FunctionPage>());
}

ScratchPass::~ScratchPass() = default;

bool ScratchPass::runPass(Builder& builder, const Options& options) {
  ScratchPass pass(builder, options);
  bool progress = pass.lowerCbvArraysIfEnabled();
  progress |= pass.convertConstantArrays();
  progress |= pass.promoteArrays();
  progress |= pass.boundsCheckArraysIfEnabled();
  return progress;
}

bool ScratchPass::runCbvArraysPass(Builder& builder, const Options& options) {
  ScratchPass pass(builder, options);
  return pass.lowerCbvArraysIfEnabled();
}

bool ScratchPass::runConstantArraysPass(Builder& builder, const Options& options) {
  ScratchPass pass(builder, options);
  return pass.convertConstantArrays();
}

bool ScratchPass::runPromoteArraysPass(Builder& builder, const Options& options) {
  ScratchPass pass(builder, options);
  return pass.promoteArrays();
}

bool ScratchPass::runBoundsCheckPass(Builder& builder, const Options& options) {
  ScratchPass pass(builder, options);
  return pass.boundsCheckArraysIfEnabled();
}

bool ScratchPass::lowerCbvArraysIfEnabled() {
  return m_options.cbvArraysToFunctions && lowerCbvArrays();
}

bool ScratchPass::boundsCheckArraysIfEnabled() {
  return m_options.boundsCheck && boundsCheckArrays();
}

bool ScratchPass::isConstantIndex(SsaDef index) const {
  const Op& op = m_builder.getOp(index);
  if (op.getOpCode() == OpCode::Constant)
    return true;
  return op.getOpCode() == OpCode::CompositeConstruct
      && m_builder.getOperandOp(op, 0).getOpCode() == OpCode::Constant
      && m_builder.getOperandOp(op, 1).getOpCode() == OpCode::Constant;
}

// Promotion picks temporaries, and a constant-buffer copy a component of
// its loaded vector, while the pass runs, so the component must be a
// number by then. A computed one, or a vector address that is not taken
// apart here, leaves the array in memory, where an access chain indexes
// the component.
bool ScratchPass::hasFixedComponent(const Op& address) const {
  if (!address.getType().isVectorType() || address.getOpCode() == OpCode::Constant)
    return true;
  return address.getOpCode() == OpCode::CompositeConstruct
      && m_builder.getOperandOp(address, 1).getOpCode() == OpCode::Constant;
}

bool ScratchPass::forEachScratchDeclaration(bool (ScratchPass::*worker)(SsaDef)) {
  bool progress = false;
  for (SsaDef def = m_builder.getFirstDef(); def && def != m_builder.getCodeStart(); def = m_builder.getNextDef(def)) {
    if (m_builder.getOp(def).getOpCode() == OpCode::DclScratch)
      progress |= (this->*worker)(def);
  }
  return progress;
}

uint32_t ScratchPass::getEnclosingFunction(SsaDef def) const {
  uint32_t page = def.getId() >> 12;
  if (page >= m_enclosingFunction.size())
    return 0;
  return (*m_enclosingFunction[page])[def.getId() & 0xfffu];
}

}
