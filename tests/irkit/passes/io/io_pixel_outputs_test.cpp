/*
 * Tests two rewrites of pixel shader outputs: permuting components by a table with one entry per
 * location, and widening outputs to four components. The permutation leaves the shader body intact
 * and calls it from a new entry function, which then loads, reorders and stores the outputs.
 * Widening adds zero stores in front of the returns instead. The main tests run the program before
 * and after the rewrite and derive the expected component values from the first run, while others
 * pin the printed instructions.
 */
#include <gtest/gtest.h>

#include "irkit/passes/io/io_test.h"
#include "irkit/recording_logger.h"

namespace irkit::test {

using namespace ir;

namespace {

const char* PixelInputs = R"(
  %in = DclInput f32x4 %ep 0 0 0
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %c3 = Constant u32 3
)";

// A default OutputSwizzle maps each component to itself, so a test sets just the locations it
// wants to change.
std::vector<OutputSwizzle> identities(uint32_t count) {
  return std::vector<OutputSwizzle>(count);
}

TEST(IrkitIoSwizzle, AWrapperPermutesTheOutputsAfterTheShader) {
  IrProgram program = parseStage(1, std::string(PixelInputs) + R"(
    %rt0 = DclOutput f32x4 %ep 0 0
    %rt1 = DclOutput f32x2 %ep 1 0
    %rt2 = DclOutput u32 %ep 2 0
    %rt3 = DclOutput f32x4 %ep 3 0
    %u7 = Constant u32 7
    %f2 = Constant f32x2 5.0 6.0
  )", R"(
    %v = InputLoad f32x4 %in null
    OutputStore void %rt0 null %v
    OutputStore void %rt1 null %f2
    OutputStore void %rt2 null %u7
    OutputStore void %rt3 null %v
  )");
  ComponentValues before = irkit::test::runWithCountingInput(program.builder);
  std::vector<OutputSwizzle> swizzles = identities(8);
  swizzles[0].selectors = { 2, 1, 0, 3 };
  // Selectors 0 to 3 name a source component, 4 stands for one and 5 for zero. %rt1 has two
  // components, so selector 3 finds nothing there and yields zero, while the last two selectors
  // have no component to fill.
  swizzles[1].selectors = { 0, 3, 4, 5 };
  swizzles[2].selectors = { 4, 0, 0, 0 };
  // There is no output at location 5, so this entry must add no loads or stores.
  swizzles[5].selectors = { 3, 2, 1, 0 };
  EXPECT_TRUE(IoPass(program.builder).applyOutputSwizzles(8, swizzles.data()));

  std::string text = printProgram(program.builder);
  // The wrapper takes over the id of the old main, so the entry point's operand stays valid. The
  // former body gets a new id, found here through the wrapper's call.
  EXPECT_EQ(program["main"], program.builder.getOp(program["ep"]).getOperandDef(0));
  // The call must directly follow the wrapper's label. If no label comes first, the body stays
  // null and the assertion below ends the test.
  SsaDef body = program.builder.getOp(program.builder.getNextDef(program["main"])).getOpCode() == OpCode::Label
    ? program.builder.getOp(program.builder.getNextDef(program.builder.getNextDef(program["main"]))).getOperandDef(0)
    : SsaDef();
  ASSERT_TRUE(body) << text;
  bool named = false;
  for (SsaDef use : program.builder.getUses(body)) {
    const Op& op = program.builder.getOp(use);
    named = named || (op.getOpCode() == OpCode::DebugName && op.getLiteralString(1) == "main_pre_swizzle");
  }
  EXPECT_TRUE(named) << text;
  // The wrapper is the last function in the text. The space after the word keeps the search from
  // hitting FunctionEnd or FunctionCall.
  std::string wrapper = text.substr(text.rfind("= Function void"));
  // All four loads of %rt0 come before its first store: swapping components 0 and 2 in place would
  // otherwise read a value that was just overwritten. %rt3 has an identity swizzle and gets no
  // code. The one for %rt2 is the constant %4 that the shader already had.
  EXPECT_EQ(normalizeIr(R"(= Function void
    %24 = Label void 0
    %25 = FunctionCall void %22
    %26 = OutputLoad f32 %7 %5
    %27 = OutputLoad f32 %7 %4
    %28 = OutputLoad f32 %7 %3
    %29 = OutputLoad f32 %7 %6
    %30 = OutputStore void %7 %3 %26
    %31 = OutputStore void %7 %4 %27
    %32 = OutputStore void %7 %5 %28
    %33 = OutputStore void %7 %6 %29
    %34 = OutputLoad f32 %8 %3
    %36 = OutputStore void %8 %3 %34
    %37 = OutputStore void %8 %4 %35
    %38 = OutputStore void %9 null %4
    %39 = Return void
    %40 = FunctionEnd void
  )"), normalizeIr(wrapper));
  // The new zero is declared outside the wrapper, so it is searched for in the whole text.
  EXPECT_NE(std::string::npos, text.find("%35 = Constant f32 0\n")) << text;

  ComponentValues after = irkit::test::runWithCountingInput(program.builder);
  ComponentValues expected = before;
  // The selector names the source: with { 2, 1, 0, 3 } component 0 now holds what component 2
  // held.
  for (uint32_t k = 0; k < 4; k++)
    expected[{ 0, k }] = before[{ 0, swizzles[0].selectors[k] }];
  expected[{ 1, 1 }] = 0;
  expected[{ 2, 0 }] = 1;
  EXPECT_EQ(expected, after);
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

TEST(IrkitIoSwizzle, OneAndZeroPerScalarKind) {
  IrProgram program = parseStage(1, R"(
    %h = DclOutput f16x2 %ep 0 0
    %i = DclOutput i32x2 %ep 1 0
    %b = DclOutput bool %ep 2 0
  )", "");
  std::vector<OutputSwizzle> swizzles = identities(3);
  // The one has to fit the scalar type: 0x3c00 for a 16-bit float, a plain 1 for an integer.
  swizzles[0].selectors = { 4, 5, 0, 0 };
  // A selector above 5 acts as zero too.
  swizzles[1].selectors = { 4, 200, 0, 0 };
  // For a bool output, selector 4 is expected to give 0.
  swizzles[2].selectors = { 4, 0, 0, 0 };
  EXPECT_TRUE(IoPass(program.builder).applyOutputSwizzles(3, swizzles.data()));
  ComponentValues after = irkit::test::runWithCountingInput(program.builder);
  EXPECT_EQ((ComponentValues { { { 0, 0 }, 0x3c00 }, { { 0, 1 }, 0 }, { { 1, 0 }, 1 }, { { 1, 1 }, 0 },
    { { 2, 0 }, 0 } }), after);
}

// Locations fold onto 32 mask bits: an output past the caller's table
// shares a bit with a listed one but has no swizzle of its own.
TEST(IrkitIoSwizzle, OutputsPastTheTableStayAsTheyAre) {
  IrProgram program = parseStage(1, R"(
    %rt1 = DclOutput f32x2 %ep 1 0
    %rt33 = DclOutput f32x2 %ep 33 0
    %v = Constant f32x2 5.0 6.0
  )", "OutputStore void %rt1 null %v\nOutputStore void %rt33 null %v\n");
  std::vector<OutputSwizzle> swizzles = identities(2);
  // 33 mod 32 is 1, so a check of the mask bit alone would also pick %rt33 and then look for entry
  // 33 in a table of two.
  swizzles[1].selectors = { 1, 0, 2, 3 };
  EXPECT_TRUE(IoPass(program.builder).applyOutputSwizzles(2, swizzles.data()));
  // 0x40a00000 is 5.0 and 0x40c00000 is 6.0: swapped at location 1, in their old order at location
  // 33.
  EXPECT_EQ((ComponentValues { { { 1, 0 }, 0x40c00000 }, { { 1, 1 }, 0x40a00000 }, { { 33, 0 }, 0x40a00000 },
    { { 33, 1 }, 0x40c00000 } }), irkit::test::runWithCountingInput(program.builder));
}

TEST(IrkitIoSwizzle, NothingToDoOrNoEntryPoint) {
  IrProgram program = parseStage(1, "%rt0 = DclOutput f32x4 %ep 0 0\n", "");
  std::string before = printProgram(program.builder);
  std::vector<OutputSwizzle> swizzles = identities(8);
  irkit::test::RecordingLogger log;
  // With a count of 0 the table must not be read, so a null pointer is fine.
  EXPECT_TRUE(IoPass(program.builder).applyOutputSwizzles(0, nullptr));
  EXPECT_TRUE(IoPass(program.builder).applyOutputSwizzles(8, swizzles.data()));
  EXPECT_EQ(before, printProgram(program.builder));

  IrProgram noEntry = parseIr("%rt0 = DclOutput f32x4 null 0 0\n");
  before = printProgram(noEntry.builder);
  // Identity swizzles are recognised before an entry point is needed, so this succeeds without a
  // message. A single real swap then turns the missing entry point into an error.
  EXPECT_TRUE(IoPass(noEntry.builder).applyOutputSwizzles(8, swizzles.data()));
  EXPECT_TRUE(log.errors.empty());
  swizzles[0].selectors = { 1, 0, 2, 3 };
  EXPECT_FALSE(IoPass(noEntry.builder).applyOutputSwizzles(8, swizzles.data()));
  EXPECT_EQ(std::vector<std::string> { "No entry point found." }, log.errors);
  EXPECT_EQ(before, printProgram(noEntry.builder));

  // A swizzle for a location without output still wraps the shader.
  swizzles[0].selectors = { 0, 1, 2, 3 };
  // Entry 0 is back at identity, which leaves location 6 as the sole reason for a wrapper.
  swizzles[6].selectors = { 1, 0, 2, 3 };
  EXPECT_TRUE(IoPass(program.builder).applyOutputSwizzles(8, swizzles.data()));
  std::string text = printProgram(program.builder);
  std::string wrapper = text.substr(text.rfind("= Function void"));
  // The substring covers output loads and stores alike.
  EXPECT_EQ(std::string::npos, wrapper.find("Output")) << text;
  EXPECT_NE(std::string::npos, wrapper.find("FunctionCall")) << text;
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

// What widening must leave: every component the shader wrote, the others
// zero.
ComponentValues widened(const Builder& builder, const ComponentValues& written) {
  ComponentValues result = written;
  for (const Op& op : builder.getDeclarations()) {
    // emplace leaves an existing entry alone, so written values win and just the missing
    // components become 0.
    for (uint32_t c = 0; op.getOpCode() == OpCode::DclOutput && c < 4; c++)
      result.emplace(std::make_pair(uint32_t(op.getOperand(1).getValue()), c), 0);
  }
  return result;
}

// One program for the parameterised test; both strings are pasted into a pixel stage after the
// shared inputs. The name becomes part of the test's name, so it has to be unique and consist of
// letters, digits or underscores.
struct WideningCase {
  const char* name;
  const char* declarations;
  const char* code;
};

class IrkitIoWidening : public testing::TestWithParam<WideningCase> { };

TEST_P(IrkitIoWidening, KeepsWrittenComponentsAndZeroesTheRest) {
  IrProgram program = parseStage(1, std::string(PixelInputs) + GetParam().declarations, GetParam().code);
  // This run has to come before the pass, which edits in place. Its result also records which
  // components the shader wrote.
  ComponentValues before = irkit::test::runWithCountingInput(program.builder);
  IoPass(program.builder).widenPixelOutputs();
  for (const Op& op : program.builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclOutput) {
      EXPECT_EQ(4u, op.getType().getBaseType(0).getVectorSize()) << printIr(program.builder);
    }
  }
  EXPECT_EQ(widened(program.builder, before), irkit::test::runWithCountingInput(program.builder)) << printIr(program.builder);
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

// The cases differ in how a store addresses the output: by component, as a whole with a null
// address, with a vector starting at a component, or not at all. Those that load the output back
// and copy it to %o1 check that the load still yields the narrower type and the stored value.
const WideningCase WideningCases[] = {
  { "FullVector", "%o = DclOutput f32x4 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\n%x = CompositeExtract f32 %v %c0\n"
    "OutputStore void %o %c0 %x\nOutputStore void %o %c1 %x\nOutputStore void %o %c2 %x\nOutputStore void %o %c3 %x\n" },
  { "VectorWrittenInPart", "%o = DclOutput f32x4 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\n%x = CompositeExtract f32 %v %c0\nOutputStore void %o %c0 %x\n"
    "OutputStore void %o %c1 %x\n" },
  { "Scalar", "%o = DclOutput f32 %ep 0 0\n",
    "%v = InputLoad f32x4 %in null\n%x = CompositeExtract f32 %v %c2\nOutputStore void %o null %x\n"
    "%r = OutputLoad f32 %o null\n%o1 = DclOutput f32 %ep 1 0\nOutputStore void %o1 null %r\n" },
  { "TwoComponentsByOneStore", "%o = DclOutput f32x2 %ep 0 0\n%c5 = Constant f32x2 5.0 6.0\n",
    "OutputStore void %o null %c5\n%r = OutputLoad f32x2 %o null\n%o1 = DclOutput f32x2 %ep 1 0\n"
    "OutputStore void %o1 null %r\n" },
  { "NeverStored", "%o = DclOutput f32x3 %ep 0 0\n", "" },
  { "Unsigned", "%o = DclOutput u32x2 %ep 0 0\n%c7 = Constant u32 7\n", "OutputStore void %o %c1 %c7\n" },
  // A store and a load at a constant component keep their components.
  { "VectorAccessAtAComponent", "%o = DclOutput f32x3 %ep 0 0\n%f = Constant f32x2 5.0 6.0\n",
    "OutputStore void %o %c1 %f\n%r = OutputLoad f32x2 %o %c1\n%o1 = DclOutput f32x2 %ep 1 0\n"
    "OutputStore void %o1 null %r\n" },
};

// The generator puts the case's own name into the test name, so a failure shows a word such as
// Scalar instead of an index.
INSTANTIATE_TEST_SUITE_P(Outputs, IrkitIoWidening, testing::ValuesIn(WideningCases),
  [](const testing::TestParamInfo<WideningCase>& info) { return std::string(info.param.name); });

TEST(IrkitIoWideningDetail, ZeroStoresGoBeforeEveryReturnOfTheEntryFunction) {
  // The helper has a return of its own, but returning from it does not end the shader. The zero
  // stores therefore belong before both returns of %main and nowhere in the helper.
  IrProgram program = parseIr(R"(
    %ep = EntryPoint void %main 1
    %o = DclOutput f32x4 %ep 0 0
    %in = DclInput u32 %ep 0 0 1
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %one = Constant f32 1.0
    %helper = Function void
    %h = Label void 0
    Return void
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    %x = InputLoad u32 %in null
    %z = IEq bool %x %c0
    BranchConditional void %z %a %b
    %a = Label void 0
    OutputStore void %o %c0 %one
    Return void
    %b = Label void 0
    OutputStore void %o %c1 %one
    Return void
    FunctionEnd void
  )");
  IoPass(program.builder).widenPixelOutputs();
  // Zeros for components 0 and 1 at the returns would overwrite the value just stored on one of
  // the two paths. The new constants %23, %24 and %26 are shared by both returns.
  std::string text = printProgram(program.builder);
  // Components 0 and 1 are written on one path each: only 2 and 3 get zeros.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %11 1
    %2 = DclOutput f32x4 %1 0 0
    %3 = DclInput u32 %1 0 0 1
    %4 = Constant u32 0
    %5 = Constant u32 1
    %6 = Constant f32 1065353216
    %23 = Constant f32 0
    %24 = Constant u32 2
    %26 = Constant u32 3
    %7 = Function void
    %8 = Label void 0
    %9 = Return void
    %10 = FunctionEnd void
    %11 = Function void
    %12 = Label void 0
    %13 = InputLoad u32 %3 null
    %14 = IEq bool %13 %4
    %15 = BranchConditional void %14 %16 %19
    %16 = Label void 0
    %17 = OutputStore void %2 %4 %6
    %25 = OutputStore void %2 %24 %23
    %27 = OutputStore void %2 %26 %23
    %18 = Return void
    %19 = Label void 0
    %20 = OutputStore void %2 %5 %6
    %28 = OutputStore void %2 %24 %23
    %29 = OutputStore void %2 %26 %23
    %21 = Return void
    %22 = FunctionEnd void
  )"), text);
}

}

}
