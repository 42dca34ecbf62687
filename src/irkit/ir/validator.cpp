/*
 * Tests a program held by a Builder for well-formedness and gathers a message per problem instead
 * of stopping at the first. collectErrors walks program order, then visits ops by id, so that ops
 * a broken list no longer reaches are still checked. The checks that depend on where an op lies in
 * the program run only if the order walk found nothing. The checks share just the Builder, which
 * they read, and the error vector, to which they append. checkTypes looks at an operand's op only
 * after isLive accepts it, since a bad reference is reported but does not stop later checks.
 */
#include "irkit/ir/validator.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

// As a maximum this lets every count through, because no uint32_t compares greater than it.
constexpr uint32_t Unbounded = std::numeric_limits<uint32_t>::max();

struct OperandCountRule {
  uint32_t min;
  uint32_t max;
};

// Operand counts of the opcodes whose layout is fixed; others are not checked.
bool getOperandCountRule(OpCode opCode, OperandCountRule& rule) {
  // A false result leaves rule unwritten, so callers may read it only after true. The bounds are
  // inclusive and count literals as well as references.
  switch (opCode) {
    case OpCode::Undef:
    case OpCode::DclParam:
    case OpCode::FunctionEnd:
    case OpCode::Unreachable:
    case OpCode::Demote:
      rule = { .min = 0, .max = 0 }; return true;

    case OpCode::SetPsEarlyFragmentTest:
    case OpCode::SetPsDepthGreaterEqual:
    case OpCode::SetPsDepthLessEqual:
    case OpCode::DclLds:
    case OpCode::DclScratch:
    case OpCode::DclTmp:
    case OpCode::Branch:
    case OpCode::ConvertFtoF:
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    case OpCode::ConvertItoI:
    case OpCode::ConvertF32toPackedF16:
    case OpCode::ConvertPackedF16toF32:
    case OpCode::Cast:
    case OpCode::ConsumeAs:
    case OpCode::FAbs:
    case OpCode::FNeg:
    case OpCode::FRcp:
    case OpCode::FSqrt:
    case OpCode::FRsq:
    case OpCode::FExp2:
    case OpCode::FLog2:
    case OpCode::FFract:
    case OpCode::FIsNan:
    case OpCode::BNot:
    case OpCode::INot:
    case OpCode::IAbs:
    case OpCode::INeg:
      rule = { .min = 1, .max = 1 }; return true;

    case OpCode::DebugName:
      rule = { .min = 2, .max = Unbounded }; return true;

    case OpCode::EntryPoint:
      rule = { .min = 2, .max = Unbounded }; return true;

    case OpCode::Semantic:
    case OpCode::DebugMemberName:
      rule = { .min = 3, .max = Unbounded }; return true;

    case OpCode::SetGsInstances:
    case OpCode::SetGsInputPrimitive:
    case OpCode::SetGsOutputVertices:
    case OpCode::SetTessDomain:
    case OpCode::DclOutputBuiltIn:
    case OpCode::DclUavCounter:
    case OpCode::CompositeExtract:
    case OpCode::FRound:
    case OpCode::DerivX:
    case OpCode::DerivY:
      rule = { .min = 2, .max = 2 }; return true;

    case OpCode::DclInputBuiltIn:
      rule = { .min = 2, .max = 3 }; return true;

    case OpCode::SetGsOutputPrimitive:
    case OpCode::SetTessControlPoints:
    case OpCode::SetFpMode:
    case OpCode::DclSpecConstant:
    case OpCode::DclPushData:
    case OpCode::Barrier:
    case OpCode::BranchConditional:
    case OpCode::Select:
    case OpCode::FMad:
    case OpCode::FClamp:
    case OpCode::SClamp:
    case OpCode::UClamp:
    case OpCode::UBitExtract:
    case OpCode::SBitExtract:
    case OpCode::OutputStore:
      rule = { .min = 3, .max = 3 }; return true;

    case OpCode::DclInput:
    case OpCode::DclOutput:
    case OpCode::DclSampler:
    case OpCode::DclCbv:
      rule = { .min = 3, .max = 4 }; return true;

    case OpCode::SetCsWorkgroupSize:
    case OpCode::SetTessPrimitive:
    case OpCode::DclXfb:
    case OpCode::IBitInsert:
      rule = { .min = 4, .max = 4 }; return true;

    case OpCode::DclSrv:
      rule = { .min = 5, .max = 5 }; return true;

    case OpCode::DclInputTarget:
      rule = { .min = 5, .max = 6 }; return true;

    case OpCode::DclUav:
    case OpCode::ImageLoad:
      rule = { .min = 6, .max = 6 }; return true;

    // The construct literal is present in every form. A structured selection puts a merge block
    // before it and a structured loop a merge and a continue block, which gives 1, 2 or 3
    // operands.
    case OpCode::Label:
      rule = { .min = 1, .max = 3 }; return true;

    case OpCode::Return:
      rule = { .min = 0, .max = 1 }; return true;

    case OpCode::FunctionCall:
    case OpCode::CompositeConstruct:
      rule = { .min = 1, .max = Unbounded }; return true;

    case OpCode::FAdd:
    case OpCode::FSub:
    case OpCode::FMul:
    case OpCode::FDiv:
    case OpCode::FMin:
    case OpCode::FMax:
    case OpCode::FPow:
    case OpCode::FDot:
    case OpCode::IAnd:
    case OpCode::IOr:
    case OpCode::IXor:
    case OpCode::IShl:
    case OpCode::SShr:
    case OpCode::UShr:
    case OpCode::IAdd:
    case OpCode::ISub:
    case OpCode::IMul:
    case OpCode::UDiv:
    case OpCode::UMod:
    case OpCode::SMin:
    case OpCode::SMax:
    case OpCode::UMin:
    case OpCode::UMax:
    case OpCode::BAnd:
    case OpCode::BOr:
    case OpCode::BEq:
    case OpCode::BNe:
      rule = { .min = 2, .max = 2 }; return true;

    default:
      // Comparisons are matched by enum range, so an opcode added between FEq and UGe is held to
      // two operands unless it gets a case above. Phi, Switch and Constant have no case here;
      // checkOperands tests their counts separately.
      if (opCode >= OpCode::FEq && opCode <= OpCode::UGe && opCode != OpCode::FIsNan) {
        rule = { .min = 2, .max = 2 };
        return true;
      }
      return false;
  }
}

// Component-wise arithmetic: every reference operand has the result type.
bool isSameTypeArithmetic(OpCode opCode) {
  // FDot, FPow, the shifts, UDiv and UMod are not listed, so checkTypes does not compare their
  // operand types with the result.
  switch (opCode) {
    case OpCode::FAbs: case OpCode::FNeg: case OpCode::FAdd: case OpCode::FSub:
    case OpCode::FMul: case OpCode::FMad: case OpCode::FDiv: case OpCode::FRcp:
    case OpCode::FSqrt: case OpCode::FRsq: case OpCode::FExp2: case OpCode::FLog2:
    case OpCode::FFract: case OpCode::FRound: case OpCode::FMin: case OpCode::FMax:
    case OpCode::FClamp: case OpCode::IAnd: case OpCode::IOr: case OpCode::IXor:
    case OpCode::INot: case OpCode::IAdd: case OpCode::ISub: case OpCode::IMul:
    case OpCode::IAbs: case OpCode::INeg: case OpCode::SMin: case OpCode::SMax:
    case OpCode::UMin: case OpCode::UMax: case OpCode::SClamp: case OpCode::UClamp:
      return true;
    default:
      return false;
  }
}

// Depends on the declaration order of OpCode, as isBooleanLogic does: whatever stands inside the
// range is held to a bool result by checkTypes.
bool isComparison(OpCode opCode) {
  return opCode >= OpCode::FEq && opCode <= OpCode::UGe;
}

bool isBooleanLogic(OpCode opCode) {
  return opCode >= OpCode::BAnd && opCode <= OpCode::BNot;
}

// Vectors of bool pass too, as the vector size is not looked at. The member count is tested before
// getBaseType(0) is read, so a type without members never gets that far.
bool isBoolValue(const Type& type) {
  return !type.isArrayType() && type.getStructMemberCount() == 1
      && type.getBaseType(0).getBaseType() == ScalarType::Bool;
}

bool hasVoidResult(OpCode opCode) {
  switch (opCode) {
    case OpCode::Label: case OpCode::Branch: case OpCode::BranchConditional:
    case OpCode::Switch: case OpCode::Unreachable: case OpCode::FunctionEnd:
    case OpCode::OutputStore: case OpCode::Barrier:
      return true;
    default:
      return false;
  }
}

// Zero stands for a type that does not have exactly one member. A struct of several members
// compared with a bool result therefore shows up as a component mismatch.
uint32_t componentCount(const Type& type) {
  return type.getStructMemberCount() == 1 ? type.getBaseType(0).getVectorSize() : 0u;
}

// Puts the op's def and opcode before each message, so a check passes only what is wrong. It holds
// references to the error vector and the op and must not outlive either.
class ErrorSink {
public:
  ErrorSink(std::vector<std::string>& errors, const Op& op)
  : m_errors(errors), m_op(op) { }

  template<typename... Args>
  void report(const Args&... args) {
    std::stringstream line;
    line << m_op.getDef() << " " << m_op.getOpCode() << ": ";
    (line << ... << args);
    m_errors.push_back(line.str());
  }

private:
  std::vector<std::string>& m_errors;
  const Op& m_op;
};

}

bool Validator::isLive(SsaDef def) const {
  // The range test has to come before getOp, so that only ids up to getMaxDef are looked up.
  // Opcode 0 marks an id that holds no op, so a def in range may still not be live.
  return def && def.getId() <= m_builder.getMaxDef()
      && m_builder.getOp(def).getOpCode() != OpCode(0);
}

std::vector<std::string> Validator::collectErrors() const {
  std::vector<std::string> errors;
  // Has to run first, because orderSound is read from the vector while it can hold order errors
  // only. Read after the loop below, a mere type error would also switch off the function, mode
  // and stream checks.
  checkOrder(errors);
  // Which function an op lies in follows from a sound program order only.
  bool orderSound = errors.empty();

  for (uint32_t id = 1; id <= m_builder.getMaxDef(); id++) {
    const Op& op = m_builder.getOp(SsaDef(id));
    if (op.getOpCode() != OpCode(0))
      checkOp(op, errors);
  }

  if (orderSound) {
    checkFunctionScope(errors);
    checkRepeatedModes(errors);
    checkStreams(errors);
  }
  return errors;
}

bool Validator::validate() const {
  std::vector<std::string> errors = collectErrors();
  for (const std::string& error : errors)
    util::Logger::log(util::LogLevel::Error, error.c_str());
  return errors.empty();
}

void Validator::checkOrder(std::vector<std::string>& errors) const {
  uint32_t maxDef = m_builder.getMaxDef();
  // Indexed by id, hence one slot more than maxDef. After the walk it shows which live ops the
  // list never reached.
  std::vector<bool> listed(maxDef + 1u);

  SsaDef prev;
  SsaDef firstCode;
  uint32_t steps = 0;

  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def)) {
    std::stringstream where;
    where << def;

    // A circular list must not keep the walk going for ever. With maxDef 3, the order 1, 2, 3, 1
    // trips the limit at step 4, while 1, 2, 1 passes here at step 3 and is caught below as a
    // second visit. isLive also keeps the index into listed within range.
    if (++steps > maxDef || !isLive(def)) {
      errors.push_back(where.str() + ": program order reaches a def that holds no op or loops");
      return;
    }

    if (listed[def.getId()]) {
      errors.push_back(where.str() + ": program order visits the def twice");
      return;
    }
    listed[def.getId()] = true;

    if (m_builder.getPrevDef(def) != prev)
      errors.push_back(where.str() + ": previous link does not name the op before it");

    const Op& op = m_builder.getOp(def);
    if (op.getDef() != def)
      errors.push_back(where.str() + ": stored op carries another def");

    // firstCode is set once, at the first code op, and each declaration after it is reported. In
    // the order declaration, code, declaration, code only the third op gets a message.
    if (!op.isDeclarative() && !firstCode)
      firstCode = def;
    else if (op.isDeclarative() && firstCode)
      errors.push_back(where.str() + ": declaration after the first code op");

    prev = def;
  }

  if (m_builder.getLastDef() != prev)
    errors.push_back("program order: last op is not the end of the list");

  // With declarations alone firstCode stays null, and the stored code start must then be null too.
  if (m_builder.getCodeStart() != firstCode) {
    std::stringstream line;
    line << "program order: code start is " << m_builder.getCodeStart()
         << " but the first code op is " << firstCode;
    errors.push_back(line.str());
  }

  SsaDef cursor = m_builder.getCursor();
  if (cursor && (cursor.getId() > maxDef || !listed[cursor.getId()])) {
    std::stringstream line;
    line << "cursor " << cursor << " names no op in program order";
    errors.push_back(line.str());
  }

  for (uint32_t id = 1; id <= maxDef; id++) {
    if (isLive(SsaDef(id)) && !listed[id]) {
      std::stringstream line;
      line << SsaDef(id) << ": op is missing from program order";
      errors.push_back(line.str());
    }
  }
}

void Validator::checkOp(const Op& op, std::vector<std::string>& errors) const {
  checkOperands(op, errors);
  checkUses(op, errors);
  checkTypes(op, errors);
  checkDescriptorLoad(op, errors);
  checkExecutionMode(op, errors);
}

void Validator::checkOperands(const Op& op, std::vector<std::string>& errors) const {
  ErrorSink sink(errors, op);

  OperandCountRule rule;
  uint32_t count = op.getOperandCount();
  if (getOperandCountRule(op.getOpCode(), rule) && (count < rule.min || count > rule.max))
    sink.report("has ", count, " operands");

  // Phi operands come in pairs of block and value. Switch has operand 0 and a default target, then
  // a value and a target per case, so two cases make 2 + 4 = 6 operands. An odd count means half a
  // pair.
  if ((op.getOpCode() == OpCode::Phi || op.getOpCode() == OpCode::Switch) && (count & 1u))
    sink.report("has an odd operand count ", count);

  if (op.getOpCode() == OpCode::Constant && count != op.getType().computeFlattenedScalarCount())
    sink.report("has ", count, " literals for ", op.getType().computeFlattenedScalarCount(), " scalars");

  // Operands from the first literal on are plain numbers and must not be read as defs. Taking the
  // smaller value keeps the loop inside an op that has too few operands.
  uint32_t references = std::min(op.getFirstLiteralOperandIndex(), count);
  for (uint32_t i = 0; i < references; i++) {
    SsaDef def = op.getOperandDef(i);
    // A reference is a 32-bit id in a 64-bit operand: 0x100000005 has a high word of 1 and is
    // reported. A null reference is accepted.
    if (op.getOperand(i).getValue() >> 32)
      sink.report("reference operand ", i, " has a non-zero high word");
    else if (def && !isLive(def))
      sink.report("operand ", i, " names ", def, ", which holds no op");
  }
}

void Validator::checkUses(const Op& op, std::vector<std::string>& errors) const {
  ErrorSink sink(errors, op);
  SsaDef self = op.getDef();

  // First direction: each live operand must list this op exactly once, however often the op names
  // it. An FMul of a value with itself needs one entry, not two.
  uint32_t references = std::min(op.getFirstLiteralOperandIndex(), op.getOperandCount());
  for (uint32_t i = 0; i < references; i++) {
    SsaDef def = op.getOperandDef(i);
    if (!isLive(def))
      continue;

    uint32_t entries = 0;
    for (SsaDef use : m_builder.getUses(def))
      entries += use == self ? 1u : 0u;
    if (entries != 1u)
      sink.report("stands ", entries, " times in the use list of ", def);
  }

  // Second direction: each entry in this op's own use list must be a live op that refers back to
  // it. The first loop finds missing entries, this one stale ones.
  auto uses = m_builder.getUses(self);
  for (size_t i = 0; i < uses.size(); i++) {
    SsaDef user = uses[i];
    const Op& userOp = m_builder.getOp(user);

    bool referenced = false;
    uint32_t userReferences = std::min(userOp.getFirstLiteralOperandIndex(), userOp.getOperandCount());
    for (uint32_t j = 0; j < userReferences && !referenced; j++)
      referenced = userOp.getOperandDef(j) == self;

    if (!isLive(user) || !referenced)
      sink.report("use list names ", user, ", which does not use it");

    // Looks at earlier entries only, so a user listed twice gives one message and one listed three
    // times gives 1 + 2 = 3.
    for (size_t j = 0; j < i; j++) {
      if (uses[j] == user)
        sink.report("use list names ", user, " twice");
    }
  }
}

void Validator::checkTypes(const Op& op, std::vector<std::string>& errors) const {
  ErrorSink sink(errors, op);
  OpCode opCode = op.getOpCode();
  const Type& type = op.getType();

  if (hasVoidResult(opCode) && !type.isVoidType())
    sink.report("has result type ", type, " instead of void");

  // Component counts are compared only once the result is known to be bool. Comparing
  // three-component vectors must give three bools, not one.
  if (isComparison(opCode) || isBooleanLogic(opCode)) {
    if (!isBoolValue(type))
      sink.report("has result type ", type, " instead of bool");
    else if (isLive(op.getOperandDef(0))
          && componentCount(m_builder.getOperandOp(op, 0).getType()) != componentCount(type))
      sink.report("result has ", componentCount(type), " components, operand 0 has ",
        componentCount(m_builder.getOperandOp(op, 0).getType()));
  }

  if (isBooleanLogic(opCode)) {
    for (uint32_t i = 0; i < op.getOperandCount(); i++) {
      if (isLive(op.getOperandDef(i)) && !isBoolValue(m_builder.getOperandOp(op, i).getType()))
        sink.report("operand ", i, " is not bool");
    }
  }

  if ((opCode == OpCode::BranchConditional || opCode == OpCode::Select)
   && isLive(op.getOperandDef(0)) && !isBoolValue(m_builder.getOperandOp(op, 0).getType()))
    sink.report("condition is not bool");

  if (opCode == OpCode::Select) {
    for (uint32_t i = 1; i < 3; i++) {
      if (isLive(op.getOperandDef(i)) && m_builder.getOperandOp(op, i).getType() != type)
        sink.report("operand ", i, " has type ", m_builder.getOperandOp(op, i).getType(), ", result ", type);
    }
  }

  if (isSameTypeArithmetic(opCode)) {
    // Literals have no op to take a type from, so the loop ends before them.
    uint32_t references = std::min(op.getFirstLiteralOperandIndex(), op.getOperandCount());
    for (uint32_t i = 0; i < references; i++) {
      if (isLive(op.getOperandDef(i)) && m_builder.getOperandOp(op, i).getType() != type)
        sink.report("operand ", i, " has type ", m_builder.getOperandOp(op, i).getType(), ", result ", type);
    }
  }

  if (opCode == OpCode::Branch || opCode == OpCode::BranchConditional) {
    // Operand 0 of BranchConditional is the condition, so its targets start at 1, while Branch has
    // its target at 0. Switch targets are left to the block-form check.
    for (uint32_t i = opCode == OpCode::Branch ? 0u : 1u; i < op.getOperandCount(); i++) {
      if (isLive(op.getOperandDef(i)) && m_builder.getOperandOp(op, i).getOpCode() != OpCode::Label)
        sink.report("target ", i, " is not a Label");
    }
  }
}

}
