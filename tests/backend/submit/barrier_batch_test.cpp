/*
 * Checks which barriers a VexaBarrierBatch really records. Tests add memory or image barriers to a
 * batch, then flush or finalize it into the command list that the fixture has opened. A spy on
 * vkCmdPipelineBarrier2 copies the contents of each call into m_recorded, and the tests compare
 * those entries and the list's barrier counter with what they expect.
 */
#include "backend/submit/barrier_batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "submit_fixture.h"

namespace vexa {
namespace {

using test::LavapipeSubmitTest;

// What one recorded vkCmdPipelineBarrier2 carried.
struct RecordedBarrier {
  std::vector<VkMemoryBarrier2> memory;
  std::vector<VkImageMemoryBarrier2> images;
};

class BarrierBatchTest : public LavapipeSubmitTest {
protected:
  // The base SetUp has to run first, because the spy and the device used here come from it. The
  // spy is in place before the list starts recording, so a barrier recorded during setup would
  // also land in m_recorded and upset the counts.
  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    spy().onCall<&F::vkCmdPipelineBarrier2>([this](VkCommandBuffer, const VkDependencyInfo* info) {
      RecordedBarrier& barrier = m_recorded.emplace_back();
      // Vulkan guarantees the arrays behind the dependency info just for the length of the call,
      // so their elements are copied out.
      barrier.memory.assign(info->pMemoryBarriers, info->pMemoryBarriers + info->memoryBarrierCount);
      barrier.images.assign(info->pImageMemoryBarriers, info->pImageMemoryBarriers + info->imageMemoryBarrierCount);
    });
    m_list = device().createCommandList();
    m_list->beginRecording(1);
    // SAMPLED usage is what lets the image move to SHADER_READ_ONLY_OPTIMAL, as the layout change
    // case asks. TRANSFER_DST matches the transfer write used as the barrier's source.
    m_image = makeImage(
        imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {4, 4, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT));
  }

  // Runs even when SetUp stopped early, hence the null check. The list is closed and reset without
  // being submitted, and both the list and the image are let go before the base tears down.
  void TearDown() override {
    if (m_list) {
      m_list->finalizeSubmission();
      m_list->reset();
      m_list = nullptr;
    }
    m_image = nullptr;
    LavapipeSubmitTest::TearDown();
  }

  // A transfer write followed by a sampled read in the fragment shader, with just the layouts left
  // to the caller. Both queue families are IGNORED, so no ownership transfer is involved that
  // would tie the barrier to its image.
  VkImageMemoryBarrier2 imageBarrier(VkImageLayout oldLayout, VkImageLayout newLayout) {
    VkImageMemoryBarrier2 barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = m_image->handle();
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
  }

  Rc<VexaCommandList> m_list;
  Rc<VexaImage> m_image;
  std::vector<RecordedBarrier> m_recorded;
};

// Each input mixes in a flag above bit 31: SHADER_SAMPLED_READ (bit 32), SHADER_STORAGE_READ (bit
// 33) and the COPY stage (bit 32). The expected masks are the OR of the two barriers without those
// flags, so the second destination stage, TRANSFER | COPY, adds just TRANSFER.
TEST_F(BarrierBatchTest, MemoryBarriersBecomeOneWithTheirMasksOred) {
  VexaBarrierBatch batch(VexaCmdBuffer::Graphics, false);
  batch.addMemoryBarrier(memoryBarrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                       VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                                       VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_SAMPLED_READ_BIT));
  batch.addMemoryBarrier(memoryBarrier(VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                       VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT,
                                       VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
                                       VK_ACCESS_2_TRANSFER_READ_BIT));
  batch.flush(*m_list);
  // The first flush must leave the batch empty. This second one may neither record a call nor
  // raise the counter, which is why both are expected to be 1.
  batch.flush(*m_list);

  ASSERT_EQ(1u, m_recorded.size());
  ASSERT_EQ(1u, m_recorded[0].memory.size());
  EXPECT_TRUE(m_recorded[0].images.empty());
  const VkMemoryBarrier2& recorded = m_recorded[0].memory[0];
  EXPECT_EQ(VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
            recorded.srcStageMask);
  EXPECT_EQ(VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, recorded.srcAccessMask);
  EXPECT_EQ(VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT, recorded.dstStageMask);
  EXPECT_EQ(VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT, recorded.dstAccessMask);
  EXPECT_EQ(1u, m_list->statCounters().get(VexaStatCounter::PipelineBarriers));
}

// The first two fields are inputs: whether old and new layout differ, and the flag given to the
// batch's constructor. The third is the expected outcome.
struct ImageCase {
  bool layoutChange;
  bool keepImageBarriers;
  bool staysImageBarrier;
};

// The fixture is already a test class, so the parameter comes in through WithParamInterface. Setup
// runs anew for each case, which therefore starts with an empty m_recorded.
class BarrierBatchImageTest : public BarrierBatchTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(BarrierBatchImageTest, SameLayoutFoldsIntoTheGlobalBarrier) {
  VexaBarrierBatch batch(VexaCmdBuffer::Init, GetParam().keepImageBarriers);
  batch.addImageBarrier(imageBarrier(VK_IMAGE_LAYOUT_GENERAL, GetParam().layoutChange
                                                                  ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                                  : VK_IMAGE_LAYOUT_GENERAL));
  batch.flush(*m_list);

  ASSERT_EQ(1u, m_recorded.size());
  const RecordedBarrier& recorded = m_recorded[0];
  // Exactly one of the two arrays may hold the barrier. These are ASSERTs because the lines below
  // index element 0 of whichever array was expected.
  ASSERT_EQ(GetParam().staysImageBarrier ? 1u : 0u, recorded.images.size());
  ASSERT_EQ(GetParam().staysImageBarrier ? 0u : 1u, recorded.memory.size());
  const VkAccessFlags2 dstAccess =
      GetParam().staysImageBarrier ? recorded.images[0].dstAccessMask : recorded.memory[0].dstAccessMask;
  // The sampled-read bit lies above bit 31.
  EXPECT_EQ(VK_ACCESS_2_SHADER_READ_BIT, dstAccess);
  if (GetParam().staysImageBarrier)
    EXPECT_EQ(m_image->handle(), recorded.images[0].image);
}

// With equal layouts the barrier folds into a memory barrier unless the flag keeps it. A layout
// change must stay an image barrier even without the flag, since a memory barrier cannot change a
// layout.
INSTANTIATE_TEST_SUITE_P(Cases, BarrierBatchImageTest,
                         testing::Values(ImageCase{false, false, false}, ImageCase{false, true, true},
                                         ImageCase{true, false, true}));

// The HOST stage is dropped from the source mask. As a destination it is held back: flush records
// a barrier whose destination masks are 0, and finalize then records HOST with HOST_READ.
TEST_F(BarrierBatchTest, HostReadsShowOnlyAtFinalize) {
  VexaBarrierBatch batch(VexaCmdBuffer::Graphics, false);
  batch.addMemoryBarrier(memoryBarrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_HOST_BIT,
                                       VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                                       VK_ACCESS_2_HOST_READ_BIT));
  batch.flush(*m_list);
  batch.finalize(*m_list);

  ASSERT_EQ(2u, m_recorded.size());
  const VkMemoryBarrier2& flushed = m_recorded[0].memory[0];
  EXPECT_EQ(VK_PIPELINE_STAGE_2_TRANSFER_BIT, flushed.srcStageMask);
  EXPECT_EQ(0u, flushed.dstStageMask);
  EXPECT_EQ(0u, flushed.dstAccessMask);
  const VkMemoryBarrier2& finalized = m_recorded[1].memory[0];
  // The transfer stage was already part of the flushed barrier, yet it must appear again here, so
  // that the host read waits for the transfer.
  EXPECT_EQ(VK_PIPELINE_STAGE_2_TRANSFER_BIT, finalized.srcStageMask);
  EXPECT_EQ(VK_PIPELINE_STAGE_2_HOST_BIT, finalized.dstStageMask);
  EXPECT_EQ(VK_ACCESS_2_HOST_READ_BIT, finalized.dstAccessMask);
}

// With nothing added, neither call may reach vkCmdPipelineBarrier2, and the counter must stay at
// 0.
TEST_F(BarrierBatchTest, EmptyBatchRecordsAndCountsNothing) {
  VexaBarrierBatch batch(VexaCmdBuffer::Upload, false);
  batch.flush(*m_list);
  batch.finalize(*m_list);
  EXPECT_TRUE(m_recorded.empty());
  EXPECT_EQ(0u, m_list->statCounters().get(VexaStatCounter::PipelineBarriers));
}

}  // namespace
}  // namespace vexa
