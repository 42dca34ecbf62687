#include <gtest/gtest.h>

#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;

constexpr VkImageSubresourceRange Mip0 = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
constexpr VkImageSubresourceRange Mip1 = {VK_IMAGE_ASPECT_COLOR_BIT, 1, 1, 0, 1};
constexpr VkImageSubresourceRange BothMips = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 2, 0, 1};

class ContextBarrierTest : public test::ContextTest {
protected:
  // Rests in transfer reads and writes, so transfer records need no
  // acquire barrier and only hazards flush.
  Rc<VexaBuffer> makeTransferBuffer() {
    VexaBufferCreateInfo info;
    info.size = 4096;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    return device().createBuffer(info, test::DeviceLocal);
  }

  static VexaResourceAccess bufferRecord(VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                                         VkAccessFlags2 access) {
    VexaResourceAccess record;
    record.stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    record.access = access;
    record.buffer = &buffer;
    record.bufferOffset = offset;
    record.bufferLength = length;
    return record;
  }

  // Image barriers recorded on the graphics buffer since the last clear.
  std::vector<test::RecordedBarrier> graphicsImageBarriers() const {
    std::vector<test::RecordedBarrier> result;
    for (const RecordedCommand& command : m_recorder->named("vkCmdPipelineBarrier2")) {
      for (const test::RecordedBarrier& barrier : command.barriers) {
        if (command.kind == int32_t(VexaCmdBuffer::Graphics) && barrier.image)
          result.push_back(barrier);
      }
    }
    return result;
  }

  // A sampled image that keeps its own layouts (lavapipe would rest every
  // image in GENERAL), zeroed into SHADER_READ_ONLY.
  Rc<VexaImage> makeMippedImage() {
    Rc<VexaImage> image = makeLayoutedImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1},
                                                      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                                      2));
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }
};

TEST_F(ContextBarrierTest, WritesToDisjointRangesNeedNoBarrierAndAReadOfAWrittenRangeDoes) {
  Rc<VexaBuffer> buffer = makeTransferBuffer();
  flush();
  recorder().clear();
  const VexaResourceAccess first = bufferRecord(*buffer, 0, 256, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  const VexaResourceAccess second = bufferRecord(*buffer, 512, 256, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  const VexaResourceAccess otherRead = bufferRecord(*buffer, 1024, 256, VK_ACCESS_2_TRANSFER_READ_BIT);
  context().syncGraphicsResources(1, &first, false);
  context().syncGraphicsResources(1, &second, false);
  context().syncGraphicsResources(1, &otherRead, false);
  context().syncGraphicsResources(1, &otherRead, false);
  EXPECT_EQ(0u, recorder().count("vkCmdPipelineBarrier2")) << recorder().summary();

  const VexaResourceAccess read = bufferRecord(*buffer, 128, 16, VK_ACCESS_2_TRANSFER_READ_BIT);
  context().syncGraphicsResources(1, &read, false);
  const std::vector<RecordedCommand> barriers = recorder().named("vkCmdPipelineBarrier2");
  ASSERT_EQ(1u, barriers.size()) << recorder().summary();
  EXPECT_EQ(int32_t(VexaCmdBuffer::Graphics), barriers[0].kind);
}

TEST_F(ContextBarrierTest, NewStorageIsANewResourceForHazards) {
  Rc<VexaBuffer> buffer = makeTransferBuffer();
  const VexaResourceAccess write = bufferRecord(*buffer, 0, 256, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  context().syncGraphicsResources(1, &write, false);
  recorder().clear();
  context().invalidateBuffer(*buffer, buffer->createStorage(0));
  const VexaResourceAccess read = bufferRecord(*buffer, 0, 256, VK_ACCESS_2_TRANSFER_READ_BIT);
  context().syncGraphicsResources(1, &read, false);
  EXPECT_EQ(0u, recorder().count("vkCmdPipelineBarrier2")) << recorder().summary();
}

TEST_F(ContextBarrierTest, MixedLayoutsMoveOnlyTheSubresourcesThatDiffer) {
  Rc<VexaImage> image = makeMippedImage();
  context().transitionImageLayout(VexaCmdBuffer::Graphics, *image, Mip0, 0, 0, VK_IMAGE_LAYOUT_GENERAL,
                                  VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  context().transitionImageLayout(VexaCmdBuffer::Graphics, *image, Mip1, 0, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  context().flushImageLayoutTransitions(VexaCmdBuffer::Graphics);
  recorder().clear();

  EXPECT_TRUE(context().transitionImageLayout(VexaCmdBuffer::Graphics, *image, BothMips,
                                              VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                              VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                              VK_ACCESS_2_TRANSFER_READ_BIT));
  EXPECT_FALSE(context().transitionImageLayout(VexaCmdBuffer::Graphics, *image, BothMips, 0, 0,
                                               VK_IMAGE_LAYOUT_GENERAL, 0, 0))
      << "already there";
  context().flushImageLayoutTransitions(VexaCmdBuffer::Graphics);

  const std::vector<test::RecordedBarrier> barriers = graphicsImageBarriers();
  ASSERT_EQ(1u, barriers.size()) << recorder().summary();
  EXPECT_EQ(1u, barriers[0].range.baseMipLevel);
  EXPECT_EQ(1u, barriers[0].range.levelCount);
  EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, barriers[0].oldLayout);
  EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, barriers[0].newLayout);
}

TEST_F(ContextBarrierTest, ADiscardDropsContentsOnlyOfAttachmentImages) {
  Rc<VexaImage> sampled = makeMippedImage();
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1},
                                       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  Rc<VexaImage> attachment = makeLayoutedImage(info);
  context().initImage(*attachment, VK_IMAGE_LAYOUT_UNDEFINED);
  flush();
  recorder().clear();
  for (VexaImage* image : {sampled.ptr(), attachment.ptr()}) {
    context().transitionImageLayout(VexaCmdBuffer::Graphics, *image, Mip0, 0, 0, VK_IMAGE_LAYOUT_GENERAL,
                                    VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, true);
  }
  context().flushImageLayoutTransitions(VexaCmdBuffer::Graphics);
  const std::vector<test::RecordedBarrier> barriers = graphicsImageBarriers();
  ASSERT_EQ(2u, barriers.size());
  EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, barriers[0].oldLayout) << "a sampled image keeps its texels";
  EXPECT_EQ(VK_IMAGE_LAYOUT_UNDEFINED, barriers[1].oldLayout);
}

TEST_F(ContextBarrierTest, GraphicsBarrierWithoutStagesRecordsNothing) {
  flush();
  recorder().clear();
  context().emitGraphicsBarrier(0, 0, 0, 0);
  EXPECT_TRUE(recorder().commands().empty()) << recorder().summary();

  context().emitGraphicsBarrier(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
  const std::vector<RecordedCommand> barriers = recorder().named("vkCmdPipelineBarrier2");
  ASSERT_EQ(1u, barriers.size());
  ASSERT_EQ(1u, barriers[0].barriers.size());
  EXPECT_EQ(VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, barriers[0].barriers[0].dstStages);
}

TEST_F(ContextBarrierTest, AnImageHandedBackInGeneralReturnsToItsRestingLayout) {
  Rc<VexaImage> image = makeMippedImage();
  flush();
  context().acquireExternalResource(image.ptr(), VK_IMAGE_LAYOUT_GENERAL);
  context().releaseExternalResource(image.ptr(), VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->getRangeLayout(BothMips));
}

TEST_F(ContextBarrierTest, ImagesLeftInOtherLayoutsRestAgainWhenTheCommandsEnd) {
  Rc<VexaImage> image = makeMippedImage();
  context().changeImageLayout(*image, Mip1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, image->getRangeLayout(Mip1));
  // A borrower of the list finds the image at rest.
  Rc<VexaCommandList> lent = context().beginExternalRendering();
  EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->getRangeLayout(BothMips));
  EXPECT_EQ(std::vector<uint8_t>(16 * 16 * 4, 0), readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT));
}

}  // namespace
}  // namespace vexa
