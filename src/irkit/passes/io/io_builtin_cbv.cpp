#include "irkit/passes/io/io_pass.h"
#include "irkit/passes/remove_unused_pass.h"

namespace irkit::ir {

namespace {

// Booleans live in the buffer as 32-bit words.
BasicType storedType(BasicType type) {
  return type.getBaseType() == ScalarType::Bool ? BasicType(ScalarType::U32, type.getVectorSize()) : type;
}

Type bufferType(const Type& declared) {
  Type type;
  for (uint32_t i = 0; i < declared.getStructMemberCount(); i++)
    type.addStructMember(storedType(declared.getBaseType(i)));
  for (uint32_t i = 0; i < declared.getDimensionCount(); i++)
    type.addArrayDimension(declared.getArraySize(i));
  return type;
}

}

void IoPass::lowerBuiltInInputToCbv(BuiltIn builtIn, uint32_t registerSpace, uint32_t registerIndex) {
  SsaDef declaration;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclInputBuiltIn
        && BuiltIn(op.getOperand(op.getFirstLiteralOperandIndex()).getValue()) == builtIn) {
      declaration = op.getDef();
      break;
    }
  }
  if (!declaration)
    return;

  const Op input = m_builder.getOp(declaration);
  Op cbv(OpCode::DclCbv, bufferType(input.getType()));
  cbv.addOperand(input.getOperandDef(0)).addOperand(uint64_t(registerSpace)).addOperand(uint64_t(registerIndex))
    .addOperand(uint64_t(1));
  SsaDef buffer = m_builder.add(std::move(cbv));

  util::small_vector<SsaDef, 32> users;
  m_builder.getUses(declaration, users);
  for (SsaDef user : users) {
    const Op op = m_builder.getOp(user);
    if (op.getOpCode() == OpCode::DebugName || op.getOpCode() == OpCode::DebugMemberName) {
      Op copy = op;
      copy.setOperand(0, buffer);
      m_builder.add(std::move(copy));
    } else if (op.getOpCode() == OpCode::InputLoad) {
      BasicType loadedType = op.getType().getStructMemberCount() ? op.getType().getBaseType(0) : BasicType();
      BasicType stored = storedType(loadedType);
      SsaDef descriptor = m_builder.addBefore(user,
        Op::DescriptorLoad(ScalarType::Cbv, buffer, m_builder.makeConstantU32(0)));
      Op load(OpCode::BufferLoad, stored);
      load.addOperand(descriptor).addOperand(op.getOperandDef(1)).addOperand(uint64_t(4));
      SsaDef value = m_builder.addBefore(user, std::move(load));
      if (loadedType.getBaseType() == ScalarType::Bool)
        value = m_builder.addBefore(user, Op::INe(op.getType(), value, m_builder.makeConstantZero(stored)));
      m_builder.rewriteDef(user, value);
    }
  }
  RemoveUnusedPass::runPass(m_builder);
}

}
