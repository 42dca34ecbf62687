/*
 * Checks how a view from VexaImage::getOrCreateView picks its layout and swizzle, and which Vulkan
 * views getHandle makes for it. Each test builds an image, asks for a view by key, calls getHandle
 * with or without a view type, and reads the create info that the spy recorded. The spy is asked
 * for the last vkCreateImageView call, so lastLayerCount has to be read right after the getHandle
 * it is meant to check.
 */
#include "backend/memory/image_view.h"

#include <gtest/gtest.h>

#include "backend/memory/image.h"
#include "backend/memory/resource_fixture.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

class ImageViewTest : public LavapipeResourceFixture {
protected:
  // The layout is not set here; the tests read back the one the view settles on. A nonzero
  // allowOtherTypes lets getHandle give view types besides the key's own.
  static VexaImageViewKey key(VkImageViewType type, VkImageUsageFlags usage, VkFormat format, uint32_t layers = 1,
                              uint32_t allowOtherTypes = 0) {
    VexaImageViewKey result;
    result.viewType = type;
    result.usage = usage;
    result.format = format;
    result.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    result.allowOtherTypes = allowOtherTypes;
    result.mipCount = 1;
    result.layerCount = uint16_t(layers);
    return result;
  }

  // The layer count of the last Vulkan view made.
  uint32_t lastLayerCount() { return spy().lastInfo<&F::vkCreateImageView>().at(0).subresourceRange.layerCount; }
};

TEST_F(ImageViewTest, ASampledDepthViewRestsInTheReadOnlyLayoutAndOneKeyIsOneView) {
  Rc<VexaImage> image =
      makeLayoutedImage(imageInfo(VK_FORMAT_D24_UNORM_S8_UINT, {32, 32, 1}, VK_IMAGE_USAGE_SAMPLED_BIT));
  VexaImageViewKey depth = key(VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_D24_UNORM_S8_UINT);
  // The format has depth and stencil, but a sampled view may select only one of them.
  depth.aspects = VK_IMAGE_ASPECT_DEPTH_BIT;

  const uint64_t before = image->useCounter();
  Rc<VexaImageView> view = image->getOrCreateView(depth);
  Rc<VexaImageView> again = image->getOrCreateView(depth);
  EXPECT_EQ(view, again);
  // References to the view are counted on the image: two references to one view add 2.
  EXPECT_EQ(before + 2, image->useCounter());
  EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, view->layout());

  const VexaDescriptor* handle = view->getHandle();
  ASSERT_NE(nullptr, handle);
  EXPECT_NE(VkImageView(VK_NULL_HANDLE), handle->image.imageView);
  EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, handle->image.imageLayout);
  // Naming the view's own type gives the same record as naming none, and the count below shows
  // that no second Vulkan view was made for it.
  EXPECT_EQ(handle, view->getHandle(VK_IMAGE_VIEW_TYPE_2D));
  EXPECT_EQ(1u, spy().calls<&F::vkCreateImageView>());
}

TEST_F(ImageViewTest, NewStorageGivesViewsOfItAndRequestsNoTypeNeverAskedFor) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 6);
  info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  Rc<VexaImage> image = makeImage(info);
  Rc<VexaImageView> view =
      image->getOrCreateView(key(VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_R8G8B8A8_UNORM, 6, 1));
  const VkImageView old = view->getHandle()->image.imageView;

  // The view object outlives the swap, but its Vulkan view belongs to the old VkImage, so the next
  // getHandle has to make one for the new storage.
  image->swapStorageAndUsage(image->allocateRelocationStorage(0), VexaImageUsageInfo());
  spy().resetCounts();
  const VexaDescriptor* handle = view->getHandle();
  // Other types are allowed by the key, yet only the 2D array view is made again, since no other
  // was ever requested.
  EXPECT_EQ(1u, spy().calls<&F::vkCreateImageView>());
  EXPECT_EQ(image->handle(), spy().lastInfo<&F::vkCreateImageView>().at(0).image);
  EXPECT_NE(old, handle->image.imageView);
}

TEST_F(ImageViewTest, CubeViewsNeedSixLayersAndTheCubeFlag) {
  // An expected layer count of 0 means that getHandle must return null for that type.
  struct Case {
    uint32_t layers;
    VkImageCreateFlags flags;
    uint32_t cubeLayers;
    uint32_t cubeArrayLayers;
  };
  // A cube takes exactly six layers, and a cube array takes as many whole cubes as fit: 8 layers
  // give 6, 12 give 12. Without the cube flag neither type is available, even with six layers.
  const Case cases[] = {
      {6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 6, 6},
      {8, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 6, 6},
      {12, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, 6, 12},
      {6, 0, 0, 0},
  };
  for (const Case& c : cases) {
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1,
                                         c.layers);
    info.flags = c.flags;
    Rc<VexaImage> image = makeImage(info);
    Rc<VexaImageView> view = image->getOrCreateView(
        key(VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_R8G8B8A8_UNORM, c.layers, 1));
    const VexaDescriptor* cube = view->getHandle(VK_IMAGE_VIEW_TYPE_CUBE);
    EXPECT_EQ(c.cubeLayers != 0, cube != nullptr) << c.layers;
    // After a null result the last recorded call would belong to some other view, so the layer
    // count is compared only when a view came back.
    if (cube) {
      EXPECT_EQ(c.cubeLayers, lastLayerCount());
    }
    const VexaDescriptor* cubeArray = view->getHandle(VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
    EXPECT_EQ(c.cubeArrayLayers != 0, cubeArray != nullptr) << c.layers;
    if (cubeArray) {
      EXPECT_EQ(c.cubeArrayLayers, lastLayerCount());
    }
    // A 2D image has no 3D view, whatever the key allows.
    EXPECT_EQ(nullptr, view->getHandle(VK_IMAGE_VIEW_TYPE_3D));
  }
}

TEST_F(ImageViewTest, AViewWithoutOtherTypesGivesOnlyItsOwn) {
  Rc<VexaImage> image = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 2));
  Rc<VexaImageView> view =
      image->getOrCreateView(key(VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_R8G8B8A8_UNORM, 2));
  EXPECT_NE(nullptr, view->getHandle());
  // The image itself could be viewed as 2D; it is the key's zero allowOtherTypes that refuses it.
  EXPECT_EQ(nullptr, view->getHandle(VK_IMAGE_VIEW_TYPE_2D));
}

TEST_F(ImageViewTest, AStorageViewIsGeneralWithTheIdentitySwizzle) {
  Rc<VexaImage> image = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_STORAGE_BIT));
  VexaImageViewKey storage = key(VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_STORAGE_BIT, VK_FORMAT_R8G8B8A8_UNORM);
  // One component per byte: B (5) in the lowest and R (3) in the next gives 0x305. Vulkan requires
  // the identity swizzle for storage images, so the view must ignore this value.
  storage.packedSwizzle = VK_COMPONENT_SWIZZLE_B | (VK_COMPONENT_SWIZZLE_R << 8);
  Rc<VexaImageView> view = image->getOrCreateView(storage);
  EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, view->layout());
  const VexaDescriptor* handle = view->getHandle();
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, handle->image.imageLayout);
  const VkComponentMapping components = spy().lastInfo<&F::vkCreateImageView>().at(0).components;
  EXPECT_EQ(VK_COMPONENT_SWIZZLE_IDENTITY, components.r);
  EXPECT_EQ(VK_COMPONENT_SWIZZLE_IDENTITY, components.b);
}

TEST_F(ImageViewTest, A2dArrayViewOfAVolumeSeesTheDepthSlicesOfOneMip) {
  // Vulkan allows such views only as attachments.
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 8}, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 2);
  info.flags = VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
  Rc<VexaImage> image = makeImage(info);
  VexaImageViewKey volume =
      key(VK_IMAGE_VIEW_TYPE_3D, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_FORMAT_R8G8B8A8_UNORM, 1, 1);
  // Mip 1 of a volume 8 deep has 8 / 2 = 4 slices, which become the 4 array layers expected below.
  volume.mipIndex = 1;
  Rc<VexaImageView> view = image->getOrCreateView(volume);
  ASSERT_NE(nullptr, view->getHandle(VK_IMAGE_VIEW_TYPE_2D_ARRAY));
  EXPECT_EQ(4u, lastLayerCount());

  volume.mipIndex = 0;
  // The two mips have 8 and 4 slices, so no single layer count fits both, and Vulkan allows only
  // one mip in such a view. The request gives null.
  volume.mipCount = 2;
  EXPECT_EQ(nullptr, image->getOrCreateView(volume)->getHandle(VK_IMAGE_VIEW_TYPE_2D_ARRAY));
}

}  // namespace
}  // namespace vexa
