/*
 * Sets up the pass from the program's entry point and provides lookups for the other steps. The
 * constructor records the first entry point and its stage, and findIoBySemantic uses that stage to
 * turn a semantic into an IO key. The free functions classify declarations and read ops by opcode,
 * type and operands.
 */
#include "irkit/passes/io/io_pass.h"

namespace irkit::ir {

IoPass::IoPass(Builder& builder) : m_builder(builder) {
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::EntryPoint)
      continue;
    m_entryPoint = op.getDef();
    uint32_t count = op.getOperandCount();
    m_stage = count ? ShaderStage(op.getOperand(count - 1u).getValue()) : ShaderStage(0);
    break;
  }
}

// Returns the key of the first declaration in program order whose semantic matches. Names compare
// without regard to ASCII case, and `stream` counts for outputs only. Without a match the result
// is a default KeyLookup.
IoMap::KeyLookup IoPass::findIoBySemantic(const std::string& name, uint32_t index, bool output,
    uint32_t stream) const {
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::Semantic)
      continue;
    const Op& target = m_builder.getOp(op.getOperandDef(0));
    bool isOutput = target.getOpCode() == OpCode::DclOutput || target.getOpCode() == OpCode::DclOutputBuiltIn;
    bool isInput = target.getOpCode() == OpCode::DclInput || target.getOpCode() == OpCode::DclInputBuiltIn;
    if (output ? !isOutput : !isInput)
      continue;
    if (uint32_t(op.getOperand(1).getValue()) != index || !equalIgnoringAsciiCase(op.getLiteralString(2), name))
      continue;
    if (output && getOutputStream(target) != stream)
      continue;
    return IoMap::KeyLookup { computeDeclarationIoKey(m_stage, target), true };
  }
  return IoMap::KeyLookup();
}

uint32_t getOutputStream(const Op& declaration) {
  // A built-in output has its stream at operand 2, a plain one at operand 3, behind location and
  // component.
  return uint32_t(declaration.getOperand(declaration.getOpCode() == OpCode::DclOutputBuiltIn ? 2u : 3u).getValue());
}

bool isInputReadOpCode(OpCode opCode) {
  return opCode == OpCode::InputLoad || opCode == OpCode::InterpolateAtCentroid
      || opCode == OpCode::InterpolateAtSample || opCode == OpCode::InterpolateAtOffset;
}

bool isVectorOrArrayBuiltInInput(const Op& declaration) {
  const Type& type = declaration.getType();
  // Exactly one struct member with two or more components counts as a vector; an array type can
  // qualify only through the built-in test below.
  if (!type.isArrayType() && type.getStructMemberCount() <= 1u && type.getStructMemberCount()
      && type.getBaseType(0).getVectorSize() >= 2u)
    return true;
  return declaration.getOpCode() == OpCode::DclInputBuiltIn && declaration.getOperandCount() >= 2u
      && isArrayBuiltIn(BuiltIn(declaration.getOperand(1).getValue()));
}

}
