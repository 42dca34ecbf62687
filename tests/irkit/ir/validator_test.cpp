/*
 * Tests the validator's general check from three sides. The first suite parses one valid program,
 * breaks it through the builder and looks for the matching error; the second puts lines into a
 * caller and a helper function to see which values each may read; the last tests cover validate,
 * which logs the errors and returns false, and a rewrite that names an unknown def. Programs come
 * from parseIr, which also lets the tests find defs by their name in the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "irkit/ir/validator.h"
#include "irkit/util/logger.h"

#include "irkit/ir_text.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// The break cases look up defs by these names and rely on the order of the ops, so a change here
// can alter what they break. No op in the function reads %n: it is there as a u32 to put where an
// f32 or a bool belongs.
constexpr const char* Program = R"(
  %ep = EntryPoint void %main 32
  %c1 = Constant f32 1.0
  %c2 = Constant f32 2.0
  %n = Constant u32 3
  %t = Constant bool 1
  %main = Function void
  %block = Label void 0
  %sum = FAdd f32 %c1 %c2
  %less = FEq bool %sum %c2
  %pick = Select f32 %less %sum %c1
  BranchConditional void %t %exit %exit
  %exit = Label void 0
  Return void
  FunctionEnd void
)";

struct BreakCase {
  const char* name;
  // Runs on a program that has already passed the check, and edits it in place through the
  // builder.
  std::function<void (IrProgram&)> breakIt;
  const char* error;
};

class IrkitValidator : public testing::TestWithParam<BreakCase> { };

TEST_P(IrkitValidator, CatchesBrokenIr) {
  IrProgram p = parseIr(Program);
  // Stops the row if the unbroken program has errors, since a match found later would then not
  // prove that the edit caused it.
  ASSERT_TRUE(Validator(p.builder).collectErrors().empty()) << printIr(p.builder);

  GetParam().breakIt(p);
  std::vector<std::string> errors = Validator(p.builder).collectErrors();

  // One edit can upset several ops, so a match in any message is enough. Giving %less the type
  // u32, for example, also leaves %pick with a condition that is not bool.
  bool found = false;
  for (const std::string& error : errors)
    found = found || error.find(GetParam().error) != std::string::npos;
  EXPECT_TRUE(found) << "expected \"" << GetParam().error << "\" in "
    << testing::PrintToString(errors) << "\n" << printIr(p.builder);
}

INSTANTIATE_TEST_SUITE_P(Faults, IrkitValidator, testing::Values(
  BreakCase { .name = "declaration_after_code", .breakIt = [] (IrProgram& p) {
    // The empty def names no op to insert before, so the parameter lands behind the code, as the
    // expected error shows.
    p.builder.addBefore(SsaDef(), Op::DclParam(ScalarType::F32));
  }, .error = "declaration after the first code op" },
  BreakCase { .name = "code_before_declarations", .breakIt = [] (IrProgram& p) {
    // With no op to insert after, the code op goes ahead of the declarations.
    p.builder.addAfter(SsaDef(), Op::Unreachable());
  }, .error = "code start is" },
  BreakCase { .name = "cursor_on_nothing", .breakIt = [] (IrProgram& p) {
    p.builder.setCursor(SsaDef(999));
  }, .error = "cursor %999 names no op" },
  BreakCase { .name = "missing_operand", .breakIt = [] (IrProgram& p) {
    // Built from the bare opcode, because Op::FAdd takes both operands and could not leave one
    // out.
    p.builder.rewriteOp(p["sum"], Op(OpCode::FAdd, ScalarType::F32).addOperand(p["c1"]));
  }, .error = "has 1 operands" },
  BreakCase { .name = "unknown_def", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], SsaDef(500)));
  }, .error = "operand 1 names %500, which holds no op" },
  BreakCase { .name = "reference_high_word", .breakIt = [] (IrProgram& p) {
    Op op = Op::FAdd(ScalarType::F32, p["c1"], p["c2"]);
    // The low 32 bits still name %c2 and bit 32 is set above them, so the high word is the only
    // fault. The 1 is widened before the shift because shifting a 32-bit value by 32 is undefined.
    op.setOperand(1, uint64_t(p["c2"].getId()) | (uint64_t(1) << 32));
    p.builder.rewriteOp(p["sum"], std::move(op));
  }, .error = "non-zero high word" },
  BreakCase { .name = "arithmetic_type", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], p["n"]));
  }, .error = "operand 1 has type u32, result f32" },
  BreakCase { .name = "comparison_result", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["less"], Op::FEq(ScalarType::U32, p["sum"], p["c2"]));
  }, .error = "instead of bool" },
  BreakCase { .name = "condition_not_bool", .breakIt = [] (IrProgram& p) {
    p.builder.rewriteOp(p["pick"], Op::Select(ScalarType::F32, p["n"], p["sum"], p["c1"]));
  }, .error = "condition is not bool" },
  BreakCase { .name = "branch_to_non_label", .breakIt = [] (IrProgram& p) {
    // The branch has no name in the text, so it is found as the op just before %exit.
    SsaDef branch = p.builder.getPrevDef(p["exit"]);
    // The condition is operand 0, which makes %sum the operand 1 that the message calls target 1.
    p.builder.rewriteOp(branch, Op::BranchConditional(p["t"], p["sum"], p["exit"]));
  }, .error = "target 1 is not a Label" },
  BreakCase { .name = "constant_literal_count", .breakIt = [] (IrProgram& p) {
    // The type f32x4 needs four literals and gets one.
    p.builder.add(Op(OpCode::Constant, BasicType(ScalarType::F32, 4)).addOperand(uint64_t(0)));
  }, .error = "has 1 literals for 4 scalars" },
  BreakCase { .name = "odd_phi", .breakIt = [] (IrProgram& p) {
    // A phi takes pairs of block and value; this one has the block alone.
    p.builder.addAfter(p["exit"], Op(OpCode::Phi, ScalarType::F32).addOperand(p["block"]));
  }, .error = "odd operand count" },
  BreakCase { .name = "void_label", .breakIt = [] (IrProgram& p) {
    // Keeps the literal 0 that the label had, so that its type is all that changes.
    p.builder.rewriteOp(p["exit"], Op(OpCode::Label, ScalarType::U32).addOperand(uint64_t(0)));
  }, .error = "instead of void" }),
  [] (const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });


}

namespace {

// A caller and a helper it calls with one argument; each case adds a line
// to the body of one of them.
std::string makeCallerAndHelper(const std::string& mainLine, const std::string& helperLine) {
  // The main line comes after %call and the helper line after %a, so an added op can read the
  // values above it. Only the helper has a DebugName, which is why messages show it as %helper
  // "helper" and the caller as plain %main.
  return R"(
    %ep = EntryPoint void %main 32
    %c1 = Constant f32 1.0
    %x = DclParam f32
    DebugName void %helper "helper"
    %main = Function void
    %entry = Label void 0
    %sum = FAdd f32 %c1 %c1
    %call = FunctionCall f32 %helper %sum
  )" + mainLine + R"(
    Return void
    FunctionEnd void
    %helper = Function f32 %x
    %body = Label void 0
    %a = ParamLoad f32 %helper %x
  )" + helperLine + R"(
    Return f32 %a
    FunctionEnd void
  )";
}

// The text with every %name replaced by the def it names.
std::string resolveNames(const IrProgram& p, const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // A name ends at a space, a colon or a quote. If none follows, find_first_of returns npos and
    // min brings that down to the text's length, as for "%main" at the end of a message.
    size_t end = std::min(text.find_first_of(" :\"", i), text.size());
    std::stringstream def;
    // The percent sign of the name is not copied, since printing the def writes its own.
    def << p[text.substr(i + 1, end - i - 1)];
    result += def.str();
    // Steps back by one because the loop's increment then lands on the delimiter, which is copied
    // like other text.
    i = end - 1;
  }
  return result;
}

struct ScopeCase {
  const char* name;
  const char* mainLine;
  const char* helperLine;
  // Written with the %names of the program text, which must exist there; the test turns them into
  // def numbers before comparing.
  std::vector<std::string> errors;

  friend void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitValidatorFunctionScope : public testing::TestWithParam<ScopeCase> { };

TEST_P(IrkitValidatorFunctionScope, CodeReadsOnlyItsOwnFunctionsValues) {
  IrProgram p = parseIr(makeCallerAndHelper(GetParam().mainLine, GetParam().helperLine));
  std::vector<std::string> expected;
  for (const std::string& error : GetParam().errors)
    expected.push_back(resolveNames(p, error));
  EXPECT_EQ(expected, Validator(p.builder).collectErrors()) << printIr(p.builder);
}

// CallersValue and CalleesValue cover both directions across the call. In
// AnotherFunctionsParameterLoad the error is for operand 0, the helper's Function op: a call may
// name another function but a ParamLoad may not. The parameter %x itself is a declaration and
// draws no error.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitValidatorFunctionScope, testing::Values(
  // Constants, parameters, the callee and the function's own values.
  ScopeCase { .name = "OwnValuesDeclarationsAndCallee", .mainLine = "", .helperLine = "%b = FAdd f32 %a %c1",
    .errors = { } },
  ScopeCase { .name = "CallersValue", .mainLine = "", .helperLine = "%b = FAdd f32 %a %sum",
    .errors = { "%b FAdd in function %helper \"helper\": operand 1 names %sum FAdd of function %main" } },
  ScopeCase { .name = "AnotherFunctionsParameterLoad", .mainLine = "%y = ParamLoad f32 %helper %x", .helperLine = "",
    .errors = { "%y ParamLoad in function %main: operand 0 names %helper Function of function %helper \"helper\"" } },
  ScopeCase { .name = "CalleesValue", .mainLine = "%d = FAdd f32 %call %a", .helperLine = "",
    .errors = { "%d FAdd in function %main: operand 1 names %a ParamLoad of function %helper \"helper\"" } }),
  [] (const testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

}

TEST(IrkitValidatorReport, LogsEachErrorAndFails) {
  IrProgram p = parseIr(Program);
  // Has to exist before validate runs, so that it can record what is logged.
  irkit::test::RecordingLogger capture;
  EXPECT_TRUE(Validator(p.builder).validate());
  EXPECT_TRUE(capture.errors.empty());

  // Two unrelated faults, a cursor on no op and a u32 operand in an f32 add, so that the count of
  // 2 shows one log entry for each error.
  p.builder.setCursor(SsaDef(999));
  p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], p["n"]));
  EXPECT_FALSE(Validator(p.builder).validate());
  EXPECT_EQ(2u, capture.errors.size());
}

TEST(IrkitValidatorReport, UnknownDefDoesNotGrowTheBuilder) {
  IrProgram p = parseIr(Program);
  // Taken before the rewrite, which reuses the def of %sum and so needs no new one; naming def
  // 50000 as an operand must leave this value as it was.
  uint32_t maxDef = p.builder.getMaxDef();
  p.builder.rewriteOp(p["sum"], Op::FAdd(ScalarType::F32, p["c1"], SsaDef(50000)));
  EXPECT_EQ(maxDef, p.builder.getMaxDef());
}
