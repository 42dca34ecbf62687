/*
 * Runs the sign cast rule of ArithmeticPass over a table of small IR programs. The rule goes in as
 * a pointer to member, so one fixture and one test body serve the whole table, and a new case
 * needs only a new row with its input and the IR expected after it.
 */
#include "irkit/passes/arithmetic/rule_table.h"

namespace irkit::test {

namespace {

class SignCastRules : public testing::TestWithParam<RuleCase> { };

TEST_P(SignCastRules, RewriteAsTheTableSays) {
  expectRuleCase(GetParam(), &ir::ArithmeticPass::applySignCastRules);
}

// A shift of two sign casts of signed values.
constexpr const char* SignedShift = "%si = ConvertFtoI i32 %a\n%sj = ConvertFtoI i32 %b\n%s = Cast u32 %si\n"
  "%t = Cast u32 %sj\n%r = IShl u32 %s %t\n";

// A cast between i32 and u32 keeps all 32 bits, so 4294967295 and -1 are one pattern, and
// equality, and, not, left shift and wrapping add give the same bits in either signedness. Where a
// result turns signed, a cast back to u32 takes over the name %r, so its users keep their type.
// The two SignedShift rows share an input and differ in their visits.
INSTANTIATE_TEST_SUITE_P(Table, SignCastRules, testing::Values(
  RuleCase { "EqualityOfTwoSignCasts", "%s = Cast u32 %i\n%t = Cast u32 %j\n%r = IEq bool %s %t\n", R"(
%s = Cast u32 %i
%t = Cast u32 %j
%r = IEq bool %i %j
)", "r" },
  RuleCase { "EqualityWithAFloatCastStays", "%s = Cast u32 %i\n%t = Cast u32 %a\n%r = IEq bool %s %t\n", "", "" },
  RuleCase { "EqualityWithAConstantRetypesIt", "%s = Cast u32 %i\n%k = Constant u32 4294967295\n"
    "%r = INe bool %s %k\n", R"(
%s = Cast u32 %i
%r = INe bool %i %26
)", "r" },
  RuleCase { "AndOfTwoSignCasts", "%s = Cast u32 %i\n%t = Cast u32 %j\n%r = IAnd u32 %s %t\n", R"(
%s = Cast u32 %i
%t = Cast u32 %j
%26 = IAnd i32 %i %j
%r = Cast u32 %26
)", "26" },
  RuleCase { "AddOfNegativeConstantGoesSigned", "%k = Constant u32 4294967295\n%r = IAdd u32 %x %k\n", R"(
%25 = Cast i32 %x
%26 = Cast i32 %k
%27 = IAdd i32 %25 %26
%r = Cast u32 %27
)", "25" },
  RuleCase { "AndOfNegativeConstantStays", "%k = Constant u32 4294967295\n%r = IAnd u32 %x %k\n", "", "" },
  RuleCase { "SignedAddStays", "%k = Constant i32 -1\n%s = Cast i32 %z\n%r = IAdd i32 %s %k\n", "", "" },
  RuleCase { "ShiftLosesTheCountCastFirst", SignedShift, R"(
%si = ConvertFtoI i32 %a
%sj = ConvertFtoI i32 %b
%s = Cast u32 %si
%t = Cast u32 %sj
%r = IShl u32 %s %sj
)", "r" },
  RuleCase { "ShiftOfSignCastOnTheSecondVisit", SignedShift, R"(
%si = ConvertFtoI i32 %a
%sj = ConvertFtoI i32 %b
%s = Cast u32 %si
%t = Cast u32 %sj
%28 = IShl i32 %si %sj
%r = Cast u32 %28
)", "28", { }, 2 },
  RuleCase { "BitCountOfSignCast", "%s = Cast u32 %i\n%r = IBitCount u32 %s\n", R"(
%s = Cast u32 %i
%r = IBitCount u32 %i
)", "r" },
  RuleCase { "VectorCastsAreSignCasts", "%v = CompositeConstruct i32x2 %i %j\n%s = Cast u32x2 %v\n"
    "%r = INot u32x2 %s\n", R"(
%v = CompositeConstruct i32x2 %i %j
%s = Cast u32x2 %v
%26 = INot i32x2 %v
%r = Cast u32x2 %26
)", "26" }
), RuleCaseName());

}

}
