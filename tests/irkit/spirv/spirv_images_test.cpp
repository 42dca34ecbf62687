/*
 * Checks which SPIR-V image instruction, coordinate and image operands come out of the IR's
 * sampling, gather, query, load, store and input target ops. Shared declaration and load texts are
 * joined with each test's own body, lowered, and compared with goldens. Where an op needs a flag,
 * the program is parsed first, the op is rewritten and the edited program is then lowered. The
 * last test feeds ill-formed ops and expects the lowering to fail with a telling message.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;
using irkit::test::hasCapability;
using irkit::test::computeShader;

namespace {

// The layer is a float constant because it is appended to the float coordinate %uv when sampling.
// The offset is constant, which allows the ConstOffset operand.
constexpr const char* PixelDeclarations = R"(
  %tex = DclSrv f32 %ep 0 0 1 6
  %smp = DclSampler void %ep 0 0 1
  %uv = DclInput f32x2 %ep 0 0 0
  %layer = Constant f32 1.0
  %lod = Constant f32 0.0
  %ref = Constant f32 0.5
  %offset = Constant i32x2 1 -1
)";

// Image ops take loaded descriptors, not declarations, so these lines must come before a test's
// own body. They define the %t, %s and %c that the bodies use.
constexpr const char* PixelLoads = R"(
  %t = DescriptorLoad void %tex null
  %s = DescriptorLoad void %smp null
  %c = InputLoad f32x2 %uv null
)";

}

// After image, sampler, layer and coordinate, ImageSample takes offset, lod, bias, minimum lod,
// the x and y gradients and the depth reference, with null for whatever is absent. The reference
// selects a Dref opcode and an f32 result, and an explicit lod selects the ExplicitLod form.
TEST(SpirvImages, SamplingPicksTheOpcodeFromDepthReferenceAndLod) {
  SpirvLowering l(test::makeShader(1, PixelDeclarations, PixelLoads + std::string(R"(
    %depth = ImageSample f32 %t %s %layer %c null %lod null null null null %ref
    %half_grad = ImageSample f32x4 %t %s %layer %c %offset null null null %c null null
  )")));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The layer joins the coordinate as its last component. Lod (2) alone;
  // a gradient without its y half is no gradient, and the sample implicit.
  GoldenBindings b;
  // Each sample has its own OpSampledImage next to it, as SPIR-V requires that result to be used
  // in the block that makes it. Different names make the golden insist on two separate ids. The 8
  // in the last line is ConstOffset alone, with no Grad bit.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpSampledImage sampled_image %si %t %s
    OpCompositeConstruct f32x3 %coord %c f32(1)
    OpImageSampleDrefExplicitLod f32 %depth %si %coord f32(0.5) 2 f32(0)
    OpSampledImage sampled_image %si2 %t %s
    OpCompositeConstruct f32x3 %coord2 %c f32(1)
    OpImageSampleImplicitLod f32x4 %half_grad %si2 %coord2 8 i32x2(1,-1)
  )", &b));
  EXPECT_EQ(l.id("t"), b["%t"]);
  EXPECT_EQ(l.id("depth"), b["%depth"]);
}

// The operands after the mask must follow its bits from lowest to highest, whatever order the IR
// lists them in. For %a the IR gives offset, bias, minimum lod, but the output is bias, offset,
// minimum lod, under the mask 1 + 8 + 128 = 137.
TEST(SpirvImages, ExplicitOperandsKeepTheirBitOrder) {
  SpirvLowering l(test::makeShader(1, PixelDeclarations, PixelLoads + std::string(R"(
    %a = ImageSample f32x4 %t %s %layer %c %offset null %lod %lod null null null
    %b = ImageSample f32x4 %t %s %layer %c null %lod null null null null null
    %g = ImageSample f32x4 %t %s %layer %c null null null null %c %c null
  )")));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  // The MinLod operand is legal only with this capability, so using it has to declare it.
  EXPECT_TRUE(hasCapability(l, spv::Capability::MinLod));

  // Bias, ConstOffset, MinLod (0x89); Lod (2); Grad (4).
  EXPECT_TRUE(test::matchesGolden(l.words, "OpImageSampleImplicitLod f32x4 %a %si %coord 137 f32(0) i32x2(1,-1) f32(0)"));
  EXPECT_TRUE(test::matchesGolden(l.words, "OpImageSampleExplicitLod f32x4 %b %si %coord 2 f32(0)"));
  // Grad is one bit with two operands, the x and the y derivative. Both are %c here.
  EXPECT_TRUE(test::matchesGolden(l.words, "OpImageSampleExplicitLod f32x4 %g %si %coord 4 %c %c"));
}

// A constant offset uses ConstOffset (8). One computed at run time needs Offset (16), which for
// gathers calls for the ImageGatherExtended capability.
TEST(SpirvImages, GatherOffsetsAreConstantOrExtended) {
  SpirvLowering l(test::makeShader(1, PixelDeclarations, PixelLoads + std::string(R"(
    %dynamic = ConvertFtoI i32x2 %c
    %fixed = ImageGather f32x4 %t %s %layer %c %offset null 1
    %moving = ImageGather f32x4 %t %s %layer %c %dynamic null 2
    %compared = ImageGather f32x4 %t %s %layer %c null %ref 0
  )")));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(hasCapability(l, spv::Capability::ImageGatherExtended));

  // The component is an id operand in SPIR-V, so the IR's literal 1 has to become the constant
  // u32(1).
  EXPECT_TRUE(test::matchesGolden(l.words, "OpImageGather f32x4 %fixed %si %coord u32(1) 8 i32x2(1,-1)"));
  EXPECT_TRUE(test::matchesGolden(l.words, "OpImageGather f32x4 %moving %si %coord u32(2) 16 %dynamic"));
  // A comparing gather has no component operand. The IR's trailing 0 disappears and the reference
  // takes its place.
  EXPECT_TRUE(test::matchesGolden(l.words, "OpImageDrefGather f32x4 %compared %si %coord f32(0.5)"));
}

// The lod query works on image and sampler combined, the level count on the image alone.
TEST(SpirvImages, LodQueriesAndLevelCounts) {
  SpirvLowering l(test::makeShader(1, PixelDeclarations, PixelLoads + std::string(R"(
    %lods = ImageComputeLod f32x2 %t %s %c
    %levels = ImageQueryMips u32 %t
  )")));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(hasCapability(l, spv::Capability::ImageQuery));

  // The query takes %c as it is, with no layer appended, unlike the samples above.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpSampledImage sampled_image %si %t %s
    OpImageQueryLod f32x2 %lods %si %c
    OpImageQueryLevels u32 %levels %t
  )"));
}

// The IR result is a struct of size and layer count, while SPIR-V returns both in one vector. The
// three images cover a layered one with a mip, one without layers, and one whose size is a single
// number.
TEST(SpirvImages, SizeQueriesSplitOffTheLayerCount) {
  SpirvLowering l(computeShader(R"(
    %arr = DclSrv f32 %ep 0 0 1 6
    %ms = DclSrv f32 %ep 0 1 1 7
    %lines = DclUav f32 %ep 0 2 1 4 2
    %mip = Constant u32 0
  )", R"(
    %a = DescriptorLoad void %arr null
    %m = DescriptorLoad void %ms null
    %u = DescriptorLoad void %lines null
    %qa = ImageQuerySize {u32x2,u32} %a %mip
    %qm = ImageQuerySize {u32x2,u32} %m null
    %qu = ImageQuerySize {u32,u32} %u null
    %samples = ImageQuerySamples u32 %m
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // A u32x3 result is split into components 0 and 1 for the size and 2 for the layers. Without
  // layers the count is the constant 1. With a scalar size, component 0 is the size and 1 the
  // count. A null mip selects OpImageQuerySize instead of the Lod form.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpImageQuerySizeLod u32x3 %q %a u32(0)
    OpVectorShuffle u32x2 %size %q %q 0 1
    OpCompositeExtract u32 %layers %q 2
    OpCompositeConstruct {u32x2,u32} %qa %size %layers
    OpImageQuerySize u32x2 %qm_size %m
    OpCompositeConstruct {u32x2,u32} %qm %qm_size u32(1)
    OpImageQuerySize u32x2 %qu_size %u
    OpCompositeExtract u32 %width %qu_size 0
    OpCompositeExtract u32 %count %qu_size 1
    OpCompositeConstruct {u32,u32} %qu %width %count
    OpImageQuerySamples u32 %samples %m
  )"));
}

// One combination of stage, UAV flags and Precise, with the operand text expected on each access.
// The flags are written into the declaration as a number.
struct TexelOperandCase {
  const char* name;
  uint32_t stage;
  uint32_t flags;
  bool precise;
  // Image operands of the read and of the write, "" for none.
  const char* read;
  const char* write;
};

class SpirvUavTexelOperands : public testing::TestWithParam<TexelOperandCase> { };

// Loads and stores through the same UAV and checks both. For a coherent UAV in a pixel shader with
// a precise load, the read has 1024 + 2048 = 3072, while the write stays at 1024.
TEST_P(SpirvUavTexelOperands, FollowTheFlagsAndTheStage) {
  const TexelOperandCase& c = GetParam();
  // Only stage 32, compute, gets a workgroup size. The store writes back the loaded %v, so one
  // program covers both directions.
  test::IrProgram p = test::parseIr(test::makeShader(c.stage,
    (c.stage == 32u ? "SetCsWorkgroupSize void %ep 1 1 1\n" : "")
      + std::string("%img = DclUav f32 %ep 0 0 1 5 ") + std::to_string(c.flags) + "\n%xy = Constant u32x2 1 2",
    "%d = DescriptorLoad void %img null\n%v = ImageLoad f32x4 %d null null %xy null null\n"
    "ImageStore void %d null %xy %v"));
  test::resolveDescriptorTypes(p);
  // Replaces the parsed load by a copy of itself with Precise set, before the program is moved
  // into the lowering.
  if (c.precise)
    p.builder.rewriteOp(p["v"], ir::Op(p.builder.getOp(p["v"])).setFlags(ir::OpFlag::Precise));

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();

  // An empty expectation adds no token. Since operand counts must agree, it proves that the read
  // carries no image operands at all.
  EXPECT_TRUE(test::matchesGolden(l.words, std::string("OpImageRead f32x4 %v %d u32x2(1,2) ") + c.read));
  EXPECT_TRUE(test::matchesGolden(l.words, std::string("OpImageWrite %d u32x2(1,2) %v ") + c.write));
}

// NonPrivateTexel 0x400 = 1024, VolatileTexel 0x800 = 2048. Writes never
// take VolatileTexel.
INSTANTIATE_TEST_SUITE_P(Table, SpirvUavTexelOperands, testing::Values(
  TexelOperandCase { .name = "compute", .stage = 32, .flags = 0, .precise = false, .read = "1024", .write = "1024" },
  TexelOperandCase { .name = "compute_read_only", .stage = 32, .flags = 2, .precise = false, .read = "", .write = "" },
  TexelOperandCase { .name = "compute_precise_write_only", .stage = 32, .flags = 4, .precise = true,
    .read = "2048", .write = "" },
  TexelOperandCase { .name = "pixel", .stage = 1, .flags = 0, .precise = false, .read = "", .write = "" },
  TexelOperandCase { .name = "pixel_coherent", .stage = 1, .flags = 1, .precise = false,
    .read = "1024", .write = "1024" },
  TexelOperandCase { .name = "pixel_coherent_precise", .stage = 1, .flags = 1, .precise = true,
    .read = "3072", .write = "1024" }
), [] (const auto& info) { return std::string(info.param.name); });

// After the image, ImageLoad takes mip, layer, coordinate, sample and offset. The constant %layer
// stands in the layer slot for %a, where it extends the coordinate, and in the sample slot for %b,
// where it becomes the operand of the Sample bit.
TEST(SpirvImages, LoadsTakeTheirLodSampleAndOffset) {
  SpirvLowering l(computeShader(R"(
    %tex = DclSrv f32 %ep 0 0 1 6
    %ms = DclSrv f32 %ep 0 1 1 7
    %xy = Constant u32x2 1 2
    %layer = Constant u32 3
    %mip = Constant u32 0
    %offset = Constant i32x2 1 0
  )", R"(
    %t = DescriptorLoad void %tex null
    %m = DescriptorLoad void %ms null
    %a = ImageLoad f32x4 %t %mip %layer %xy null %offset
    %b = ImageLoad f32x4 %m null null %xy %layer null
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Lod and ConstOffset (0xa); Sample (0x40).
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpCompositeConstruct u32x3 %coord u32x2(1,2) u32(3)
    OpImageFetch f32x4 %a %t %coord 10 u32(0) i32x2(1,0)
    OpImageFetch f32x4 %b %m u32x2(1,2) 64 u32(3)
  )"));
}

// A sparse load returns a struct of residency code and texel. The code is extracted as member 0
// and handed to the residency test.
TEST(SpirvImages, SparseFetchFeedsTheResidencyTest) {
  test::IrProgram p = test::parseIr(computeShader(R"(
    %tex = DclSrv f32 %ep 0 0 1 5
    %xy = Constant u32x2 1 2
    %c0 = Constant u32 0
  )", R"(
    %t = DescriptorLoad void %tex null
    %r = ImageLoad {u32,f32x4} %t %c0 null %xy null null
    %code = CompositeExtract u32 %r %c0
    %ok = CheckSparseAccess bool %code
  )"));
  test::resolveDescriptorTypes(p);
  // The result type alone is not what this test relies on: the feedback flag is set on the load as
  // well.
  p.builder.rewriteOp(p["r"], ir::Op(p.builder.getOp(p["r"])).setFlags(ir::OpFlag::SparseFeedback));

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(hasCapability(l, spv::Capability::SparseResidency));

  // The mask 2 is Lod with the mip constant 0, so the sparse fetch keeps the operands of an
  // ordinary one.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpImageSparseFetch {u32,f32x4} %r %t u32x2(1,2) 2 u32(0)
    OpCompositeExtract u32 %code %r 0
    OpImageSparseTexelsResident bool %ok %code
  )"));
}

// Subpass images are addressed relative to the current fragment, so the coordinate is the constant
// (0,0) and the IR op has none. The multisampled target adds the sample index with mask 64.
TEST(SpirvImages, InputTargetsAreReadAtTheFragment) {
  SpirvLowering l(test::makeShader(1, R"(
    %single = DclInputTarget f32 %ep 0 0 1 5 0
    %multi = DclInputTarget f32 %ep 0 1 1 7 1
    %sid = DclInputBuiltIn u32 %ep 16 1
  )", R"(
    %s = InputLoad u32 %sid null
    %a = InputTargetLoad f32x4 %single
    %b = InputTargetLoad f32x4 %multi %s
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  // Both targets are loaded from their variables right before the read, as InputTargetLoad takes
  // the declaration itself.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpLoad image %i1 %single
    OpImageRead f32x4 %a %i1 i32x2(0,0)
    OpLoad image %i2 %multi
    OpImageRead f32x4 %b %i2 i32x2(0,0) 64 %s
  )", &b));
  EXPECT_EQ(l.id("single"), b["%single"]);
  EXPECT_EQ(l.id("s"), b["%s"]);
}

// The expected texts are fragments of messages. In order: a size query whose result is a plain
// vector, a four-component coordinate that cannot take a layer as well, an input target load from
// scratch memory, and a load from a declaration that was never turned into a descriptor.
TEST(SpirvImages, MalformedImageOpsAreRefused) {
  EXPECT_TRUE(test::failsToLower(computeShader("%tex = DclSrv f32 %ep 0 0 1 5",
    "%t = DescriptorLoad void %tex null\n%q = ImageQuerySize u32x2 %t null"), "without a {size, layers} result"));
  EXPECT_TRUE(test::failsToLower(computeShader("%tex = DclSrv f32 %ep 0 0 1 6\n%xyz = Constant u32x4 1 2 3 4",
    "%t = DescriptorLoad void %tex null\n%v = ImageLoad f32x4 %t null %xyz %xyz null null"),
    "leaves no room for the layer"));
  EXPECT_TRUE(test::failsToLower(computeShader("%s = DclScratch u32 %ep", "%v = InputTargetLoad f32x4 %s"),
    "which is no DclInputTarget"));
  EXPECT_TRUE(test::failsToLower(computeShader("%tex = DclSrv f32 %ep 0 0 1 5\n%xy = Constant u32x2 0 0",
    "%v = ImageLoad f32x4 %tex null null %xy null null"), "ImageLoad of %"));
}
