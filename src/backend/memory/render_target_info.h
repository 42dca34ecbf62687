#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "backend/memory/image_view.h"
#include "util/rc.h"

namespace vexa {

// The aspects an attachment in this layout may write; a layout outside the
// attachment layouts is logged and writes nothing.
VkImageAspectFlags writableAspects(VkImageLayout layout);

// One attachment of a render-target set: present when `view` is set. A
// buffer view, when set, holds the attachment's contents between passes;
// it belongs to the command context and is only carried here.
struct VexaAttachment {
  Rc<VexaImageView> view;
  Rc<VexaBufferView> bufferView;
};

// The render targets the command context binds: depth and eight colours.
// Destruction releases colour 7 down to 0, then depth.
struct VexaRenderTargets {
  VexaAttachment depth;
  std::array<VexaAttachment, 8> color;

  // The key of the attachment formats pipelines are compiled against: a
  // 7-bit code per colour attachment (bits 7k..7k+6), the depth format
  // (bits 56-58) and the read-only aspects of the depth attachment (bits
  // 61-63: colour, depth, stencil).
  uint64_t packAttachmentFormats() const;
};

// A copy of a render-target set with what a render pass needs of it: the
// region every attachment covers, the sample count and the present
// attachments in order (colours ascending, then -1 for depth).
class VexaRenderTargetInfo {
public:
  // No attachments.
  VexaRenderTargetInfo() = default;
  // defaultExtent bounds the region from above.
  VexaRenderTargetInfo(const VexaRenderTargets& targets, VkExtent3D defaultExtent);

  VexaRenderTargetInfo(const VexaRenderTargetInfo&) = delete;
  VexaRenderTargetInfo& operator=(const VexaRenderTargetInfo&) = delete;

  const VexaRenderTargets& targets() const noexcept { return m_targets; }
  VkExtent3D extent() const noexcept { return m_extent; }
  VkSampleCountFlagBits sampleCount() const noexcept { return m_sampleCount; }
  uint32_t attachmentCount() const noexcept { return m_attachmentCount; }
  // -1 is the depth attachment.
  int32_t attachmentIndex(uint32_t position) const noexcept { return m_attachmentIndices[position]; }

  // The position of the attachment that is this view, or a view of the same
  // image, type, format, aspects, mips and layers; -1 when none is.
  int32_t findAttachmentIndex(const VexaImageView* view) const;

  // Whether the view's mip extent and layer count equal the region.
  bool matchesViewExtent(const VexaImageView* view) const;

  // Which of the requested aspects the attachment at `position` may write
  // in its view's layout; true when all of them.
  bool attachmentWritableAspects(uint32_t position, VkImageAspectFlags requested,
                                 VkImageAspectFlags& writable) const;

private:
  const VexaAttachment& attachment(int32_t index) const noexcept {
    return index < 0 ? m_targets.depth : m_targets.color[index];
  }

  VexaRenderTargets m_targets;
  VkExtent3D m_extent = {};
  VkSampleCountFlagBits m_sampleCount = VkSampleCountFlagBits(0);
  uint32_t m_attachmentCount = 0;
  std::array<int32_t, 9> m_attachmentIndices = {};
};

}  // namespace vexa
