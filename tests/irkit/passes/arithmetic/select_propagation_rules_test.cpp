/*
 * Checks the rules that carry a phi, comparison, arithmetic or logic op through the selects or
 * constants it reads. Most rows are straight-line code, while the phi rows are built on a
 * two-armed branch. Rows that must not change stand beside similar ones that do, which pins down
 * the flags, types and operand order a rule depends on.
 */
#include "irkit/passes/arithmetic/rule_table.h"

#include <list>

namespace irkit::test {

namespace {

using ir::OpFlag;

class SelectPropagationRules : public testing::TestWithParam<RuleCase> { };

TEST_P(SelectPropagationRules, RewriteAsTheTableSays) {
  expectRuleCase(GetParam(), &ir::ArithmeticPass::applySelectPropagationRules);
}

// Ends with the merge label, so a case's text lands in that block and has to start with its phi.
// %r is 7 from %then, and 9 or 7 from %else depending on %q. The rewrite turns this into a bool
// phi that is true where the value is 7: the inverted %q is added in %else, ahead of its branch,
// and one select of 7 or 9 follows the phi.
constexpr const char* TwoArms = R"(
  Branch void %header
  %header = Label void %merge 1
  BranchConditional void %p %then %else
  %then = Label void 0
  Branch void %merge
  %else = Label void 0
  %k0 = Constant u32 7
  %k1 = Constant u32 9
  %s = Select u32 %q %k1 %k0
  Branch void %merge
  %merge = Label void 0
)";

const char* withArms(const std::string& tail) {
  // RuleCase holds bare pointers, so the texts must outlive the table. A list never moves its
  // elements, whereas a growing vector could move short strings and leave earlier pointers
  // dangling.
  static std::list<std::string> texts;
  return texts.emplace_back(TwoArms + tail).c_str();
}

// In MinOfSelects, %s is 1.0 if %p and %t is 1.0 if not %q, so the minimum is 1.0 when either
// holds, hence the BOr; the And row needs both for 5, hence the BAnd. In AddOfExclusiveSelects, %x
// can't equal 1 and 2 at once, so at most one arm is nonzero. NoSz matters there because 0.0 +
// -0.0 is 0.0, while the rewritten select would return -0.0. The continue position may be a new
// op, such as "27", so that it gets visited too.
INSTANTIATE_TEST_SUITE_P(Table, SelectPropagationRules, testing::Values(
  RuleCase { "PhiOfTwoConstantsBecomesSelect", withArms("%r = Phi u32 %then %k0 %else %s\n%o = IAdd u32 %r %x\n"),
    R"(
%21 = Branch void %header
%header = Label void %merge 1
%23 = BranchConditional void %p %then %else
%then = Label void 0
%25 = Branch void %merge
%else = Label void 0
%s = Select u32 %q %k1 %k0
%37 = BNot bool %q
%30 = Branch void %merge
%merge = Label void 0
%38 = Phi bool %then %36 %else %37
%39 = Select u32 %38 %k0 %k1
%o = IAdd u32 %39 %x
)", "38" },
  RuleCase { "PhiOfOneConstantStays", withArms("%r = Phi u32 %then %k0 %else %k0\n"), "", "" },
  RuleCase { "PhiOfAValueStays", withArms("%r = Phi u32 %then %k0 %else %x\n"), "", "" },
  RuleCase { "FloatComparisonOfSelectOfConstants", "%k1 = Constant f32 1.0\n%k2 = Constant f32 2.0\n"
    "%s = Select f32 %p %k1 %k2\n%r = FEq bool %s %k2\n", R"(
%s = Select f32 %p %k1 %k2
%27 = FEq bool %k1 %k2
%28 = FEq bool %k2 %k2
%r = Select bool %p %27 %28
)", "27" },
  RuleCase { "FloatComparisonOfValuesStays", "%s = Select f32 %p %a %b\n%r = FEq bool %s %c\n", "", "" },
  RuleCase { "IntegerComparisonOfValues", "%s = Select u32 %p %x %y\n%r = IEq bool %s %z\n", R"(
%s = Select u32 %p %x %y
%25 = IEq bool %x %z
%26 = IEq bool %y %z
%r = Select bool %p %25 %26
)", "25" },
  RuleCase { "IntegerComparisonOfTwoSelects", "%s = Select u32 %p %x %y\n%t = Select u32 %q %y %z\n"
    "%r = ULt bool %s %t\n", R"(
%s = Select u32 %p %x %y
%t = Select u32 %q %y %z
%26 = ULt bool %s %y
%27 = ULt bool %s %z
%r = Select bool %q %26 %27
)", "r" },
  RuleCase { "AddWithoutNoszStays", "%z0 = Constant f32 0.0\n%s = Select f32 %p %a %z0\n%r = FAdd f32 %s %b\n", "", "" },
  RuleCase { "AddOfZeroArmSelect", "%z0 = Constant f32 0.0\n%s = Select f32 %p %a %z0\n%r = FAdd f32 %s %b\n",
    R"(
%s = Select f32 %p %a %z0
%26 = FAdd f32 %z0 %b
%27 = FAdd f32 %a %b
%r = Select f32 %p %27 %26
)", "r", { { "r", OpFlag::NoSz } } },
  RuleCase { "AddOfExclusiveSelects", "%k1 = Constant u32 1\n%k2 = Constant u32 2\n%e1 = IEq bool %x %k1\n"
    "%e2 = IEq bool %x %k2\n%z0 = Constant f32 0.0\n%n0 = Constant f32 -0.0\n%s = Select f32 %e1 %a %z0\n"
    "%t = Select f32 %e2 %b %n0\n%r = FAdd f32 %s %t\n", R"(
%e1 = IEq bool %x %c1
%e2 = IEq bool %x %c2
%s = Select f32 %e1 %a %z0
%t = Select f32 %e2 %b %n0
%r = Select f32 %e2 %b %s
)", "r", { { "r", OpFlag::NoSz } } },
  RuleCase { "MadKeepsItsAddend", "%z0 = Constant f32 0.0\n%s = Select f32 %p %b %z0\n%r = FMad f32 %a %s %c\n",
    R"(
%s = Select f32 %p %b %z0
%26 = FMad f32 %a %b %c
%27 = FMad f32 %a %z0 %c
%r = Select f32 %p %26 %27
)", "r" },
  RuleCase { "MinOfSelectsOfTwoConstants", "%k1 = Constant f32 1.0\n%k2 = Constant f32 2.0\n"
    "%s = Select f32 %p %k1 %k2\n%t = Select f32 %q %k2 %k1\n%r = FMin f32 %s %t\n", R"(
%s = Select f32 %p %k1 %k2
%t = Select f32 %q %k2 %k1
%28 = BNot bool %q
%29 = BOr bool %p %28
%r = Select f32 %29 %k1 %k2
)", "r" },
  RuleCase { "AndOfSelectsOfConstantAndZero", "%k5 = Constant u32 5\n%s = Select u32 %p %k5 %c0\n"
    "%t = Select u32 %q %c0 %k5\n%r = IAnd u32 %s %t\n", R"(
%s = Select u32 %p %k5 %c0
%t = Select u32 %q %c0 %k5
%27 = BNot bool %q
%28 = BAnd bool %p %27
%r = Select u32 %28 %k5 %c0
)", "27" },
  RuleCase { "AddOfSelectAndConstant", "%k3 = Constant u32 3\n%s = Select u32 %p %c1 %c2\n%r = IAdd u32 %s %k3\n",
    R"(
%s = Select u32 %p %c1 %c2
%26 = IAdd u32 %c1 %k3
%27 = IAdd u32 %c2 %k3
%r = Select u32 %p %26 %27
)", "26", { { "s", OpFlag::NoSz } }, 1, { { "r", OpFlag::NoSz } } },
  RuleCase { "AddOfConstantAndSelectStays", "%k3 = Constant u32 3\n%s = Select u32 %p %c1 %c2\n"
    "%r = IAdd u32 %k3 %s\n", "", "" },
  RuleCase { "VectorIntegerOpStays", "%v = CompositeConstruct u32x2 %x %y\n%w = CompositeConstruct u32x2 %y %x\n"
    "%s = Select u32x2 %p %v %w\n%r = INot u32x2 %s\n", "", "" }
), RuleCaseName());

}

}
