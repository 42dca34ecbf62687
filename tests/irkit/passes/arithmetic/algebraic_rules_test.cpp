/*
 * Feeds small float and integer programs to applySimplifyRules, one table row per test, and pairs
 * each with the ops that should remain and the op at which the walk should go on. Many rewrites
 * come with a near miss that must stay as it is, because the rule would change a result there: the
 * wrong sign of zero, a value out of range, a shared operand or a precise op.
 */
#include "irkit/passes/arithmetic/rule_table.h"

namespace irkit::test {

namespace {

using ir::OpFlag;

// Holds no state; each row of the table becomes one test, named through RuleCaseName.
class AlgebraicRules : public testing::TestWithParam<RuleCase> { };

// Passes only this rule group to the helper, so a row describes what applySimplifyRules does by
// itself.
TEST_P(AlgebraicRules, RewriteAsTheTableSays) {
  expectRuleCase(GetParam(), &ir::ArithmeticPass::applySimplifyRules);
}

INSTANTIATE_TEST_SUITE_P(Table, AlgebraicRules, testing::Values(
  RuleCase { "AddNegativeZeroIsIdentity", "%k = Constant f32 -0.0\n%r = FAdd f32 %a %k\n%s = FMul f32 %r %b\n",
    R"(
%s = FMul f32 %a %b
)", "s" },
  RuleCase { "AddPositiveZeroKeepsSignWithoutNosz", "%k = Constant f32 0.0\n%r = FAdd f32 %a %k\n", "", "" },
  RuleCase { "AddPositiveZeroWithNosz", "%k = Constant f32 0.0\n%r = FAdd f32 %a %k\n%s = FMul f32 %r %b\n",
    R"(
%s = FMul f32 %a %b
)", "s", { { "r", OpFlag::NoSz } } },
  RuleCase { "SubNegativeZeroBecomesAddOfPositiveZero", "%k = Constant f32 -0.0\n%r = FSub f32 %a %k\n",
    R"(
%r = FAdd f32 %a %25
)", "r", { { "r", OpFlag::Precise } }, 1, { { "r", OpFlag::Precise } } },
  RuleCase { "AddOfNegativeVectorConstant", "%v = CompositeConstruct f32x2 %a %b\n%k = Constant f32x2 -1.0 -2.0\n"
    "%r = FAdd f32x2 %v %k\n", R"(
%v = CompositeConstruct f32x2 %a %b
%r = FSub f32x2 %v %26
)", "r" },
  RuleCase { "AddOfMixedSignsStays", "%v = CompositeConstruct f32x2 %a %b\n%k = Constant f32x2 -1.0 2.0\n"
    "%r = FAdd f32x2 %v %k\n", "", "" },
  RuleCase { "SubOfNegativeZeroComponentWithNosz", "%v = CompositeConstruct f32x2 %a %b\n"
    "%k = Constant f32x2 -1.0 -0.0\n%r = FSub f32x2 %v %k\n", R"(
%v = CompositeConstruct f32x2 %a %b
%r = FAdd f32x2 %v %26
)", "r", { { "r", OpFlag::NoSz } } },
  RuleCase { "AddAllOnesBecomesSubOfOne", "%k = Constant u32 4294967295\n%r = IAdd u32 %x %k\n", R"(
%r = ISub u32 %x %c1
)", "r" },
  RuleCase { "AddMostNegativeStays", "%k = Constant i32 -2147483648\n%r = IAdd i32 %i %k\n", "", "" },
  RuleCase { "AddChainContinuesAtInsertedSum", "%k3 = Constant u32 3\n%k4 = Constant u32 4\n"
    "%t = IAdd u32 %y %k3\n%r = IAdd u32 %t %k4\n", R"(
%t = IAdd u32 %y %k3
%27 = IAdd u32 %k3 %k4
%r = IAdd u32 %y %27
)", "27" },
  RuleCase { "MulByZeroScalar", "%k = Constant f32 0.0\n%r = FMul f32 %a %k\n%s = FAdd f32 %r %b\n", R"(
%s = FAdd f32 %k %b
)", "s" },
  RuleCase { "MulByZeroVectorStays", "%v = CompositeConstruct f32x2 %a %b\n%k = Constant f32x2 0.0 0.0\n"
    "%r = FMul f32x2 %v %k\n", "", "" },
  RuleCase { "PreciseMulByZeroStays", "%k = Constant f32 0.0\n%r = FMul f32 %a %k\n", "", "",
    { { "r", OpFlag::Precise } } },
  RuleCase { "MulByMinusOneTakesTheOperandsFlags", "%s = FAdd f32 %a %b\n%k = Constant f32 -1.0\n%r = FMul f32 %s %k\n",
    R"(
%s = FAdd f32 %a %b
%r = FNeg f32 %s
)", "r", { { "s", OpFlag::NoNan } }, 1, { { "r", OpFlag::NoNan } } },
  RuleCase { "LegacyMulByNormalConstant", "%k = Constant f32 2.0\n%r = FMulLegacy f32 %a %k\n", R"(
%r = FMul f32 %a %k
)", "r" },
  RuleCase { "LegacyMulByDenormalStays", "%k = Constant f32 4096\n%r = FMulLegacy f32 %a %k\n", "", "" },
  RuleCase { "LegacyMulByZero", "%k = Constant f32 0.0\n%r = FMulLegacy f32 %a %k\n%s = FAdd f32 %r %b\n", R"(
%s = FAdd f32 %k %b
)", "s" },
  RuleCase { "DivOfMinusOneContinuesAtTheNegation", "%k = Constant f32 -1.0\n%r = FDiv f32 %k %a\n", R"(
%25 = FRcp f32 %a
%r = FNeg f32 %25
)", "r" },
  RuleCase { "ReciprocalOfSqrt", "%s = FSqrt f32 %a\n%r = FRcp f32 %s\n", R"(
%s = FSqrt f32 %a
%r = FRsq f32 %a
)", "r" },
  RuleCase { "ReciprocalOfSharedSqrtStays", "%s = FSqrt f32 %a\n%r = FRcp f32 %s\n%t = FAdd f32 %s %r\n", "", "" },
  RuleCase { "ConvertOfTruncation", "%t = FRound f32 %a 1\n%r = ConvertFtoI u32 %t\n", R"(
%t = FRound f32 %a 1
%r = ConvertFtoI u32 %a
)", "r" },
  RuleCase { "ConvertOfNearestStays", "%t = FRound f32 %a 2\n%r = ConvertFtoI u32 %t\n", "", "" },
  RuleCase { "MinOfExtractedByte", "%k8 = Constant u32 8\n%e = UBitExtract u32 %x %y %k8\n%k = Constant u32 255\n"
    "%r = UMin u32 %e %k\n%s = IAdd u32 %r %z\n", R"(
%e = UBitExtract u32 %x %y %k8
%s = IAdd u32 %e %z
)", "s" },
  RuleCase { "MinOfExtractedByteBelowRangeStays", "%k8 = Constant u32 8\n%e = UBitExtract u32 %x %y %k8\n"
    "%k = Constant u32 254\n%r = UMin u32 %e %k\n", "", "" },
  RuleCase { "MinOfNegationInsertsAbs", "%n = FNeg f32 %a\n%r = FMin f32 %a %n\n", R"(
%n = FNeg f32 %a
%25 = FAbs f32 %a
%r = FNeg f32 %25
)", "25" },
  RuleCase { "UnsignedMinOfNegationStays", "%n = INeg u32 %x\n%r = UMin u32 %x %n\n", "", "" },
  RuleCase { "MadOfFractIsFloor", "%m = FMul f32 %b %a\n%fr = FFract f32 %m\n%n = FNeg f32 %fr\n"
    "%r = FMad f32 %a %b %n\n", R"(
%m = FMul f32 %b %a
%fr = FFract f32 %m
%n = FNeg f32 %fr
%r = FRound f32 %m 4
)", "r", { { "r", OpFlag::NoSz } } },
  RuleCase { "DotIsNeverChanged", "%v = CompositeConstruct f32x2 %a %b\n%r = FDot f32 %v %v\n", "", "" }
), RuleCaseName());

}

}
