#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irkit/ir/validator.h"
#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/pass_test.h"
#include "irkit/passes/resource_type/resource_type_pass.h"
#include "irkit/passes/scalarize_pass.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

// A compute shader of one invocation whose push data give the indices i,
// j and k (0 to 3) and the value bits %p3, and whose raw UAV %o takes
// what the code read, so that every load shows in the bytes.
std::string resourceShader(const std::string& declarations, const std::string& code) {
  return irkit::test::computeShader(declarations + R"(
      %out = DclUav u32[] %ep 0 9 1 2 0
      %pi = DclPushData u32x4 %ep 0 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %c3 = Constant u32 3
      %c4 = Constant u32 4
      %c5 = Constant u32 5
      %c6 = Constant u32 6
      %c7 = Constant u32 7
      %c8 = Constant u32 8
    )", R"(
      %p = PushDataLoad u32x4 %pi null
      %p0 = CompositeExtract u32 %p %c0
      %p1 = CompositeExtract u32 %p %c1
      %p2 = CompositeExtract u32 %p %c2
      %p3 = CompositeExtract u32 %p %c3
      %i = IAnd u32 %p0 %c3
      %j = IAnd u32 %p1 %c3
      %k = IAnd u32 %p2 %c3
      %pf = Cast f32 %p3
      %o = DescriptorLoad void %out null
    )" + code);
}

struct ValuesCase {
  const char* name;
  ResourceTypePass::Options options;
  std::string program;
  // The SPIR-V lowering reads and writes shared and scratch memory with
  // exactly the addressed type, and has sparse feedback for texel buffers
  // only (the buffer kind pass makes such buffers typed later): a vector
  // access into a flattened scalar array and a sparse load of a raw or
  // structured buffer are checked in the interpreter only.
  bool lowers = true;
  // The load that carries sparse feedback, which IR text cannot say.
  const char* sparse = nullptr;

  friend void PrintTo(const ValuesCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitResourceTypeValues : public testing::TestWithParam<ValuesCase> { };

bool hasUnknownScalar(const Type& type) {
  for (uint32_t i = 0; i < type.getStructMemberCount(); i++) {
    if (type.getBaseType(i).getBaseType() == ScalarType::Unknown)
      return true;
  }
  return false;
}

// The layouts keep every value the shader reads and every byte the host
// sees: the same results before and after the pass and after the lowering
// of the ConsumeAs it leaves, and the result lowers to valid SPIR-V.
TEST_P(IrkitResourceTypeValues, SameValuesAndBytes) {
  IrProgram reference = irkit::test::parseIr(GetParam().program);
  IrProgram candidate = irkit::test::parseIr(GetParam().program);
  irkit::test::resolveDescriptorTypes(reference);
  irkit::test::resolveDescriptorTypes(candidate);
  if (const char* name = GetParam().sparse) {
    for (IrProgram* program : { &reference, &candidate }) {
      Op load = program->builder.getOp((*program)[name]);
      load.setFlags(OpFlag::SparseFeedback);
      program->builder.rewriteOp((*program)[name], std::move(load));
    }
  }

  // The pipeline scalarises before it lays out resources, so the values
  // that loads give reach their users through extracts.
  ScalarizePass::runPass(candidate.builder, { });
  ResourceTypePass::runPass(candidate.builder, GetParam().options);
  ASSERT_EQ(std::vector<std::string> { }, Validator(candidate.builder).collectErrors());
  std::string text = irkit::test::printIr(candidate.builder);
  for (const Op& op : candidate.builder.getDeclarations())
    EXPECT_FALSE(ResourceTypePass::isCandidateDeclaration(op) || hasUnknownScalar(op.getType())) << text;
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, candidate.builder));

  ConsumeAsLowering::runLowerPass(candidate.builder);
  ASSERT_EQ(std::vector<std::string> { }, Validator(candidate.builder).collectErrors());
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, candidate.builder));

  if (!GetParam().lowers)
    return;
  irkit::test::Lowering lowering = irkit::test::lowerProgram(candidate.builder);
  ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors) << irkit::test::printIr(candidate.builder);
  EXPECT_TRUE(irkit::test::passesSpirvVal(lowering.words)) << irkit::test::printIr(candidate.builder);
}

constexpr ResourceTypePass::Options DefaultLayouts = { };

const ValuesCase ValuesCases[] = {
  // A row read as f32x4 and two u32 of the next row: the buffer is cut to
  // {f32x4, u32x4}.
  { "ConstantBufferRows", DefaultLayouts, resourceShader("%cb = DclCbv ?x4[4] %ep 0 0 1", R"(
      %r10 = Constant u32x2 1 0
      %r11 = Constant u32x2 1 1
      %d = DescriptorLoad void %cb null
      %v = BufferLoad ?x4 %d %c0 4
      %vf = ConsumeAs f32x4 %v
      %vb = Cast u32x4 %vf
      BufferStore void %o %c0 %vb 4
      %a = BufferLoad ? %d %r10 4
      %au = ConsumeAs u32 %a
      %b = BufferLoad u32 %d %r11 4
      %ab = IAdd u32 %au %b
      BufferStore void %o %c4 %ab 4
    )") },

  // A constant buffer nobody reads keeps one u32, so that its block has a
  // member.
  { "ConstantBufferNeverRead", DefaultLayouts, resourceShader("%cb = DclCbv ?x4[2] %ep 0 0 1", R"(
      %d = DescriptorLoad void %cb null
      BufferStore void %o %c0 %p0 4
    )") },

  // A computed row and component: the full size, as an array of vectors.
  { "ConstantBufferComputedOffset", DefaultLayouts, resourceShader("%cb = DclCbv ?x4[4] %ep 0 0 1", R"(
      %d = DescriptorLoad void %cb null
      %ij = CompositeConstruct u32x2 %i %j
      %x = BufferLoad ? %d %ij 4
      %xf = ConsumeAs f32 %x
      %xb = Cast u32 %xf
      BufferStore void %o %c0 %xb 4
      %v = BufferLoad ?x4 %d %k 4
      %vi = ConsumeAs i32x4 %v
      %vu = Cast u32x4 %vi
      BufferStore void %o %c1 %vu 4
    )") },

  // Two components in the middle of a row and a scalar in the row before:
  // the vector load is widened to its member.
  { "ConstantBufferVectorInsideRow", DefaultLayouts, resourceShader("%cb = DclCbv ?x4[2] %ep 0 0 1", R"(
      %r00 = Constant u32x2 0 0
      %r11 = Constant u32x2 1 1
      %d = DescriptorLoad void %cb null
      %a = BufferLoad ?x2 %d %r11 4
      %af = ConsumeAs f32x2 %a
      %ab = Cast u32x2 %af
      BufferStore void %o %c0 %ab 4
      %b = BufferLoad ? %d %r00 4
      %bi = ConsumeAs i32 %b
      %bu = Cast u32 %bi
      BufferStore void %o %c2 %bu 4
    )") },

  // An 8-dword element read as f32x4 and four u32.
  { "StructuredSrvMembers", DefaultLayouts, resourceShader("%buf = DclSrv ?[8][] %ep 0 0 1 1", R"(
      %a0 = CompositeConstruct u32x2 %i %c0
      %a4 = CompositeConstruct u32x2 %i %c4
      %a5 = CompositeConstruct u32x2 %i %c5
      %a6 = CompositeConstruct u32x2 %i %c6
      %a7 = CompositeConstruct u32x2 %i %c7
      %d = DescriptorLoad void %buf null
      %v = BufferLoad ?x4 %d %a0 4
      %vf = ConsumeAs f32x4 %v
      %vb = Cast u32x4 %vf
      BufferStore void %o %c0 %vb 4
      %x4 = BufferLoad u32 %d %a4 4
      %x5 = BufferLoad u32 %d %a5 4
      %x6 = BufferLoad u32 %d %a6 4
      %x7 = BufferLoad u32 %d %a7 4
      %s1 = IAdd u32 %x4 %x5
      %s2 = IAdd u32 %x6 %x7
      BufferStore void %o %c4 %s1 4
      BufferStore void %o %c5 %s2 4
    )") },

  // Stores, a load and an atomic on a structured UAV.
  { "StructuredUavStoreAndAtomic", DefaultLayouts, resourceShader("%buf = DclUav ?[4][] %ep 0 0 1 1 0", R"(
      %ai0 = CompositeConstruct u32x2 %i %c0
      %aj0 = CompositeConstruct u32x2 %j %c0
      %ak3 = CompositeConstruct u32x2 %k %c3
      %aj2 = CompositeConstruct u32x2 %j %c2
      %d = DescriptorLoad void %buf null
      %v = BufferLoad ?x2 %d %ai0 4
      %vf = ConsumeAs f32x2 %v
      BufferStore void %d %aj0 %vf 4
      %old = BufferAtomic u32 %d %ak3 %p3 4
      BufferStore void %o %c0 %old 4
      %x = BufferLoad ? %d %aj2 4
      %xu = ConsumeAs u32 %x
      BufferStore void %o %c1 %xu 4
    )") },

  // A raw UAV of dwords: vector loads and stores at computed dwords.
  { "RawUavDwords", DefaultLayouts, resourceShader("%buf = DclUav ?[] %ep 0 0 1 2 0", R"(
      %d = DescriptorLoad void %buf null
      %v = BufferLoad ?x2 %d %i 4
      %vu = ConsumeAs u32x2 %v
      BufferStore void %d %j %vu 4
      %old = BufferAtomic u32 %d %k %p3 4
      BufferStore void %o %c0 %old 4
      %x = BufferLoad ? %d %c1 4
      %xf = ConsumeAs f32 %x
      %xb = Cast u32 %xf
      BufferStore void %o %c1 %xb 4
    )") },

  // Two components inside a vector of a raw SRV: widened to the row.
  { "RawSrvInsideVector", DefaultLayouts, resourceShader("%buf = DclSrv ?x4[] %ep 0 0 1 2", R"(
      %ai1 = CompositeConstruct u32x2 %i %c1
      %d = DescriptorLoad void %buf null
      %v = BufferLoad ?x2 %d %ai1 4
      %vu = ConsumeAs u32x2 %v
      BufferStore void %o %c0 %vu 4
    )") },

  // Group-shared: f32x2 at dword 0 and u32 at dword 2 of 16 elements.
  { "SharedStruct", DefaultLayouts, resourceShader("%lds = DclLds ?[4][16] %ep", R"(
      %ai0 = CompositeConstruct u32x2 %i %c0
      %ai2 = CompositeConstruct u32x2 %i %c2
      %aj0 = CompositeConstruct u32x2 %j %c0
      %fv = CompositeConstruct f32x2 %pf %pf
      LdsStore void %lds %ai0 %fv
      LdsStore void %lds %ai2 %p1
      %v = LdsLoad ?x2 %lds %aj0
      %vf = ConsumeAs f32x2 %v
      %vb = Cast u32x2 %vf
      BufferStore void %o %c0 %vb 4
      %x = LdsLoad ? %lds %ai2
      %xu = ConsumeAs u32 %x
      BufferStore void %o %c2 %xu 4
    )") },

  { "SharedFlattened", ResourceTypePass::Options { .flattenLds = true }, resourceShader("%lds = DclLds ?[4][16] %ep", R"(
      %ai0 = CompositeConstruct u32x2 %i %c0
      %ai2 = CompositeConstruct u32x2 %i %c2
      %fv = CompositeConstruct f32x2 %pf %pf
      LdsStore void %lds %ai0 %fv
      LdsStore void %lds %ai2 %p1
      %v = LdsLoad ?x2 %lds %ai0
      %vf = ConsumeAs f32x2 %v
      %vb = Cast u32x2 %vf
      BufferStore void %o %c0 %vb 4
      %x = LdsLoad ? %lds %ai2
      %xu = ConsumeAs u32 %x
      BufferStore void %o %c2 %xu 4
    )"), false },

  // A unit outer dimension indexed with zero only goes; the atomic keeps
  // its dword.
  { "SharedAtomicUnitDimension", DefaultLayouts, resourceShader("%lds = DclLds ?[2][1] %ep", R"(
      %z0 = Constant u32x2 0 0
      %z1 = Constant u32x2 0 1
      LdsStore void %lds %z0 %p0
      LdsStore void %lds %z1 %p1
      %old = LdsAtomic u32 %lds %z1 %p2 4
      %x = LdsLoad ? %lds %z1
      %xu = ConsumeAs u32 %x
      %y = LdsLoad u32 %lds %z0
      BufferStore void %o %c0 %old 4
      BufferStore void %o %c1 %xu 4
      BufferStore void %o %c2 %y 4
    )") },

  // Computed rows and components of scratch vectors keep the declared
  // shape.
  { "ScratchComputed", DefaultLayouts, resourceShader("%s = DclScratch ?x4[4] %ep", R"(
      %ik = CompositeConstruct u32x2 %i %k
      %jk = CompositeConstruct u32x2 %j %k
      %fv = CompositeConstruct f32x4 %pf %pf %pf %pf
      ScratchStore void %s %i %fv
      ScratchStore void %s %j %fv
      ScratchStore void %s %ik %pf
      %x = ScratchLoad ? %s %jk
      %xf = ConsumeAs f32 %x
      %xb = Cast u32 %xf
      BufferStore void %o %c0 %xb 4
    )") },

  // Flattened scratch vectors at computed components: one flat index.
  { "ScratchFlattened", ResourceTypePass::Options { .flattenScratch = true }, resourceShader("%s = DclScratch ?x2[4] %ep", R"(
      %i0 = CompositeConstruct u32x2 %i %c0
      %i1 = CompositeConstruct u32x2 %i %c1
      %jk = CompositeConstruct u32x2 %j %k
      ScratchStore void %s %i0 %p0
      ScratchStore void %s %i1 %p2
      %x = ScratchLoad ? %s %jk
      %xu = ConsumeAs u32 %x
      BufferStore void %o %c0 %xu 4
    )") },

  // The feedback code and the value of a sparse load of structured
  // elements.
  { "SparseStructured", DefaultLayouts, resourceShader("%buf = DclSrv ?[4][] %ep 0 0 1 1", R"(
      %ai0 = CompositeConstruct u32x2 %i %c0
      %d = DescriptorLoad void %buf null
      %l = BufferLoad {u32,?x4} %d %ai0 4
      %code = CompositeExtract u32 %l %c0
      %v = CompositeExtract ?x4 %l %c1
      %vf = ConsumeAs f32x4 %v
      %vb = Cast u32x4 %vf
      BufferStore void %o %c0 %vb 4
      BufferStore void %o %c4 %code 4
    )"), false, "l" },

  // A sparse load inside a vector of a raw buffer: widened to the row.
  { "SparseRawInsideVector", DefaultLayouts, resourceShader("%buf = DclSrv ?x4[] %ep 0 0 1 2", R"(
      %ai1 = CompositeConstruct u32x2 %i %c1
      %d = DescriptorLoad void %buf null
      %l = BufferLoad {u32,?x2} %d %ai1 4
      %code = CompositeExtract u32 %l %c0
      %v = CompositeExtract ?x2 %l %c1
      %vu = ConsumeAs u32x2 %v
      BufferStore void %o %c0 %vu 4
      BufferStore void %o %c2 %code 4
    )"), false, "l" },

  // Components 0 and 2 of four vectors: a constant array of f32x2.
  { "ConstantArray", DefaultLayouts, resourceShader(
      "%table = Constant ?x4[4] 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", R"(
      %ai0 = CompositeConstruct u32x2 %i %c0
      %aj2 = CompositeConstruct u32x2 %j %c2
      %a = ConstantLoad ? %table %ai0
      %af = ConsumeAs f32 %a
      %ab = Cast u32 %af
      %b = ConstantLoad ? %table %aj2
      %bu = ConsumeAs u32 %b
      BufferStore void %o %c0 %ab 4
      BufferStore void %o %c1 %bu 4
    )") },
};

INSTANTIATE_TEST_SUITE_P(Programs, IrkitResourceTypeValues, testing::ValuesIn(ValuesCases),
  [] (const testing::TestParamInfo<ValuesCase>& info) { return std::string(info.param.name); });

}
