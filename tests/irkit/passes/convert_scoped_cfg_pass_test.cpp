/*
 * Feeds textual IR through ConvertScopedCfgPass, which turns scoped ifs, loops and switches into
 * labels and branches. Well-formed rows are compared with a golden listing and checked for block
 * form; malformed rows must make the pass fail and log one error that names the op at fault. A
 * last test builds deeply nested input in code and inspects single ops instead of a listing.
 * Throughout, the text is parsed into an IrProgram whose builder the pass changes in place, so
 * results are read from that same builder or looked up by the names used in the input.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "irkit/passes/cfg_pass_test.h"
#include "irkit/passes/convert_scoped_cfg_pass.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::PassCase;
using irkit::test::parseIr;
using irkit::test::printIr;
using irkit::test::normalizeIr;

namespace {

class IrkitConvertScopedCfgPass : public testing::TestWithParam<PassCase> { };

// Not a fixed point (a second run would open a second entry block), so one
// run is checked: success, the golden, and the block form.
TEST_P(IrkitConvertScopedCfgPass, LeavesTheGolden) {
  irkit::test::IrProgram program = parseIr(GetParam().input);
  // EXPECT and not ASSERT, so that after a failed run the output is still compared and shown by
  // the checks below.
  EXPECT_TRUE(ConvertScopedCfgPass::runPass(program.builder));
  std::string after = printIr(program.builder);
  EXPECT_EQ(normalizeIr(GetParam().golden), normalizeIr(after));
  // Comparing with an empty vector lets gtest print the errors that were collected, and the
  // listing after them shows the blocks they are about.
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder)) << after;
}

// Parsed ops are numbered in input order and ops added by the pass get the numbers after them, so
// a golden shows what was rewritten in place. In IfWithoutElse the input ends at %7: ScopedIf %4
// became the BranchConditional, ScopedEndIf %6 became the Branch to the merge block, and %8 to %11
// are the entry label, merge label, then-label and Return. A Label ending in 1 names its merge
// block, one ending in 2 names merge and continue block in that order, and one ending in 0 names
// neither.
const PassCase ConvertCases[] = {
  { .name = "EmptyVoidFunction", .input = R"(
      %ep = EntryPoint void %main 1
      %main = Function void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %2 1
      %2 = Function void
      %4 = Label void 0
      %5 = Return void
      %3 = FunctionEnd void
    )" },

  // The added Return carries an Undef of the return type.
  { .name = "EmptyFunctionReturningValue", .input = R"(
      %ep = EntryPoint void %main 1
      %main = Function void
      %call = FunctionCall f32 %f
      FunctionEnd void
      %f = Function f32
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %2 1
      %10 = Undef f32
      %2 = Function void
      %7 = Label void 0
      %3 = FunctionCall f32 %5
      %8 = Return void
      %4 = FunctionEnd void
      %5 = Function f32
      %9 = Label void 0
      %11 = Return f32 %10
      %6 = FunctionEnd void
    )" },

  // Code after a Return starts a block nothing branches to.
  { .name = "ReturnInTheMiddle", .input = R"(
      %ep = EntryPoint void %main 1
      %main = Function void
      Return void
      Barrier void 2 2 1
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %2 1
      %2 = Function void
      %6 = Label void 0
      %3 = Return void
      %7 = Label void 0
      %4 = Barrier void 2 2 1
      %8 = Return void
      %5 = FunctionEnd void
    )" },

  // Without an else the false target is the merge block.
  { .name = "IfWithoutElse", .input = R"(
      %ep = EntryPoint void %main 1
      %c = Constant bool 1
      %main = Function void
      %if = ScopedIf void %endif %c
      Barrier void 2 2 1
      %endif = ScopedEndIf void %if
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant bool 1
      %3 = Function void
      %8 = Label void %9 1
      %4 = BranchConditional void %2 %10 %9
      %10 = Label void 0
      %5 = Barrier void 2 2 1
      %6 = Branch void %9
      %9 = Label void 0
      %11 = Return void
      %7 = FunctionEnd void
    )" },

  { .name = "IfElse", .input = R"(
      %ep = EntryPoint void %main 1
      %c = Constant bool 1
      %main = Function void
      %if = ScopedIf void %endif %c
      Barrier void 2 2 1
      %else = ScopedElse void %if
      Barrier void 3 3 1
      %endif = ScopedEndIf void %if
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant bool 1
      %3 = Function void
      %10 = Label void %11 1
      %4 = BranchConditional void %2 %12 %13
      %12 = Label void 0
      %5 = Barrier void 2 2 1
      %6 = Branch void %11
      %13 = Label void 0
      %7 = Barrier void 3 3 1
      %8 = Branch void %11
      %11 = Label void 0
      %14 = Return void
      %9 = FunctionEnd void
    )" },

  // The outer then-label becomes the inner selection's header.
  { .name = "IfNestedInThen", .input = R"(
      %ep = EntryPoint void %main 1
      %c = Constant bool 1
      %main = Function void
      %if = ScopedIf void %endif %c
      %inner = ScopedIf void %innerEnd %c
      %innerEnd = ScopedEndIf void %inner
      %endif = ScopedEndIf void %if
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant bool 1
      %3 = Function void
      %9 = Label void %10 1
      %4 = BranchConditional void %2 %11 %10
      %11 = Label void %12 1
      %5 = BranchConditional void %2 %13 %12
      %13 = Label void 0
      %6 = Branch void %12
      %12 = Label void 0
      %7 = Branch void %10
      %10 = Label void 0
      %14 = Return void
      %8 = FunctionEnd void
    )" },

  // The fresh block after the break still ends with the branch to the
  // continue block.
  { .name = "LoopThatOnlyBreaks", .input = R"(
      %ep = EntryPoint void %main 1
      %main = Function void
      %loop = ScopedLoop void %end
      %break = ScopedLoopBreak void %loop
      %end = ScopedEndLoop void %loop
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %2 1
      %2 = Function void
      %7 = Label void 0
      %3 = Branch void %11
      %11 = Label void %8 %9 2
      %12 = Branch void %10
      %10 = Label void 0
      %4 = Branch void %8
      %14 = Label void 0
      %5 = Branch void %9
      %9 = Label void 0
      %13 = Branch void %11
      %8 = Label void 0
      %15 = Return void
      %6 = FunctionEnd void
    )" },

  // The break names the loop, not the selection around it.
  { .name = "BreakInsideSelectionInLoop", .input = R"(
      %ep = EntryPoint void %main 1
      %c = Constant bool 1
      %main = Function void
      %loop = ScopedLoop void %end
      %if = ScopedIf void %endif %c
      %break = ScopedLoopBreak void %loop
      %endif = ScopedEndIf void %if
      %continue = ScopedLoopContinue void %loop
      %end = ScopedEndLoop void %loop
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant bool 1
      %3 = Function void
      %11 = Label void 0
      %4 = Branch void %15
      %15 = Label void %12 %13 2
      %16 = Branch void %14
      %14 = Label void %18 1
      %5 = BranchConditional void %2 %19 %18
      %19 = Label void 0
      %6 = Branch void %12
      %20 = Label void 0
      %7 = Branch void %18
      %18 = Label void 0
      %8 = Branch void %13
      %21 = Label void 0
      %9 = Branch void %13
      %13 = Label void 0
      %17 = Branch void %15
      %12 = Label void 0
      %22 = Return void
      %10 = FunctionEnd void
    )" },

  // The block after the Return is ended by the else's branch and nothing
  // branches to it.
  { .name = "ReturnInsideIf", .input = R"(
      %ep = EntryPoint void %main 1
      %c = Constant bool 1
      %main = Function void
      %if = ScopedIf void %endif %c
      Return void
      %else = ScopedElse void %if
      %endif = ScopedEndIf void %if
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant bool 1
      %3 = Function void
      %9 = Label void %10 1
      %4 = BranchConditional void %2 %11 %13
      %11 = Label void 0
      %5 = Return void
      %12 = Label void 0
      %6 = Branch void %10
      %13 = Label void 0
      %7 = Branch void %10
      %10 = Label void 0
      %14 = Return void
      %8 = FunctionEnd void
    )" },

  // A case right after the switch leaves a block holding only its branch;
  // without a default the merge block is the default target.
  { .name = "SwitchWithoutDefault", .input = R"(
      %ep = EntryPoint void %main 1
      %s = Constant u32 7
      %main = Function void
      %switch = ScopedSwitch void %end %s
      %case1 = ScopedSwitchCase void %switch 1
      Barrier void 2 2 1
      %break = ScopedSwitchBreak void %switch
      %case2 = ScopedSwitchCase void %switch 2
      %end = ScopedEndSwitch void %switch
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant u32 7
      %14 = Constant u32 1
      %17 = Constant u32 2
      %3 = Function void
      %11 = Label void %12 1
      %4 = Switch void %2 %12 %14 %15 %17 %18
      %13 = Label void 0
      %5 = Branch void %15
      %15 = Label void 0
      %6 = Barrier void 2 2 1
      %7 = Branch void %12
      %16 = Label void 0
      %8 = Branch void %18
      %18 = Label void 0
      %9 = Branch void %12
      %12 = Label void 0
      %19 = Return void
      %10 = FunctionEnd void
    )" },

  // Cases fall through into each other; the default gets its own label.
  { .name = "SwitchWithDefaultAndFallThrough", .input = R"(
      %ep = EntryPoint void %main 1
      %s = Constant u32 7
      %main = Function void
      %switch = ScopedSwitch void %end %s
      %case1 = ScopedSwitchCase void %switch 1
      Barrier void 2 2 1
      %default = ScopedSwitchDefault void %switch
      Barrier void 3 3 1
      %end = ScopedEndSwitch void %switch
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant u32 7
      %14 = Constant u32 1
      %3 = Function void
      %11 = Label void %12 1
      %4 = Switch void %2 %16 %14 %15
      %13 = Label void 0
      %5 = Branch void %15
      %15 = Label void 0
      %6 = Barrier void 2 2 1
      %7 = Branch void %16
      %16 = Label void 0
      %8 = Barrier void 3 3 1
      %9 = Branch void %12
      %12 = Label void 0
      %17 = Return void
      %10 = FunctionEnd void
    )" },

  // A second case of one value keeps its block, reached by falling through,
  // but not a second pair: the first case of a value is the one that runs.
  { .name = "SwitchWithRepeatedCaseValue", .input = R"(
      %ep = EntryPoint void %main 1
      %s = Constant u32 7
      %main = Function void
      %switch = ScopedSwitch void %end %s
      %case1 = ScopedSwitchCase void %switch 3
      %break1 = ScopedSwitchBreak void %switch
      %case2 = ScopedSwitchCase void %switch 3
      Barrier void 2 2 1
      %end = ScopedEndSwitch void %switch
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %3 1
      %2 = Constant u32 7
      %14 = Constant u32 3
      %3 = Function void
      %11 = Label void %12 1
      %4 = Switch void %2 %12 %14 %15
      %13 = Label void 0
      %5 = Branch void %15
      %15 = Label void 0
      %6 = Branch void %12
      %16 = Label void 0
      %7 = Branch void %17
      %17 = Label void 0
      %8 = Barrier void 2 2 1
      %9 = Branch void %12
      %12 = Label void 0
      %18 = Return void
      %10 = FunctionEnd void
    )" },
};

// One test per row. gtest wants generated names to be unique and made of letters, digits and
// underscores, so the name of a new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitConvertScopedCfgPass, testing::ValuesIn(ConvertCases),
  irkit::test::PassCaseName());

// Malformed scoped input, and the op the error must name.
struct MalformedCase {
  const char* name;
  // Name of an op in input, without the percent sign. It must be one that input defines, because
  // the test resolves it to an id through the parsed program.
  const char* culprit;
  const char* input;

  // gtest finds this overload by argument-dependent lookup when it prints a parameter; without it
  // the struct has no printer and would be shown as raw bytes.
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitConvertScopedCfgPassMalformed : public testing::TestWithParam<MalformedCase> { };

// A row passes only if the error is about the first mistake itself: a message that names a later
// op, or a second message after the right one, fails it as well.
TEST_P(IrkitConvertScopedCfgPassMalformed, IsRejectedNamingTheOp) {
  irkit::test::IrProgram program = parseIr(GetParam().input);
  // Nothing hands the logger to the pass, so it has to exist before runPass is called to catch the
  // error, and it must stay in scope until the checks have read it.
  irkit::test::RecordingLogger logger;

  EXPECT_FALSE(ConvertScopedCfgPass::runPass(program.builder));

  std::stringstream culprit;
  // The id is written with the stream operator because the row knows the op only by name. The
  // trailing space ends the id: without it a search for op 1 would also succeed on a message
  // naming op 12.
  culprit << program[GetParam().culprit] << " ";
  // ASSERT because errors[0] is read next and must exist. Asking for exactly one also forbids the
  // pass to go on and report what merely follows from the first mistake.
  ASSERT_EQ(1u, logger.errors.size());
  EXPECT_NE(std::string::npos, logger.errors[0].find(culprit.str())) << logger.errors[0];
}

// The rows fix which op gets the blame. In EndIfOfAClosedIf it is the second end, since %endif has
// already closed %if. In EndLoopAcrossAnOpenIf it is the loop end, met while %if is still the
// innermost open construct. DefaultInsideANestedIf fails although %switch is open, because a
// default must sit directly in its switch, while a loop break may cross a selection, as in
// BreakInsideSelectionInLoop. In LoopOpenAtFunctionEnd the loop is named, and the matching end in
// the next function does not count.
const MalformedCase MalformedCases[] = {
  { .name = "ElseWithoutIf", .culprit = "else", .input = R"(
      %main = Function void
      %else = ScopedElse void %main
      FunctionEnd void
    )" },
  { .name = "EndIfOfAClosedIf", .culprit = "again", .input = R"(
      %c = Constant bool 1
      %main = Function void
      %if = ScopedIf void %endif %c
      %endif = ScopedEndIf void %if
      %again = ScopedEndIf void %if
      FunctionEnd void
    )" },
  { .name = "EndIfNamingALoop", .culprit = "endif", .input = R"(
      %main = Function void
      %loop = ScopedLoop void %end
      %endif = ScopedEndIf void %loop
      %end = ScopedEndLoop void %loop
      FunctionEnd void
    )" },
  { .name = "EndLoopAcrossAnOpenIf", .culprit = "end", .input = R"(
      %c = Constant bool 1
      %main = Function void
      %loop = ScopedLoop void %end
      %if = ScopedIf void %endif %c
      %end = ScopedEndLoop void %loop
      %endif = ScopedEndIf void %if
      FunctionEnd void
    )" },
  { .name = "BreakOutsideLoop", .culprit = "break", .input = R"(
      %main = Function void
      %break = ScopedLoopBreak void null
      FunctionEnd void
    )" },
  { .name = "ContinueNamingASwitch", .culprit = "continue", .input = R"(
      %s = Constant u32 1
      %main = Function void
      %switch = ScopedSwitch void %end %s
      %continue = ScopedLoopContinue void %switch
      %end = ScopedEndSwitch void %switch
      FunctionEnd void
    )" },
  { .name = "CaseOutsideSwitch", .culprit = "case", .input = R"(
      %main = Function void
      %case = ScopedSwitchCase void %main 1
      FunctionEnd void
    )" },
  { .name = "DefaultInsideANestedIf", .culprit = "default", .input = R"(
      %s = Constant u32 1
      %c = Constant bool 1
      %main = Function void
      %switch = ScopedSwitch void %end %s
      %if = ScopedIf void %endif %c
      %default = ScopedSwitchDefault void %switch
      %endif = ScopedEndIf void %if
      %end = ScopedEndSwitch void %switch
      FunctionEnd void
    )" },
  { .name = "IfWithoutOperands", .culprit = "if", .input = R"(
      %main = Function void
      %if = ScopedIf void
      FunctionEnd void
    )" },
  { .name = "LoopOpenAtFunctionEnd", .culprit = "loop", .input = R"(
      %main = Function void
      %loop = ScopedLoop void %end
      FunctionEnd void
      %f = Function void
      %end = ScopedEndLoop void %loop
      FunctionEnd void
    )" },
  { .name = "FunctionWithoutEnd", .culprit = "main", .input = R"(
      %main = Function void
      Barrier void 2 2 1
    )" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitConvertScopedCfgPassMalformed, testing::ValuesIn(MalformedCases),
  [] (const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// Seventy nested selections take the construct stack past its inline
// storage; every header still names its own merge block.
TEST(IrkitConvertScopedCfgPassDeep, NestingBeyondTheInlineStack) {
  // Has to stay above the inline capacity of the construct stack. If that capacity is raised to 70
  // or more, raise this too, or the test passes without ever leaving the inline storage.
  constexpr uint32_t Depth = 70;
  std::string text = "%c = Constant bool 1\n%main = Function void\n";
  // Opens every selection before closing one, so 70 constructs are open at the same time. Each
  // line refers to an %end op that is defined only later in the text.
  for (uint32_t i = 0; i < Depth; i++)
    text += "%if" + std::to_string(i) + " = ScopedIf void %end" + std::to_string(i) + " %c\n";
  // Closes the innermost selection first, as nesting demands. The condition compares before it
  // decrements, so the body sees 69 down to 0 and the unsigned counter never wraps inside it.
  for (uint32_t i = Depth; i-- > 0; )
    text += "%end" + std::to_string(i) + " = ScopedEndIf void %if" + std::to_string(i) + "\n";
  text += "FunctionEnd void\n";

  irkit::test::IrProgram program = parseIr(text);
  ASSERT_TRUE(ConvertScopedCfgPass::runPass(program.builder));
  // The result has 141 blocks: the entry block, then one then-block and one merge block for each
  // of the 70 selections.
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder));

  for (uint32_t i = 0; i < Depth; i++) {
    // Names from the input still lead to the right ops after the run, because the pass rewrites
    // ScopedIf and ScopedEndIf in place and they keep their ids.
    SsaDef end = program["end" + std::to_string(i)];
    // The merge label is put directly behind the branch that replaced ScopedEndIf, so the next op
    // is that label.
    SsaDef merge = program.builder.getNextDef(end);
    // The op ahead of the rewritten ScopedIf is the label of the block it ends: the entry label
    // for i = 0, and for deeper levels the then-label of selection i - 1, since nothing stands
    // between two openings.
    SsaDef header = program.builder.getPrevDef(program["if" + std::to_string(i)]);
    EXPECT_EQ(OpCode::Branch, program.builder.getOp(end).getOpCode());
    EXPECT_EQ(merge, program.builder.getOp(end).getOperandDef(0));
    // Operand 0 of a selection header's Label is its merge block. Stack entries mixed up on the
    // way out of the inline storage would show here as a header naming the merge block of another
    // level.
    EXPECT_EQ(merge, program.builder.getOp(header).getOperandDef(0)) << i;
  }
}

}
