#include <bit>

#include "irkit/passes/io/io_pass.h"

namespace irkit::ir {

namespace {

bool needsProducerOutput(BuiltIn builtIn, ShaderStage stage, ShaderStage producerStage) {
  switch (builtIn) {
    case BuiltIn::Position:
      return stage != ShaderStage::Pixel;
    case BuiltIn::ClipDistance:
    case BuiltIn::CullDistance:
    case BuiltIn::TessFactorInner:
    case BuiltIn::TessFactorOuter:
      return true;
    case BuiltIn::PrimitiveId:
      return producerStage != ShaderStage::Vertex && producerStage != ShaderStage::Hull;
    default:
      return false;
  }
}

}

SsaDef IoPass::matchBuiltInInput(ShaderStage producerStage, const IoMap& producerOutputs, SsaDef declaration) {
  const Op& op = m_builder.getOp(declaration);
  SsaDef next = m_builder.getNextDef(declaration);
  IoKey key = computeBuiltInIoKey(op);
  auto builtIn = BuiltIn(op.getOperand(1).getValue());
  if (!needsProducerOutput(builtIn, m_stage, producerStage))
    return next;

  uint32_t produced = 0;
  for (IoKey candidate : producerOutputs.keys) {
    if (candidate.location == key.location && (candidate.mask & key.mask))
      produced = candidate.mask;
  }

  if (produced && produced != key.mask && isArrayBuiltIn(builtIn)) {
    const Type& old = op.getType();
    Type resized;
    if (old.getStructMemberCount())
      resized.addStructMember(old.getBaseType(0));
    resized.addArrayDimension(uint32_t(std::popcount(produced)));
    for (uint32_t i = 1; i < old.getDimensionCount(); i++)
      resized.addArrayDimension(old.getArraySize(i));
    Op copy = op;
    copy.setType(std::move(resized));
    m_builder.rewriteOp(declaration, std::move(copy));
  }

  uint32_t missing = key.mask & ~produced;
  if (!missing)
    return next;
  guardBuiltInInputReads(declaration, uint32_t(std::countr_zero(missing)));
  if (produced)
    return next;

  util::small_vector<SsaDef, 256> users;
  m_builder.getUses(declaration, users);
  for (SsaDef user : users)
    m_builder.remove(user);
  return m_builder.remove(declaration);
}

// A read without index takes the whole declaration and has no element to
// test, so it stays as it is.
void IoPass::guardBuiltInInputReads(SsaDef declaration, uint32_t firstMissing) {
  util::small_vector<SsaDef, 256> users;
  m_builder.getUses(declaration, users);
  for (SsaDef user : users) {
    const Op read = m_builder.getOp(user);
    if (!isInputReadOpCode(read.getOpCode()))
      continue;
    if (!firstMissing) {
      m_builder.rewriteDef(user, m_builder.makeConstantZero(read.getType()));
      continue;
    }
    SsaDef x = read.getOperandDef(1);
    if (!x)
      continue;
    const Type& indexType = m_builder.getOp(x).getType();
    SsaDef element = x;
    if (!indexType.isScalarType()) {
      uint32_t last = indexType.computeTopLevelMemberCount() - 1u;
      element = m_builder.addBefore(user, Op::CompositeExtract(indexType.getBaseType(0).getBaseType(), x,
        m_builder.makeConstantU32(last)));
    }
    SsaDef inRange = m_builder.addBefore(user, Op::ULt(ScalarType::Bool, element,
      m_builder.makeConstantU32(firstMissing)));
    SsaDef safe = m_builder.addBefore(user, Op::Select(indexType, inRange, x, m_builder.makeConstantZero(indexType)));
    Op guarded(read.getOpCode(), read.getType());
    guarded.addOperand(read.getOperandDef(0)).addOperand(safe);
    for (uint32_t i = 2; i < read.getOperandCount(); i++)
      guarded.addOperand(read.getOperand(i));
    SsaDef loaded = m_builder.addBefore(user, std::move(guarded));
    m_builder.rewriteOp(user, Op::Select(read.getType(), inRange, loaded, m_builder.makeConstantZero(read.getType())));
  }
}

}
