#include "backend/memory/sampler_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "backend/memory/resource_fixture.h"
#include "backend/memory/tracked_object_list.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {
namespace {

using K = VexaSamplerKey;

// A key of its own for every n below 4096: nearest filtering, and n as the
// minimum LOD.
K keyNumber(uint32_t n) {
  K key;
  key.set<K::MinLod>(1, n);
  key.set<K::MaxLod>(1, 0xFFF);
  return key;
}

// The sampler pool on lavapipe with the validation layer on, in the binding
// model lavapipe gets by default (descriptor buffers), its Vulkan calls
// counted by the spy.
class SamplerPoolTest : public test::LavapipeResourceFixture {
protected:
  void SetUp() override {
    LavapipeResourceFixture::SetUp();
    spy().wrap<&F::vkGetDescriptorEXT>();
    spy().wrap<&F::vkUpdateDescriptorSets>();
    spy().wrap<&F::vkCreateDescriptorPool>();
    // The device's own pool is made; counts start with the pool under test.
    spy().resetCounts();
  }

  void TearDown() override {
    m_pool.reset();
    LavapipeResourceFixture::TearDown();
  }

  // The device's own facts, calls through the spy, buffers from the device.
  VexaSamplerDeviceInfo deviceInfo() { return device().objects().samplerPool.deviceInfo(); }

  VexaSamplerPool& pool() {
    if (!m_pool)
      m_pool = std::make_unique<VexaSamplerPool>(deviceInfo());
    return *m_pool;
  }

  uint32_t samplersMade() { return spy().calls<&F::vkCreateSampler>(); }

  // The log from here on; for tests that expect error lines.
  void forgetLog() { m_log = test::LogWatch(); }

  std::unique_ptr<VexaSamplerPool> m_pool;
};

TEST_F(SamplerPoolTest, DefaultSamplerLivesInSlotZero) {
  Rc<VexaSampler> sampler = pool().createSampler(K::defaultKey());
  EXPECT_EQ(0u, sampler->descriptor().index);
  EXPECT_NE(VK_NULL_HANDLE, sampler->descriptor().sampler);
  EXPECT_EQ(0x00009207u, sampler->key().words[0]);
  EXPECT_EQ(0x00FFF000u, sampler->key().words[1]);
  EXPECT_EQ(1u, samplersMade());
  EXPECT_EQ(1u, pool().liveCount());

  const VkSamplerCreateInfo info = spy().lastInfo<&F::vkCreateSampler>()[0];
  EXPECT_EQ(VK_FILTER_LINEAR, info.minFilter);
  EXPECT_EQ(VK_SAMPLER_MIPMAP_MODE_LINEAR, info.mipmapMode);
  EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, info.addressModeW);
  EXPECT_EQ(15.99609375f, info.maxLod);
}

TEST_F(SamplerPoolTest, BorderWordsOfAnUnusedBorderFindTheSameSampler) {
  K key = keyNumber(1);
  Rc<VexaSampler> first = pool().createSampler(key);
  key.words[4] = 0x3F800000u;
  key.words[7] = 0x12345678u;
  Rc<VexaSampler> second = pool().createSampler(key);
  EXPECT_EQ(first, second);
  EXPECT_EQ(2u, samplersMade());
}

TEST_F(SamplerPoolTest, ReleasedKeyComesBackFromItsSlotWithoutVulkan) {
  pool();
  // liveCount holds the default sampler besides the key's.
  Rc<VexaSampler> sampler = pool().createSampler(keyNumber(1));
  const VexaSampler* object = sampler.ptr();
  EXPECT_EQ(2u, pool().liveCount());
  sampler = nullptr;
  EXPECT_EQ(1u, pool().liveCount());

  spy().resetCounts();
  sampler = pool().createSampler(keyNumber(1));
  EXPECT_EQ(object, sampler.ptr());
  EXPECT_EQ(1u, sampler->descriptor().index);
  EXPECT_EQ(2u, pool().liveCount());
  EXPECT_EQ(0u, samplersMade());
  EXPECT_EQ(0u, spy().calls<&F::vkDestroySampler>());
  EXPECT_EQ(0u, spy().calls<&F::vkGetDescriptorEXT>());
}

TEST_F(SamplerPoolTest, SlotsGoInOrderThenOldestReleaseFirst) {
  std::vector<Rc<VexaSampler>> live;
  for (uint32_t n = 1; n < VexaSamplerPool::SlotCount; n++) {
    live.push_back(pool().createSampler(keyNumber(n)));
    ASSERT_EQ(n, live.back()->descriptor().index);
  }
  EXPECT_EQ(VexaSamplerPool::SlotCount, pool().liveCount());

  // Every slot referenced: the default sampler stands in, and a key that
  // is live still gets its own.
  Rc<VexaSampler> overflow = pool().createSampler(keyNumber(3000));
  EXPECT_EQ(0u, overflow->descriptor().index);
  EXPECT_EQ(1u, m_log.count("err:   Failed to allocate sampler, using default one."));
  EXPECT_EQ(9u, pool().createSampler(keyNumber(9))->descriptor().index);
  forgetLog();

  for (uint32_t slot : {5u, 3u, 7u})
    live[slot - 1] = nullptr;
  spy().resetCounts();
  std::vector<uint32_t> taken;
  for (uint32_t n = 3001; n < 3004; n++)
    taken.push_back(pool().createSampler(keyNumber(n))->descriptor().index);
  EXPECT_EQ((std::vector<uint32_t>{5, 3, 7}), taken);
  EXPECT_EQ(3u, samplersMade());
  // The evicted samplers went with their keys.
  EXPECT_EQ(3u, spy().calls<&F::vkDestroySampler>());
  spy().resetCounts();
  EXPECT_EQ(5u, pool().createSampler(keyNumber(3001))->descriptor().index);
  Rc<VexaSampler> evicted = pool().createSampler(keyNumber(5));
  EXPECT_EQ(1u, samplersMade());
  EXPECT_EQ(3u, evicted->descriptor().index);
}

// A refused vkCreateSampler once left its slot out of the reuse list for
// the pool's life, so a full pool came one slot short.
TEST_F(SamplerPoolTest, RefusedSamplerGivesItsSlotBack) {
  pool();
  spy().fail<&F::vkCreateSampler>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  try {
    pool().createSampler(keyNumber(1));
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed to create sampler object: VK_ERROR_OUT_OF_HOST_MEMORY", e.message());
  }
  EXPECT_EQ(1u, pool().liveCount());

  std::vector<Rc<VexaSampler>> live;
  for (uint32_t n = 1; n < VexaSamplerPool::SlotCount; n++)
    live.push_back(pool().createSampler(keyNumber(n)));
  EXPECT_EQ(1u, live.front()->descriptor().index);
  EXPECT_EQ(VexaSamplerPool::SlotCount - 1, live.back()->descriptor().index);
  EXPECT_EQ(VexaSamplerPool::SlotCount, pool().liveCount());
  EXPECT_FALSE(m_log.contains("Failed to allocate sampler"));
}

TEST_F(SamplerPoolTest, TrackedUseHandsTheSamplerBackWhenCleared) {
  pool();
  VexaTrackedObjectList tracked;
  {
    Rc<VexaSampler> sampler = pool().createSampler(keyNumber(1));
    sampler->incRef();
    tracked.append<VexaObjectRef<VexaSampler>>(sampler.ptr());
  }
  EXPECT_EQ(2u, pool().liveCount());
  tracked.clear();
  EXPECT_EQ(1u, pool().liveCount());
  EXPECT_EQ(1u, pool().createSampler(keyNumber(1))->descriptor().index);
  EXPECT_EQ(2u, samplersMade());
}

TEST_F(SamplerPoolTest, HeapHoldsEachSlotsDescriptorBytes) {
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, deviceInfo().model);
  pool();
  // The device's own pool made one heap before this one.
  ASSERT_EQ(2u, m_log.count("info:  Creating sampler descriptor heap ("));
  std::vector<Rc<VexaSampler>> samplers;
  for (uint32_t n = 1; n < 4; n++)
    samplers.push_back(pool().createSampler(keyNumber(n)));

  VexaSamplerDescriptorHeap& heap = pool().descriptorHeap();
  const VexaSamplerHeapInfo info = pool().getSamplerHeapInfo();
  EXPECT_EQ(info.buffer, heap.heapBuffer()->handle());
  EXPECT_NE(0u, info.address);
  EXPECT_EQ(0u, info.reservedSize);
  EXPECT_GE(info.size, heap.bindingOffset() + VexaSamplerPool::SlotCount * heap.descriptorSize());
  EXPECT_EQ(2u, m_log.count(str::format("info:  Creating sampler descriptor heap (", info.size / 1024, " kB)\n")));

  const F& vk = *device().vkd();
  const auto* bytes = static_cast<const uint8_t*>(heap.heapBuffer()->mapAddress());
  for (const Rc<VexaSampler>& sampler : samplers) {
    std::vector<uint8_t> expected(heap.descriptorSize());
    VkDescriptorGetInfoEXT get = {};
    get.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
    get.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    get.data.pSampler = &sampler->descriptor().sampler;
    vk.vkGetDescriptorEXT(vk.device(), &get, expected.size(), expected.data());
    const uint8_t* slot = bytes + heap.bindingOffset() + sampler->descriptor().index * heap.descriptorSize();
    EXPECT_EQ(0, std::memcmp(expected.data(), slot, expected.size())) << sampler->descriptor().index;
  }
}

TEST_F(SamplerPoolTest, HeapModelIsRefusedPlainly) {
  VexaSamplerDeviceInfo info = deviceInfo();
  info.model = VexaBindingModel::DescriptorHeap;
  try {
    VexaSamplerPool heapPool(std::move(info));
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& e) {
    EXPECT_EQ("VexaSamplerDescriptorHeap: The descriptor-heap binding model is not supported", e.message());
  }
  EXPECT_EQ(0u, samplersMade());
}

// The legacy model keeps the samplers in one global set.
class LegacySamplerPoolTest : public SamplerPoolTest {
protected:
  LegacySamplerPoolTest() { m_options = "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False"; }
};

TEST_F(LegacySamplerPoolTest, SamplersAreWrittenIntoTheGlobalSetAtTheirSlot) {
  ASSERT_EQ(VexaBindingModel::Legacy, deviceInfo().model);
  Rc<VexaSampler> sampler = pool().createSampler(keyNumber(1));
  const VexaSamplerSetInfo set = pool().getSamplerSetInfo();
  EXPECT_NE(VK_NULL_HANDLE, set.set);
  EXPECT_NE(VK_NULL_HANDLE, set.layout);
  EXPECT_EQ(1u, spy().calls<&F::vkCreateDescriptorPool>());
  EXPECT_EQ(2u, spy().calls<&F::vkUpdateDescriptorSets>());
  EXPECT_EQ(0u, spy().calls<&F::vkGetDescriptorEXT>());
  const VkWriteDescriptorSet write = spy().lastInfo<&F::vkUpdateDescriptorSets>()[0];
  EXPECT_EQ(set.set, write.dstSet);
  EXPECT_EQ(1u, write.dstArrayElement);
  EXPECT_EQ(VK_DESCRIPTOR_TYPE_SAMPLER, write.descriptorType);
  EXPECT_FALSE(m_log.contains("Creating sampler descriptor heap"));
}

}  // namespace
}  // namespace vexa
