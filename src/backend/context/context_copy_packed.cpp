// Copies of element boxes between packed buffer layouts by a built-in
// compute dispatch, and the pieces the shader-based copies share.

#include <atomic>
#include <optional>
#include <vector>

#include "backend/builtin/meta_copy_objects.h"
#include "backend/builtin/meta_copy_packed_shader.h"
#include "backend/context/context.h"
#include "backend/context/context_texel_windows.h"
#include "util/format.h"

namespace vexa {

namespace {

// Copies a box of elements between two linear buffer layouts, with a compute shader that reads and
// writes through texel buffer views. Element format and pipeline are settled before the render
// pass is spilled, so a refused copy leaves the pass alone. If both layouts overlap in one buffer,
// the source is first duplicated. The box is then planned as one or more view-sized pieces, each
// with its own views, barriers, push data and dispatch. When no plan exists, row-by-row transfers
// take over if the buffers' usage allows.
struct PackedCopyPushData {
  uint32_t dstOffset[3];
  uint32_t dstLayout[2];
  uint32_t srcOffset[3];
  uint32_t srcLayout[2];
  uint32_t extent[3];
};
// Thirteen 32-bit words, 52 bytes without padding. The assert catches a change of size only; the
// order of the fields must be kept in step with the shader by hand.
static_assert(sizeof(PackedCopyPushData) == VexaMetaPackedCopyPushDataSize);

// The unsigned view format of one element; UNDEFINED for other sizes.
VkFormat packedElementFormat(VkDeviceSize elementSize) {
  // Unsigned integer formats pass the bits through unconverted, so one pipeline serves any content
  // of that size. A size such as 3 has no case and makes the copy fail early.
  switch (elementSize) {
    case 1: return VK_FORMAT_R8_UINT;
    case 2: return VK_FORMAT_R16_UINT;
    case 4: return VK_FORMAT_R32_UINT;
    case 8: return VK_FORMAT_R32G32_UINT;
    case 12: return VK_FORMAT_R32G32B32_UINT;
    case 16: return VK_FORMAT_R32G32B32A32_UINT;
    default: return VK_FORMAT_UNDEFINED;
  }
}

// The 64-bit element size comes first, which keeps the whole product in 64 bits. For example, 4
// bytes by 64 x 32 x 2 gives 16384.
VkDeviceSize layoutBytes(VkDeviceSize elementSize, VkExtent3D size) {
  return elementSize * size.width * size.height * size.depth;
}

// Where row `y` of slice `z` of the copied box starts, from the buffer's start.
VkDeviceSize packedRowOffset(const VexaPackedBoxSide& side, uint32_t y, uint32_t z, VkDeviceSize elementSize) {
  // Widened before adding, so large layouts do not wrap in 32 bits. With 4-byte elements, a 10 x 5
  // layout and offset (2, 1, 0), row 1 of slice 1 starts at 4 * (2 + 10 * (2 + 5 * 1)) = 288 bytes
  // past the layout's offset.
  const uint64_t row = uint64_t(side.offset.y) + y;
  const uint64_t slice = uint64_t(side.offset.z) + z;
  return side.layoutOffset +
         elementSize * (uint64_t(side.offset.x) + uint64_t(side.size.width) * (row + uint64_t(side.size.height) * slice));
}

}  // namespace

// The record covers just the view's range, so a copy is synchronised on the bytes its views can
// reach and not on the whole buffer.
void VexaContext::appendBufferViewAccess(small_vector<VexaResourceAccess, 2>& records, const VexaBufferView& view,
                                         VkPipelineStageFlags2 stages, VkAccessFlags2 access) {
  VexaResourceAccess record;
  record.stages = stages;
  record.access = access;
  record.buffer = view.buffer();
  record.bufferOffset = view.key().offset;
  record.bufferLength = view.key().size;
  records.push_back(record);
}

// Offsets, sizes and extent count elements, while the two buffer offsets count bytes. Each size
// describes a full layout and so sets its row and slice strides; the extent is the box moved
// between them. The box is expected to lie inside both layouts.
void VexaContext::copyPackedBufferImage(const Rc<VexaBuffer>& dstBuffer, VkDeviceSize dstBufferOffset,
                                        VkOffset3D dstOffset, VkExtent3D dstSize, const Rc<VexaBuffer>& srcBuffer,
                                        VkDeviceSize srcBufferOffset, VkOffset3D srcOffset, VkExtent3D srcSize,
                                        VkExtent3D extent, VkDeviceSize elementSize) {
  const VkFormat format = packedElementFormat(elementSize);
  // The undefined format is zero, so this catches every size without a case.
  if (!format) {
    Logger::err(str::format("VexaContext: copyPackedBufferImage: Unsupported element size ", elementSize));
    return;
  }
  // Three-component texel buffers are optional in Vulkan.
  constexpr VkFormatFeatureFlags2 TexelBuffers =
      VK_FORMAT_FEATURE_2_UNIFORM_TEXEL_BUFFER_BIT | VK_FORMAT_FEATURE_2_STORAGE_TEXEL_BUFFER_BIT;
  // Both features are needed, as the source is read as a uniform texel buffer and the destination
  // written as a storage one.
  if (elementSize == 12 && (m_device->adapter()->getFormatFeatures(format).buffer & TexelBuffers) != TexelBuffers) {
    Logger::err("VexaContext: copyPackedBufferImage: Element size 12 needs VK_FORMAT_R32G32B32_UINT texel buffers, "
                "which the device lacks");
    return;
  }
  const VexaMetaCopyComputePipeline pipeline = m_device->getMetaCopyObjects().getPackedCopyPipeline();
  if (!pipeline.pipeline) {
    // Once per process: the cache already named the failing pipeline.
    static std::atomic<bool> logged = false;
    // The exchange returns the old value, so just one thread ever sees false and logs. Relaxed
    // order is enough because the flag guards no other data.
    if (!logged.exchange(true, std::memory_order_relaxed))
      Logger::err("VexaContext: copyPackedBufferImage: No pipeline, copies skipped");
    return;
  }

  // Dispatches and transfers cannot be recorded inside a render pass, so it has to end before any
  // of the commands below.
  spillRenderPass();
  invalidateBuiltInPipelineState();
  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Copy packed buffer (", dstBuffer.ptr(), srcBuffer.ptr());
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  const VexaDeviceFunctions& vk = *m_device->vkd();

  // A texel read racing a texel write of the same bytes has no defined
  // result: overlapping ranges read from a copy of the source.
  Rc<VexaBuffer> source = srcBuffer;
  VkDeviceSize sourceOffset = srcBufferOffset;
  const VkDeviceSize srcBytes = layoutBytes(elementSize, srcSize);
  const VkDeviceSize dstBytes = layoutBytes(elementSize, dstSize);
  // The test compares whole layouts, not the boxes, so two separate boxes of one layout also take
  // the detour. Layouts that merely touch do not: a source of 256 bytes at 0 and a destination at
  // 256 fail the second comparison.
  if (dstBuffer == srcBuffer && srcBufferOffset < dstBufferOffset + dstBytes &&
      dstBufferOffset < srcBufferOffset + srcBytes) {
    VexaBufferCreateInfo info;
    info.size = srcBytes;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                 VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    info.debugName = "Temp buffer";
    source = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // The duplicate holds the full source layout from its first byte, so only the base offset
    // changes; the box's offset and the strides still apply.
    sourceOffset = 0;
    copyBufferOn(VexaCmdBuffer::Graphics, *source, 0, *srcBuffer, srcBufferOffset, srcBytes);
  }

  // Each view covers only what its box touches and starts where the
  // device allows, a few elements early if need be; a box too long for
  // one view is split.
  const VexaDeviceProperties& properties = m_device->properties();
  const VexaPackedBoxSide dstSide = {dstBuffer->bufferOffset(), dstBufferOffset, dstOffset, dstSize};
  // Built from the buffer chosen above, so planning, views and the row fallback all follow the
  // duplicate when there is one.
  const VexaPackedBoxSide srcSide = {source->bufferOffset(), sourceOffset, srcOffset, srcSize};
  const std::optional<std::vector<VexaPackedCopyBox>> boxes = planPackedCopyBoxes(
      dstSide, srcSide, extent, elementSize, getTexelViewLimits(properties.core.properties.limits, properties.vk13));
  if (!boxes) {
    // Transfers have no alignment rule: row by row, the copy still lands.
    if ((dstBuffer->info().usage & VK_BUFFER_USAGE_TRANSFER_DST_BIT) &&
        (source->info().usage & VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) {
      // Rows of the box are generally not adjacent in either layout, so each gets its own
      // transfer: a 4 x 3 x 2 box takes six.
      for (uint32_t z = 0; z < extent.depth; z++) {
        for (uint32_t y = 0; y < extent.height; y++) {
          copyBufferOn(VexaCmdBuffer::Graphics, *dstBuffer, packedRowOffset(dstSide, y, z, elementSize), *source,
                       packedRowOffset(srcSide, y, z, elementSize), extent.width * elementSize);
        }
      }
    } else {
      static std::atomic<bool> logged = false;
      if (!logged.exchange(true, std::memory_order_relaxed))
        Logger::err("VexaContext: copyPackedBufferImage: No texel view can start at the copy's elements and the "
                    "buffers lack transfer usage, copies skipped");
    }
  } else {
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
    for (const VexaPackedCopyBox& box : *boxes) {
      const Rc<VexaBufferView> dstView = dstBuffer->getOrCreateView(
          {format, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, box.dst.viewOffset, box.dst.viewSize});
      const Rc<VexaBufferView> srcView = source->getOrCreateView(
          {format, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, box.src.viewOffset, box.src.viewSize});
      small_vector<VexaResourceAccess, 2> records;
      appendBufferViewAccess(records, *srcView, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
      appendBufferViewAccess(records, *dstView, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT);
      // Has to precede the dispatch, as it orders this piece's accesses after earlier work on the
      // same ranges.
      acquireResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data(), true);

      const VexaDescriptorInfo descriptors[] = {
          {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, dstView->typedView()},
          {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, srcView->typedView()},
      };
      // Indices count from each view's start: the box's first element
      // follows the lead elements, and the layouts stay as they are.
      const PackedCopyPushData push = {
          {box.dst.leadElements, 0, 0},
          {dstSize.width, dstSize.height},
          {box.src.leadElements, 0, 0},
          {srcSize.width, srcSize.height},
          {box.extent.width, box.extent.height, box.extent.depth},
      };
      // A failed bind skips only this piece's dispatch; the release below still runs, so every
      // acquire keeps its partner.
      if (m_cmdList->bindResources(VexaCmdBuffer::Graphics, pipeline.layout, 2, descriptors, sizeof(push), &push)) {
        // Rounded up so that a partial group still covers the box's edge: a width of 100 with
        // groups of 64 gives 163 / 64 = 2.
        const uint32_t groups[3] = {
            (box.extent.width + pipeline.workgroupSize[0] - 1) / pipeline.workgroupSize[0],
            (box.extent.height + pipeline.workgroupSize[1] - 1) / pipeline.workgroupSize[1],
            (box.extent.depth + pipeline.workgroupSize[2] - 1) / pipeline.workgroupSize[2],
        };
        if (m_cmdList->hasHangTracker())
          m_cmdList->addHangMarker3(VexaCmdBuffer::Graphics, "Dispatch", groups[0], groups[1], groups[2]);
        vk.vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
      }
      releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data());
    }
  }
  // Nothing returns between opening the label and this point, so it is closed for the dispatch and
  // the fallback alike.
  if (labelled)
    vk.instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

}  // namespace vexa
