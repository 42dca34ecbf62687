// Applies a finished layout to the IR: every access of the declaration,
// also through its descriptors, then the declaration's own Type. A constant
// array is rebuilt with literals in the new layout, since equal constants
// are shared and cannot be retyped in place.

#include "irkit/passes/resource_type/resource_type_pass.h"

#include "irkit/ir/constant_conversion.h"

namespace irkit::ir {

void ResourceTypePass::rewriteAccesses(SsaDef def, const ResourceInfo& info) {
  util::small_vector<SsaDef, 256> users;
  m_builder.getUses(def, users);
  for (SsaDef user : users) {
    const Op& access = m_builder.getOp(user);
    // A user that names the def twice is visited twice; the first visit
    // already rewrote (or freed) it.
    if (access.getOperandDef(0) != def)
      continue;
    switch (access.getOpCode()) {
      case OpCode::LdsAtomic:
      case OpCode::BufferAtomic:
        rewriteAtomic(user, info);
        break;
      case OpCode::ScratchLoad:
      case OpCode::LdsLoad:
      case OpCode::BufferLoad:
      case OpCode::ConstantLoad:
        rewriteLoad(user, info);
        break;
      case OpCode::ScratchStore:
      case OpCode::LdsStore:
      case OpCode::BufferStore:
        rewriteStore(user, info);
        break;
      case OpCode::DescriptorLoad:
        rewriteAccesses(user, info);
        break;
      default:
        break;
    }
  }
}

void ResourceTypePass::rewriteDeclaration(SsaDef declaration, const ResourceInfo& info) {
  rewriteAccesses(declaration, info);

  const Op& old = m_builder.getOp(declaration);
  if (old.getOpCode() != OpCode::Constant) {
    Op retyped = old;
    retyped.setType(info.inferredType);
    m_builder.rewriteOp(declaration, std::move(retyped));
    return;
  }

  const Type& type = info.inferredType;
  uint32_t elements = 1;
  if (info.inferredOuterDims) {
    if (type.getDimensionCount() < info.inferredOuterDims) {
      elements = 0;
    } else {
      for (uint32_t i = type.getDimensionCount() - info.inferredOuterDims; i < type.getDimensionCount(); i++)
        elements *= type.getArraySize(i);
    }
  }

  Op constant(OpCode::Constant, type);
  uint32_t dwordCount = info.dwords.size();
  for (uint32_t e = 0; e < elements; e++) {
    for (uint32_t j = 0; j < dwordCount; j++) {
      ScalarType target = info.dwords[j].scalarType;
      if (target == ScalarType::Void)
        continue;
      uint32_t t = e * dwordCount + j;
      uint64_t literal = t < old.getOperandCount() ? old.getOperand(t).getValue() : 0u;
      ScalarType source = old.getType().resolveFlattenedScalarType(t);
      if (source != target) {
        Op single(OpCode::Constant, Type(source));
        single.addOperand(literal);
        Op converted = consumeConstantAs(single, BasicType(target));
        literal = converted.getOperandCount() ? converted.getOperand(0).getValue() : 0u;
      }
      constant.addOperand(literal);
    }
  }
  m_builder.rewriteDef(declaration, m_builder.add(std::move(constant)));
}

}
