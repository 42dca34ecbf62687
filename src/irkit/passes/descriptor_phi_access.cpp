/*
 * Answers what the matching code asks about a value or a pair of accesses: which resource read a
 * value comes from, which register that read uses, and whether two reads differ only in their
 * register. getDescriptorSource leads from a phi input to an access that isIndexableAccess
 * accepts. Acceptance includes a known register, so callers may dereference getAccessRegister for
 * such an access. addCandidate then collects the matched phis and joins those that belong to the
 * same selection.
 */
#include "irkit/passes/descriptor_phi_pass.h"

#include "irkit/ir/descriptor_utils.h"

namespace irkit::ir {

namespace {

bool isReadAccessOpCode(OpCode opCode) {
  switch (opCode) {
    case OpCode::BufferLoad:
    case OpCode::BufferQuerySize:
    case OpCode::ImageLoad:
    case OpCode::ImageQuerySize:
    case OpCode::ImageQueryMips:
    case OpCode::ImageQuerySamples:
    case OpCode::ImageSample:
    case OpCode::ImageGather:
    case OpCode::ImageComputeLod:
      return true;
    default:
      return false;
  }
}

}

bool DescriptorPhiPass::isIndexableAccess(const Op& op) const {
  if (!isReadAccessOpCode(op.getOpCode()) || hasAnyFlag(op.getFlags(), OpFlag::SparseFeedback))
    return false;

  const Op& declaration = m_builder.getOperandOp(m_builder.getOperandOp(op, 0), 0);

  // The opcode is tested first because getAccessRegister reads operand 2 of the declaration as a
  // register without checking what was declared.
  if (declaration.getOpCode() != OpCode::DclSrv || !getAccessRegister(op))
    return false;

  if (declaration.getOperandCount() < 5)
    return true;

  auto kind = ResourceKind(uint32_t(declaration.getOperand(4).getValue()));
  return kind != ResourceKind::BufferStructured && kind != ResourceKind::BufferRaw;
}

std::optional<uint32_t> DescriptorPhiPass::getAccessRegister(const Op& access) const {
  const Op& descriptor = m_builder.getOperandOp(access, 0);
  const Op& declaration = m_builder.getOperandOp(descriptor, 0);
  uint32_t base = uint32_t(declaration.getOperand(2).getValue());

  // Without an index the load reads the declaration's one descriptor; an
  // array's element is known only from a constant index. A selection of
  // registers must read each one register, or the array that replaces it
  // would read another.
  if (isWholeDescriptorLoad(descriptor))
    return getDescriptorArraySize(m_builder, declaration) == 1u ? std::optional<uint32_t>(base) : std::nullopt;

  const Op& index = m_builder.getOperandOp(descriptor, 1);

  if (index.getOpCode() != OpCode::Constant)
    return std::nullopt;

  // For example, an array declared at register 4 and read with constant index 3 gives register 7.
  return base + uint32_t(index.getOperand(0).getValue());
}

std::pair<SsaDef, uint32_t> DescriptorPhiPass::getDescriptorSource(const Op& value) const {
  const Op* op = &value;

  while (op->getOpCode() == OpCode::Cast)
    op = &m_builder.getOperandOp(*op, 0);

  if (op->getOpCode() == OpCode::CompositeExtract) {
    // The recursion finds the access below the extract: component 2 of a four-component sample
    // gives that sample and 2, while a value that is the access itself gives component 0.
    auto [access, component] = getDescriptorSource(m_builder.getOperandOp(*op, 0));

    if (!access)
      return { };

    const Type& type = m_builder.getOp(access).getType();

    // A component number only has a meaning if the access returns one vector, so arrays, structs
    // with several members, void and scalars are refused.
    if (type.isArrayType() || type.getStructMemberCount() > 1u
     || type.isVoidType() || type.getBaseType(0).getVectorSize() < 2u)
      return { };

    const Op& index = m_builder.getOperandOp(*op, 1);
    return { access, component + uint32_t(index.getOperand(0).getValue()) };
  }

  if (isIndexableAccess(*op))
    return { op->getDef(), 0u };

  return { };
}

SsaDef DescriptorPhiPass::getAccessDeclaration(const Op& access) const {
  return m_builder.getOperandOp(access, 0).getOperandDef(0);
}

// Both parameters are copies, so blanking the register and the count (operands 2 and 3) leaves the
// program alone. Declarations at registers 3 and 9 match if the rest is equal.
bool DescriptorPhiPass::declarationsMatch(Op a, Op b) {
  for (Op* op : { &a, &b }) {
    for (uint32_t i = 2; i < 4 && i < op->getOperandCount(); i++)
      op->setOperand(i, Operand());
  }

  return a == b;
}

// Operand 0, the descriptor, is expected to differ and is blanked; the declarations behind it are
// compared separately. The other operands, such as the coordinate, must be the same.
bool DescriptorPhiPass::accessesMatch(const Op& a, const Op& b) const {
  Op copyA = a;
  Op copyB = b;

  if (copyA.getOperandCount())
    copyA.setOperand(0, Operand());
  if (copyB.getOperandCount())
    copyB.setOperand(0, Operand());

  if (!(copyA == copyB))
    return false;

  return declarationsMatch(m_builder.getOp(getAccessDeclaration(a)), m_builder.getOp(getAccessDeclaration(b)));
}

// The result is a null def when the phi has no entry for the block.
SsaDef DescriptorPhiPass::findPhiIncoming(const Op& phi, SsaDef block) {
  SsaDef result;

  for (uint32_t i = 0; i < phi.getOperandCount(); i += 2) {
    if (phi.getOperandDef(i) == block)
      result = phi.getOperandDef(i + 1);
  }

  return result;
}

void DescriptorPhiPass::addCandidate(const Candidate& candidate) {
  for (Candidate& partner : m_candidates) {
    if (partner.declaration != candidate.declaration || partner.header != candidate.header
     || partner.selector != candidate.selector || partner.first != candidate.first
     || partner.end != candidate.end || partner.space != candidate.space
     || partner.baseRegister != candidate.baseRegister || !accessesMatch(partner.access, candidate.access))
      continue;

    // A slot holds one phi, so two phis of the same component stay in separate candidates. A phi
    // of component 1, however, joins the candidate that holds component 0 of the same selection.
    bool overlaps = false;

    for (uint32_t k = 0; k < 4; k++)
      overlaps = overlaps || (partner.phis[k] && candidate.phis[k]);

    if (overlaps)
      continue;

    for (uint32_t k = 0; k < 4; k++) {
      if (candidate.phis[k]) {
        partner.phis[k] = candidate.phis[k];
        partner.fallbacks[k] = candidate.fallbacks[k];
        return;
      }
    }
  }

  m_candidates.push_back(candidate);
}

}
