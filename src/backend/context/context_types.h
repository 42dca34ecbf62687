#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "util/rc.h"

namespace vexa {

// One resource use of a context operation: what it needs of a buffer range
// or an image subresource range. Operations ask for their barriers in
// these records: an acquire before they record, a release after.
struct VexaResourceAccess {
  VkPipelineStageFlags2 stages = 0;
  VkAccessFlags2 access = 0;
  VexaBuffer* buffer = nullptr;
  VkDeviceSize bufferOffset = 0;
  VkDeviceSize bufferLength = 0;
  VexaImage* image = nullptr;
  VkImageSubresourceRange subresources = {};
  VkOffset3D regionOffset = {};
  // A width of 0 means the whole subresource range.
  VkExtent3D regionExtent = {};
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The previous contents may be dropped.
  bool discard = false;
};

// The access bits that write and that read; host accesses are in neither,
// since host dependencies are the barrier batch's own business.
inline constexpr VkAccessFlags2 VexaWriteAccessMask = 0xA011540;
inline constexpr VkAccessFlags2 VexaReadAccessMask = 0x4008ABF;

enum class VexaDebugRegionKind : uint32_t {
  External = 0,
  RenderPass = 1,
  RelaxedSync = 2,
};

// A debug-utils label region that stays open across command lists: closed
// at the end of each list and opened again on the next.
struct VexaDebugRegion {
  std::string name;
  std::array<float, 4> color = {};
  VexaDebugRegionKind kind = VexaDebugRegionKind::External;
};

// A whole-view clear or discard waiting for the render pass or flush that
// consumes it. An aspect is never in both sets.
struct VexaDeferredClear {
  Rc<VexaImageView> view;
  VkImageAspectFlags discardAspects = 0;
  VkImageAspectFlags clearAspects = 0;
  VkClearValue clearValue = {};
};

// A deferred clear that cannot become a load operation of the next pass:
// recorded as a one-attachment rendering of its own.
struct VexaClearPass {
  Rc<VexaImageView> view;
  VkAttachmentLoadOp loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  VkAttachmentLoadOp loadOpStencil = VK_ATTACHMENT_LOAD_OP_LOAD;
  VkClearValue clearValue = {};
  VkImageAspectFlags clearAspects = 0;
  VkImageAspectFlags discardAspects = 0;
};

// The load operations of the next pass; all LOAD except between a folded
// deferred clear and the pass start that uses them.
struct VexaRenderPassOps {
  VkAttachmentLoadOp loadOpDepth = VK_ATTACHMENT_LOAD_OP_LOAD;
  VkAttachmentLoadOp loadOpStencil = VK_ATTACHMENT_LOAD_OP_LOAD;
  float clearDepth = 0.0f;
  uint32_t clearStencil = 0;
  std::array<VkAttachmentLoadOp, 8> colorLoadOps = {};
  std::array<VkClearColorValue, 8> colorClearValues = {};
};

// The area the draws of the active pass touched; empty is min above max.
struct VexaRenderAreaBounds {
  int32_t minX = 0;
  int32_t minY = 0;
  int32_t maxX = 0;
  int32_t maxY = 0;
  uint32_t layered = 0;
};

// A resolve waiting for the end of the pass whose attachment is its
// source: folded into the pass when it covers every layer, else resolved
// after it. `layerMask` bit l: layer l of the attachment view.
struct VexaPendingResolve {
  Rc<VexaImageView> view;
  uint32_t layerMask = 0;
  uint32_t depthResolveMode = 0;
  uint32_t stencilResolveMode = 0;
  VkRenderingAttachmentFlagsKHR attachmentFlags = 0;
};

// Stages and access the draws of the active pass used, made visible when
// the pass ends.
struct VexaPendingRenderPassBarrier {
  VkPipelineStageFlags srcStages = 0;
  VkAccessFlags srcAccess = 0;
  VkPipelineStageFlags dstStages = 0;
  VkAccessFlags dstAccess = 0;
};

// A buffer and the storage it moves to, contents kept.
struct VexaBufferRelocation {
  Rc<VexaBuffer> buffer;
  Rc<VexaResourceAllocation> storage;
};

// An image, the storage it moves to and the usage merged in with it.
struct VexaImageRelocation {
  Rc<VexaImage> image;
  Rc<VexaResourceAllocation> storage;
  VexaImageUsageInfo usage;
};

// A piece of the context's scratch buffer for a built-in operation.
struct VexaScratchSlice {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize length = 0;
  void* mapAddress = nullptr;
  VkDeviceAddress gpuAddress = 0;
};

}  // namespace vexa
