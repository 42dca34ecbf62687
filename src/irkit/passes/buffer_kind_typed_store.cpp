// Stores and atomics on a buffer that became a typed u32 buffer: a store
// writes one texel per component with the data in x; an atomic keeps its
// operation and only gets the index in 32-bit elements.

#include "irkit/passes/buffer_kind_pass.h"

namespace irkit::ir {

void BufferKindPass::rewriteTypedStore(SsaDef store, const Type& oldType) {
  Op op = m_builder.getOp(store);
  Type walked = oldType;
  SsaDef index = buildDwordIndex(walked, store, op.getOperandDef(1));

  SsaDef value = op.getOperandDef(2);
  const Type& valueType = m_builder.getOp(value).getType();
  uint32_t components = valueType.isVoidType() ? 0u : valueType.getBaseType(0).getVectorSize();

  Type u32Type(ScalarType::U32);
  SsaDef zero = components ? m_builder.makeConstantU32(0u) : SsaDef();
  for (uint32_t m = 0; m < components; m++) {
    SsaDef address = m_builder.addBefore(store, Op::IAdd(u32Type, index, m_builder.makeConstantU32(m)));
    SsaDef component = extractComponent(store, value, m);
    SsaDef bits = m_builder.addBefore(store, Op::ConsumeAs(u32Type, component));
    SsaDef texel = m_builder.addBefore(store,
      Op::CompositeConstruct(Type(BasicType(ScalarType::U32, 4u)), bits, zero, zero, zero));

    Op write(OpCode::BufferStore, Type());
    write.addOperand(op.getOperandDef(0)).addOperand(address).addOperand(texel).addOperand(uint64_t(0u));
    m_builder.addBefore(store, std::move(write));
  }

  m_builder.remove(store);
}

void BufferKindPass::rewriteTypedAtomic(SsaDef atomic, const Type& oldType) {
  Op op = m_builder.getOp(atomic);
  Type walked = oldType;
  op.setOperand(1u, buildDwordIndex(walked, atomic, op.getOperandDef(1)));
  m_builder.rewriteOp(atomic, std::move(op));
}

}
