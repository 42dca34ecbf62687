// Value ops that touch no memory: comparisons, logic, float and integer
// arithmetic from two fixed tables (core SPIR-V and GLSL.std.450), the few
// that need an expansion, derivatives, interpolation and composites.

#include "irkit/spirv/spirv_builder.h"

#include <array>
#include <bit>
#include <utility>

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"
#include "irkit/util/half.h"

namespace irkit::spirv {

using ir::OpCode;

namespace {

// The table spans this opcode range. An entry of CoreOpcodes outside it would index past the array
// during constant evaluation, which does not compile, so the bounds must grow along with the list.
constexpr uint32_t CoreTableFirst = uint32_t(OpCode::FEq);
constexpr uint32_t CoreTableLast = uint32_t(OpCode::UMod);

// Every entry is below 256, so the table holds one byte per IR opcode.
constexpr std::pair<OpCode, spv::Op> CoreOpcodes[] = {
  { OpCode::FEq, spv::Op::OpFOrdEqual },
  // The one unordered comparison: true when either side is NaN.
  { OpCode::FNe, spv::Op::OpFUnordNotEqual },
  { OpCode::FLt, spv::Op::OpFOrdLessThan },
  { OpCode::FLe, spv::Op::OpFOrdLessThanEqual },
  { OpCode::FGt, spv::Op::OpFOrdGreaterThan },
  { OpCode::FGe, spv::Op::OpFOrdGreaterThanEqual },
  { OpCode::FIsNan, spv::Op::OpIsNan },
  { OpCode::IEq, spv::Op::OpIEqual },
  { OpCode::INe, spv::Op::OpINotEqual },
  { OpCode::SLt, spv::Op::OpSLessThan },
  { OpCode::SLe, spv::Op::OpSLessThanEqual },
  { OpCode::SGt, spv::Op::OpSGreaterThan },
  { OpCode::SGe, spv::Op::OpSGreaterThanEqual },
  { OpCode::ULt, spv::Op::OpULessThan },
  { OpCode::ULe, spv::Op::OpULessThanEqual },
  { OpCode::UGt, spv::Op::OpUGreaterThan },
  { OpCode::UGe, spv::Op::OpUGreaterThanEqual },
  { OpCode::BAnd, spv::Op::OpLogicalAnd },
  { OpCode::BOr, spv::Op::OpLogicalOr },
  { OpCode::BEq, spv::Op::OpLogicalEqual },
  { OpCode::BNe, spv::Op::OpLogicalNotEqual },
  { OpCode::BNot, spv::Op::OpLogicalNot },
  { OpCode::Select, spv::Op::OpSelect },
  { OpCode::FNeg, spv::Op::OpFNegate },
  { OpCode::FAdd, spv::Op::OpFAdd },
  { OpCode::FSub, spv::Op::OpFSub },
  { OpCode::FMul, spv::Op::OpFMul },
  { OpCode::FDiv, spv::Op::OpFDiv },
  { OpCode::IAnd, spv::Op::OpBitwiseAnd },
  { OpCode::IOr, spv::Op::OpBitwiseOr },
  { OpCode::IXor, spv::Op::OpBitwiseXor },
  { OpCode::INot, spv::Op::OpNot },
  { OpCode::IBitInsert, spv::Op::OpBitFieldInsert },
  { OpCode::UBitExtract, spv::Op::OpBitFieldUExtract },
  { OpCode::SBitExtract, spv::Op::OpBitFieldSExtract },
  { OpCode::IShl, spv::Op::OpShiftLeftLogical },
  { OpCode::SShr, spv::Op::OpShiftRightArithmetic },
  { OpCode::UShr, spv::Op::OpShiftRightLogical },
  { OpCode::IBitCount, spv::Op::OpBitCount },
  { OpCode::IBitReverse, spv::Op::OpBitReverse },
  { OpCode::IAdd, spv::Op::OpIAdd },
  { OpCode::ISub, spv::Op::OpISub },
  { OpCode::INeg, spv::Op::OpSNegate },
  { OpCode::IMul, spv::Op::OpIMul },
  { OpCode::UDiv, spv::Op::OpUDiv },
  { OpCode::UMod, spv::Op::OpUMod },
};

// Opcodes inside the range that have no entry stay 0, which is OpNop in SPIR-V. getCoreOpcode
// hands that on as its sign for no instruction.
constexpr auto CoreTable = [] {
  std::array<uint8_t, CoreTableLast - CoreTableFirst + 1u> table = { };
  // The cast keeps only the low byte: an opcode numbered 400 would silently turn into 144. Such an
  // instruction needs a wider table element first.
  for (auto [opCode, op] : CoreOpcodes)
    table[uint32_t(opCode) - CoreTableFirst] = uint8_t(op);
  return table;
}();

// Gives OpNop both for opcodes outside the range and for gaps within it, so callers have a single
// value to test. The range check must come before the subtraction, which would wrap for smaller
// opcodes.
spv::Op getCoreOpcode(OpCode opCode) {
  auto value = uint32_t(opCode);
  if (value < CoreTableFirst || value > CoreTableLast)
    return spv::Op::OpNop;
  return spv::Op(CoreTable[value - CoreTableFirst]);
}

struct GlslInstruction {
  OpCode opCode;
  uint32_t instruction;
};

// GLSL.std.450 instruction numbers.
constexpr GlslInstruction GlslInstructions[] = {
  { OpCode::ConvertF32toPackedF16, 58 },  // PackHalf2x16
  { OpCode::ConvertPackedF16toF32, 62 },  // UnpackHalf2x16
  { OpCode::FAbs, 4 },                    // FAbs
  { OpCode::FMad, 50 },                   // Fma
  { OpCode::FSqrt, 31 },                  // Sqrt
  { OpCode::FRsq, 32 },                   // InverseSqrt
  { OpCode::FExp2, 29 },                  // Exp2
  { OpCode::FLog2, 30 },                  // Log2
  { OpCode::FFract, 10 },                 // Fract
  // The N forms return the other operand when one is NaN.
  { OpCode::FMin, 79 },                   // NMin
  { OpCode::FMax, 80 },                   // NMax
  { OpCode::FClamp, 81 },                 // NClamp
  { OpCode::FSin, 13 },                   // Sin
  { OpCode::FCos, 14 },                   // Cos
  { OpCode::FPow, 26 },                   // Pow
  { OpCode::FSgn, 6 },                    // FSign
  { OpCode::IFindLsb, 73 },               // FindILsb
  { OpCode::SFindMsb, 74 },               // FindSMsb
  { OpCode::UFindMsb, 75 },               // FindUMsb
  { OpCode::IAbs, 5 },                    // SAbs
  { OpCode::SMin, 39 },                   // SMin
  { OpCode::SMax, 42 },                   // SMax
  { OpCode::SClamp, 45 },                 // SClamp
  { OpCode::UMin, 38 },                   // UMin
  { OpCode::UMax, 41 },                   // UMax
  { OpCode::UClamp, 44 },                 // UClamp
};

// A result of 0 means no entry, which is unambiguous because GLSL.std.450 assigns no instruction
// to number 0.
uint32_t getGlslInstruction(OpCode opCode) {
  for (const GlslInstruction& entry : GlslInstructions) {
    if (entry.opCode == opCode)
      return entry.instruction;
  }
  return 0;
}

// GLSL.std.450 rounding for a RoundMode with exactly one flag.
uint32_t getRoundInstruction(ir::RoundMode mode) {
  // The mode is compared as a whole, so an empty mode or a combination of flags matches no case
  // and yields 0, which emitRound rejects.
  switch (mode) {
    case ir::RoundMode::Zero: return 3;         // Trunc
    case ir::RoundMode::NearestEven: return 2;  // RoundEven
    case ir::RoundMode::NegativeInf: return 8;  // Floor
    case ir::RoundMode::PositiveInf: return 9;  // Ceil
  }
  return 0;
}

// Any opcode without a case is taken for the unsigned multiplication, so callers must pass nothing
// but the extended arithmetic ops.
spv::Op getExtendedOpcode(OpCode opCode) {
  switch (opCode) {
    case OpCode::IAddCarry: return spv::Op::OpIAddCarry;
    case OpCode::ISubBorrow: return spv::Op::OpISubBorrow;
    case OpCode::SMulExtended: return spv::Op::OpSMulExtended;
    default: return spv::Op::OpUMulExtended;
  }
}

}

// Passes the operands on one to one, in IR order, so a table entry only works if the IR op and the
// SPIR-V instruction agree on operand order and every operand is an SSA value. An op with a
// literal operand needs its own method, because the loop would read the literal as a def.
void SpirvBuilder::emitCoreInstruction(const ir::Op& op) {
  spv::Op opcode = getCoreOpcode(op.getOpCode());
  if (opcode == spv::Op::OpNop)
    fail("No core SPIR-V instruction for ", op.getOpCode());

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id };
  for (uint32_t i = 0; i < op.getOperandCount(); i++)
    operands.push_back(getIdForDef(op.getOperandDef(i)));
  emitCode(opcode, operands);

  // The core table also holds integer, logic and comparison ops, so the float mode is applied only
  // after this test.
  if (isFloatModeOp(op))
    decorateFloatMode(op, id, 0);
  emitDebugName(op.getDef(), id);
}

// Works like emitCoreInstruction, except that the operation is named by two extra words, the id of
// the imported instruction set and the number within it. They follow the result id and precede the
// operands.
void SpirvBuilder::emitGlslInstruction(const ir::Op& op) {
  uint32_t instruction = getGlslInstruction(op.getOpCode());
  if (!instruction)
    fail("No GLSL.std.450 instruction for ", op.getOpCode());

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id, getGlslStd450Id(), instruction };
  for (uint32_t i = 0; i < op.getOperandCount(); i++)
    operands.push_back(getIdForDef(op.getOperandDef(i)));
  emitCode(spv::Op::OpExtInst, operands);

  decorateFloatModeIfApplicable(op, id, 0);
  emitDebugName(op.getDef(), id);
}

// The rounding mode is a literal in operand 1 and selects the instruction instead of being passed
// to it. That is why rounding cannot go through emitGlslInstruction, whose loop resolves every
// operand to an id.
void SpirvBuilder::emitRound(const ir::Op& op) {
  auto mode = ir::RoundMode(op.getOperand(1).getValue());
  uint32_t instruction = getRoundInstruction(mode);
  if (!instruction)
    fail("Unsupported rounding mode ", mode);

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpExtInst, getTypeId(op.getType()), id, getGlslStd450Id(), instruction,
    getIdForDef(op.getOperandDef(0)));

  if (isFloatModeOp(op))
    decorateFloatMode(op, id, 0);
  emitDebugName(op.getDef(), id);
}

// SPIR-V has no reciprocal instruction, so this divides a constant one by the operand. The
// constant must have the exact type of the result, since OpFDiv works per component and does not
// widen a scalar.
void SpirvBuilder::emitReciprocal(const ir::Op& op) {
  const ir::Type& type = op.getType();
  // getBaseType(0) below describes the whole type only when there is one member and no array
  // dimension.
  if (type.isArrayType() || type.getStructMemberCount() != 1u)
    fail("Reciprocal of a type that is not a float scalar or vector");

  ir::BasicType basic = type.getBaseType(0);
  // Holds the bit pattern of 1.0 at the width of the type, as IR constants store raw bits: 0x3c00
  // for F16, 0x3f800000 for F32 and 0x3ff0000000000000 for F64.
  uint64_t oneBits = 0;
  switch (basic.getBaseType()) {
    case ir::ScalarType::F16: oneBits = util::f32tof16(1.0f); break;
    case ir::ScalarType::F32: oneBits = std::bit_cast<uint32_t>(1.0f); break;
    case ir::ScalarType::F64: oneBits = std::bit_cast<uint64_t>(1.0); break;
    default: fail("Reciprocal of ", basic, ", which has no float one");
  }

  // A temporary op that is never added to the IR and only carries the literals to
  // defineBasicConstant. A three-component F32 vector gets 0x3f800000 three times.
  ir::Op one(OpCode::Constant, type);
  for (uint32_t i = 0; i < basic.getVectorSize(); i++)
    one.addOperand(oneBits);

  uint32_t literalIndex = 0;
  uint32_t oneId = defineBasicConstant(basic, one, literalIndex);

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpFDiv, getTypeId(type), id, oneId, getIdForDef(op.getOperandDef(0)));

  // AllowRecip goes in as an additional fast-math flag, as the division stands for an op that
  // asked for a reciprocal in the first place.
  decorateFloatModeIfApplicable(op, id, uint32_t(spv::FPFastMathModeMask::AllowRecip));
  emitDebugName(op.getDef(), id);
}

// Emits the instruction into a temporary struct, takes both members out and builds the IR's vector
// from them. Only the last instruction writes the id of the op's def, so users see a plain
// two-component vector.
void SpirvBuilder::emitExtendedArithmetic(const ir::Op& op) {
  const ir::Type& type = op.getType();
  if (!type.isVectorType() || type.getBaseType(0).getVectorSize() != 2u)
    fail(op.getOpCode(), " without a two-component result");

  // SPIR-V answers with a struct of the two halves; the IR with a vector.
  ir::Type scalar(type.getBaseType(0).getBaseType());
  // SPIR-V requires the result type to be a struct of two identical members, each of the type of
  // the operands.
  ir::Type pair;
  pair.addStructMember(scalar.getBaseType(0)).addStructMember(scalar.getBaseType(0));

  uint32_t scalarTypeId = getTypeId(scalar);
  uint32_t pairId = allocateId();
  pushInstruction(m_code, getExtendedOpcode(op.getOpCode()), getTypeId(pair), pairId,
    getIdForDef(op.getOperandDef(0)), getIdForDef(op.getOperandDef(1)));

  // Member 0 holds the low half, or the wrapped sum or difference, and member 1 the high half,
  // carry or borrow. For 32-bit IAddCarry, 0xffffffff + 2 gives 1 and carry 1; for UMulExtended,
  // 0x80000000 * 4 gives low 0 and high 2.
  uint32_t lowId = allocateId();
  pushInstruction(m_code, spv::Op::OpCompositeExtract, scalarTypeId, lowId, pairId, 0u);
  uint32_t highId = allocateId();
  pushInstruction(m_code, spv::Op::OpCompositeExtract, scalarTypeId, highId, pairId, 1u);

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, spv::Op::OpCompositeConstruct, getTypeId(type), id, lowId, highId);
  emitDebugName(op.getDef(), id);
}

// The mode is the first literal operand, after the value to differentiate. It picks among separate
// SPIR-V instructions and is not itself emitted.
void SpirvBuilder::emitDerivative(const ir::Op& op) {
  bool isX = op.getOpCode() == OpCode::DerivX;
  auto mode = ir::DerivativeMode(op.getOperand(op.getFirstLiteralOperandIndex()).getValue());

  spv::Op opcode;
  switch (mode) {
    case ir::DerivativeMode::Default:
      opcode = isX ? spv::Op::OpDPdx : spv::Op::OpDPdy;
      break;
    case ir::DerivativeMode::Coarse:
      // The coarse and fine instructions are only valid with this capability. The plain ones do
      // without it, so a module that never asks for a precision does not declare it.
      enableCapability(spv::Capability::DerivativeControl);
      opcode = isX ? spv::Op::OpDPdxCoarse : spv::Op::OpDPdyCoarse;
      break;
    case ir::DerivativeMode::Fine:
      enableCapability(spv::Capability::DerivativeControl);
      opcode = isX ? spv::Op::OpDPdxFine : spv::Op::OpDPdyFine;
      break;
    default:
      fail("Unsupported derivative mode ", mode);
  }

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, opcode, getTypeId(op.getType()), id, getIdForDef(op.getOperandDef(0)));
  emitDebugName(op.getDef(), id);
}

// These instructions take a pointer to the input variable, not a loaded value, because the
// hardware evaluates the input again at another position. Operand 0 is therefore resolved to the
// declaration and its id used directly.
void SpirvBuilder::emitInterpolation(const ir::Op& op) {
  enableCapability(spv::Capability::InterpolationFunction);

  const ir::Op& declaration = m_builder.getOperandOp(op, 0);
  uint32_t interpolantId = getIdForDef(declaration.getDef());

  // A null index means the whole variable. Otherwise the pointer is narrowed to the indexed
  // element, with the op's result type as pointee, since the instruction returns the type its
  // pointer refers to.
  if (ir::SsaDef index = op.getOperandDef(1)) {
    uint32_t pointerTypeId = getPointerTypeId(getTypeId(op.getType()), spv::StorageClass::Input);
    uint32_t pointerId = allocateId();
    pushInstruction(m_code, spv::Op::OpAccessChain, pointerTypeId, pointerId, interpolantId, getIdForDef(index));
    interpolantId = pointerId;
  }

  uint32_t instruction = 76;  // InterpolateAtCentroid
  if (op.getOpCode() == OpCode::InterpolateAtSample)
    instruction = 77;
  else if (op.getOpCode() == OpCode::InterpolateAtOffset)
    instruction = 78;

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id, getGlslStd450Id(), instruction, interpolantId };
  // Operands 0 and 1 are already merged into the pointer. What remains is the sample index or the
  // offset; with just those two operands, as for a centroid, the loop adds nothing.
  for (uint32_t i = 2; i < op.getOperandCount(); i++)
    operands.push_back(getIdForDef(op.getOperandDef(i)));
  emitCode(spv::Op::OpExtInst, operands);

  emitDebugName(op.getDef(), id);
}

// SPIR-V takes the indices as literal words, so they must be known now and are read out of the
// Constant op instead of being referenced by id. A constant (2, 1) becomes the path to element 1
// of member 2.
void SpirvBuilder::emitCompositeExtract(const ir::Op& op) {
  const ir::Op& indices = m_builder.getOperandOp(op, 1);
  if (indices.getOpCode() != OpCode::Constant)
    fail("CompositeExtract with indices that are not a Constant");

  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id, getIdForDef(op.getOperandDef(0)) };
  for (uint32_t i = 0; i < indices.getOperandCount(); i++)
    operands.push_back(uint32_t(indices.getOperand(i).getValue()));
  emitCode(spv::Op::OpCompositeExtract, operands);

  emitDebugName(op.getDef(), id);
}

// The parts go in as they stand, in IR order, and must match the members or components of the
// result type.
void SpirvBuilder::emitCompositeConstruct(const ir::Op& op) {
  uint32_t id = getIdForDef(op.getDef());
  SpirvOperandWords operands = { getTypeId(op.getType()), id };
  for (uint32_t i = 0; i < op.getOperandCount(); i++)
    operands.push_back(getIdForDef(op.getOperandDef(i)));
  emitCode(spv::Op::OpCompositeConstruct, operands);

  emitDebugName(op.getDef(), id);
}

}
