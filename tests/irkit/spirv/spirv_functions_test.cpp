/*
 * Lowers small textual IR programs to SPIR-V and checks how blocks, merges, switches, functions,
 * calls and Drain come out. A test first asserts that the lowering succeeded, because the words
 * and ids it reads afterwards mean nothing otherwise. It then looks for a golden run of
 * consecutive instructions and, where identity matters, compares the ids bound by the golden with
 * those the lowering recorded for the IR names. Programs that must be refused go through a table
 * of source texts and expected errors.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::SpirvBuilder;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;
using irkit::test::Named;

namespace {

// Counts %i from 0 up to 8. The header label names its merge and continue blocks, and the phi
// lists block and value pairs. %next is used there before its definition in the continue block, so
// lowering has to cope with a forward reference.
constexpr const char* LoopProgram = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 1 1 1
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c8 = Constant u32 8
  %main = Function void
  %entry = Label void 0
  Branch void %header
  %header = Label void %merge %continue 2
  %i = Phi u32 %entry %c0 %continue %next
  %more = ULt bool %i %c8
  BranchConditional void %more %body %merge
  %body = Label void 0
  Branch void %continue
  %continue = Label void 0
  %next = IAdd u32 %i %c1
  Branch void %header
  %merge = Label void 0
  Return void
  FunctionEnd void
)";

// A switch on a value the compiler cannot know, with the case values of
// the given type and a default case that never runs.
std::string switchProgram(const std::string& type, const std::string& caseOne, const std::string& caseTwo) {
  // The index is converted to the selector's type so that selector and case constants agree in
  // width, whether u32 or u64. After the selector and default block, Switch takes pairs of
  // constant and target block. The entry label names %merge because a block that ends in a
  // selection has to declare where its paths meet.
  return "%ep = EntryPoint void %main 32\n"
         "SetCsWorkgroupSize void %ep 1 1 1\n"
         "%lid = DclInputBuiltIn u32 %ep 26\n"
         "%one = Constant " + type + " " + caseOne + "\n"
         "%two = Constant " + type + " " + caseTwo + "\n"
         "%main = Function void\n"
         "%entry = Label void %merge 1\n"
         "%index = InputLoad u32 %lid null\n"
         "%sel = ConvertItoI " + type + " %index\n"
         "Switch void %sel %default %one %first %two %second\n"
         "%first = Label void 0\n"
         "Branch void %merge\n"
         "%second = Label void 0\n"
         "Branch void %merge\n"
         "%default = Label void 0\n"
         "Unreachable void\n"
         "%merge = Label void 0\n"
         "Return void\n"
         "FunctionEnd void\n";
}

}

// SPIR-V requires OpLoopMerge to be the second-last instruction of the header block. The golden
// matches only consecutive instructions, so anything emitted between the merge and the branch
// makes this fail.
TEST(SpirvFunctions, LoopHeaderMergesRightBeforeItsBranch) {
  SpirvLowering l(LoopProgram);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The phi names each value before its block.
  GoldenBindings b;
  // The IR phi gives %entry before %c0, while OpPhi wants the value first, hence u32(0) before
  // %entry.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpLabel %header
    OpPhi u32 %i u32(0) %entry %next %continue
    OpULessThan bool %more %i u32(8)
    OpLoopMerge %merge %continue 0
    OpBranchConditional %more %body %merge
    OpLabel %body
    OpBranch %continue
  )", &b));

  // A golden alone shows only that its names are used consistently. This ties every name to the id
  // of the IR definition, so swapped blocks, such as merge and continue, are caught.
  for (const char* name : { "header", "i", "entry", "next", "continue", "more", "merge", "body" })
    EXPECT_EQ(l.id(name), b[std::string("%") + name]) << name;
}

// The selection counterpart of the loop test: the merge declared on the entry label has to appear
// directly before the OpSwitch that ends the block.
TEST(SpirvFunctions, SelectionHeaderEndingInASwitchMergesFirst) {
  SpirvLowering l(switchProgram("u32", "1", "5"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The default case never runs.
  GoldenBindings b;
  // Case values are literal words in OpSwitch, not ids of constants. The IR operands %one and %two
  // therefore show up as plain 1 and 5.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpSelectionMerge %merge 0
    OpSwitch %sel %default 1 %first 5 %second
    OpLabel %first
    OpBranch %merge
    OpLabel %second
    OpBranch %merge
    OpLabel %default
    OpUnreachable
    OpLabel %merge
  )", &b));
  // The bindings are filled only by a successful match, which is why the match above is an ASSERT
  // and not an EXPECT.
  EXPECT_EQ(l.id("merge"), b["%merge"]);
  EXPECT_EQ(l.id("default"), b["%default"]);
  EXPECT_EQ(l.id("first"), b["%first"]);
}

// A 64-bit selector makes each case literal two words long, low word first. 0x100000002 becomes 2
// 1, and 7 becomes 7 0, its high word present although it is zero.
TEST(SpirvFunctions, WideSelectorsTakeTwoWordsPerCase) {
  SpirvLowering l(switchProgram("u64", "0x100000002", "7"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The matcher also compares operand counts. This line has eight operands, so a case written in
  // one word fails even before its value is looked at.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpSwitch %sel %default 2 1 %first 7 0 %second
  )"));
}

// A label without merge operands must yield a bare OpBranch. The searches cover the whole module,
// so a merge in any block would be found.
TEST(SpirvFunctions, PlainBlocksBranchWithoutAMerge) {
  SpirvLowering l(test::makeShader(32, "SetCsWorkgroupSize void %ep 1 1 1", R"(
    Branch void %next
    %next = Label void 0
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  EXPECT_TRUE(l.find(spv::Op::OpSelectionMerge).empty());
  EXPECT_TRUE(l.find(spv::Op::OpLoopMerge).empty());
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpLabel %main_block
    OpBranch %next
    OpLabel %next
    OpReturn
    OpFunctionEnd
  )"));
}

// Both calls come before the bodies of %f and %g, so the callee ids have to exist before their
// functions are emitted. %f and %g use separate parameter declarations of equal types, which is
// what lets their function type be shared.
TEST(SpirvFunctions, ParametersCallsAndSharedFunctionTypes) {
  SpirvLowering l(R"(
    %ep = EntryPoint void %main 32
    SetCsWorkgroupSize void %ep 1 1 1
    %a = DclParam f32
    %b = DclParam u32
    %c = DclParam f32
    %d = DclParam u32
    DebugName void %a "scale"
    %x = Constant f32 2.0
    %y = Constant u32 3
    %main = Function void
    %main_block = Label void 0
    %r = FunctionCall f32 %f %x %y
    %s = FunctionCall f32 %g %r %y
    Return void
    FunctionEnd void
    %f = Function f32 %a %b
    %f_block = Label void 0
    %pa = ParamLoad f32 %f %a
    %twice = FAdd f32 %pa %pa
    Return f32 %twice
    FunctionEnd void
    %g = Function f32 %c %d
    %g_block = Label void 0
    %pc = ParamLoad f32 %g %c
    Return f32 %pc
    FunctionEnd void
  )", Named);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // void() for main; f and g share f32(f32, u32).
  EXPECT_EQ(2u, l.find(spv::Op::OpTypeFunction).size());

  GoldenBindings b;
  // ParamLoad emits no instruction: OpFAdd follows the label directly and takes the parameter
  // twice. %type binds whatever function type the instruction names.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpFunction f32 %f 0 %type
    OpFunctionParameter f32 %a
    OpFunctionParameter u32 %b
    OpLabel %f_block
    OpFAdd f32 %twice %a %a
    OpReturnValue %twice
    OpFunctionEnd
  )", &b));
  EXPECT_EQ(l.id("f"), b["%f"]);
  // The name given to the DclParam has to end up on the OpFunctionParameter created from it.
  EXPECT_EQ("scale", l.name(b["%a"]));

  // A parameter's load is the parameter itself.
  EXPECT_EQ(b["%a"], l.id("pa"));

  // %r, the result of the first call, is the first argument of the second. Constants are matched
  // by symbol, and 2.0 prints as 2.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpFunctionCall f32 %r %f f32(2) u32(3)
    OpFunctionCall f32 %s %g %r u32(3)
  )"));
}

// Drain with a result type turns into a copy with its own id, while the void form emits nothing.
TEST(SpirvFunctions, DrainCopiesAValueAndDrainsNothingElse) {
  SpirvLowering l(test::makeShader(32, R"(
    SetCsWorkgroupSize void %ep 1 1 1
    %x = Constant f32 1.5
  )", R"(
    %kept = Drain f32 %x
    Drain void %x
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  // The copy stands directly between the label and the return, which leaves no room for an
  // instruction from the void Drain.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpLabel %block
    OpCopyObject f32 %kept f32(1.5)
    OpReturn
  )", &b));
  EXPECT_EQ(l.id("kept"), b["%kept"]);
}

// One refused program. The name becomes the suffix of the test's name, so it has to be unique
// within the table.
struct FunctionFailureCase {
  const char* name;
  std::string program;
  const char* error;
};

class SpirvFunctionFailures : public testing::TestWithParam<FunctionFailureCase> { };

TEST_P(SpirvFunctionFailures, AreReported) {
  EXPECT_TRUE(test::failsToLower(GetParam().program, GetParam().error));
}

// The fragments hold just enough to reach the error, and several have no entry point. Indices in
// the messages count from 0. The switch case needs a whole function because its case value must be
// computed: %v, the result of an LdsLoad, serves as selector and as case value.
INSTANTIATE_TEST_SUITE_P(Table, SpirvFunctionFailures, testing::Values(
  FunctionFailureCase { .name = "parameter_that_is_no_declaration", .program = R"(
    %x = Constant f32 1.0
    %f = Function void %x
  )", .error = "Function parameter 0 is not a DclParam" },
  FunctionFailureCase { .name = "parameter_of_type_void", .program = R"(
    %p = DclParam void
    %f = Function void %p
  )", .error = "Function parameter 0 of type void" },
  FunctionFailureCase { .name = "call_without_function", .program = R"(
    %r = FunctionCall void null
  )", .error = "FunctionCall without a function" },
  FunctionFailureCase { .name = "return_without_value", .program = R"(
    Return f32 null
  )", .error = "Return of a value without the value" },
  FunctionFailureCase { .name = "switch_case_computed", .program = R"(
    %ep = EntryPoint void %main 32
    %lds = DclLds u32 %ep
    %main = Function void
    %l = Label void 0
    %v = LdsLoad u32 %lds null
    Switch void %v %l %v %l
  )", .error = "Switch case 0 is not a Constant" }
), [] (const auto& info) { return std::string(info.param.name); });
