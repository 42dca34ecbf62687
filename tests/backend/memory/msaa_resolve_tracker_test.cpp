#include "backend/memory/msaa_resolve_tracker.h"

#include <gtest/gtest.h>

#include "backend/memory/resource_fixture.h"
#include "backend/memory/tracked_object_list.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

class MsaaResolveTrackerTest : public LavapipeResourceFixture {
protected:
  void SetUp() override {
    LavapipeResourceFixture::SetUp();
    m_tracker.emplace(deviceRef());
  }

  void TearDown() override {
    m_tracker.reset();
    LavapipeResourceFixture::TearDown();
  }

  // A 4x multisampled image of `layers` layers and a sampled view of some.
  Rc<VexaImageView> multisampledView(VkFormat format, VkImageAspectFlags aspects, uint32_t layers,
                                     uint32_t firstLayer, uint32_t layerCount) {
    const bool depth = aspects & VK_IMAGE_ASPECT_DEPTH_BIT;
    VexaImageCreateInfo info =
        imageInfo(format, {64, 32, 1},
                  VK_IMAGE_USAGE_SAMPLED_BIT | (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                      : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT),
                  1, layers);
    info.sampleCount = VK_SAMPLE_COUNT_4_BIT;
    Rc<VexaImage> image = makeImage(info);
    VexaImageViewKey key;
    key.viewType = layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    key.format = format;
    key.aspects = aspects;
    key.mipCount = 1;
    key.layerIndex = uint16_t(firstLayer);
    key.layerCount = uint16_t(layerCount);
    return image->getOrCreateView(key);
  }

  uint32_t pendingResolves() {
    uint32_t count = 0;
    VexaResolveRecord record;
    while (m_tracker->popPendingResolve(record))
      count++;
    return count;
  }

  // Marks the resolve image as used by the command list `sequence`.
  void useInList(const Rc<VexaImageView>& view, uint64_t sequence) {
    VexaTrackedObjectList list;
    view->image()->trackUse(list, sequence, sequence, VexaAccess::Read);
    list.clear();
  }

  std::optional<VexaMsaaResolveTracker> m_tracker;
};

TEST_F(MsaaResolveTrackerTest, ArrayViewAboveLayerZeroGetsAValidViewOfItsOwnResolveImage) {
  spy().wrap<&F::vkCreateImageView>();
  Rc<VexaImageView> source = multisampledView(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 4, 1, 2);
  Rc<VexaImageView> resolved = m_tracker->obtainResolveView(source.ptr(), 1);

  const VexaImageCreateInfo& info = resolved->image()->info();
  EXPECT_EQ(VK_SAMPLE_COUNT_1_BIT, info.sampleCount);
  EXPECT_EQ(2u, info.numLayers);
  EXPECT_EQ(VkImageUsageFlags(VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT), info.usage);
  EXPECT_EQ(0x120u, info.access);
  EXPECT_EQ(0, std::string(resolved->image()->getDebugName()).find("Resolve image ("));
  // The view is made (with the validation layer watching) from layer 0.
  ASSERT_NE(nullptr, resolved->getHandle());
  EXPECT_EQ(0u, spy().lastInfo<&F::vkCreateImageView>().at(0).subresourceRange.baseArrayLayer);
  EXPECT_EQ(2u, spy().lastInfo<&F::vkCreateImageView>().at(0).subresourceRange.layerCount);

  VexaResolveRecord record;
  ASSERT_TRUE(m_tracker->popPendingResolve(record));
  EXPECT_EQ(source->image(), record.srcImage.ptr());
  EXPECT_EQ(resolved->image(), record.dstImage.ptr());
  EXPECT_EQ(1u, record.srcSubresource.baseArrayLayer);
  EXPECT_EQ(0u, record.dstSubresource.baseArrayLayer);
  EXPECT_EQ(2u, record.dstSubresource.layerCount);
  EXPECT_EQ(64u, record.extent.width);
  EXPECT_EQ(32u, record.extent.height);
  EXPECT_FALSE(m_tracker->popPendingResolve(record));
  EXPECT_FALSE(record.srcImage);
  EXPECT_EQ(0u, record.extent.width);
}

TEST_F(MsaaResolveTrackerTest, OnlyAWriteToTheViewsLayersSchedulesAnotherResolve) {
  Rc<VexaImageView> source = multisampledView(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 4, 1, 2);
  Rc<VexaImageView> resolved = m_tracker->obtainResolveView(source.ptr(), 1);
  EXPECT_EQ(resolved, m_tracker->obtainResolveView(source.ptr(), 1));
  EXPECT_EQ(1u, pendingResolves());

  // Layer 3 and the stencil aspect lie outside the view.
  m_tracker->invalidateOverlapping(source->image(), {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 3, 1});
  m_tracker->invalidateOverlapping(source->image(), {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 4});
  EXPECT_EQ(resolved, m_tracker->obtainResolveView(source.ptr(), 2));
  EXPECT_EQ(0u, pendingResolves());

  m_tracker->invalidateOverlapping(source->image(), {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2});
  EXPECT_EQ(resolved, m_tracker->obtainResolveView(source.ptr(), 3));
  EXPECT_EQ(1u, pendingResolves());
}

TEST_F(MsaaResolveTrackerTest, DepthViewGetsADepthStencilResolveImage) {
  Rc<VexaImageView> source = multisampledView(VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, 1, 0, 1);
  Rc<VexaImageView> resolved = m_tracker->obtainResolveView(source.ptr(), 1);
  EXPECT_EQ(VkImageUsageFlags(VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT),
            resolved->image()->info().usage);
  EXPECT_EQ(0x420u, resolved->image()->info().access);
  EXPECT_NE(nullptr, resolved->getHandle());
  VexaResolveRecord record;
  ASSERT_TRUE(m_tracker->popPendingResolve(record));
  EXPECT_EQ(VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT), record.srcSubresource.aspectMask);
}

TEST_F(MsaaResolveTrackerTest, ResolveImageIdleFor257ListsIsDropped) {
  Rc<VexaImageView> source = multisampledView(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1);
  Rc<VexaImageView> resolved = m_tracker->obtainResolveView(source.ptr(), 10);
  useInList(resolved, 10);
  VexaImage* first = resolved->image();
  resolved = nullptr;
  // A pending resolve holds the image too.
  EXPECT_EQ(1u, pendingResolves());
  const uint32_t destroyedBefore = spy().calls<&F::vkDestroyImage>();

  m_tracker->trimCache(266);
  EXPECT_EQ(first, m_tracker->obtainResolveView(source.ptr(), 266)->image());
  EXPECT_EQ(destroyedBefore, spy().calls<&F::vkDestroyImage>());

  m_tracker->trimCache(267);
  EXPECT_EQ(destroyedBefore + 1, spy().calls<&F::vkDestroyImage>());
  // The next use makes a new one and resolves into it.
  pendingResolves();
  EXPECT_NE(nullptr, m_tracker->obtainResolveView(source.ptr(), 267)->getHandle());
  EXPECT_EQ(1u, pendingResolves());
}

}  // namespace
}  // namespace vexa
