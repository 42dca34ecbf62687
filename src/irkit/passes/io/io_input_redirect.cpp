#include "irkit/passes/io/io_pass.h"

namespace irkit::ir {

namespace {

// Whether a read with index x reads the component; a computed component
// index never does.
bool readsComponent(const Builder& builder, SsaDef x, bool vector, uint32_t component) {
  if (!x || !vector)
    return true;
  const Op& index = builder.getOp(x);
  if (index.getOpCode() == OpCode::Constant) {
    uint32_t count = index.getOperandCount();
    return count && uint32_t(index.getOperand(count - 1u).getValue()) == component;
  }
  if (index.getOpCode() == OpCode::CompositeConstruct) {
    uint32_t count = index.getOperandCount();
    const Op& last = builder.getOp(index.getOperandDef(count ? count - 1u : 0u));
    return count && last.getOpCode() == OpCode::Constant && uint32_t(last.getOperand(0).getValue()) == component;
  }
  return false;
}

}

void IoPass::redirectInputComponent(const Op& declaration, uint32_t component, SsaDef source, SsaDef sourceIndex) {
  util::small_vector<SsaDef, 256> users;
  m_builder.getUses(declaration.getDef(), users);
  const Type& declared = declaration.getType();
  bool vector = declared.getStructMemberCount() && declared.getBaseType(0).isVector();

  for (SsaDef user : users) {
    const Op read = m_builder.getOp(user);
    if (!isInputReadOpCode(read.getOpCode()))
      continue;
    SsaDef x = read.getOperandCount() >= 2u ? read.getOperandDef(1) : SsaDef();
    if (!readsComponent(m_builder, x, vector, component))
      continue;
    if (!source) {
      m_builder.rewriteDef(user, m_builder.makeConstantZero(read.getType()));
      continue;
    }

    util::small_vector<SsaDef, 4> elements;
    ScalarType indexScalar = ScalarType::U32;
    if (x) {
      const Type& indexType = m_builder.getOp(x).getType();
      indexScalar = indexType.getStructMemberCount() ? indexType.getBaseType(0).getBaseType() : ScalarType::U32;
      uint32_t count = indexType.computeTopLevelMemberCount();
      if (indexType.isScalarType()) {
        if (!vector)
          elements.push_back(x);
      } else {
        uint32_t kept = vector ? count - 1u : count;
        for (uint32_t j = 0; j < kept; j++)
          elements.push_back(m_builder.addBefore(user, Op::CompositeExtract(indexScalar, x, m_builder.makeConstantU32(j))));
      }
    }
    if (sourceIndex)
      elements.push_back(sourceIndex);

    SsaDef index;
    if (elements.size() == 1u) {
      index = elements[0];
    } else if (elements.size() >= 2u) {
      Op construct(OpCode::CompositeConstruct, BasicType(indexScalar, elements.size()));
      for (SsaDef element : elements)
        construct.addOperand(element);
      index = m_builder.addBefore(user, std::move(construct));
    }

    const Type& sourceType = m_builder.getOp(source).getType();
    Type type = sourceType.getStructMemberCount() ? Type(sourceType.getBaseType(0).getBaseType()) : Type();
    Op rewritten(read.getOpCode(), type);
    rewritten.setFlags(read.getFlags());
    rewritten.addOperand(source).addOperand(index);
    for (uint32_t i = 2; i < read.getOperandCount(); i++)
      rewritten.addOperand(read.getOperand(i));

    if (rewritten.getType() == read.getType()) {
      m_builder.rewriteOp(user, std::move(rewritten));
    } else {
      SsaDef loaded = m_builder.addBefore(user, std::move(rewritten));
      m_builder.rewriteOp(user, Op::Cast(read.getType(), loaded));
    }
  }
}

}
