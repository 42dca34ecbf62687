// The masked sum of absolute byte differences and the legacy logarithm have
// no SPIR-V counterpart: "msad" sums the lanes whose reference byte is not
// zero, "log2_legacy_" gives the most negative finite value for zero where
// log2 would give -infinity.

#include <sstream>

#include "irkit/passes/arithmetic/arithmetic_pass.h"

namespace irkit::ir {

SsaDef ArithmeticPass::lowerUMSad(SsaDef def) {
  if (!m_msadFunction) {
    const Type u32(ScalarType::U32);
    util::small_vector<SsaDef, 4> params;
    m_msadFunction = beginHelperFunction(u32, { { u32, "ref" }, { u32, "src" }, { u32, "accum" } }, "msad", params);
    SsaDef zero = m_builder.makeConstantU32(0);
    SsaDef eight = m_builder.makeConstantU32(8);
    SsaDef acc = params[2];
    for (uint32_t offset : { 0u, 8u, 16u, 24u }) {
      SsaDef at = m_builder.makeConstantU32(offset);
      SsaDef rb = m_builder.add(Op::UBitExtract(u32, params[0], at, eight));
      SsaDef sb = m_builder.add(Op::UBitExtract(u32, params[1], at, eight));
      SsaDef lo = m_builder.add(Op::UMin(u32, rb, sb));
      SsaDef hi = m_builder.add(Op::UMax(u32, rb, sb));
      SsaDef difference = m_builder.add(Op::ISub(u32, hi, lo));
      SsaDef counted = m_builder.add(Op::INe(Type(ScalarType::Bool), rb, zero));
      SsaDef term = m_builder.add(Op::Select(u32, counted, difference, zero));
      acc = m_builder.add(Op::IAdd(u32, acc, term));
    }
    endHelperFunction(u32, acc);
  }
  const Op& op = m_builder.getOp(def);
  return rewriteAsCall(def, m_msadFunction, Type(ScalarType::U32), 3, std::nullopt, op.getFlags());
}

// A vector type gets a vector helper: the bound and the zero test are
// vectors too, so that the helper is well typed.
SsaDef ArithmeticPass::getLog2LegacyFunction(BasicType type) {
  for (const BasicTypeEntry& entry : m_log2LegacyFunctions) {
    if (entry.type == type)
      return entry.function;
  }
  m_log2LegacyFunctions.push_back(BasicTypeEntry { .type = type, .function = SsaDef() });
  uint32_t entryIndex = m_log2LegacyFunctions.size() - 1;

  std::ostringstream name;
  name << "log2_legacy_" << type;
  Type valueType(type);
  util::small_vector<SsaDef, 4> params;
  SsaDef function = beginHelperFunction(valueType, { { valueType, "a" } }, name.str(), params);
  m_log2LegacyFunctions[entryIndex].function = function;

  uint64_t largest = 0x7f7fffffu;
  if (type.getBaseType() == ScalarType::F64)
    largest = 0x7fefffffffffffffull;
  else if (type.getBaseType() == ScalarType::F16)
    largest = 0x7bffu;
  Op maxOp(OpCode::Constant, valueType);
  for (uint32_t i = 0; i < type.getVectorSize(); i++)
    maxOp.addOperand(largest);
  SsaDef max = m_builder.add(std::move(maxOp));
  SsaDef negatedMax = m_builder.add(Op::FNeg(valueType, max));
  SsaDef magnitude = m_builder.add(Op(OpCode::FAbs, valueType).addOperand(params[0]));
  SsaDef zero = m_builder.makeConstantZero(valueType);
  SsaDef nonZero = m_builder.add(Op::FNe(Type(BasicType(ScalarType::Bool, type.getVectorSize())), magnitude, zero));
  SsaDef logarithm = m_builder.add(Op(OpCode::FLog2, valueType).addOperand(magnitude));
  endHelperFunction(valueType, m_builder.add(Op::Select(valueType, nonZero, logarithm, negatedMax)));
  return function;
}

}
