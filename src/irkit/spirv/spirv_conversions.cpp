// Numeric conversions and bit casts. SPIR-V picks the conversion by the
// signedness of the source (SConvert, ConvertSToF) or the result (UConvert,
// ConvertFToS), so the IR's scalar classes decide the opcode.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;
using ir::ScalarType;

namespace {

// The unsigned scalar of the same width; other scalars stay as they are.
ScalarType getUnsignedScalar(ScalarType type) {
  switch (type) {
    case ScalarType::I8: return ScalarType::U8;
    case ScalarType::I16: return ScalarType::U16;
    case ScalarType::I32: return ScalarType::U32;
    case ScalarType::I64: return ScalarType::U64;
    default: return type;
  }
}

ir::BasicType getFirstMember(const ir::Type& type) {
  return type.isVoidType() ? ir::BasicType() : type.getBaseType(0);
}

}

void SpirvBuilder::emitConversion(const ir::Op& op) {
  ir::BasicType source = getFirstMember(m_builder.getOperandOp(op, 0).getType());
  ir::BasicType result = getFirstMember(op.getType());

  uint32_t sourceId = getIdForDef(op.getOperandDef(0));
  spv::Op opcode = spv::Op::OpBitcast;

  switch (op.getOpCode()) {
    case OpCode::ConvertFtoF:
      opcode = spv::Op::OpFConvert;
      break;

    case OpCode::ConvertFtoI:
      opcode = isSignedScalarType(result.getBaseType()) ? spv::Op::OpConvertFToS : spv::Op::OpConvertFToU;
      break;

    case OpCode::ConvertItoF:
      opcode = isSignedScalarType(source.getBaseType()) ? spv::Op::OpConvertSToF : spv::Op::OpConvertUToF;
      break;

    case OpCode::ConvertItoI:
      if (source.byteSize() == result.byteSize()) {
        opcode = spv::Op::OpBitcast;
      } else if (isSignedScalarType(source.getBaseType())) {
        opcode = spv::Op::OpSConvert;
      } else if (isUnsignedScalarType(result.getBaseType())) {
        opcode = spv::Op::OpUConvert;
      } else {
        // Zero extension gives an unsigned value of the new width, which
        // then only changes its signedness.
        ir::BasicType widened(getUnsignedScalar(result.getBaseType()), source.getVectorSize());
        uint32_t widenedId = allocateId();
        pushInstruction(m_code, spv::Op::OpUConvert, getTypeId(ir::Type(widened)), widenedId, sourceId);
        sourceId = widenedId;
        opcode = spv::Op::OpBitcast;
      }
      break;

    default:
      opcode = spv::Op::OpBitcast;
      break;
  }

  uint32_t id = getIdForDef(op.getDef());
  pushInstruction(m_code, opcode, getTypeId(op.getType()), id, sourceId);
  emitDebugName(op.getDef(), id);
}

}
