/*
 * Runs copies, uploads and updates through the context on a Vulkan device and checks them from two
 * sides: the commands the recorder saw and the bytes that arrived. Clearing the recorder after the
 * setup's flush keeps the setup out of the counts. Commands can be counted as soon as they are
 * recorded, but a further flush comes before target buffers are compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;

constexpr VkImageUsageFlags TransferImageUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

class ContextTransferTest : public test::ContextTest {
protected:
  Rc<VexaImage> arrayImage(VkExtent3D extent, uint32_t layers) {
    Rc<VexaImage> image = makeImage(
        imageInfo(VK_FORMAT_R8G8B8A8_UNORM, extent, VK_IMAGE_USAGE_SAMPLED_BIT | TransferImageUsage, 1, layers));
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  // The recorder keeps the commands of different command buffers together, so which one a copy
  // went to shows only in its kind.
  std::vector<RecordedCommand> commandsOn(const char* name, VexaCmdBuffer kind) const {
    std::vector<RecordedCommand> result;
    for (const RecordedCommand& command : m_recorder->named(name)) {
      if (command.kind == int32_t(kind))
        result.push_back(command);
    }
    return result;
  }
};

// Rows of 10 texels padded to 256 bytes, layers 4096 bytes apart: the image
// gets the unpadded texels, and reading all layers back with no alignment
// packs them tightly.
TEST_F(ContextTransferTest, ArrayImagesRoundTripThroughAlignedRowsAndLayers) {
  constexpr uint32_t Width = 10, Height = 3, Layers = 3;
  Rc<VexaImage> image = arrayImage({Width, Height, 1}, Layers);
  Rc<VexaBuffer> source = patternBuffer(3 * 4096, 7);
  Rc<VexaBuffer> target = makeBuffer(Width * Height * 4 * Layers + 64, TransferUsage, HostMemory);
  flush();
  recorder().clear();

  const VkImageSubresourceLayers all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, Layers};
  context().copyBufferToImage(*image, all, {0, 0, 0}, {Width, Height, 1}, *source, 0, 256, 4096,
                              VK_FORMAT_UNDEFINED);
  context().copyImageToBuffer(*target, 64, 0, 0, VK_FORMAT_UNDEFINED, *image, all, {0, 0, 0}, {Width, Height, 1});
  flush();

  const std::vector<RecordedCommand> uploads = recorder().named("vkCmdCopyBufferToImage2");
  ASSERT_EQ(Layers, uploads.size()) << recorder().summary();
  for (uint32_t layer = 0; layer < Layers; layer++) {
    ASSERT_EQ(1u, uploads[layer].bufferImageRegions.size());
    const VkBufferImageCopy2& region = uploads[layer].bufferImageRegions[0];
    // Region offsets count from the start of the VkBuffer, so the place of this buffer inside it
    // is added: layer 2 starts at bufferOffset() + 8192. The row length is in texels, 256 / 4 =
    // 64.
    EXPECT_EQ(source->bufferOffset() + layer * 4096, region.bufferOffset);
    EXPECT_EQ(64u, region.bufferRowLength);
    EXPECT_EQ(layer, region.imageSubresource.baseArrayLayer);
  }
  const std::vector<RecordedCommand> reads = recorder().named("vkCmdCopyImageToBuffer2");
  ASSERT_EQ(1u, reads.size()) << recorder().summary();
  // Without alignment the layers follow each other directly, so one region with three layers is
  // enough.
  EXPECT_EQ(Layers, reads[0].bufferImageRegions[0].imageSubresource.layerCount);
  EXPECT_EQ(int32_t(VexaCmdBuffer::Graphics), reads[0].kind);

  std::vector<uint8_t> expected;
  for (uint32_t layer = 0; layer < Layers; layer++) {
    for (uint32_t row = 0; row < Height; row++) {
      const std::vector<uint8_t> bytes = bytesOf(*source, layer * 4096 + row * 256, Width * 4);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
  }
  EXPECT_EQ(expected, bytesOf(*target, 64, expected.size()));
}

TEST_F(ContextTransferTest, OverlappingRangesOfOneBufferGoThroughATemporaryBuffer) {
  struct Case {
    VkDeviceSize dst;
    VkDeviceSize src;
    size_t copies;
  };
  // Vulkan forbids overlapping source and destination regions in a copy. 50 <- 0 shares bytes 50
  // to 99, so it takes two copies, out to the temporary buffer and back; 100 <- 0 only touches at
  // byte 100 and takes one.
  for (const Case& c : {Case{50, 0, 2}, Case{0, 50, 2}, Case{100, 0, 1}, Case{0, 100, 1}}) {
    Rc<VexaBuffer> buffer = patternBuffer(256);
    const std::vector<uint8_t> before = bytesOf(*buffer, 0, 256);
    flush();
    recorder().clear();
    context().copyBufferRegion(*buffer, c.dst, c.src, 100);
    flush();
    EXPECT_EQ(c.copies, recorder().count("vkCmdCopyBuffer2")) << c.dst << " <- " << c.src;
    std::vector<uint8_t> expected = before;
    std::memmove(expected.data() + c.dst, before.data() + c.src, 100);
    EXPECT_EQ(expected, bytesOf(*buffer, 0, 256)) << c.dst << " <- " << c.src;
  }
}

TEST_F(ContextTransferTest, UploadsRunOnTheTransferQueueUnlessTheListUsedTheDestination) {
  Rc<VexaBuffer> staging = patternBuffer(64, 1);
  Rc<VexaBuffer> target = makeBuffer(64, TransferUsage, HostMemory);
  flush();
  recorder().clear();

  // The flush above left the target unused by the current list, so this copy may run early on the
  // upload command buffer.
  context().uploadBuffer(*target, 0, *staging, 0, 32);
  EXPECT_EQ(1u, commandsOn("vkCmdCopyBuffer2", VexaCmdBuffer::Upload).size()) << recorder().summary();

  // The upload queue would run ahead of this read.
  context().copyBuffer(*staging, 32, *target, 0, 16);
  context().uploadBuffer(*target, 0, *staging, 16, 16);
  // Both the read of the target and the second upload are counted. The read put the target in use,
  // so the upload has to stay behind it in the graphics commands.
  EXPECT_EQ(2u, commandsOn("vkCmdCopyBuffer2", VexaCmdBuffer::Graphics).size()) << recorder().summary();
  flush();

  // The first upload's bytes 1..16 reached the staging buffer's tail before
  // the second upload replaced them in the target.
  std::vector<uint8_t> firstUpload(16);
  std::iota(firstUpload.begin(), firstUpload.end(), uint8_t(1));
  EXPECT_EQ(firstUpload, bytesOf(*staging, 32, 16));
  std::vector<uint8_t> secondUpload(16);
  std::iota(secondUpload.begin(), secondUpload.end(), uint8_t(17));
  EXPECT_EQ(secondUpload, bytesOf(*target, 0, 16));
}

TEST_F(ContextTransferTest, UpdatesWriteTheirBytesAndRefuseWhatTheCommandCannotCarry) {
  expectErrors("updateBuffer skips");
  Rc<VexaBuffer> target = makeBuffer(64, TransferUsage, HostMemory);
  flush();
  const uint32_t words[4] = {0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff00};
  // vkCmdUpdateBuffer needs an offset and a size that are multiples of 4. Only this first call is
  // recorded: the next starts at 2, and the last would end at 68 in a buffer of 64 bytes.
  context().updateBuffer(*target, 16, sizeof(words), words);
  context().updateBuffer(*target, 2, 8, words);
  context().updateBuffer(*target, 60, 8, words);
  flush();
  EXPECT_EQ(1u, recorder().count("vkCmdUpdateBuffer"));
  EXPECT_EQ(0, std::memcmp(words, bytesOf(*target, 16, 16).data(), 16));
  EXPECT_EQ(std::vector<uint8_t>(16, 0), bytesOf(*target, 0, 16));
}

// Game rectangles reach the copies unchecked.
TEST_F(ContextTransferTest, FaultyRequestsAreSkippedOrClampedAndLoggedOncePerKind) {
  expectErrors("skips");
  expectErrors("moves the region");
  Rc<VexaImage> image = arrayImage({8, 8, 1}, 1);
  Rc<VexaBuffer> source = patternBuffer(256, 1);
  Rc<VexaBuffer> small = makeBuffer(32, TransferUsage, HostMemory);
  flush();
  recorder().clear();

  const VkImageSubresourceLayers layer0 = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // The second round must not log again. The six calls make three kinds of error, since the
  // missing mip and the missing layer share one and the three buffer overruns share another; the
  // negative offset below adds the fourth.
  for (int repeat = 0; repeat < 2; repeat++) {
    context().copyBufferToImage(*image, layer0, {8, 0, 0}, {4, 4, 1}, *source, 0, 0, 0, VK_FORMAT_UNDEFINED);
    context().copyBufferToImage(*image, {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1}, {0, 0, 0}, {4, 4, 1}, *source, 0, 0,
                                0, VK_FORMAT_UNDEFINED);
    context().copyBufferToImage(*image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 2}, {0, 0, 0}, {4, 4, 1}, *source, 0, 0,
                                0, VK_FORMAT_UNDEFINED);
    context().copyImageToBuffer(*small, 0, 0, 0, VK_FORMAT_UNDEFINED, *image, layer0, {0, 0, 0}, {8, 8, 1});
    // This offset plus 16 wraps around to 7, so a check that simply adds the two would let it
    // through. The next call ends at 33, one byte past the buffer.
    context().copyBuffer(*small, ~VkDeviceSize(0) - 8, *source, 0, 16);
    context().copyBuffer(*small, 16, *source, 0, 17);
  }
  EXPECT_EQ(0u, recorder().count("vkCmdCopyBufferToImage2") + recorder().count("vkCmdCopyImageToBuffer2") +
                    recorder().count("vkCmdCopyBuffer2"))
      << recorder().summary();

  // A rectangle starting left of and above the image keeps the part inside
  // it, at the corner.
  context().copyBufferToImage(*image, layer0, {-2, -1, 0}, {4, 4, 1}, *source, 0, 0, 0, VK_FORMAT_UNDEFINED);
  const std::vector<uint8_t> texels = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT);
  // The clamped 2x3 region reads the buffer as its own packed rows.
  EXPECT_EQ(bytesOf(*source, 0, 8), std::vector<uint8_t>(texels.begin(), texels.begin() + 8));
  // Image row 1 starts at byte 8 * 4 = 32. Its texels come from buffer byte 8, right after the two
  // of row 0, and not from 16, where a row of the requested width 4 would start.
  EXPECT_EQ(bytesOf(*source, 8, 8), std::vector<uint8_t>(texels.begin() + 32, texels.begin() + 40));

  // Outside the mip, missing subresource, buffer range, negative offset.
  EXPECT_EQ(4u, m_log.count("err:"));
}

}  // namespace
}  // namespace vexa
