// Functions, calls, blocks and their terminators. The IR arrives in block
// form, each block's Label naming the merge (and continue) block of the
// construct it heads, so the structured-merge instruction of SPIR-V comes
// straight from the Label of the block being closed.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;

// Walks the operands twice because OpFunction needs the id of a function type that lists all
// parameter types, while the OpFunctionParameter instructions may only follow OpFunction. The
// first pass checks and collects the types, the second hands out the ids.
void SpirvBuilder::emitFunction(const ir::Op& op) {
  uint32_t id = getIdForDef(op.getDef());
  emitDebugName(op.getDef(), id);

  SpirvFunctionTypeKey key = { .returnType = op.getType(), .parameterTypes = { } };
  for (uint32_t i = 0; i < op.getOperandCount(); i++) {
    const ir::Op& parameter = m_builder.getOperandOp(op, i);
    if (parameter.getOpCode() != OpCode::DclParam)
      fail("Function parameter ", i, " is not a DclParam");
    if (parameter.getType().isVoidType())
      fail("Function parameter ", i, " of type void");
    key.parameterTypes.push_back(parameter.getType());
  }

  uint32_t functionTypeId = getFunctionTypeId(key);
  pushInstruction(m_code, spv::Op::OpFunction, getTypeId(op.getType()), id,
    spv::FunctionControlMask::MaskNone, functionTypeId);

  for (uint32_t i = 0; i < op.getOperandCount(); i++) {
    const ir::Op& parameter = m_builder.getOperandOp(op, i);
    // A fresh id instead of getIdForDef: a DclParam may be named by several functions, and SPIR-V
    // wants a separate id in each. Lookups therefore need both the function and the parameter, as
    // the key below does.
    uint32_t parameterId = allocateId();
    emitDebugName(parameter.getDef(), parameterId);
    pushInstruction(m_code, spv::Op::OpFunctionParameter, getTypeId(parameter.getType()), parameterId);

    SpirvParameterKey parameterKey = { .function = op.getDef(), .parameter = parameter.getDef() };
    m_functionParameterIds.try_emplace(parameterKey, parameterId);
  }
}

void SpirvBuilder::emitFunctionCall(const ir::Op& op) {
  if (!op.getOperandDef(0))
    fail("FunctionCall without a function");

  uint32_t id = getIdForDef(op.getDef());

  SpirvOperandWords operands;
  operands.push_back(getTypeId(op.getType()));
  operands.push_back(id);
  // Operand 0 is the callee and the rest are its arguments, already in the order OpFunctionCall
  // takes them.
  for (uint32_t i = 0; i < op.getOperandCount(); i++)
    operands.push_back(getIdForDef(op.getOperandDef(i)));
  emitCode(spv::Op::OpFunctionCall, operands);

  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitLabel(const ir::Op& op) {
  // Held until the terminator, which may read the merge targets from it and then resets it so that
  // they cannot carry over into the next block.
  m_currentBlockLabel = op;
  pushInstruction(m_code, spv::Op::OpLabel, getIdForDef(op.getDef()));
}

void SpirvBuilder::emitStructuredMerge() {
  // The reference operands of the Label decide; its Construct literal is
  // not consulted.
  uint32_t references = m_currentBlockLabel.getFirstLiteralOperandIndex();

  // The index of the first literal equals the number of block references before it. A Label with
  // only a merge block gives 1 and heads a selection; with merge and continue blocks it gives 2
  // and heads a loop; 0 writes nothing.
  if (references == 1u) {
    pushInstruction(m_code, spv::Op::OpSelectionMerge,
      getIdForDef(m_currentBlockLabel.getOperandDef(0)), spv::SelectionControlMask::MaskNone);
  } else if (references >= 2u) {
    pushInstruction(m_code, spv::Op::OpLoopMerge,
      getIdForDef(m_currentBlockLabel.getOperandDef(0)),
      getIdForDef(m_currentBlockLabel.getOperandDef(1)), spv::LoopControlMask::MaskNone);
  }
}

void SpirvBuilder::emitBranch(const ir::Op& op) {
  // SPIR-V wants the merge instruction directly before the terminator, so nothing may be emitted
  // between these two calls.
  emitStructuredMerge();
  pushInstruction(m_code, spv::Op::OpBranch, getIdForDef(op.getOperandDef(0)));
  m_currentBlockLabel = ir::Op();
}

void SpirvBuilder::emitBranchConditional(const ir::Op& op) {
  emitStructuredMerge();
  pushInstruction(m_code, spv::Op::OpBranchConditional, getIdForDef(op.getOperandDef(0)),
    getIdForDef(op.getOperandDef(1)), getIdForDef(op.getOperandDef(2)));
  m_currentBlockLabel = ir::Op();
}

void SpirvBuilder::emitSwitch(const ir::Op& op) {
  const ir::Op& selector = m_builder.getOperandOp(op, 0);
  // The void test comes first so that the base type is only inspected when there is one.
  bool wideSelector = !selector.getType().isVoidType()
    && ir::scalarByteSize(selector.getType().getBaseType(0).getBaseType()) == 8u;

  SpirvOperandWords operands;
  operands.push_back(getIdForDef(op.getOperandDef(0)));
  operands.push_back(getIdForDef(op.getOperandDef(1)));

  // Operands 0 and 1 are the selector and the default block, then come pairs of value and target.
  // With six operands the loop runs for i = 2 and i = 4, which are cases 0 and 1.
  for (uint32_t i = 2; i + 1u < op.getOperandCount(); i += 2) {
    // A case value that is not a compile-time constant has no literal.
    const ir::Op& value = m_builder.getOperandOp(op, i);
    if (value.getOpCode() != OpCode::Constant || !value.getOperandCount())
      fail("Switch case ", (i - 2u) / 2u, " is not a Constant");

    // Case literals are as wide as the selector.
    uint64_t literal = value.getOperand(0).getValue();
    // Low word first: with a 64-bit selector, 0x100000002 is written as 2, then 1. A missing or
    // extra word would shift every operand after it.
    operands.push_back(uint32_t(literal));
    if (wideSelector)
      operands.push_back(uint32_t(literal >> 32));
    operands.push_back(getIdForDef(op.getOperandDef(i + 1u)));
  }

  emitStructuredMerge();
  emitCode(spv::Op::OpSwitch, operands);
  m_currentBlockLabel = ir::Op();
}

void SpirvBuilder::emitUnreachable(const ir::Op& op) {
  pushInstruction(m_code, spv::Op::OpUnreachable);
  m_currentBlockLabel = ir::Op();
}

void SpirvBuilder::emitReturn(const ir::Op& op) {
  // An array type counts as a value here, even where isVoidType holds for it.
  if (op.getType().isVoidType() && !op.getType().isArrayType()) {
    pushInstruction(m_code, spv::Op::OpReturn);
  } else {
    if (!op.getOperandDef(0))
      fail("Return of a value without the value");
    pushInstruction(m_code, spv::Op::OpReturnValue, getIdForDef(op.getOperandDef(0)));
  }
  m_currentBlockLabel = ir::Op();
}

void SpirvBuilder::emitPhi(const ir::Op& op) {
  uint32_t id = getIdForDef(op.getDef());

  SpirvOperandWords operands;
  operands.push_back(getTypeId(op.getType()));
  operands.push_back(id);

  // The IR pairs name the block first, SPIR-V the value.
  for (uint32_t i = 0; i + 1u < op.getOperandCount(); i += 2) {
    // The IR's (blockA, x, blockB, y) becomes x, blockA, y, blockB. In a loop header a value may
    // be defined further down, so getIdForDef must give the same id before and after the
    // definition is written.
    operands.push_back(getIdForDef(op.getOperandDef(i + 1u)));
    operands.push_back(getIdForDef(op.getOperandDef(i)));
  }
  emitCode(spv::Op::OpPhi, operands);

  emitDebugName(op.getDef(), id);
}

void SpirvBuilder::emitDrain(const ir::Op& op) {
  // A Drain without a result only keeps its operand alive in the IR.
  if (op.getType().isVoidType() && !op.getType().isArrayType())
    return;

  uint32_t id = getIdForDef(op.getDef());
  // The copy gives the Drain's result an id of its own, separate from that of its operand.
  pushInstruction(m_code, spv::Op::OpCopyObject, getTypeId(op.getType()), id, getIdForDef(op.getOperandDef(0)));
  emitDebugName(op.getDef(), id);
}

}
