#include <gtest/gtest.h>

#include "irkit/passes/pass_test.h"
#include "irkit/passes/resource_type/resource_type_pass.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

struct ResourceTypeCase {
  const char* name;
  ResourceTypePass::Options options;
  const char* input;
  const char* golden;

  friend void PrintTo(const ResourceTypeCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitResourceTypePass : public testing::TestWithParam<ResourceTypeCase> { };

TEST_P(IrkitResourceTypePass, LeavesTheGolden) {
  const ResourceTypeCase& c = GetParam();
  IrProgram program = irkit::test::parseIr(c.input);
  irkit::test::expectPassResult(program, [&c] (Builder& builder) -> std::optional<bool> {
    ResourceTypePass::runPass(builder, c.options);
    return std::nullopt;
  }, c.golden);
}

constexpr ResourceTypePass::Options Defaults = { };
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
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitResourceTypePass, testing::ValuesIn(ResourceTypeCases),
  [] (const testing::TestParamInfo<ResourceTypeCase>& info) { return std::string(info.param.name); });

}
