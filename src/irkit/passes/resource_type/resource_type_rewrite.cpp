// Moves one load, store or atomic onto the inferred layout. The value that
// flows between the access and the rest of the shader keeps its shape and
// passes through ConsumeAs, which the resolve sweep folds afterwards.

#include "irkit/passes/resource_type/resource_type_pass.h"
#include "irkit/passes/resource_type/resource_type_helpers.h"

namespace irkit::ir {

using namespace resource_type;

namespace {

// Copies of an access with the address, and optionally the value, replaced;
// an access without those operands keeps its shape.
Op withOperand(Op op, uint32_t index, SsaDef def) {
  if (index < op.getOperandCount())
    op.setOperand(index, def);
  return op;
}

}

SsaDef ResourceTypePass::consumeValueAs(SsaDef value, ScalarType target) {
  const Op& op = m_builder.getOp(value);
  Type type = op.getType();
  if (isSparseFeedbackAccess(op)) {
    SsaDef code = m_builder.add(Op::CompositeExtract(type.getSubType(0), value, m_builder.makeConstantU32(0)));
    SsaDef data = m_builder.add(Op::CompositeExtract(type.getSubType(1), value, m_builder.makeConstantU32(1)));
    SsaDef converted = consumeValueAs(data, target);
    Type result;
    result.addStructMember(getLeadingMember(m_builder.getOp(code).getType()));
    result.addStructMember(getLeadingMember(m_builder.getOp(converted).getType()));
    return m_builder.add(Op::CompositeConstruct(result, code, converted));
  }

  if (type.isVectorType()) {
    uint32_t count = type.getBaseType(0).getVectorSize();
    Op construct(OpCode::CompositeConstruct, Type(BasicType(target, count)));
    if (target != ScalarType::Void) {
      Type component(type.getBaseType(0).getBaseType());
      for (uint32_t k = 0; k < count; k++) {
        SsaDef extract = m_builder.add(Op::CompositeExtract(component, value, m_builder.makeConstantU32(k)));
        construct.addOperand(m_builder.add(Op::ConsumeAs(Type(target), extract)));
      }
    }
    return m_builder.add(std::move(construct));
  }
  return m_builder.add(Op::ConsumeAs(Type(target), value));
}

void ResourceTypePass::rewriteLoad(SsaDef load, const ResourceInfo& info) {
  const Op& old = m_builder.getOp(load);
  SsaDef address = old.getOperandDef(1);
  m_builder.setCursor(load);
  ScalarType scalar = getScalarTypeAt(info, address);

  bool sparse = isSparseFeedbackAccess(old);
  const Type& oldType = old.getType();
  Type type;
  uint32_t valueMember = sparse ? 1u : 0u;
  if (sparse && oldType.getStructMemberCount())
    type.addStructMember(oldType.getBaseType(0));
  uint32_t count = valueMember < oldType.getStructMemberCount() ? oldType.getBaseType(valueMember).getVectorSize() : 0u;
  type.addStructMember(BasicType(scalar, count ? count : 1u));
  // Users go on reading the type the old load gave them: the unknown type
  // for an untyped load, which the resolve sweep folds into their
  // ConsumeAs, and a typed load's own type, which typed users need.
  ScalarType valueType = count ? oldType.getBaseType(valueMember).getBaseType() : ScalarType::Unknown;

  Op replacement = old;
  replacement.setType(std::move(type));
  replacement = withOperand(std::move(replacement), 1, rewriteAddress(info, address, count));
  SsaDef added = m_builder.add(std::move(replacement));
  SsaDef value = consumeValueAs(added, valueType);
  m_builder.rewriteDef(load, value);
}

void ResourceTypePass::rewriteStore(SsaDef store, const ResourceInfo& info) {
  const Op& old = m_builder.getOp(store);
  SsaDef address = old.getOperandDef(1);
  SsaDef value = old.getOperandDef(2);
  m_builder.setCursor(m_builder.getPrevDef(store));
  ScalarType scalar = getScalarTypeAt(info, address);

  SsaDef converted = consumeValueAs(value, scalar);
  const Type& convertedType = m_builder.getOp(converted).getType();
  uint32_t count = convertedType.getStructMemberCount() ? convertedType.getBaseType(0).getVectorSize() : 0u;
  SsaDef newAddress = rewriteAddress(info, address, count);

  Op replacement = withOperand(m_builder.getOp(store), 1, newAddress);
  m_builder.rewriteOp(store, withOperand(std::move(replacement), 2, converted));
}

void ResourceTypePass::rewriteAtomic(SsaDef atomic, const ResourceInfo& info) {
  SsaDef address = m_builder.getOp(atomic).getOperandDef(1);
  m_builder.setCursor(m_builder.getPrevDef(atomic));
  SsaDef newAddress = rewriteAddress(info, address, 1);
  m_builder.rewriteOp(atomic, withOperand(m_builder.getOp(atomic), 1, newAddress));
}

}
