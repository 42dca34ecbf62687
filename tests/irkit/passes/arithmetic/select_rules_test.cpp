/*
 * Checks the simplifications of a select: equal or nested arms, inverted conditions, bool selects,
 * guards that change nothing, and a truncation spelled out with floor. If the select reduces to an
 * existing value, %r disappears and the driver continues at its user, which is why such rows add
 * an op that reads %r. Otherwise %r keeps its def and is rewritten in place.
 */
#include "irkit/passes/arithmetic/rule_table.h"

#include <list>

namespace irkit::test {

namespace {

using ir::OpFlag;

class SelectRules : public testing::TestWithParam<RuleCase> { };

TEST_P(SelectRules, RewriteAsTheTableSays) {
  expectRuleCase(GetParam(), &ir::ArithmeticPass::applySimplifyRules);
}

// Truncation is the floor, plus one for negative values with a fraction. For -1.5 the floor is -2
// and the fraction 0.5, so the select takes -2 + 1 = -1; for -2.0 the fraction is 0 and the floor
// stays.
constexpr const char* FloorIdiom = R"(
  %fl = FRound f32 %a 4
  %one = Constant f32 1.0
  %up = FAdd f32 %fl %one
  %zero = Constant f32 0.0
  %nzero = Constant f32 -0.0
  %fr = FFract f32 %a
)";

// The idiom's ops followed by the case's; kept for the whole run.
const char* floorCase(const std::string& tail) {
  static std::list<std::string> texts;
  // Returns a pointer into the stored string, which stays valid as later cases are appended
  // because list elements don't move.
  return texts.emplace_back(FloorIdiom + tail).c_str();
}

// Equal integers are interchangeable, but 0.0 and -0.0 compare equal and still differ, so the
// float row stays. The guarded UFindMsb collapses because the op itself gives 4294967295 for zero;
// with the arms swapped it no longer matches. The floor rows that stay would change values:
// against 0.5, an input of 0.25 selects 0 + 1 = 1 where truncation gives 0, and with the sign test
// alone -2.0 selects -1 instead of -2. A Precise add also blocks the rewrite.
INSTANTIATE_TEST_SUITE_P(Table, SelectRules, testing::Values(
  RuleCase { "EqualArms", "%r = Select u32 %p %x %x\n%s = IAdd u32 %r %y\n", R"(
%s = IAdd u32 %x %y
)", "s" },
  RuleCase { "NegatedConditionKeepsFlags", "%n = BNot bool %p\n%r = Select f32 %n %a %b\n", R"(
%n = BNot bool %p
%r = Select f32 %p %b %a
)", "r",
    { { "r", OpFlag::NoSz } }, 1, { { "r", OpFlag::NoSz } } },
  RuleCase { "BoolSelectBecomesLogic", "%r = Select bool %p %q %p\n", R"(
%24 = BAnd bool %p %q
%25 = BNot bool %p
%26 = BAnd bool %25 %p
%r = BOr bool %24 %26
)", "24" },
  RuleCase { "NestedOnTheSameCondition", "%s = Select u32 %p %x %y\n%r = Select u32 %p %s %z\n", R"(
%s = Select u32 %p %x %y
%r = Select u32 %p %x %z
)", "r" },
  RuleCase { "NestedOnAnotherConditionStays", "%s = Select u32 %q %x %y\n%r = Select u32 %p %s %z\n", "", "" },
  RuleCase { "NestedSharingTheFalseArm", "%s = Select u32 %q %x %z\n%r = Select u32 %p %s %z\n", R"(
%s = Select u32 %q %x %z
%25 = BAnd bool %p %q
%r = Select u32 %25 %x %z
)", "25" },
  RuleCase { "SelectOfComparedValues", "%e = IEq bool %x %y\n%r = Select u32 %e %x %y\n%s = IAdd u32 %r %z\n",
    R"(
%e = IEq bool %x %y
%s = IAdd u32 %y %z
)", "s" },
  RuleCase { "FloatComparedValuesStay", "%e = FEq bool %a %b\n%r = Select f32 %e %a %b\n", "", "" },
  RuleCase { "GuardedFindMsb", "%m = UFindMsb u32 %x\n%g = INe bool %x %c0\n%k = Constant u32 4294967295\n"
    "%r = Select u32 %g %m %k\n%s = IAdd u32 %r %y\n", R"(
%m = UFindMsb u32 %x
%g = INe bool %x %c0
%s = IAdd u32 %m %y
)", "s" },
  RuleCase { "GuardedFindMsbTheOtherWayStays", "%m = UFindMsb u32 %x\n%g = INe bool %x %c0\n"
    "%k = Constant u32 4294967295\n%r = Select u32 %g %k %m\n", "", "" },
  RuleCase { "FloorPlusOneBelowZeroIsTruncation", floorCase(
    "%lt = FLt bool %a %zero\n%gt = FGt bool %fr %zero\n%t = BAnd bool %lt %gt\n%r = Select f32 %t %up %fl\n"),
    R"(
%fl = FRound f32 %a 4
%up = FAdd f32 %fl %one
%fr = FFract f32 %a
%lt = FLt bool %a %zero
%gt = FGt bool %fr %zero
%t = BAnd bool %lt %gt
%r = FRound f32 %a 1
)", "r" },
  RuleCase { "FloorAtOrAboveZeroIsTruncation", floorCase(
    "%ge = FGe bool %a %nzero\n%le = FLe bool %fr %zero\n%t = BOr bool %ge %le\n%r = Select f32 %t %fl %up\n"),
    R"(
%fl = FRound f32 %a 4
%up = FAdd f32 %fl %one
%fr = FFract f32 %a
%ge = FGe bool %a %nzero
%le = FLe bool %fr %zero
%t = BOr bool %ge %le
%r = FRound f32 %a 1
)", "r" },
  RuleCase { "FloorAgainstHalfStays", floorCase(
    "%h = Constant f32 0.5\n%lt = FLt bool %a %h\n%gt = FGt bool %fr %zero\n%t = BAnd bool %lt %gt\n"
    "%r = Select f32 %t %up %fl\n"), "", "" },
  RuleCase { "FloorWithPreciseAddStays", floorCase(
    "%lt = FLt bool %a %zero\n%gt = FGt bool %fr %zero\n%t = BAnd bool %lt %gt\n%r = Select f32 %t %up %fl\n"),
    "", "", { { "up", OpFlag::Precise } } },
  RuleCase { "TwoSignTestsAreNotTruncation", floorCase(
    "%lt = FLt bool %a %zero\n%t = BAnd bool %lt %lt\n%r = Select f32 %t %up %fl\n"), "", "" }
), RuleCaseName());

}

}
