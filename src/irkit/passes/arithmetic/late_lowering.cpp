// Late lowering: what the SPIR-V lowering cannot take becomes helper calls
// (conversions with the shader model's saturation, legacy float ops, dot
// products, masked SAD), packed halves get the form PackHalf2x16 and
// UnpackHalf2x16 take, and a minimum of a maximum with constant bounds
// becomes a clamp.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/util/half.h"

namespace irkit::ir {

// Walks the code once and picks a lowering by opcode. The lowerings that create helpers depend on
// m_options, while the packed-half rewrites and the folding into clamps are tried regardless. A
// lowering returns the op where the walk goes on; the ones defined here take the successor before
// they rewrite def in place, so the ops they insert are not visited. Folding into clamps can bring
// back what lowerClamp took apart, once both bounds are constants in order.
void ArithmeticPass::lowerLate() {
  SsaDef def = m_builder.getCodeStart();
  while (def) {
    switch (m_builder.getOp(def).getOpCode()) {
      case OpCode::ConvertFtoI:
        def = m_options.convertFtoIHelpers ? lowerConvertFtoI(def) : m_builder.getNextDef(def);
        break;
      case OpCode::ConvertItoF:
        def = m_options.convertItoFHelpers ? lowerConvertItoF(def) : m_builder.getNextDef(def);
        break;
      case OpCode::ConvertF32toPackedF16:
        def = lowerConvertF32toPackedF16(def);
        break;
      case OpCode::ConvertPackedF16toF32:
        def = lowerConvertPackedF16toF32(def);
        break;
      case OpCode::FMulLegacy:
      case OpCode::FMadLegacy:
      case OpCode::FPowLegacy:
      case OpCode::FLog2Legacy:
        def = m_options.legacyFloatHelpers ? lowerLegacyFloatOp(def) : m_builder.getNextDef(def);
        break;
      case OpCode::FDot:
      case OpCode::FDotLegacy:
      case OpCode::FDotAdd:
      case OpCode::FDotAddLegacy:
        def = m_options.dotProductHelpers ? lowerDotProduct(def) : m_builder.getNextDef(def);
        break;
      case OpCode::FMin:
      case OpCode::SMin:
      case OpCode::UMin:
        def = foldMinMaxToClamp(def);
        break;
      case OpCode::UMSad:
        def = m_options.msadHelper ? lowerUMSad(def) : m_builder.getNextDef(def);
        break;
      default:
        def = m_builder.getNextDef(def);
        break;
    }
  }
}

SsaDef ArithmeticPass::lowerConvertPackedF16toF32(SsaDef def) {
  Op op = m_builder.getOp(def);
  SsaDef next = m_builder.getNextDef(def);
  // Void is tested first because a void type has no base type 0 to ask for.
  ScalarType source = m_builder.getOperandOp(op, 0).getType().isVoidType() ? ScalarType::Void
    : m_builder.getOperandOp(op, 0).getType().getBaseType(0).getBaseType();
  ScalarType destination = op.getType().isVoidType() ? ScalarType::Void : op.getType().getBaseType(0).getBaseType();
  if (source != ScalarType::U16 && destination != ScalarType::F16)
    return next;

  Op rewritten = op;
  // The unpack takes a 32-bit word, so a 16-bit source is widened with zeros. The upper half is
  // then zero and the second component unpacks to 0.0: 0x3c00 becomes 0x00003c00 and gives (1.0,
  // 0.0).
  if (source == ScalarType::U16) {
    SsaDef word = m_builder.addBefore(def, Op::ConvertItoI(Type(ScalarType::U32), op.getOperandDef(0)));
    rewritten = Op(OpCode::ConvertPackedF16toF32, op.getType());
    rewritten.setFlags(op.getFlags());
    rewritten.addOperand(word);
  }
  // Two halves are the same 32 bits as the packed word, so reinterpreting them is enough and no
  // value is converted. This comes after the widening so that, when both cases apply, the Cast
  // reads the widened word and the sizes match.
  if (destination == ScalarType::F16)
    rewritten = Op::Cast(op.getType(), rewritten.getOperandDef(0));
  m_builder.rewriteOp(def, std::move(rewritten));
  return next;
}

namespace {

// Whether lo < hi for every component, each read by its own kind; a NaN
// bound fails.
bool boundsOrdered(const Op& lo, const Op& hi, uint32_t components) {
  for (uint32_t k = 0; k < components; k++) {
    ScalarType lowType = lo.getType().getBaseType(0).getBaseType();
    bool isFloat = lowType == ScalarType::F16 || lowType == ScalarType::F32 || lowType == ScalarType::F64;
    // Signed bounds need their own comparison: read as unsigned, -1 would be the largest value,
    // and the bounds -1 and 1 would seem out of order.
    bool isSigned = lowType == ScalarType::I8 || lowType == ScalarType::I16 || lowType == ScalarType::I32 ||
                    lowType == ScalarType::I64;
    if (isFloat) {
      // Written as a negated less-than because NaN makes the comparison false; testing for greater
      // or equal would let a NaN bound through. Equal bounds fail too.
      if (!(ArithmeticPass::getConstantDouble(lo, k) < ArithmeticPass::getConstantDouble(hi, k)))
        return false;
    } else if (isSigned) {
      if (!(ArithmeticPass::getConstantInt64(lo, k) < ArithmeticPass::getConstantInt64(hi, k)))
        return false;
    } else if (!(ArithmeticPass::getConstantUint64(lo, k) < ArithmeticPass::getConstantUint64(hi, k))) {
      return false;
    }
  }
  return true;
}

}

// Rewrites min(max(x, lo), hi) as clamp(x, lo, hi), with the max on either side of the min. The
// max itself is left in place, as it may have other users.
SsaDef ArithmeticPass::foldMinMaxToClamp(SsaDef def) {
  Op op = m_builder.getOp(def);
  SsaDef next = m_builder.getNextDef(def);
  OpCode maxOpCode = OpCode::FMax;
  OpCode clampOpCode = OpCode::FClamp;
  if (op.getOpCode() == OpCode::SMin) {
    maxOpCode = OpCode::SMax;
    clampOpCode = OpCode::SClamp;
  } else if (op.getOpCode() == OpCode::UMin) {
    maxOpCode = OpCode::UMax;
    clampOpCode = OpCode::UClamp;
  }

  const Op& a = m_builder.getOperandOp(op, 0);
  const Op& b = m_builder.getOperandOp(op, 1);
  // Equal answers mean that neither operand is a matching max, or that both are and no constant
  // upper bound is left.
  if ((a.getOpCode() == maxOpCode) == (b.getOpCode() == maxOpCode))
    return next;
  const Op& max = a.getOpCode() == maxOpCode ? a : b;
  const Op& hi = a.getOpCode() == maxOpCode ? b : a;
  // The lower bound is looked for only as the second operand of the max, so a constant in first
  // place is not folded.
  const Op& lo = m_builder.getOperandOp(max, 1);
  if (lo.getOpCode() != OpCode::Constant || hi.getOpCode() != OpCode::Constant || op.getType().isVoidType())
    return next;
  // SPIR-V leaves a clamp with crossed bounds undefined, while the min and max pair is well
  // defined: min(max(x, 8), 3) is 3 for every integer x. One component out of order keeps the
  // whole vector as it is.
  if (!boundsOrdered(lo, hi, op.getType().getBaseType(0).getVectorSize()))
    return next;

  Op clamp(clampOpCode, op.getType());
  // The clamp stands for both ops, so a flag such as Precise on either of them has to carry over.
  clamp.setFlags(max.getFlags() | op.getFlags());
  clamp.addOperand(max.getOperandDef(0)).addOperand(lo.getDef()).addOperand(hi.getDef());
  m_builder.rewriteOp(def, std::move(clamp));
  return next;
}

}
