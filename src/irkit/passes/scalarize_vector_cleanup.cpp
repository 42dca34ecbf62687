// Vector cleanup step of the scalarisation pass. Splitting leaves extracts
// of constructs, constructs that rebuild a value and composites of constants
// behind; one step folds each of them once, and callers repeat it until it
// reports no progress. Other passes that rewrite composites run single
// steps of it in their own loops.

#include "irkit/passes/scalarize_pass.h"

namespace irkit::ir {

namespace {

// The index literal of a constant, low 32 bits as stored in index paths.
uint32_t getIndexLiteral(const Op& index, uint32_t position) {
  return uint32_t(index.getOperand(position).getValue());
}

bool isSingleIndex(const Op& index) {
  const Type& type = index.getType();
  return index.getOpCode() == OpCode::Constant && type.isScalarType() && type.getStructMemberCount() == 1u;
}

}

bool ScalarizePass::runVectorCleanupPass(Builder& builder) {
  ScalarizePass pass(builder, Options { .keepPackedVectors = true });
  return pass.cleanupVectors();
}

bool ScalarizePass::cleanupVectors() {
  bool progress = false;

  SsaDef def = m_builder.getCodeStart();
  while (def) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode != OpCode::CompositeExtract && opCode != OpCode::CompositeConstruct) {
      def = m_builder.getNextDef(def);
      continue;
    }

    StepResult result = opCode == OpCode::CompositeExtract ? simplifyExtract(def) : simplifyConstruct(def);
    progress = progress || result.progress;
    def = result.next;
  }

  return progress;
}

ScalarizePass::StepResult ScalarizePass::simplifyExtract(SsaDef def) {
  if (m_builder.getUses(def).empty())
    return { .progress = true, .next = m_builder.remove(def) };

  // An index that is not a constant cannot be resolved here; no producer
  // makes one, but nothing is gained by guessing at it either.
  if (m_builder.getOperandOpOfDef(def, 1).getOpCode() != OpCode::Constant)
    return { .progress = false, .next = m_builder.getNextDef(def) };

  switch (m_builder.getOperandOpOfDef(def, 0).getOpCode()) {
    case OpCode::CompositeConstruct:
      return foldExtractOfConstruct(def);
    case OpCode::Constant:
      return foldExtractOfConstant(def);
    case OpCode::Undef:
      return foldExtractOfUndef(def);
    default:
      return { .progress = false, .next = m_builder.getNextDef(def) };
  }
}

ScalarizePass::StepResult ScalarizePass::simplifyConstruct(SsaDef def) {
  if (m_builder.getUses(def).empty())
    return { .progress = true, .next = m_builder.remove(def) };

  switch (m_builder.getOperandOpOfDef(def, 0).getOpCode()) {
    case OpCode::CompositeExtract:
      return foldConstructOfExtracts(def);
    case OpCode::Constant:
      return foldConstructOfConstants(def);
    case OpCode::Undef:
      return foldConstructOfUndefs(def);
    default:
      return { .progress = false, .next = m_builder.getNextDef(def) };
  }
}

// extract(construct(a, b, c), 1) -> b; a path (1, 0) becomes extract(b, 0)
// and is revisited.
ScalarizePass::StepResult ScalarizePass::foldExtractOfConstruct(SsaDef def) {
  const Op extract = m_builder.getOp(def);
  const Op index = m_builder.getOperandOp(extract, 1);
  SsaDef construct = extract.getOperandDef(0);

  uint32_t first = getIndexLiteral(index, 0);
  if (first >= m_builder.getOp(construct).getOperandCount())
    return { .progress = false, .next = m_builder.getNextDef(def) };

  SsaDef component = m_builder.getOp(construct).getOperandDef(first);
  uint32_t pathLength = index.getOperandCount();

  if (pathLength >= 2u) {
    ScalarType indexType = index.getType().getBaseType(0).getBaseType();
    Op rest(OpCode::Constant, Type(BasicType(indexType, pathLength - 1u)));
    for (uint32_t i = 1; i < pathLength; i++)
      rest.addOperand(index.getOperand(i));
    SsaDef restIndex = m_builder.add(std::move(rest));

    m_builder.rewriteOp(def, Op::CompositeExtract(extract.getType(), component, restIndex));
    if (m_builder.getUses(construct).empty())
      m_builder.remove(construct);
    return { .progress = true, .next = def };
  }

  SsaDef next = m_builder.rewriteDef(def, component);
  if (m_builder.getUses(construct).empty())
    m_builder.remove(construct);
  return { .progress = true, .next = next };
}

// extract(constant, path) -> the constant of the addressed scalars.
ScalarizePass::StepResult ScalarizePass::foldExtractOfConstant(SsaDef def) {
  const Op extract = m_builder.getOp(def);
  const Op index = m_builder.getOperandOp(extract, 1);
  const Op constant = m_builder.getOperandOp(extract, 0);

  Type type = constant.getType();
  uint32_t position = 0;
  for (uint32_t i = 0; i < index.getOperandCount(); i++) {
    uint32_t member = getIndexLiteral(index, i);
    for (uint32_t m = 0; m < member; m++)
      position += type.getSubType(m).computeFlattenedScalarCount();
    type = type.getSubType(member);
  }

  Op folded(OpCode::Constant, extract.getType());
  uint32_t count = extract.getType().computeFlattenedScalarCount();
  for (uint32_t i = position; i < position + count; i++)
    folded.addOperand(constant.getOperand(i));

  SsaDef value = m_builder.add(std::move(folded));
  return { .progress = true, .next = m_builder.rewriteDef(def, value) };
}

// extract(undef) -> undef.
ScalarizePass::StepResult ScalarizePass::foldExtractOfUndef(SsaDef def) {
  SsaDef value = m_builder.add(Op(OpCode::Undef, m_builder.getOp(def).getType()));
  return { .progress = true, .next = m_builder.rewriteDef(def, value) };
}

// construct(extract(v, 0), extract(v, 1), ...) of v's own type -> v.
ScalarizePass::StepResult ScalarizePass::foldConstructOfExtracts(SsaDef def) {
  const Op construct = m_builder.getOp(def);
  StepResult unchanged = { .progress = false, .next = m_builder.getNextDef(def) };

  SsaDef source = m_builder.getOperandOp(construct, 0).getOperandDef(0);
  if (m_builder.getOp(source).getType() != construct.getType())
    return unchanged;

  for (uint32_t i = 0; i < construct.getOperandCount(); i++) {
    const Op& component = m_builder.getOperandOp(construct, i);
    if (component.getOpCode() != OpCode::CompositeExtract || component.getOperandDef(0) != source)
      return unchanged;

    const Op& index = m_builder.getOperandOp(component, 1);
    if (!isSingleIndex(index) || getIndexLiteral(index, 0) != i)
      return unchanged;
  }

  SsaDef next = m_builder.rewriteDef(def, source);
  for (uint32_t i = 0; i < construct.getOperandCount(); i++) {
    SsaDef component = construct.getOperandDef(i);
    if (m_builder.getOp(component).getOpCode() != OpCode(0) && m_builder.getUses(component).empty())
      m_builder.remove(component);
  }
  return { .progress = true, .next = next };
}

// construct(constants) -> one constant; the parts stay for dead-operation
// removal to collect.
ScalarizePass::StepResult ScalarizePass::foldConstructOfConstants(SsaDef def) {
  const Op construct = m_builder.getOp(def);
  Op folded(OpCode::Constant, construct.getType());

  for (uint32_t i = 0; i < construct.getOperandCount(); i++) {
    const Op& component = m_builder.getOperandOp(construct, i);
    if (component.getOpCode() != OpCode::Constant)
      return { .progress = false, .next = m_builder.getNextDef(def) };
    for (uint32_t j = 0; j < component.getOperandCount(); j++)
      folded.addOperand(component.getOperand(j));
  }

  SsaDef value = m_builder.add(std::move(folded));
  return { .progress = true, .next = m_builder.rewriteDef(def, value) };
}

// construct(undefs) -> undef.
ScalarizePass::StepResult ScalarizePass::foldConstructOfUndefs(SsaDef def) {
  const Op construct = m_builder.getOp(def);
  for (uint32_t i = 0; i < construct.getOperandCount(); i++) {
    if (m_builder.getOperandOp(construct, i).getOpCode() != OpCode::Undef)
      return { .progress = false, .next = m_builder.getNextDef(def) };
  }

  SsaDef value = m_builder.add(Op(OpCode::Undef, construct.getType()));
  return { .progress = true, .next = m_builder.rewriteDef(def, value) };
}

}
