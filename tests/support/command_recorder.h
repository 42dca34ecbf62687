/*
 * Replaces a fixed set of vkCmd* pointers in the shared device and instance tables with static
 * trampolines. Once the constructor has published the recorder through active() and swapped the
 * pointers, a call runs through its trampoline, log(), the copying of its arguments and the saved
 * driver entry. A C function pointer has no room for context, so the trampolines find both the log
 * and the saved entries through active(). Nothing is locked, so record from one thread at a time.
 * Commands outside the set reach the driver without leaving an entry.
 */
#pragma once

// Wraps the vkCmd* entries of a device function table (usually the table of
// a DeviceFunctionSpy) and of its instance table: each call is logged with
// its command-buffer kind and the arguments tests assert on, then forwarded
// to the driver, so what was recorded still runs:
//
//   CommandRecorder recorder(*spy().functions(), kindOfBuffer);
//   ... record through the device ...
//   EXPECT_EQ(1u, recorder.count("vkCmdBeginRendering"));
//
// Install it before the code under test allocates command buffers through
// the table. One recorder at a time; it puts the entries back when it goes.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"
#include "vulkan/vulkan_instance_functions.h"

namespace vexa::test {

// One barrier of a vkCmdPipelineBarrier2: a memory barrier has no image.
struct RecordedBarrier {
  VkImage image = VK_NULL_HANDLE;
  VkPipelineStageFlags2 srcStages = 0;
  VkAccessFlags2 srcAccess = 0;
  VkPipelineStageFlags2 dstStages = 0;
  VkAccessFlags2 dstAccess = 0;
  // Both layouts and the range keep these defaults for a memory barrier, because its initialiser
  // in pipelineBarrier2 stops after the access masks.
  VkImageLayout oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageLayout newLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageSubresourceRange range = {};
};

// One rendering attachment of a vkCmdBeginRendering.
struct RecordedAttachment {
  VkImageView view = VK_NULL_HANDLE;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkAttachmentLoadOp loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  VkAttachmentStoreOp storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  // A union: read `color` for a colour attachment and `depthStencil` for depth or stencil. Vulkan
  // uses it when loadOp is VK_ATTACHMENT_LOAD_OP_CLEAR, so with another loadOp its content may
  // mean nothing.
  VkClearValue clearValue = {};
  VkResolveModeFlagBits resolveMode = VK_RESOLVE_MODE_NONE;
  VkImageView resolveView = VK_NULL_HANDLE;
  // What the attachment's chain carries: feedbackLoopEnable of a
  // VkAttachmentFeedbackLoopInfoEXT, flags of a
  // VkRenderingAttachmentFlagsInfoKHR.
  std::optional<VkBool32> feedbackLoop;
  // Like feedbackLoop, empty when the structure is not in the chain. That differs from a chained
  // structure whose value is 0, so check has_value() before comparing.
  std::optional<VkRenderingAttachmentFlagsKHR> flags;
};

// One flat record serves every command. A trampoline fills the fields its command has and leaves
// the others at their defaults, so a null image or a zero count may just mean that the command
// does not log that field. The meaning of `count` depends on `name`: layers for
// vkCmdBeginRendering, vertices for vkCmdDraw, workgroups for vkCmdDispatch.
struct RecordedCommand {
  // The entry's name, "vkCmdBeginRendering".
  std::string name;
  // The VexaCmdBuffer kind of the buffer, -1 when the resolver knew none.
  int32_t kind = -1;
  // Debug-utils labels.
  std::string label;
  std::vector<RecordedBarrier> barriers;
  // vkCmdBeginRendering: the colour attachments, then depth and stencil.
  std::vector<RecordedAttachment> colors;
  // Depth and stencil hold no element when VkRenderingInfo has a null pointer for them, otherwise
  // exactly one. Check for empty before reading element 0.
  std::vector<RecordedAttachment> depth;
  std::vector<RecordedAttachment> stencil;
  // vkCmdBeginRendering: the VkRenderingInfo flags.
  VkRenderingFlags renderingFlags = 0;
  // The render area, or the rectangles of an attachment clear.
  std::vector<VkRect2D> rects;
  // vkCmdClearAttachments: aspects and colour slot of each clear.
  std::vector<std::pair<VkImageAspectFlags, uint32_t>> clears;
  // Image commands: the image and the layout it is used in.
  VkImage image = VK_NULL_HANDLE;
  VkImageLayout imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Regions of a copy or clear command; size of a fill.
  uint64_t count = 0;
  // The buffer and offset of a fill.
  VkBuffer buffer = VK_NULL_HANDLE;
  // Set by vkCmdFillBuffer together with `buffer`; vkCmdUpdateBuffer logs its size alone.
  VkDeviceSize bufferOffset = 0;
  // Copies between buffers and images, and between buffers.
  std::vector<VkBufferImageCopy2> bufferImageRegions;
  // The regions are copied by value, but a pNext inside one still points to the caller's memory
  // and must not be followed after the call.
  std::vector<VkBufferCopy2> bufferRegions;
};

class CommandRecorder {
public:
  // Tells the kind of a command buffer at the time a command goes in.
  using KindResolver = std::function<int32_t(VkCommandBuffer)>;

  // The recorder becomes active before the pointers change, so no trampoline can run while
  // active() is still null. An empty resolver is allowed and gives every command the kind -1.
  CommandRecorder(const Rc<VexaDeviceFunctions>& vkd, KindResolver resolver)
      : m_vkd(vkd), m_vki(vkd->instanceFunctions()), m_resolver(std::move(resolver)) {
    active() = this;
    swap();
  }

  // The reverse order of the constructor: the real entries go back first, and only then does
  // active() become null, which the trampolines would dereference.
  ~CommandRecorder() {
    swap();
    active() = nullptr;
  }

  // A copy would also count as installed, and its destructor would restore the tables and clear
  // active() while the first recorder is still in use.
  CommandRecorder(const CommandRecorder&) = delete;
  CommandRecorder& operator=(const CommandRecorder&) = delete;

  // A reference to the live log: recording another command can reallocate it, so elements taken
  // from it should not be held across further recording.
  const std::vector<RecordedCommand>& commands() const { return m_commands; }
  void clear() { m_commands.clear(); }

  // Returns copies in recording order, which stay valid when more commands are recorded or the log
  // is cleared. An unknown name gives an empty vector, and the match is on the full entry name.
  std::vector<RecordedCommand> named(const std::string& name) const {
    std::vector<RecordedCommand> result;
    for (const RecordedCommand& command : m_commands) {
      if (command.name == name)
        result.push_back(command);
    }
    return result;
  }

  size_t count(const std::string& name) const { return named(name).size(); }

  // The names in recording order, for failure messages.
  std::string summary() const {
    // Each command becomes name(kind) or name(kind label), followed by a space. A draw of kind 0
    // and then a label "blur" of kind 1 give "vkCmdDraw(0) vkCmdInsertDebugUtilsLabelEXT(1 blur)
    // ".
    std::string text;
    for (const RecordedCommand& command : m_commands)
      text += command.name + "(" + std::to_string(command.kind) + (command.label.empty() ? "" : " " + command.label) +
              ") ";
    return text;
  }

private:
  // Returns a reference to the pointer, so the constructor and destructor can assign through it.
  // The function-local static gives the whole program one slot, even when several source files
  // include this header.
  static CommandRecorder*& active() {
    static CommandRecorder* recorder = nullptr;
    return recorder;
  }

  // The real entries live in this copy while the recorder is installed.
  struct Real {
    PFN_vkCmdPipelineBarrier2 pipelineBarrier2 = nullptr;
    PFN_vkCmdBeginRendering beginRendering = nullptr;
    PFN_vkCmdEndRendering endRendering = nullptr;
    PFN_vkCmdClearAttachments clearAttachments = nullptr;
    PFN_vkCmdClearColorImage clearColorImage = nullptr;
    PFN_vkCmdClearDepthStencilImage clearDepthStencilImage = nullptr;
    PFN_vkCmdFillBuffer fillBuffer = nullptr;
    PFN_vkCmdUpdateBuffer updateBuffer = nullptr;
    PFN_vkCmdCopyBuffer2 copyBuffer2 = nullptr;
    PFN_vkCmdCopyBufferToImage2 copyBufferToImage2 = nullptr;
    PFN_vkCmdCopyImageToBuffer2 copyImageToBuffer2 = nullptr;
    PFN_vkCmdCopyImage2 copyImage2 = nullptr;
    PFN_vkCmdBlitImage2 blitImage2 = nullptr;
    PFN_vkCmdResolveImage2 resolveImage2 = nullptr;
    PFN_vkCmdDraw draw = nullptr;
    PFN_vkCmdDispatch dispatch = nullptr;
    PFN_vkCmdSetStencilWriteMask setStencilWriteMask = nullptr;
    // Stays null when the instance table has no label entries; swap() relies on that to know
    // whether there is anything to put back.
    PFN_vkCmdBeginDebugUtilsLabelEXT beginLabel = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT endLabel = nullptr;
    PFN_vkCmdInsertDebugUtilsLabelEXT insertLabel = nullptr;
  };

  // Installs the trampolines, or puts the real entries back: each call
  // exchanges the table's entries with the saved ones.
  void swap() {
    VexaDeviceFunctions& d = *m_vkd.ptr();
    VexaInstanceFunctions& i = *m_vki.ptr();
    // The flag picks the direction: the constructor's call finds it false and installs, the
    // destructor's finds it true and restores. Installing over another recorder's trampolines
    // would save them as the real entries, and each would then forward to itself without end.
    if (!m_installed) {
      m_real.pipelineBarrier2 = std::exchange(d.vkCmdPipelineBarrier2, &pipelineBarrier2);
      m_real.beginRendering = std::exchange(d.vkCmdBeginRendering, &beginRendering);
      m_real.endRendering = std::exchange(d.vkCmdEndRendering, &endRendering);
      m_real.clearAttachments = std::exchange(d.vkCmdClearAttachments, &clearAttachments);
      m_real.clearColorImage = std::exchange(d.vkCmdClearColorImage, &clearColorImage);
      m_real.clearDepthStencilImage = std::exchange(d.vkCmdClearDepthStencilImage, &clearDepthStencilImage);
      m_real.fillBuffer = std::exchange(d.vkCmdFillBuffer, &fillBuffer);
      m_real.updateBuffer = std::exchange(d.vkCmdUpdateBuffer, &updateBuffer);
      m_real.copyBuffer2 = std::exchange(d.vkCmdCopyBuffer2, &copyBuffer2);
      m_real.copyBufferToImage2 = std::exchange(d.vkCmdCopyBufferToImage2, &copyBufferToImage2);
      m_real.copyImageToBuffer2 = std::exchange(d.vkCmdCopyImageToBuffer2, &copyImageToBuffer2);
      m_real.copyImage2 = std::exchange(d.vkCmdCopyImage2, &copyImage2);
      m_real.blitImage2 = std::exchange(d.vkCmdBlitImage2, &blitImage2);
      m_real.resolveImage2 = std::exchange(d.vkCmdResolveImage2, &resolveImage2);
      m_real.draw = std::exchange(d.vkCmdDraw, &draw);
      m_real.dispatch = std::exchange(d.vkCmdDispatch, &dispatch);
      m_real.setStencilWriteMask = std::exchange(d.vkCmdSetStencilWriteMask, &setStencilWriteMask);
      // Label entries belong to VK_EXT_debug_utils and are null without it. They stay null here,
      // so code that tests the pointer before labelling behaves as it would without a recorder.
      // The first pointer stands for all three.
      if (i.vkCmdBeginDebugUtilsLabelEXT) {
        m_real.beginLabel = std::exchange(i.vkCmdBeginDebugUtilsLabelEXT, &beginLabel);
        m_real.endLabel = std::exchange(i.vkCmdEndDebugUtilsLabelEXT, &endLabel);
        m_real.insertLabel = std::exchange(i.vkCmdInsertDebugUtilsLabelEXT, &insertLabel);
      }
      m_installed = true;
    } else {
      // Writes the saved pointers back whatever the table holds now, so a wrapper put over an
      // entry after this recorder must be removed before it. A command added to the install branch
      // needs its line here too, or the table keeps a trampoline that outlives the recorder.
      d.vkCmdPipelineBarrier2 = m_real.pipelineBarrier2;
      d.vkCmdBeginRendering = m_real.beginRendering;
      d.vkCmdEndRendering = m_real.endRendering;
      d.vkCmdClearAttachments = m_real.clearAttachments;
      d.vkCmdClearColorImage = m_real.clearColorImage;
      d.vkCmdClearDepthStencilImage = m_real.clearDepthStencilImage;
      d.vkCmdFillBuffer = m_real.fillBuffer;
      d.vkCmdUpdateBuffer = m_real.updateBuffer;
      d.vkCmdCopyBuffer2 = m_real.copyBuffer2;
      d.vkCmdCopyBufferToImage2 = m_real.copyBufferToImage2;
      d.vkCmdCopyImageToBuffer2 = m_real.copyImageToBuffer2;
      d.vkCmdCopyImage2 = m_real.copyImage2;
      d.vkCmdBlitImage2 = m_real.blitImage2;
      d.vkCmdResolveImage2 = m_real.resolveImage2;
      d.vkCmdDraw = m_real.draw;
      d.vkCmdDispatch = m_real.dispatch;
      d.vkCmdSetStencilWriteMask = m_real.setStencilWriteMask;
      if (m_real.beginLabel) {
        i.vkCmdBeginDebugUtilsLabelEXT = m_real.beginLabel;
        i.vkCmdEndDebugUtilsLabelEXT = m_real.endLabel;
        i.vkCmdInsertDebugUtilsLabelEXT = m_real.insertLabel;
      }
      m_installed = false;
    }
  }

  // Appends the entry and returns it for the trampoline to fill. The reference lasts until the
  // next append, so a trampoline finishes with it before logging anything else.
  static RecordedCommand& log(const char* name, VkCommandBuffer cmd) {
    CommandRecorder& self = *active();
    RecordedCommand& command = self.m_commands.emplace_back();
    command.name = name;
    // Asked on every command, because the kind is wanted as it is at this moment. The resolver
    // runs while `command` is held, so it must not record commands through the wrapped table
    // itself.
    command.kind = self.m_resolver ? self.m_resolver(cmd) : -1;
    return command;
  }

  // Trampolines must forward through this and not through the table, where they would find
  // themselves again.
  static const Real& real() { return active()->m_real; }

  // Flattens the attachment into values that outlast the call, since the info and its chain belong
  // to the caller.
  static RecordedAttachment attachment(const VkRenderingAttachmentInfo& info) {
    RecordedAttachment recorded;
    recorded.view = info.imageView;
    recorded.layout = info.imageLayout;
    recorded.loadOp = info.loadOp;
    recorded.storeOp = info.storeOp;
    recorded.clearValue = info.clearValue;
    recorded.resolveMode = info.resolveMode;
    recorded.resolveView = info.resolveImageView;
    // Every Vulkan chain structure starts with sType and pNext, so the chain can be walked as
    // VkBaseInStructure and cast once sType is known. Other structures are passed over.
    for (auto* next = static_cast<const VkBaseInStructure*>(info.pNext); next; next = next->pNext) {
      if (next->sType == VK_STRUCTURE_TYPE_ATTACHMENT_FEEDBACK_LOOP_INFO_EXT)
        recorded.feedbackLoop = reinterpret_cast<const VkAttachmentFeedbackLoopInfoEXT*>(next)->feedbackLoopEnable;
      else if (next->sType == VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_FLAGS_INFO_KHR)
        recorded.flags = reinterpret_cast<const VkRenderingAttachmentFlagsInfoKHR*>(next)->flags;
    }
    return recorded;
  }

  static void VKAPI_CALL pipelineBarrier2(VkCommandBuffer cmd, const VkDependencyInfo* info) {
    RecordedCommand& command = log("vkCmdPipelineBarrier2", cmd);
    // Memory barriers come first, then image barriers, each in the caller's order: one memory and
    // two image barriers give three elements, with the images at 1 and 2. Buffer barriers are
    // forwarded but get no element.
    for (uint32_t i = 0; i < info->memoryBarrierCount; i++) {
      const VkMemoryBarrier2& b = info->pMemoryBarriers[i];
      command.barriers.push_back({VK_NULL_HANDLE, b.srcStageMask, b.srcAccessMask, b.dstStageMask, b.dstAccessMask});
    }
    for (uint32_t i = 0; i < info->imageMemoryBarrierCount; i++) {
      const VkImageMemoryBarrier2& b = info->pImageMemoryBarriers[i];
      command.barriers.push_back({b.image, b.srcStageMask, b.srcAccessMask, b.dstStageMask, b.dstAccessMask,
                                  b.oldLayout, b.newLayout, b.subresourceRange});
    }
    real().pipelineBarrier2(cmd, info);
  }

  static void VKAPI_CALL beginRendering(VkCommandBuffer cmd, const VkRenderingInfo* info) {
    RecordedCommand& command = log("vkCmdBeginRendering", cmd);
    // Every slot gets an element, even one with a null view, so the index in `colors` is the
    // colour attachment index of the rendering.
    for (uint32_t i = 0; i < info->colorAttachmentCount; i++)
      command.colors.push_back(attachment(info->pColorAttachments[i]));
    if (info->pDepthAttachment)
      command.depth.push_back(attachment(*info->pDepthAttachment));
    if (info->pStencilAttachment)
      command.stencil.push_back(attachment(*info->pStencilAttachment));
    command.rects.push_back(info->renderArea);
    command.count = info->layerCount;
    command.renderingFlags = info->flags;
    real().beginRendering(cmd, info);
  }

  static void VKAPI_CALL endRendering(VkCommandBuffer cmd) {
    log("vkCmdEndRendering", cmd);
    real().endRendering(cmd);
  }

  // Vulkan clears every listed attachment in every rectangle, so the two lists are independent:
  // two clears over three rectangles log two `clears` and three `rects`, not six pairs. The layers
  // of a rectangle are not kept, and `count` stays 0.
  static void VKAPI_CALL clearAttachments(VkCommandBuffer cmd, uint32_t count, const VkClearAttachment* clears,
                                          uint32_t rectCount, const VkClearRect* rects) {
    RecordedCommand& command = log("vkCmdClearAttachments", cmd);
    for (uint32_t i = 0; i < count; i++)
      command.clears.emplace_back(clears[i].aspectMask, clears[i].colorAttachment);
    for (uint32_t i = 0; i < rectCount; i++)
      command.rects.push_back(rects[i].rect);
    real().clearAttachments(cmd, count, clears, rectCount, rects);
  }

  static void VKAPI_CALL clearColorImage(VkCommandBuffer cmd, VkImage image, VkImageLayout layout,
                                         const VkClearColorValue* color, uint32_t count,
                                         const VkImageSubresourceRange* ranges) {
    RecordedCommand& command = log("vkCmdClearColorImage", cmd);
    command.image = image;
    command.imageLayout = layout;
    // The number of subresource ranges; the ranges themselves and the clear colour are forwarded
    // without being logged.
    command.count = count;
    real().clearColorImage(cmd, image, layout, color, count, ranges);
  }

  static void VKAPI_CALL clearDepthStencilImage(VkCommandBuffer cmd, VkImage image, VkImageLayout layout,
                                                const VkClearDepthStencilValue* value, uint32_t count,
                                                const VkImageSubresourceRange* ranges) {
    RecordedCommand& command = log("vkCmdClearDepthStencilImage", cmd);
    command.image = image;
    command.imageLayout = layout;
    command.count = count;
    real().clearDepthStencilImage(cmd, image, layout, value, count, ranges);
  }

  static void VKAPI_CALL fillBuffer(VkCommandBuffer cmd, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size,
                                    uint32_t data) {
    RecordedCommand& command = log("vkCmdFillBuffer", cmd);
    // Logged as passed, so a fill to the end of the buffer shows VK_WHOLE_SIZE and not a byte
    // length.
    command.count = size;
    command.buffer = buffer;
    command.bufferOffset = offset;
    real().fillBuffer(cmd, buffer, offset, size, data);
  }

  static void VKAPI_CALL updateBuffer(VkCommandBuffer cmd, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size,
                                      const void* data) {
    log("vkCmdUpdateBuffer", cmd).count = size;
    real().updateBuffer(cmd, buffer, offset, size, data);
  }

  static void VKAPI_CALL copyBuffer2(VkCommandBuffer cmd, const VkCopyBufferInfo2* info) {
    RecordedCommand& command = log("vkCmdCopyBuffer2", cmd);
    command.count = info->regionCount;
    // Copied because the caller's array need only live for the duration of the call. With no
    // regions the list is empty.
    command.bufferRegions.assign(info->pRegions, info->pRegions + info->regionCount);
    real().copyBuffer2(cmd, info);
  }

  static void VKAPI_CALL copyBufferToImage2(VkCommandBuffer cmd, const VkCopyBufferToImageInfo2* info) {
    RecordedCommand& command = log("vkCmdCopyBufferToImage2", cmd);
    command.image = info->dstImage;
    command.imageLayout = info->dstImageLayout;
    command.count = info->regionCount;
    command.bufferImageRegions.assign(info->pRegions, info->pRegions + info->regionCount);
    real().copyBufferToImage2(cmd, info);
  }

  static void VKAPI_CALL copyImageToBuffer2(VkCommandBuffer cmd, const VkCopyImageToBufferInfo2* info) {
    RecordedCommand& command = log("vkCmdCopyImageToBuffer2", cmd);
    // The image is the source here and the destination in copyBufferToImage2; the command's name
    // tells which side it is.
    command.image = info->srcImage;
    command.imageLayout = info->srcImageLayout;
    command.count = info->regionCount;
    command.bufferImageRegions.assign(info->pRegions, info->pRegions + info->regionCount);
    real().copyImageToBuffer2(cmd, info);
  }

  // Image-to-image operations log the destination's image and layout.
  template <typename Info>
  static void logImageToImage(const char* name, VkCommandBuffer cmd, const Info* info) {
    // One template fits copy, blit and resolve because their info structures share these member
    // names. The source image and the region contents are not kept.
    RecordedCommand& command = log(name, cmd);
    command.image = info->dstImage;
    command.imageLayout = info->dstImageLayout;
    command.count = info->regionCount;
  }

  static void VKAPI_CALL copyImage2(VkCommandBuffer cmd, const VkCopyImageInfo2* info) {
    logImageToImage("vkCmdCopyImage2", cmd, info);
    real().copyImage2(cmd, info);
  }

  static void VKAPI_CALL blitImage2(VkCommandBuffer cmd, const VkBlitImageInfo2* info) {
    logImageToImage("vkCmdBlitImage2", cmd, info);
    real().blitImage2(cmd, info);
  }

  static void VKAPI_CALL resolveImage2(VkCommandBuffer cmd, const VkResolveImageInfo2* info) {
    logImageToImage("vkCmdResolveImage2", cmd, info);
    real().resolveImage2(cmd, info);
  }

  static void VKAPI_CALL draw(VkCommandBuffer cmd, uint32_t vertices, uint32_t instances, uint32_t firstVertex,
                              uint32_t firstInstance) {
    // Vertices of a single instance: a draw of 3 vertices and 10 instances logs 3.
    log("vkCmdDraw", cmd).count = vertices;
    real().draw(cmd, vertices, instances, firstVertex, firstInstance);
  }

  static void VKAPI_CALL dispatch(VkCommandBuffer cmd, uint32_t x, uint32_t y, uint32_t z) {
    // Widened before multiplying, as a product of 32-bit values could wrap: 65536 x 65536 x 1 logs
    // 4294967296 instead of 0.
    log("vkCmdDispatch", cmd).count = uint64_t(x) * y * z;
    real().dispatch(cmd, x, y, z);
  }

  // The mask in `count`.
  static void VKAPI_CALL setStencilWriteMask(VkCommandBuffer cmd, VkStencilFaceFlags faces, uint32_t mask) {
    log("vkCmdSetStencilWriteMask", cmd).count = mask;
    real().setStencilWriteMask(cmd, faces, mask);
  }

  static void VKAPI_CALL beginLabel(VkCommandBuffer cmd, const VkDebugUtilsLabelEXT* label) {
    // The name is copied into the string, since the caller's pointer need not outlive the call.
    log("vkCmdBeginDebugUtilsLabelEXT", cmd).label = label->pLabelName;
    real().beginLabel(cmd, label);
  }

  // Carries no label text; the label it closes has to be worked out from the order of the begin
  // and end entries.
  static void VKAPI_CALL endLabel(VkCommandBuffer cmd) {
    log("vkCmdEndDebugUtilsLabelEXT", cmd);
    real().endLabel(cmd);
  }

  static void VKAPI_CALL insertLabel(VkCommandBuffer cmd, const VkDebugUtilsLabelEXT* label) {
    log("vkCmdInsertDebugUtilsLabelEXT", cmd).label = label->pLabelName;
    real().insertLabel(cmd, label);
  }

  // These references keep both tables alive until the destructor has written the real entries
  // back, even if the test has let go of its own.
  Rc<VexaDeviceFunctions> m_vkd;
  Rc<VexaInstanceFunctions> m_vki;
  KindResolver m_resolver;
  Real m_real;
  bool m_installed = false;
  std::vector<RecordedCommand> m_commands;
};

}  // namespace vexa::test
