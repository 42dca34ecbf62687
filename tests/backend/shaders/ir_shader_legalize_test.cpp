/*
 * Checks how a shader's create info is translated into the options of the legalization passes.
 * Nothing is compiled: each test fills the info, converts it and reads the returned struct. The
 * first test pins the values with all flags clear, which is the baseline for the later ones that
 * set flag bits or the buffer threshold. Related options are compared as one vector, so a failure
 * prints the whole group.
 */
#include <gtest/gtest.h>

#include "backend/shaders/ir_shader_legalize.h"

namespace vexa {
namespace {

// Leaves spirvFlags at its default, which is why the descriptor phi test builds its own create
// info.
irkit::ir::LegalizationOptions optionsFor(uint32_t flags, uint32_t threshold = 0) {
  VexaIrShaderCreateInfo info;
  info.flags = flags;
  info.bufferLoweringThreshold = threshold;
  return makeLegalizationOptions(info);
}

TEST(IrShaderLegalize, FixedOptionsWithAllFlagsClear) {
  const irkit::ir::LegalizationOptions o = optionsFor(0);
  EXPECT_EQ(1, o.scratch.boundsCheck);
  EXPECT_EQ(1, o.scratch.cbvArraysToFunctions);
  EXPECT_EQ(1, o.scratch.promoteConstantIndexed);
  EXPECT_EQ(1, o.scratch.promoteDynamicIndexed);
  EXPECT_EQ(8u, o.scratch.maxScratchSizeDynamicLoads);
  EXPECT_EQ(2u, o.scratch.maxScratchSizeDynamicStores);
  EXPECT_EQ(4u, o.scratch.maxConstantSizeDynamicLoads);

  const auto& a = o.arithmetic;
  // Positions follow the member list below. With all flags clear, dotProductHelpers, msadHelper,
  // legacyFloatHelpers and reserved are 1 and the other five are 0.
  EXPECT_EQ((std::vector<int>{1, 0, 1, 1, 1, 0, 0, 0, 0}),
            (std::vector<int>{a.dotProductHelpers, a.sinCosHelper, a.msadHelper, a.legacyFloatHelpers, a.reserved,
                              a.f32toF16Helper, a.convertFtoIHelpers, a.gsVertexCountConstant, a.convertItoFHelpers}));
  EXPECT_FALSE(o.minPrecision.enableFloat16);
  EXPECT_FALSE(o.minPrecision.enableInt16);

  const auto& r = o.resourceType;
  EXPECT_EQ((std::vector<bool>{true, false, false, true, true}),
            (std::vector<bool>{r.keepAccessTypes, r.flattenLds, r.flattenScratch, r.packConstantBuffers,
                               r.splitStructuredBuffers}));
  EXPECT_TRUE(o.scalarize.keepPackedVectors);
  EXPECT_EQ((std::vector<int>{0, 1, 0, 0}),
            (std::vector<int>{o.sync.useWorkgroupUavScope, o.sync.lowerRasterizerOrderedViews,
                              o.sync.insertLdsBarriers, o.sync.insertUavBarriers}));
  EXPECT_EQ(1, o.cse.allowDescriptorLoad);
  EXPECT_EQ((std::vector<int>{1, 0, 1}),
            (std::vector<int>{o.derivative.hoistDerivativeChains, o.derivative.hoistSampleChains,
                              o.derivative.hoistDescriptorLoads}));
  EXPECT_EQ(0, o.descriptorPhi.enabled);
}

TEST(IrShaderLegalize, SpirvFlagBit20EnablesDescriptorPhis) {
  VexaIrShaderCreateInfo info;
  info.spirvFlags = 1u << 20;
  EXPECT_EQ(1, makeLegalizationOptions(info).descriptorPhi.enabled);
  // Sets every bit except 20, so the option must depend on that bit alone and not on a neighbour.
  info.spirvFlags = ~(1u << 20);
  EXPECT_EQ(0, makeLegalizationOptions(info).descriptorPhi.enabled);
}

TEST(IrShaderLegalize, FlagBitsReachTheirOptions) {
  // These bits belong to flags, a separate word from the spirvFlags used above.
  const uint32_t bits = 0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400;
  const irkit::ir::LegalizationOptions o = optionsFor(bits);
  const auto& a = o.arithmetic;
  // Against the baseline, sinCosHelper, f32toF16Helper, convertFtoIHelpers and convertItoFHelpers
  // change from 0 to 1. gsVertexCountConstant stays 0, so none of these bits controls it.
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1, 1, 0, 1}),
            (std::vector<int>{a.dotProductHelpers, a.sinCosHelper, a.msadHelper, a.legacyFloatHelpers, a.reserved,
                              a.f32toF16Helper, a.convertFtoIHelpers, a.gsVertexCountConstant, a.convertItoFHelpers}));
  EXPECT_TRUE(o.minPrecision.enableFloat16);
  EXPECT_TRUE(o.minPrecision.enableInt16);
  EXPECT_TRUE(o.bufferKind.fixedFormatForLoadedUavs);
  EXPECT_EQ(1, o.sync.insertLdsBarriers);
  EXPECT_EQ(1, o.sync.insertUavBarriers);

  // Each bit alone moves only its own option.
  EXPECT_EQ(1, optionsFor(0x200).arithmetic.sinCosHelper);
  EXPECT_EQ(0, optionsFor(0x200).arithmetic.f32toF16Helper);
  EXPECT_EQ(1, optionsFor(0x400).arithmetic.f32toF16Helper);
  EXPECT_EQ(1, optionsFor(0x100).arithmetic.convertFtoIHelpers);
  EXPECT_EQ(1, optionsFor(0x80).arithmetic.convertItoFHelpers);
  EXPECT_EQ(1, optionsFor(0x1).sync.insertLdsBarriers);
  // Bit 0x1 inserts LDS barriers but no UAV barriers, so the UAV barriers seen above come from
  // another bit of the mask.
  EXPECT_EQ(0, optionsFor(0x1).sync.insertUavBarriers);
}

TEST(IrShaderLegalize, BufferLoweringThresholdPicksTheBufferKinds) {
  struct Case {
    uint32_t threshold;
    bool rawToTyped;
    bool structuredToTyped;
    bool typedUavToRaw;
  };
  // The three values straddle the switching points. At 4 neither kind becomes typed and typed UAVs
  // turn raw; at 5 structured buffers become typed and typed UAVs stay; at 17 raw buffers become
  // typed as well.
  for (const Case& c : {Case{4, false, false, true}, Case{5, false, true, false}, Case{17, true, true, false}}) {
    const irkit::ir::LegalizationOptions o = optionsFor(0, c.threshold);
    EXPECT_EQ(c.rawToTyped, o.bufferKind.rawToTyped) << c.threshold;
    EXPECT_EQ(c.structuredToTyped, o.bufferKind.structuredToTyped) << c.threshold;
    EXPECT_TRUE(o.bufferKind.sparseFeedbackToTyped) << c.threshold;
    EXPECT_EQ(c.typedUavToRaw, o.bufferKind.typedUavToRaw) << c.threshold;
    EXPECT_FALSE(o.bufferKind.fixedFormatForLoadedUavs) << c.threshold;
    // The threshold is also passed through unchanged as the structure alignment, even for a value
    // such as 5 that is no power of two.
    EXPECT_EQ(c.threshold, o.bufferKind.structureAlignment);
  }
}

}  // namespace
}  // namespace vexa
