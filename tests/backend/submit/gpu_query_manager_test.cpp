/*
 * Checks how client queries are mapped onto Vulkan queries while a command list is recorded.
 * Active occlusion queries share one running Vulkan query, which is split whenever the set of
 * active queries changes, and each client query sums the parts it was active for. Timestamps take
 * one Vulkan query per write. Results can be read once finish() has submitted the list and waited
 * for it, since that is when the GPU has written them.
 */
#include "backend/submit/gpu_query_manager.h"

#include <gtest/gtest.h>

#include "submit_fixture.h"

namespace vexa {
namespace {

using test::LavapipeSubmitTest;

class GpuQueryManagerTest : public LavapipeSubmitTest {
protected:
  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    spy().wrap<&F::vkCmdBeginQuery>();
    spy().wrap<&F::vkCmdEndQuery>();
    spy().wrap<&F::vkCmdWriteTimestamp2>();
    spy().wrap<&F::vkCreateQueryPool>();
    m_manager = std::make_unique<VexaGpuQueryManager>(device().objects().queryPool);
    m_list = device().createCommandList();
    m_list->beginRecording(++m_trackingId);
  }

  void TearDown() override {
    // The manager and the list go first, while the device whose pool and queries they use still
    // exists.
    m_manager.reset();
    m_list = nullptr;
    LavapipeSubmitTest::TearDown();
  }

  // Submits the list and waits until it completed and let go of its queries.
  void finish() {
    // This finalizes the list, so a test that wants to record more afterwards has to begin a new
    // one.
    Rc<sync::Fence> done = new sync::Fence();
    m_list->queueSignal(done, 1);
    m_list->finalizeSubmission();
    ASSERT_EQ(VK_SUCCESS, submit(m_list));
    done->wait(1);
  }

  VexaGpuQueryManager& manager() { return *m_manager; }

  Rc<VexaCommandList> m_list;
  std::unique_ptr<VexaGpuQueryManager> m_manager;
};

TEST_F(GpuQueryManagerTest, ActiveQueriesShareOneRunningQueryRestartedOnEveryChange) {
  Rc<VexaQuery> first = device().createGpuQuery(VK_QUERY_TYPE_OCCLUSION, 0, 0);
  Rc<VexaQuery> second = device().createGpuQuery(VK_QUERY_TYPE_OCCLUSION, VK_QUERY_CONTROL_PRECISE_BIT, 0);
  std::vector<VkQueryControlFlags> beginFlags;
  spy().onCall<&F::vkCmdBeginQuery>([&](VkCommandBuffer, VkQueryPool, uint32_t, VkQueryControlFlags flags) {
    beginFlags.push_back(flags);
  });

  // Enabled while the type is off: nothing runs yet.
  manager().enableQuery(*m_list, first);
  EXPECT_EQ(0u, spy().calls<&F::vkCmdBeginQuery>());
  manager().beginQueries(*m_list, VK_QUERY_TYPE_OCCLUSION);
  // A change of the active set ends the running query and begins another with the flags of all
  // active queries combined: 0 and PRECISE give PRECISE.
  manager().enableQuery(*m_list, second);
  manager().disableQuery(*m_list, first);
  manager().endQueries(*m_list, VK_QUERY_TYPE_OCCLUSION);
  // The type is already off, so leaving now starts nothing and the count of begins stays at 3.
  manager().disableQuery(*m_list, second);

  // One running query per span: begin, split for the second query, split
  // again when the first leaves, end with the type.
  const std::vector<VkQueryControlFlags> expected = {0, VK_QUERY_CONTROL_PRECISE_BIT, VK_QUERY_CONTROL_PRECISE_BIT};
  // The spans belong to {first}, {first, second} and {second}. The first query thus adds up spans
  // one and two, the second query spans two and three.
  EXPECT_EQ(expected, beginFlags);
  EXPECT_EQ(3u, spy().calls<&F::vkCmdEndQuery>());

  VexaQueryData data;
  finish();
  // No draw ran inside the spans: every part reads back, summing to 0.
  for (const Rc<VexaQuery>& query : {first, second}) {
    // Preset to 1, so that a 0 can only come from getData.
    data.values[0] = 1;
    EXPECT_EQ(VexaGpuQueryStatus::Available, query->getData(data));
    EXPECT_EQ(0u, data.values[0]);
  }
}

TEST_F(GpuQueryManagerTest, QueryNeverEndedReadsInvalidAndZero) {
  Rc<VexaQuery> query = device().createGpuQuery(VK_QUERY_TYPE_OCCLUSION, 0, 0);
  manager().beginQueries(*m_list, VK_QUERY_TYPE_OCCLUSION);
  manager().enableQuery(*m_list, query);
  VexaQueryData data;
  // The 7s must be gone afterwards: getData clears the whole result even when it has nothing to
  // report.
  data.values.fill(7);
  EXPECT_EQ(VexaGpuQueryStatus::Invalid, query->getData(data));
  EXPECT_EQ(VexaQueryData().values, data.values);
  // The running query is ended before the list is finalized, since Vulkan does not allow a command
  // buffer to end with a query still active.
  manager().endQueries(*m_list, VK_QUERY_TYPE_OCCLUSION);
  manager().disableQuery(*m_list, query);
  finish();
}

TEST_F(GpuQueryManagerTest, TimestampsReadBackIncreasingAndARefusedPoolRecordsNothing) {
  Rc<VexaQuery> first = device().createGpuQuery(VK_QUERY_TYPE_TIMESTAMP, 0, 0);
  Rc<VexaQuery> second = device().createGpuQuery(VK_QUERY_TYPE_TIMESTAMP, 0, 0);
  // Filling 1 MiB between the two writes gives the GPU enough work for the timestamps to differ.
  Rc<VexaBuffer> buffer = makeBuffer(1 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT, test::DeviceLocal);
  manager().writeTimestamp(*m_list, first);
  vkd().vkCmdFillBuffer(m_list->getCmdBuffer(VexaCmdBuffer::Graphics), buffer->handle(), buffer->bufferOffset(),
                        buffer->length(), 0);
  m_list->trackResource(buffer.ptr(), VexaAccess::Write);
  manager().writeTimestamp(*m_list, second);
  finish();

  VexaQueryData a, b;
  ASSERT_EQ(VexaGpuQueryStatus::Available, first->getData(a));
  ASSERT_EQ(VexaGpuQueryStatus::Available, second->getData(b));
  EXPECT_LT(a.values[0], b.values[0]);

  // Hold the whole first pool, so the next timestamp needs a new one.
  first->reset();
  // Both queries give back their Vulkan query, so the 1024 allocations below fit exactly into the
  // first pool. If either were kept, they would already need a second pool.
  second->reset();
  std::vector<Rc<VexaGpuQuery>> held;
  while (held.size() < 1024)
    held.push_back(device().allocGpuQuery(VK_QUERY_TYPE_TIMESTAMP));
  ASSERT_EQ(1u, spy().calls<&F::vkCreateQueryPool>());
  // The 2 is the value of VK_QUERY_TYPE_TIMESTAMP and 1024 the number of queries in the pool.
  expectErrors("VEXA: Failed to create query pool (2; 1024)");
  spy().fail<&F::vkCreateQueryPool>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  // The earlier list has been submitted, so the refused timestamp is recorded into a new one.
  m_list = device().createCommandList();
  m_list->beginRecording(++m_trackingId);
  manager().writeTimestamp(*m_list, first);
  // Still the two writes from the first half. Without a Vulkan query there is no slot to write to,
  // so the command is left out and the query reads as invalid.
  EXPECT_EQ(2u, spy().calls<&F::vkCmdWriteTimestamp2>());
  EXPECT_EQ(VexaGpuQueryStatus::Invalid, first->getData(a));
  finish();
}

}  // namespace
}  // namespace vexa
