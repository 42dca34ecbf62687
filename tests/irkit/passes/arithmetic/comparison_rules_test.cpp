/*
 * Feeds comparisons and the boolean ops around them to applySimplifyRules and pairs each with the
 * ops that should remain and the op at which the walk should go on. The expected text shows no
 * constants, so where a comparison folds to one, a BNot named %o uses it and makes the result
 * visible. Float cases turn mostly on NaN, integer cases on wrapping and on value ranges.
 */
#include "irkit/passes/arithmetic/rule_table.h"

namespace irkit::test {

namespace {

using ir::OpFlag;

// Adds nothing to the base; a type of its own gives these cases their own suite name in the test
// output.
class ComparisonRules : public testing::TestWithParam<RuleCase> { };

TEST_P(ComparisonRules, RewriteAsTheTableSays) {
  // The rule function is passed as a member pointer, so the helper can call this one group without
  // running a whole round.
  expectRuleCase(GetParam(), &ir::ArithmeticPass::applySimplifyRules);
}

// x & 15 is at most 15 and so below 16, but x & 16 can be 16. x + 5 == 7 becomes x == 2, which
// holds under wrapping too; with a second user the sum would remain anyway, so it stays. Negation
// keeps equality but not signed order, since the lowest i32 negates to itself. With a NaN both a <
// b and a >= b are false, so negating an ordering needs NoNan on both operands, while FEq and FNe
// are exact opposites. For the same reason |a| >= 0 becomes a == a instead of true.
INSTANTIATE_TEST_SUITE_P(Table, ComparisonRules, testing::Values(
  RuleCase { "IsNanOfNoNanValue", "%s = FAdd f32 %a %b\n%r = FIsNan bool %s\n%o = BNot bool %r\n", R"(
%s = FAdd f32 %a %b
%o = BNot bool %26
)", "o",
    { { "s", OpFlag::NoNan } } },
  RuleCase { "MaskedBelowBound", "%k15 = Constant u32 15\n%m = IAnd u32 %x %k15\n%k16 = Constant u32 16\n"
    "%r = ULt bool %m %k16\n%o = BNot bool %r\n", R"(
%m = IAnd u32 %x %k15
%o = BNot bool %28
)", "o" },
  RuleCase { "MaskedAtBoundStays", "%k16 = Constant u32 16\n%m = IAnd u32 %x %k16\n%r = ULt bool %m %k16\n", "", "" },
  RuleCase { "EqualityOfSumMovesTheConstant", "%k5 = Constant u32 5\n%s = IAdd u32 %x %k5\n%k7 = Constant u32 7\n"
    "%r = IEq bool %s %k7\n", R"(
%s = IAdd u32 %x %k5
%27 = ISub u32 %k7 %k5
%r = IEq bool %x %27
)", "27" },
  RuleCase { "EqualityOfSharedSumStays", "%k5 = Constant u32 5\n%s = IAdd u32 %x %k5\n%k7 = Constant u32 7\n"
    "%r = IEq bool %s %k7\n%o = IAdd u32 %s %y\n", "", "" },
  RuleCase { "FindLsbOfNone", "%l = IFindLsb u32 %x\n%k = Constant u32 4294967295\n%r = IEq bool %l %k\n", R"(
%l = IFindLsb u32 %x
%r = IEq bool %x %c0
)", "r" },
  RuleCase { "FindMsbBeyondWidth", "%m = UFindMsb u32 %x\n%k = Constant u32 40\n%r = INe bool %m %k\n"
    "%o = BNot bool %r\n", R"(
%m = UFindMsb u32 %x
%o = BNot bool %27
)", "o" },
  RuleCase { "EqualityOfNegation", "%n = INeg i32 %i\n%k = Constant i32 5\n%r = IEq bool %n %k\n%o = IAdd i32 %i %j\n", R"(
%n = INeg i32 %i
%27 = INeg i32 %k
%r = IEq bool %27 %i
%o = IAdd i32 %i %j
)", "27" },
  RuleCase { "SignedOrderOfNegationStays", "%n = INeg i32 %i\n%k = Constant i32 0\n%r = SLt bool %n %k\n%o = IAdd i32 %i %j\n", "", "" },
  RuleCase { "NegationsOfBoth", "%n = FNeg f32 %a\n%m = FNeg f32 %b\n%r = FLt bool %n %m\n", R"(
%n = FNeg f32 %a
%m = FNeg f32 %b
%r = FLt bool %b %a
)", "r" },
  RuleCase { "AgainstOwnNegation", "%n = FNeg f32 %a\n%r = FGe bool %a %n\n", R"(
%n = FNeg f32 %a
%r = FGe bool %a %25
)", "r" },
  RuleCase { "NegationAgainstConstantContinuesHere", "%n = FNeg f32 %a\n%k = Constant f32 2.0\n%r = FLt bool %n %k\n",
    R"(
%n = FNeg f32 %a
%26 = FNeg f32 %k
%r = FLt bool %26 %a
)", "r" },
  RuleCase { "NegativeZeroBecomesZero", "%k = Constant f32 -0.0\n%r = FLt bool %a %k\n", R"(
%r = FLt bool %a %25
)", "r" },
  RuleCase { "AbsAtLeastZero", "%s = FAbs f32 %a\n%k = Constant f32 0.0\n%r = FGe bool %s %k\n", R"(
%s = FAbs f32 %a
%r = FEq bool %a %a
)", "r" },
  RuleCase { "AbsAboveZeroNeedsNoNan", "%s = FAbs f32 %a\n%k = Constant f32 0.0\n%r = FGt bool %s %k\n", "", "" },
  RuleCase { "ZeroTestOfOr", "%o = IOr u32 %x %y\n%r = INe bool %o %c0\n", R"(
%o = IOr u32 %x %y
%25 = INe bool %x %c0
%26 = INe bool %y %c0
%r = BOr bool %25 %26
)", "25" },
  RuleCase { "SameOperandsFloatEquality", "%r = FEq bool %a %a\n", R"(
%24 = FIsNan bool %a
%r = BNot bool %24
)", "r" },
  RuleCase { "SameOperandsSignedOrder", "%r = SGe bool %i %i\n%o = BNot bool %r\n", R"(
%o = BNot bool %25
)", "o" },
  RuleCase { "NotOfOrderingNeedsNoNan", "%t = FLt bool %a %b\n%r = BNot bool %t\n", "", "" },
  RuleCase { "NotOfOrderingWithoutNaN", "%s = FAdd f32 %a %b\n%t = FLt bool %s %c\n%r = BNot bool %t\n", R"(
%s = FAdd f32 %a %b
%t = FLt bool %s %c
%r = FGe bool %s %c
)", "r",
    { { "s", OpFlag::NoNan }, { "c", OpFlag::NoNan } } },
  RuleCase { "NotOfEquality", "%t = FEq bool %a %b\n%r = BNot bool %t\n", R"(
%t = FEq bool %a %b
%r = FNe bool %a %b
)", "r" },
  RuleCase { "NotOfIsNanStays", "%t = FIsNan bool %a\n%r = BNot bool %t\n", "", "" },
  RuleCase { "OrderedTestIsNotNaN", "%e = FEq bool %a %b\n%l = FLt bool %a %b\n%g = FGt bool %a %b\n"
    "%o = BOr bool %g %l\n%r = BOr bool %e %o\n", R"(
%e = FEq bool %a %b
%l = FLt bool %a %b
%g = FGt bool %a %b
%o = BOr bool %g %l
%28 = FIsNan bool %a
%29 = FIsNan bool %b
%30 = BOr bool %28 %29
%r = BNot bool %30
)", "r" },
  RuleCase { "BoolEqualityOfNot", "%n = BNot bool %p\n%r = BEq bool %n %q\n", R"(
%n = BNot bool %p
%r = BNe bool %p %q
)", "r" },
  RuleCase { "AndOfNots", "%n = BNot bool %p\n%m = BNot bool %q\n%r = BAnd bool %n %m\n", R"(
%n = BNot bool %p
%m = BNot bool %q
%26 = BOr bool %p %q
%r = BNot bool %26
)", "r" }
), RuleCaseName());

}

}
