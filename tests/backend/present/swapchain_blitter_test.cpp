/*
 * Records real presents on lavapipe and compares the pixels read back with a computed picture. A
 * test makes a source and a target, optionally sets a HUD, gamma ramp or cursor, and calls the
 * fixture's present, which fills the source, records the blit and copies the target to host memory
 * in one command list. expectPicture then checks the pixels inside the destination rectangle
 * against a function of their position and the rest against the clear colour. A spy on
 * vkCmdBeginRendering logs load ops, which shows how many passes ran and whether they cleared.
 */
#include "support/color_rendering.h"
#include "backend/present/swapchain_blitter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend/hud/hud.h"
#include "backend/memory/image_view.h"
#include "backend/submit/command_list.h"
#include "backend/submit/image_barrier.h"
#include "list_descriptor_memory.h"
#include "submit_fixture.h"

namespace vexa {
namespace {

using Pixel = std::array<uint8_t, 4>;

// The target is twice as large as the source, so a whole-image blit scales by exactly two and each
// texel covers a 2x2 block.
constexpr uint32_t SourceSize = 64;
constexpr uint32_t TargetSize = 128;
// Host-coherent, so the mapped writes in fillSource and the memcpy in present need no explicit
// flush or invalidate.
constexpr VkMemoryPropertyFlags HostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Every value 0-255 in each colour channel, and neighbours that differ, so
// a shifted or filtered read shows.
Pixel sourceTexel(uint32_t x, uint32_t y) {
  // The texel index runs to 4095 and wraps at 256, so each value occurs 16 times. Blue wraps too,
  // and because 7 is odd it still takes all 256 values. Texel (1, 1) has index 65 and gives {65,
  // 190, 199, 255}.
  const uint8_t r = uint8_t(y * SourceSize + x);
  return {r, uint8_t(255 - r), uint8_t(r * 7), 255};
}

// An item that draws nothing: the HUD then has items, so a present takes
// the composition path with a transparent HUD image.
class EmptyItem : public hud::HudItem {
public:
  hud::HudPos render(VexaCommandList&, const hud::HudPipelineKey&, const hud::HudOptions&, hud::HudRenderer&,
                     hud::HudPos position) override {
    return position;
  }
};

class SwapchainBlitterTest : public test::LavapipeSubmitTest {
protected:
  void SetUp() override {
    // The device's own choice of binding model: descriptor buffers on
    // lavapipe.
    m_config.emplace("VEXA_CONFIG", nullptr);
    m_device = test::createSpiedDevice(false);
    spy().wrap<&F::vkCmdBeginRendering>();
    // The callback reads the first colour attachment without looking at the count, so it relies on
    // each logged pass having one.
    spy().onCall<&F::vkCmdBeginRendering>(
        [this](VkCommandBuffer, const VkRenderingInfo* info) { m_loadOps.push_back(info->pColorAttachments[0].loadOp); });
  }

  void TearDown() override {
    // The members are released before the base teardown because they were made from its device.
    // Descriptor memory, staging buffer and HUD wait until the device is idle.
    m_blitter = nullptr;
    // Skips the wait when SetUp ended without a device.
    if (m_device.device)
      device().waitForIdle();
    m_descriptorMemory.reset();
    m_staging = nullptr;
    m_hud = nullptr;
    LavapipeSubmitTest::TearDown();
  }

  // The usage flags cover both ways fillSource writes the image: transfer destination for the
  // copy, colour attachment for the multisampled clears. The returned view is for sampling only.
  Rc<VexaImageView> makeSource(VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {SourceSize, SourceSize, 1},
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    info.sampleCount = samples;
    info.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    return view(makeImage(info), VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }

  Rc<VexaImageView> makeTarget(VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) {
    VexaImageCreateInfo info = imageInfo(format, {TargetSize, TargetSize, 1},
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    // Transfer source is the state the image is expected to rest in. After the blit, present
    // copies from it in info().layout without a barrier of its own, so it depends on the blitter
    // leaving the image like this.
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT;
    info.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    info.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    return view(makeImage(info), VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  }

  static Rc<VexaImageView> view(const Rc<VexaImage>& image, VkImageUsageFlags usage, VkImageLayout layout) {
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = usage;
    key.format = image->info().format;
    key.layout = layout;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = 1;
    return image->getOrCreateView(key);
  }

  // `to` goes through pickLayout but `from` is used as given. A caller that leaves a picked layout
  // must therefore pass the picked value itself, as fillSource does; UNDEFINED is passed raw and
  // lets the old contents be discarded.
  void barrier(VexaCommandList& list, VexaImage& image, VkImageLayout from, VkImageLayout to,
               VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
               VkAccessFlags2 dstAccess) {
    recordImageBarrier(list, VexaCmdBuffer::Graphics,
                       imageBarrier(image.handle(), {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}, srcStage, srcAccess,
                                    from, dstStage, dstAccess, image.pickLayout(to)));
  }

  // The single-sampled source gets the pattern through a copy; the
  // multisampled one (which no copy can write) gets it one texel row at a
  // time as clear rectangles, every sample of a texel alike.
  void fillSource(VexaCommandList& list, VexaImageView& source) {
    VexaImage& image = *source.image();
    VkCommandBuffer cmd = list.getCmdBuffer(VexaCmdBuffer::Graphics);
    if (image.info().sampleCount == VK_SAMPLE_COUNT_1_BIT) {
      // The buffer of an earlier present can be replaced here because present waited for the list
      // that read it.
      m_staging = makeBuffer(SourceSize * SourceSize * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, HostMemory);
      auto* texels = static_cast<Pixel*>(m_staging->mapAddress());
      for (uint32_t y = 0; y < SourceSize; y++)
        for (uint32_t x = 0; x < SourceSize; x++)
          texels[y * SourceSize + x] = sourceTexel(x, y);
      // Coming from UNDEFINED drops the previous contents on each present, which loses nothing
      // since the copy rewrites the whole image.
      barrier(list, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE,
              VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
      VkBufferImageCopy region = {};
      // Row length and image height stay zero, which Vulkan reads as tightly packed; that matches
      // the y * SourceSize + x indexing above.
      region.bufferOffset = m_staging->sliceInfo().offset;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {SourceSize, SourceSize, 1};
      vkd().vkCmdCopyBufferToImage(cmd, m_staging->handle(), image.handle(),
                                   image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL), 1, &region);
      // The old layout has to be the one the copy was recorded with, so it is picked again. The
      // fragment shader is the destination stage because the blit samples the source there.
      barrier(list, image, image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
              VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
      list.trackResource(m_staging.ptr(), VexaAccess::Read);
    } else {
      // A second view of the same image is needed, as the one passed in has sampled usage only and
      // cannot be rendered to.
      Rc<VexaImageView> target =
          view(source.image(), VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      const VkImageLayout layout = image.pickLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      barrier(list, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
              VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
              VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
      // Nothing has to be loaded or cleared first: the rectangles below cover all 64x64 texels.
      test::beginColorRendering(vkd(), cmd, target->getHandle()->image.imageView, layout, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                {SourceSize, SourceSize});
      for (uint32_t y = 0; y < SourceSize; y++) {
        for (uint32_t x = 0; x < SourceSize; x++) {
          const Pixel texel = sourceTexel(x, y);
          VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
          // The UNORM attachment multiplies by 255 and rounds, so dividing by 255 here brings the
          // original byte back.
          for (int c = 0; c < 4; c++)
            clear.clearValue.color.float32[c] = texel[c] / 255.0f;
          VkClearRect rect = {{{int32_t(x), int32_t(y)}, {1, 1}}, 0, 1};
          // Each texel has its own colour and so gets its own 1x1 clear, 4096 in all. The clear
          // writes every sample of the texel, so averaging the samples gives the texel's colour
          // again.
          vkd().vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
        }
      }
      vkd().vkCmdEndRendering(cmd);
      barrier(list, image, layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
              VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
              VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
    }
    // Tracked as a write in both branches, since each changes the image's contents and its layout.
    list.trackResource(&image, VexaAccess::Write);
  }

  // One list: the source filled, the present recorded, the target copied
  // into host memory; returns the target's pixels row by row.
  std::vector<Pixel> present(VexaImageView& target, VkRect2D dstRect, VexaImageView& source, VkRect2D srcRect,
                             VkClearColorValue clear = {{0.25f, 0.5f, 0.75f, 1.0f}}) {
    // Made on first use, so a test can set m_hud beforehand or install a blitter that is already
    // configured.
    if (!m_blitter)
      m_blitter = new VexaSwapchainBlitter(deviceRef(), m_hud);
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(++m_trackingId);
    setDescriptorMemory(*list);
    // The source is filled anew for each present, so a test can use the same image for several
    // frames. It must come before the blit, which expects the image in its shader-read layout.
    fillSource(*list, source);
    m_blitter->present(*list, clear, target, dstRect, source, srcRect);

    VexaImage& image = *target.image();
    // Four bytes per pixel is taken for granted, which holds for the RGBA8 targets made by these
    // tests.
    Rc<VexaBuffer> readback = makeBuffer(TargetSize * TargetSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, HostMemory);
    VkBufferImageCopy region = {};
    region.bufferOffset = readback->sliceInfo().offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {TargetSize, TargetSize, 1};
    vkd().vkCmdCopyImageToBuffer(list->getCmdBuffer(VexaCmdBuffer::Graphics), image.handle(), image.info().layout,
                                 readback->handle(), 1, &region);
    list->trackResource(readback.ptr(), VexaAccess::Write);
    // Each list gets a fence of its own, so the value 1 serves every time. Without the wait below,
    // the host could read the buffer before the copy has finished.
    Rc<sync::Fence> done = new sync::Fence();
    list->queueSignal(done, 1);
    list->finalizeSubmission();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a vector.
    EXPECT_EQ(VK_SUCCESS, submit(list));
    done->wait(1);

    std::vector<Pixel> pixels(TargetSize * TargetSize);
    std::memcpy(pixels.data(), readback->mapAddress(), pixels.size() * sizeof(Pixel));
    return pixels;
  }

  void setDescriptorMemory(VexaCommandList& list) { m_descriptorMemory.give(deviceRef(), list); }

  static Pixel at(const std::vector<Pixel>& pixels, uint32_t x, uint32_t y) { return pixels[y * TargetSize + x]; }

  // Alpha is compared like the colour channels, so a picture with the right colours but a wrong
  // alpha fails.
  static bool closeTo(const Pixel& a, const Pixel& b, int tolerance) {
    for (int c = 0; c < 4; c++)
      if (std::abs(int(a[c]) - int(b[c])) > tolerance)
        return false;
    return true;
  }

  // The clear colour of present in a UNORM target.
  static constexpr Pixel ClearUnorm = {64, 128, 191, 255};

  // Inside `inside` each pixel must match `expect(x, y)` within tolerance,
  // outside the clear colour.
  template <typename Expect>
  static void expectPicture(const std::vector<Pixel>& pixels, VkRect2D inside, Expect expect, int tolerance = 0,
                            Pixel clear = ClearUnorm) {
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < TargetSize; y++) {
      for (uint32_t x = 0; x < TargetSize; x++) {
        // The comparison is signed because offsets are, and the range is half open: offset 32 with
        // extent 64 covers 32 to 95. Callers pass the rectangle as already cut to the target.
        const bool in = int32_t(x) >= inside.offset.x && int32_t(x) < inside.offset.x + int32_t(inside.extent.width) &&
                        int32_t(y) >= inside.offset.y && int32_t(y) < inside.offset.y + int32_t(inside.extent.height);
        // The default clear of 0.25, 0.5 and 0.75 scales to 63.75, 127.5 and 191.25, which gives
        // the 64, 128 and 191 of ClearUnorm.
        const Pixel want = in ? expect(x, y) : clear;
        const Pixel got = at(pixels, x, y);
        // The counter moves only on a mismatch, thanks to the short circuit, and keeps counting
        // past eight. The first eight pixels are printed, and the check at the end still reports
        // the full number.
        if (!closeTo(want, got, tolerance) && mismatches++ < 8) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": want " << int(want[0]) << "," << int(want[1]) << ","
                        << int(want[2]) << "," << int(want[3]) << " got " << int(got[0]) << "," << int(got[1])
                        << "," << int(got[2]) << "," << int(got[3]);
        }
      }
    }
    EXPECT_EQ(0u, mismatches);
  }

  test::ListDescriptorMemory m_descriptorMemory;
  Rc<hud::Hud> m_hud;
  // Receives m_hud when it is constructed, so a HUD assigned to the fixture after the first
  // present is not handed to it.
  Rc<VexaSwapchainBlitter> m_blitter;
  // A member rather than a local, because the GPU reads it only after fillSource has returned and
  // the list is submitted.
  Rc<VexaBuffer> m_staging;
  // One entry per logged pass, in recording order and across all presents of a test; a test that
  // wants a fresh count clears it first.
  std::vector<VkAttachmentLoadOp> m_loadOps;
};

// A zero extent stands for the whole image, as in resolveBlitRect.
constexpr VkRect2D Whole = {};

TEST_F(SwapchainBlitterTest, CentredCopyIsTexelExactAndOnePipelineServesTheKey) {
  EXPECT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel()) << "lavapipe's own choice changed";
  Rc<VexaImageView> source = makeSource();
  Rc<VexaImageView> target = makeTarget();
  const VkRect2D centred = {{32, 32}, {64, 64}};
  // The second frame repeats the first with the same images, so it must find the existing
  // pipeline; the count of one below covers both frames.
  for (int frame = 0; frame < 2; frame++) {
    std::vector<Pixel> pixels = present(*target, centred, *source, Whole);
    // Unscaled and with zero tolerance: pixel (32, 32) must be texel (0, 0), so a shift by a
    // single texel fails.
    expectPicture(pixels, centred, [](uint32_t x, uint32_t y) { return sourceTexel(x - 32, y - 32); });
  }
  // The 64x64 rectangle leaves a border in the 128x128 target, so both frames have to clear.
  EXPECT_EQ((std::vector<VkAttachmentLoadOp>{VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_LOAD_OP_CLEAR}), m_loadOps);
  EXPECT_EQ(1u, spy().calls<&F::vkCreateGraphicsPipelines>());
}

TEST_F(SwapchainBlitterTest, DoubleSizeGivesExactBlocksOverTheWholeImage) {
  Rc<VexaImageView> source = makeSource();
  Rc<VexaImageView> target = makeTarget();
  std::vector<Pixel> pixels = present(*target, Whole, *source, Whole);
  // Pixels 4 and 5 both show texel 2. Linear filtering would mix neighbouring texels and miss the
  // zero tolerance.
  expectPicture(pixels, {{0, 0}, {TargetSize, TargetSize}}, [](uint32_t x, uint32_t y) {
    return sourceTexel(x / 2, y / 2);
  });
  // The picture covers the whole target, so the old contents are neither loaded nor cleared.
  EXPECT_EQ(std::vector<VkAttachmentLoadOp>{VK_ATTACHMENT_LOAD_OP_DONT_CARE}, m_loadOps);
}

TEST_F(SwapchainBlitterTest, RectanglePartlyOutsideIsCutNotSqueezed) {
  Rc<VexaImageView> source = makeSource();
  Rc<VexaImageView> target = makeTarget();
  std::vector<Pixel> pixels = present(*target, {{-32, 96}, {64, 64}}, *source, Whole);
  // Horizontally the rectangle spans -32 to 31 and vertically 96 to 159, which leaves x 0 to 31
  // and y 96 to 127. Pixel (0, 96) shows texel (32, 0): the left half is lost and the scale stays
  // at one.
  expectPicture(pixels, {{0, 96}, {32, 32}}, [](uint32_t x, uint32_t y) { return sourceTexel(x + 32, y - 96); });
}

TEST_F(SwapchainBlitterTest, MultisampledSourceResolvesUnscaledAndScaled) {
  Rc<VexaImageView> source = makeSource(VK_SAMPLE_COUNT_4_BIT);
  Rc<VexaImageView> target = makeTarget();
  // All four samples of a texel hold the same colour, so resolving returns it; the tolerance of
  // one absorbs rounding.
  expectPicture(present(*target, {{32, 32}, {64, 64}}, *source, Whole), {{32, 32}, {64, 64}},
                [](uint32_t x, uint32_t y) { return sourceTexel(x - 32, y - 32); }, 1);

  // Scaled, each pixel resolves the samples nearest to it: the even pixels
  // of a block lie on their texel, the odd ones also reach the next texel
  // through the sample left of the centre.
  std::vector<Pixel> pixels = present(*target, Whole, *source, Whole);
  for (uint32_t y = 0; y < TargetSize; y += 2)
    for (uint32_t x = 0; x < TargetSize; x += 2)
      ASSERT_TRUE(closeTo(sourceTexel(x / 2, y / 2), at(pixels, x, y), 1)) << x << "," << y;
}

TEST_F(SwapchainBlitterTest, CompositionWithATransparentHudKeepsEveryValue) {
  test::ScopedEnv hudEnv("VEXA_HUD", nullptr);
  m_hud = hud::Hud::createHud(deviceRef());
  m_hud->items().insertItem(0, new EmptyItem());
  Rc<VexaImageView> source = makeSource();
  Rc<VexaImageView> target = makeTarget();
  const VkRect2D centred = {{32, 32}, {64, 64}};
  std::vector<Pixel> pixels = present(*target, centred, *source, Whole);
  // Composition may round by one step, hence the tolerance; the comparison with the HUD hidden is
  // exact again.
  expectPicture(pixels, centred, [](uint32_t x, uint32_t y) { return sourceTexel(x - 32, y - 32); }, 1);
  // The HUD pass, then the picture.
  EXPECT_EQ(2u, m_loadOps.size());

  // Hidden, the HUD is neither drawn nor composited.
  m_blitter->setShowHud(false);
  // Leaves only the second present in the count below.
  m_loadOps.clear();
  expectPicture(present(*target, centred, *source, Whole), centred,
                [](uint32_t x, uint32_t y) { return sourceTexel(x - 32, y - 32); });
  EXPECT_EQ(1u, m_loadOps.size());
}

TEST_F(SwapchainBlitterTest, HudWithoutItemsRecordsNoPass) {
  test::ScopedEnv hudEnv("VEXA_HUD", nullptr);
  m_hud = hud::Hud::createHud(deviceRef());
  Rc<VexaImageView> source = makeSource();
  Rc<VexaImageView> target = makeTarget();
  const VkRect2D centred = {{32, 32}, {64, 64}};
  // A HUD exists here but holds no items, so the present must behave as if there were none: exact
  // pixels and a single pass.
  expectPicture(present(*target, centred, *source, Whole), centred,
                [](uint32_t x, uint32_t y) { return sourceTexel(x - 32, y - 32); });
  EXPECT_EQ(1u, m_loadOps.size());
}

TEST_F(SwapchainBlitterTest, GammaRampMapsEveryValueAndCountZeroRemovesIt) {
  Rc<VexaImageView> source = makeSource();
  Rc<VexaImageView> target = makeTarget();
  const VkRect2D centred = {{32, 32}, {64, 64}};
  // Installed by hand because the ramp must be set before the first present, which would otherwise
  // create the blitter itself.
  m_blitter = new VexaSwapchainBlitter(deviceRef(), nullptr);
  // The ramp is flat: 0x8000 / 0xFFFF is just above one half and is stored as 128 whatever the
  // input. A present that ignored the ramp would show the source pattern instead.
  std::vector<VexaGammaPoint> ramp(256, VexaGammaPoint{0x8000, 0x8000, 0x8000, 0xFFFF});
  m_blitter->setGammaRamp(uint32_t(ramp.size()), ramp.data());
  expectPicture(present(*target, centred, *source, Whole), centred,
                [](uint32_t, uint32_t) { return Pixel{128, 128, 128, 255}; }, 1);

  // The same blitter is used on purpose, so the exact source picture proves that the earlier ramp
  // no longer applies.
  m_blitter->setGammaRamp(0, nullptr);
  expectPicture(present(*target, centred, *source, Whole), centred,
                [](uint32_t x, uint32_t y) { return sourceTexel(x - 32, y - 32); });
}

// Each cursor texel a different mix of full channels, so nearest sampling at
// the cursor's own size is exact through either encoding.
Pixel cursorTexel(uint32_t x, uint32_t y) {
  // The low three bits of the index switch red, green and blue. Texel (1, 1) has index 5, binary
  // 101, and gives {255, 0, 255, 255}.
  const uint32_t i = y * 4 + x;
  return {uint8_t(i & 1 ? 255 : 0), uint8_t(i & 2 ? 255 : 0), uint8_t(i & 4 ? 255 : 0), 255};
}

TEST_F(SwapchainBlitterTest, CursorAtItsOwnSizeComposedOrDrawn) {
  // The two formats take the two composition paths: with the UNORM target the shader blends the
  // cursor in, with the sRGB target the blending is left to the attachment.
  for (VkFormat format : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB}) {
    SCOPED_TRACE(format);
    // A new blitter for each format, so no cursor state carries over from the previous round.
    m_blitter = new VexaSwapchainBlitter(deviceRef(), nullptr);
    std::array<Pixel, 16> cursor;
    for (uint32_t i = 0; i < 16; i++)
      cursor[i] = cursorTexel(i % 4, i / 4);
    m_blitter->setCursorImage(4, 4, VK_FORMAT_R8G8B8A8_UNORM, cursor.data());
    m_blitter->setCursorRect(10, 10, 4, 4);

    Rc<VexaImageView> source = makeSource();
    Rc<VexaImageView> target = makeTarget(format);
    std::vector<Pixel> pixels = present(*target, {{0, 0}, {64, 64}}, *source, Whole);
    // An sRGB target stores the clear colour encoded.
    const Pixel clear = format == VK_FORMAT_R8G8B8A8_SRGB ? Pixel{137, 188, 225, 255} : ClearUnorm;
    expectPicture(pixels, {{0, 0}, {64, 64}}, [](uint32_t x, uint32_t y) {
      const bool onCursor = x >= 10 && x < 14 && y >= 10 && y < 14;
      // Source bytes are expected unchanged in both formats; the tolerance of one allows for the
      // round trip through linear values.
      return onCursor ? cursorTexel(x - 10, y - 10) : sourceTexel(x, y);
    }, 1, clear);
  }
}

}  // namespace
}  // namespace vexa
