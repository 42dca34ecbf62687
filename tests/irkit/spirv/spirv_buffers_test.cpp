/*
 * Lowers loads, stores and size queries on buffers and checks the SPIR-V that results. Structured,
 * raw and constant buffers are blocks reached through access chains, while buffers of typed texels
 * use image instructions. Programs come from makeShader or ldsComputeShader as text; when an
 * operation needs flags, withFlags parses the text first and the finished program is moved into
 * SpirvLowering. Results are compared with golden instructions, capabilities and decorations.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;
using irkit::test::hasCapability;
using irkit::test::ldsComputeShader;

namespace {

// Descriptor types are resolved first, since the texts write DescriptorLoad as void. The named
// operation is then replaced by a copy with the flags under the same definition, so that later
// operations still refer to it. The name must be defined in the text.
test::IrProgram withFlags(const std::string& text, const char* name, ir::OpFlag flags) {
  test::IrProgram p = test::parseIr(text);
  test::resolveDescriptorTypes(p);
  p.builder.rewriteOp(p[name], ir::Op(p.builder.getOp(p[name])).setFlags(flags));
  return p;
}

}

// A u32x4 at element 5 covers elements 5, 6, 7 and 8, so four scalar loads are joined by one
// construct. With the computed %i, component 0 uses %i as it is and component 1 needs an add.
TEST(SpirvBuffers, VectorFromScalarElementsIsReadOneComponentAtATime) {
  SpirvLowering l(ldsComputeShader(R"(
    %raw = DclUav u32[] %ep 0 0 1 2 0
    %five = Constant u32 5
    %c0 = Constant u32 0
  )", R"(
    %buf = DescriptorLoad void %raw null
    %i = CompositeExtract u32 %pair %c0
    %fixed = BufferLoad u32x4 %buf %five
    %moving = BufferLoad u32x2 %buf %i
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // A constant address folds the component offsets; a computed one adds
  // them. Compute shaders read UAVs without flags as NonPrivatePointer (32).
  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(StorageBuffer,u32) %p0 %buf u32(0) u32(5)
    OpAccessChain ptr(StorageBuffer,u32) %p1 %buf u32(0) u32(6)
    OpAccessChain ptr(StorageBuffer,u32) %p2 %buf u32(0) u32(7)
    OpAccessChain ptr(StorageBuffer,u32) %p3 %buf u32(0) u32(8)
    OpLoad u32 %x %p0 32
    OpLoad u32 %y %p1 32
    OpLoad u32 %z %p2 32
    OpLoad u32 %w %p3 32
    OpCompositeConstruct u32x4 %fixed %x %y %z %w
    OpAccessChain ptr(StorageBuffer,u32) %q0 %buf u32(0) %i
    OpIAdd u32 %i1 %i u32(1)
    OpAccessChain ptr(StorageBuffer,u32) %q1 %buf u32(0) %i1
    OpLoad u32 %a %q0 32
    OpLoad u32 %b %q1 32
    OpCompositeConstruct u32x2 %moving %a %b
  )", &b));
  // Loading the descriptor of this single block yields the declared variable itself, so %buf must
  // be the id of %raw.
  EXPECT_EQ(l.id("raw"), b["%buf"]);
  EXPECT_EQ(l.id("fixed"), b["%fixed"]);
  EXPECT_EQ(l.id("i"), b["%i"]);
}

// A two-part address names the record and then the member: (%i, 1) selects the f32x2 in record %i.
// The wrapping struct adds index 0 in front, and the parts are used directly without being
// extracted from %address.
TEST(SpirvBuffers, ElementOfTheResultTypeIsOneLoad) {
  SpirvLowering l(ldsComputeShader(R"(
    %records = DclSrv {u32,f32x2}[] %ep 0 0 1 1
    %cb = DclCbv f32x4[4] %ep 0 0 1
    %c0 = Constant u32 0
    %c1 = Constant u32 1
  )", R"(
    %buf = DescriptorLoad void %records null
    %c = DescriptorLoad void %cb null
    %i = CompositeExtract u32 %pair %c0
    %address = CompositeConstruct u32x2 %i %c1
    %weights = BufferLoad f32x2 %buf %address
    %row = BufferLoad f32x4 %c %i
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Shader resources and constant buffers carry no memory operands.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(StorageBuffer,f32x2) %p %buf u32(0) %i u32(1)
    OpLoad f32x2 %weights %p
    OpAccessChain ptr(Uniform,f32x4) %q %cb u32(0) %i
    OpLoad f32x4 %row %q
  )"));
}

// operands holds the memory operands expected at the end of the OpLoad line, as text; empty means
// the load carries none. name becomes the test's suffix.
struct LoadOperandCase {
  const char* name;
  uint32_t stage;
  uint32_t flags;
  bool precise;
  const char* operands;
};

class SpirvBlockLoadOperands : public testing::TestWithParam<LoadOperandCase> { };

// The operand is a bit mask: a precise compute load gives 32 + 1 = 33. With flags 2 even a precise
// load has no operands, and with flags 4 the 32 drops out while precision still adds 1. In the
// pixel stage 32 appears with flags 1 and not with 0.
TEST_P(SpirvBlockLoadOperands, FollowTheFlagsTheStageAndPrecision) {
  const LoadOperandCase& c = GetParam();
  std::string declarations = std::string(c.stage == 32u ? "SetCsWorkgroupSize void %ep 1 1 1\n" : "")
    + "%raw = DclUav u32[] %ep 0 0 1 2 " + std::to_string(c.flags) + "\n%i = Constant u32 3";
  test::IrProgram p = withFlags(test::makeShader(c.stage, declarations,
    "%buf = DescriptorLoad void %raw null\n%v = BufferLoad u32 %buf %i"), "v",
    c.precise ? ir::OpFlag::Precise : ir::OpFlag(0));

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::matchesGolden(l.words, std::string("OpLoad u32 %v %p ") + c.operands));
}

// NonPrivatePointer 0x20 = 32, Volatile 1.
INSTANTIATE_TEST_SUITE_P(Table, SpirvBlockLoadOperands, testing::Values(
  LoadOperandCase { .name = "compute", .stage = 32, .flags = 0, .precise = false, .operands = "32" },
  LoadOperandCase { .name = "compute_precise", .stage = 32, .flags = 0, .precise = true, .operands = "33" },
  LoadOperandCase { .name = "compute_read_only", .stage = 32, .flags = 2, .precise = true, .operands = "" },
  LoadOperandCase { .name = "compute_write_only", .stage = 32, .flags = 4, .precise = false, .operands = "" },
  LoadOperandCase { .name = "compute_write_only_precise", .stage = 32, .flags = 4, .precise = true,
    .operands = "1" },
  LoadOperandCase { .name = "pixel", .stage = 1, .flags = 0, .precise = false, .operands = "" },
  LoadOperandCase { .name = "pixel_coherent", .stage = 1, .flags = 1, .precise = false, .operands = "32" }
), [] (const auto& info) { return std::string(info.param.name); });

// The two components of %pair go to elements %i and %i + 1, the same addressing as for vector
// loads.
TEST(SpirvBuffers, VectorStoreIntoScalarElementsTakesEachComponent) {
  SpirvLowering l(ldsComputeShader(R"(
    %raw = DclUav u32[] %ep 0 0 1 2 0
    %c0 = Constant u32 0
  )", R"(
    %buf = DescriptorLoad void %raw null
    %i = CompositeExtract u32 %pair %c0
    BufferStore void %buf %i %pair
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Every chain and component comes before the first store.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(StorageBuffer,u32) %p0 %buf u32(0) %i
    OpCompositeExtract u32 %v0 %pair 0
    OpIAdd u32 %i1 %i u32(1)
    OpAccessChain ptr(StorageBuffer,u32) %p1 %buf u32(0) %i1
    OpCompositeExtract u32 %v1 %pair 1
    OpStore %p0 %v0 32
    OpStore %p1 %v1 32
  )"));
}

// The declaration picks the instruction: an SRV is fetched from, a UAV is read and written as a
// storage image. The declared texel is a scalar f32, yet the image instructions carry f32x4.
TEST(SpirvBuffers, TypedBuffersUseImageInstructions) {
  SpirvLowering l(test::makeShader(1, R"(
    %src = DclSrv f32 %ep 0 0 1 0
    %dst = DclUav f32 %ep 0 1 1 0 0
    %i = Constant u32 7
  )", R"(
    %s = DescriptorLoad void %src null
    %d = DescriptorLoad void %dst null
    %v = BufferLoad f32x4 %s %i
    %w = BufferLoad f32x4 %d %i
    BufferStore void %d %i %v
    %n = BufferQuerySize u32 %s
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(hasCapability(l, spv::Capability::ImageQuery));

  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpImageFetch f32x4 %v %s u32(7)
    OpImageRead f32x4 %w %d u32(7)
    OpImageWrite %d u32(7) %v
    OpImageQuerySize u32 %n %s
  )"));
}

// The typed load returns a struct with the residency code first and the texel second. On a block
// the flag still requests SparseResidency, but the load stays a plain OpLoad of u32.
TEST(SpirvBuffers, SparseFeedbackNeedsResidencyEvenOnBlocks) {
  test::IrProgram p = withFlags(ldsComputeShader(R"(
    %typed = DclSrv f32 %ep 0 0 1 0
    %i = Constant u32 7
  )", R"(
    %t = DescriptorLoad void %typed null
    %r = BufferLoad {u32,f32x4} %t %i
  )"), "r", ir::OpFlag::SparseFeedback);
  SpirvLowering sparseTexels(std::move(p), { });
  ASSERT_TRUE(sparseTexels.succeeded) << sparseTexels.describe();
  EXPECT_TRUE(test::passesSpirvVal(sparseTexels.words));
  EXPECT_TRUE(test::matchesGolden(sparseTexels.words, "OpImageSparseFetch {u32,f32x4} %r %t u32(7)"));

  // p was moved from above; assigning a whole new program makes it usable again.
  p = withFlags(ldsComputeShader(R"(
    %raw = DclSrv u32[] %ep 0 0 1 2
    %i = Constant u32 7
  )", R"(
    %b = DescriptorLoad void %raw null
    %r = BufferLoad u32 %b %i
  )"), "r", ir::OpFlag::SparseFeedback);
  SpirvLowering sparseBlock(std::move(p), { });
  ASSERT_TRUE(sparseBlock.succeeded) << sparseBlock.describe();
  EXPECT_TRUE(hasCapability(sparseBlock, spv::Capability::SparseResidency));
  EXPECT_TRUE(test::matchesGolden(sparseBlock.words, "OpLoad u32 %r %p"));
}

// OpArrayLength takes the pointer to the block and the member index of its unsized array, here 0.
// It counts elements, not bytes: with a stride of 8 bytes for {u32,f32}, a bound range of 64 bytes
// gives 8.
TEST(SpirvBuffers, SizeOfABlockIsItsArrayLength) {
  SpirvLowering l(ldsComputeShader("%records = DclUav {u32,f32}[] %ep 0 0 1 1 0", R"(
    %b = DescriptorLoad void %records null
    %n = BufferQuerySize u32 %b
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, "OpArrayLength u32 %n %records 0", &b));
  EXPECT_EQ(l.id("records"), b["%records"]);
}

// The flag is set on the descriptor load %b alone, but the decoration has to reach the pointers
// derived from it, for the load and for the store, since those are what the memory instructions
// use.
TEST(SpirvBuffers, NonUniformDescriptorsMarkEveryPointer) {
  test::IrProgram p = withFlags(ldsComputeShader(R"(
    %raws = DclUav u32[] %ep 0 0 0 2 0
    %c0 = Constant u32 0
  )", R"(
    %i = CompositeExtract u32 %pair %c0
    %b = DescriptorLoad void %raws %i
    %v = BufferLoad u32 %b %i
    BufferStore void %b %c0 %v
  )"), "b", ir::OpFlag::NonUniform);

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(hasCapability(l, spv::Capability::ShaderNonUniform));

  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(StorageBuffer,u32) %load %b u32(0) %i
    OpLoad u32 %v %load 32
    OpAccessChain ptr(StorageBuffer,u32) %store %b u32(0) u32(0)
    OpStore %store %v 32
  )", &b));
  EXPECT_TRUE(l.hasDecoration(b["%load"], spv::Decoration::NonUniform));
  EXPECT_TRUE(l.hasDecoration(b["%store"], spv::Decoration::NonUniform));
}

// A wider vector can be gathered from scalar elements, as u32x4 from u32[] above, but not from
// u32x2 ones. A constant buffer has its size fixed in the declaration, here f32x4[4], so there is
// no array length to ask for at run time.
TEST(SpirvBuffers, MismatchedAccessesAreRefused) {
  EXPECT_TRUE(test::failsToLower(ldsComputeShader("%raw = DclUav u32[] %ep 0 0 1 2 0\n%c0 = Constant u32 0",
    "%b = DescriptorLoad void %raw null\nBufferStore void %b %c0 null"), "Buffer store without a value"));
  EXPECT_TRUE(test::failsToLower(ldsComputeShader("%raw = DclUav u32x2[] %ep 0 0 1 1 0\n%c0 = Constant u32 0",
    "%b = DescriptorLoad void %raw null\n%v = BufferLoad u32x4 %b %c0"), "Buffer load of u32x4 from elements of u32x2"));
  EXPECT_TRUE(test::failsToLower(ldsComputeShader("%cb = DclCbv f32x4[4] %ep 0 0 1",
    "%c = DescriptorLoad void %cb null\n%n = BufferQuerySize u32 %c"), "which has no run-time size"));
}
