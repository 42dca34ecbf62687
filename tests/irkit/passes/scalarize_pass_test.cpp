/*
 * Runs the scalarising pass over small pixel shader programs written as IR text and compares what
 * it leaves with expected IR text. Each table entry holds one program with its option and expected
 * text, and the parameterised test parses it, runs the pass on its builder and hands the result to
 * a shared helper. The entries cover arithmetic, packed 8-bit and 16-bit vectors, casts, phis and
 * ops that are no component-wise vector work. A separate test takes the first table entry, puts
 * flags on its add and looks at the ops directly, so that entry serves two tests and its place in
 * the table matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "irkit/passes/pass_test.h"
#include "irkit/passes/scalarize_pass.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

// The declarations and the code of one block of a pixel shader's %main; a
// DebugName is the user that keeps a result alive.
struct ScalarizeCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and may hold
  // only letters, digits and underscores. GoogleTest rejects a suffix with spaces or dashes.
  const char* name;
  // Decides whether 8-bit and 16-bit vectors may stay in packed pieces. With it set, a multiply of
  // f16x3 becomes one f16x2 op on components 0 and 1 and one f16 op on component 2; with it clear,
  // an add of f16x2 becomes two f16 adds. Vectors of 32-bit components are split to scalars even
  // when it is set, as F32x4Add shows.
  bool keepPackedVectors;
  // Ops that stand ahead of the function. They may name results that only the code defines, as
  // DebugName does with %sum. When the pass replaces such a result, the reference has to follow:
  // in F32x4Add the add was %7, and the golden's DebugName reads the construct %26.
  const char* declarations;
  // The body, which uses %entry as the name of its first block without defining it. A case with
  // control flow opens its further blocks itself and leaves the last one without a terminator,
  // because the closing Return is supplied for it: in Phi it lands at the end of %merge.
  const char* code;
  // The expected IR, with numbers in place of names. Ops of the input are numbered in order, and
  // new ops take the ids after them: F32x4Add has nine input ops, so its first new constant is
  // %10. An id of the input can turn up on a different op, as in Chain, where %7 was the first add
  // and is an extract afterwards. Ids therefore do not rise steadily down the text, and a change
  // in the order in which the pass creates ops shows up here.
  const char* golden;

  // GoogleTest finds this function by argument-dependent lookup when it prints a parameter.
  // Without it, the listing and the failure messages would show the raw bytes of the struct, which
  // here are mostly pointers.
  friend void PrintTo(const ScalarizeCase& c, std::ostream* os) { *os << c.name; }
};

// Both tests build their programs here, so the flags test starts from the same IR as the golden
// test of that entry. Each call parses anew, which matters because the pass changes the builder in
// place.
IrProgram parseCase(const ScalarizeCase& c) {
  // The helper wraps the two texts in a shader. It provides %ep and %entry, which the cases use
  // but never define, as well as the function, its first label and the closing Return and
  // FunctionEnd that the goldens show around the code.
  return irkit::test::parseShaderBlock(c.declarations, c.code);
}

// The fixture needs no state of its own: the case is the whole input. Its name ties the test body
// to the instantiation below the table, so the two have to be renamed together.
class IrkitScalarizePass : public testing::TestWithParam<ScalarizeCase> { };

TEST_P(IrkitScalarizePass, LeavesTheGolden) {
  const ScalarizeCase& c = GetParam();
  IrProgram program = parseCase(c);
  // The callback runs while the helper call is in progress, so capturing the case by reference is
  // enough. The return type is spelled out because a bare nullopt would otherwise make the lambda
  // return std::nullopt_t instead of an optional bool.
  irkit::test::expectPassResult(program, [&c] (Builder& builder) -> std::optional<bool> {
    // The option comes from the case and not from the pass's defaults, so a change of default
    // leaves the meaning of the goldens as it is.
    ScalarizePass::runPass(builder, ScalarizePass::Options { .keepPackedVectors = c.keepPackedVectors });
    // An empty optional means that this callback passes on no yes-or-no answer from the pass; the
    // check rests on the IR it leaves.
    return std::nullopt;
  }, c.golden);
}

// The initialisers name their fields, and C++ wants them in the order of the struct, so moving a
// field there means moving it in every entry. Keep F32x4Add first, since the flags test picks it
// by index. Split operands are extracted separately even when they are equal: its add of %a to
// itself yields two extracts of component 0, %11 and %12, before the scalar add %13. Phi operands
// are different: their extracts sit in the block that defines the value, because nothing but phis
// may come before a phi in its own block.
const ScalarizeCase ScalarizeCases[] = {
  { .name = "F32x4Add", .keepPackedVectors = true, .declarations = R"(
      %p = DclPushData f32x4 %ep 0 1
      DebugName void %sum "sum"
    )", .code = R"(
      %a = PushDataLoad f32x4 %p null
      %sum = FAdd f32x4 %a %a
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = DclPushData f32x4 %1 0 1
      %3 = DebugName void %26 7173491
      %10 = Constant u32 0
      %14 = Constant u32 1
      %18 = Constant u32 2
      %22 = Constant u32 3
      %4 = Function void
      %5 = Label void 0
      %6 = PushDataLoad f32x4 %2 null
      %11 = CompositeExtract f32 %6 %10
      %12 = CompositeExtract f32 %6 %10
      %13 = FAdd f32 %11 %12
      %15 = CompositeExtract f32 %6 %14
      %16 = CompositeExtract f32 %6 %14
      %17 = FAdd f32 %15 %16
      %19 = CompositeExtract f32 %6 %18
      %20 = CompositeExtract f32 %6 %18
      %21 = FAdd f32 %19 %20
      %23 = CompositeExtract f32 %6 %22
      %24 = CompositeExtract f32 %6 %22
      %25 = FAdd f32 %23 %24
      %26 = CompositeConstruct f32x4 %13 %17 %21 %25
      %8 = Return void
      %9 = FunctionEnd void
    )" },

  // Packed pieces: f16x4 in two f16x2, f16x3 in f16x2 and f16, u8x4 whole,
  // u8x2 in scalars; square roots, comparisons and conversions always per
  // component.
  { .name = "PackedPieces", .keepPackedVectors = true, .declarations = R"(
      %h4 = DclPushData f16x4 %ep 0 1
      %h3 = DclPushData f16x3 %ep 8 1
      %h2 = DclPushData f16x2 %ep 16 1
      %b4 = DclPushData u8x4 %ep 20 1
      %b2 = DclPushData u8x2 %ep 24 1
      %f2 = DclPushData f32x2 %ep 32 1
      DebugName void %m4 "m4"
      DebugName void %m3 "m3"
      DebugName void %i4 "i4"
      DebugName void %i2 "i2"
      DebugName void %root "root"
      DebugName void %eq "eq"
      DebugName void %narrow "narrow"
    )", .code = R"(
      %x4 = PushDataLoad f16x4 %h4 null
      %x3 = PushDataLoad f16x3 %h3 null
      %x2 = PushDataLoad f16x2 %h2 null
      %y4 = PushDataLoad u8x4 %b4 null
      %y2 = PushDataLoad u8x2 %b2 null
      %z2 = PushDataLoad f32x2 %f2 null
      %m4 = FMul f16x4 %x4 %x4
      %m3 = FMul f16x3 %x3 %x3
      %i4 = IAdd u8x4 %y4 %y4
      %i2 = IAdd u8x2 %y2 %y2
      %root = FSqrt f16x4 %x4
      %eq = FEq boolx2 %x2 %x2
      %narrow = ConvertFtoF f16x2 %z2
    )", .golden = R"(
      %1 = EntryPoint void %15 1
      %2 = DclPushData f16x4 %1 0 1
      %3 = DclPushData f16x3 %1 8 1
      %4 = DclPushData f16x2 %1 16 1
      %5 = DclPushData u8x4 %1 20 1
      %6 = DclPushData u8x2 %1 24 1
      %7 = DclPushData f32x2 %1 32 1
      %8 = DebugName void %54 13421
      %9 = DebugName void %66 13165
      %10 = DebugName void %25 13417
      %11 = DebugName void %72 12905
      %12 = DebugName void %80 1953460082
      %13 = DebugName void %86 29029
      %14 = DebugName void %90 131320545173870
      %32 = Constant u32 0
      %34 = Constant u32 1
      %41 = Constant u32 2
      %43 = Constant u32 3
      %15 = Function void
      %16 = Label void 0
      %17 = PushDataLoad f16x4 %2 null
      %18 = PushDataLoad f16x3 %3 null
      %19 = PushDataLoad f16x2 %4 null
      %20 = PushDataLoad u8x4 %5 null
      %21 = PushDataLoad u8x2 %6 null
      %22 = PushDataLoad f32x2 %7 null
      %33 = CompositeExtract f16 %17 %32
      %35 = CompositeExtract f16 %17 %34
      %36 = CompositeConstruct f16x2 %33 %35
      %37 = CompositeExtract f16 %17 %32
      %38 = CompositeExtract f16 %17 %34
      %39 = CompositeConstruct f16x2 %37 %38
      %40 = FMul f16x2 %36 %39
      %42 = CompositeExtract f16 %17 %41
      %44 = CompositeExtract f16 %17 %43
      %45 = CompositeConstruct f16x2 %42 %44
      %46 = CompositeExtract f16 %17 %41
      %47 = CompositeExtract f16 %17 %43
      %48 = CompositeConstruct f16x2 %46 %47
      %49 = FMul f16x2 %45 %48
      %50 = CompositeExtract f16 %40 %32
      %51 = CompositeExtract f16 %40 %34
      %52 = CompositeExtract f16 %49 %32
      %53 = CompositeExtract f16 %49 %34
      %54 = CompositeConstruct f16x4 %50 %51 %52 %53
      %23 = CompositeExtract f16 %18 %32
      %55 = CompositeExtract f16 %18 %34
      %56 = CompositeConstruct f16x2 %23 %55
      %57 = CompositeExtract f16 %18 %32
      %58 = CompositeExtract f16 %18 %34
      %59 = CompositeConstruct f16x2 %57 %58
      %60 = FMul f16x2 %56 %59
      %61 = CompositeExtract f16 %18 %41
      %62 = CompositeExtract f16 %18 %41
      %63 = FMul f16 %61 %62
      %64 = CompositeExtract f16 %60 %32
      %65 = CompositeExtract f16 %60 %34
      %66 = CompositeConstruct f16x3 %64 %65 %63
      %25 = IAdd u8x4 %20 %20
      %24 = CompositeExtract u8 %21 %32
      %67 = CompositeExtract u8 %21 %32
      %68 = IAdd u8 %24 %67
      %69 = CompositeExtract u8 %21 %34
      %70 = CompositeExtract u8 %21 %34
      %71 = IAdd u8 %69 %70
      %72 = CompositeConstruct u8x2 %68 %71
      %26 = CompositeExtract f16 %17 %32
      %73 = FSqrt f16 %26
      %74 = CompositeExtract f16 %17 %34
      %75 = FSqrt f16 %74
      %76 = CompositeExtract f16 %17 %41
      %77 = FSqrt f16 %76
      %78 = CompositeExtract f16 %17 %43
      %79 = FSqrt f16 %78
      %80 = CompositeConstruct f16x4 %73 %75 %77 %79
      %27 = CompositeExtract f16 %19 %32
      %81 = CompositeExtract f16 %19 %32
      %82 = FEq bool %27 %81
      %83 = CompositeExtract f16 %19 %34
      %84 = CompositeExtract f16 %19 %34
      %85 = FEq bool %83 %84
      %86 = CompositeConstruct boolx2 %82 %85
      %28 = CompositeExtract f32 %22 %32
      %87 = ConvertFtoF f16 %28
      %88 = CompositeExtract f32 %22 %34
      %89 = ConvertFtoF f16 %88
      %90 = CompositeConstruct f16x2 %87 %89
      %30 = Return void
      %31 = FunctionEnd void
    )" },

  { .name = "UnpackedF16", .keepPackedVectors = false, .declarations = R"(
      %h2 = DclPushData f16x2 %ep 0 1
      DebugName void %sum "sum"
    )", .code = R"(
      %x = PushDataLoad f16x2 %h2 null
      %sum = FAdd f16x2 %x %x
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = DclPushData f16x2 %1 0 1
      %3 = DebugName void %18 7173491
      %10 = Constant u32 0
      %14 = Constant u32 1
      %4 = Function void
      %5 = Label void 0
      %6 = PushDataLoad f16x2 %2 null
      %11 = CompositeExtract f16 %6 %10
      %12 = CompositeExtract f16 %6 %10
      %13 = FAdd f16 %11 %12
      %15 = CompositeExtract f16 %6 %14
      %16 = CompositeExtract f16 %6 %14
      %17 = FAdd f16 %15 %16
      %18 = CompositeConstruct f16x2 %13 %17
      %8 = Return void
      %9 = FunctionEnd void
    )" },

  // Every piece keeps the literals; a scalar operand goes whole to each.
  { .name = "LiteralsAndScalarOperands", .keepPackedVectors = true, .declarations = R"(
      %f2 = DclPushData f32x2 %ep 0 1
      %u2 = DclPushData u32x2 %ep 8 1
      %c = DclPushData bool %ep 16 1
      %n = Constant u32 3
      DebugName void %rounded "rounded"
      DebugName void %dx "dx"
      DebugName void %picked "picked"
      DebugName void %shifted "shifted"
    )", .code = R"(
      %x = PushDataLoad f32x2 %f2 null
      %y = PushDataLoad u32x2 %u2 null
      %cond = PushDataLoad bool %c null
      %rounded = FRound f32x2 %x 2
      %dx = DerivX f32x2 %x 2
      %picked = Select f32x2 %cond %x %rounded
      %shifted = IShl u32x2 %y %n
    )", .golden = R"(
      %1 = EntryPoint void %10 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = DclPushData u32x2 %1 8 1
      %4 = DclPushData bool %1 16 1
      %5 = Constant u32 3
      %6 = DebugName void %27 28258979695390578
      %7 = DebugName void %31 30820
      %8 = DebugName void %35 110386756151664
      %9 = DebugName void %39 28259048279861363
      %21 = Constant u32 0
      %24 = Constant u32 1
      %10 = Function void
      %11 = Label void 0
      %12 = PushDataLoad f32x2 %2 null
      %13 = PushDataLoad u32x2 %3 null
      %14 = PushDataLoad bool %4 null
      %22 = CompositeExtract f32 %12 %21
      %23 = FRound f32 %22 2
      %25 = CompositeExtract f32 %12 %24
      %26 = FRound f32 %25 2
      %27 = CompositeConstruct f32x2 %23 %26
      %15 = CompositeExtract f32 %12 %21
      %28 = DerivX f32 %15 2
      %29 = CompositeExtract f32 %12 %24
      %30 = DerivX f32 %29 2
      %31 = CompositeConstruct f32x2 %28 %30
      %16 = CompositeExtract f32 %12 %21
      %32 = Select f32 %14 %16 %23
      %33 = CompositeExtract f32 %12 %24
      %34 = Select f32 %14 %33 %26
      %35 = CompositeConstruct f32x2 %32 %34
      %17 = CompositeExtract u32 %13 %21
      %36 = IShl u32 %17 %5
      %37 = CompositeExtract u32 %13 %24
      %38 = IShl u32 %37 %5
      %39 = CompositeConstruct u32x2 %36 %38
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  // Casts regroup components; a scalar source stays whole.
  { .name = "Casts", .keepPackedVectors = true, .declarations = R"(
      %h4 = DclPushData f16x4 %ep 0 1
      %q = DclPushData u64 %ep 8 1
      %u4 = DclPushData u32x4 %ep 16 1
      DebugName void %wide "wide"
      DebugName void %split "split"
      DebugName void %halves "halves"
    )", .code = R"(
      %x = PushDataLoad f16x4 %h4 null
      %y = PushDataLoad u64 %q null
      %z = PushDataLoad u32x4 %u4 null
      %wide = Cast u32x2 %x
      %split = Cast u32x2 %y
      %halves = ConsumeAs f16x4 %z
    )", .golden = R"(
      %1 = EntryPoint void %8 1
      %2 = DclPushData f16x4 %1 0 1
      %3 = DclPushData u64 %1 8 1
      %4 = DclPushData u32x4 %1 16 1
      %5 = DebugName void %30 1701079415
      %6 = DebugName void %14 499984920691
      %7 = DebugName void %42 126879615705448
      %18 = Constant u32 0
      %20 = Constant u32 1
      %24 = Constant u32 2
      %26 = Constant u32 3
      %8 = Function void
      %9 = Label void 0
      %10 = PushDataLoad f16x4 %2 null
      %11 = PushDataLoad u64 %3 null
      %12 = PushDataLoad u32x4 %4 null
      %19 = CompositeExtract f16 %10 %18
      %21 = CompositeExtract f16 %10 %20
      %22 = CompositeConstruct f16x2 %19 %21
      %23 = Cast u32 %22
      %25 = CompositeExtract f16 %10 %24
      %27 = CompositeExtract f16 %10 %26
      %28 = CompositeConstruct f16x2 %25 %27
      %29 = Cast u32 %28
      %30 = CompositeConstruct u32x2 %23 %29
      %14 = Cast u32x2 %11
      %13 = CompositeExtract u32 %12 %18
      %31 = CompositeExtract u32 %12 %20
      %32 = CompositeConstruct u32x2 %13 %31
      %33 = ConsumeAs f16x2 %32
      %34 = CompositeExtract u32 %12 %24
      %35 = CompositeExtract u32 %12 %26
      %36 = CompositeConstruct u32x2 %34 %35
      %37 = ConsumeAs f16x2 %36
      %38 = CompositeExtract f16 %33 %18
      %39 = CompositeExtract f16 %33 %20
      %40 = CompositeExtract f16 %37 %18
      %41 = CompositeExtract f16 %37 %20
      %42 = CompositeConstruct f16x4 %38 %39 %40 %41
      %16 = Return void
      %17 = FunctionEnd void
    )" },

  // The second split reads the first one's pieces without extracts.
  { .name = "Chain", .keepPackedVectors = true, .declarations = R"(
      %f2 = DclPushData f32x2 %ep 0 1
      DebugName void %product "product"
    )", .code = R"(
      %x = PushDataLoad f32x2 %f2 null
      %sum = FAdd f32x2 %x %x
      %product = FMul f32x2 %sum %x
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = DebugName void %23 32760453145784944
      %11 = Constant u32 0
      %15 = Constant u32 1
      %4 = Function void
      %5 = Label void 0
      %6 = PushDataLoad f32x2 %2 null
      %12 = CompositeExtract f32 %6 %11
      %13 = CompositeExtract f32 %6 %11
      %14 = FAdd f32 %12 %13
      %16 = CompositeExtract f32 %6 %15
      %17 = CompositeExtract f32 %6 %15
      %18 = FAdd f32 %16 %17
      %7 = CompositeExtract f32 %6 %11
      %20 = FMul f32 %14 %7
      %21 = CompositeExtract f32 %6 %15
      %22 = FMul f32 %18 %21
      %23 = CompositeConstruct f32x2 %20 %22
      %9 = Return void
      %10 = FunctionEnd void
    )" },

  // Dot products, packing conversions and the (low, high) result of the
  // carrying add are no component-wise vector ops.
  { .name = "LeftWhole", .keepPackedVectors = true, .declarations = R"(
      %f4 = DclPushData f32x4 %ep 0 1
      %u = DclPushData u32 %ep 16 1
      %c0 = Constant u32 0
      DebugName void %dot "dot"
      DebugName void %packed "packed"
      DebugName void %carry "carry"
    )", .code = R"(
      %x = PushDataLoad f32x4 %f4 null
      %y = PushDataLoad u32 %u null
      %dot = FDot f32 %x %x
      %half = CompositeExtract f32 %x %c0
      %pair = CompositeConstruct f32x2 %half %half
      %packed = ConvertF32toPackedF16 u32 %pair
      %carry = IAddCarry u32x2 %y %y
    )", .golden = "" },

  // Three scalar phis stand where the vector phi stood, each value
  // extracted right after its definition; the construct follows the last
  // phi of the block.
  { .name = "Phi", .keepPackedVectors = true, .declarations = R"(
      %f3 = DclPushData f32x3 %ep 0 1
      %g3 = DclPushData f32x3 %ep 16 1
      %c = DclPushData bool %ep 32 1
      %one = Constant f32 1.0
      DebugName void %v "v"
    )", .code = R"(
      %a = PushDataLoad f32x3 %f3 null
      %cond = PushDataLoad bool %c null
      BranchConditional void %cond %left %merge
      %left = Label void 0
      %b = PushDataLoad f32x3 %g3 null
      Branch void %merge
      %merge = Label void 0
      %v = Phi f32x3 %entry %a %left %b
      %s = Phi f32 %entry %one %left %one
    )", .golden = R"(
      %1 = EntryPoint void %7 1
      %2 = DclPushData f32x3 %1 0 1
      %3 = DclPushData f32x3 %1 16 1
      %4 = DclPushData bool %1 32 1
      %5 = Constant f32 1065353216
      %6 = DebugName void %32 118
      %20 = Constant u32 0
      %24 = Constant u32 1
      %28 = Constant u32 2
      %7 = Function void
      %8 = Label void 0
      %9 = PushDataLoad f32x3 %2 null
      %29 = CompositeExtract f32 %9 %28
      %25 = CompositeExtract f32 %9 %24
      %21 = CompositeExtract f32 %9 %20
      %10 = PushDataLoad bool %4 null
      %11 = BranchConditional void %10 %12 %15
      %12 = Label void 0
      %13 = PushDataLoad f32x3 %3 null
      %30 = CompositeExtract f32 %13 %28
      %26 = CompositeExtract f32 %13 %24
      %22 = CompositeExtract f32 %13 %20
      %14 = Branch void %15
      %15 = Label void 0
      %23 = Phi f32 %8 %21 %12 %22
      %27 = Phi f32 %8 %25 %12 %26
      %31 = Phi f32 %8 %29 %12 %30
      %17 = Phi f32 %8 %5 %12 %5
      %32 = CompositeConstruct f32x3 %23 %27 %31
      %18 = Return void
      %19 = FunctionEnd void
    )" },

  // A constant vector gives constant pieces; a value from both edges is
  // extracted once per piece.
  { .name = "PhiConstantsAndSharedValue", .keepPackedVectors = true, .declarations = R"(
      %f2 = DclPushData f32x2 %ep 0 1
      %c = DclPushData bool %ep 8 1
      %k = Constant f32x2 1.0 2.0
      DebugName void %v "v"
      DebugName void %w "w"
    )", .code = R"(
      %a = PushDataLoad f32x2 %f2 null
      %cond = PushDataLoad bool %c null
      BranchConditional void %cond %left %merge
      %left = Label void 0
      Branch void %merge
      %merge = Label void 0
      %v = Phi f32x2 %entry %k %left %k
      %w = Phi f32x2 %entry %a %left %a
    )", .golden = R"(
      %1 = EntryPoint void %7 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = DclPushData bool %1 8 1
      %4 = Constant f32x2 1065353216 1073741824
      %5 = DebugName void %23 118
      %6 = DebugName void %29 119
      %19 = Constant f32 1065353216
      %21 = Constant f32 1073741824
      %15 = Constant u32 0
      %26 = Constant u32 1
      %7 = Function void
      %8 = Label void 0
      %9 = PushDataLoad f32x2 %2 null
      %27 = CompositeExtract f32 %9 %26
      %24 = CompositeExtract f32 %9 %15
      %10 = PushDataLoad bool %3 null
      %11 = BranchConditional void %10 %12 %14
      %12 = Label void 0
      %13 = Branch void %14
      %14 = Label void 0
      %20 = Phi f32 %8 %19 %12 %19
      %22 = Phi f32 %8 %21 %12 %21
      %25 = Phi f32 %8 %24 %12 %24
      %28 = Phi f32 %8 %27 %12 %27
      %29 = CompositeConstruct f32x2 %25 %28
      %23 = CompositeConstruct f32x2 %20 %22
      %17 = Return void
      %18 = FunctionEnd void
    )" },

  // The back edge reads the phi itself: its extracts read the joining
  // construct, and the cleanup folds them to the piece phis.
  { .name = "LoopPhiFedByItself", .keepPackedVectors = true, .declarations = R"(
      %f2 = DclPushData f32x2 %ep 0 1
      %c = DclPushData bool %ep 8 1
      DebugName void %v "v"
    )", .code = R"(
      %a = PushDataLoad f32x2 %f2 null
      %cond = PushDataLoad bool %c null
      Branch void %header
      %header = Label void %merge %header 2
      %v = Phi f32x2 %entry %a %header %v
      BranchConditional void %cond %header %merge
      %merge = Label void 0
    )", .golden = R"(
      %1 = EntryPoint void %5 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = DclPushData bool %1 8 1
      %4 = DebugName void %24 118
      %16 = Constant u32 0
      %20 = Constant u32 1
      %5 = Function void
      %6 = Label void 0
      %7 = PushDataLoad f32x2 %2 null
      %21 = CompositeExtract f32 %7 %20
      %17 = CompositeExtract f32 %7 %16
      %8 = PushDataLoad bool %3 null
      %9 = Branch void %10
      %10 = Label void %13 %10 2
      %19 = Phi f32 %6 %17 %10 %19
      %23 = Phi f32 %6 %21 %10 %23
      %24 = CompositeConstruct f32x2 %19 %23
      %12 = BranchConditional void %8 %10 %13
      %13 = Label void 0
      %14 = Return void
      %15 = FunctionEnd void
    )" },

  { .name = "NoVectorOps", .keepPackedVectors = true, .declarations = R"(
      %u = DclPushData u32 %ep 0 1
      DebugName void %sum "sum"
    )", .code = R"(
      %x = PushDataLoad u32 %u null
      %sum = IAdd u32 %x %x
    )", .golden = "" },
};

// ValuesIn copies the entries, whose strings are literals and live as long as the program. The
// lambda swaps GoogleTest's running index for the case name, giving for example
// Cases/IrkitScalarizePass.LeavesTheGolden/F32x4Add, so adding an entry in the middle does not
// rename the tests after it.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitScalarizePass, testing::ValuesIn(ScalarizeCases),
  [] (const auto& info) { return std::string(info.param.name); });

// Pieces keep the flags of the op they came from; the joining construct
// has none of its own.
TEST(IrkitScalarizeFlags, PiecesKeepTheFlags) {
  // Index 0 is F32x4Add. The rest of this test relies on its shape: a result named %sum, computed
  // by a single FAdd of four components, and no CompositeConstruct in the input.
  IrProgram p = parseCase(ScalarizeCases[0]);
  // This is a copy of the op, so setting flags on it leaves the program unchanged until the copy
  // is written back.
  Op sum = p.builder.getOp(p["sum"]);
  // Two flags at once, so that a pass which carried over just one of them would fail the
  // comparison below.
  sum.setFlags(OpFlag::Precise | OpFlag::NonUniform);
  // Writes the flagged copy back under the same id, so DebugName still refers to it. This has to
  // happen before the pass runs, as the pass replaces the op.
  p.builder.rewriteOp(p["sum"], sum);

  // The option has no influence on the result here, because f32 components are split to scalars
  // even with packed vectors kept. It is set to match the table entry.
  ScalarizePass::runPass(p.builder, ScalarizePass::Options { .keepPackedVectors = true });

  // Counts the adds that the loop meets, since the checks inside it say nothing if no add is left.
  uint32_t pieces = 0;
  for (const Op& op : p.builder.getCode()) {
    if (op.getOpCode() == OpCode::FAdd) {
      // Compares the whole set of flags, so a piece with an additional flag fails just like one
      // that lost a flag. Because this is an EXPECT, the loop goes on and reports each piece that
      // differs.
      EXPECT_EQ(OpFlag::Precise | OpFlag::NonUniform, op.getFlags());
      pieces++;
    } else if (op.getOpCode() == OpCode::CompositeConstruct) {
      // The input has no construct, so one found here was made by the pass to join the pieces for
      // DebugName. It does no arithmetic and merely gathers four finished scalars, so the flags of
      // the add are not expected on it.
      EXPECT_EQ(OpFlag(0), op.getFlags());
    }
  }
  // One add for each component of the f32x4. An add that was left whole would carry the right
  // flags and pass the check in the loop, but it would give a count of 1 here.
  EXPECT_EQ(4u, pieces);
}

}
