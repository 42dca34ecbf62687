/*
 * Records command lists on a lavapipe device, submits them and checks both ends: the bytes that
 * reach a host-visible buffer, and the command buffers and semaphores that each captured queue
 * call carried. The hooks installed in SetUp append to record vectors under a shared mutex, and a
 * test waits for the device to go idle before it takes them, so a take covers what was submitted
 * since the last one. Timeline values are compared with an earlier submission's, not with fixed
 * numbers, because the timeline keeps rising through a test. The sparse tests extend the same
 * fixture with a hook on the bind call.
 */
#include "backend/submit/command_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "backend/memory/sparse_page_map.h"
#include "submit_fixture.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::LavapipeSubmitTest;

using test::DeviceLocal;
// Coherent memory lets a test read the mapping after the wait without invalidating it first;
// cached memory keeps those word-by-word reads quick.
constexpr VkMemoryPropertyFlags Readback =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// What one vkQueueSubmit2 call carried.
struct SubmitRecord {
  std::vector<VkCommandBuffer> buffers;
  // Vulkan ignores the value of a binary semaphore; the second member only carries meaning for a
  // timeline.
  std::vector<std::pair<VkSemaphore, uint64_t>> waits;
  std::vector<std::pair<VkSemaphore, uint64_t>> signals;
};

class CommandListTest : public LavapipeSubmitTest {
protected:
  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    // The arrays behind the submit infos need only live for the duration of the call, so the hook
    // copies handles and values out instead of keeping pointers.
    spy().onCall<&F::vkQueueSubmit2>([this](VkQueue, uint32_t count, const VkSubmitInfo2* submits, VkFence) {
      std::lock_guard lock(m_mutex);
      for (uint32_t i = 0; i < count; i++) {
        // One record is added per VkSubmitInfo2: a single call with a count of 2 would leave two
        // records.
        SubmitRecord& record = m_submits.emplace_back();
        for (uint32_t j = 0; j < submits[i].commandBufferInfoCount; j++)
          record.buffers.push_back(submits[i].pCommandBufferInfos[j].commandBuffer);
        for (uint32_t j = 0; j < submits[i].waitSemaphoreInfoCount; j++)
          record.waits.emplace_back(submits[i].pWaitSemaphoreInfos[j].semaphore, submits[i].pWaitSemaphoreInfos[j].value);
        for (uint32_t j = 0; j < submits[i].signalSemaphoreInfoCount; j++)
          record.signals.emplace_back(submits[i].pSignalSemaphoreInfos[j].semaphore,
                                      submits[i].pSignalSemaphoreInfos[j].value);
      }
    });
  }

  // Returns the records and leaves the list empty in one locked step, so the next take starts from
  // zero.
  std::vector<SubmitRecord> takeSubmits() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_submits, {});
  }

  // With no VkSemaphoreTypeCreateInfo chained, Vulkan creates a binary semaphore. The fixture
  // keeps the handle and destroys it in TearDown, so tests must not.
  VkSemaphore makeBinarySemaphore() {
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    EXPECT_EQ(VK_SUCCESS, vkd().vkCreateSemaphore(vkd().device(), &info, nullptr, &semaphore));
    m_semaphores.push_back(semaphore);
    return semaphore;
  }

  // One submission of the test's own on the graphics queue; the
  // submission threads are idle whenever a test calls it.
  void submitOwn(VkSemaphore wait, VkSemaphore signal) {
    VkSemaphoreSubmitInfo waitInfo = {};
    waitInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    waitInfo.semaphore = wait;
    waitInfo.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    // Copied after the structure type and stage mask are set, so only the semaphore differs.
    VkSemaphoreSubmitInfo signalInfo = waitInfo;
    signalInfo.semaphore = signal;
    VkSubmitInfo2 info = {};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    // A null handle turns into a count of zero, so the info holding it is not read.
    info.waitSemaphoreInfoCount = wait ? 1 : 0;
    info.pWaitSemaphoreInfos = &waitInfo;
    info.signalSemaphoreInfoCount = signal ? 1 : 0;
    info.pSignalSemaphoreInfos = &signalInfo;
    ASSERT_EQ(VK_SUCCESS, vkd().vkQueueSubmit2(device().queues().graphics.queueHandle, 1, &info, VK_NULL_HANDLE));
    vkd().vkQueueWaitIdle(device().queues().graphics.queueHandle);
  }

  // Vulkan forbids destroying a semaphore that pending work still uses, and it must go before its
  // device does. Hence the order: idle, semaphores, then the base fixture. Without a device there
  // is nothing to wait for or destroy.
  void TearDown() override {
    if (m_device.device) {
      device().waitForIdle();
      for (VkSemaphore semaphore : m_semaphores)
        vkd().vkDestroySemaphore(vkd().device(), semaphore, nullptr);
    }
    LavapipeSubmitTest::TearDown();
  }

  std::mutex m_mutex;
  std::vector<SubmitRecord> m_submits;
  std::vector<VkSemaphore> m_semaphores;
};

TEST_F(CommandListTest, FillAndCopyReachTheReadbackAndTheBuffersAreReused) {
  Rc<VexaBuffer> source = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                     DeviceLocal);
  Rc<VexaBuffer> readback = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_DST_BIT, Readback);
  // The single submission per round expected below depends on both roles sharing one queue.
  ASSERT_EQ(device().queues().graphics.queueHandle, device().queues().transfer.queueHandle);

  std::vector<VkCommandBuffer> firstBuffers;
  uint64_t firstValue = 0;
  // A raw pointer, so remembering the list adds no reference that would keep it from being reused.
  // It is only compared, not dereferenced.
  VexaCommandList* firstList = nullptr;
  // Two different patterns: if the second round's copy did not run, the readback would still hold
  // the first pattern and fail.
  for (uint32_t pattern : {0x5a5a5a5au, 0x01020304u}) {
    Rc<sync::Fence> done = new sync::Fence();
    Rc<VexaCommandList> list = recordFillCopy(*source, *readback, pattern, done);
    ASSERT_EQ(VK_SUCCESS, submit(list));
    done->wait(1);
    for (uint32_t i = 0; i < 1024; i++)
      ASSERT_EQ(pattern, static_cast<const uint32_t*>(readback->mapAddress())[i]) << i;
    device().waitForIdle();

    // One batch on a shared queue: one call, raising the graphics timeline
    // by one.
    std::vector<SubmitRecord> submits = takeSubmits();
    ASSERT_EQ(1u, submits.size());
    ASSERT_EQ(1u, submits[0].signals.size());
    EXPECT_TRUE(submits[0].waits.empty());
    if (!firstList) {
      firstList = list.ptr();
      firstBuffers = submits[0].buffers;
      firstValue = submits[0].signals[0].second;
      EXPECT_EQ(1u, firstBuffers.size());
    } else {
      EXPECT_EQ(firstList, list.ptr());
      EXPECT_EQ(firstBuffers, submits[0].buffers);
      // Both rounds make one submission each, so the second value directly follows the first: 8
      // after 7, say.
      EXPECT_EQ(firstValue + 1, submits[0].signals[0].second);
    }
    EXPECT_FALSE(source->isInUse(VexaAccess::Read));
  }
}

TEST_F(CommandListTest, AcquireAndPresentSemaphoresRaiseTheTimelineByTwo) {
  const VkSemaphore acquire = makeBinarySemaphore();
  const VkSemaphore present = makeBinarySemaphore();
  submitOwn(VK_NULL_HANDLE, acquire);

  // An empty list still signals the timeline, which gives a baseline value to count from.
  ASSERT_EQ(VK_SUCCESS, submit(recordEmpty(nullptr)));
  device().waitForIdle();
  const uint64_t before = takeSubmits().back().signals.back().second;

  Rc<VexaCommandList> list = device().createCommandList();
  list->beginRecording(++m_trackingId);
  PresenterSync sync;
  sync.acquire = acquire;
  sync.present = present;
  list->setWsiSemaphores(sync);
  list->finalizeSubmission();
  ASSERT_EQ(VK_SUCCESS, submit(list));
  device().waitForIdle();

  // With a baseline of 7, the first submission waits for the acquire semaphore and signals present
  // and 8; the second has no command buffers and only signals 9.
  const std::vector<SubmitRecord> submits = takeSubmits();
  ASSERT_EQ(2u, submits.size());
  EXPECT_EQ((std::vector<std::pair<VkSemaphore, uint64_t>>{{acquire, 0}}), submits[0].waits);
  ASSERT_EQ(2u, submits[0].signals.size());
  EXPECT_EQ(present, submits[0].signals[0].first);
  EXPECT_EQ(before + 1, submits[0].signals[1].second);
  ASSERT_EQ(1u, submits[1].signals.size());
  EXPECT_EQ(before + 2, submits[1].signals[0].second);
  EXPECT_TRUE(submits[1].buffers.empty());
  // The present semaphore is waited on, as a presentation would.
  submitOwn(present, VK_NULL_HANDLE);
}

TEST_F(CommandListTest, BatchesSubmitInOrderAndEmptyOnesMakeNoCall) {
  Rc<VexaCommandList> list = device().createCommandList();
  list->beginRecording(++m_trackingId);
  // Asking for a command buffer is enough to make the batch count as non-empty; no command is
  // recorded into it.
  list->getCmdBuffer(VexaCmdBuffer::Init);
  list->nextSubmissionBatch();
  // A batch with nothing in it is dropped.
  list->nextSubmissionBatch();
  list->getCmdBuffer(VexaCmdBuffer::Graphics);
  list->finalizeSubmission();
  // Three batches were opened but two are counted, and the count is already settled before the
  // list is submitted.
  EXPECT_EQ(2u, list->statCounters().get(VexaStatCounter::QueueSubmissions));
  ASSERT_EQ(VK_SUCCESS, submit(list));
  device().waitForIdle();

  const std::vector<SubmitRecord> submits = takeSubmits();
  ASSERT_EQ(2u, submits.size());
  EXPECT_EQ(1u, submits[0].buffers.size());
  EXPECT_EQ(1u, submits[1].buffers.size());
  EXPECT_NE(submits[0].buffers, submits[1].buffers);
  // The dropped batch uses up no timeline value either, so the two remaining ones are consecutive.
  EXPECT_EQ(submits[0].signals[0].second + 1, submits[1].signals[0].second);

  // A list that never recorded has no batch, and a builder with nothing in
  // it calls nothing.
  EXPECT_EQ(VK_SUCCESS, submit(device().createCommandList()));
  VexaCommandSubmission empty;
  EXPECT_EQ(VK_SUCCESS, empty.submit(*spy().functions(), device().queues().graphics.queueHandle, 0, false));
  device().waitForIdle();
  EXPECT_TRUE(takeSubmits().empty());
}

TEST_F(CommandListTest, PoolsHandOutTheSameBuffersAfterOneResetEach) {
  Rc<VexaCommandPool> pool = new VexaCommandPool(&device(), device().queues().graphics.queueFamily);
  const VkCommandBuffer first = pool->getCommandBuffer(VexaCmdBuffer::Graphics);
  const VkCommandBuffer second = pool->getCommandBuffer(VexaCmdBuffer::Init);
  // The pool hands its buffers out already in the recording state, so the test ends them without
  // having begun them.
  for (VkCommandBuffer buffer : {first, second})
    vkd().vkEndCommandBuffer(buffer);
  spy().resetCounts();
  pool->reset();
  pool->reset();
  // The second reset finds nothing handed out since the first and makes no Vulkan call.
  EXPECT_EQ(1u, spy().calls<&F::vkResetCommandPool>());
  // Reuse goes by the order of requests, not by kind: the buffer first given out for Graphics now
  // serves Upload.
  EXPECT_EQ(first, pool->getCommandBuffer(VexaCmdBuffer::Upload));
  EXPECT_EQ(second, pool->getCommandBuffer(VexaCmdBuffer::Graphics));
  for (VkCommandBuffer buffer : {first, second})
    vkd().vkEndCommandBuffer(buffer);
}

// The semaphores of the sparse binds, recorded while their pointers live.
struct SparseRecord {
  std::vector<std::pair<VkSemaphore, uint64_t>> waits;
  std::vector<std::pair<VkSemaphore, uint64_t>> signals;
};

class CommandListSparseTest : public CommandListTest {
protected:
  void SetUp() override {
    CommandListTest::SetUp();
    spy().wrap<&F::vkQueueBindSparse>();
    spy().onCall<&F::vkQueueBindSparse>([this](VkQueue, uint32_t, const VkBindSparseInfo* info, VkFence) {
      std::lock_guard lock(m_mutex);
      // The cast relies on the timeline values standing first in the pNext chain; without them the
      // loops below would have no values to read.
      const auto* values = static_cast<const VkTimelineSemaphoreSubmitInfo*>(info->pNext);
      SparseRecord& record = m_sparse.emplace_back();
      for (uint32_t i = 0; i < info->waitSemaphoreCount; i++)
        record.waits.emplace_back(info->pWaitSemaphores[i], values->pWaitSemaphoreValues[i]);
      for (uint32_t i = 0; i < info->signalSemaphoreCount; i++)
        record.signals.emplace_back(info->pSignalSemaphores[i], values->pSignalSemaphoreValues[i]);
    });
  }

  // A list whose only batch starts with (empty) sparse binds.
  Rc<VexaCommandList> recordSparse() {
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(++m_trackingId);
    VexaSparseBindBatch& batch = list->getSparseBindBatch();
    // Repeated requests within one batch return the same object, so binds gathered from several
    // places end up together.
    EXPECT_EQ(&batch, &list->getSparseBindBatch());
    list->finalizeSubmission();
    return list;
  }

  // The graphics timeline value of the last submission.
  uint64_t lastGraphicsValue() {
    // This makes a submission of its own and so raises the timeline by one. Taking the records
    // afterwards also clears them, leaving only the test's later submissions to be seen.
    EXPECT_EQ(VK_SUCCESS, submit(recordEmpty(nullptr)));
    device().waitForIdle();
    return takeSubmits().back().signals.back().second;
  }

  std::vector<SparseRecord> m_sparse;
};

TEST_F(CommandListSparseTest, SparseBindsRunBetweenTheTimelineValues) {
  if (!device().queues().sparse.queueHandle)
    GTEST_SKIP() << "the device has no sparse-binding queue (sparseBinding)";
  const uint64_t before = lastGraphicsValue();
  ASSERT_EQ(VK_SUCCESS, submit(recordSparse()));
  device().waitForIdle();

  ASSERT_EQ(1u, m_sparse.size());
  const std::vector<SubmitRecord> submits = takeSubmits();
  ASSERT_EQ(1u, submits.size());
  const VkSemaphore graphics = submits[0].signals.back().first;
  // With a baseline of 5, the bind waits for graphics value 5 and for one other semaphore, then
  // signals 6; the command submission waits for 6 and signals 7.
  ASSERT_EQ(2u, m_sparse[0].waits.size());
  EXPECT_EQ(std::make_pair(graphics, before), m_sparse[0].waits[0]);
  EXPECT_NE(graphics, m_sparse[0].waits[1].first);
  EXPECT_EQ((std::vector<std::pair<VkSemaphore, uint64_t>>{{graphics, before + 1}}), m_sparse[0].signals);
  EXPECT_EQ((std::vector<std::pair<VkSemaphore, uint64_t>>{{graphics, before + 1}}), submits[0].waits);
  EXPECT_EQ(before + 2, submits[0].signals.back().second);
}

TEST_F(CommandListSparseTest, AFailedSparseBindEndsTheSubmissionAndSkipsNoValue) {
  // The expected log lines are registered before the submission that produces them.
  for (const char* line : {"Sparse binding failed: VK_ERROR_OUT_OF_DEVICE_MEMORY", "VkBindSparseInfo:",
                           "Wait semaphores (2):", "Signal semaphores (1):", "Command submission failed",
                           // The semaphores of the dump, one a line.
                           "err:       "})
    expectErrors(line);
  const uint64_t before = lastGraphicsValue();
  spy().fail<&F::vkQueueBindSparse>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  EXPECT_EQ(VK_ERROR_OUT_OF_DEVICE_MEMORY, submit(recordSparse()));
  EXPECT_TRUE(takeSubmits().empty());
  // The next list signals the very next value: nothing waits for a value
  // the failed bind never signalled.
  EXPECT_EQ(before + 1, lastGraphicsValue());
}

TEST_F(CommandListSparseTest, SparseBufferOnPoolPagesIsFilledAndReadBack) {
  if (const std::string missing = missingSparseSupport(); !missing.empty())
    GTEST_SKIP() << "the device lacks " << missing;

  constexpr VkDeviceSize Page = 65536;
  VexaBufferCreateInfo info;
  info.size = 4 * Page;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  // Vulkan requires the sparse-binding flag whenever sparse residency is requested.
  info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT;
  Rc<VexaBuffer> sparse = device().createBuffer(info, DeviceLocal);
  VexaSparsePageMap* map = sparse->storage()->sparsePageMap();
  ASSERT_NE(nullptr, map);
  Rc<VexaBuffer> readback = makeBuffer(4 * Page, VK_BUFFER_USAGE_TRANSFER_DST_BIT, Readback);
  Rc<VexaSparsePagePool> pool = device().createSparsePagePool();
  // One pool page for each of the buffer's four pages.
  pool->setCapacity(4);
  ASSERT_EQ(4u, pool->pageCount());

  Rc<VexaCommandList> list = device().createCommandList();
  list->beginRecording(++m_trackingId);
  VexaSparseBindBatch& batch = list->getSparseBindBatch();
  for (uint32_t i = 0; i < map->pageCount(); i++) {
    VexaSparsePageRef ref = pool->acquirePage(i);
    const VexaResourceAllocation& page = *ref.page();
    batch.bindBufferPage({sparse->handle(), map->pages()[i].offset, map->pages()[i].length},
                         {page.memory(), page.bindOffset(), page.size()});
    // The reference moves into the map last, because the bind above still reads the page through
    // it.
    map->updateMapping(*list, i, std::move(ref));
  }
  VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
  vkd().vkCmdFillBuffer(cmd, sparse->handle(), 0, VK_WHOLE_SIZE, 0x600dbeefu);
  // Without this barrier the copy could read the sparse buffer before the fill has written it.
  transferWriteToRead(*list);
  // The readback buffer may start inside a larger Vulkan buffer, so the copy adds its offset; the
  // mapped address already points at its own start.
  VkBufferCopy region = {0, readback->bufferOffset(), 4 * Page};
  vkd().vkCmdCopyBuffer(cmd, sparse->handle(), readback->handle(), 1, &region);
  list->trackResource(sparse.ptr(), VexaAccess::Write);
  list->trackResource(readback.ptr(), VexaAccess::Write);
  Rc<sync::Fence> done = new sync::Fence();
  list->queueSignal(done, 1);
  list->finalizeSubmission();
  ASSERT_EQ(VK_SUCCESS, submit(list));
  done->wait(1);
  const auto* words = static_cast<const uint32_t*>(readback->mapAddress());
  // The buffer holds 65536 words; a step of 1024 words checks one every 4096 bytes, which is 16
  // samples in each page.
  for (uint32_t i = 0; i < 4 * Page / 4; i += 1024)
    ASSERT_EQ(0x600dbeefu, words[i]) << i;
  ASSERT_EQ(1u, m_sparse.size());
  device().waitForIdle();
}

}  // namespace
}  // namespace vexa
