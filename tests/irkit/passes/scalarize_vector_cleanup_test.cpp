/*
 * Checks one cleanup step on composite constructs and extracts by comparing the program it leaves
 * with golden IR text. A table row supplies declarations, block code and golden; the parameterised
 * test parses the first two into a fresh program and hands it to the pass check with a callback
 * that runs the step. Rows share nothing but the constant table. A composite that a row wants to
 * find in its golden needs a user, which the DebugName ops provide, because the step also removes
 * unused composites.
 */
#include <gtest/gtest.h>

#include <string>

#include "irkit/passes/pass_test.h"
#include "irkit/passes/scalarize_pass.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

// One cleanup step over the code of one block; DebugName ops keep values
// alive.
struct CleanupCase {
  // Becomes the last part of the test's name and is what PrintTo writes, so it has to be unique in
  // the table and made of letters, digits or underscores, as GoogleTest demands of parameter
  // names.
  const char* name;
  // Ops that end up ahead of the function. They may refer to %ep, which the parse helper provides,
  // and a DebugName here may point forward to a value that only the code defines.
  const char* declarations;
  // The inside of the block only: Function, Label, Return and FunctionEnd show up in the goldens
  // because the helper puts them around this text.
  const char* code;
  // Ids are part of the comparison. Ops are numbered in program order before the step, so removed
  // ops leave gaps: ExtractOfConstruct lacks %9 and %10, the construct and the folded extract. Ops
  // made by the step take a fresh or a freed id: in ConstructOfConstantsAndUndefs the last parsed
  // op is %16, the shared constant becomes %17, and the undef reuses %12, which the folded %b gave
  // up. Literals appear as integers, so 1.0 reads 1065353216 and the name "a" reads 97. Adding an
  // op to a row therefore shifts the ids after it.
  const char* golden;

  // GoogleTest finds this overload by argument-dependent lookup; without it a failing parameter
  // would be shown as the raw bytes of four pointers.
  friend void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitVectorCleanup : public testing::TestWithParam<CleanupCase> { };

TEST_P(IrkitVectorCleanup, LeavesTheGolden) {
  const CleanupCase& c = GetParam();
  // Parsed anew for each row, because the step rewrites the program in place.
  IrProgram program = irkit::test::parseShaderBlock(c.declarations, c.code);
  irkit::test::expectPassResult(program, [] (Builder& builder) -> std::optional<bool> {
    // A single call, not a loop until nothing changes, so a row with chained folds shows that one
    // step reaches the end of the chain. In ExtractPathOfNestedConstruct index 1 selects %xy, the
    // remaining index 0 selects %x, and %outer and %xy then go as unused.
    return ScalarizePass::runVectorCleanupPass(builder);
  }, c.golden);
}

// Index paths into constants count scalars. In ExtractOfConstant, member 1 of {f32x2,u32} lies
// behind the two floats, so it is scalar 2, the 7; path 1 2 into f32x4[2] is 1 * 4 + 2 = 6, the
// value 7.0. ConstructOfExtracts extracts v twice on purpose: the first three extracts disappear
// with the construct they fed, while the second three stay because the swapped and mixed
// constructs still use them.
const CleanupCase CleanupCases[] = {
  // extract(construct(a, b, c), 1) reads b; the construct goes with its
  // last user.
  { .name = "ExtractOfConstruct", .declarations = R"(
      %p = DclPushData f32x3 %ep 0 1
      %c1 = Constant u32 1
      DebugName void %e "e"
    )", .code = R"(
      %v = PushDataLoad f32x3 %p null
      %a = CompositeExtract f32 %v %c1
      %abc = CompositeConstruct f32x3 %a %a %a
      %e = CompositeExtract f32 %abc %c1
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = DclPushData f32x3 %1 0 1
      %3 = Constant u32 1
      %4 = DebugName void %8 101
      %5 = Function void
      %6 = Label void 0
      %7 = PushDataLoad f32x3 %2 null
      %8 = CompositeExtract f32 %7 %3
      %11 = Return void
      %12 = FunctionEnd void
    )" },

  // A path is shortened and folded again in the same step.
  { .name = "ExtractPathOfNestedConstruct", .declarations = R"(
      %p = DclPushData f32x2 %ep 0 1
      %path = Constant u32x2 1 0
      %c0 = Constant u32 0
      DebugName void %e "e"
      DebugName void %keep "keep"
    )", .code = R"(
      %v = PushDataLoad f32x2 %p null
      %x = CompositeExtract f32 %v %c0
      %xy = CompositeConstruct f32x2 %x %x
      %keep = CompositeConstruct f32x2 %x %x
      %outer = CompositeConstruct {f32x2,f32x2} %keep %xy
      %e = CompositeExtract f32 %outer %path
    )", .golden = R"(
      %1 = EntryPoint void %7 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = Constant u32x2 1 0
      %4 = Constant u32 0
      %5 = DebugName void %10 101
      %6 = DebugName void %12 1885693291
      %7 = Function void
      %8 = Label void 0
      %9 = PushDataLoad f32x2 %2 null
      %10 = CompositeExtract f32 %9 %4
      %12 = CompositeConstruct f32x2 %10 %10
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  // Extracts 0, 1, 2 of v rebuilt in order are v; the wrong order, another
  // type or a foreign component leave the construct alone.
  { .name = "ConstructOfExtracts", .declarations = R"(
      %p = DclPushData f32x3 %ep 0 1
      %q = DclPushData f32x4 %ep 16 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      DebugName void %same "same"
      DebugName void %swapped "swapped"
      DebugName void %narrowed "narrowed"
      DebugName void %mixed "mixed"
    )", .code = R"(
      %v = PushDataLoad f32x3 %p null
      %w = PushDataLoad f32x4 %q null
      %v0 = CompositeExtract f32 %v %c0
      %v1 = CompositeExtract f32 %v %c1
      %v2 = CompositeExtract f32 %v %c2
      %same = CompositeConstruct f32x3 %v0 %v1 %v2
      %u0 = CompositeExtract f32 %v %c0
      %u1 = CompositeExtract f32 %v %c1
      %u2 = CompositeExtract f32 %v %c2
      %swapped = CompositeConstruct f32x3 %u1 %u0 %u2
      %w0 = CompositeExtract f32 %w %c0
      %w1 = CompositeExtract f32 %w %c1
      %w2 = CompositeExtract f32 %w %c2
      %narrowed = CompositeConstruct f32x3 %w0 %w1 %w2
      %mixed = CompositeConstruct f32x3 %u0 %u1 %w2
    )", .golden = R"(
      %1 = EntryPoint void %11 1
      %2 = DclPushData f32x3 %1 0 1
      %3 = DclPushData f32x4 %1 16 1
      %4 = Constant u32 0
      %5 = Constant u32 1
      %6 = Constant u32 2
      %7 = DebugName void %13 1701667187
      %8 = DebugName void %22 28259031267243891
      %9 = DebugName void %26 7234319696985743726
      %10 = DebugName void %27 431199119725
      %11 = Function void
      %12 = Label void 0
      %13 = PushDataLoad f32x3 %2 null
      %14 = PushDataLoad f32x4 %3 null
      %19 = CompositeExtract f32 %13 %4
      %20 = CompositeExtract f32 %13 %5
      %21 = CompositeExtract f32 %13 %6
      %22 = CompositeConstruct f32x3 %20 %19 %21
      %23 = CompositeExtract f32 %14 %4
      %24 = CompositeExtract f32 %14 %5
      %25 = CompositeExtract f32 %14 %6
      %26 = CompositeConstruct f32x3 %23 %24 %25
      %27 = CompositeConstruct f32x3 %19 %20 %25
      %28 = Return void
      %29 = FunctionEnd void
    )" },

  // Constants fold into one shared constant; undefs into an undef; a mix
  // stays.
  { .name = "ConstructOfConstantsAndUndefs", .declarations = R"(
      %one = Constant f32 1.0
      %two = Constant f32 2.0
      %u = Undef f32
      DebugName void %a "a"
      DebugName void %b "b"
      DebugName void %c "c"
      DebugName void %d "d"
    )", .code = R"(
      %a = CompositeConstruct f32x2 %one %two
      %b = CompositeConstruct f32x2 %one %two
      %c = CompositeConstruct f32x2 %u %u
      %d = CompositeConstruct f32x2 %u %one
    )", .golden = R"(
      %1 = EntryPoint void %9 1
      %2 = Constant f32 1065353216
      %3 = Constant f32 1073741824
      %4 = Undef f32
      %5 = DebugName void %17 97
      %6 = DebugName void %17 98
      %7 = DebugName void %12 99
      %8 = DebugName void %14 100
      %17 = Constant f32x2 1065353216 1073741824
      %12 = Undef f32x2
      %9 = Function void
      %10 = Label void 0
      %14 = CompositeConstruct f32x2 %4 %2
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  // Extracts of constants address flattened scalars: a vector component,
  // a struct member after a vector, an element of an array of vectors.
  { .name = "ExtractOfConstant", .declarations = R"(
      %vec = Constant f32x4 1.0 2.0 3.0 4.0
      %rec = Constant {f32x2,u32} 1.0 2.0 7
      %arr = Constant f32x4[2] 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0
      %u = Undef f32x2
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %path = Constant u32x2 1 2
      DebugName void %a "a"
      DebugName void %b "b"
      DebugName void %c "c"
      DebugName void %d "d"
    )", .code = R"(
      %a = CompositeExtract f32 %vec %c2
      %b = CompositeExtract u32 %rec %c1
      %c = CompositeExtract f32 %arr %path
      %d = CompositeExtract f32 %u %c1
    )", .golden = R"(
      %1 = EntryPoint void %13 1
      %2 = Constant f32x4 1065353216 1073741824 1077936128 1082130432
      %3 = Constant {f32x2,u32} 1065353216 1073741824 7
      %4 = Constant f32x4[2] 1065353216 1073741824 1077936128 1082130432 1084227584 1086324736 1088421888 1090519040
      %5 = Undef f32x2
      %6 = Constant u32 1
      %7 = Constant u32 2
      %8 = Constant u32x2 1 2
      %9 = DebugName void %21 97
      %10 = DebugName void %15 98
      %11 = DebugName void %16 99
      %12 = DebugName void %17 100
      %21 = Constant f32 1077936128
      %15 = Constant u32 7
      %16 = Constant f32 1088421888
      %17 = Undef f32
      %13 = Function void
      %14 = Label void 0
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  // Unused composites go, a construct of extracts before any fold; an
  // index that is no constant is left alone.
  { .name = "UnusedAndUnknown", .declarations = R"(
      %p = DclPushData f32x2 %ep 0 1
      %i = DclPushData u32 %ep 8 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      DebugName void %x "x"
      DebugName void %y "y"
      DebugName void %e "e"
    )", .code = R"(
      %v = PushDataLoad f32x2 %p null
      %index = PushDataLoad u32 %i null
      %x = CompositeExtract f32 %v %c0
      %y = CompositeExtract f32 %v %c1
      %again = CompositeConstruct f32x2 %x %y
      %e = CompositeExtract f32 %v %index
    )", .golden = R"(
      %1 = EntryPoint void %9 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = DclPushData u32 %1 8 1
      %4 = Constant u32 0
      %5 = Constant u32 1
      %6 = DebugName void %13 120
      %7 = DebugName void %14 121
      %8 = DebugName void %16 101
      %9 = Function void
      %10 = Label void 0
      %11 = PushDataLoad f32x2 %2 null
      %12 = PushDataLoad u32 %3 null
      %13 = CompositeExtract f32 %11 %4
      %14 = CompositeExtract f32 %11 %5
      %16 = CompositeExtract f32 %11 %12
      %17 = Return void
      %18 = FunctionEnd void
    )" },

  { .name = "NoComposites", .declarations = R"(
      %p = DclPushData f32 %ep 0 1
      DebugName void %s "s"
    )", .code = R"(
      %v = PushDataLoad f32 %p null
      %s = FAdd f32 %v %v
    )", .golden = "" },
};

// A new row needs no other registration. Its name completes the test name, as in
// Cases/IrkitVectorCleanup.LeavesTheGolden/NoComposites, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitVectorCleanup, testing::ValuesIn(CleanupCases),
  [] (const auto& info) { return std::string(info.param.name); });

}
