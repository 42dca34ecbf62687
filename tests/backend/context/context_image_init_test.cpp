/*
 * Runs image initialisation, scratch slices and image compatibility requests on a real device, and
 * checks both the commands recorded and the texels read back. Initialisation takes different
 * routes: clears on the init buffer for colour and depth, a layout move alone for preinitialized
 * images, and fills or copies of zeros for block-compressed ones. The tests first empty the
 * recorder, then act, then count, because reading an image back records commands of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "context_fixture.h"
#include "util/env.h"

namespace vexa {
namespace {

using test::RecordedCommand;

class ContextImageInitTest : public test::ContextTest {
protected:
  static constexpr VkImageUsageFlags Transfers = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

  // Only the commands of the init path, so tests see what it recorded.
  Rc<VexaImage> initFresh(const VexaImageCreateInfo& info, VkImageLayout initialLayout = VK_IMAGE_LAYOUT_UNDEFINED) {
    Rc<VexaImage> image = makeImage(info);
    // Submits what creating the image may have left pending, so that it cannot turn up among the
    // commands counted for the initialisation.
    flush();
    recorder().clear();
    context().initImage(*image, initialLayout);
    // A copy, taken before the caller reads the image back and adds further commands to the
    // recorder.
    m_initCommands = recorder().commands();
    return image;
  }

  // Counts by name and by command buffer, so a clear recorded into the wrong buffer counts as zero
  // and fails the test.
  size_t initCount(const char* name, VexaCmdBuffer kind) const {
    size_t count = 0;
    for (const RecordedCommand& command : m_initCommands)
      count += command.name == name && command.kind == int32_t(kind);
    return count;
  }

  std::vector<RecordedCommand> m_initCommands;
};

TEST_F(ContextImageInitTest, ColourImagesAreClearedToZeroOnTheInitBuffer) {
  Rc<VexaImage> image =
      initFresh(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {32, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT | Transfers));
  EXPECT_EQ(1u, initCount("vkCmdClearColorImage", VexaCmdBuffer::Init)) << recorder().summary();
  // The layout tracked for the range must already equal the image's resting layout, since later
  // commands take their old layout from that tracking.
  EXPECT_EQ(image->info().layout, image->getRangeLayout({VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}));
  EXPECT_EQ(std::vector<uint8_t>(32 * 16 * 4, 0), readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST_F(ContextImageInitTest, DepthStencilImagesAreClearedToZeroOnTheInitBuffer) {
  Rc<VexaImage> image = initFresh(imageInfo(VK_FORMAT_D32_SFLOAT_S8_UINT, {16, 16, 1},
                                            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | Transfers));
  EXPECT_EQ(1u, initCount("vkCmdClearDepthStencilImage", VexaCmdBuffer::Init)) << recorder().summary();
  EXPECT_EQ(0u, initCount("vkCmdClearColorImage", VexaCmdBuffer::Init));
  // The two aspects are read separately: depth has four bytes a texel, 1024 in all, and stencil
  // one, 256 in all. A depth of 0.0f is all zero bits, so comparing bytes is enough.
  EXPECT_EQ(std::vector<uint8_t>(16 * 16 * 4, 0), readBack(*image, VK_IMAGE_ASPECT_DEPTH_BIT));
  EXPECT_EQ(std::vector<uint8_t>(16 * 16, 0), readBack(*image, VK_IMAGE_ASPECT_STENCIL_BIT));
}

TEST_F(ContextImageInitTest, PreinitializedImagesOnlyMoveToTheirLayout) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
  info.tiling = VK_IMAGE_TILING_LINEAR;
  info.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
  // Wine gives every image of a 32-bit process external memory of host
  // allocations, which Vulkan allows only with an undefined initial layout:
  // there the image is refused before the driver sees its create.
  if (sizeof(void*) == 4 && env::isWine()) {
    // Adds up both ways the driver could hear of the image, creating it and asking for its memory
    // needs. An unchanged sum after the throw shows that the refusal came first.
    const uint32_t creates = spy().calls<&VexaDeviceFunctions::vkCreateImage>() +
                             spy().calls<&VexaDeviceFunctions::vkGetDeviceImageMemoryRequirements>();
    try {
      makeImage(info);
      ADD_FAILURE() << "a preinitialized image was created";
    } catch (const VexaError& error) {
      EXPECT_THAT(error.message(), testing::HasSubstr("no image starts preinitialized in a 32-bit process"));
    }
    EXPECT_EQ(creates, spy().calls<&VexaDeviceFunctions::vkCreateImage>() +
                           spy().calls<&VexaDeviceFunctions::vkGetDeviceImageMemoryRequirements>());
    return;
  }
  Rc<VexaImage> image = initFresh(info, VK_IMAGE_LAYOUT_PREINITIALIZED);
  // The layout move is only queued at this point, although the tracked layout below has already
  // changed. The barrier itself is recorded by the flush.
  EXPECT_TRUE(m_initCommands.empty()) << recorder().summary();
  EXPECT_EQ(image->info().layout, image->getRangeLayout({VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}));
  flush();
  bool transition = false;
  for (const RecordedCommand& command : recorder().named("vkCmdPipelineBarrier2")) {
    // The old layout must be the preinitialized one: a barrier from the undefined layout would
    // allow the driver to discard the texels the image started with.
    for (const test::RecordedBarrier& barrier : command.barriers)
      transition |= barrier.image == image->handle() && barrier.oldLayout == VK_IMAGE_LAYOUT_PREINITIALIZED;
  }
  EXPECT_TRUE(transition);
}

TEST_F(ContextImageInitTest, BlockImagesWithABufferOverTheirMemoryAreFilledOnce) {
  Rc<VexaImage> image = initFresh(
      imageInfo(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT | Transfers, 3, 2));
  // Precondition for the route under test: with a buffer over the same memory, one fill reaches
  // all three mips of both layers.
  ASSERT_TRUE(image->storage()->buffer());
  EXPECT_EQ(1u, initCount("vkCmdFillBuffer", VexaCmdBuffer::Upload)) << recorder().summary();
  EXPECT_EQ(0u, initCount("vkCmdCopyBufferToImage2", VexaCmdBuffer::Upload));
  // Mip 2 is 4x4: one 8-byte block.
  EXPECT_EQ(std::vector<uint8_t>(8, 0), readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, 2, 1));
}

TEST_F(ContextImageInitTest, BlockImagesWithoutABufferAreCopiedFromTheZeroBufferPerMipAndLayer) {
  // An image with memory of its own, which no buffer aliases.
  VexaImageCreateInfo info =
      imageInfo(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT | Transfers, 3, 2);
  const VkImageCreateInfo create = getVkImageCreateInfo(info);
  const VexaDeviceFunctions& vk = vkd();
  VkImage handle = VK_NULL_HANDLE;
  // Created straight through the driver, so that the image's storage object has no buffer and
  // initialisation has to copy.
  ASSERT_EQ(VK_SUCCESS, vk.vkCreateImage(vk.device(), &create, nullptr, &handle));
  VkMemoryRequirements requirements = {};
  vk.vkGetImageMemoryRequirements(vk.device(), handle, &requirements);
  VkMemoryAllocateInfo allocate = {};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = requirements.size;
  // Picks the lowest memory type the image allows: bits 0b0110 give index 1. Vulkan guarantees at
  // least one set bit, and the test never maps the memory, so the type's properties do not matter.
  allocate.memoryTypeIndex = uint32_t(std::countr_zero(requirements.memoryTypeBits));
  VkDeviceMemory memory = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, vk.vkAllocateMemory(vk.device(), &allocate, nullptr, &memory));
  ASSERT_EQ(VK_SUCCESS, vk.vkBindImageMemory(vk.device(), handle, memory, 0));
  {
    // The inner scope ends this reference before the raw handle is destroyed below. The test made
    // the handle and its memory, and it frees both itself.
    Rc<VexaImage> image = device().importImage(info, handle);
    ASSERT_FALSE(image->storage()->buffer());
    recorder().clear();
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    m_initCommands = recorder().commands();
    // One copy for each subresource: 3 mips times 2 layers.
    EXPECT_EQ(6u, initCount("vkCmdCopyBufferToImage2", VexaCmdBuffer::Upload)) << recorder().summary();
    EXPECT_EQ(1u, initCount("vkCmdFillBuffer", VexaCmdBuffer::UploadBarriers)) << "the zero buffer, once";
    EXPECT_EQ(std::vector<uint8_t>(8, 0), readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, 2, 1));
    // Mip 0 is 16x16, which makes 4 x 4 blocks of 8 bytes, 128 in all.
    EXPECT_EQ(std::vector<uint8_t>(16 * 8, 0), readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 0));
  }
  // The GPU may still be using the image after the last read-back, and Vulkan forbids destroying
  // an image or freeing its memory while submitted work refers to it.
  device().waitForIdle();
  vk.vkDestroyImage(vk.device(), handle, nullptr);
  vk.vkFreeMemory(vk.device(), memory, nullptr);
}

using ContextScratchTest = test::ContextTest;

TEST_F(ContextScratchTest, SlicesFollowEachOtherUntilTheStorageIsFull) {
  const VexaScratchSlice first = context().takeScratchSlice(256, 256);
  const VexaScratchSlice second = context().takeScratchSlice(256, 256);
  EXPECT_EQ(first.offset + 256, second.offset);
  EXPECT_EQ(first.buffer, second.buffer);

  // 512 + 65280 passes the end: new storage, from its start.
  const VexaScratchSlice third = context().takeScratchSlice(256, 65280);
  const VexaScratchSlice fourth = context().takeScratchSlice(256, 256);
  // New storage may share the buffer handle and differ only in its offset, or lie in another
  // buffer at an equal offset, so either difference is accepted.
  EXPECT_TRUE(third.buffer != first.buffer || third.offset != first.offset);
  // The fourth slice continues behind the third, which shows that the new storage replaced the old
  // one for later requests too.
  EXPECT_EQ(third.offset + 65280, fourth.offset);
  EXPECT_EQ(65280u, third.length);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

class ContextImageCompatibilityTest : public test::ContextTest {
protected:
  // Hands out an image that is initialised and submitted, with an empty recorder, so that what a
  // test counts afterwards stems from its own request.
  Rc<VexaImage> makeSampledImage() {
    Rc<VexaImage> image = makeLayoutedImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1},
                                                      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    flush();
    recorder().clear();
    return image;
  }
};

TEST_F(ContextImageCompatibilityTest, ASatisfiedRequestRecordsNothing) {
  Rc<VexaImage> image = makeSampledImage();
  VexaImageUsageInfo request;
  request.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  request.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  EXPECT_TRUE(context().ensureImageCompatibility(*image, request));
  // Barriers may be held back until a flush, so counting without one could miss a transition.
  flush();
  EXPECT_EQ(0u, recorder().count("vkCmdPipelineBarrier2")) << recorder().summary();
}

TEST_F(ContextImageCompatibilityTest, ANewRestingLayoutMovesTheImageThere) {
  Rc<VexaImage> image = makeSampledImage();
  VexaImageUsageInfo request;
  request.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  request.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  request.access = VK_ACCESS_TRANSFER_READ_BIT;
  EXPECT_TRUE(context().ensureImageCompatibility(*image, request));
  EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->info().layout);
  EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->getRangeLayout({VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}));
  // The texels must outlast the layout change: the zeros from initialisation are still there, and
  // reading back works from the new resting layout.
  EXPECT_EQ(std::vector<uint8_t>(16 * 16 * 4, 0), readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST_F(ContextImageCompatibilityTest, UsageThatNeedsNewStorageMovesTheImageWithItsTexels) {
  Rc<VexaImage> image = makeSampledImage();
  Rc<VexaBuffer> texels = makeBuffer(16 * 16 * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  auto* bytes = static_cast<uint8_t*>(texels->mapAddress());
  for (uint32_t i = 0; i < 16 * 16 * 4; i++)
    bytes[i] = uint8_t(i * 7);
  // Kept apart from the mapped buffer as the reference for the read-back after the move.
  const std::vector<uint8_t> expected(bytes, bytes + 16 * 16 * 4);
  context().copyBufferToImage(*image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {16, 16, 1}, *texels, 0, 0, 0,
                              VK_FORMAT_UNDEFINED);
  flush();
  // Serves only as an address to compare with after the request.
  const VexaResourceAllocation* before = image->storage().ptr();

  VexaImageUsageInfo request;
  request.usage = VK_IMAGE_USAGE_STORAGE_BIT;
  EXPECT_TRUE(context().ensureImageCompatibility(*image, request));
  EXPECT_NE(before, image->storage().ptr());
  EXPECT_EQ(VK_IMAGE_USAGE_STORAGE_BIT, image->info().usage & VK_IMAGE_USAGE_STORAGE_BIT);
  // The old texels reach the new storage by one image copy, enough for a single mip and layer.
  EXPECT_EQ(1u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  EXPECT_EQ(expected, readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT));

  // A pinned image never moves.
  VexaImageUsageInfo pin;
  pin.pin = true;
  EXPECT_TRUE(context().ensureImageCompatibility(*image, pin));
  EXPECT_FALSE(image->isRelocatable());
  // Replaces the storage bit asked for before. The image was made without attachment usage, so
  // meeting this request would need new storage, which the pin rules out; the call reports that by
  // returning false.
  request.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  EXPECT_FALSE(context().ensureImageCompatibility(*image, request));
}

}  // namespace
}  // namespace vexa
