#include <gtest/gtest.h>

#include "irkit/passes/pass_test.h"
#include "irkit/passes/type_propagation_pass.h"

using namespace irkit::ir;
using irkit::test::PassCase;

namespace {

std::optional<bool> runTypePropagation(Builder& builder) {
  TypePropagationPass::runPass(builder);
  return std::nullopt;
}

class IrkitTypePropagationPass : public testing::TestWithParam<PassCase> { };

TEST_P(IrkitTypePropagationPass, LeavesTheGolden) {
  irkit::test::expectPassCase(GetParam(), runTypePropagation);
}

const PassCase TypePropagationCases[] = {
  // Computed f32 and i32 inputs merge to u32: the twin reads them through
  // ConsumeAs placed after their definitions, and the user that read "?"
  // reads the twin directly once the resolve sweep folded the chain.
  { .name = "PhiOfFloatAndInt", .input = R"(
      %ep = EntryPoint void %main 1
      %pf = DclPushData f32 %ep 0 1
      %pi = DclPushData i32 %ep 4 1
      %pc = DclPushData bool %ep 8 1
      DebugName void %use "use"
      %main = Function void
      %entry = Label void 0
      %f = PushDataLoad f32 %pf null
      %i = PushDataLoad i32 %pi null
      %c = PushDataLoad bool %pc null
      BranchConditional void %c %a %b
      %a = Label void 0
      Branch void %m
      %b = Label void 0
      Branch void %m
      %m = Label void 0
      %phi = Phi ? %a %f %b %i
      %use = ConsumeAs u32 %phi
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = DclPushData f32 %1 0 1
      %3 = DclPushData i32 %1 4 1
      %4 = DclPushData bool %1 8 1
      %5 = DebugName void %23 6648693
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad f32 %2 null
      %21 = ConsumeAs u32 %8
      %9 = PushDataLoad i32 %3 null
      %22 = ConsumeAs u32 %9
      %10 = PushDataLoad bool %4 null
      %11 = BranchConditional void %10 %12 %14
      %12 = Label void 0
      %13 = Branch void %16
      %14 = Label void 0
      %15 = Branch void %16
      %16 = Label void 0
      %23 = Phi u32 %12 %21 %14 %22
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  // Unknown inputs give no evidence; the users consume the value as i32
  // and as u32, which merge to i32.
  { .name = "SelectTypedByUsers", .input = R"(
      %ep = EntryPoint void %main 1
      %pq = DclPushData ?x2 %ep 0 1
      %pc = DclPushData bool %ep 8 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      DebugName void %si "si"
      DebugName void %su "su"
      %main = Function void
      %entry = Label void 0
      %q = PushDataLoad ?x2 %pq null
      %x = CompositeExtract ? %q %c0
      %y = CompositeExtract ? %q %c1
      %c = PushDataLoad bool %pc null
      %s = Select ? %c %x %y
      %si = ConsumeAs i32 %s
      %su = ConsumeAs u32 %s
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %8 1
      %2 = DclPushData ?x2 %1 0 1
      %3 = DclPushData bool %1 8 1
      %4 = Constant u32 0
      %5 = Constant u32 1
      %6 = DebugName void %21 26995
      %7 = DebugName void %16 30067
      %8 = Function void
      %9 = Label void 0
      %10 = PushDataLoad ?x2 %2 null
      %11 = CompositeExtract ? %10 %4
      %19 = ConsumeAs i32 %11
      %12 = CompositeExtract ? %10 %5
      %20 = ConsumeAs i32 %12
      %13 = PushDataLoad bool %3 null
      %21 = Select i32 %13 %19 %20
      %16 = ConsumeAs u32 %21
      %17 = Return void
      %18 = FunctionEnd void
    )" },

  // Two loop phis feed each other, so each sees the other as unknown; the
  // one with a ConsumeAs user is typed first, the other then from it.
  { .name = "LoopPhisTypedThroughUser", .input = R"(
      %ep = EntryPoint void %main 1
      %pf = DclPushData f32x2 %ep 0 1
      %pc = DclPushData bool %ep 8 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      DebugName void %out "out"
      %main = Function void
      %entry = Label void 0
      %v = PushDataLoad f32x2 %pf null
      %x = CompositeExtract f32 %v %c0
      %y = CompositeExtract f32 %v %c1
      Branch void %header
      %header = Label void %exit %body 2
      %p1 = Phi ? %entry %x %body %p2
      %p2 = Phi ? %entry %y %body %p1
      %c = PushDataLoad bool %pc null
      BranchConditional void %c %body %exit
      %body = Label void 0
      Branch void %header
      %exit = Label void 0
      %out = ConsumeAs f32 %p1
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %7 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = DclPushData bool %1 8 1
      %4 = Constant u32 0
      %5 = Constant u32 1
      %6 = DebugName void %25 7632239
      %7 = Function void
      %8 = Label void 0
      %9 = PushDataLoad f32x2 %2 null
      %10 = CompositeExtract f32 %9 %4
      %11 = CompositeExtract f32 %9 %5
      %12 = Branch void %13
      %13 = Label void %20 %18 2
      %25 = Phi f32 %8 %10 %18 %27
      %27 = Phi f32 %8 %11 %18 %25
      %16 = PushDataLoad bool %3 null
      %17 = BranchConditional void %16 %18 %20
      %18 = Label void 0
      %19 = Branch void %13
      %20 = Label void 0
      %22 = Return void
      %23 = FunctionEnd void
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

INSTANTIATE_TEST_SUITE_P(Cases, IrkitTypePropagationPass, testing::ValuesIn(TypePropagationCases),
  irkit::test::PassCaseName());

// Programs with outputs, so that the interpreter sees every retyped value.
const char* const TypePropagationValuePrograms[] = {
  // A phi of a computed f32 and i32.
  R"(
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
    )",

  // A select of two unknown values read as i32 and as u32.
  R"(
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
    )",

  // Two loop phis that swap three times; one is read as f32.
  R"(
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
    )",
};

TEST(IrkitTypePropagationValues, ValuesUnchanged) {
  for (const char* text : TypePropagationValuePrograms) {
    IrProgram reference = irkit::test::parseIr(text);
    IrProgram typed = irkit::test::parseIr(text);
    TypePropagationPass::runPass(typed.builder);
    for (const Op& op : typed.builder.getCode()) {
      if (op.getOpCode() == OpCode::Phi || op.getOpCode() == OpCode::Select)
        EXPECT_NE(ScalarType::Unknown, op.getType().getBaseType(0).getBaseType()) << irkit::test::printIr(typed.builder);
    }

    EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, typed.builder));
  }
}

}
