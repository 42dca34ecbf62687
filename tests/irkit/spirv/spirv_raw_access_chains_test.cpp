/*
 * Lowers small compute shaders with raw access chains switched on and checks which SPIR-V their
 * buffer accesses become. Each test must lower successfully and pass the validator before
 * instruction patterns are compared. Raw and structured buffers get the NV chain with an explicit
 * stride, index and byte offset, while constant buffers and counters stay on ordinary chains.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::SpirvBuilder;
using irkit::test::SpirvLowering;
using irkit::test::ldsComputeShader;

namespace {

const SpirvBuilder::Options RawChains = { .rawAccessChains = true };

}

// The access is 8 bytes wide: the load states alignment 4 and keeps 4, while the store states 16
// and is cut down to 8.
TEST(SpirvRawAccessChains, RawBuffersAreAddressedByByteOffset) {
  SpirvLowering l(ldsComputeShader(R"(
    %raw = DclUav u32[] %ep 0 0 1 2 0
    %c0 = Constant u32 0
  )", R"(
    %b = DescriptorLoad void %raw null
    %i = CompositeExtract u32 %pair %c0
    %v = BufferLoad u32x2 %b %i 4
    BufferStore void %b %c0 %v 16
  )"), RawChains);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  auto capabilities = l.capabilities();
  EXPECT_NE(capabilities.end(), std::ranges::find(capabilities, uint32_t(spv::Capability::RawAccessChainsNV)));
  EXPECT_EQ(std::vector<std::string> { "SPV_NV_raw_access_chains" }, l.extensions());

  // Stride and index 0, the element index times 4 as the offset, checked
  // per component (1). NonPrivatePointer and Aligned (0x22 = 34), aligned
  // to the lowest bit of the stated alignment and the access size.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpIMul u32 %offset %i u32(4)
    OpRawAccessChainNV ptr(StorageBuffer,u32x2) %p %b u32(0) u32(0) %offset 1
    OpLoad u32x2 %v %p 34 4
    OpRawAccessChainNV ptr(StorageBuffer,u32x2) %q %b u32(0) u32(0) u32(0) 1
    OpStore %q %v 34 8
  )"));
}

// The address (%i, 1) selects member 1 of record %i, so the offset is the constant 4 and no
// multiplication is emitted.
TEST(SpirvRawAccessChains, StructuredBuffersAreAddressedByElementAndOffset) {
  SpirvLowering l(ldsComputeShader(R"(
    %records = DclSrv {u32,f32x2}[] %ep 0 0 1 1
    %grid = DclSrv u32[4][] %ep 0 1 1 1
    %c0 = Constant u32 0
    %c1 = Constant u32 1
  )", R"(
    %r = DescriptorLoad void %records null
    %g = DescriptorLoad void %grid null
    %i = CompositeExtract u32 %pair %c0
    %member = CompositeConstruct u32x2 %i %c1
    %weights = BufferLoad f32x2 %r %member
    %cell = BufferLoad u32 %g %pair
  )"), RawChains);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Records are 12 bytes with member 1 at 4; grid rows are 16 bytes of
  // 4-byte cells. Checked per element (2).
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpRawAccessChainNV ptr(StorageBuffer,f32x2) %p %r u32(12) %i u32(4) 2
    OpLoad f32x2 %weights %p 2 8
  )"));
  // The two-component address is split into row and column: (2, 3) reaches byte 2 * 16 + 3 * 4 =
  // 44.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpCompositeExtract u32 %row %pair 0
    OpCompositeExtract u32 %column %pair 1
    OpIMul u32 %offset %column u32(4)
    OpRawAccessChainNV ptr(StorageBuffer,u32) %q %g u32(16) %row %offset 2
    OpLoad u32 %cell %q 2 4
  )"));
}

TEST(SpirvRawAccessChains, ConstantBuffersAndCountersKeepOrdinaryChains) {
  SpirvLowering l(ldsComputeShader(R"(
    %cb = DclCbv f32x4[4] %ep 0 0 1
    %raw = DclUav u32[] %ep 0 0 1 2 0
    %ctr = DclUavCounter u32 %ep %raw
    %c1 = Constant u32 1
  )", R"(
    %c = DescriptorLoad void %cb null
    %k = DescriptorLoad void %ctr null
    %row = BufferLoad f32x4 %c %c1
    %slot = CounterAtomic u32 %k 13
  )"), RawChains);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The raw buffer is declared but only its counter is accessed, so the option alone must not
  // bring in the instruction or its extension.
  EXPECT_TRUE(l.find(spv::Op::OpRawAccessChainNV).empty());
  EXPECT_TRUE(l.extensions().empty());
}
