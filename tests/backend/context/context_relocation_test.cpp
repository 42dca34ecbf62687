/*
 * Moves images and buffers to new storage while their contents and handles to them stay valid for
 * the caller. A test fills a resource, queues it on the allocator's relocation list and lets
 * either runMemoryDefrag() or the end of a list carry out the move. A changed storage pointer
 * shows that the move happened, the recorder shows which copies it took, and a readback compares
 * the bytes. Uploads have to be recorded before the move, since the move carries over what the
 * resource holds at that point.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;

// The transfer bits let the tests upload texels and read them back, and the sampled bit makes the
// image a texture.
constexpr VkImageUsageFlags RelocatedImageUsage =
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

class ContextRelocationTest : public test::ContextTest {
protected:
  // Appended with a leading semicolon, so the options already set by the base fixture stay in
  // force.
  ContextRelocationTest() { m_options += ";vexa.enableMemoryDefrag=True"; }

  // What the allocator queues when it empties a chunk.
  void queueRelocation(VexaPagedResource* resource) {
    Rc<VexaPagedResource> duplicate =
        allocator().relocationList().addResource(resource, {0, resource->cookie()}, 4096, 0);
    EXPECT_EQ(nullptr, duplicate);
  }

  // Adds up all memory types, so the total does not depend on which type a new storage comes from.
  uint64_t memoryUsed() const {
    uint64_t used = 0;
    const VexaMemoryAllocator& memory = m_device.device->objects().memoryAllocator;
    for (uint32_t i = 0; i < memory.memoryTypeCount(); i++)
      used += memory.memoryType(i).memoryUsed.load();
    return used;
  }
};

TEST_F(ContextRelocationTest, DefragmentationMovesTexturesAndBuffersKeepingTheirBytes) {
  Rc<VexaImage> texture = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {64, 64, 1}, RelocatedImageUsage));
  context().initImage(*texture, VK_IMAGE_LAYOUT_UNDEFINED);
  Rc<VexaBuffer> texels = patternBuffer(64 * 64 * 4, 3, 13);
  context().copyBufferToImage(*texture, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {64, 64, 1}, *texels, 0, 0,
                              0, VK_FORMAT_UNDEFINED);
  Rc<VexaBuffer> vertices = makeBuffer(4096, TransferUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // A buffer that cannot be relocated would make the later pointer comparison fail for an
  // unrelated reason.
  ASSERT_TRUE(vertices->isRelocatable());
  Rc<VexaBuffer> vertexBytes = patternBuffer(4096, 91, 13);
  context().copyBuffer(*vertices, 0, *vertexBytes, 0, 4096);
  // Puts the uploads into a list of their own; clearing the recorder afterwards leaves just the
  // copies of the move to be counted.
  flush();
  recorder().clear();

  // Kept for comparison only. The old storage may be gone once its list completes, so these
  // pointers must not be dereferenced.
  const VexaResourceAllocation* textureBefore = texture->storage().ptr();
  const VexaResourceAllocation* verticesBefore = vertices->storage().ptr();
  queueRelocation(texture.ptr());
  queueRelocation(vertices.ptr());
  const uint64_t usedBefore = memoryUsed();
  context().runMemoryDefrag();
  // The old storages stay until the list that copies them completes.
  EXPECT_GE(memoryUsed(), usedBefore + 64 * 64 * 4 + 4096);
  EXPECT_NE(textureBefore, texture->storage().ptr());
  EXPECT_NE(verticesBefore, vertices->storage().ptr());
  EXPECT_EQ(1u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  EXPECT_EQ(1u, recorder().count("vkCmdCopyBuffer2"));
  // Both moves share one labelled region, even though one is an image copy and the other a buffer
  // copy.
  const std::vector<RecordedCommand> labels = recorder().named("vkCmdBeginDebugUtilsLabelEXT");
  ASSERT_EQ(1u, labels.size()) << recorder().summary();
  EXPECT_EQ("Memory defrag", labels[0].label);
  flush();
  device().waitForIdle();
  // Old and new storage together took at least 16384 + 4096 = 20480 bytes more than before.
  // Falling below that mark shows that old storage was released after the list completed.
  EXPECT_LT(memoryUsed(), usedBefore + 64 * 64 * 4 + 4096);

  EXPECT_EQ(bytesOf(*texels), readBack(*texture, VK_IMAGE_ASPECT_COLOR_BIT));
  // The moved buffer is device local, so its bytes go through a host buffer to be compared.
  Rc<VexaBuffer> sink = makeBuffer(4096, TransferUsage, HostMemory);
  context().copyBuffer(*sink, 0, *vertices, 0, 4096);
  flush();
  EXPECT_EQ(bytesOf(*vertexBytes), bytesOf(*sink));
}

// The end of a list drains the list itself, before its barriers are final.
TEST_F(ContextRelocationTest, EveryListEndMovesWhatIsQueued) {
  Rc<VexaBuffer> buffer = makeBuffer(256, TransferUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  Rc<VexaBuffer> bytes = patternBuffer(256, 5, 13);
  // The upload and the move land in the same list here, so the move has to see the uploaded bytes.
  // Were it ordered ahead of this copy, the final comparison would fail.
  context().copyBuffer(*buffer, 0, *bytes, 0, 256);
  queueRelocation(buffer.ptr());
  const VexaResourceAllocation* before = buffer->storage().ptr();
  flush();
  EXPECT_NE(before, buffer->storage().ptr());
  EXPECT_TRUE(allocator().relocationList().empty());
  Rc<VexaBuffer> sink = makeBuffer(256, TransferUsage, HostMemory);
  context().copyBuffer(*sink, 0, *buffer, 0, 256);
  flush();
  EXPECT_EQ(bytesOf(*bytes), bytesOf(*sink));
}

// Only subresources that hold data are copied; the others stay undefined
// in the new storage, so their first write starts from there.
TEST_F(ContextRelocationTest, UninitialisedSubresourcesMoveWithoutACopy) {
  // The first round leaves both mips unwritten and expects no copy; the second writes mip 0 and
  // expects one.
  for (const bool writeMip0 : {false, true}) {
    Rc<VexaImage> image = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1}, RelocatedImageUsage, 2));
    Rc<VexaBuffer> texels = patternBuffer(8 * 8 * 4, 17, 13);
    if (writeMip0) {
      context().copyBufferToImage(*image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {8, 8, 1}, *texels, 0, 0,
                                  0, VK_FORMAT_UNDEFINED);
    }
    flush();
    recorder().clear();
    const VexaResourceAllocation* before = image->storage().ptr();
    queueRelocation(image.ptr());
    context().runMemoryDefrag();
    EXPECT_NE(before, image->storage().ptr());
    EXPECT_EQ(writeMip0 ? 1u : 0u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
    // Mip 1 is unwritten in both rounds, and a copy of mip 0 must not mark it as initialised.
    EXPECT_FALSE(image->isSubresourceInitialized({VK_IMAGE_ASPECT_COLOR_BIT, 1, 0}));

    context().copyBufferToImage(*image, {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1}, {0, 0, 0}, {4, 4, 1}, *texels, 0, 0, 0,
                                VK_FORMAT_UNDEFINED);
    const std::vector<uint8_t> all = bytesOf(*texels);
    // Mip 1 is 4 by 4 texels of 4 bytes, so it takes the first 64 of the 256 pattern bytes.
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 64), readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, 1));
    if (writeMip0) {
      // Writing mip 1 after the move must leave the relocated mip 0 as it was.
      EXPECT_EQ(all, readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, 0));
    }
  }
}

}  // namespace
}  // namespace vexa
