/*
 * Checks how TypePropagationPass gives phis and selects of unknown type a concrete one. One table
 * pairs input IR with the exact IR expected after the pass and serves twice: it is compared as
 * text, and its inputs are run in the interpreter before and after the pass, so a golden that
 * changes values is caught as well. The last test calls convertValue directly to pin where
 * conversions are placed and when they are reused or folded.
 */
#include <gtest/gtest.h>

#include "irkit/passes/pass_test.h"
#include "irkit/passes/type_propagation_pass.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::PassCase;

namespace {

// Fits the pass to the callback that expectPassCase takes. The empty optional stands for a pass
// that gives no result of its own to check.
std::optional<bool> runTypePropagation(Builder& builder) {
  TypePropagationPass::runPass(builder);
  return std::nullopt;
}

class IrkitTypePropagationPass : public testing::TestWithParam<PassCase> { };

TEST_P(IrkitTypePropagationPass, LeavesTheGolden) {
  irkit::test::expectPassCase(GetParam(), runTypePropagation);
}

// The ids in a golden show what the pass did. Parsing numbers the ops in source order, and new ops
// take numbers after the last one. The input of PhiOfFloatAndInt ends at %23, so %24 and %25 are
// the conversions and %26 is the new phi, while the missing %19 and %20 are the old phi and its
// ConsumeAs. Adding an op to an input therefore shifts the numbers in its golden. In
// NothingUnknown the DebugName moves from %8 to %6 with the folded chain, and its text "c" prints
// as 99, the ASCII code.
const PassCase TypePropagationCases[] = {
  // Computed f32 and i32 inputs merge to u32: the twin reads them through
  // ConsumeAs placed after their definitions, and the user that read "?"
  // reads the twin directly once the resolve sweep folded the chain.
  { .name = "PhiOfFloatAndInt", .input = R"(
      %ep = EntryPoint void %main 1
      %fi = DclInput f32 %ep 0 0 0
      %ii = DclInput i32 %ep 1 0 0
      %ci = DclInput u32 %ep 2 0 0
      %o = DclOutput u32 %ep 0 0
      %c0 = Constant u32 0
      %main = Function void
      %entry = Label void 0
      %f = InputLoad f32 %fi null
      %i = InputLoad i32 %ii null
      %cu = InputLoad u32 %ci null
      %c = INe bool %cu %c0
      BranchConditional void %c %a %b
      %a = Label void 0
      Branch void %m
      %b = Label void 0
      Branch void %m
      %m = Label void 0
      %phi = Phi ? %a %f %b %i
      %r = ConsumeAs u32 %phi
      OutputStore void %o null %r
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %7 1
      %2 = DclInput f32 %1 0 0 0
      %3 = DclInput i32 %1 1 0 0
      %4 = DclInput u32 %1 2 0 0
      %5 = DclOutput u32 %1 0 0
      %6 = Constant u32 0
      %7 = Function void
      %8 = Label void 0
      %9 = InputLoad f32 %2 null
      %24 = ConsumeAs u32 %9
      %10 = InputLoad i32 %3 null
      %25 = ConsumeAs u32 %10
      %11 = InputLoad u32 %4 null
      %12 = INe bool %11 %6
      %13 = BranchConditional void %12 %14 %16
      %14 = Label void 0
      %15 = Branch void %18
      %16 = Label void 0
      %17 = Branch void %18
      %18 = Label void 0
      %26 = Phi u32 %14 %24 %16 %25
      %21 = OutputStore void %5 null %26
      %22 = Return void
      %23 = FunctionEnd void
    )" },

  // Unknown inputs give no evidence; the users consume the value as i32
  // and as u32, which merge to i32.
  { .name = "SelectTypedByUsers", .input = R"(
      %ep = EntryPoint void %main 1
      %qi = DclInput ?x2 %ep 0 0 0
      %ci = DclInput u32 %ep 1 0 0
      %o1 = DclOutput i32 %ep 0 0
      %o2 = DclOutput u32 %ep 1 0
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %main = Function void
      %entry = Label void 0
      %q = InputLoad ?x2 %qi null
      %x = CompositeExtract ? %q %c0
      %y = CompositeExtract ? %q %c1
      %cu = InputLoad u32 %ci null
      %c = INe bool %cu %c0
      %s = Select ? %c %x %y
      %si = ConsumeAs i32 %s
      %su = ConsumeAs u32 %s
      OutputStore void %o1 null %si
      OutputStore void %o2 null %su
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %8 1
      %2 = DclInput ?x2 %1 0 0 0
      %3 = DclInput u32 %1 1 0 0
      %4 = DclOutput i32 %1 0 0
      %5 = DclOutput u32 %1 1 0
      %6 = Constant u32 0
      %7 = Constant u32 1
      %8 = Function void
      %9 = Label void 0
      %10 = InputLoad ?x2 %2 null
      %11 = CompositeExtract ? %10 %6
      %22 = ConsumeAs i32 %11
      %12 = CompositeExtract ? %10 %7
      %23 = ConsumeAs i32 %12
      %13 = InputLoad u32 %3 null
      %14 = INe bool %13 %6
      %24 = Select i32 %14 %22 %23
      %17 = ConsumeAs u32 %24
      %18 = OutputStore void %4 null %24
      %19 = OutputStore void %5 null %17
      %20 = Return void
      %21 = FunctionEnd void
    )" },

  // Two loop phis feed each other, so each sees the other as unknown; the
  // one with a ConsumeAs user is typed first, the other then from it.
  { .name = "LoopPhisTypedThroughUser", .input = R"(
      %ep = EntryPoint void %main 1
      %vi = DclInput f32x2 %ep 0 0 0
      %o = DclOutput f32 %ep 0 0
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c3 = Constant u32 3
      %main = Function void
      %entry = Label void 0
      %v = InputLoad f32x2 %vi null
      %x = CompositeExtract f32 %v %c0
      %y = CompositeExtract f32 %v %c1
      Branch void %header
      %header = Label void %exit %body 2
      %p1 = Phi ? %entry %x %body %p2
      %p2 = Phi ? %entry %y %body %p1
      %n = Phi u32 %entry %c0 %body %n1
      %c = ULt bool %n %c3
      BranchConditional void %c %body %exit
      %body = Label void 0
      %n1 = IAdd u32 %n %c1
      Branch void %header
      %exit = Label void 0
      %out = ConsumeAs f32 %p1
      OutputStore void %o null %out
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %7 1
      %2 = DclInput f32x2 %1 0 0 0
      %3 = DclOutput f32 %1 0 0
      %4 = Constant u32 0
      %5 = Constant u32 1
      %6 = Constant u32 3
      %7 = Function void
      %8 = Label void 0
      %9 = InputLoad f32x2 %2 null
      %10 = CompositeExtract f32 %9 %4
      %11 = CompositeExtract f32 %9 %5
      %12 = Branch void %13
      %13 = Label void %22 %19 2
      %28 = Phi f32 %8 %10 %19 %30
      %30 = Phi f32 %8 %11 %19 %28
      %16 = Phi u32 %8 %4 %19 %20
      %17 = ULt bool %16 %6
      %18 = BranchConditional void %17 %19 %22
      %19 = Label void 0
      %20 = IAdd u32 %16 %5
      %21 = Branch void %13
      %22 = Label void 0
      %24 = OutputStore void %3 null %28
      %25 = Return void
      %26 = FunctionEnd void
    )" },

  // Constant inputs give no evidence and nothing reads the phi: it falls
  // back to u32 of its own vector size, its constants converted.
  { .name = "FallbackToU32", .input = R"(
      %ep = EntryPoint void %main 1
      %pc = DclPushData bool %ep 8 1
      %k = Constant ?x2 1 2
      %u = Undef ?x2
      %main = Function void
      %entry = Label void 0
      %c = PushDataLoad bool %pc null
      BranchConditional void %c %a %b
      %a = Label void 0
      Branch void %m
      %b = Label void 0
      Branch void %m
      %m = Label void 0
      %phi = Phi ?x2 %a %k %b %u
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = DclPushData bool %1 8 1
      %3 = Constant ?x2 1 2
      %4 = Undef ?x2
      %17 = Constant u32x2 1 2
      %18 = Undef u32x2
      %5 = Function void
      %6 = Label void 0
      %7 = PushDataLoad bool %2 null
      %8 = BranchConditional void %7 %9 %11
      %9 = Label void 0
      %10 = Branch void %13
      %11 = Label void 0
      %12 = Branch void %13
      %13 = Label void 0
      %19 = Phi u32x2 %9 %17 %11 %18
      %20 = ConsumeAs ?x2 %19
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  // Nothing unknown: only the ConsumeAs resolution runs.
  { .name = "NothingUnknown", .input = R"(
      %ep = EntryPoint void %main 1
      %pf = DclPushData f32 %ep 0 1
      DebugName void %c "c"
      %main = Function void
      %entry = Label void 0
      %f = PushDataLoad f32 %pf null
      %a = ConsumeAs u32 %f
      %c = ConsumeAs f32 %a
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = DclPushData f32 %1 0 1
      %3 = DebugName void %6 99
      %4 = Function void
      %5 = Label void 0
      %6 = PushDataLoad f32 %2 null
      %9 = Return void
      %10 = FunctionEnd void
    )" },
};

// Together the rows cover where a type can come from: the inputs, where f32 and i32 give u32; the
// users, where i32 and u32 give i32 and the u32 reader keeps a ConsumeAs of the select; another
// phi that was typed before; and the u32 fallback, which leaves a ConsumeAs back to ?x2 behind the
// typed phi.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitTypePropagationPass, testing::ValuesIn(TypePropagationCases),
  irkit::test::PassCaseName());

// Every retyped value reads the same in the interpreter.
TEST(IrkitTypePropagationValues, ValuesUnchanged) {
  // Rows added to the table are run here too, so each input has to be a program the interpreter
  // can execute.
  for (const PassCase& c : TypePropagationCases) {
    // The pass rewrites its builder in place, so the text is parsed twice to keep an unchanged
    // reference.
    IrProgram reference = irkit::test::parseIr(c.input);
    IrProgram typed = irkit::test::parseIr(c.input);
    TypePropagationPass::runPass(typed.builder);
    for (const Op& op : typed.builder.getCode()) {
      // Only phis and selects have to end up typed. Other ops may stay unknown, like the InputLoad
      // of ?x2 and the two CompositeExtract ops that SelectTypedByUsers keeps in its golden.
      if (op.getOpCode() == OpCode::Phi || op.getOpCode() == OpCode::Select) {
        EXPECT_NE(ScalarType::Unknown, op.getType().getBaseType(0).getBaseType()) << c.name;
      }
    }

    // A typed phi could still read the wrong operand, or be fed by a numeric conversion where the
    // bits had to be kept. The type check above would miss both.
    EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, typed.builder)) << c.name;
  }
}

// Conversions of one value gather after its definition and are found again;
// a constant converts to the bits the lowering of a computed value gives.
TEST(IrkitTypePropagationConvert, ReusesConversionsAndFoldsConstants) {
  // %g follows %f directly, so the test can see exactly what gets inserted between a definition
  // and its first reader.
  IrProgram program = irkit::test::parseShaderBlock(R"(
      %pf = DclPushData f32 %ep 0 1
      %h = Constant f16 0x3c00
    )", R"(
      %f = PushDataLoad f32 %pf null
      %g = FAdd f32 %f %f
    )");
  // The pass is constructed but not run; convertValue works alone and edits the program's builder.
  TypePropagationPass pass(program.builder);

  SsaDef asU32 = pass.convertValue(program["f"], ScalarType::U32);
  EXPECT_EQ(asU32, pass.convertValue(program["f"], ScalarType::U32));
  SsaDef asI32 = pass.convertValue(program["f"], ScalarType::I32);
  // Reuse depends on the type asked for as well as on the value.
  EXPECT_NE(asU32, asI32);
  // The order must be %f, the u32 conversion, the i32 conversion, %g. Placed right behind its
  // source, a conversion comes before the source's readers, so a later request from any of them
  // can share it. A second conversion goes behind the first, not between it and %f.
  EXPECT_EQ(asU32, program.builder.getNextDef(program["f"]));
  EXPECT_EQ(asI32, program.builder.getNextDef(asU32));
  EXPECT_EQ(program["g"], program.builder.getNextDef(asI32));
  // Asking for the type a value already has gives back the value itself.
  EXPECT_EQ(program["f"], pass.convertValue(program["f"], ScalarType::F32));

  // As f16, 0x3c00 is 1.0. The u16 result must keep these bits, 15360 as a number, where a numeric
  // conversion would give 1. It must also be a Constant, not a ConsumeAs of one.
  const Op& folded = program.builder.getOp(pass.convertValue(program["h"], ScalarType::U16));
  EXPECT_EQ(OpCode::Constant, folded.getOpCode());
  EXPECT_EQ(Type(ScalarType::U16), folded.getType());
  EXPECT_EQ(0x3c00u, folded.getOperand(0).getValue());
}

}
