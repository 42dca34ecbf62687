/*
 * Checks what VexaImageViewMap::getView puts in the record it returns: a Vulkan view, raw
 * descriptor bytes, or both. The table of cases is run against two ways of making descriptors,
 * heap writes and vkGetDescriptorEXT. Each case builds a map of its own on the one image from
 * SetUp, and the write log or call counter is reset just before getView, so the counts belong to
 * that single lookup. The failure tests look up further keys on the same map to see what a failed
 * call leaves in it.
 */
#include <gtest/gtest.h>

#include "backend/memory/image.h"
#include "backend/memory/image_view_map.h"
#include "descriptor_fixture.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::DescriptorFixture;

constexpr VkImageUsageFlags Sampled = VK_IMAGE_USAGE_SAMPLED_BIT;
constexpr VkImageUsageFlags Storage = VK_IMAGE_USAGE_STORAGE_BIT;
constexpr VkImageUsageFlags Input = VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
constexpr VkImageUsageFlags Color = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

class ImageViewMapTest : public DescriptorFixture {
protected:
  void SetUp() override {
    DescriptorFixture::SetUp();
    // Carries each usage the cases ask for, so one image can back all of the views.
    m_image = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1},
                                  Sampled | Storage | Input | Color | VK_IMAGE_USAGE_TRANSFER_DST_BIT));
  }

  void TearDown() override {
    // Dropped before the base fixture tears down, so the image is not released after what the base
    // class owns.
    m_image = nullptr;
    DescriptorFixture::TearDown();
  }

  static VexaImageViewKey key(VkImageUsageFlags usage) {
    VexaImageViewKey result;
    result.viewType = VK_IMAGE_VIEW_TYPE_2D;
    result.usage = usage;
    result.format = VK_FORMAT_R8G8B8A8_UNORM;
    result.layout = VK_IMAGE_LAYOUT_GENERAL;
    result.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    result.mipCount = 1;
    result.layerCount = 1;
    return result;
  }

  Rc<VexaImage> m_image;
};

// One row: the usage to ask for, the handle flag given to heapModelInfo, and the expected outcome.
// The type is read only where descriptor is true. Storage | Input expects a single storage-image
// write, so storage wins over input attachment.
struct ImageCase {
  VkImageUsageFlags usage;
  bool imageViewHandle;
  // Read by the heap test alone; the buffer-model test expects a view for each row.
  bool vulkanView;
  bool descriptor;
  VkDescriptorType type;
};

// The heap model writes descriptors from the create info: a Vulkan view
// only for attachments or where the driver's view handles need one.
constexpr ImageCase HeapCases[] = {
    {Sampled, false, false, true, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
    {Sampled, true, true, true, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
    {Storage | Input, false, false, true, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
    {Input, false, false, true, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT},
    {Color, false, true, false, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
    {Color | Sampled, false, true, true, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
};

TEST_F(ImageViewMapTest, HeapModelViewsAndDescriptorsFollowTheUsage) {
  for (const ImageCase& c : HeapCases) {
    SCOPED_TRACE(testing::Message() << "usage 0x" << std::hex << c.usage << " handles " << c.imageViewHandle);
    const VexaMemoryDeviceInfo info = heapModelInfo(c.imageViewHandle);
    // A new map for each row keeps an earlier view from answering: the first two rows share the
    // usage Sampled and differ only in the handle flag.
    VexaImageViewMap map(info, m_image->handle());
    heapWrites().calls.clear();
    const VexaDescriptor* record = map.getView(key(c.usage));
    EXPECT_EQ(c.vulkanView, record->image.imageView != VK_NULL_HANDLE);
    // Must be an ASSERT, because calls[0] is read below and would not exist after zero writes.
    ASSERT_EQ(c.descriptor ? 1u : 0u, heapWrites().calls.size());
    if (c.descriptor) {
      EXPECT_EQ(c.type, heapWrites().calls[0].at(0).type);
      EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, heapWrites().calls[0].at(0).format);
      // The recorded write fills the bytes with 0xa0 plus the type, so a sampled image (2) gives
      // 0xa2 and a storage image (3) gives 0xa3.
      EXPECT_EQ(0xa0 + c.type, record->raw[100]);
    } else {
      EXPECT_EQ(decltype(record->raw){}, record->raw);
    }
  }
}

TEST_F(ImageViewMapTest, HeapModelShaderViewOutlivesAFailedVulkanView) {
  // Stays in force for both lookups below, until clearFailure.
  spy().fail<&F::vkCreateImageView>(VK_ERROR_OUT_OF_HOST_MEMORY);
  VexaMemoryDeviceInfo info = heapModelInfo(true);
  info.vkd = spy().functions();
  // The spied table has no heap entry of lavapipe's; give it the stand-in.
  auto real = spy().functions()->vkWriteResourceDescriptorsEXT;
  spy().functions()->vkWriteResourceDescriptorsEXT = &test::HeapWriteLog::write;
  {
    VexaImageViewMap map(info, m_image->handle());
    test::LogWatch log;
    const VexaDescriptor* record = map.getView(key(Sampled));
    EXPECT_EQ(VkImageView(VK_NULL_HANDLE), record->image.imageView);
    EXPECT_EQ(0xa0 + VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, record->raw[0]);
    EXPECT_EQ(1u, log.count("warn:  Failed to create legacy image view: VK_ERROR_OUT_OF_HOST_MEMORY\n"));
    // A color-only key has no shader descriptor to fall back on, so here the same failure must
    // throw instead of being logged.
    EXPECT_THROW(map.getView(key(Color)), VexaError);
  }
  spy().clearFailure<&F::vkCreateImageView>();
  spy().functions()->vkWriteResourceDescriptorsEXT = real;
}

TEST_F(ImageViewMapTest, FailedHeapDescriptorWriteThrows) {
  const VexaMemoryDeviceInfo info = heapModelInfo(true);
  VexaImageViewMap map(info, m_image->handle());
  heapWrites().result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  try {
    map.getView(key(Sampled));
    ADD_FAILURE() << "no error";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed to write Vulkan image view descriptor: VK_ERROR_OUT_OF_DEVICE_MEMORY", e.message());
  }
  heapWrites().result = VK_SUCCESS;
  // The same key on the same map now succeeds, so the failed write left no broken entry behind.
  EXPECT_NE(VkImageView(VK_NULL_HANDLE), map.getView(key(Sampled))->image.imageView);
}

TEST_F(ImageViewMapTest, BufferModelWritesTheDescriptorOfTheUsage) {
  if (!allocator().device().extensions.descriptorBuffer || allocator().device().extensions.descriptorHeap)
    GTEST_SKIP() << "the driver did not take the descriptor-buffer model";
  spy().wrap<&F::vkGetDescriptorEXT>();
  for (const ImageCase& c : HeapCases) {
    SCOPED_TRACE(testing::Message() << "usage 0x" << std::hex << c.usage);
    VexaImageViewMap map(allocator().device(), m_image->handle());
    spy().resetCounts();
    const VexaDescriptor* record = map.getView(key(c.usage));
    // Unlike the heap writes, vkGetDescriptorEXT takes image descriptors by VkImageView, so
    // sampled-only rows need a view too.
    EXPECT_NE(VkImageView(VK_NULL_HANDLE), record->image.imageView);
    ASSERT_EQ(c.descriptor ? 1u : 0u, spy().calls<&F::vkGetDescriptorEXT>());
    if (c.descriptor) {
      EXPECT_EQ(c.type, spy().lastInfo<&F::vkGetDescriptorEXT>().at(0).type);
      // These bytes come from the real driver and cannot be predicted, so only a change from all
      // zero is checked.
      EXPECT_NE(decltype(record->raw){}, record->raw);
    }
  }
}

}  // namespace
}  // namespace vexa
