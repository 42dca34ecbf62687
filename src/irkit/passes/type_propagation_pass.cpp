// Type propagation through phis and selects. SSA construction joins values
// of different or unknown types; SPIR-V needs one concrete type per value,
// and the best one is what the inputs already are, or failing that what the
// readers consume the value as. The merge rules live in
// merge_candidate_types.cpp and the retyping in type_propagation_retype.cpp.

#include "irkit/passes/type_propagation_pass.h"

#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/merge_candidate_types.h"
#include "irkit/passes/type_propagation_values.h"

namespace irkit::ir {

namespace {

bool isUnknownSimpleValue(const Type& type) {
  return isSimpleValue(type) && type.getBaseType(0).getBaseType() == ScalarType::Unknown;
}

bool isUnresolved(BasicType type) {
  return type.isVoid() || type.getBaseType() == ScalarType::Unknown;
}

}

void TypePropagationPass::runPass(Builder& builder) {
  TypePropagationPass pass(builder);
  pass.run();
}

void TypePropagationPass::run() {
  for (const Op& op : m_builder.getCode()) {
    if ((op.getOpCode() == OpCode::Phi || op.getOpCode() == OpCode::Select) && isUnknownSimpleValue(op.getType()))
      m_worklist.push_back(op.getDef());
  }

  bool progress = true;
  while (!m_worklist.empty() && progress) {
    progress = false;
    size_t i = 0;
    while (i < m_worklist.size()) {
      if (resolveOp(m_worklist[i])) {
        m_worklist[i] = m_worklist.back();
        m_worklist.pop_back();
        progress = true;
      } else {
        i++;
      }
    }
  }

  // Nothing tells these apart any more: keep their bits as u32.
  for (SsaDef def : m_worklist) {
    const Type& type = m_builder.getOp(def).getType();
    uint32_t components = type.isVoidType() || type.getBaseType(0).isVoid() ? 1u : type.getBaseType(0).getVectorSize();
    retypeOp(def, BasicType(ScalarType::U32, components));
  }
  m_worklist.clear();

  ConsumeAsLowering::runResolvePass(m_builder);
}

bool TypePropagationPass::resolveOp(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  BasicType candidate;

  for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
    const Op& input = m_builder.getOp(op.getOperandDef(i));
    if (input.isDeclarative() || !isConvertibleValue(input.getType()))
      continue;
    candidate = mergeCandidateTypes(candidate, getCandidateType(input.getDef()));
  }

  if (isUnresolved(candidate))
    candidate = BasicType();

  auto uses = m_builder.getUses(def);
  if (uses.empty())
    return false;

  for (SsaDef use : uses) {
    if (m_builder.getOp(use).getOpCode() == OpCode::ConsumeAs)
      candidate = mergeCandidateTypes(candidate, getCandidateType(use));
  }

  if (isUnresolved(candidate))
    return false;

  retypeOp(def, candidate);
  return true;
}

BasicType TypePropagationPass::getCandidateType(SsaDef def) const {
  const Type& type = m_builder.getOp(def).getType();
  BasicType remembered = type.isVoidType() ? BasicType() : type.getBaseType(0);

  SsaDef source = def;
  while (m_builder.getOp(source).getOpCode() == OpCode::ConsumeAs)
    source = m_builder.getOp(source).getOperandDef(0);

  const Type& sourceType = m_builder.getOp(source).getType();
  if (sourceType.isVoidType())
    return BasicType();
  BasicType member = sourceType.getBaseType(0);
  return member.getBaseType() == ScalarType::Unknown ? remembered : member;
}

}
