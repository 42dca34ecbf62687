/*
 * Allocates Vulkan queries straight from the device's pools, without the manager, and checks their
 * size, order and failure behaviour. A pool is created when a type first needs one and again when
 * its queries are all in use. A released query goes back to be handed out again, so a test has to
 * hold its references to make a pool run dry. Because no manager is involved, the timestamp test
 * resets, records and reads its queries itself.
 */
#include "backend/submit/gpu_query_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "submit_fixture.h"

namespace vexa {
namespace {

using test::LavapipeSubmitTest;

class GpuQueryPoolTest : public LavapipeSubmitTest {
protected:
  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    spy().wrap<&F::vkCreateQueryPool>();
  }
};

TEST_F(GpuQueryPoolTest, TimestampsWrittenInOrderReadBackIncreasing) {
  // Queries are reset from the host, which the device must have enabled.
  ASSERT_TRUE(device().features().vk12.hostQueryReset);
  Rc<VexaBuffer> buffer = makeBuffer(1 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT, test::DeviceLocal);
  Rc<VexaGpuQuery> first = device().allocGpuQuery(VK_QUERY_TYPE_TIMESTAMP);
  Rc<VexaGpuQuery> second = device().allocGpuQuery(VK_QUERY_TYPE_TIMESTAMP);
  ASSERT_TRUE(first && second);
  // A Vulkan query must be reset before it is written, and at this level that is up to whoever
  // records the command.
  for (const Rc<VexaGpuQuery>& query : {first, second})
    vkd().vkResetQueryPool(vkd().device(), query->queryPool(), query->index(), 1);

  Rc<sync::Fence> done = new sync::Fence();
  Rc<VexaCommandList> list = device().createCommandList();
  list->beginRecording(++m_trackingId);
  VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
  // With ALL_COMMANDS the timestamp is taken once everything recorded before it has finished, so
  // the second one lies after the whole fill.
  vkd().vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, first->queryPool(), first->index());
  vkd().vkCmdFillBuffer(cmd, buffer->handle(), buffer->bufferOffset(), buffer->length(), 0x12345678);
  vkd().vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, second->queryPool(), second->index());
  list->trackResource(buffer.ptr(), VexaAccess::Write);
  list->queueSignal(done, 1);
  list->finalizeSubmission();
  ASSERT_EQ(VK_SUCCESS, submit(list));
  done->wait(1);

  uint64_t ticks[2] = {};
  // WAIT_BIT makes the call return only with a result, and 64_BIT matches the size of `ticks`.
  // Without it the value would be written as 32 bits.
  for (uint32_t i = 0; i < 2; i++) {
    const VexaGpuQuery& query = i ? *second : *first;
    ASSERT_EQ(VK_SUCCESS, vkd().vkGetQueryPoolResults(vkd().device(), query.queryPool(), query.index(), 1,
                                                      sizeof(uint64_t), &ticks[i], sizeof(uint64_t),
                                                      VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT));
  }
  EXPECT_LT(ticks[0], ticks[1]);
  // `ticks` started at 0, so a nonzero value shows that the result was really written.
  EXPECT_NE(0u, ticks[0]);
}

TEST_F(GpuQueryPoolTest, OcclusionPoolHolds16384QueriesAndRecyclesLastInFirstOut) {
  // Holding every query keeps any from being reused, which forces the pool to its last index.
  std::vector<Rc<VexaGpuQuery>> held;
  for (uint32_t i = 0; i < 16384; i++)
    held.push_back(device().allocGpuQuery(VK_QUERY_TYPE_OCCLUSION));
  EXPECT_EQ(1u, spy().calls<&F::vkCreateQueryPool>());
  // Indices are handed out upwards from 0, so the 16384th query has index 16383 and the next one
  // opens a second pool at index 0.
  EXPECT_EQ(16383u, held.back()->index());

  Rc<VexaGpuQuery> extra = device().allocGpuQuery(VK_QUERY_TYPE_OCCLUSION);
  EXPECT_EQ(2u, spy().calls<&F::vkCreateQueryPool>());
  EXPECT_NE(held.front()->queryPool(), extra->queryPool());
  EXPECT_EQ(0u, extra->index());

  // Kept only to compare addresses; the query belongs to the pool again after the next line.
  VexaGpuQuery* returned = held[100].ptr();
  held[100] = nullptr;
  // The second pool still has unused queries, yet the one returned last comes first.
  EXPECT_EQ(returned, device().allocGpuQuery(VK_QUERY_TYPE_OCCLUSION).ptr());
  EXPECT_EQ(2u, spy().calls<&F::vkCreateQueryPool>());
}

TEST_F(GpuQueryPoolTest, RefusedPoolOrUnknownTypeGivesNoQuery) {
  // The 1 is the value of VK_QUERY_TYPE_PIPELINE_STATISTICS, and 1000023000 that of the result
  // status type requested further down.
  expectErrors("VEXA: Failed to create query pool (1; 1024)");
  expectErrors("VEXA: Unhandled query type: 1000023000");
  spy().fail<&F::vkCreateQueryPool>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  EXPECT_FALSE(device().allocGpuQuery(VK_QUERY_TYPE_PIPELINE_STATISTICS));
  EXPECT_EQ(1u, m_log.count("err:   VEXA: Failed to create query pool (1; 1024)"));
  EXPECT_FALSE(device().allocGpuQuery(VK_QUERY_TYPE_RESULT_STATUS_ONLY_KHR));
  EXPECT_EQ(1u, m_log.count("err:   VEXA: Unhandled query type: 1000023000"));
  // The refusal was not remembered: the next request makes the pool.
  EXPECT_TRUE(device().allocGpuQuery(VK_QUERY_TYPE_PIPELINE_STATISTICS));
}

}  // namespace
}  // namespace vexa
