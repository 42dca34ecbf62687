/*
 * Moves derivative ops into a chosen block by copying them there along with the operands they
 * need. scheduleHoist records each op with its target in m_hoistTargets; a sample is first
 * rewritten to take explicit gradients, so that it can stay in place while just its derivatives
 * move. applyHoists then reads the whole map, so it belongs after the scheduling.
 */
#include "irkit/passes/derivative_pass.h"

#include <algorithm>
#include <utility>

#include "irkit/util/small_vector.h"

namespace irkit::ir {

void DerivativePass::scheduleHoist(const Op& op, SsaDef block) {
  if (op.getOpCode() != OpCode::ImageSample) {
    m_hoistTargets.emplace(op.getDef(), block);
    return;
  }

  SsaDef sample = op.getDef();
  SsaDef coordDef = op.getOperandDef(3);
  Op coord = m_builder.getOp(coordDef);
  BasicType coordType = coord.getType().isVoidType() ? BasicType() : coord.getType().getBaseType(0);
  Type scalarType = Type(BasicType(coordType.getBaseType()));
  Type gradientType = coordType.isVoid() ? Type() : Type(coordType);
  uint32_t n = coordType.getVectorSize();

  SsaDef gradX;
  SsaDef gradY;

  if (!coordDef || m_divergence->getUniformScope(coordDef) != Scope::Thread) {
    // A coordinate the whole quad shares has zero derivatives.
    gradX = m_builder.makeConstantZero(gradientType);
    gradY = gradX;
  } else {
    SsaDef scale;

    // Adding b to the level of detail equals scaling both gradients by 2^b, so operand 6 is folded
    // into them and cleared below. A value of 1 doubles the gradients.
    if (op.getOperandCount() >= 7u && op.getOperandDef(6)) {
      Op exp2(OpCode::FExp2, m_builder.getOp(op.getOperandDef(6)).getType());
      exp2.addOperand(op.getOperandDef(6));
      scale = addCreated(sample, std::move(exp2));
    }

    Op constructX(OpCode::CompositeConstruct, gradientType);
    Op constructY(OpCode::CompositeConstruct, gradientType);

    for (uint32_t k = 0; !coordType.isVoid() && k < n; k++) {
      SsaDef component = coordDef;

      if (n > 1u && coord.getOpCode() == OpCode::CompositeConstruct)
        component = coord.getOperandDef(k);
      else if (n > 1u)
        component = addCreated(sample, Op::CompositeExtract(scalarType, coordDef, m_builder.makeConstantU32(k)));

      SsaDef dx = addCreated(sample, Op(OpCode::DerivX, scalarType).addOperand(component)
        .addOperand(DerivativeMode::Coarse));
      SsaDef dy = addCreated(sample, Op(OpCode::DerivY, scalarType).addOperand(component)
        .addOperand(DerivativeMode::Coarse));

      m_hoistTargets.emplace(dx, block);
      m_hoistTargets.emplace(dy, block);

      if (scale) {
        dx = addCreated(sample, Op::FMul(scalarType, dx, scale));
        dy = addCreated(sample, Op::FMul(scalarType, dy, scale));
      }

      constructX.addOperand(dx);
      constructY.addOperand(dy);
    }

    // For a scalar coordinate the constructs merely carry the derivative and are never added to
    // the code.
    if (n > 1u) {
      gradX = addCreated(sample, std::move(constructX));
      gradY = addCreated(sample, std::move(constructY));
    } else {
      gradX = constructX.getOperandDef(0);
      gradY = constructY.getOperandDef(0);
    }
  }

  Op rewritten = op;

  // Pads with null operands so that indices 8 and 9 exist before they are set.
  while (rewritten.getOperandCount() < 10u)
    rewritten.addOperand(SsaDef());

  rewritten.setOperand(6, SsaDef());
  rewritten.setOperand(8, gradX);
  rewritten.setOperand(9, gradY);
  m_builder.rewriteOp(sample, std::move(rewritten));
}

void DerivativePass::applyHoists() {
  using Entry = std::pair<SsaDef, SsaDef>;

  util::small_vector<Entry, 1024> list;

  for (const auto& entry : m_hoistTargets)
    list.push_back(entry);

  // Every chain op not already available in its target block, each behind
  // all of its users, so that copying backwards makes operands first.
  for (uint32_t e = 0; e < list.size(); e++) {
    // Taken by value, since the push_back below can move the list's storage.
    auto [def, block] = list[e];
    const Op& op = m_builder.getOp(def);

    for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
      SsaDef operand = op.getOperandDef(i);

      if (uint16_t(m_builder.getOp(operand).getOpCode()) <= FirstCodeOpCode)
        continue;

      SsaDef home = findBlock(operand);

      if (home && m_dominance->blockDominates(home, block))
        continue;

      Entry entry = { operand, block };

      // Only entries from e on count. With the list x, y where y uses x, x is appended again
      // behind y; the backward pass copies that one first, then y, and skips the leading x.
      if (std::find(list.begin() + e, list.end(), entry) == list.end())
        list.push_back(entry);
    }
  }

  // Keyed by op and block, so an op needed in two target blocks gets a copy in each.
  std::map<Entry, SsaDef> copies;

  for (uint32_t e = list.size(); e-- > 0; ) {
    auto [def, block] = list[e];

    if (copies.count(list[e]))
      continue;

    Op copy = m_builder.getOp(def);

    // An operand without a copy for this block is already available there and stays as it is.
    for (uint32_t i = 0; i < copy.getFirstLiteralOperandIndex(); i++) {
      auto found = copies.find({ copy.getOperandDef(i), block });
      if (found != copies.end())
        copy.setOperand(i, found->second);
    }

    copies.emplace(list[e], m_builder.addBefore(m_dominance->getBlockTerminator(block), std::move(copy)));
  }

  // Waits until every copy exists, because the lookups above go by the original defs. Operands
  // copied along the way keep their originals for other users.
  for (const auto& entry : m_hoistTargets)
    m_builder.rewriteDef(entry.first, copies.at(entry));
}

}
