/*
 * Checks the rules that remove or move conversions, casts and composite extracts. Table rows go
 * through expectRuleCase with the simplify rules alone, while the Phi test runs the whole
 * optimization pass, as its outcome depends on the order in which blocks are visited.
 */
#include "irkit/passes/arithmetic/rule_table.h"

#include "irkit/ir/validator.h"

namespace irkit::test {

namespace {

class ConversionRules : public testing::TestWithParam<RuleCase> { };

TEST_P(ConversionRules, RewriteAsTheTableSays) {
  expectRuleCase(GetParam(), &ir::ArithmeticPass::applySimplifyRules);
}

// A conversion may go only if no rounding is lost: f16 to f32 and back is exact, but f64 to f32 to
// f16 rounds twice and can differ from one direct step. A shift by 16 moves a whole packed half,
// so component 1 of the unpacked %x serves instead; a shift by 8 cuts through the halves. A Select
// with a second user keeps its type, because %o still needs the i32.
INSTANTIATE_TEST_SUITE_P(Table, ConversionRules, testing::Values(
  RuleCase { "ExtractOfConstruct", "%v = CompositeConstruct u32x3 %x %y %z\n%r = CompositeExtract u32 %v %c2\n"
    "%s = IAdd u32 %r %x\n", R"(
%v = CompositeConstruct u32x3 %x %y %z
%s = IAdd u32 %z %x
)", "s" },
  RuleCase { "ExtractBeyondConstructStays", "%v = CompositeConstruct u32x3 %x %y %z\n%k = Constant u32 3\n"
    "%r = CompositeExtract u32 %v %k\n", "", "" },
  RuleCase { "NarrowingOfWideningReturnsTheSource", "%h = ConvertFtoF f16 %a\n%w = ConvertFtoF f32 %h\n"
    "%r = ConvertFtoF f16 %w\n%s = ConvertFtoF f32 %r\n", R"(
%h = ConvertFtoF f16 %a
%w = ConvertFtoF f32 %h
%s = ConvertFtoF f32 %h
)", "s" },
  RuleCase { "NarrowingOfWideningConvertsOnce", "%h = ConvertFtoF f16 %a\n%w = ConvertFtoF f64 %h\n"
    "%r = ConvertFtoF f32 %w\n", R"(
%h = ConvertFtoF f16 %a
%w = ConvertFtoF f64 %h
%r = ConvertFtoF f32 %h
)", "r" },
  RuleCase { "TwoNarrowingsKeepBothRoundings", "%d = ConvertFtoF f64 %a\n%w = ConvertFtoF f32 %d\n"
    "%m = FMul f32 %w %b\n%e = ConvertFtoF f64 %m\n%n = ConvertFtoF f32 %e\n%r = ConvertFtoF f16 %n\n", "", "" },
  RuleCase { "WideningOfNarrowingStays", "%w = ConvertFtoF f64 %a\n%r = ConvertFtoF f64 %w\n", "", "" },
  RuleCase { "UnpackOfHighHalf", "%k = Constant u32 16\n%s = UShr u32 %x %k\n%r = ConvertPackedF16toF32 f32x2 %s\n",
    R"(
%s = UShr u32 %x %k
%26 = ConvertPackedF16toF32 f32x2 %x
%27 = CompositeExtract f32 %26 %c1
%r = CompositeConstruct f32x2 %27 %28
)", "r" },
  RuleCase { "UnpackOfByteShiftStays", "%k = Constant u32 8\n%s = UShr u32 %x %k\n%r = ConvertPackedF16toF32 f32x2 %s\n",
    "", "" },
  RuleCase { "CastThroughSelectOfConstants", "%k1 = Constant i32 1\n%k2 = Constant i32 2\n%s = Select i32 %p %k1 %k2\n"
    "%r = Cast u32 %s\n", R"(
%27 = Cast u32 %k1
%28 = Cast u32 %k2
%s = Select u32 %p %27 %28
%r = Cast u32 %s
)", "27" },
  RuleCase { "CastOfSharedSelectStays", "%k1 = Constant i32 1\n%k2 = Constant i32 2\n%s = Select i32 %p %k1 %k2\n"
    "%r = Cast u32 %s\n%o = IAdd i32 %s %i\n", "", "" }
), RuleCaseName());

// A Phi in a loop header is reached before its back edge, so a round never
// moves its Cast; a merge Phi after an if/else has all its predecessors
// passed and takes the Casts into its blocks.
TEST(ConversionRules, CastOfPhiWaitsForEveryPredecessor) {
  const char* declarations = R"(
    %out = DclOutput u32 %ep 0 0
    %k0 = Constant i32 0
    %un = Undef i32
    %t = Constant bool 1
  )";
  // The condition is constant true and its first target is the header, so this loop would never
  // end if run; the checks after the pass only read its ops.
  IrProgram loop = parseShaderBlock(declarations, R"(
    Branch void %header
    %header = Label void %exit %latch 2
    %phi = Phi i32 %entry %k0 %latch %un
    %cast = Cast u32 %phi
    Branch void %latch
    %latch = Label void 0
    BranchConditional void %t %header %exit
    %exit = Label void 0
    OutputStore void %out null %cast
  )");
  ir::ArithmeticPass::runOptimizationPass(loop.builder, allArithmeticHelpers());
  EXPECT_EQ(ir::Type(ir::ScalarType::I32), loop.builder.getOp(loop["phi"]).getType());
  EXPECT_EQ(ir::OpCode::Cast, loop.builder.getOp(loop["cast"]).getOpCode());

  // The condition picks %then, so the Phi yields %k0 and the Undef of %else never reaches the
  // output.
  IrProgram merge = parseShaderBlock(declarations, R"(
    Branch void %header
    %header = Label void %merge 1
    BranchConditional void %t %then %else
    %then = Label void 0
    Branch void %merge
    %else = Label void 0
    Branch void %merge
    %merge = Label void 0
    %phi = Phi i32 %then %k0 %else %un
    %cast = Cast u32 %phi
    OutputStore void %out null %cast
  )");
  IrProgram reference = merge;
  EXPECT_TRUE(ir::ArithmeticPass::runOptimizationPass(merge.builder, allArithmeticHelpers()));
  // The Phi is found by the name it was parsed with, so it has to be retyped in place and not
  // replaced by a new op.
  EXPECT_EQ(ir::Type(ir::ScalarType::U32), merge.builder.getOp(merge["phi"]).getType()) << printIr(merge.builder);
  // The comparison of runs takes just the %then branch, so it can't reveal a misplaced Cast in
  // %else; the validator looks at the ops without running them.
  EXPECT_EQ(std::vector<std::string> { }, ir::Validator(merge.builder).collectErrors()) << printIr(merge.builder);
  EXPECT_EQ("", compareOnRandomInputs(reference.builder, merge.builder));
}

}

}
