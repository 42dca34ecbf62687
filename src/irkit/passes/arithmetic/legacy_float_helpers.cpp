// Legacy float helpers: products in which a zero factor wins over infinity
// and NaN ("mul_legacy_", "mad_legacy_", "pow_legacy_"), and dot products
// evaluated strictly left to right with every step precise ("dp...").

#include <sstream>

#include "irkit/passes/arithmetic/arithmetic_pass.h"

namespace irkit::ir {

// Returns the FMul without adding it, so that a caller can set flags on it or, like
// buildLegacyMad, read its two guarded factors; the extracts, tests and Selects it depends on are
// already in the program by then. Each factor gives way to zero when the other equals zero: with x
// = 0 and y = infinity, y becomes 0 and the product is 0 * 0 = 0 instead of NaN.
Op ArithmeticPass::buildLegacyMul(const Type& type, SsaDef x, SsaDef y) {
  BasicType basic = type.isVoidType() ? BasicType() : type.getBaseType(0);
  Type scalar(basic.getBaseType());
  Type boolean(ScalarType::Bool);
  SsaDef zero = m_builder.makeConstantZero(scalar);
  uint32_t count = basic.getVectorSize();

  util::small_vector<SsaDef, 4> xs;
  util::small_vector<SsaDef, 4> ys;
  for (uint32_t i = 0; i < count; i++) {
    SsaDef xi = x;
    SsaDef yi = y;
    if (basic.isVector()) {
      SsaDef index = m_builder.makeConstantU32(i);
      xi = m_builder.add(Op::CompositeExtract(scalar, x, index));
      yi = m_builder.add(Op::CompositeExtract(scalar, y, index));
    }
    // Both tests read the original factors, before either is replaced. A NaN compares unequal to
    // zero, so it survives unless its partner is zero: NaN * 2 stays NaN, NaN * 0 becomes 0 * 0.
    SsaDef xZero = m_builder.add(Op::FEq(boolean, xi, zero));
    SsaDef yZero = m_builder.add(Op::FEq(boolean, yi, zero));
    xs.push_back(m_builder.add(Op::Select(scalar, yZero, zero, xi)));
    ys.push_back(m_builder.add(Op::Select(scalar, xZero, zero, yi)));
  }

  SsaDef guardedX = xs[0];
  SsaDef guardedY = ys[0];
  // The guard is decided per component, so a vector has to be put together again: (0, 2) *
  // (infinity, 3) becomes (0, 2) * (0, 3) = (0, 6).
  if (basic.isVector()) {
    Op constructX(OpCode::CompositeConstruct, Type(basic));
    Op constructY(OpCode::CompositeConstruct, Type(basic));
    for (uint32_t i = 0; i < count; i++) {
      constructX.addOperand(xs[i]);
      constructY.addOperand(ys[i]);
    }
    guardedX = m_builder.add(std::move(constructX));
    guardedY = m_builder.add(std::move(constructY));
  }
  return Op::FMul(type, guardedX, guardedY);
}

// The FMul from buildLegacyMul merely carries the guarded factors and is dropped, so one FMad is
// all that remains to be added. The addend is not guarded: 0 * infinity + 5 gives 5, while a NaN
// in z still reaches the result.
Op ArithmeticPass::buildLegacyMad(const Type& type, SsaDef x, SsaDef y, SsaDef z) {
  Op product = buildLegacyMul(type, x, y);
  return Op::FMad(type, product.getOperandDef(0), product.getOperandDef(1), z);
}

// Keeps one helper per opcode and type, built at the first request and found again by a linear
// search. An opcode other than FMadLegacy is taken for a multiplication, so callers must pass one
// of the two.
SsaDef ArithmeticPass::getLegacyMulMadFunction(OpCode opCode, BasicType type) {
  for (const MulMadEntry& entry : m_mulMadLegacyFunctions) {
    if (entry.opCode == opCode && entry.type == type)
      return entry.function;
  }
  bool mad = opCode == OpCode::FMadLegacy;
  std::ostringstream name;
  name << (mad ? "mad_legacy_" : "mul_legacy_") << type;
  Type valueType(type);
  util::small_vector<SsaDef, 4> params;
  SsaDef function;
  if (mad)
    function = beginHelperFunction(valueType, { { valueType, "a" }, { valueType, "b" }, { valueType, "c" } }, name.str(), params);
  else
    function = beginHelperFunction(valueType, { { valueType, "a" }, { valueType, "b" } }, name.str(), params);
  Op body = mad ? buildLegacyMad(valueType, params[0], params[1], params[2]) : buildLegacyMul(valueType, params[0], params[1]);
  endHelperFunction(valueType, m_builder.add(std::move(body)));
  m_mulMadLegacyFunctions.push_back(MulMadEntry { .opCode = opCode, .type = type, .function = function });
  return function;
}

// Computes exp2(b * log2(a)) with the guarded product, which settles b = 0: for a = 0 the
// logarithm is -infinity, 0 * -infinity is forced to 0, and exp2(0) yields 1 where a plain FMul
// would lead to NaN.
SsaDef ArithmeticPass::getPowLegacyFunction(BasicType type) {
  for (const BasicTypeEntry& entry : m_powLegacyFunctions) {
    if (entry.type == type)
      return entry.function;
  }
  std::ostringstream name;
  name << "pow_legacy_" << type;
  Type valueType(type);
  util::small_vector<SsaDef, 4> params;
  SsaDef function = beginHelperFunction(valueType, { { valueType, "a" }, { valueType, "b" } }, name.str(), params);
  SsaDef logarithm = m_builder.add(Op(OpCode::FLog2, valueType).addOperand(params[0]));
  SsaDef product = m_builder.add(buildLegacyMul(valueType, params[1], logarithm));
  SsaDef power = m_builder.add(Op(OpCode::FExp2, valueType).addOperand(product));
  endHelperFunction(valueType, power);
  m_powLegacyFunctions.push_back(BasicTypeEntry { .type = type, .function = function });
  return function;
}

SsaDef ArithmeticPass::lowerLegacyFloatOp(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  BasicType type = op.getType().isVoidType() ? BasicType() : op.getType().getBaseType(0);
  SsaDef function;
  switch (op.getOpCode()) {
    case OpCode::FMulLegacy:
    case OpCode::FMadLegacy:
      function = getLegacyMulMadFunction(op.getOpCode(), type);
      break;
    case OpCode::FPowLegacy:
      function = getPowLegacyFunction(type);
      break;
    // What is neither a product nor a power ends up with the logarithm helper, so callers have to
    // filter opcodes beforehand.
    default:
      function = getLog2LegacyFunction(type);
      break;
  }
  Op call = Op::FunctionCall(m_builder.getOp(def).getType(), function);
  // Looked up again because building a helper adds ops to the program, after which the reference
  // taken at the top may no longer hold.
  const Op& lowered = m_builder.getOp(def);
  call.setFlags(lowered.getFlags());
  for (uint32_t i = 0; i < lowered.getOperandCount(); i++)
    call.addOperand(lowered.getOperandDef(i));
  SsaDef next = m_builder.getNextDef(def);
  m_builder.rewriteOp(def, std::move(call));
  return next;
}

// Turns the op into a call to a helper shared by ops with the same opcode, input type and result
// scalar.
SsaDef ArithmeticPass::lowerDotProduct(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  OpCode opCode = op.getOpCode();
  bool legacy = opCode == OpCode::FDotLegacy || opCode == OpCode::FDotAddLegacy;
  bool add = opCode == OpCode::FDotAdd || opCode == OpCode::FDotAddLegacy;
  const Type& inputType = m_builder.getOperandOp(op, 0).getType();
  BasicType input = inputType.isVoidType() ? BasicType() : inputType.getBaseType(0);
  Type resultType = op.getType();
  ScalarType output = resultType.isVoidType() ? ScalarType::Void : resultType.getBaseType(0).getBaseType();

  SsaDef function;
  for (const DotProductEntry& entry : m_dotProductFunctions) {
    if (entry.opCode == opCode && entry.input == input && entry.result == output)
      function = entry.function;
  }
  if (!function) {
    std::ostringstream name;
    name << "dp" << input.getVectorSize() << (add ? "add" : "") << "_" << output;
    if (input.getBaseType() != output)
      name << "_" << input.getBaseType();
    if (legacy)
      name << "_legacy";
    Type inputValue(input);
    Type scalarIn(input.getBaseType());
    util::small_vector<SsaDef, 4> params;
    if (add)
      function = beginHelperFunction(resultType, { { inputValue, "a" }, { inputValue, "b" }, { Type(output), "c" } }, name.str(), params);
    else
      function = beginHelperFunction(resultType, { { inputValue, "a" }, { inputValue, "b" } }, name.str(), params);

    // Without the option the steps stay FMulLegacy and FMadLegacy ops inside the helper instead of
    // being spelled out with guards.
    bool guarded = legacy && m_options.legacyFloatHelpers;
    auto component = [&](SsaDef vector, uint32_t i) {
      return input.isVector() ? m_builder.add(Op::CompositeExtract(scalarIn, vector, m_builder.makeConstantU32(i))) : vector;
    };
    // Precise goes on the multiply step itself, not on the extracts and Selects that feed it; it
    // keeps rules such as propagateSelectFMul from taking the step apart.
    auto precise = [&](Op step) { return m_builder.add(std::move(step.setFlags(OpFlag::Precise))); };

    SsaDef acc;
    uint32_t first = 0;
    // With an addend the chain starts from c and each component is a mad: (1, 2) . (3, 4) + 5 runs
    // 1 * 3 + 5 = 8, then 2 * 4 + 8 = 16. Without one, component 0 is a bare product and the mads
    // begin at component 1.
    if (add) {
      acc = params[2];
    } else {
      SsaDef a0 = component(params[0], 0);
      SsaDef b0 = component(params[1], 0);
      acc = precise(guarded ? buildLegacyMul(resultType, a0, b0)
                            : Op(legacy ? OpCode::FMulLegacy : OpCode::FMul, resultType).addOperandPair(a0, b0));
      first = 1;
    }
    for (uint32_t i = first; i < input.getVectorSize(); i++) {
      SsaDef ai = component(params[0], i);
      SsaDef bi = component(params[1], i);
      acc = precise(guarded ? buildLegacyMad(resultType, ai, bi, acc)
                            : Op(legacy ? OpCode::FMadLegacy : OpCode::FMad, resultType).addOperand(ai).addOperand(bi).addOperand(acc));
    }
    endHelperFunction(resultType, acc);
    m_dotProductFunctions.push_back(DotProductEntry { .opCode = opCode, .input = input, .result = output, .function = function });
  }

  const Op& lowered = m_builder.getOp(def);
  Op call = Op::FunctionCall(resultType, function);
  call.setFlags(lowered.getFlags());
  call.addOperandPair(lowered.getOperandDef(0), lowered.getOperandDef(1));
  if (add)
    call.addOperand(lowered.getOperandDef(2));
  SsaDef next = m_builder.getNextDef(def);
  m_builder.rewriteOp(def, std::move(call));
  return next;
}

}
