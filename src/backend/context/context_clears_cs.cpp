// Clears of storage image views and buffer views by a built-in compute
// dispatch, for views that cannot be cleared as attachments or by transfer.

#include <algorithm>
#include <atomic>
#include <string>

#include "backend/builtin/meta_clear_objects.h"
#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_clears_cs_region.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/memory/format_info.h"
#include "util/format.h"

namespace vexa {

namespace {

// Push data of every compute clear.
struct ClearPushData {
  // These words are copied bit for bit from the clear color, so one layout serves float, signed
  // and unsigned formats alike.
  uint32_t value[4];
  // Counted in texels for an image view and in elements for a buffer view, from the start of the
  // view rather than of the resource.
  uint32_t offset[3];
  uint32_t extent[3];
};
// Checks the size only: two members of equal size that trade places would still pass, yet the
// shader would read them wrongly.
static_assert(sizeof(ClearPushData) == VexaMetaClearPushDataSize);

// The sum is formed in 64 bits, so a value close to 2^32 does not wrap before the division. With a
// divisor of 8, 1000 gives 125 and 1001 gives 126. The divisor must not be zero.
uint32_t divideRoundingUp(uint64_t value, uint32_t divisor) {
  return uint32_t((value + divisor - 1) / divisor);
}

// A skipped clear is reported once per process and operation: games repeat
// their clears every frame, and the cache already named the failing key.
void logSkippedClear(std::atomic<bool>& logged, const std::string& message) {
  if (!logged.exchange(true, std::memory_order_relaxed))
    Logger::err(message);
}

}  // namespace

// Forgets what the context believes is bound, because a built-in dispatch puts its own pipeline
// and push data on the command buffer. The graphics pipeline pointer becomes null here, so a
// pipeline has to be chosen again before updateResourceBindings dereferences it.
void VexaContext::invalidateBuiltInPipelineState() {
  m_bound.graphicsPipeline = nullptr;
  m_flags.set(contextFlagRange(VexaContextFlag::DirtyGraphicsShaders, VexaContextFlag::DirtyGraphicsSpecConstants));
  m_flags.set(VexaContextFlag::DirtyComputePipeline);
  m_flags.clr(contextFlag(VexaContextFlag::GraphicsPushData) | contextFlag(VexaContextFlag::ComputeStateBound) |
              contextFlag(VexaContextFlag::ComputePushData));
}

// The prefix brings its own opening parenthesis and this adds the closing one: "Clear view (" with
// a resource named Shadow reads "Clear view (Shadow)". A null resource, a null name and an empty
// name all read "unknown". The caller must end the label.
void VexaContext::beginBuiltInLabel(VexaCmdBuffer kind, const char* prefix, const VexaPagedResource* dst,
                                    const VexaPagedResource* src) {
  const auto nameOf = [](const VexaPagedResource* resource) {
    const char* name = resource ? resource->getDebugName() : nullptr;
    return std::string(name && name[0] ? name : "unknown");
  };
  const std::string text = src ? str::format(prefix, nameOf(dst), ", ", nameOf(src), ")")
                               : str::format(prefix, nameOf(dst), ")");
  beginLabel(kind, text.c_str(), 240, 220, 220);
}

// Shared start of both clears. The command buffer is chosen first, since the render pass has to
// end only if the clear lands on the graphics buffer: Vulkan allows no dispatch inside a render
// pass. Any label opened here is ended by the caller on the same command buffer, so a caller must
// not return between the two.
VexaCmdBuffer VexaContext::beginComputeClear(const VexaResourceAccess& record, const VexaPagedResource* cleared) {
  const VexaCmdBuffer kind = selectCmdBuffer(VexaCmdBuffer::Init, record);
  if (kind == VexaCmdBuffer::Graphics) {
    spillRenderPass();
    invalidateBuiltInPipelineState();
  }
  acquireResource(kind, record);
  if (hasDebugLabels())
    beginBuiltInLabel(kind, "Clear view (", cleared, nullptr);
  return kind;
}

void VexaContext::clearImageViewCs(const Rc<VexaImageView>& view, VkOffset3D offset, VkExtent3D extent,
                                   const VkClearValue& value) {
  const VkExtent3D mip = viewMipExtent(*view);
  // For an offset of -4, a length of 10 and a mip 16 wide, the region ends at 6, so start is 0 and
  // size is 6.
  uint32_t start[3];
  uint32_t size[3];
  clampAxis(offset.x, extent.width, mip.width, start[0], size[0]);
  clampAxis(offset.y, extent.height, mip.height, start[1], size[1]);
  clampAxis(offset.z, extent.depth, mip.depth, start[2], size[2]);
  if (!size[0] || !size[1] || !size[2])
    return;

  // Storage views cannot be cubes: their faces are cleared as the layers of
  // a 2D array.
  VkImageViewType viewType = view->viewType();
  // Differs from the view only for cubes. The pipeline, the descriptor and the layer count follow
  // the target's type, while the access record keeps using the original view.
  Rc<VexaImageView> target = view;
  if (viewType == VK_IMAGE_VIEW_TYPE_CUBE || viewType == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY) {
    viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    VexaImageViewKey key = view->key();
    key.viewType = viewType;
    target = view->image()->getOrCreateView(key);
  }
  const VexaMetaClearPipeline pipeline =
      m_device->getMetaClearObjects().getClearPipeline({uint32_t(viewType), uint32_t(view->format())});
  if (!pipeline.pipeline) {
    static std::atomic<bool> logged = false;
    logSkippedClear(logged, str::format("VexaContext: clearImageViewCs: No pipeline for ", viewType, " ",
                                        view->format(), ", clear skipped"));
    return;
  }

  // The old contents may be dropped only if the clear overwrites all aspects of the image and the
  // full extent of the mip. A partial clear has to leave discard false, or the texels around the
  // region could be lost.
  VexaResourceAccess record;
  record.stages = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
  record.access = VK_ACCESS_2_SHADER_WRITE_BIT;
  record.image = view->image();
  record.subresources = viewRange(*view);
  record.layout = attachmentLayout(*view);
  record.discard = view->aspects() == view->image()->formatInfo()->aspectMask && size[0] == mip.width &&
                   size[1] == mip.height && size[2] == mip.depth;

  const VexaCmdBuffer kind = beginComputeClear(record, view->image());

  const VexaDescriptorInfo descriptor = {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, target->getHandle()};
  ClearPushData push = {};
  std::copy_n(value.color.uint32, 4, push.value);
  std::copy_n(start, 3, push.offset);
  std::copy_n(size, 3, push.extent);
  // Arrays take one group in z per layer; other views divide their depth by the group size. With
  // groups of 8x8, a 100x60 region of a cube seen as 6 layers dispatches 13x8x6.
  const VexaMetaClearWorkgroupSize& group = pipeline.workgroupSize;
  const bool layered = viewType == VK_IMAGE_VIEW_TYPE_1D_ARRAY || viewType == VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  const uint32_t groups[3] = {divideRoundingUp(size[0], group.x), divideRoundingUp(size[1], group.y),
                              layered ? target->layerCount() : divideRoundingUp(size[2], group.z)};

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(kind);
  m_device->vkd()->vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
  // If binding fails, the dispatch is left out, but the release and the end of the label below
  // still run to match what beginComputeClear started.
  if (m_cmdList->bindResources(kind, pipeline.layout, 1, &descriptor, sizeof(push), &push)) {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker3(kind, "Dispatch", groups[0], groups[1], groups[2]);
    m_device->vkd()->vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
  }
  releaseResource(kind, record);
  if (kind == VexaCmdBuffer::Graphics)
    m_flags.set(VexaContextFlag::ForceBarrierSync);
  if (hasDebugLabels())
    m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

void VexaContext::clearBufferViewCs(const Rc<VexaBufferView>& view, VkDeviceSize firstElement,
                                    VkDeviceSize elementCount, const VkClearValue& value) {
  const VexaBufferViewKey& key = view->key();
  const VexaFormatInfo* format = findFormatInfo(key.format);
  // Falls back to 1 for an unknown format, so the division below never has a zero divisor. Bytes
  // left over at the end of the view do not count: 10 bytes of 4-byte elements are 2 elements.
  const VkDeviceSize elementSize = format && format->elementSize ? format->elementSize : 1;
  const VkDeviceSize viewElements = key.size / elementSize;
  // The shader addresses elements with 32 bits; a range outside the view
  // would wrap there and clear the wrong elements.
  if (firstElement > viewElements || elementCount > viewElements - firstElement) {
    Logger::err(str::format("VexaContext: clearBufferViewCs: Elements [", firstElement, ", ",
                            firstElement + elementCount, ") outside the view's ", viewElements, " elements"));
    return;
  }
  if (!elementCount)
    return;

  const VexaMetaClearPipeline pipeline =
      m_device->getMetaClearObjects().getClearPipeline({VexaMetaClearBufferViewType, uint32_t(key.format)});
  if (!pipeline.pipeline) {
    static std::atomic<bool> logged = false;
    logSkippedClear(logged, str::format("VexaContext: clearBufferViewCs: No pipeline for ", key.format,
                                        ", clear skipped"));
    return;
  }

  VexaResourceAccess record;
  record.stages = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
  record.access = VK_ACCESS_2_SHADER_WRITE_BIT;
  record.buffer = view->buffer();
  // The access is tracked in bytes of the buffer, so the view's own offset is added: a view at 256
  // with 4-byte elements, cleared from element 10, starts at 296.
  record.bufferOffset = key.offset + firstElement * elementSize;
  record.bufferLength = elementCount * elementSize;

  const VexaCmdBuffer kind = beginComputeClear(record, view->buffer());

  // Read after the command buffer is chosen, because that choice can give a buffer that is
  // overwritten whole new storage.
  const VexaDescriptorInfo descriptor = {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, view->typedView()};
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(kind);
  m_device->vkd()->vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);

  // One dispatch reaches at most maxComputeWorkGroupCount[0] groups; larger
  // clears continue from where the last dispatch ended.
  const uint32_t groupSize = pipeline.workgroupSize.x;
  const uint64_t maxGroups = m_device->properties().core.properties.limits.maxComputeWorkGroupCount[0];
  // A 64-bit product, as the group limit times the group size can exceed 32 bits. With 65535
  // groups of 64, a chunk is 4194240 elements, so a clear of 5000000 takes a second dispatch of
  // 805760 elements in 12590 groups.
  const uint64_t chunk = maxGroups * groupSize;
  for (uint64_t done = 0; done < elementCount; done += chunk) {
    const uint64_t count = std::min<uint64_t>(chunk, elementCount - done);
    ClearPushData push = {};
    std::copy_n(value.color.uint32, 4, push.value);
    // Relative to the view, as the descriptor already covers the view's offset. The chunks do not
    // overlap, so the dispatches need no barrier between them.
    push.offset[0] = uint32_t(firstElement + done);
    push.extent[0] = uint32_t(count);
    push.extent[1] = 1;
    push.extent[2] = 1;
    if (!m_cmdList->bindResources(kind, pipeline.layout, 1, &descriptor, sizeof(push), &push))
      break;
    const uint32_t groups = divideRoundingUp(count, groupSize);
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker3(kind, "Dispatch", groups, 1, 1);
    m_device->vkd()->vkCmdDispatch(cmd, groups, 1, 1);
  }
  releaseResource(kind, record);
  if (hasDebugLabels())
    m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

}  // namespace vexa
