/*
 * Finds phis that merge reads of consecutive registers, chosen by comparing one selector with
 * constants, so that the choice can become a descriptor index. For a phi, analyzePhi looks up the
 * selection that ends at its block and passes the header's terminator to the branch or the switch
 * matcher. Both describe a match as a half-open selector range from first to end, with the
 * register that belongs to first. Ladders of branches build on earlier entries of m_candidates, so
 * phis are taken in code order.
 */
#include "irkit/passes/descriptor_phi_pass.h"

#include <algorithm>

#include "irkit/util/small_vector.h"

namespace irkit::ir {

namespace {

uint32_t getRegisterOperand(const Op& declaration, uint32_t index) {
  return uint32_t(declaration.getOperand(index).getValue());
}

}

void DescriptorPhiPass::gatherCandidates() {
  for (const Op& op : m_builder.getCode()) {
    if (op.getOpCode() == OpCode::Phi)
      analyzePhi(op);
  }

  // Filtering waits until the phis have all been seen: a level that covers one selector value is
  // not worth a rewrite by itself, but the level above it may build on it.
  auto end = std::remove_if(m_candidates.begin(), m_candidates.end(),
    [this] (const Candidate& candidate) { return !isCandidateRewritable(candidate); });
  m_candidates.erase(end, m_candidates.end());
}

void DescriptorPhiPass::analyzePhi(const Op& phi) {
  // An access that stays in use elsewhere is not freed by the rewrite, and
  // two of them would make the rewrite add work instead of removing it.
  uint32_t shared = 0;

  for (uint32_t i = 1; i < phi.getOperandCount(); i += 2) {
    SsaDef value = phi.getOperandDef(i);
    // A value that is no indexable read counts as shared too, so next to a constant default no
    // read with another user is accepted.
    bool exclusive = bool(getDescriptorSource(m_builder.getOp(value)).first);

    for (SsaDef use : m_builder.getUses(value)) {
      const Op& user = m_builder.getOp(use);
      exclusive = exclusive && (use == phi.getDef() || user.isDeclarative());
    }

    shared += exclusive ? 0u : 1u;
  }

  if (shared >= 2u)
    return;

  SsaDef merge;

  for (SsaDef def = m_builder.getPrevDef(phi.getDef()); def; def = m_builder.getPrevDef(def)) {
    OpCode opCode = m_builder.getOp(def).getOpCode();

    if (opCode == OpCode::Label) {
      merge = def;
      break;
    }

    // The search must stay in the phi's own block, so it gives up at a terminator or a function
    // start.
    if (opCode == OpCode::Function || isBlockTerminator(opCode))
      return;
  }

  if (!merge)
    return;

  SsaDef header;

  for (SsaDef use : m_builder.getUses(merge)) {
    const Op& user = m_builder.getOp(use);

    if (user.getOpCode() != OpCode::Label)
      continue;

    uint32_t literal = user.getFirstLiteralOperandIndex();

    if (literal >= user.getOperandCount()
     || Construct(uint32_t(user.getOperand(literal).getValue())) != Construct::StructuredSelection)
      continue;

    // A merge block claimed by two selections has no single header whose condition could be
    // examined.
    if (header && header != use)
      return;

    header = use;
  }

  if (!header)
    return;

  for (SsaDef def = header; def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);

    // Only the first terminator after the header's label counts, as that one makes the selection.
    if (!isBlockTerminator(op.getOpCode()))
      continue;

    if (op.getOpCode() == OpCode::BranchConditional)
      matchBranchSelection(phi, op, header);
    else if (op.getOpCode() == OpCode::Switch)
      matchSwitchSelection(phi, op, header);
    return;
  }
}

void DescriptorPhiPass::matchBranchSelection(const Op& phi, const Op& branch, SsaDef header) {
  const Op& condition = m_builder.getOperandOp(branch, 0);

  if (condition.getOpCode() != OpCode::IEq)
    return;

  const Op& constant = m_builder.getOperandOp(condition, 1);

  if (constant.getOpCode() != OpCode::Constant)
    return;

  SsaDef selector = condition.getOperandDef(0);
  uint64_t t = constant.getOperand(0).getValue();
  SsaDef trueBlock = branch.getOperandDef(1);

  SsaDef valueT;
  SsaDef valueF;

  for (uint32_t i = 0; i + 1 < phi.getOperandCount(); i += 2) {
    if (phi.getOperandDef(i) == trueBlock)
      valueT = phi.getOperandDef(i + 1);
    else
      valueF = phi.getOperandDef(i + 1);
  }

  if (!valueT || !valueF)
    return;

  auto [a, kA] = getDescriptorSource(m_builder.getOp(valueT));
  auto [b, kB] = getDescriptorSource(m_builder.getOp(valueF));

  if (!a || kA >= 4u)
    return;

  const Op& accessA = m_builder.getOp(a);
  const Op& declarationA = m_builder.getOp(getAccessDeclaration(accessA));
  uint32_t space = getRegisterOperand(declarationA, 1);
  uint32_t reg = *getAccessRegister(accessA);

  bool pair = false;

  if (b) {
    const Op& accessB = m_builder.getOp(b);
    const Op& declarationB = m_builder.getOp(getAccessDeclaration(accessB));
    pair = getRegisterOperand(declarationB, 1) == space && *getAccessRegister(accessB) == reg + 1u
        && accessesMatch(accessA, accessB) && kB == kA;
  }

  Candidate candidate;
  candidate.declaration = declarationA.getDef();
  candidate.header = header;
  candidate.access = accessA;
  candidate.selector = selector;
  candidate.first = t;
  candidate.space = space;
  candidate.baseRegister = reg;
  candidate.phis[kA] = phi.getDef();

  // If selector 2 reads register 5 and the other arm reads register 6, the range is 2 up to but
  // not including 4, starting at register 5, and no fallback is recorded.
  if (pair) {
    candidate.end = t + 2u;
  } else {
    candidate.end = t + 1u;
    candidate.fallbacks[kA] = valueF;

    // The else arm of a ladder level is the phi of the level below it.
    for (const Candidate& next : m_candidates) {
      // If selector 0 reads register 5 here, the phi below must start at selector 1 and register
      // 6. When that one ends at 3, this level covers 0 to 2 and takes over its fallback. The
      // lower phi comes earlier in the code, so its candidate is already in the list.
      if (next.phis[kA] == valueF && accessesMatch(next.access, candidate.access)
       && next.selector == selector && next.first == t + 1u && next.space == space
       && next.baseRegister == reg + 1u) {
        candidate.end = next.end;
        candidate.fallbacks[kA] = next.fallbacks[kA];
      }
    }
  }

  addCandidate(candidate);
}

void DescriptorPhiPass::matchSwitchSelection(const Op& phi, const Op& branch, SsaDef header) {
  const Type& selectorType = m_builder.getOp(branch.getOperandDef(0)).getType();

  if (selectorType.isVoidType() || !isIntegerScalarType(selectorType.getBaseType(0).getBaseType()))
    return;

  util::small_vector<std::pair<int64_t, SsaDef>, 128> cases;
  int64_t first = 0;
  int64_t last = 0;

  for (uint32_t i = 2; i < branch.getOperandCount(); i += 2) {
    int64_t value = int64_t(m_builder.getOperandOp(branch, i).getOperand(0).getValue());

    first = cases.empty() ? value : std::min(first, value);
    last = cases.empty() ? value : std::max(last, value);
    cases.push_back({ value, branch.getOperandDef(i + 1u) });
  }

  // The case values must form one run without gaps: 3, 4 and 6 span four values but are only three
  // cases. Unsigned arithmetic keeps a wide span from overflowing a signed type.
  if (cases.empty() || uint64_t(last) - uint64_t(first) + 1u != uint64_t(cases.size()))
    return;

  // As many cases as values is not enough: a repeated case leaves a hole.
  std::vector<bool> seen(cases.size());

  for (const auto& entry : cases) {
    size_t slot = size_t(uint64_t(entry.first) - uint64_t(first));

    // Cases 3, 3 and 5 pass the count above, but slot 0 comes up twice.
    if (seen[slot])
      return;

    seen[slot] = true;
  }

  // An entry for the header itself means that an edge of the switch goes straight to the merge
  // block. Only without one is the entry of the default block, operand 1, used.
  SsaDef fallback = findPhiIncoming(phi, header);

  if (!fallback)
    fallback = findPhiIncoming(phi, branch.getOperandDef(1));

  Candidate candidate;
  candidate.header = header;
  candidate.selector = branch.getOperandDef(0);
  candidate.first = uint64_t(first);
  candidate.end = uint64_t(last) + 1u;

  uint32_t component = 0;

  for (const auto& [value, block] : cases) {
    auto [access, k] = getDescriptorSource(m_builder.getOp(findPhiIncoming(phi, block)));

    if (!access || k >= 4u)
      return;

    const Op& accessOp = m_builder.getOp(access);
    const Op& declaration = m_builder.getOp(getAccessDeclaration(accessOp));
    uint32_t space = getRegisterOperand(declaration, 1);
    // This is the register that the lowest case would read: with first 2, case 2 on register 7 and
    // case 3 on register 8 both give 7. Two cases sharing a block give different results and fail
    // the comparison below.
    uint32_t base = uint32_t(first) + *getAccessRegister(accessOp) - uint32_t(value);

    if (!candidate.declaration) {
      candidate.declaration = declaration.getDef();
      candidate.access = accessOp;
      candidate.space = space;
      candidate.baseRegister = base;
      candidate.phis[k] = phi.getDef();
      candidate.fallbacks[k] = fallback;
      component = k;
      continue;
    }

    if (!accessesMatch(accessOp, candidate.access) || k != component
     || space != candidate.space || base != candidate.baseRegister)
      return;

    // Cases may come in any order, and the declaration has to go with baseRegister, so the lowest
    // case sets it.
    if (value == first)
      candidate.declaration = declaration.getDef();
  }

  addCandidate(candidate);
}

}
