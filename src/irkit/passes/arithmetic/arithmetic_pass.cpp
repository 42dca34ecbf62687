// The arithmetic pass object, its four entries and the optimisation driver.
// Rule groups are tried on each op in a fixed order until one fires.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

#include <bit>
#include <cmath>
#include <sstream>

#include "irkit/ir/literal.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/passes/scalarize_pass.h"
#include "irkit/util/half.h"
#include "irkit/util/logger.h"

namespace irkit::ir {

// Reads the float modes once, so a SetFpMode op added after construction is not seen by this
// object. The scan stops at the first code op, since the modes stand among the declarations. If
// two ops name the same type the later one wins, and a type with none keeps flags of 0.
ArithmeticPass::ArithmeticPass(Builder& builder, const Options& options)
: m_builder(builder), m_options(options) {
  for (SsaDef def = m_builder.getFirstDef(); def && def != m_builder.getCodeStart(); def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() != OpCode::SetFpMode)
      continue;
    uint8_t flags = uint8_t(op.getFlags());
    if (op.getType() == Type(ScalarType::F16))
      m_fpModeFlagsF16 = flags;
    else if (op.getType() == Type(ScalarType::F32))
      m_fpModeFlagsF32 = flags;
    else if (op.getType() == Type(ScalarType::F64))
      m_fpModeFlagsF64 = flags;
  }
}

ArithmeticPass::~ArithmeticPass() = default;

void ArithmeticPass::runPropagateInvariancePass(Builder& builder) {
  // The caller passes no options here. These switches belong to this pass object alone and do not
  // carry over to the other entries, which take their own Options.
  Options options;
  options.dotProductHelpers = 1;
  options.msadHelper = 1;
  options.legacyFloatHelpers = 1;
  options.f32toF16Helper = 1;
  options.convertFtoIHelpers = 1;
  ArithmeticPass pass(builder, options);
  pass.propagateInvariance();
}

void ArithmeticPass::runEarlyLoweringPass(Builder& builder, const Options& options) {
  ArithmeticPass pass(builder, options);
  pass.runEarlyLowering();
}

bool ArithmeticPass::runOptimizationPass(Builder& builder, const Options& options) {
  ArithmeticPass pass(builder, options);
  return pass.optimize();
}

void ArithmeticPass::runLateLoweringPass(Builder& builder, const Options& options) {
  ArithmeticPass pass(builder, options);
  pass.lowerLateAndCleanup();
}

void ArithmeticPass::runEarlyLowering() {
  lowerEarly();
}

void ArithmeticPass::lowerLateAndCleanup() {
  // The order matters: vector cleanup works on what lowering has produced, and the unused-op
  // removal comes last so that it can also drop ops the two steps before it leave without a user.
  lowerLate();
  ScalarizePass::runVectorCleanupPass(m_builder);
  RemoveUnusedPass::runPass(m_builder);
}

bool ArithmeticPass::optimize() {
  uint64_t opCount = 0;
  // Counts the ops as they stand before any rule fires, so the limit stays fixed even if rules add
  // ops. With the default of 64 visits per op, a program of 10 ops gets 64 * 11 = 704 visits.
  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def))
    opCount++;
  const uint64_t visitLimit = uint64_t(m_maxVisitsPerOp) * (opCount + 1);

  bool progress = false;
  uint64_t visits = 0;
  SsaDef def = m_builder.getCodeStart();
  while (def) {
    // Hitting the limit is not an error: the round stops with a warning, keeps the rewrites made
    // so far and still reports their progress to the caller.
    if (++visits > visitLimit) {
      std::ostringstream message;
      message << "ArithmeticPass: round ended after " << visitLimit << " visits at " << def << " "
              << m_builder.getOp(def).getOpCode();
      util::Logger::log(util::LogLevel::Warn, message.str().c_str());
      break;
    }
    // The Label is recorded before its rules run, so a rule can ask isBlockVisited whether a block
    // was already reached in program order. runOptimizationPass starts each round with an empty
    // set because it builds a new pass object.
    if (m_builder.getOp(def).getOpCode() == OpCode::Label)
      m_visitedBlocks.insert(def);

    OptimizeResult result;
    // After a rule fires, the op at result.next starts again at constant folding, so a later group
    // sees an op only once the groups before it have declined it in that visit.
    for (auto group : { &ArithmeticPass::applyConstantFoldRules, &ArithmeticPass::applyCanonicalOrderRules,
                        &ArithmeticPass::applySimplifyRules, &ArithmeticPass::applyBuiltInCompareRules,
                        &ArithmeticPass::applySelectPropagationRules, &ArithmeticPass::applySelectHoistRules,
                        &ArithmeticPass::applySignCastRules, &ArithmeticPass::mergePackedF16Halves }) {
      result = (this->*group)(def);
      if (result.progress)
        break;
    }
    if (result.progress) {
      progress = true;
      // The rule may have replaced def, so the walk resumes where the rule says instead of asking
      // for the successor of def. A null next ends the round.
      def = result.next;
    } else {
      def = m_builder.getNextDef(def);
    }
  }
  return progress;
}

ArithmeticPass::OptimizeResult ArithmeticPass::noProgress(SsaDef def) const {
  // The driver ignores next when progress is false and steps on by itself, so a group that returns
  // this must have left def in place.
  return OptimizeResult { .progress = false, .next = m_builder.getNextDef(def) };
}

// Comparisons of the control-point id with the control-point count, and of
// the input vertex or control-point count with zero, have one answer.
ArithmeticPass::OptimizeResult ArithmeticPass::applyBuiltInCompareRules(SsaDef def) {
  // Only a load in operand 0 is matched, with either another load or a constant zero in operand 1.
  // Any other pairing leaves the op alone.
  const Op& op = m_builder.getOp(def);
  OpCode opCode = op.getOpCode();
  bool isCompare = opCode == OpCode::IEq || opCode == OpCode::INe || ir::isInRange(opCode, OpCode::ULt, OpCode::UGe);
  if (!isCompare || m_builder.getOperandOp(op, 0).getOpCode() != OpCode::InputLoad)
    return noProgress(def);
  std::optional<BuiltIn> a = getInputBuiltIn(m_builder, m_builder.getOperandOp(op, 0));
  if (!a)
    return noProgress(def);

  const Op& b = m_builder.getOperandOp(op, 1);
  // lessSide is the answer when a is known to be below b, and greaterSide the answer when a is
  // above b. For id < count, ULt, ULe and INe are true, while IEq, UGt and UGe are false. IEq
  // appears in neither list, so it folds to false on both sides.
  bool lessSide = opCode == OpCode::ULt || opCode == OpCode::ULe || opCode == OpCode::INe;
  bool greaterSide = opCode == OpCode::UGt || opCode == OpCode::UGe || opCode == OpCode::INe;
  std::optional<bool> result;
  if (b.getOpCode() == OpCode::InputLoad) {
    // An input that is not a built-in gives an empty optional, which equals neither enumerator, so
    // result stays empty and the compare is kept.
    std::optional<BuiltIn> bb = getInputBuiltIn(m_builder, b);
    if (a == BuiltIn::TessControlPointId && bb == BuiltIn::TessControlPointCountIn)
      result = lessSide;
    else if (a == BuiltIn::TessControlPointCountIn && bb == BuiltIn::TessControlPointId)
      result = greaterSide;
  } else if ((a == BuiltIn::GsVertexCountIn || a == BuiltIn::TessControlPointCountIn) &&
             b.getOpCode() == OpCode::Constant && isConstantInt(b, 0)) {
    // Relies on both counts being at least 1: count > 0, count >= 0 and count != 0 become true,
    // and count == 0, count < 0 and count <= 0 become false.
    result = greaterSide;
  }
  if (!result)
    return noProgress(def);
  SsaDef constant = m_builder.makeConstantBool(*result);
  return OptimizeResult { .progress = true, .next = m_builder.rewriteDef(def, constant) };
}

namespace {

// The literal an i32 or a double stands for in a scalar kind, as the
// constant tests compare it.
uint64_t literalOfInt(ScalarType type, int32_t value) {
  // Signed kinds are sign-extended to 64 bits and narrow unsigned kinds are masked, so -1 is all
  // ones for I8 but 0xff for U8. Float kinds use the bit pattern of the converted value, so 1 as
  // F32 is 0x3f800000.
  switch (type) {
    case ScalarType::I8: return signExtend(uint64_t(value), 8);
    case ScalarType::I16: return signExtend(uint64_t(value), 16);
    case ScalarType::I32:
    case ScalarType::I64:
    case ScalarType::U64: return uint64_t(int64_t(value));
    case ScalarType::U8: return uint64_t(value) & 0xffu;
    case ScalarType::U16: return uint64_t(value) & 0xffffu;
    case ScalarType::U32: return uint64_t(uint32_t(value));
    case ScalarType::F16: return util::f32tof16(float(value));
    case ScalarType::F32: return std::bit_cast<uint32_t>(float(value));
    case ScalarType::F64: return std::bit_cast<uint64_t>(double(value));
    default: return 0;
  }
}

uint64_t literalOfDouble(ScalarType type, double value) {
  // Integer kinds drop the fraction towards zero, so 2.7 is compared as 2. Float kinds use the
  // untruncated value.
  double truncated = std::trunc(value);
  switch (type) {
    case ScalarType::I8: return signExtend(uint64_t(int64_t(truncated)), 8);
    case ScalarType::I16: return signExtend(uint64_t(int64_t(truncated)), 16);
    case ScalarType::I32: return signExtend(uint64_t(int64_t(truncated)), 32);
    case ScalarType::I64: return uint64_t(int64_t(truncated));
    case ScalarType::U8: return uint64_t(int64_t(truncated)) & 0xffu;
    case ScalarType::U16: return uint64_t(int64_t(truncated)) & 0xffffu;
    case ScalarType::U32: return uint64_t(int64_t(truncated)) & 0xffffffffu;
    case ScalarType::U64:
      // A double of 2^63 or more does not fit int64_t and casting it would be undefined. The top
      // bit is taken off before the cast and put back after it: 2^63 + 2048 is cast as 2048 and
      // then gets bit 63.
      if (truncated >= 9223372036854775808.0)
        return uint64_t(int64_t(truncated - 9223372036854775808.0)) | (uint64_t(1) << 63);
      return uint64_t(int64_t(truncated));
    case ScalarType::F16: return util::f32tof16(float(value));
    case ScalarType::F32: return std::bit_cast<uint32_t>(float(value));
    case ScalarType::F64: return std::bit_cast<uint64_t>(value);
    default: return 0;
  }
}

bool allOperandsEqual(const Op& op, uint64_t literal) {
  // A vector constant matches only if every component has the literal. An op without operands
  // matches any literal.
  for (uint32_t i = 0; i < op.getOperandCount(); i++) {
    if (op.getOperand(i).getValue() != literal)
      return false;
  }
  return true;
}

}

bool ArithmeticPass::isConstantInt(const Op& op, int32_t value) {
  // Looks at raw operand values and not at the opcode, so the caller must first check that op is a
  // Constant, as applyBuiltInCompareRules and hasZeroConstantArm do.
  return allOperandsEqual(op, literalOfInt(firstScalarType(op.getType()), value));
}

bool ArithmeticPass::isConstantFloat(const Op& op, double value) {
  // Float kinds are compared by bits, not by value: 0.0 and -0.0 are different constants here, and
  // a caller that accepts either must test both.
  return allOperandsEqual(op, literalOfDouble(firstScalarType(op.getType()), value));
}

bool ArithmeticPass::isConstantOne(const Op& op) {
  ScalarType type = firstScalarType(op.getType());
  uint64_t one = 0;
  if (uint8_t(type) >= uint8_t(ScalarType::I8) && uint8_t(type) <= uint8_t(ScalarType::U64))
    one = 1;
  else if (type == ScalarType::F16)
    one = 0x3c00;
  else if (type == ScalarType::F32)
    one = 0x3f800000;
  else if (type == ScalarType::F64)
    one = 0x3ff0000000000000ull;
  return allOperandsEqual(op, one);
}

bool ArithmeticPass::hasZeroConstantArm(const Builder& builder, const Op& op) {
  // Operands 1 and 2 are the arms, operand 0 being the condition, so op must have at least three
  // operands. Both signs of zero count.
  for (uint32_t i = 1; i <= 2; i++) {
    const Op& arm = builder.getOperandOp(op, i);
    if (arm.getOpCode() == OpCode::Constant && (isConstantFloat(arm, 0.0) || isConstantFloat(arm, -0.0)))
      return true;
  }
  return false;
}

std::optional<BuiltIn> ArithmeticPass::getInputBuiltIn(const Builder& builder, const Op& op) {
  // Expects an op whose operand 0 is the input's declaration. For a built-in, the declaration's
  // operand 1 holds the enumerator; other declarations give nullopt.
  const Op& declaration = builder.getOperandOp(op, 0);
  if (declaration.getOpCode() != OpCode::DclInputBuiltIn)
    return std::nullopt;
  return BuiltIn(uint32_t(declaration.getOperand(1).getValue()));
}

// The largest float not above x: the bits below the mantissa are dropped.
uint32_t ArithmeticPass::uint64ToF32Bits(uint64_t value) {
  // The position of the leading one gives the exponent. For 3, lz is 62, the exponent field is 190
  // - 62 = 128 and y is 1 << 63, which lands in bit 22 after the shift by 41. The result is
  // 0x40400000, which is 3.0f.
  uint32_t lz = uint32_t(std::countl_zero(value));
  // Shifts out the implicit leading one. For the value 1 the shift would be by 64, which is
  // undefined, so that case takes 0 directly.
  uint64_t y = lz + 1 >= 64 ? 0 : value << (lz + 1);
  return ((190u - lz) << 23) | uint32_t(y >> 41);
}

uint64_t ArithmeticPass::uint64ToF64Bits(uint64_t value) {
  // Same scheme with a 52-bit mantissa: for 1, lz is 63 and the exponent field is 1086 - 63 =
  // 1023, which gives 1.0. Bits that do not fit are cut off, not rounded.
  uint64_t lz = uint64_t(std::countl_zero(value));
  uint64_t y = lz + 1 >= 64 ? 0 : value << (lz + 1);
  return ((1086u - lz) << 52) | (y >> 12);
}

SsaDef ArithmeticPass::beginHelperFunction(const Type& returnType, std::initializer_list<HelperParam> params,
    const std::string& name, util::small_vector<SsaDef, 4>& loads) {
  util::small_vector<SsaDef, 4> paramDefs;
  for (const HelperParam& param : params)
    paramDefs.push_back(m_builder.add(Op::DclParam(param.type)));
  uint32_t index = 0;
  for (const HelperParam& param : params)
    m_builder.add(Op::DebugName(paramDefs[index++], param.name));

  Op functionOp = Op::Function(returnType);
  for (SsaDef param : paramDefs)
    functionOp.addOperand(param);
  SsaDef function = m_builder.addBefore(m_builder.getCodeStart(), std::move(functionOp));
  // Added before the cursor moves, so the name does not end up between the Function op and its
  // Label.
  m_builder.add(Op::DebugName(function, name.c_str()));
  m_builder.setCursor(function);
  m_builder.add(Op::Label());

  // loads is refilled in parameter order, so loads[i] belongs to the i-th entry of params whatever
  // the caller's vector held before.
  loads.clear();
  index = 0;
  for (const HelperParam& param : params)
    loads.push_back(m_builder.add(Op::ParamLoad(param.type, function, paramDefs[index++])));
  return function;
}

void ArithmeticPass::endHelperFunction(const Type& returnType, SsaDef value) {
  // Must follow the body built after beginHelperFunction, with the cursor still at its end. The
  // earlier cursor is not restored, so later code that adds at the cursor has to set it.
  m_builder.add(Op::Return(returnType, value));
  m_builder.add(Op::FunctionEnd());
}

SsaDef ArithmeticPass::rewriteAsCall(SsaDef def, SsaDef function, const Type& callType, uint32_t operandCount,
    std::optional<uint32_t> resultComponent, OpFlag callFlags) {
  // A copy, because operands, type and flags are still read after ops have been inserted. opType
  // refers into this copy and stays valid for the same reason.
  Op op = m_builder.getOp(def);
  // Taken before the rewrite. New ops go in front of def, so a caller that continues from next
  // does not walk over them.
  SsaDef next = m_builder.getNextDef(def);
  const Type& opType = op.getType();

  auto callOn = [&](util::small_vector<SsaDef, 4>& arguments) {
    Op call = Op::FunctionCall(callType, function);
    call.setFlags(callFlags);
    for (SsaDef argument : arguments)
      call.addOperand(argument);
    return call;
  };

  if (!opType.isVectorType()) {
    util::small_vector<SsaDef, 4> arguments;
    for (uint32_t i = 0; i < operandCount; i++)
      arguments.push_back(op.getOperandDef(i));
    Op call = callOn(arguments);
    if (!resultComponent) {
      // The call takes over def itself, so users of def need no change. Operands past operandCount
      // are dropped.
      m_builder.rewriteOp(def, std::move(call));
      return next;
    }
    SsaDef callDef = m_builder.addBefore(def, std::move(call));
    // With a result component of 1, the call stands before def and def becomes the extract of
    // component 1 of what it returns.
    m_builder.rewriteOp(def, Op::CompositeExtract(opType, callDef, m_builder.makeConstantU32(*resultComponent)));
    return next;
  }

  // Vector ops get one scalar call per component: the helpers are scalar.
  BasicType vectorType = opType.getBaseType(0);
  Type componentType(vectorType.getBaseType());
  Op construct(OpCode::CompositeConstruct, opType);
  // The original op's flags go on the joined vector, while the calls carry callFlags.
  construct.setFlags(op.getFlags());
  // A three-component op with two operands becomes six extracts, three calls and one construct.
  // With a result component, three more extracts follow the calls.
  for (uint32_t c = 0; c < vectorType.getVectorSize(); c++) {
    SsaDef index = m_builder.makeConstantU32(c);
    util::small_vector<SsaDef, 4> arguments;
    for (uint32_t i = 0; i < operandCount; i++) {
      const Op& operand = m_builder.getOperandOp(op, i);
      // Taken from the operand and not from the result, since the two can differ, as in a
      // conversion. The operands must be vectors with at least as many components as the result.
      Type operandType(BasicType(operand.getType().getBaseType(0).getBaseType()));
      arguments.push_back(m_builder.addBefore(def, Op::CompositeExtract(operandType, op.getOperandDef(i), index)));
    }
    SsaDef value = m_builder.addBefore(def, callOn(arguments));
    if (resultComponent)
      value = m_builder.addBefore(def, Op::CompositeExtract(componentType, value, m_builder.makeConstantU32(*resultComponent)));
    construct.addOperand(value);
  }
  m_builder.rewriteOp(def, std::move(construct));
  return next;
}

}
