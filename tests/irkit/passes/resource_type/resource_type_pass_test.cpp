/*
 * Runs the pass on small programs in textual IR and compares what it leaves with a golden text.
 * Most programs sit in one table that feeds a parameterized test; the sparse and ordering tests
 * stand apart because they change the parsed program before the pass runs. In each of these,
 * parseIr builds the program, a callback runs the pass on its builder, and expectPassResult does
 * the comparison. The last test needs no program and asks about a single declaration built by
 * hand.
 */
#include <gtest/gtest.h>

#include "irkit/ir/enums.h"
#include "irkit/passes/pass_test.h"
#include "irkit/passes/resource_type/resource_type_pass.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

// Inputs name their defs and goldens number them. The numbers follow the order of the input lines,
// so in SharedStruct %ep is 1, %v is 11 and the closing FunctionEnd is 16. Ops added by the pass
// count on from there, starting at 17, but a def freed by a removed op can be used again: the
// golden's %11 is an address, not the old load. A change in the order in which the pass creates or
// removes ops therefore changes the numbers, even when the program means the same.
struct ResourceTypeCase {
  const char* name;
  ResourceTypePass::Options options;
  // A question mark is the unknown type. The pass learns the real one from the users of a load:
  // LdsLoad ?x2 followed by ConsumeAs f32x2 counts as an f32x2 access. Addresses count in the
  // declared shape, so for ?[4][64] the pair (i, 2) is dword 2 of element i.
  const char* input;
  // Addresses are translated to the new layout. In StructuredStoreAndAtomic, dword 4 of the
  // element becomes (i, 1, 0), component 0 of member 1, while the store of the whole first vector
  // needs only (i, 0). In ConstantArray, component 2 moves to 1, and the constant is packed to
  // match: 1 to 8 in two rows of four keeps 1, 3, 5 and 7. A vector load is taken apart, turned
  // back to unknown and put together again, so that its users still find the type they had; for a
  // scalar whose type already fits, the conversion drops out.
  const char* golden;

  // GoogleTest finds this function through the argument's type and prints the case name when a
  // test fails, instead of the bytes of the struct.
  friend void PrintTo(const ResourceTypeCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitResourceTypePass : public testing::TestWithParam<ResourceTypeCase> { };

// The rows whose names begin with Widen go through runPass as well, so load widening is part of
// the full pass. A load is widened only when its first component is a constant and all its
// components lie within the vector. In WidenShapes, three components from 1 of a u32x4 end at 3
// and fit, but two from 3 would need a component 4, so that load stays as it is.
TEST_P(IrkitResourceTypePass, LeavesTheGolden) {
  const ResourceTypeCase& c = GetParam();
  IrProgram program = irkit::test::parseIr(c.input);
  // The callback changes the program in place through the builder. It returns an empty optional
  // and so makes no statement on whether anything changed.
  irkit::test::expectPassResult(program, [&c] (Builder& builder) -> std::optional<bool> {
    ResourceTypePass::runPass(builder, c.options);
    return std::nullopt;
  }, c.golden);
}

// Rows with these options follow the defaults of the Options struct, so a changed default shows up
// in their goldens.
constexpr ResourceTypePass::Options Defaults = { };
// Used on the same input as SharedStruct, so the two goldens differ through this option alone.
// Flattened, the address (i, 2) becomes i * 3 + 2 in u32[192], as the unused fourth dword of each
// element is gone.
constexpr ResourceTypePass::Options FlattenLds = { .flattenLds = true };

// %i is computed: element indices that the pass cannot know.
#define SHARED_PROGRAM R"(
      %ep = EntryPoint void %main 32
      %lds = DclLds ?[4][64] %ep
      %pi = DclPushData u32 %ep 0 1
      %c0 = Constant u32 0
      %c2 = Constant u32 2
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a0 = CompositeConstruct u32x2 %i %c0
      %a2 = CompositeConstruct u32x2 %i %c2
      %v = LdsLoad ?x2 %lds %a0
      %x = ConsumeAs f32x2 %v
      %w = LdsLoad ? %lds %a2
      %y = ConsumeAs u32 %w
      Return void
      FunctionEnd void
    )"

const ResourceTypeCase ResourceTypeCases[] = {
  { .name = "SharedStruct", .options = Defaults, .input = SHARED_PROGRAM, .golden = R"(
      %1 = EntryPoint void %6 32
      %2 = DclLds {f32x2,u32}[64] %1
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 0
      %5 = Constant u32 2
      %21 = Constant u32 1
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad u32 %3 null
      %17 = CompositeConstruct u32x2 %8 %4
      %18 = LdsLoad f32x2 %2 %17
      %19 = CompositeExtract f32 %18 %4
      %20 = ConsumeAs ? %19
      %22 = CompositeExtract f32 %18 %21
      %23 = ConsumeAs ? %22
      %24 = CompositeConstruct ?x2 %20 %23
      %12 = ConsumeAs f32x2 %24
      %11 = CompositeConstruct u32x2 %8 %21
      %25 = LdsLoad u32 %2 %11
      %15 = Return void
      %16 = FunctionEnd void
    )" },
  { .name = "SharedFlattened", .options = FlattenLds, .input = SHARED_PROGRAM, .golden = R"(
      %1 = EntryPoint void %6 32
      %2 = DclLds u32[192] %1
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 0
      %5 = Constant u32 2
      %17 = Constant u32 3
      %23 = Constant u32 1
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad u32 %3 null
      %18 = IMul u32 %8 %17
      %19 = IAdd u32 %18 %4
      %20 = LdsLoad u32x2 %2 %19
      %21 = CompositeExtract u32 %20 %4
      %22 = ConsumeAs ? %21
      %24 = CompositeExtract u32 %20 %23
      %25 = ConsumeAs ? %24
      %26 = CompositeConstruct ?x2 %22 %25
      %12 = ConsumeAs f32x2 %26
      %11 = IMul u32 %8 %17
      %27 = IAdd u32 %11 %5
      %28 = LdsLoad u32 %2 %27
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  { .name = "ConstantBufferRows", .options = Defaults, .input = R"(
      %ep = EntryPoint void %main 32
      %cb = DclCbv ?x4[4] %ep 0 0 1
      %r0 = Constant u32x2 0 0
      %r4 = Constant u32x2 1 0
      %r5 = Constant u32x2 1 1
      %main = Function void
      %entry = Label void 0
      %d = DescriptorLoad void %cb null
      %v = BufferLoad ?x4 %d %r0 4
      %x = ConsumeAs f32x4 %v
      %a = BufferLoad u32 %d %r4 4
      %b = BufferLoad u32 %d %r5 4
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 32
      %2 = DclCbv {f32x4,u32x4} %1 0 0 1
      %3 = Constant u32x2 0 0
      %4 = Constant u32x2 1 0
      %5 = Constant u32x2 1 1
      %15 = Constant u32 0
      %19 = Constant u32 1
      %22 = Constant u32 2
      %25 = Constant u32 3
      %6 = Function void
      %7 = Label void 0
      %8 = DescriptorLoad void %2 null
      %16 = BufferLoad f32x4 %8 %15 4
      %17 = CompositeExtract f32 %16 %15
      %18 = ConsumeAs ? %17
      %20 = CompositeExtract f32 %16 %19
      %21 = ConsumeAs ? %20
      %23 = CompositeExtract f32 %16 %22
      %24 = ConsumeAs ? %23
      %26 = CompositeExtract f32 %16 %25
      %27 = ConsumeAs ? %26
      %28 = CompositeConstruct ?x4 %18 %21 %24 %27
      %10 = ConsumeAs f32x4 %28
      %29 = BufferLoad u32 %8 %4 4
      %31 = BufferLoad u32 %8 %5 4
      %13 = Return void
      %14 = FunctionEnd void
    )" },

  { .name = "StructuredStoreAndAtomic", .options = Defaults, .input = R"(
      %ep = EntryPoint void %main 32
      %buf = DclUav ?[8][] %ep 0 0 1 1 0
      %pi = DclPushData u32 %ep 0 1
      %c0 = Constant u32 0
      %c4 = Constant u32 4
      %one = Constant u32 1
      %f = Constant f32 1.5
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a0 = CompositeConstruct u32x2 %i %c0
      %a4 = CompositeConstruct u32x2 %i %c4
      %d = DescriptorLoad void %buf null
      %v = CompositeConstruct f32x4 %f %f %f %f
      BufferStore void %d %a0 %v 4
      %old = BufferAtomic u32 %d %a4 %one 4
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %8 32
      %2 = DclUav {f32x4,u32x4}[] %1 0 0 1 1 0
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 0
      %5 = Constant u32 4
      %6 = Constant u32 1
      %7 = Constant f32 1069547520
      %23 = Constant u32 2
      %26 = Constant u32 3
      %12 = Constant f32x4 1069547520 1069547520 1069547520 1069547520
      %8 = Function void
      %9 = Label void 0
      %10 = PushDataLoad u32 %3 null
      %13 = DescriptorLoad void %2 null
      %30 = CompositeConstruct u32x2 %10 %4
      %15 = BufferStore void %13 %30 %12 4
      %31 = CompositeConstruct u32x3 %10 %6 %4
      %16 = BufferAtomic u32 %13 %31 %6 4
      %17 = Return void
      %18 = FunctionEnd void
    )" },

  { .name = "ConstantArray", .options = Defaults, .input = R"(
      %ep = EntryPoint void %main 32
      %table = Constant ?x4[2] 1 2 3 4 5 6 7 8
      %pi = DclPushData u32 %ep 0 1
      %c0 = Constant u32 0
      %c2 = Constant u32 2
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a0 = CompositeConstruct u32x2 %i %c0
      %a2 = CompositeConstruct u32x2 %i %c2
      %v = ConstantLoad ? %table %a0
      %x = ConsumeAs f32 %v
      %w = ConstantLoad ? %table %a2
      %y = ConsumeAs f32 %w
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 32
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 0
      %5 = Constant u32 2
      %11 = Constant u32 1
      %13 = Constant f32x2[2] 1 3 5 7
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad u32 %3 null
      %17 = CompositeConstruct u32x2 %8 %4
      %18 = ConstantLoad f32 %13 %17
      %20 = CompositeConstruct u32x2 %8 %11
      %21 = ConstantLoad f32 %13 %20
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  // Two components at (i, 1) of f32x4 rows: the row is loaded and 1 and 2
  // picked out; the users keep reading the old def.
  { .name = "WidenRowLoad", .options = Defaults, .input = R"(
      %ep = EntryPoint void %main 32
      %cb = DclCbv f32x4[4] %ep 0 0 1
      %pi = DclPushData u32 %ep 0 1
      %c1 = Constant u32 1
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a = CompositeConstruct u32x2 %i %c1
      %d = DescriptorLoad void %cb null
      %v = BufferLoad f32x2 %d %a 4
      %s = FAdd f32x2 %v %v
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 32
      %2 = DclCbv f32x4[4] %1 0 0 1
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 1
      %16 = Constant u32 2
      %5 = Function void
      %6 = Label void 0
      %7 = PushDataLoad u32 %3 null
      %9 = DescriptorLoad void %2 null
      %14 = BufferLoad f32x4 %9 %7 4
      %15 = CompositeExtract f32 %14 %4
      %17 = CompositeExtract f32 %14 %16
      %10 = CompositeConstruct f32x2 %15 %17
      %11 = FAdd f32x2 %10 %10
      %12 = Return void
      %13 = FunctionEnd void
    )" },

  // Typed buffers, images, a typed constant buffer and a constant without
  // array dimensions are no candidates.
  { .name = "NonCandidatesStay", .options = Defaults, .input = R"(
      %ep = EntryPoint void %main 32
      %typed = DclSrv ?x4 %ep 0 0 1 0
      %image = DclSrv ? %ep 0 1 1 5
      %cb = DclCbv f32x4[2] %ep 0 0 1
      %k = Constant ?x2 1 2
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = "" },

  // A run-time component, or two components from the last one, stay
  // loads; a whole row at (i, 0), a struct member at (i, 1, 2) and a
  // vector buffer read at a scalar component are widened.
  { .name = "WidenShapes", .options = Defaults, .input = R"(
      %ep = EntryPoint void %main 32
      %cb = DclCbv f32x4[4] %ep 0 0 1
      %one = DclCbv u32x4 %ep 0 1 1
      %st = DclSrv {u32,f32x4}[] %ep 0 0 1 1
      %pi = DclPushData u32x2 %ep 0 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %c3 = Constant u32 3
      %main = Function void
      %entry = Label void 0
      %p = PushDataLoad u32x2 %pi null
      %i = CompositeExtract u32 %p %c0
      %k = CompositeExtract u32 %p %c1
      %ik = CompositeConstruct u32x2 %i %k
      %i3 = CompositeConstruct u32x2 %i %c3
      %i0 = CompositeConstruct u32x2 %i %c0
      %i12 = CompositeConstruct u32x3 %i %c1 %c2
      %d = DescriptorLoad void %cb null
      %e = DescriptorLoad void %one null
      %f = DescriptorLoad void %st null
      %runtime = BufferLoad f32x2 %d %ik 4
      %past = BufferLoad f32x2 %d %i3 4
      %row = BufferLoad f32x4 %d %i0 4
      %member = BufferLoad f32x2 %f %i12 4
      %whole = BufferLoad u32x3 %e %c1 4
      %q = BufferQuerySize u32 %f
      %u1 = FAdd f32x2 %runtime %past
      %u2 = FAdd f32x4 %row %row
      %u3 = FAdd f32x2 %member %member
      %u4 = IAdd u32x3 %whole %whole
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %10 32
      %2 = DclCbv f32x4[4] %1 0 0 1
      %3 = DclCbv u32x4 %1 0 1 1
      %4 = DclSrv {u32,f32x4}[] %1 0 0 1 1
      %5 = DclPushData u32x2 %1 0 1
      %6 = Constant u32 0
      %7 = Constant u32 1
      %8 = Constant u32 2
      %9 = Constant u32 3
      %10 = Function void
      %11 = Label void 0
      %12 = PushDataLoad u32x2 %5 null
      %13 = CompositeExtract u32 %12 %6
      %16 = CompositeConstruct u32x2 %13 %9
      %19 = DescriptorLoad void %2 null
      %20 = DescriptorLoad void %3 null
      %21 = DescriptorLoad void %4 null
      %22 = BufferLoad f32x2 %19 %12 4
      %23 = BufferLoad f32x2 %19 %16 4
      %34 = BufferLoad f32x4 %19 %13 4
      %43 = CompositeConstruct u32x2 %13 %7
      %44 = BufferLoad f32x4 %21 %43 4
      %45 = CompositeExtract f32 %44 %8
      %46 = CompositeExtract f32 %44 %9
      %25 = CompositeConstruct f32x2 %45 %46
      %39 = BufferLoad u32x4 %20 null 4
      %40 = CompositeExtract u32 %39 %7
      %41 = CompositeExtract u32 %39 %8
      %42 = CompositeExtract u32 %39 %9
      %26 = CompositeConstruct u32x3 %40 %41 %42
      %27 = BufferQuerySize u32 %21
      %28 = FAdd f32x2 %22 %23
      %29 = FAdd f32x4 %34 %34
      %30 = FAdd f32x2 %25 %25
      %31 = IAdd u32x3 %26 %26
      %32 = Return void
      %33 = FunctionEnd void
    )" },
};

// The case name becomes the last part of the test name, which GoogleTest requires to be unique and
// made of letters, digits and underscores. A new row needs a name that keeps to this.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitResourceTypePass, testing::ValuesIn(ResourceTypeCases),
  [] (const testing::TestParamInfo<ResourceTypeCase>& info) { return std::string(info.param.name); });

}

namespace {

// Marks a load of the parsed program as sparse. The name is the one from the input text without
// its percent sign.
void flagSparse(IrProgram& program, const char* name) {
  // This is a copy of the op, so the flag reaches the program only through rewriteOp, which puts
  // the changed op back under the same def.
  Op op = program.builder.getOp(program[name]);
  op.setFlags(OpFlag::SparseFeedback);
  program.builder.rewriteOp(program[name], std::move(op));
}

constexpr ResourceTypePass::Options LayoutDefaults = { };

// The feedback code stays the load's first member; the value is extracted
// from the new load, converted and put back with it.
TEST(IrkitResourceTypeSparse, LoadKeepsItsFeedbackCode) {
  // All four dwords are consumed as f32x4, so the element becomes that vector and the address (i,
  // 0) shrinks to i alone. The value is member 1 of the loaded struct, hence the extract with %5,
  // the constant 1. The golden has no extract of the code, since nothing in the input uses %code.
  IrProgram program = irkit::test::parseIr(R"(
      %ep = EntryPoint void %main 32
      %buf = DclSrv ?[4][] %ep 0 0 1 1
      %pi = DclPushData u32 %ep 0 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a = CompositeConstruct u32x2 %i %c0
      %d = DescriptorLoad void %buf null
      %l = BufferLoad {u32,?x4} %d %a 4
      %code = CompositeExtract u32 %l %c0
      %v = CompositeExtract ?x4 %l %c1
      %vf = ConsumeAs f32x4 %v
      Return void
      FunctionEnd void
    )");
  // The struct type pairs the u32 code with the value, and the flag marks the load as sparse. It
  // has to be set before the pass looks at the load.
  flagSparse(program, "l");
  irkit::test::expectPassResult(program, [] (Builder& builder) -> std::optional<bool> {
    ResourceTypePass::runPass(builder, LayoutDefaults);
    return std::nullopt;
  }, R"(
      %1 = EntryPoint void %6 32
      %2 = DclSrv f32x4[] %1 0 0 1 1
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 0
      %5 = Constant u32 1
      %24 = Constant u32 2
      %27 = Constant u32 3
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad u32 %3 null
      %10 = DescriptorLoad void %2 null
      %17 = BufferLoad {u32,f32x4} %10 %8 4
      %19 = CompositeExtract f32x4 %17 %5
      %20 = CompositeExtract f32 %19 %4
      %21 = ConsumeAs ? %20
      %22 = CompositeExtract f32 %19 %5
      %23 = ConsumeAs ? %22
      %25 = CompositeExtract f32 %19 %24
      %26 = ConsumeAs ? %25
      %28 = CompositeExtract f32 %19 %27
      %29 = ConsumeAs ? %28
      %30 = CompositeConstruct ?x4 %21 %23 %26 %29
      %14 = ConsumeAs f32x4 %30
      %15 = Return void
      %16 = FunctionEnd void
    )");
}

// The widened sparse load gives the code and the components of its value
// member.
TEST(IrkitResourceTypeSparse, WidenedLoadSplitsCodeAndValue) {
  // The load wants components 1 and 2 of row i. The golden loads the whole row and picks them with
  // the index pairs (1, 1) and (1, 2): the first number selects the value member behind the code,
  // the second the component. The code itself is member 0. Code and vector are then joined under
  // the old def, 10, so users of the load need no change.
  IrProgram program = irkit::test::parseIr(R"(
      %ep = EntryPoint void %main 32
      %buf = DclSrv f32x4[] %ep 0 0 1 2
      %pi = DclPushData u32 %ep 0 1
      %c1 = Constant u32 1
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a = CompositeConstruct u32x2 %i %c1
      %d = DescriptorLoad void %buf null
      %l = BufferLoad {u32,f32x2} %d %a 4
      Return void
      FunctionEnd void
    )");
  flagSparse(program, "l");
  irkit::test::expectPassResult(program, [] (Builder& builder) -> std::optional<bool> {
    // Only the widening step runs here, which works because the buffer is declared with its final
    // type. Nothing clears up afterwards: the old address stays in the golden as %8 although no op
    // uses it, while the full pass drops such an address in WidenRowLoad.
    ResourceTypePass::runBufferLoadWidening(builder);
    return std::nullopt;
  }, R"(
      %1 = EntryPoint void %5 32
      %2 = DclSrv f32x4[] %1 0 0 1 2
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 1
      %14 = Constant u32x2 1 1
      %16 = Constant u32x2 1 2
      %18 = Constant u32 0
      %5 = Function void
      %6 = Label void 0
      %7 = PushDataLoad u32 %3 null
      %8 = CompositeConstruct u32x2 %7 %4
      %9 = DescriptorLoad void %2 null
      %13 = BufferLoad {u32,f32x4} %9 %7 4
      %15 = CompositeExtract f32 %13 %14
      %17 = CompositeExtract f32 %13 %16
      %19 = CompositeExtract u32 %13 %18
      %20 = CompositeConstruct f32x2 %15 %17
      %10 = CompositeConstruct {u32,f32x2} %19 %20
      %11 = Return void
      %12 = FunctionEnd void
    )");
  // The name still leads to def 10, but that is now the CompositeConstruct that took the load's
  // place. The sparse flag belongs to a load and must not stay behind on it.
  EXPECT_EQ(OpFlag(0), program.builder.getOp(program["l"]).getFlags());
}

// Declarations are rewritten in def order: %late comes first in the list
// but has the higher def. %early's load is rewritten first and takes the
// next new def (14); %late's then reuses the def that %early's old load
// freed (9).
TEST(IrkitResourceTypeOrder, DeclarationsInDefOrder) {
  // Both arrays have the same type and are read at the same index, so apart from the operands only
  // the def numbers show which load was rewritten first. If the pass went by list position, the
  // load of %late would come first and take 14.
  IrProgram program = irkit::test::parseIr(R"(
      %ep = EntryPoint void %main 32
      %early = DclLds ?[2] %ep
      %late = DclLds ?[2] %ep
      %c1 = Constant u32 1
      %main = Function void
      %entry = Label void 0
      %x = LdsLoad ? %late %c1
      %xf = ConsumeAs f32 %x
      %y = LdsLoad ? %early %c1
      %yf = ConsumeAs f32 %y
      %s = FAdd f32 %xf %yf
      Return void
      FunctionEnd void
    )");
  // Defs are given out while the text is parsed, so moving %late afterwards changes its place in
  // the list but not its number. The golden shows this as %3 standing above %2.
  program.builder.moveRangeBefore(program["early"], program["late"], program["late"]);
  irkit::test::expectPassResult(program, [] (Builder& builder) -> std::optional<bool> {
    ResourceTypePass::runPass(builder, LayoutDefaults);
    return std::nullopt;
  }, R"(
      %1 = EntryPoint void %5 32
      %3 = DclLds f32[2] %1
      %2 = DclLds f32[2] %1
      %4 = Constant u32 1
      %5 = Function void
      %6 = Label void 0
      %9 = LdsLoad f32 %3 %4
      %14 = LdsLoad f32 %2 %4
      %11 = FAdd f32 %9 %14
      %12 = Return void
      %13 = FunctionEnd void
    )");
}

}

namespace {

// Without its kind operand a shader-resource declaration is no candidate.
TEST(IrkitResourceTypeCandidates, KindOperandDecides) {
  Type element(ScalarType::Unknown);
  // The first dimension is the inner one, so this is the ?[4][] of the sparse test: an unbounded
  // array of four-dword elements.
  element.addArrayDimension(4).addArrayDimension(0);
  Op srv(OpCode::DclSrv, element);
  // The operands stand in the same order as in the DclSrv lines above, with the kind, which comes
  // last, held back for now. The op is never added to a builder, so def 1 refers to nothing and
  // the answer has to come from the op alone.
  srv.addOperand(SsaDef(1)).addOperand(uint64_t(0)).addOperand(uint64_t(2)).addOperand(uint64_t(1));
  // With only four operands the answer has to be a plain no, not a read past the last operand.
  EXPECT_FALSE(ResourceTypePass::isCandidateDeclaration(srv));
  // Type and other operands stay the same, so the kind alone turns the answer.
  srv.addOperand(uint64_t(ResourceKind::BufferStructured));
  EXPECT_TRUE(ResourceTypePass::isCandidateDeclaration(srv));
}

}
