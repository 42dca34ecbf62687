#include "irkit/passes/descriptor_phi_pass.h"

namespace irkit::ir {

std::string DescriptorPhiPass::getDebugName(SsaDef def) const {
  for (SsaDef use : m_builder.getUses(def)) {
    const Op& user = m_builder.getOp(use);

    if (user.getOpCode() == OpCode::DebugName)
      return user.getLiteralString(user.getFirstLiteralOperandIndex());
  }

  return std::string();
}

SsaDef DescriptorPhiPass::convertToUnsignedIndex(SsaDef index, BasicType type, BasicType wide, SsaDef ref) {
  ScalarType scalar = type.getBaseType();

  if (scalar == wide.getBaseType())
    return index;

  if (type.byteSize() == wide.byteSize())
    return m_builder.addBefore(ref, Op::Cast(Type(wide), index));

  // A narrow signed value is reinterpreted first, so that it widens by
  // zero extension and keeps every value of its width apart.
  if (scalar == ScalarType::I8 || scalar == ScalarType::I16) {
    ScalarType unsignedScalar = scalar == ScalarType::I8 ? ScalarType::U8 : ScalarType::U16;
    index = m_builder.addBefore(ref, Op::Cast(Type(unsignedScalar), index));
  }

  return m_builder.addBefore(ref, Op::ConvertItoI(Type(wide), index));
}

void DescriptorPhiPass::rewriteCandidate(const Candidate& gathered) {
  // Values replaced by earlier rewrites are read through their new values.
  Candidate c = resolveCandidate(gathered);
  SsaDef ref = getHeaderTerminator(c.header);
  uint32_t count = uint32_t(c.end) - uint32_t(c.first);

  bool hasFallback = false;

  for (SsaDef fallback : c.fallbacks)
    hasFallback = hasFallback || bool(fallback);

  // The declaration of value first, moved to the register that value
  // reads: an element of an array lies past the array's own register.
  Op declaration = m_builder.getOp(c.declaration);
  declaration.setOperand(2, uint64_t(c.baseRegister));
  declaration.setOperand(3, uint64_t(count));
  SsaDef newDecl = m_builder.add(declaration);

  std::string name = getDebugName(c.declaration);

  if (!name.empty())
    m_builder.add(Op::DebugName(newDecl, name.c_str()));

  SsaDef index = c.selector;
  const Type& selectorType = m_builder.getOp(c.selector).getType();
  BasicType selectorBase = selectorType.isVoidType() ? BasicType() : selectorType.getBaseType(0);

  // The rebase constant keeps the selector's own type and width, in the
  // form its constants take, so a negative 64-bit first value is
  // subtracted whole.
  if (c.first) {
    SsaDef first = m_builder.add(Op(OpCode::Constant, Type(selectorBase)).addOperand(c.first));
    index = m_builder.addBefore(ref, Op::ISub(Type(selectorBase), index, first));
  }

  // The range test and the clamp see the whole rebased selector: a 64-bit
  // value that differs from a covered one by a multiple of 2^32 lies
  // outside the range, so only the clamped index is narrowed.
  BasicType u32 = BasicType(ScalarType::U32);
  BasicType wide = selectorBase.byteSize() == 8u ? BasicType(ScalarType::U64) : u32;
  index = convertToUnsignedIndex(index, selectorBase, wide, ref);

  SsaDef inRange;

  if (hasFallback) {
    SsaDef limit = m_builder.add(Op(OpCode::Constant, Type(wide)).addOperand(uint64_t(count)));
    inRange = m_builder.addBefore(ref, Op::ULt(Type(ScalarType::Bool), index, limit));
  }

  SsaDef last = m_builder.add(Op(OpCode::Constant, Type(wide)).addOperand(uint64_t(count - 1u)));
  index = m_builder.addBefore(ref, Op::UMin(Type(wide), index, last));

  if (wide != u32)
    index = m_builder.addBefore(ref, Op::ConvertItoI(Type(u32), index));

  Op descriptorLoad = Op::DescriptorLoad(Type(ScalarType::Srv), newDecl, index);
  descriptorLoad.setFlags(OpFlag::InBounds);

  // The analysis knows the selector as gathered; a replaced phi's new
  // value is newer than it and would read as uniform.
  if (gathered.selector) {
    Scope scope = m_divergence->getUniformScope(gathered.selector);

    if (scope == Scope::Thread || scope == Scope::Quad)
      descriptorLoad.setFlags(OpFlag::NonUniform);
  }

  SsaDef descriptor = m_builder.addBefore(ref, descriptorLoad);

  Op accessOp = c.access;
  accessOp.setOperand(0, descriptor);
  SsaDef access = m_builder.addBefore(ref, accessOp);

  const Type& accessType = c.access.getType();
  Type componentType = accessType;
  SsaDef values[4] = { };
  Type phiTypes[4] = { componentType, componentType, componentType, componentType };

  if (!accessType.isArrayType() && (accessType.getStructMemberCount() == 0u
   || (accessType.getStructMemberCount() == 1u && !accessType.getBaseType(0).isVector()))) {
    values[0] = access;
  } else {
    componentType = accessType.getSubType(0);

    // A phi of the whole vector takes the access itself; extracting its
    // first component would leave a phi's worth of data behind.
    for (uint32_t k = 0; k < 4; k++) {
      if (c.phis[k] && m_builder.getOp(c.phis[k]).getType() == accessType) {
        values[k] = access;
        phiTypes[k] = accessType;
      } else if (c.phis[k]) {
        phiTypes[k] = componentType;
        values[k] = m_builder.addBefore(ref,
          Op::CompositeExtract(componentType, access, m_builder.makeConstantU32(k)));
      }
    }
  }

  for (uint32_t k = 0; k < 4; k++) {
    if (!c.phis[k] || !values[k])
      continue;

    SsaDef value = values[k];
    Type phiType = m_builder.getOp(c.phis[k]).getType();

    if (phiType != phiTypes[k])
      value = m_builder.addBefore(ref, Op::Cast(phiType, value));

    if (c.fallbacks[k])
      value = m_builder.addBefore(ref, Op::Select(phiType, inRange, value, c.fallbacks[k]));

    m_builder.rewriteDef(c.phis[k], value);
    m_replaced[c.phis[k]] = value;
  }
}

}
