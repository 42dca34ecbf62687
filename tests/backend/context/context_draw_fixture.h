/*
 * Gives draw tests a small colour target, helpers to bind state for it and a way to look at the
 * result on the CPU. SetUp creates the target, its view and a readback buffer, then clears the
 * target, so each test starts from known texels. A test binds its state, draws through the context
 * and calls readTarget, which records a copy, flushes and returns the texels. Clearing and reading
 * both go through recordExternally, with imageBarrier ordering them against the draws. The first
 * clear moves the target to the general layout, where it stays.
 */
#pragma once

// A context drawing into a 64x64 RGBA8 target on lavapipe, legacy binding
// model, no pipeline libraries; the target is cleared and read back by
// commands recorded into the context's lent command list, so the draws
// are the only work the context itself records.

#include <array>
#include <cstring>
#include <vector>

#include "backend/shaders/spirv_shader.h"
#include "context_fixture.h"

namespace vexa::test {

// Binds neither shaders nor vertex input; a derived fixture or the test itself has to add them
// before drawing.
class ContextDrawTest : public ContextTest {
protected:
  static constexpr uint32_t Size = 64;
  static constexpr VkMemoryPropertyFlags HostVisible =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

  // Appends to the options ContextTest already holds, hence the leading semicolon. It happens in
  // the constructor so that the string is complete before SetUp runs.
  ContextDrawTest() { m_options += ";vexa.enableGraphicsPipelineLibrary=False"; }

  void SetUp() override {
    ContextTest::SetUp();
    // A fatal assertion in the base only returns from the base's SetUp, so without this check the
    // code below would go on with a half-built fixture.
    if (HasFatalFailure())
      return;
    VexaImageCreateInfo info;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {Size, Size, 1};
    // Attachment usage is for the draws, transfer destination for the clear and transfer source
    // for the readback copy.
    info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                  VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    info.layout = VK_IMAGE_LAYOUT_GENERAL;
    m_target = device().createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);

    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.format = info.format;
    key.layout = VK_IMAGE_LAYOUT_GENERAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = 1;
    m_targetView = m_target->getOrCreateView(key);
    // Four bytes per RGBA8 texel: 64 * 64 * 4 = 16384 bytes.
    m_readback = hostBuffer(Size * Size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    clearTarget();
  }

  void TearDown() override {
    // The fixture's references go before the base tears down what they were created from.
    m_readback = nullptr;
    m_targetView = nullptr;
    m_target = nullptr;
    ContextTest::TearDown();
  }

  static Rc<VexaShader> shader(const uint32_t* words, size_t bytes, const char* name) {
    VexaShaderCreateInfo info;
    info.debugName = name;
    return new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(bytes / 4u), words));
  }

  // Returns a mapped, coherent buffer, so the CPU can write it without explicit flushes. It is
  // zeroed first, so a null `data` leaves zeros; otherwise `data` must hold at least `size` bytes.
  Rc<VexaBuffer> hostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data = nullptr) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage;
    info.stages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    info.access = VK_ACCESS_MEMORY_READ_BIT;
    Rc<VexaBuffer> buffer = device().createBuffer(info, HostVisible);
    std::memset(buffer->mapAddress(), 0, size);
    if (data)
      std::memcpy(buffer->mapAddress(), data, size);
    return buffer;
  }

  // The pipeline state of a triangle list into the target: no culling, no
  // blending, the whole target as viewport.
  void bindTargetState() {
    VexaRenderTargets targets;
    targets.color[0].view = m_targetView;
    context().bindRenderTargets(targets, 0);
    context().setInputAssemblyState(*VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 0));
    context().setRasterizerState(VexaRasterizerInfo{{0x10, 0x01}});
    context().setMultisampleState({});
    context().setBlendMode(0, *VexaBlendMode::pack(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                                                   VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0xf));
    // Comes after all other state, so a test that clears the flag before this call lacks only the
    // viewport and scissor.
    if (!m_setsViewport)
      return;
    const VexaViewportRecord viewport = {{0.0f, 0.0f, float(Size), float(Size), 0.0f, 1.0f}, {{0, 0}, {Size, Size}}};
    context().setViewports(1, &viewport);
  }

  // Off for a test of draws that no viewport was ever set for.
  bool m_setsViewport = true;

  // Records into the lent list; the context then commits everything again.
  template <typename Record>
  void recordExternally(Record&& record) {
    // The local reference keeps the list alive while the callback records. The callback should use
    // the command buffer at once and not keep it, since a later flush submits it.
    Rc<VexaCommandList> list = context().beginExternalRendering();
    record(list->getCmdBuffer(VexaCmdBuffer::Graphics));
  }

  // The new layout is fixed to general; callers choose only the old one. It covers the first mip
  // and layer of the colour aspect and transfers no queue ownership.
  void imageBarrier(VkCommandBuffer cmd, const VexaImage& image, VkImageLayout oldLayout, VkPipelineStageFlags2 srcStages,
                    VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess) {
    VkImageMemoryBarrier2 barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    barrier.srcStageMask = srcStages;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = dstStages;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.handle();
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dependency = {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkd().vkCmdPipelineBarrier2(cmd, &dependency);
  }

  // Grey 0x40 everywhere, left in the target's resting layout.
  void clearTarget() {
    recordExternally([&](VkCommandBuffer cmd) {
      // An undefined old layout lets the driver discard the contents, which is fine as the clear
      // overwrites every texel. Source stage none waits for nothing, which suits the call from
      // SetUp, where no earlier command has touched the image.
      imageBarrier(cmd, *m_target, VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_NONE, 0, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                   VK_ACCESS_2_TRANSFER_WRITE_BIT);
      // 0.25 * 255 = 63.75 rounds to 64, or 0x40, and alpha becomes 0xff. Read as a little-endian
      // uint32_t, a cleared texel is 0xff404040.
      const VkClearColorValue grey = {{0.25f, 0.25f, 0.25f, 1.0f}};
      const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkd().vkCmdClearColorImage(cmd, m_target->handle(), VK_IMAGE_LAYOUT_GENERAL, &grey, 1, &range);
      // Makes the clear visible to attachment reads and writes, so that later draws land on top of
      // it.
      imageBarrier(cmd, *m_target, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                   VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    });
  }

  // The target's texels after everything recorded so far has run.
  std::vector<uint32_t> readTarget() {
    recordExternally([&](VkCommandBuffer cmd) {
      // Waits for writes from any stage, so the copy sees the draws as well as an earlier clear.
      imageBarrier(cmd, *m_target, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                   VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
      VkBufferImageCopy region = {};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {Size, Size, 1};
      // The buffer may start partway into its VkBuffer, so the copy has to add its offset. The row
      // length stays 0, which means tightly packed rows.
      region.bufferOffset = m_readback->bufferOffset();
      vkd().vkCmdCopyImageToBuffer(cmd, m_target->handle(), VK_IMAGE_LAYOUT_GENERAL, m_readback->handle(), 1,
                                   &region);
    });
    // Until the flush the copy is merely recorded, so the mapped memory must not be read earlier.
    flush();
    std::vector<uint32_t> texels(Size * Size);
    // Rows follow each other without padding, so texel (x, y) is at y * Size + x: (32, 24) is at
    // 24 * 64 + 32 = 1568.
    std::memcpy(texels.data(), m_readback->mapAddress(), texels.size() * 4);
    return texels;
  }

  Rc<VexaImage> m_target;
  Rc<VexaImageView> m_targetView;
  Rc<VexaBuffer> m_readback;
};

}  // namespace vexa::test
