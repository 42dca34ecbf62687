// Copies of element boxes between packed buffer layouts by a built-in
// compute dispatch, and the pieces the shader-based copies share.

#include <atomic>

#include "backend/builtin/meta_copy_objects.h"
#include "backend/builtin/meta_copy_packed_shader.h"
#include "backend/context/context.h"
#include "util/format.h"

namespace vexa {

namespace {

struct PackedCopyPushData {
  uint32_t dstOffset[3];
  uint32_t dstLayout[2];
  uint32_t srcOffset[3];
  uint32_t srcLayout[2];
  uint32_t extent[3];
};
static_assert(sizeof(PackedCopyPushData) == VexaMetaPackedCopyPushDataSize);

// The unsigned view format of one element; UNDEFINED for other sizes.
VkFormat packedElementFormat(VkDeviceSize elementSize) {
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

VkDeviceSize layoutBytes(VkDeviceSize elementSize, VkExtent3D size) {
  return elementSize * size.width * size.height * size.depth;
}

}  // namespace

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

bool VexaContext::copyImageInRenderPass(const Rc<VexaImage>&, const VkImageSubresourceLayers&, VkOffset3D,
                                        const Rc<VexaImage>&, const VkImageSubresourceLayers&, VkOffset3D,
                                        VkExtent3D) {
  return false;
}

void VexaContext::copyPackedBufferImage(const Rc<VexaBuffer>& dstBuffer, VkDeviceSize dstBufferOffset,
                                        VkOffset3D dstOffset, VkExtent3D dstSize, const Rc<VexaBuffer>& srcBuffer,
                                        VkDeviceSize srcBufferOffset, VkOffset3D srcOffset, VkExtent3D srcSize,
                                        VkExtent3D extent, VkDeviceSize elementSize) {
  const VkFormat format = packedElementFormat(elementSize);
  if (!format) {
    Logger::err(str::format("VexaContext: copyPackedBufferImage: Unsupported element size ", elementSize));
    return;
  }
  // Three-component texel buffers are optional in Vulkan.
  constexpr VkFormatFeatureFlags2 TexelBuffers =
      VK_FORMAT_FEATURE_2_UNIFORM_TEXEL_BUFFER_BIT | VK_FORMAT_FEATURE_2_STORAGE_TEXEL_BUFFER_BIT;
  if (elementSize == 12 && (m_device->adapter()->getFormatFeatures(format).buffer & TexelBuffers) != TexelBuffers) {
    Logger::err("VexaContext: copyPackedBufferImage: Element size 12 needs VK_FORMAT_R32G32B32_UINT texel buffers, "
                "which the device lacks");
    return;
  }
  const VexaMetaCopyComputePipeline pipeline = m_device->getMetaCopyObjects().getPackedCopyPipeline();
  if (!pipeline.pipeline) {
    // Once per process: the cache already named the failing pipeline.
    static std::atomic<bool> logged = false;
    if (!logged.exchange(true, std::memory_order_relaxed))
      Logger::err("VexaContext: copyPackedBufferImage: No pipeline, copies skipped");
    return;
  }

  spillRenderPass();
  invalidateBuiltInPipelineState();
  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Copy packed buffer (", dstBuffer.ptr(), srcBuffer.ptr());

  const VexaBufferViewKey dstKey = {format, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, dstBufferOffset,
                                    layoutBytes(elementSize, dstSize)};
  VexaBufferViewKey srcKey = {format, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, srcBufferOffset,
                              layoutBytes(elementSize, srcSize)};
  const Rc<VexaBufferView> dstView = dstBuffer->getOrCreateView(dstKey);
  Rc<VexaBufferView> srcView = srcBuffer->getOrCreateView(srcKey);
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  const VexaDeviceFunctions& vk = *m_device->vkd();

  // A texel read racing a texel write of the same bytes has no defined
  // result: overlapping ranges read from a copy of the source.
  if (dstBuffer == srcBuffer && srcKey.offset < dstKey.offset + dstKey.size &&
      dstKey.offset < srcKey.offset + srcKey.size) {
    VexaBufferCreateInfo info;
    info.size = srcKey.size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    info.access = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    info.debugName = "Temp buffer";
    const Rc<VexaBuffer> temp = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    srcKey.offset = 0;
    const Rc<VexaBufferView> tempView = temp->getOrCreateView(srcKey);

    small_vector<VexaResourceAccess, 2> copyRecords;
    appendBufferViewAccess(copyRecords, *srcView, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    appendBufferViewAccess(copyRecords, *tempView, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                           VK_ACCESS_2_TRANSFER_WRITE_BIT);
    syncGraphicsResources(uint32_t(copyRecords.size()), copyRecords.data(), true);
    VkBufferCopy2 region = {};
    region.sType = VK_STRUCTURE_TYPE_BUFFER_COPY_2;
    region.srcOffset = srcBuffer->bufferOffset() + srcBufferOffset;
    region.dstOffset = temp->bufferOffset();
    region.size = srcKey.size;
    VkCopyBufferInfo2 copy = {};
    copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_INFO_2;
    copy.srcBuffer = srcBuffer->handle();
    copy.dstBuffer = temp->handle();
    copy.regionCount = 1;
    copy.pRegions = &region;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "CopyBuffer");
    vk.vkCmdCopyBuffer2(cmd, &copy);
    srcView = tempView;
  }

  small_vector<VexaResourceAccess, 2> records;
  appendBufferViewAccess(records, *srcView, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
  appendBufferViewAccess(records, *dstView, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT);
  acquireResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data(), true);

  const VexaDescriptorInfo descriptors[] = {
      {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, dstView->typedView()},
      {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, srcView->typedView()},
  };
  const PackedCopyPushData push = {
      {uint32_t(dstOffset.x), uint32_t(dstOffset.y), uint32_t(dstOffset.z)},
      {dstSize.width, dstSize.height},
      {uint32_t(srcOffset.x), uint32_t(srcOffset.y), uint32_t(srcOffset.z)},
      {srcSize.width, srcSize.height},
      {extent.width, extent.height, extent.depth},
  };
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
  if (m_cmdList->bindResources(VexaCmdBuffer::Graphics, pipeline.layout, 2, descriptors, sizeof(push), &push)) {
    const uint32_t groups[3] = {
        (extent.width + pipeline.workgroupSize[0] - 1) / pipeline.workgroupSize[0],
        (extent.height + pipeline.workgroupSize[1] - 1) / pipeline.workgroupSize[1],
        (extent.depth + pipeline.workgroupSize[2] - 1) / pipeline.workgroupSize[2],
    };
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker3(VexaCmdBuffer::Graphics, "Dispatch", groups[0], groups[1], groups[2]);
    vk.vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
  }
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data());
  if (labelled)
    vk.instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

}  // namespace vexa
