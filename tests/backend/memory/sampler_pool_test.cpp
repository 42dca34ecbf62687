/*
 * Exercises the sampler pool on a real device under its three binding models: descriptor buffer,
 * descriptor heap and legacy descriptor set. A key is looked up first, then given a slot, and the
 * slot's index decides where its descriptor is written. Releasing the last reference leaves the
 * sampler cached in its slot until another key needs that slot, so the tests watch Vulkan call
 * counts as well as results. Building a pool already makes the default sampler in slot 0, which is
 * why expected counts include one extra sampler and why some tests build the pool before resetting
 * counts or injecting failures.
 */
#include "backend/memory/sampler_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The maximum LOD is the largest the field holds, so it is never below the minimum LOD, as
  // Vulkan requires, whatever n is.
  key.set<K::MaxLod>(1, 0xFFF);
  return key;
}

// The sampler pool on lavapipe with the validation layer on, in the binding
// model lavapipe gets by default (descriptor buffers), its Vulkan calls
// counted by the spy.
class SamplerPoolTest : public test::LavapipeResourceFixture {
protected:
  // The fixture's own SetUp has to run first, because it provides the device and the spy used
  // here.
  void SetUp() override {
    LavapipeResourceFixture::SetUp();
    spy().wrap<&F::vkGetDescriptorEXT>();
    spy().wrap<&F::vkUpdateDescriptorSets>();
    spy().wrap<&F::vkCreateDescriptorPool>();
    // The device's own pool is made; counts start with the pool under test.
    spy().resetCounts();
  }

  void TearDown() override {
    // The pool's samplers belong to the fixture's device, so the pool has to go before the fixture
    // tears the device down.
    m_pool.reset();
    LavapipeResourceFixture::TearDown();
  }

  // The device's own facts, calls through the spy, buffers from the device.
  VexaSamplerDeviceInfo deviceInfo() { return device().objects().samplerPool.deviceInfo(); }

  // The pool is built on first use, and that creates the default sampler. A test that calls this
  // before resetting the counts or arming a failure keeps the default sampler out of what it
  // measures.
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
  // The default key finds the sampler made with the pool, so asking for it creates no second one.
  EXPECT_EQ(1u, samplersMade());
  EXPECT_EQ(1u, pool().liveCount());

  const VkSamplerCreateInfo info = spy().lastInfo<&F::vkCreateSampler>()[0];
  EXPECT_EQ(VK_FILTER_LINEAR, info.minFilter);
  EXPECT_EQ(VK_SAMPLER_MIPMAP_MODE_LINEAR, info.mipmapMode);
  EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, info.addressModeW);
  EXPECT_EQ(15.99609375f, info.maxLod);
}

// A key holds biases up to 32 either way; the driver takes its own limit
// (16 on lavapipe), and the validation layer would flag more.
TEST_F(SamplerPoolTest, LodBiasIsClampedToTheDriversLimit) {
  const float limit = device().properties().core.properties.limits.maxSamplerLodBias;
  // Makes sure that 31 and -32 really lie outside the driver's range; otherwise the loop would
  // pass without any clamping.
  ASSERT_LT(limit, 31.0f);
  for (const float bias : {31.0f, -32.0f, 1.5f}) {
    K key = K::defaultKey();
    // The bias is converted to a signed integer first, since converting a negative float straight
    // to unsigned is undefined in C++. The mask then keeps 14 bits: -32 * 256 = -8192 becomes
    // 0x2000, and 1.5 * 256 = 384 becomes 0x180.
    key.set<K::MipLodBias>(0, uint32_t(int32_t(bias * 256.0f)) & 0x3FFF);
    ASSERT_EQ(bias, key.mipLodBias());
    Rc<VexaSampler> sampler = pool().createSampler(key);
    // With a limit of 16 the three biases arrive as 16, -16 and 1.5.
    EXPECT_EQ(std::clamp(bias, -limit, limit), spy().lastInfo<&F::vkCreateSampler>()[0].mipLodBias) << bias;
  }
}

TEST_F(SamplerPoolTest, BorderWordsOfAnUnusedBorderFindTheSameSampler) {
  K key = keyNumber(1);
  Rc<VexaSampler> first = pool().createSampler(key);
  key.words[4] = 0x3F800000u;
  key.words[7] = 0x12345678u;
  Rc<VexaSampler> second = pool().createSampler(key);
  EXPECT_EQ(first, second);
  // One for the default sampler and one for the key; the changed border words made none.
  EXPECT_EQ(2u, samplersMade());
}

TEST_F(SamplerPoolTest, ReleasedKeyComesBackFromItsSlotWithoutVulkan) {
  pool();
  // liveCount holds the default sampler besides the key's.
  Rc<VexaSampler> sampler = pool().createSampler(keyNumber(1));
  // A plain pointer that holds no reference, kept only to compare addresses after the release.
  const VexaSampler* object = sampler.ptr();
  EXPECT_EQ(2u, pool().liveCount());
  // Dropping the last reference lowers the live count, but the sampler stays in slot 1 under its
  // key.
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
  // Keys 1 to SlotCount - 1 fill the slots after the default sampler's, so key n lands in slot n
  // and in live[n - 1].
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
  // A lookup by key comes before the search for a free slot, so a full pool still finds key 9.
  EXPECT_EQ(9u, pool().createSampler(keyNumber(9))->descriptor().index);
  forgetLog();

  // The order of release sets the order of reuse, so slot 5 is the first to be taken again
  // although slot 3 has the lower number.
  for (uint32_t slot : {5u, 3u, 7u})
    live[slot - 1] = nullptr;
  spy().resetCounts();
  std::vector<uint32_t> taken;
  // Each sampler is a temporary released at the end of its statement, so its slot goes to the back
  // of the queue. From 5, 3, 7 the queue becomes 3, 7, 5, then 7, 5, 3, and after three keys is 5,
  // 3, 7 again.
  for (uint32_t n = 3001; n < 3004; n++)
    taken.push_back(pool().createSampler(keyNumber(n))->descriptor().index);
  EXPECT_EQ((std::vector<uint32_t>{5, 3, 7}), taken);
  EXPECT_EQ(3u, samplersMade());
  // The evicted samplers went with their keys.
  EXPECT_EQ(3u, spy().calls<&F::vkDestroySampler>());
  spy().resetCounts();
  // Key 3001 is still cached in slot 5. Using and releasing it moves that slot to the back,
  // leaving 3, 7, 5, so key 5, evicted earlier, has to be made anew and gets slot 3.
  EXPECT_EQ(5u, pool().createSampler(keyNumber(3001))->descriptor().index);
  Rc<VexaSampler> evicted = pool().createSampler(keyNumber(5));
  EXPECT_EQ(1u, samplersMade());
  EXPECT_EQ(3u, evicted->descriptor().index);
}

// A refused vkCreateSampler once left its slot out of the reuse list for
// the pool's life, so a full pool came one slot short.
TEST_F(SamplerPoolTest, RefusedSamplerGivesItsSlotBack) {
  // The default sampler has to exist before the failure is armed, or its own creation would use up
  // the one refusal.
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
  // The refused slot is the next one handed out, and the remaining keys fill the pool to its last
  // slot with no fallback to the default sampler.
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
    // The list takes over this extra reference rather than adding its own. It keeps the sampler
    // live after the local one is gone, and clear() drops it.
    sampler->incRef();
    tracked.append<VexaObjectRef<VexaSampler>>(sampler.ptr());
  }
  EXPECT_EQ(2u, pool().liveCount());
  tracked.clear();
  EXPECT_EQ(1u, pool().liveCount());
  EXPECT_EQ(1u, pool().createSampler(keyNumber(1))->descriptor().index);
  // The default sampler and key 1; the last request found key 1 still cached.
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
  // The slots start at the binding offset, so the buffer has to hold that offset plus one
  // descriptor for each slot.
  EXPECT_GE(info.size, heap.bindingOffset() + VexaSamplerPool::SlotCount * heap.descriptorSize());
  // Two matches mean that the device's own heap and this one have the same size.
  EXPECT_EQ(2u, m_log.count(str::format("info:  Creating sampler descriptor heap (", info.size / 1024, " kB)\n")));

  const F& vk = *device().vkd();
  const auto* bytes = static_cast<const uint8_t*>(heap.heapBuffer()->mapAddress());
  for (const Rc<VexaSampler>& sampler : samplers) {
    std::vector<uint8_t> expected(heap.descriptorSize());
    VkDescriptorGetInfoEXT get = {};
    get.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
    get.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    get.data.pSampler = &sampler->descriptor().sampler;
    // Descriptor bytes are opaque to the application, so the driver is asked again for the same
    // sampler handle and its answer compared with the bytes in the heap.
    vk.vkGetDescriptorEXT(vk.device(), &get, expected.size(), expected.data());
    const uint8_t* slot = bytes + heap.bindingOffset() + sampler->descriptor().index * heap.descriptorSize();
    EXPECT_EQ(0, std::memcmp(expected.data(), slot, expected.size())) << sampler->descriptor().index;
  }
}

// What the stand-ins of the descriptor-heap entries saw: lavapipe has no
// descriptor heaps, so the heap model runs on its samplers and buffers with
// these in place of the heap's own entries.
struct HeapSamplerCalls {
  struct Write {
    VkBorderColor borderColor;
    bool hasIndex;
    uint32_t index;
    const void* destination;
    size_t size;
  };

  std::vector<Write> writes;
  std::vector<uint32_t> registered;
  std::vector<uint32_t> unregistered;
  VkResult writeResult = VK_SUCCESS;
  VkResult registerResult = VK_SUCCESS;

  static HeapSamplerCalls& current() {
    static HeapSamplerCalls calls;
    return calls;
  }

  static VkResult VKAPI_CALL write(VkDevice, uint32_t count, const VkSamplerCreateInfo* infos,
                                   const VkHostAddressRangeEXT* destinations) {
    for (uint32_t i = 0; i < count; i++) {
      Write w = {infos[i].borderColor, false, 0, destinations[i].address, destinations[i].size};
      // The border colour index travels in a structure chained through pNext, so the whole chain
      // is searched for it.
      for (auto* next = static_cast<const VkBaseInStructure*>(infos[i].pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_INDEX_CREATE_INFO_EXT) {
          w.hasIndex = true;
          w.index = reinterpret_cast<const VkSamplerCustomBorderColorIndexCreateInfoEXT*>(next)->index;
        }
      }
      current().writes.push_back(w);
    }
    // The result is returned after recording, so a write that is made to fail still shows up in
    // the list.
    return current().writeResult;
  }

  static VkResult VKAPI_CALL registerColor(VkDevice, const VkSamplerCustomBorderColorCreateInfoEXT*, VkBool32,
                                           uint32_t* index) {
    // The caller passes in the index it wants. It is recorded and left unchanged, so the tests see
    // the pool's own choice of index.
    current().registered.push_back(*index);
    return current().registerResult;
  }

  static void VKAPI_CALL unregisterColor(VkDevice, uint32_t index) { current().unregistered.push_back(index); }
};

// The descriptor-heap model: 32-byte sampler descriptors behind 1 KiB of
// reserved bytes, two registrable border colours.
class HeapSamplerPoolTest : public SamplerPoolTest {
protected:
  static constexpr VkDeviceSize Reserved = 1024;
  static constexpr VkDeviceSize DescriptorSize = 32;

  void SetUp() override {
    SamplerPoolTest::SetUp();
    HeapSamplerCalls::current() = HeapSamplerCalls();
    m_functions = new VexaDeviceFunctions(device().vkd()->instanceFunctions(), false, device().handle());
    m_functions->vkWriteSamplerDescriptorsEXT = &HeapSamplerCalls::write;
    m_functions->vkRegisterCustomBorderColorEXT = &HeapSamplerCalls::registerColor;
    m_functions->vkUnregisterCustomBorderColorEXT = &HeapSamplerCalls::unregisterColor;
  }

  void TearDown() override {
    // Destroying the pool unregisters its border colours through this table, so the pool goes
    // before the table and the table before the device.
    m_pool.reset();
    m_functions = nullptr;
    SamplerPoolTest::TearDown();
  }

  // Unlike pool(), each call builds a new pool and replaces the old one. A test should call it
  // once and keep the reference.
  VexaSamplerPool& heapPool() {
    VexaSamplerDeviceInfo info = deviceInfo();
    info.vkd = m_functions;
    info.model = VexaBindingModel::DescriptorHeap;
    info.samplerDescriptorSize = DescriptorSize;
    info.samplerHeapReservedSize = Reserved;
    info.borderColorLimit = 2;
    // A plain host buffer stands in for one the driver could not make.
    info.createBuffer = [this](const VexaBufferCreateInfo& create, VkMemoryPropertyFlags flags) {
      // Keeps the usage the pool asked for, so that a test can check it although the buffer is
      // made with another.
      m_heapUsage = create.usage;
      VexaBufferCreateInfo plain = create;
      plain.usage = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
      return device().createBuffer(plain, flags);
    };
    m_pool = std::make_unique<VexaSamplerPool>(std::move(info));
    return *m_pool;
  }

  // Keys with different n and the same red are different samplers sharing one colour. The colour
  // matches no fixed border colour, so it needs a custom one.
  static K borderKey(uint32_t n, float red) {
    K key = keyNumber(n);
    key.set<K::BorderColorUsed>(0, 1);
    key.set<K::AddressModeU>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    key.words[3] = VK_FORMAT_R8G8B8A8_UNORM;
    const float color[4] = {red, 0.25f, 0.0f, 1.0f};
    std::memcpy(&key.words[4], color, sizeof(color));
    return key;
  }

  HeapSamplerCalls& calls() { return HeapSamplerCalls::current(); }

  Rc<VexaDeviceFunctions> m_functions;
  VkBufferUsageFlags m_heapUsage = 0;
};

TEST_F(HeapSamplerPoolTest, EachSlotIsWrittenBehindTheReservedBytes) {
  VexaSamplerPool& pool = heapPool();
  const VexaSamplerHeapInfo info = pool.getSamplerHeapInfo();
  EXPECT_EQ(Reserved, info.reservedSize);
  // 2048 slots of 32 bytes plus 1024 reserved bytes are 66560 bytes, the 65 kB in the log line
  // below.
  EXPECT_EQ(VexaSamplerPool::SlotCount * DescriptorSize + Reserved, info.size);
  EXPECT_EQ(VkBufferUsageFlags(VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT),
            m_heapUsage);
  EXPECT_EQ(1u, m_log.count("info:  Creating sampler descriptor heap (65 kB)\n"));
  EXPECT_EQ(VkDescriptorSetLayout(VK_NULL_HANDLE), pool.getSamplerSetInfo().layout);

  Rc<VexaSampler> sampler = pool.createSampler(keyNumber(1));
  const auto* bytes = static_cast<const uint8_t*>(pool.descriptorHeap().heapBuffer()->mapAddress());
  // The default sampler in slot 0, then the new one in slot 1.
  ASSERT_EQ(2u, calls().writes.size());
  for (uint32_t slot = 0; slot < 2; slot++) {
    // Slot 0 starts at byte 1024 and slot 1 at byte 1056.
    EXPECT_EQ(bytes + Reserved + slot * DescriptorSize, calls().writes[slot].destination);
    EXPECT_EQ(DescriptorSize, calls().writes[slot].size);
    EXPECT_FALSE(calls().writes[slot].hasIndex);
  }
  EXPECT_NE(VkSampler(VK_NULL_HANDLE), sampler->descriptor().sampler);
}

TEST_F(HeapSamplerPoolTest, OneCustomColourIsRegisteredOnceAndGivenBackWithItsLastSampler) {
  VexaSamplerPool& pool = heapPool();
  {
    Rc<VexaSampler> a = pool.createSampler(borderKey(1, 0.5f));
    Rc<VexaSampler> b = pool.createSampler(borderKey(2, 0.5f));
    Rc<VexaSampler> plain = pool.createSampler(keyNumber(3));
    Rc<VexaSampler> other = pool.createSampler(borderKey(4, 0.75f));
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), calls().registered);
    // Entry 0 is the default sampler. Entries 1 and 2 share red 0.5 and index 0, entry 3 has no
    // border colour, and entry 4 has red 0.75 and index 1.
    ASSERT_EQ(5u, calls().writes.size());
    EXPECT_EQ(VK_BORDER_COLOR_FLOAT_CUSTOM_EXT, calls().writes[1].borderColor);
    EXPECT_TRUE(calls().writes[1].hasIndex && calls().writes[2].hasIndex);
    EXPECT_EQ(0u, calls().writes[1].index);
    EXPECT_EQ(0u, calls().writes[2].index);
    EXPECT_FALSE(calls().writes[3].hasIndex);
    EXPECT_EQ(1u, calls().writes[4].index);
  }
  // Cached samplers keep their colours until they go with the pool; the
  // sampler without one gives nothing back.
  EXPECT_TRUE(calls().unregistered.empty());
  // The local pool reference dangles from here on, so only the recorded calls may be read.
  m_pool.reset();
  // Index 0 is given back once although two samplers used it.
  EXPECT_EQ((std::vector<uint32_t>{1, 0}), calls().unregistered);
}

TEST_F(HeapSamplerPoolTest, AColourWithoutAnIndexFallsBackToTransparentBlack) {
  // Set before the pool is built, which does no harm because the default sampler registers no
  // colour.
  calls().registerResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  Rc<VexaSampler> sampler = heapPool().createSampler(borderKey(1, 0.5f));
  // Both indices were tried.
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), calls().registered);
  ASSERT_EQ(2u, calls().writes.size());
  EXPECT_FALSE(calls().writes[1].hasIndex);
  // The fallback is fixed and not the nearest colour: opaque black would be closer to (0.5, 0.25,
  // 0, 1).
  EXPECT_EQ(VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK, calls().writes[1].borderColor);
  EXPECT_EQ(1u, m_log.count("err:   Failed to register border color\n"));
  expectErrors("Failed to register border color");
}

TEST_F(HeapSamplerPoolTest, AFailedWriteGivesTheColourBackAndThrows) {
  VexaSamplerPool& pool = heapPool();
  // Set only after the pool exists, because building it writes the default sampler's descriptor,
  // which would fail as well.
  calls().writeResult = VK_ERROR_OUT_OF_HOST_MEMORY;
  try {
    pool.createSampler(borderKey(1, 0.5f));
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed to write Vulkan sampler descriptor: VK_ERROR_OUT_OF_HOST_MEMORY", e.message());
  }
  EXPECT_EQ((std::vector<uint32_t>{0}), calls().unregistered);
  // The sampler object went too, and the slot serves the next key.
  calls().writeResult = VK_SUCCESS;
  EXPECT_EQ(1u, pool.createSampler(keyNumber(2))->descriptor().index);
}

// The legacy model keeps the samplers in one global set.
class LegacySamplerPoolTest : public SamplerPoolTest {
protected:
  // GoogleTest runs the constructor before SetUp, so the options are in place when the fixture
  // sets up its device.
  LegacySamplerPoolTest() { m_options = "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False"; }
};

TEST_F(LegacySamplerPoolTest, SamplersAreWrittenIntoTheGlobalSetAtTheirSlot) {
  ASSERT_EQ(VexaBindingModel::Legacy, deviceInfo().model);
  Rc<VexaSampler> sampler = pool().createSampler(keyNumber(1));
  const VexaSamplerSetInfo set = pool().getSamplerSetInfo();
  EXPECT_NE(VK_NULL_HANDLE, set.set);
  EXPECT_NE(VK_NULL_HANDLE, set.layout);
  EXPECT_EQ(1u, spy().calls<&F::vkCreateDescriptorPool>());
  // One write for the default sampler and one for key 1.
  EXPECT_EQ(2u, spy().calls<&F::vkUpdateDescriptorSets>());
  EXPECT_EQ(0u, spy().calls<&F::vkGetDescriptorEXT>());
  const VkWriteDescriptorSet write = spy().lastInfo<&F::vkUpdateDescriptorSets>()[0];
  EXPECT_EQ(set.set, write.dstSet);
  // The array element in the set is the sampler's slot index.
  EXPECT_EQ(1u, write.dstArrayElement);
  EXPECT_EQ(VK_DESCRIPTOR_TYPE_SAMPLER, write.descriptorType);
  EXPECT_FALSE(m_log.contains("Creating sampler descriptor heap"));
}

}  // namespace
}  // namespace vexa
