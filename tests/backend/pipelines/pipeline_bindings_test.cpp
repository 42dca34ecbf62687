/*
 * Builds VexaPipelineBindings from binding layouts written by hand and checks how shader bindings
 * become descriptor sets, push data and heap mappings. A test fills a VexaBindingLayout, hands it
 * to the VexaPipelineBindings constructor together with a HeapLayouts, then reads the result for
 * the Independent or the Complete kind. The mapping runs in the constructor, so a layout that
 * cannot be mapped throws there. Library support is a switch on HeapLayouts and is set before the
 * bindings are built.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/pipelines/pipeline_bindings.h"
#include "layout_fixture.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::HeapLayouts;

// The bits are 0x1 and 0x10, so both stages together give the 0x11 that some tests write as a
// plain number.
constexpr uint8_t Vertex = VK_SHADER_STAGE_VERTEX_BIT;
constexpr uint8_t Fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr uint8_t PushReached = 0x4;

// Flags, push offset and resource index keep their defaults here; a test that needs them sets them
// on the result.
VexaShaderBinding binding(uint8_t type, uint8_t stages, uint8_t set, uint16_t number, uint8_t arraySize = 1) {
  VexaShaderBinding result;
  result.descriptorType = type;
  result.stages = stages;
  result.set = set;
  result.binding = number;
  result.arraySize = arraySize;
  result.access = VK_ACCESS_SHADER_READ_BIT;
  return result;
}

// Set and binding stay 0, because the push offset is what tells these bindings apart. A test that
// also needs distinct binding numbers writes them afterwards.
VexaShaderBinding pushReached(uint8_t type, uint8_t stages, uint16_t pushOffset, uint8_t arraySize = 1) {
  VexaShaderBinding result = binding(type, stages, 0, 0, arraySize);
  result.flags = PushReached;
  result.pushOffset = pushOffset;
  return result;
}

// A vertex shader with a uniform buffer and a fragment shader with a
// sampled image, both reading their specialization data at set 3, binding 0.
VexaBindingLayout vertexAndFragmentLayout() {
  VexaBindingLayout layout(Vertex | Fragment);
  VexaShaderBinding bindings[] = {binding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, Vertex, 0, 0),
                                  binding(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, Fragment, 0, 1)};
  bindings[0].flags = 0x1;
  layout.addBindings(2, bindings);
  // Set 3, binding 0 is entered once per stage. The stage is part of the lookup key, so the two
  // entries do not collide.
  layout.addSpecDataEntry({Vertex, 3, 0});
  layout.addSpecDataEntry({Fragment, 3, 0});
  return layout;
}

// A complete layout needs a whole pipeline: 0x11 and the compute stage 0x20 get one, a lone vertex
// stage 0x01 does not. An independent layout needs library support and graphics stages, so compute
// goes without even when libraries are on.
TEST(PipelineBindingsTest, LayoutKindsByStagesAndLibrarySupport) {
  struct Case {
    uint32_t stages;
    bool libraries;
    bool independent;
    bool complete;
  };
  for (Case c : {Case{0x11, true, true, true}, Case{0x11, false, false, true}, Case{0x01, true, true, false},
                 Case{0x20, true, false, true}}) {
    HeapLayouts layouts;
    layouts.info().graphicsPipelineLibrary = c.libraries;
    VexaPipelineBindings bindings(layouts, VexaBindingLayout(c.stages));
    // The mask is streamed so that a failure names its case, in decimal: 17 stands for 0x11.
    EXPECT_EQ(c.independent, bindings.getPipelineLayout(VexaLayoutKind::Independent) != nullptr) << c.stages;
    EXPECT_EQ(c.complete, bindings.getPipelineLayout(VexaLayoutKind::Complete) != nullptr) << c.stages;
  }
}

// In the independent scheme the descriptor's class picks the set, whatever set the shader names.
// Both resources say set 0, yet the image lands in set 1 and the uniform buffer in set 2, with
// specialization data in set 3. Separately built halves of a pipeline agree on their sets this
// way.
TEST(PipelineBindingsTest, IndependentSetsFollowTheFixedScheme) {
  HeapLayouts layouts;
  layouts.info().graphicsPipelineLibrary = true;
  VexaPipelineBindings bindings(layouts, vertexAndFragmentLayout());
  const VexaBindingMap& map = bindings.getBindingMap(VexaLayoutKind::Independent);

  // The lookup returns null for an unknown key, so the pointer is asserted before it is read.
  ASSERT_NE(nullptr, map.findBinding({Vertex, 0, 0}));
  EXPECT_EQ(2u, map.findBinding({Vertex, 0, 0})->set);
  EXPECT_EQ(1u, map.findBinding({Fragment, 0, 1})->set);
  for (uint8_t stage : {Vertex, Fragment}) {
    const VexaBindingKey* specData = map.findBinding({stage, 3, 0});
    ASSERT_NE(nullptr, specData);
    EXPECT_EQ(3u, specData->set);
    EXPECT_EQ(0u, specData->binding);
  }
  // Set 0, binding 0 exists for the vertex stage alone; asking with the fragment stage must not
  // find it.
  EXPECT_EQ(nullptr, map.findBinding({Fragment, 0, 0}));

  // Without samplers the complete layout needs no sampler set: the view
  // class takes set 0 and the constant buffers set 1.
  const VexaBindingMap& complete = bindings.getBindingMap(VexaLayoutKind::Complete);
  EXPECT_EQ(1u, complete.findBinding({Vertex, 0, 0})->set);
  EXPECT_EQ(0u, complete.findBinding({Fragment, 0, 1})->set);
}

// Vulkan treats pipeline layouts as compatible only if their push constant ranges are identical.
// The vertex side uses 16 bytes and the fragment side 8 shared bytes plus 24 from offset 32, yet
// both must declare one and the same range.
TEST(PipelineBindingsTest, EveryIndependentLayoutDeclaresTheSamePushRange) {
  HeapLayouts layouts;
  layouts.info().graphicsPipelineLibrary = true;
  VexaBindingLayout vertexSide(Vertex);
  vertexSide.addPushData({Vertex, 4, 0, 16, 0});
  VexaBindingLayout fragmentSide(Fragment);
  fragmentSide.addPushData({0x1f, 4, 0, 8, 0});
  fragmentSide.addPushData({Fragment, 4, 32, 24, 0});

  VexaPipelineBindings vertex(layouts, vertexSide);
  VexaPipelineBindings fragment(layouts, fragmentSide);
  const VexaPushDataBlock& a = vertex.getPipelineLayout(VexaLayoutKind::Independent)->getPushData();
  const VexaPushDataBlock& b = fragment.getPipelineLayout(VexaLayoutKind::Independent)->getPushData();
  EXPECT_EQ(a.stages, b.stages);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.size, b.size);
  // Heap model: two set indices and the specialization-data word lead the range.
  EXPECT_EQ(16u + 32u + 4u * 40u + 48u, uint32_t(a.offset) + a.size);
}

// One array binding of four images becomes four bindings of size 1. Resource indices count up from
// the array's first, here 8 to 11, while the array index runs from 0 to 3.
TEST(PipelineBindingsTest, ArraysExpandIntoSingleDescriptors) {
  HeapLayouts layouts;
  VexaBindingLayout layout(Vertex | Fragment);
  VexaShaderBinding textures = binding(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, Fragment, 1, 0, 4);
  textures.resourceIndex = 8;
  layout.addBindings(1, &textures);
  VexaPipelineBindings bindings(layouts, layout);

  const auto& list = bindings.getLayoutBindings(VexaLayoutKind::Complete).setBindings[0];
  ASSERT_EQ(4u, list.size());
  for (uint32_t j = 0; j < 4; j++) {
    EXPECT_EQ(8u + j, list[j].resourceIndex);
    EXPECT_EQ(j, list[j].arrayIndex);
    EXPECT_EQ(1u, list[j].arraySize);
  }
  // Stage bindings are looked up by the bit number of the stage: fragment is 0x10, which is bit 4.
  EXPECT_EQ(4u, bindings.getStageBindings(4).size());
  EXPECT_EQ(4u, bindings.getDescriptorCount());
  // This is the fragment shader's pipeline stage bit. The layout names the vertex stage too, but
  // without bindings it adds nothing to the mask.
  EXPECT_EQ(0x80u, bindings.getPipelineStageMask());
}

// A buffer address takes 8 bytes, so an array of two at offset 16 reads its addresses at 16 and
// 24, both inside the 32-byte shared block.
TEST(PipelineBindingsTest, PushReachedBuffersGetAnAddressEach) {
  HeapLayouts layouts;
  VexaBindingLayout layout(Vertex | Fragment);
  layout.addPushData({0x1f, 8, 0, 32, 0});
  VexaShaderBinding buffers = pushReached(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, Vertex, 16, 2);
  layout.addBindings(1, &buffers);
  VexaPipelineBindings bindings(layouts, layout);

  const VexaLayoutBindings& complete = bindings.getLayoutBindings(VexaLayoutKind::Complete);
  ASSERT_EQ(2u, complete.pushAddresses.size());
  EXPECT_EQ(16u, complete.pushAddresses[0].pushOffset);
  EXPECT_EQ(24u, complete.pushAddresses[1].pushOffset);
  EXPECT_EQ(15u, complete.pushAddresses[0].set);
  EXPECT_EQ(2u, complete.layout->getMappingCount());

  // The block belongs to the graphics stages 0x1f. Compute, 0x20, gets the marker value for the
  // same offset instead of an error.
  EXPECT_EQ(VexaBindingLookup::NoPushDataOffset, complete.bindingMap.findPushDataOffset(0x20, 16));
}

TEST(PipelineBindingsTest, UnmappableBindingsThrow) {
  struct Case {
    const char* message;
    VexaBindingLayout layout;
  };
  VexaBindingLayout samplerInSet(Vertex | Fragment);
  VexaShaderBinding sampler = binding(VK_DESCRIPTOR_TYPE_SAMPLER, Fragment, 0, 0);
  samplerInSet.addBindings(1, &sampler);

  VexaBindingLayout combined(Vertex | Fragment);
  VexaShaderBinding combinedSampler = binding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, Fragment, 0, 0);
  combined.addBindings(1, &combinedSampler);

  // The block covers bytes 0 to 3, so a sampler index at byte 7 belongs to no block.
  VexaBindingLayout outsideBlocks(Vertex | Fragment);
  outsideBlocks.addPushData({Fragment, 4, 0, 4, 0});
  VexaShaderBinding lost = pushReached(VK_DESCRIPTOR_TYPE_SAMPLER, Fragment, 7);
  outsideBlocks.addBindings(1, &lost);

  // The 33rd address would not fit the layout key.
  VexaBindingLayout manyAddresses(Vertex | Fragment);
  // 256 bytes hold exactly 32 addresses. The 33rd binding wraps to offset 0, as 8 * (32 % 32) is
  // 0, so it stays inside the block and the count alone causes the error.
  manyAddresses.addPushData({Vertex, 8, 0, 256, 0});
  for (uint16_t i = 0; i < 33; i++) {
    VexaShaderBinding address = pushReached(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, Vertex, uint16_t(8 * (i % 32)));
    // Without its own binding number the last entry would equal the first one.
    address.binding = i;
    manyAddresses.addBindings(1, &address);
  }

  const Case cases[] = {
      {"Sampler descriptor without push index found", samplerInSet},
      {"Combined image/sampler descriptors not supported", combined},
      {"No push data mapping found for offset 7", outsideBlocks},
      {"More than 32 buffers reached through push data", manyAddresses},
  };
  for (const Case& c : cases) {
    HeapLayouts layouts;
    try {
      VexaPipelineBindings bindings(layouts, c.layout);
      // Reached when the constructor did not throw. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const VexaError& error) {
      EXPECT_EQ(c.message, error.message());
    }
  }
}

// The fixed-function fragment shader of the Glide front end: a shared
// block, its own 76 bytes from offset 32 ending with three sampler indices.
VexaBindingLayout fixedFunctionShaders() {
  VexaBindingLayout layout(Vertex | Fragment);
  layout.addPushData({0x1f, 4, 0, 24, 0});
  // Bits 17 and 18 mark dwords of this block as resource words. Dword 17 starts at 32 + 17 * 4 =
  // 100, so the two cover bytes 100 to 107, where the sampler indices lie.
  layout.addPushData({Fragment, 4, 32, 76, (1ull << 17) | (1ull << 18)});
  VexaShaderBinding bindings[5] = {binding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, Fragment, 2, 2),
                                   binding(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, Fragment, 1, 0, 3)};
  bindings[0].flags = 0x1;
  for (uint16_t i = 0; i < 3; i++)
    bindings[2 + i] = pushReached(VK_DESCRIPTOR_TYPE_SAMPLER, Fragment, uint16_t(100 + 2 * i));
  layout.addBindings(5, bindings);
  layout.addSamplerHeapEntry({Fragment, 0, 0});
  layout.addSpecDataEntry({Vertex, 3, 0});
  layout.addSpecDataEntry({Fragment, 3, 0});
  return layout;
}

TEST(PipelineBindingsTest, FixedFunctionPushDataStaysInsideItsRange) {
  for (bool libraries : {false, true}) {
    HeapLayouts layouts;
    layouts.info().graphicsPipelineLibrary = libraries;
    VexaPipelineBindings bindings(layouts, fixedFunctionShaders());

    // Its block outgrows the 48-byte fragment slot of the independent scheme.
    EXPECT_EQ(nullptr, bindings.getPipelineLayout(VexaLayoutKind::Independent));

    const VexaLayoutBindings& complete = bindings.getLayoutBindings(VexaLayoutKind::Complete);
    const VexaPushDataBlock& range = complete.layout->getPushData();
    // Stops here on a wrong count, since the loop below would pass on an empty list without
    // checking anything.
    ASSERT_EQ(3u, complete.samplerIndices.size());
    for (const VexaShaderBinding& sampler : complete.samplerIndices) {
      EXPECT_GE(sampler.pushOffset, range.offset);
      // A sampler index is two bytes wide, and its last byte has to lie inside the range as well.
      EXPECT_LE(sampler.pushOffset + 2u, uint32_t(range.offset) + range.size);
    }
    for (const VexaPushDataMapping& mapping : complete.bindingMap.getPushDataMappings()) {
      EXPECT_GE(mapping.destination, range.offset);
      EXPECT_LE(mapping.destination + mapping.source.size, uint32_t(range.offset) + range.size);
    }
    // The sampler heap takes set 0 here and moves the images up to set 1. Without samplers the
    // images would start at set 0.
    EXPECT_EQ(0u, complete.bindingMap.findBinding({Fragment, 0, 0})->set);
    EXPECT_EQ(1u, complete.bindingMap.findBinding({Fragment, 1, 0})->set);
  }
}

}  // namespace
}  // namespace vexa
