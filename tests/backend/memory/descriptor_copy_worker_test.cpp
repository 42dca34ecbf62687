#include "backend/memory/descriptor_copy_worker.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/memory/buffer_view_map.h"
#include "backend/submit/command_list.h"
#include "descriptor_fixture.h"

namespace vexa {
namespace {

using test::DescriptorFixture;
using test::HeapWriteLog;

constexpr VkDescriptorType StorageBuffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType SampledImage = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;

const VexaDescriptorSizeInfo& testSizes() {
  static const VexaDescriptorSizeInfo sizes = [] {
    VexaDescriptorSizeInfo::SizeTable table = {};
    table[StorageBuffer] = {16, 1};
    table[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] = {16, 1};
    table[SampledImage] = {32, 1};
    return VexaDescriptorSizeInfo(64, table);
  }();
  return sizes;
}

// Held by a test to stop the worker inside its next heap write.
std::mutex& writeGate() {
  static std::mutex gate;
  return gate;
}

VkResult VKAPI_CALL gatedWrite(VkDevice device, uint32_t count, const VkResourceDescriptorInfoEXT* infos,
                               const VkHostAddressRangeEXT* destinations) {
  std::lock_guard lock(writeGate());
  return HeapWriteLog::write(device, count, infos, destinations);
}

// One set of `count` storage buffers, 16 bytes apart.
std::vector<VexaDescriptorPlanEntry> bufferSet(uint32_t count) {
  std::vector<VexaDescriptorPlanEntry> set;
  for (uint32_t i = 0; i < count; i++)
    set.push_back({StorageBuffer, i * 16});
  return set;
}

class DescriptorCopyWorkerTest : public DescriptorFixture {
protected:
  void SetUp() override {
    DescriptorFixture::SetUp();
    m_heapFunctions->vkWriteResourceDescriptorsEXT = &gatedWrite;
  }

  VexaDescriptorWorkerInfo heapWorkerInfo() {
    VexaDescriptorWorkerInfo info;
    info.model = VexaBindingModel::DescriptorHeap;
    info.vkd = m_heapFunctions;
    info.sizes = &testSizes();
    info.addCounters = [this](const VexaStatCounterSet& counters) {
      std::lock_guard lock(m_countersLock);
      m_counters.merge(counters);
    };
    return info;
  }

  // Adds one set of one buffer request to the current batch and hands it
  // over; the set lands in `destination` (16 bytes).
  void handOverOneSet(VexaDescriptorCopyWorker& worker, uint8_t* destination) {
    VexaDescriptorCopyBatch& batch = worker.currentBatch();
    VexaDescriptorCopyEntrySlots slots = batch.addEntry(m_oneBuffer, destination, 1, 1);
    slots.buffers[0] = {0x1000, 64, 0, StorageBuffer};
    worker.nextBatch();
  }

  const std::vector<VexaDescriptorPlanEntry> m_oneBufferSet = bufferSet(1);
  VexaDescriptorCopyPlan m_oneBuffer{testSizes(), 16, 1, m_oneBufferSet.data()};
  std::mutex m_countersLock;
  VexaStatCounterSet m_counters;
};

TEST_F(DescriptorCopyWorkerTest, AnEmptyBatchIsNotHandedOver) {
  VexaDescriptorCopyWorker worker(heapWorkerInfo());
  VexaDescriptorCopyBatch* first = &worker.currentBatch();
  EXPECT_EQ(first, &worker.nextBatch());
  EXPECT_EQ(0u, worker.submittedCount());
}

TEST_F(DescriptorCopyWorkerTest, TheFourthHandOverWaitsForTheFirstBatch) {
  std::array<uint8_t, 16 * 4> sets = {};
  std::unique_lock gate(writeGate());
  VexaDescriptorCopyWorker worker(heapWorkerInfo());
  VexaDescriptorCopyBatch* slot0 = &worker.currentBatch();
  // Three batches ahead of a worker stuck in the first never wait.
  for (int i = 0; i < 3; i++)
    handOverOneSet(worker, sets.data() + 16 * i);
  EXPECT_EQ(3u, worker.submittedCount());

  VexaDescriptorCopyBatch& fourth = worker.currentBatch();
  fourth.addEntry(m_oneBuffer, sets.data() + 48, 1, 1).buffers[0] = {0x1000, 64, 0, StorageBuffer};
  std::atomic<VexaDescriptorCopyBatch*> next = nullptr;
  std::thread producer([&] { next = &worker.nextBatch(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(nullptr, next.load()) << "the fourth hand-over reused slot 0 before the worker finished it";
  EXPECT_EQ(0u, worker.processed()->value());
  gate.unlock();
  producer.join();
  EXPECT_EQ(slot0, next.load());
  EXPECT_GE(worker.processed()->value(), 1u);
  // A finished batch is left empty.
  EXPECT_EQ(0u, slot0->entryCount);
  EXPECT_EQ(0u, slot0->descriptorCount);
}

TEST_F(DescriptorCopyWorkerTest, DestroyingReturnsOnceHandedOverBatchesAreDone) {
  std::array<uint8_t, 32> sets = {};
  std::unique_lock gate(writeGate());
  auto worker = std::make_unique<VexaDescriptorCopyWorker>(heapWorkerInfo());
  handOverOneSet(*worker, sets.data());
  handOverOneSet(*worker, sets.data() + 16);
  // Filled, never handed over: dropped.
  worker->currentBatch().addEntry(m_oneBuffer, nullptr, 1, 1);

  std::atomic<bool> destroyed = false;
  std::thread owner([&] {
    worker.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(destroyed.load());
  gate.unlock();
  owner.join();
  for (uint32_t i = 0; i < 32; i++)
    EXPECT_EQ(0xa0 + StorageBuffer, sets[i]) << "byte " << i;
}

// A command list flushed while its sets are still with the worker holds
// its submission until they are written.
TEST_F(DescriptorCopyWorkerTest, AListWaitsForItsSetsBeforeItIsSubmitted) {
  std::array<uint8_t, 16> set = {};
  std::unique_lock gate(writeGate());
  VexaDescriptorCopyWorker worker(heapWorkerInfo());
  handOverOneSet(worker, set.data());
  Rc<VexaCommandList> list = device().createCommandList();
  list->setSubmitWaitSignal(worker.processed(), worker.submittedCount());

  std::atomic<bool> submitted = false;
  std::thread submitter([&] {
    VexaTimelineValues values;
    EXPECT_EQ(VK_SUCCESS, list->submit(VexaTimelineSemaphores(), values, 0));
    submitted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(submitted.load());
  gate.unlock();
  submitter.join();
  EXPECT_EQ(0xa0 + StorageBuffer, set[15]);
}

TEST_F(DescriptorCopyWorkerTest, CopyTimeGrowsWithEveryWake) {
  VexaDescriptorWorkerInfo info = heapWorkerInfo();
  // Every reading 3 us later than the one before.
  info.clock = [] {
    static std::atomic<int64_t> now = 0;
    return perf_clock::time_point(perf_clock::duration(now += 3000));
  };
  std::array<uint8_t, 32> sets = {};
  auto worker = std::make_unique<VexaDescriptorCopyWorker>(info);
  handOverOneSet(*worker, sets.data());
  worker->processed()->wait(1);
  handOverOneSet(*worker, sets.data() + 16);
  // The worker adds the time after it marks its batches processed: the
  // destructor's join orders that addition before the check.
  worker.reset();
  std::lock_guard lock(m_countersLock);
  EXPECT_EQ(6u, m_counters.get(VexaStatCounter::DescriptorCopyMicroseconds));
}

// A set of 70 buffers: three driver calls of 32, 32 and 6, and every
// descriptor in its place.
TEST_F(DescriptorCopyWorkerTest, HeapWriterWritesSeventyBuffersInThreeCalls) {
  const std::vector<VexaDescriptorPlanEntry> layout = bufferSet(70);
  VexaDescriptorCopyPlan plan(testSizes(), 70 * 16, 70, layout.data());
  std::vector<uint8_t> set(70 * 16, 0);
  VexaDescriptorCopyWorker worker(heapWorkerInfo());
  VexaDescriptorCopyEntrySlots slots = worker.currentBatch().addEntry(plan, set.data(), 70, 70);
  for (uint16_t i = 0; i < 70; i++)
    slots.buffers[i] = {0x10000 + i * 256u, i == 5 ? 0u : 256u, uint16_t(69 - i), StorageBuffer};
  worker.nextBatch();
  worker.processed()->wait(1);

  ASSERT_EQ(3u, heapWrites().calls.size());
  EXPECT_EQ(32u, heapWrites().calls[0].size());
  EXPECT_EQ(32u, heapWrites().calls[1].size());
  EXPECT_EQ(6u, heapWrites().calls[2].size());
  EXPECT_EQ(0x10000u + 69 * 256, heapWrites().calls[2][5].address);
  EXPECT_EQ(256u, heapWrites().calls[2][5].size);
  // Range 0 asks for the null descriptor: no address range.
  EXPECT_FALSE(heapWrites().calls[0][5].hasData);
  EXPECT_TRUE(heapWrites().calls[0][4].hasData);
  for (uint32_t i = 0; i < set.size(); i++)
    ASSERT_EQ(0xa0 + StorageBuffer, set[i]) << "byte " << i;
}

// The driver refusing a batch's descriptors is said once, not per batch.
TEST_F(DescriptorCopyWorkerTest, FailedHeapWritesAreLoggedOnce) {
  test::LogWatch log;
  heapWrites().result = VK_ERROR_OUT_OF_HOST_MEMORY;
  std::array<uint8_t, 32> sets = {};
  {
    VexaDescriptorCopyWorker worker(heapWorkerInfo());
    handOverOneSet(worker, sets.data());
    handOverOneSet(worker, sets.data() + 16);
  }
  EXPECT_EQ(2u, heapWrites().calls.size());
  EXPECT_EQ(1u, log.count("err:   Failed to write buffer descriptors: VK_ERROR_OUT_OF_HOST_MEMORY\n")) << log.text();
  m_log = test::LogWatch();
}

struct WriterCase {
  const char* name;
  VexaBindingModel model;
  uint32_t debugFlags;
  uint32_t deviceId;
  VkDriverId driver;
  uint16_t bufferSize;
  VexaDescriptorWriter writer;
};

constexpr WriterCase WriterCases[] = {
    {"SteamDeck", VexaBindingModel::DescriptorBuffer, 0, 0x163f, VK_DRIVER_ID_MESA_RADV, 16,
     VexaDescriptorWriter::HandheldRaw},
    {"SteamDeckOled", VexaBindingModel::DescriptorHeap, 0, 0x1435, VK_DRIVER_ID_MESA_RADV, 16,
     VexaDescriptorWriter::HandheldRaw},
    {"SteamDeckDebugged", VexaBindingModel::DescriptorHeap, 1, 0x163f, VK_DRIVER_ID_MESA_RADV, 16,
     VexaDescriptorWriter::DescriptorHeap},
    {"OtherAmdGpu", VexaBindingModel::DescriptorBuffer, 0, 0x73bf, VK_DRIVER_ID_MESA_RADV, 16,
     VexaDescriptorWriter::DescriptorBuffer},
    {"OtherDriver", VexaBindingModel::DescriptorBuffer, 0, 0x163f, VK_DRIVER_ID_AMD_PROPRIETARY, 16,
     VexaDescriptorWriter::DescriptorBuffer},
    {"WideDescriptors", VexaBindingModel::DescriptorBuffer, 0, 0x163f, VK_DRIVER_ID_MESA_RADV, 32,
     VexaDescriptorWriter::DescriptorBuffer},
    {"Legacy", VexaBindingModel::Legacy, 0, 0x73bf, VK_DRIVER_ID_MESA_RADV, 16, VexaDescriptorWriter::None},
};

TEST_F(DescriptorCopyWorkerTest, TheHandheldWriterIsTakenOnlyOnAnUndebuggedSteamDeck) {
  for (const WriterCase& c : WriterCases) {
    SCOPED_TRACE(c.name);
    VexaDescriptorSizeInfo::SizeTable table = {};
    table[StorageBuffer] = {c.bufferSize, 1};
    table[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] = {c.bufferSize, 1};
    const VexaDescriptorSizeInfo sizes(64, table);
    VexaDescriptorWorkerInfo info = heapWorkerInfo();
    info.model = c.model;
    info.sizes = &sizes;
    info.debugFlags = c.debugFlags;
    info.vendorId = 0x1002;
    info.deviceId = c.deviceId;
    info.driverId = c.driver;
    test::LogWatch log;
    VexaDescriptorCopyWorker worker(info);
    EXPECT_EQ(c.writer, worker.writer());
    EXPECT_EQ(c.writer == VexaDescriptorWriter::HandheldRaw,
              log.contains("info:  Steam Deck detected, using custom buffer descriptors!\n"));
  }
}

TEST_F(DescriptorCopyWorkerTest, TheHandheldWriterComposesItsWords) {
  VexaDescriptorWorkerInfo info = heapWorkerInfo();
  info.vendorId = 0x1002;
  info.deviceId = 0x163f;
  info.driverId = VK_DRIVER_ID_MESA_RADV;
  VexaDescriptorCopyWorker worker(info);
  ASSERT_EQ(VexaDescriptorWriter::HandheldRaw, worker.writer());

  const VexaDescriptorBufferRequest requests[] = {
      {0xabcd'1234'5678'9abcull, 256, 0, StorageBuffer},
      {0x1234'5678ull, 0, 1, StorageBuffer},
  };
  std::array<VexaDescriptor, 2> records;
  records[1].raw.fill(0xee);
  worker.writeBufferDescriptors(requests, 2, records.data());
  uint32_t words[4];
  std::memcpy(words, records[0].raw.data(), sizeof(words));
  EXPECT_EQ(0x56789abcu, words[0]);
  EXPECT_EQ(0x1234u, words[1]);
  EXPECT_EQ(256u, words[2]);
  EXPECT_EQ(0x31016facu, words[3]);
  for (uint32_t i = 0; i < 16; i++)
    EXPECT_EQ(0u, records[1].raw[i]) << "byte " << i;
  EXPECT_TRUE(heapWrites().calls.empty());
}

// Lavapipe's own model: a request writes what the view map writes for the
// same range, and range 0 the device's null descriptor.
TEST_F(DescriptorCopyWorkerTest, BufferWriterMatchesTheViewMapAndTheNullDescriptor) {
  if (descriptorSizes().size(StorageBuffer) == 0 || allocator().device().extensions.descriptorHeap)
    GTEST_SKIP() << "the driver did not take the descriptor-buffer model";
  Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                     VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VexaBufferViewMap map(allocator().device(), buffer->handle(), buffer->gpuAddress());
  VexaBufferViewKey key;
  key.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  key.offset = 256;
  key.size = 512;
  const VexaDescriptor* view = map.getView(key, buffer->bufferOffset());

  VexaDescriptorWorkerInfo info;
  info.model = VexaBindingModel::DescriptorBuffer;
  info.vkd = device().vkd();
  info.sizes = &descriptorSizes();
  VexaDescriptorCopyWorker worker(info);
  ASSERT_EQ(VexaDescriptorWriter::DescriptorBuffer, worker.writer());
  const VexaDescriptorBufferRequest requests[] = {
      {buffer->gpuAddress() + 256, 512, 0, StorageBuffer},
      {0, 0, 1, StorageBuffer},
  };
  std::array<VexaDescriptor, 2> records;
  worker.writeBufferDescriptors(requests, 2, records.data());
  EXPECT_EQ(view->raw, records[0].raw);
  EXPECT_EQ(descriptorSizes().nullDescriptor(StorageBuffer).raw, records[1].raw);
}

}  // namespace
}  // namespace vexa
