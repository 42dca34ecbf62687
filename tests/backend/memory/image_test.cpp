/*
 * Creates images through the fixture and checks what VexaImage decides at creation, such as usage,
 * resting layout and sharing, and what swapStorageAndUsage changes afterwards. New storage is made
 * first, by allocateRelocationStorage or createStorageForUsage, and then swapped in together with
 * a usage record. The spy shows which create info reached Vulkan and can make a call fail, so
 * tests can compare the image's own info with what the driver was given.
 */
#include "backend/memory/image.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/memory/resource_fixture.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

class ImageTest : public LavapipeResourceFixture {};

TEST_F(ImageTest, ASampledDepthStencilImageAlsoGetsAttachmentUsage) {
  Rc<VexaImage> image = makeImage(imageInfo(VK_FORMAT_D24_UNORM_S8_UINT, {64, 64, 1}, VK_IMAGE_USAGE_SAMPLED_BIT));
  EXPECT_EQ(VkImageUsageFlags(VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT),
            image->info().usage);
  // The added usage must reach the driver as well, not just the image's own record.
  EXPECT_EQ(VkImageUsageFlags(VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT),
            spy().lastInfo<&F::vkCreateImage>().at(0).usage);
}

TEST_F(ImageTest, ImagesRestInGeneralWithUnifiedLayoutsOrSingleSampledWhereTheDriverPrefersIt) {
  // unified and prefer describe the device set up by makeImageWithLayouts, and general is the
  // expected outcome. The 4-sample case with prefer alone is the one where a driver preference has
  // no effect.
  struct Case {
    bool unified;
    bool prefer;
    VkSampleCountFlagBits samples;
    bool general;
  };
  const Case cases[] = {
      {true, false, VK_SAMPLE_COUNT_1_BIT, true},
      {true, false, VK_SAMPLE_COUNT_4_BIT, true},
      {false, true, VK_SAMPLE_COUNT_1_BIT, true},
      {false, true, VK_SAMPLE_COUNT_4_BIT, false},
      {false, false, VK_SAMPLE_COUNT_1_BIT, false},
  };
  for (const Case& c : cases) {
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1},
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    info.sampleCount = c.samples;
    Rc<VexaImage> image = makeImageWithLayouts(info, c.unified, c.prefer);
    EXPECT_EQ(c.general, image->hasGeneralLayout()) << c.unified << c.prefer << c.samples;
    EXPECT_EQ(c.general ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->info().layout);
  }
}

TEST_F(ImageTest, UnsharedImagesStartInTheirInitialLayout) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
  Rc<VexaImage> image = makeImage(info);
  const VkImageSubresourceRange whole = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  EXPECT_EQ(VK_IMAGE_LAYOUT_UNDEFINED, image->getRangeLayout(whole));
  EXPECT_FALSE(image->isRangeInitialized(whole));
  // -1 stands for no handle, so callers must compare with it and not with 0.
  EXPECT_EQ(-1, image->getSharedHandle());
}

// Wine's Vulkan may or may not export Win32 memory, and its gdi32 may or
// may not open it: either the image is shared and hands out handles of its
// memory, or the check said why not; the image works either way.
TEST_F(ImageTest, AnExportedImageIsSharedOrSaysWhyNot) {
  expectErrors("Failed to create shared resource: ");
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
  info.sharing.mode = 2;
  info.sharing.type = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
  Rc<VexaImage> image = makeImage(info);
  if (image->isShared()) {
    EXPECT_TRUE(image->storage()->flags() & VexaResourceAllocation::OwnsMemory);
    const intptr_t handle = image->getSharedHandle();
    ASSERT_NE(-1, handle);
    // The handle belongs to the caller, who has to close it. CloseHandle succeeding also proves
    // that it was a real one.
    EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(handle)));
    EXPECT_TRUE(image->storage()->kmtResource() ||
                m_log.contains("warn:  VexaMemoryAllocator::createImageResource: Failed to open shared NT handle"));
    // The handle refers to this allocation, so moving the image to other storage would leave its
    // holder with the old memory.
    EXPECT_FALSE(image->isRelocatable());
  } else {
    EXPECT_EQ(-1, image->getSharedHandle());
    EXPECT_EQ(0u, image->storage()->kmtResource());
  }
}

TEST_F(ImageTest, VersionGrowsWithNewStorageAddedAccessOrANewLayout) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
  Rc<VexaImage> image = makeLayoutedImage(info);
  EXPECT_EQ(1u, image->version());
  EXPECT_TRUE(image->isRelocatable());

  VexaImageUsageInfo repeat;
  repeat.access = VK_ACCESS_SHADER_READ_BIT;
  // Same storage and an access the image already has: nothing changes, so the version must stay at
  // 1.
  image->swapStorageAndUsage(image->storage(), repeat);
  EXPECT_EQ(1u, image->version());

  // An empty usage record with new storage still counts as a change, since the image is now backed
  // by a different allocation.
  image->swapStorageAndUsage(image->allocateRelocationStorage(0), VexaImageUsageInfo());
  EXPECT_EQ(2u, image->version());

  VexaImageUsageInfo widen;
  widen.usage = VK_IMAGE_USAGE_STORAGE_BIT;
  widen.access = VK_ACCESS_SHADER_WRITE_BIT;
  widen.colorSpace = 7;
  widen.pin = true;
  // The new storage is created with the widened usage before the swap, and the swap returns the
  // previous one. Holding that in old keeps it alive, so the comparison below can't meet a reused
  // address.
  Rc<VexaResourceAllocation> old = image->swapStorageAndUsage(image->createStorageForUsage(widen, 0), widen);
  EXPECT_NE(old, image->storage());
  // Storage, usage, access and colour space changed in one swap, which adds a single step.
  EXPECT_EQ(3u, image->version());
  EXPECT_TRUE(image->info().usage & VK_IMAGE_USAGE_STORAGE_BIT);
  EXPECT_EQ(7u, image->info().colorSpace);
  EXPECT_FALSE(image->isRelocatable());
  // Pinning makes the image give no relocation storage at all, so a caller has to expect null
  // here.
  EXPECT_EQ(nullptr, image->allocateRelocationStorage(0));

  VexaImageUsageInfo relayout;
  relayout.layout = VK_IMAGE_LAYOUT_GENERAL;
  // The storage is the same as before; the new layout alone raises the version.
  image->swapStorageAndUsage(image->storage(), relayout);
  EXPECT_EQ(4u, image->version());
  EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, image->info().layout);
}

TEST_F(ImageTest, AFormatListIsChainedOnlyForMutableImages) {
  const VkFormat srgb = VK_FORMAT_R8G8B8A8_SRGB;
  for (VkImageCreateFlags flags : {VkImageCreateFlags(0), VkImageCreateFlags(VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT)}) {
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
    info.flags = flags;
    Rc<VexaImage> image = makeImage(info);
    uint32_t listed = 0;
    // Installed after makeImage, so listed reflects the creation done by createStorageForUsage and
    // not the first one.
    spy().onCall<&F::vkCreateImage>([&](VkDevice, const VkImageCreateInfo* created, const VkAllocationCallbacks*,
                                        VkImage*) {
      // Walks the pNext chain by the common header, since the format list may sit at any position
      // in it.
      for (auto* s = static_cast<const VkBaseInStructure*>(created->pNext); s; s = s->pNext) {
        if (s->sType == VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO)
          listed = static_cast<const VkImageFormatListCreateInfo*>(static_cast<const void*>(s))->viewFormatCount;
      }
    });
    VexaImageUsageInfo request;
    request.viewFormatCount = 1;
    request.viewFormats = &srgb;
    image->swapStorageAndUsage(image->createStorageForUsage(request, 0), request);
    // Replaces the hook that captures listed by reference. Left in place, it would write to a dead
    // variable when the next pass creates its image.
    spy().onCall<&F::vkCreateImage>([](VkDevice, const VkImageCreateInfo*, const VkAllocationCallbacks*, VkImage*) {});
    EXPECT_EQ(flags ? 1u : 0u, listed);
    // The view format is recorded in both passes, even where no list was chained for the driver.
    EXPECT_EQ(1u, image->info().viewFormatCount);
    EXPECT_EQ(srgb, image->info().viewFormats[0]);
  }
}

TEST_F(ImageTest, RunningOutOfMemoryFailsTheCreationNamingTheImage) {
  // Stays in force until clearFailure, so a retry of the allocation during creation fails too.
  spy().fail<&F::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {256, 256, 1}, VK_IMAGE_USAGE_SAMPLED_BIT);
  info.debugName = "Texture";
  try {
    makeImage(info);
    FAIL() << "created an image without memory";
  } catch (const VexaError& e) {
    // The match ends at the bracket, leaving the details that follow the image name unchecked.
    EXPECT_NE(std::string::npos, e.message().find("VexaImage: Failed to allocate memory for Texture (")) << e.message();
  }
  spy().clearFailure<&F::vkAllocateMemory>();
  EXPECT_TRUE(m_log.contains("err:   "));
  // Assigning a new LogWatch comes after the check above, which needs the logged error in the old
  // one.
  m_log = test::LogWatch();
}

}  // namespace
}  // namespace vexa
