/*
 * Widens pixel shader outputs to four components and fills the components missing from the written
 * mask with zero. The mask is gathered first, while the stores still have their original form;
 * then a narrower declaration is rewritten together with its vector and scalar accesses; finally
 * zero stores go in before the returns of the entry function. An output that already has four
 * components skips the middle step.
 */
#include "irkit/passes/io/io_pass.h"

namespace irkit::ir {

namespace {

// The first component an output access covers: its constant index, or 0.
uint32_t firstComponent(const Builder& builder, const Op& access) {
  const Op& index = builder.getOp(access.getOperandDef(1));
  return index.getOpCode() == OpCode::Constant ? uint32_t(index.getOperand(0).getValue()) % 32u : 0u;
}

BasicType firstBasicType(const Type& type) {
  return type.getStructMemberCount() ? type.getBaseType(0) : BasicType();
}

}

void IoPass::widenPixelOutputs() {
  util::small_vector<SsaDef, 8> outputs;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclOutput)
      outputs.push_back(op.getDef());
  }
  for (SsaDef output : outputs)
    widenPixelOutput(output);
}

uint8_t IoPass::computeWrittenComponentMask(SsaDef declaration) const {
  uint32_t mask = 0;
  for (SsaDef use : m_builder.getUses(declaration)) {
    const Op& store = m_builder.getOp(use);
    if (store.getOpCode() != OpCode::OutputStore)
      continue;
    uint32_t size = firstBasicType(m_builder.getOp(store.getOperandDef(2)).getType()).getVectorSize();
    // A two-component store at index 1 gives 0b11 << 1 = 0b110, that is components 1 and 2.
    mask |= ((1u << size) - 1u) << firstComponent(m_builder, store);
  }
  return uint8_t(mask);
}

// Vector accesses with a constant index c cover components c to c + k - 1,
// so a store to .yz keeps writing .yz once split.
void IoPass::widenPixelOutput(SsaDef declaration) {
  uint8_t written = computeWrittenComponentMask(declaration);
  // A three-component output written in full gives 0x7, so it goes on and has component 3 filled;
  // an output without stores gives 0 and has all four filled.
  if (written == 0xfu)
    return;
  const Op& output = m_builder.getOp(declaration);
  BasicType basic = firstBasicType(output.getType());
  ScalarType scalar = basic.getBaseType();
  if (basic.isVoid())
    return;

  if (basic.getVectorSize() != 4u) {
    bool wasScalar = !basic.isVector();
    Op widened = output;
    widened.setType(BasicType(scalar, 4));
    m_builder.rewriteOp(declaration, std::move(widened));

    util::small_vector<SsaDef, 64> users;
    m_builder.getUses(declaration, users);
    for (SsaDef user : users) {
      const Op access = m_builder.getOp(user);
      uint32_t first = firstComponent(m_builder, access);
      if (access.getOpCode() == OpCode::OutputLoad) {
        if (access.getType().isVectorType()) {
          uint32_t k = access.getType().getBaseType(0).getVectorSize();
          // The vector load is rebuilt from scalar loads: two components at index 1 become loads
          // of components 1 and 2, joined again in the old type, so the users of the result need
          // no change.
          Op construct(OpCode::CompositeConstruct, access.getType());
          for (uint32_t i = 0; i < k; i++)
            construct.addOperand(m_builder.addBefore(user, Op::OutputLoad(access.getType().getBaseType(0).getBaseType(),
              declaration, m_builder.makeConstantU32(first + i))));
          m_builder.rewriteOp(user, std::move(construct));
        } else if (wasScalar) {
          // An access to a scalar output needs no index, but the vector that replaces it does.
          // Scalar accesses to a former vector already carry one and stay as they are.
          m_builder.rewriteOp(user, Op::OutputLoad(access.getType(), declaration, m_builder.makeConstantU32(0)));
        }
      } else if (access.getOpCode() == OpCode::OutputStore) {
        SsaDef value = access.getOperandDef(2);
        const Type& valueType = m_builder.getOp(value).getType();
        if (valueType.isVectorType()) {
          BasicType valueBasic = valueType.getBaseType(0);
          for (uint32_t i = 0; i < valueBasic.getVectorSize(); i++) {
            SsaDef part = m_builder.addBefore(user, Op::CompositeExtract(valueBasic.getBaseType(), value,
              m_builder.makeConstantU32(i)));
            m_builder.addBefore(user, Op::OutputStore(declaration, m_builder.makeConstantU32(first + i), part));
          }
          // The scalar stores inserted above take its place; a store has no result that other ops
          // could still need.
          m_builder.remove(user);
        } else if (wasScalar) {
          m_builder.rewriteOp(user, Op::OutputStore(declaration, m_builder.makeConstantU32(0), value));
        }
      }
    }
  }

  SsaDef function = m_builder.getOp(m_entryPoint).getOperandDef(0);
  if (!function)
    return;
  SsaDef zero = m_builder.makeConstantZero(scalar);
  // Only the entry function is scanned, up to its FunctionEnd: a return in another function does
  // not end the shader.
  for (SsaDef def = function; def; def = m_builder.getNextDef(def)) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode == OpCode::FunctionEnd)
      break;
    if (opCode != OpCode::Return)
      continue;
    for (uint32_t i = 0; i < 4u; i++) {
      // With `written` at 0b0011, each return is preceded by zero stores to components 2 and 3.
      if (!(written & (1u << i)))
        m_builder.addBefore(def, Op::OutputStore(declaration, m_builder.makeConstantU32(i), zero));
    }
  }
}

}
