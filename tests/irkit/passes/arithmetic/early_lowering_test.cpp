/*
 * Checks early lowering: multiply-adds are split and fused again, clamps become a maximum and a
 * minimum, and divisions, sines and cosines go to helper functions. Table rows are handed to
 * expectLoweringCase together with the pass to run. Two further tests start from the options that
 * allArithmeticHelpers returns and change a single one, to show that it decides whether its
 * rewrite takes place. The geometry test calls the pass directly and inspects the ops, because it
 * needs another kind of entry point than the rows get.
 */
#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

namespace {

// Carries no state of its own. The fusion rows show when a product and a sum become one FMad.
// SharedProductStaysUnfused also stores %m, so its FMul would have to stay anyway, and in
// PreciseProductBlocksFusion one precise product keeps the other from fusing too. Signs move onto
// operands: %a - (-%b * %c) becomes %b * %c + %a, and %a * %b - %c gets a new FNeg of %c as its
// addend.
class EarlyLowering : public testing::TestWithParam<LoweringCase> { };

// An empty golden listing stands for a program that the pass leaves as it is, while nullptr marks
// rows that give no listing. The sine and cosine rows accept an absolute error of 2.5e-4, so the
// helper doesn't have to match FSin and FCos bit for bit; the other rows set no tolerance.
TEST_P(EarlyLowering, KeepsResultsAndLowersToSpirv) {
  // Surviving ops keep their parsed ids, also when they are split and fused again: in
  // MadIsSplitAndFusedAgain the FMad is still %22, and the FMul %26 made by the split stays behind
  // without a user. Listings thus contain dead ops, and a change that removes them here would
  // alter the expected text.
  expectLoweringCase(GetParam(), earlyLowering());
}

const char* const StoreF = "\nOutputStore void %fout %c0 %r\n";

// One division helper returns the quotient in component 0 and the remainder in component 1, so
// UDiv and UMod call the same function and extract different components. It divides only if the
// divisor isn't zero and returns 0xffffffff twice otherwise. Vectors call it per component and are
// rebuilt from the results. Constant divisors need no call: 7 stays a plain UDiv, and 0 becomes
// 0xffffffff, whose IAdd is not folded in this pass. Clamp takes the maximum first, so if the
// lower bound exceeds the upper, the upper wins: value 1 with bounds 5 and 3 gives max 5, then min
// 3.
INSTANTIATE_TEST_SUITE_P(Table, EarlyLowering, testing::Values(
  LoweringCase { .name = "NothingToLower", .declarations = "",
    .code = "%r = FAdd f32 %a %b\nOutputStore void %fout %c0 %r\n", .golden = "" },
  LoweringCase { .name = "PreciseMadStaysFused", .declarations = "",
    .code = "%r = FMad f32 %a %b %c\nOutputStore void %fout %c0 %r\n", .golden = "", .preciseOp = "r" },
  LoweringCase { .name = "MadIsSplitAndFusedAgain", .declarations = "",
    .code = "%r = FMad f32 %a %b %c\nOutputStore void %fout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%26 = FMul f32 %18 %19
%22 = FMad f32 %18 %19 %20
%23 = OutputStore void %5 %6 %22
%24 = Return void
%25 = FunctionEnd void
)" },
  LoweringCase { .name = "SubtractedProductOfANegation", .declarations = "",
    .code = "%n = FNeg f32 %b\n%m = FMul f32 %n %c\n%r = FSub f32 %a %m\nOutputStore void %fout %c0 %r\n",
    .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%22 = FNeg f32 %19
%23 = FMul f32 %22 %20
%24 = FMad f32 %19 %20 %18
%25 = OutputStore void %5 %6 %24
%26 = Return void
%27 = FunctionEnd void
)" },
  LoweringCase { .name = "ProductMinusAValue", .declarations = "",
    .code = "%m = FMul f32 %a %b\n%r = FSub f32 %m %c\nOutputStore void %fout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%22 = FMul f32 %18 %19
%27 = FNeg f32 %20
%23 = FMad f32 %18 %19 %27
%24 = OutputStore void %5 %6 %23
%25 = Return void
%26 = FunctionEnd void
)" },
  LoweringCase { .name = "SharedProductStaysUnfused", .declarations = "",
    .code = "%m = FMul f32 %a %b\n%r = FAdd f32 %m %c\nOutputStore void %fout %c0 %r\nOutputStore void %fout %c1 %m\n",
    .golden = "" },
  LoweringCase { .name = "PreciseProductBlocksFusion", .declarations = "",
    .code = "%m = FMul f32 %a %b\n%n = FMul f32 %c %d\n%r = FAdd f32 %m %n\nOutputStore void %fout %c0 %r\n",
    .golden = "", .preciseOp = "m" },
  LoweringCase { .name = "ClampIsMaxThenMin", .declarations = "",
    .code = "%r = FClamp f32 %a %b %c\nOutputStore void %fout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%26 = FMax f32 %18 %19
%22 = FMin f32 %26 %20
%23 = OutputStore void %5 %6 %22
%24 = Return void
%25 = FunctionEnd void
)" },
  LoweringCase { .name = "IntegerClampIsMaxThenMin", .declarations = "",
    .code = "%r = UClamp u32 %x %y %z\nOutputStore void %uout %c0 %r\n", .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%26 = UMax u32 %13 %14
%22 = UMin u32 %26 %15
%23 = OutputStore void %4 %6 %22
%24 = Return void
%25 = FunctionEnd void
)" },
  LoweringCase { .name = "DivisionByConstantZero", .declarations = "",
    .code = "%q = UDiv u32 %x %c0\n%m = UMod u32 %x %c0\n%r = IAdd u32 %q %m\nOutputStore void %uout %c0 %r\n",
    .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%28 = Constant u32 4294967295
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%24 = IAdd u32 %28 %28
%25 = OutputStore void %4 %6 %24
%26 = Return void
%27 = FunctionEnd void
)" },
  LoweringCase { .name = "DivisionByConstantStays", .declarations = "%seven = Constant u32 7",
    .code = "%r = UDiv u32 %x %seven\nOutputStore void %uout %c0 %r\n", .golden = "" },
  LoweringCase { .name = "DivisionsCallOneHelper", .declarations = "",
    .code = "%q = UDiv u32 %x %y\n%m = UMod u32 %x %y\n%r = IAdd u32 %q %m\nOutputStore void %uout %c0 %r\n",
    .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%28 = DclParam u32
%29 = DclParam u32
%30 = DebugName void %28 97
%31 = DebugName void %29 98
%33 = DebugName void %32 3617363978577601653
%44 = Constant u32x2 4294967295 4294967295
%32 = Function u32x2 %28 %29
%34 = Label void %46 1
%35 = ParamLoad u32 %32 %28
%36 = ParamLoad u32 %32 %29
%37 = INe bool %36 %6
%49 = BranchConditional void %37 %38 %43
%38 = Label void 0
%39 = UMod u32 %35 %36
%40 = UDiv u32 %35 %36
%41 = CompositeConstruct u32x2 %40 %39
%42 = Return u32x2 %41
%43 = Label void 0
%45 = Return u32x2 %44
%46 = Label void 0
%47 = Unreachable void
%48 = FunctionEnd void
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%50 = FunctionCall u32x2 %32 %13 %14
%22 = CompositeExtract u32 %50 %6
%51 = FunctionCall u32x2 %32 %13 %14
%23 = CompositeExtract u32 %51 %7
%24 = IAdd u32 %22 %23
%25 = OutputStore void %4 %6 %24
%26 = Return void
%27 = FunctionEnd void
)" },
  LoweringCase { .name = "VectorDivisionCallsPerComponent", .declarations = "",
    .code = "%v = CompositeConstruct u32x2 %x %y\n%s = CompositeConstruct u32x2 %z %w\n%r = UDiv u32x2 %v %s\n"
            "%e = CompositeExtract u32 %r %c1\nOutputStore void %uout %c0 %e\n", .golden = R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x4 %1 0 0 1
%3 = DclInput f32x4 %1 1 0 0
%4 = DclOutput u32x4 %1 0 0
%5 = DclOutput f32x4 %1 1 0
%6 = Constant u32 0
%7 = Constant u32 1
%8 = Constant u32 2
%9 = Constant u32 3
%29 = DclParam u32
%30 = DclParam u32
%31 = DebugName void %29 97
%32 = DebugName void %30 98
%34 = DebugName void %33 3617363978577601653
%45 = Constant u32x2 4294967295 4294967295
%33 = Function u32x2 %29 %30
%35 = Label void %47 1
%36 = ParamLoad u32 %33 %29
%37 = ParamLoad u32 %33 %30
%38 = INe bool %37 %6
%50 = BranchConditional void %38 %39 %44
%39 = Label void 0
%40 = UMod u32 %36 %37
%41 = UDiv u32 %36 %37
%42 = CompositeConstruct u32x2 %41 %40
%43 = Return u32x2 %42
%44 = Label void 0
%46 = Return u32x2 %45
%47 = Label void 0
%48 = Unreachable void
%49 = FunctionEnd void
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x4 %2 null
%13 = CompositeExtract u32 %12 %6
%14 = CompositeExtract u32 %12 %7
%15 = CompositeExtract u32 %12 %8
%16 = CompositeExtract u32 %12 %9
%17 = InputLoad f32x4 %3 null
%18 = CompositeExtract f32 %17 %6
%19 = CompositeExtract f32 %17 %7
%20 = CompositeExtract f32 %17 %8
%21 = CompositeExtract f32 %17 %9
%22 = CompositeConstruct u32x2 %13 %14
%23 = CompositeConstruct u32x2 %15 %16
%51 = CompositeExtract u32 %22 %6
%52 = CompositeExtract u32 %23 %6
%53 = FunctionCall u32x2 %33 %51 %52
%54 = CompositeExtract u32 %53 %6
%55 = CompositeExtract u32 %22 %7
%56 = CompositeExtract u32 %23 %7
%57 = FunctionCall u32x2 %33 %55 %56
%58 = CompositeExtract u32 %57 %6
%24 = CompositeConstruct u32x2 %54 %58
%25 = CompositeExtract u32 %24 %7
%26 = OutputStore void %4 %6 %25
%27 = Return void
%28 = FunctionEnd void
)" },
  LoweringCase { .name = "MixedConstantDivisorCallsTheHelper", .declarations = "%k = Constant u32x2 3 0",
    .code = "%v = CompositeConstruct u32x2 %x %y\n%r = UMod u32x2 %v %k\n"
            "%e = CompositeExtract u32 %r %c0\nOutputStore void %uout %c0 %e\n", .golden = nullptr },
  LoweringCase { .name = "SineAndCosineShareTheHelper", .declarations = "",
    .code = "%s = FSin f32 %a\n%k = FCos f32 %a\n%r = FAdd f32 %s %k\nOutputStore void %fout %c0 %r\n",
    .golden = nullptr, .floatLimit = 1000.0, .tolerance = interp::Tolerance::absolute(2.5e-4) },
  LoweringCase { .name = "VectorSineCallsPerComponent", .declarations = "",
    .code = "%v = CompositeConstruct f32x2 %a %b\n%s = FSin f32x2 %v\n%r = CompositeExtract f32 %s %c1\n"
            "OutputStore void %fout %c0 %r\n",
    .golden = nullptr, .floatLimit = 1000.0, .tolerance = interp::Tolerance::absolute(2.5e-4) }
), LoweringCaseName());

// The counterpart of the sine rows in the table: with the option off FSin has to remain, so the
// golden listing is empty.
TEST(EarlyLoweringOptions, SineStaysWithoutTheHelperOption) {
  ir::ArithmeticPass::Options options = allArithmeticHelpers();
  // The other options keep their values, so a change in the outcome can come from this one alone.
  options.sinCosHelper = 0;
  // The row is built on the spot because the table's test runs with one fixed set of options. It
  // needs no tolerance: the FSin is the same before and after the pass.
  expectLoweringCase(LoweringCase { .name = "SineStays", .declarations = "",
    .code = "%r = FSin f32 %a\nOutputStore void %fout %c0 %r\n", .golden = "" }, earlyLowering(options));
}

// A geometry shader of triangles: the input vertex count is a constant.
TEST(EarlyLoweringOptions, GeometryInputVertexCountBecomesAConstant) {
  // Written out whole, with entry point, function and return, because parseShaderBlock supplies an
  // entry point that ends in 1 in the listings, where this one needs 4. The 3 given to
  // SetGsInputPrimitive is the count expected after the pass. %m has no user; it is there so that
  // its operand can be inspected, and the test relies on the pass keeping it.
  const char* text = R"(
    %ep = EntryPoint void %main 4
    SetGsInputPrimitive void %ep 3
    %count = DclInputBuiltIn u32 %ep 8
    %main = Function void
    %entry = Label void 0
    %n = InputLoad u32 %count null
    %m = IAdd u32 %n %n
    Return void
    FunctionEnd void
  )";
  // The run with 0 matters as much as the one with 1: without it, a pass that replaced the load
  // whatever the option says would go unnoticed.
  for (uint8_t enabled : { 0, 1 }) {
    // Parsed anew for each setting, because the pass changes the builder and neither run may see
    // what the other did.
    IrProgram program = parseIr(text);
    ir::ArithmeticPass::Options options = allArithmeticHelpers();
    options.gsVertexCountConstant = enabled;
    ir::ArithmeticPass::runEarlyLoweringPass(program.builder, options);
    // Looked up after the pass, so that the reference shows the op as the pass left it.
    const ir::Op& sum = program.builder.getOp(program["m"]);
    // The load is not looked up by its own name, since it has no purpose left once a constant
    // takes its place; the sum shows what is read instead. Both operands of the sum are %n, so the
    // first one is enough.
    const ir::Op& operand = program.builder.getOperandOp(sum, 0);
    if (enabled) {
      // ASSERT ends the test if the operand is still a load, whose first operand refers to %count
      // and is no literal value to compare with 3.
      ASSERT_EQ(ir::OpCode::Constant, operand.getOpCode()) << printIr(program.builder);
      EXPECT_EQ(3u, operand.getOperand(0).getValue());
    } else {
      EXPECT_EQ(ir::OpCode::InputLoad, operand.getOpCode());
    }
  }
}

}

}
