/*
 * Creates descriptor set and pipeline layouts from keys written by hand and checks what is
 * computed from them: descriptor placement, the push data remap table and the specialization-data
 * block. HeapLayouts also caches, so an equal key must return the same pointer, and several tests
 * rely on comparing pointers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "backend/pipelines/pipeline_layout.h"
#include "layout_fixture.h"

namespace vexa {
namespace {

using test::HeapLayouts;

uint32_t entry(uint32_t type, uint32_t stages, uint32_t count) {
  return VexaDescriptorSetLayoutKey::makeEntry(type, stages, count);
}

TEST(DescriptorSetLayoutTest, KeysCompareByTypeStagesAndCount) {
  VexaDescriptorSetLayoutKey a;
  a.add(entry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT, 2));
  VexaDescriptorSetLayoutKey b = a;
  EXPECT_TRUE(a.eq(b));
  EXPECT_EQ(a.hash(), b.hash());

  VexaDescriptorSetLayoutKey c;
  c.add(entry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT, 3));
  EXPECT_FALSE(a.eq(c));
  // A key without entries has a fixed hash.
  EXPECT_EQ(0x811c9dc5u, VexaDescriptorSetLayoutKey().hash());
}

TEST(DescriptorSetLayoutTest, HeapPlacesLargerDescriptorsFirst) {
  HeapLayouts layouts;
  VexaDescriptorSetLayoutKey key;
  key.add(entry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 0x10, 1));        // 32 bytes
  key.add(entry(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 0x10, 1)); // 16 bytes
  key.add(entry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 0x10, 1));       // 64 bytes
  key.add(entry(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 0x10, 1));  // no size on this device
  const VexaDescriptorSetLayout* layout = layouts.createDescriptorSetLayout(key);

  // Placements are looked up in the order of adding, but offsets follow size: the 64-byte buffer
  // sits at 0, the image at 64 and the texel buffer at 96, which ends at 112.
  EXPECT_EQ(64u, layout->getBindingPlacement(0).offset);
  EXPECT_EQ(96u, layout->getBindingPlacement(1).offset);
  EXPECT_EQ(0u, layout->getBindingPlacement(2).offset);
  // A descriptor without a size is marked by this type value and takes no memory.
  EXPECT_EQ(uint32_t(INT_MAX), layout->getBindingPlacement(3).type);
  EXPECT_EQ(128u, layout->getMemorySize());  // 112 rounded up to the set alignment
  EXPECT_EQ(VkDescriptorSetLayout(VK_NULL_HANDLE), layout->getSetLayout());
  EXPECT_EQ(layout, layouts.createDescriptorSetLayout(key));
}

// The mask bit and the array slot come from the same block index; a block stored without its bit
// would not match the mask.
VexaPipelineLayoutKey keyWithBlock(VexaPushDataBlock block) {
  VexaPipelineLayoutKey key;
  key.type = VexaPipelineLayoutType::Complete;
  key.stageMask = 0x11;
  key.blockMask = 1u << VexaBindingLayout::getPushDataBlockIndex(block.stages);
  key.blocks[VexaBindingLayout::getPushDataBlockIndex(block.stages)] = block;
  return key;
}

TEST(PipelineLayoutTest, RemapTableTakesMarkedDwordsFromResourceData) {
  struct Case {
    VexaPushDataBlock block;
    std::vector<VexaPushDataRemap> remap;
    bool readsStagePushData;
  };
  // A remap entry holds the source (0 for stage push data, 1 for resource data), the first source
  // dword, the destination dword and the count. Neighbouring dwords from one source share an
  // entry. Mask 0x6 picks the block's dwords 1 and 2, which are 5 and 6 of the push data since the
  // block starts at dword 4.
  const Case cases[] = {
      // Every dword is a resource word.
      {{0x11, 4, 0, 16, ~0ull}, {{1, 0, 0, 4}}, false},
      // Fragment block 5 at byte 16: the context keeps it at byte 192.
      {{0x10, 4, 16, 16, 0x6}, {{0, 48, 4, 1}, {1, 5, 5, 2}, {0, 51, 7, 1}}, true},
  };
  for (const Case& c : cases) {
    HeapLayouts layouts;
    const VexaPipelineLayout* layout = layouts.createPipelineLayout(keyWithBlock(c.block));
    EXPECT_EQ(c.remap, std::vector<VexaPushDataRemap>(layout->getRemapTable().begin(), layout->getRemapTable().end()));
    EXPECT_EQ(c.readsStagePushData, layout->readsStagePushData());
  }

  HeapLayouts layouts;
  const VexaPipelineLayout* layout = layouts.createPipelineLayout(keyWithBlock({0x10, 4, 16, 16, 0x6}));
  uint32_t stage[64] = {};
  uint32_t resources[16] = {};
  // The two sources get different number ranges, so every copied value shows where it came from.
  for (uint32_t i = 0; i < 64; i++)
    stage[i] = 100 + i;
  for (uint32_t i = 0; i < 16; i++)
    resources[i] = 200 + i;
  uint32_t pushData[8] = {};
  layout->remapPushData(pushData, stage, resources);
  // The first four dwords lie before the block and stay untouched. Then come stage dword 48 (148),
  // resource dwords 5 and 6 (205, 206) and stage dword 51 (151).
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 148, 205, 206, 151}), std::vector<uint32_t>(pushData, pushData + 8));
}

TEST(PipelineLayoutTest, EqualKeysShareOneLayout) {
  HeapLayouts layouts;
  VexaPipelineLayoutKey key = keyWithBlock({0x11, 4, 0, 16, 0});
  const VexaPipelineLayout* first = layouts.createPipelineLayout(key);
  EXPECT_EQ(first, layouts.createPipelineLayout(key));
  EXPECT_EQ(VK_PIPELINE_BIND_POINT_GRAPHICS, first->getBindPoint());

  VexaPipelineLayoutKey other = key;
  // The block size is part of the key, so this change alone makes a new layout.
  other.blocks[0].size = 32;
  EXPECT_NE(first, layouts.createPipelineLayout(other));

  VexaPipelineLayoutKey compute;
  compute.type = VexaPipelineLayoutType::Complete;
  compute.stageMask = VK_SHADER_STAGE_COMPUTE_BIT;
  const VexaPipelineLayout* computeLayout = layouts.createPipelineLayout(compute);
  EXPECT_EQ(VK_PIPELINE_BIND_POINT_COMPUTE, computeLayout->getBindPoint());
  EXPECT_EQ(0u, computeLayout->getSpecDataSize());
  // The first, the resized and the compute layout; the repeated request added none.
  EXPECT_EQ(3u, layouts.cache().pipelineLayoutCount());
}

TEST(PipelineLayoutTest, SpecDataBlockFillsItsWholeRegion) {
  HeapLayouts layouts;
  VexaPipelineLayoutKey key;
  key.type = VexaPipelineLayoutType::Independent;
  key.flags = VexaPipelineLayoutKey::SamplerSet;
  key.stageMask = 0x11;
  const VexaPipelineLayout* layout = layouts.createPipelineLayout(key);
  // Asserted before the write below, which fills this many bytes of a 160-byte buffer.
  ASSERT_EQ(128u, layout->getSpecDataSize());
  EXPECT_EQ(128u, layout->getDescriptorMemorySize());

  uint32_t values[20];
  for (uint32_t i = 0; i < 20; i++)
    values[i] = i + 1;
  unsigned char memory[160];
  // A filler other than zero shows whether the bytes behind the 80 bytes of values were really
  // cleared. From byte 128 on it must survive, which proves that the write stops at the region's
  // end.
  std::memset(memory, 0xcd, sizeof(memory));
  layout->writeSpecDataBlock(memory, values);
  EXPECT_EQ(0, std::memcmp(memory, values, sizeof(values)));
  for (uint32_t i = 80; i < 128; i++)
    ASSERT_EQ(0, memory[i]) << i;
  EXPECT_EQ(0xcd, memory[128]);

  // The sampler heap first, then the specialization-data buffer behind the set indices.
  ASSERT_EQ(2u, layout->getMappingCount());
  EXPECT_EQ(0u, layout->getMappings()[0].descriptorSet);
  EXPECT_EQ(4096u, layout->getMappings()[0].sourceData.constantOffset.heapOffset);
  EXPECT_EQ(3u, layout->getMappings()[1].descriptorSet);
  EXPECT_EQ(VK_DESCRIPTOR_MAPPING_SOURCE_RESOURCE_HEAP_DATA_EXT, layout->getMappings()[1].source);
}

}  // namespace
}  // namespace vexa
