#include "backend/memory/descriptor_set_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "backend/memory/resource_fixture.h"
#include "util/error.h"
#include "vulkan/vulkan_handle.h"

namespace vexa {
namespace {

// The legacy set pool on a legacy-model lavapipe device with the
// validation layer on; the spy counts its Vulkan calls and makes them fail.
class DescriptorSetPoolTest : public test::LavapipeResourceFixture {
protected:
  DescriptorSetPoolTest() { m_options = "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False"; }

  void SetUp() override {
    LavapipeResourceFixture::SetUp();
    spy().wrap<&F::vkCreateDescriptorPool>();
    spy().wrap<&F::vkDestroyDescriptorPool>();
    spy().wrap<&F::vkResetDescriptorPool>();
    spy().wrap<&F::vkAllocateDescriptorSets>();

    VexaDescriptorSetLayoutKey key;
    key.add(VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT, 1));
    m_setLayout = device().objects().pipelineManager.createDescriptorSetLayout(key);
    m_layout = m_setLayout->getSetLayout();
    m_pool = new VexaDescriptorSetPool(spy().functions(), m_statistics);
    // The device's own sampler set is made; counts start with this pool.
    spy().resetCounts();
  }

  void TearDown() override {
    m_pool = nullptr;
    LavapipeResourceFixture::TearDown();
  }

  // The pool the last allocation went to.
  VkDescriptorPool lastPool() {
    return spy().lastInfo<&F::vkAllocateDescriptorSets>().at(0).descriptorPool;
  }

  // The current pool refuses the next set, as a full one does.
  void fillCurrentPool() { spy().fail<&F::vkAllocateDescriptorSets>(VK_ERROR_OUT_OF_POOL_MEMORY, 1); }

  uint64_t poolsCounted() { return m_statistics.get(VexaStatCounter::DescriptorPools); }

  VexaDeviceStatistics m_statistics;
  // The pipeline manager's, alive as long as the device.
  const VexaDescriptorSetLayout* m_setLayout = nullptr;
  VkDescriptorSetLayout m_layout = VK_NULL_HANDLE;
  Rc<VexaDescriptorSetPool> m_pool;
};

TEST_F(DescriptorSetPoolTest, FirstSetMakesTheFirstPool) {
  EXPECT_EQ(0u, m_pool->poolCount());
  EXPECT_NE(VK_NULL_HANDLE, m_pool->allocSet(1, m_layout));
  EXPECT_NE(VK_NULL_HANDLE, m_pool->allocSet(1, m_layout));
  EXPECT_EQ(1u, m_pool->poolCount());
  EXPECT_EQ(1u, poolsCounted());

  const VkDescriptorPoolCreateInfo info = spy().lastInfo<&F::vkCreateDescriptorPool>().at(0);
  EXPECT_EQ(0u, info.flags);
  EXPECT_EQ(1024u, info.maxSets);
  ASSERT_EQ(7u, info.poolSizeCount);

  VexaStatCounterSet counters;
  m_pool->collectStats(counters);
  m_pool->collectStats(counters);
  EXPECT_EQ(2u, counters.get(VexaStatCounter::DescriptorSets));
}

TEST_F(DescriptorSetPoolTest, FullPoolRetiresWithItsLastUserUntilThatUserIsDone) {
  m_pool->allocSet(5, m_layout);
  m_pool->allocSet(7, m_layout);
  const VkDescriptorPool first = lastPool();
  fillCurrentPool();
  m_pool->allocSet(8, m_layout);
  const VkDescriptorPool second = lastPool();
  EXPECT_NE(first, second);
  EXPECT_EQ(2u, poolsCounted());

  m_pool->recyclePools(6);
  EXPECT_EQ(0u, spy().calls<&F::vkResetDescriptorPool>());
  // The current pool is never reset, whatever its last user.
  m_pool->recyclePools(100);
  EXPECT_EQ(1u, spy().calls<&F::vkResetDescriptorPool>());

  // The reset pool comes first in the list: the next full pool hands over
  // to it rather than to a new one.
  fillCurrentPool();
  m_pool->allocSet(9, m_layout);
  EXPECT_EQ(first, lastPool());
  EXPECT_EQ(2u, m_pool->poolCount());
  m_pool->recyclePools(8);
  EXPECT_EQ(2u, spy().calls<&F::vkResetDescriptorPool>());
  m_pool->recyclePools(8);
  EXPECT_EQ(2u, spy().calls<&F::vkResetDescriptorPool>());
}

// lavapipe hands out sets beyond a pool's maxSets, so a pool that waited
// for a refusal was never retired and never reset: it grew without end.
TEST_F(DescriptorSetPoolTest, PoolIsFullAtItsSetCountWhateverTheDriverSays) {
  for (uint32_t i = 0; i < VexaDescriptorSetPool::MaxSetsPerPool; i++)
    ASSERT_NE(VK_NULL_HANDLE, m_pool->allocSet(1, m_layout)) << i;
  EXPECT_EQ(1u, m_pool->poolCount());
  const VkDescriptorPool first = lastPool();
  m_pool->allocSet(2, m_layout);
  EXPECT_EQ(2u, m_pool->poolCount());
  m_pool->recyclePools(1);
  EXPECT_EQ(1u, spy().calls<&F::vkResetDescriptorPool>());

  // The reset pool takes its full count again before the next one is made.
  for (uint32_t i = 1; i < VexaDescriptorSetPool::MaxSetsPerPool; i++)
    m_pool->allocSet(2, m_layout);
  m_pool->allocSet(3, m_layout);
  EXPECT_EQ(first, lastPool());
  EXPECT_EQ(2u, m_pool->poolCount());
}

TEST_F(DescriptorSetPoolTest, RecyclesAtTheLastUsersTrackingNumberNotBefore) {
  m_pool->allocSet(41, m_layout);
  fillCurrentPool();
  m_pool->allocSet(42, m_layout);
  m_pool->recyclePools(40);
  EXPECT_EQ(0u, spy().calls<&F::vkResetDescriptorPool>());
  m_pool->recyclePools(41);
  EXPECT_EQ(1u, spy().calls<&F::vkResetDescriptorPool>());
}

TEST_F(DescriptorSetPoolTest, FreshPoolFailingTooThrowsAndStaysCurrent) {
  m_pool->allocSet(1, m_layout);
  spy().fail<&F::vkAllocateDescriptorSets>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 2);
  try {
    m_pool->allocSet(2, m_layout);
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed to allocate descriptor set: VK_ERROR_OUT_OF_DEVICE_MEMORY", e.message());
  }
  const VkDescriptorPool second = lastPool();
  m_pool->allocSet(3, m_layout);
  EXPECT_EQ(second, lastPool());
  EXPECT_EQ(2u, m_pool->poolCount());
}

TEST_F(DescriptorSetPoolTest, RefusedPoolLeavesNoEntryBehind) {
  spy().fail<&F::vkCreateDescriptorPool>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  try {
    m_pool->allocSet(1, m_layout);
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed create descriptor pool: VK_ERROR_OUT_OF_HOST_MEMORY", e.message());
  }
  EXPECT_EQ(0u, m_pool->poolCount());
  EXPECT_EQ(0u, poolsCounted());
  m_pool->recyclePools(~0ull);
  EXPECT_NE(VK_NULL_HANDLE, m_pool->allocSet(2, m_layout));
  EXPECT_EQ(1u, m_pool->poolCount());
}

TEST_F(DescriptorSetPoolTest, ManyPoolsKeepTheirOrderAndAllGoAtTheEnd) {
  m_pool->allocSet(1, m_layout);
  const VkDescriptorPool first = lastPool();
  for (uint64_t user = 2; user <= 65; user++) {
    fillCurrentPool();
    m_pool->allocSet(user, m_layout);
  }
  EXPECT_EQ(65u, m_pool->poolCount());
  m_pool->recyclePools(64);
  EXPECT_EQ(64u, spy().calls<&F::vkResetDescriptorPool>());
  fillCurrentPool();
  m_pool->allocSet(66, m_layout);
  EXPECT_EQ(first, lastPool());

  m_pool = nullptr;
  EXPECT_EQ(65u, spy().calls<&F::vkDestroyDescriptorPool>());
  EXPECT_EQ(0u, poolsCounted());
}

TEST_F(DescriptorSetPoolTest, SetMaskFillsOnlyItsSets) {
  VexaPipelineLayoutKey key;
  key.type = VexaPipelineLayoutType::BuiltIn;
  key.stageMask = VK_SHADER_STAGE_COMPUTE_BIT;
  key.setCount = 2;
  key.setLayouts[0] = key.setLayouts[1] = m_setLayout;
  const VexaPipelineLayout& layout = *device().objects().pipelineManager.createPipelineLayout(key);

  // Bits past the layout's two resource sets reach nothing.
  const VkDescriptorSet untouched = handleFromValue<VkDescriptorSet>(0x5e7);
  VkDescriptorSet sets[4] = {untouched, untouched, untouched, untouched};
  m_pool->allocSets(3, layout, 0b1010, sets);
  EXPECT_EQ(untouched, sets[0]);
  EXPECT_NE(untouched, sets[1]);
  EXPECT_NE(VK_NULL_HANDLE, sets[1]);
  EXPECT_EQ(untouched, sets[2]);
  EXPECT_EQ(untouched, sets[3]);
  EXPECT_EQ(1u, spy().calls<&F::vkAllocateDescriptorSets>());

  m_pool->allocSets(3, layout, 0b11, sets);
  EXPECT_NE(untouched, sets[0]);
  EXPECT_NE(sets[0], sets[1]);
  EXPECT_EQ(3u, spy().calls<&F::vkAllocateDescriptorSets>());
}

}  // namespace
}  // namespace vexa
