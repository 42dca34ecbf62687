/*
 * Checks the rules that move an op above the selects feeding it: f(p ? a : b, p ? c : d) turns
 * into p ? f(a, c) : f(b, d). Every row visits %r once through the shared table runner. The
 * rewritten %r keeps its def and becomes the select, so its users need no change and the driver
 * continues at %r.
 */
#include "irkit/passes/arithmetic/rule_table.h"

namespace irkit::test {

namespace {

using ir::OpFlag;

class SelectHoistRules : public testing::TestWithParam<RuleCase> { };

TEST_P(SelectHoistRules, RewriteAsTheTableSays) {
  expectRuleCase(GetParam(), &ir::ArithmeticPass::applySelectHoistRules);
}

// In the first row %p chooses 1.0 + 3.0 or 2.0 + 4.0, so %r is 4.0 or 6.0 both before and after.
// The new adds stay unfolded because only this rule group runs. %s and %t remain for their other
// user %o, which the rules accept if one side is all constants or the float op is Invariant; the
// Invariant integer op with such users is left alone. Selects on different conditions have no
// common choice to hoist.
INSTANTIATE_TEST_SUITE_P(Table, SelectHoistRules, testing::Values(
  RuleCase { "ConstantsOnBothSidesDespiteOtherUsers", "%k1 = Constant f32 1.0\n%k2 = Constant f32 2.0\n"
    "%k3 = Constant f32 3.0\n%k4 = Constant f32 4.0\n%s = Select f32 %p %k1 %k2\n%t = Select f32 %p %k3 %k4\n"
    "%r = FAdd f32 %s %t\n%o = FMul f32 %s %t\n", R"(
%s = Select f32 %p %k1 %k2
%t = Select f32 %p %k3 %k4
%31 = FAdd f32 %k1 %k3
%32 = FAdd f32 %k2 %k4
%r = Select f32 %p %31 %32
%o = FMul f32 %s %t
)", "r" },
  RuleCase { "SoleUserOfBoth", "%s = Select u32 %p %x %c1\n%t = Select u32 %p %y %c2\n%r = IAdd u32 %s %t\n", R"(
%s = Select u32 %p %x %c1
%t = Select u32 %p %y %c2
%26 = IAdd u32 %x %y
%27 = IAdd u32 %c1 %c2
%r = Select u32 %p %26 %27
)", "r" },
  RuleCase { "ConstantFalseSideDespiteAnotherUser", "%s = Select u32 %p %x %c1\n%t = Select u32 %p %y %c2\n"
    "%r = IAdd u32 %s %t\n%o = IMul u32 %s %z\n", R"(
%s = Select u32 %p %x %c1
%t = Select u32 %p %y %c2
%27 = IAdd u32 %x %y
%28 = IAdd u32 %c1 %c2
%r = Select u32 %p %27 %28
%o = IMul u32 %s %z
)", "r" },
  RuleCase { "SameSelectTwiceStays", "%s = Select f32 %p %a %b\n%r = FMul f32 %s %s\n", "", "" },
  RuleCase { "DifferentConditionsStay", "%s = Select f32 %p %a %b\n%t = Select f32 %q %b %c\n%r = FMul f32 %s %t\n",
    "", "" },
  RuleCase { "InvariantFloatOpDespiteOtherUsers", "%s = Select f32 %p %a %b\n%t = Select f32 %p %b %c\n"
    "%r = FMul f32 %s %t\n%o = FAdd f32 %s %t\n", R"(
%s = Select f32 %p %a %b
%t = Select f32 %p %b %c
%27 = FMul f32 %a %b
%28 = FMul f32 %b %c
%r = Select f32 %p %27 %28
%o = FAdd f32 %s %t
)", "r", { { "r", OpFlag::Invariant } } },
  RuleCase { "InvariantIntegerOpStays", "%s = Select u32 %p %x %y\n%t = Select u32 %p %y %z\n"
    "%r = IMul u32 %s %t\n%o = IAdd u32 %s %t\n", "", "", { { "r", OpFlag::Invariant } } },
  RuleCase { "NotIsNeverHoisted", "%s = Select bool %p %q %p\n%r = BNot bool %s\n", "", "" },
  RuleCase { "MadOfThreeSelects", "%s = Select f32 %p %a %b\n%t = Select f32 %p %b %c\n%u2 = Select f32 %p %c %a\n"
    "%r = FMad f32 %s %t %u2\n", R"(
%s = Select f32 %p %a %b
%t = Select f32 %p %b %c
%u2 = Select f32 %p %c %a
%27 = FMad f32 %a %b %c
%28 = FMad f32 %b %c %a
%r = Select f32 %p %27 %28
)", "r" }
), RuleCaseName());

}

}
