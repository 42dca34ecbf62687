/*
 * Lets a test draw a HUD and inspect the result: beginList opens a command list with descriptor
 * memory, recordHud adds a rendering pass, and finish copies the target out, submits and waits.
 * draw chains the three for a single frame, while a test that needs more can record several passes
 * or its own commands between beginList and finish. Between passes the target rests in the
 * transfer source layout, which recordHud restores and finish copies from.
 */
#pragma once

// The HUD drawn on lavapipe with the validation layer on: one rendering
// pass into a cleared image, the pixels read back.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "support/color_rendering.h"
#include "backend/hud/hud.h"
#include "backend/memory/image_view.h"
#include "backend/submit/command_list.h"
#include "backend/submit/image_barrier.h"
#include "list_descriptor_memory.h"
#include "submit_fixture.h"

namespace vexa::test {

using HudPixel = std::array<uint8_t, 4>;

// Draws through a function of its own, so a test can queue any text.
class FunctionItem : public hud::HudItem {
public:
  using Draw = std::function<hud::HudPos(VexaCommandList&, const hud::HudPipelineKey&, hud::HudRenderer&,
                                         hud::HudPos)>;

  explicit FunctionItem(Draw draw) : m_draw(std::move(draw)) {}

  hud::HudPos render(VexaCommandList& cmdList, const hud::HudPipelineKey& key, const hud::HudOptions&,
                     hud::HudRenderer& renderer, hud::HudPos position) override {
    // The function's return value is passed on as the start of the next item, so a test's function
    // also decides the layout below it.
    return m_draw(cmdList, key, renderer, position);
  }

private:
  Draw m_draw;
};

class HudDrawFixture : public LavapipeSubmitTest {
protected:
  void TearDown() override {
    // SetUp may have ended before there was a device, and TearDown still runs then.
    if (m_device.device)
      device().waitForIdle();
    // Comes after the wait, as submitted lists may still use this memory, and before the base
    // class takes the device down.
    m_descriptorMemory.reset();
    LavapipeSubmitTest::TearDown();
  }

  Rc<VexaImageView> makeTarget(uint32_t width, uint32_t height, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) {
    VexaImageCreateInfo info = imageInfo(format, {width, height, 1},
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT;
    // The layout the image rests in between passes. The view's key below names the attachment
    // layout instead, which holds just while recordHud draws.
    info.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    info.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    Rc<VexaImage> image = makeImage(info);
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.format = format;
    key.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = 1;
    return image->getOrCreateView(key);
  }

  Rc<VexaCommandList> beginList() {
    Rc<VexaCommandList> list = device().createCommandList();
    // Counts up before use, so each list of a test gets a higher id than the one before.
    list->beginRecording(++m_trackingId);
    m_descriptorMemory.give(deviceRef(), *list);
    return list;
  }

  // The HUD's frame in one rendering pass over a transparent black target.
  void recordHud(VexaCommandList& list, hud::Hud& hud, VexaImageView& target) {
    VexaImage& image = *target.image();
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The barrier and the rendering pass must name the same layout, so it is picked once and used
    // for both.
    const VkImageLayout layout = image.pickLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // Coming from the undefined layout discards the old pixels. That is fine because the pass
    // clears, and it lets one target be drawn to again and again.
    recordImageBarrier(list, VexaCmdBuffer::Graphics,
                       imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                                    VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, layout));
    VkCommandBuffer cmd = list.getCmdBuffer(VexaCmdBuffer::Graphics);
    test::beginColorRendering(vkd(), cmd, target.getHandle()->image.imageView, layout, VK_ATTACHMENT_LOAD_OP_CLEAR,
                              {image.info().extent.width, image.info().extent.height});
    // Items take in their new figures first, so the render that follows shows this frame's state.
    hud.update();
    hud.render(list, target);
    vkd().vkCmdEndRendering(cmd);
    // Makes the color writes visible to the copy in finish and puts the image back into its
    // resting layout, where the next user expects it.
    recordImageBarrier(list, VexaCmdBuffer::Graphics,
                       imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, layout, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                    VK_ACCESS_2_TRANSFER_READ_BIT, image.info().layout));
    list.trackResource(&image, VexaAccess::Write);
  }

  // Copies the target into host memory, submits and waits; the pixels row
  // by row.
  std::vector<HudPixel> finish(const Rc<VexaCommandList>& list, VexaImageView& target) {
    VexaImage& image = *target.image();
    const VkExtent3D extent = image.info().extent;
    // Four bytes per pixel, so the target's format must have 32-bit texels; a 640x200 target needs
    // 512000 bytes.
    Rc<VexaBuffer> readback = makeBuffer(
        size_t(extent.width) * extent.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    // Row length and image height stay zero, which tells Vulkan that the rows are tightly packed.
    // That is why the result can be indexed as y * width + x.
    VkBufferImageCopy region = {};
    region.bufferOffset = readback->sliceInfo().offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = extent;
    vkd().vkCmdCopyImageToBuffer(list->getCmdBuffer(VexaCmdBuffer::Graphics), image.handle(), image.info().layout,
                                 readback->handle(), 1, &region);
    list->trackResource(readback.ptr(), VexaAccess::Write);
    // A new fence for each list, so waiting for the value 1 can't be satisfied by an earlier
    // submission.
    Rc<sync::Fence> done = new sync::Fence();
    list->queueSignal(done, 1);
    list->finalizeSubmission();
    EXPECT_EQ(VK_SUCCESS, submit(list));
    done->wait(1);
    std::vector<HudPixel> pixels(size_t(extent.width) * extent.height);
    // Host-coherent memory needs no invalidation before this read. The bytes keep the format's own
    // order, so a pixel is R, G, B, A for the default format.
    std::memcpy(pixels.data(), readback->mapAddress(), pixels.size() * sizeof(HudPixel));
    return pixels;
  }

  std::vector<HudPixel> draw(hud::Hud& hud, VexaImageView& target) {
    Rc<VexaCommandList> list = beginList();
    recordHud(*list, hud, target);
    return finish(list, target);
  }

  ListDescriptorMemory m_descriptorMemory;
};

}  // namespace vexa::test
