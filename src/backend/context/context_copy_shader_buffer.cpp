// Copies between image regions and buffers in the packed layout through
// built-in shaders, for what transfer commands cannot carry: depth and
// stencil read back into colour-layout buffers by compute, and depth,
// stencil and multisampled images written from buffers by drawing. The
// Glide depth buffer goes both ways on every linear frame buffer lock, so
// the two directions must give back every value unchanged. Devices need
// not sample or write 24-bit depth exactly (lavapipe loses the low bit of
// millions of values each way), so where a transfer can carry D24 depth as
// words it does, and only the packing around it is left to the shaders.

#include <atomic>
#include <optional>
#include <string>

#include "backend/builtin/meta_copy_buffer_image_shaders.h"
#include "backend/builtin/meta_copy_formats.h"
#include "backend/builtin/meta_copy_objects.h"
#include "backend/builtin/meta_copy_vertex_stage.h"
#include "backend/context/context.h"
#include "backend/context/context_attachments.h"
#include "backend/context/context_texel_windows.h"
#include "backend/memory/format_info.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

// The shaders address texels and elements without bounds tests of their
// own: a region outside the mip or a buffer view past the buffer's end
// would read or write memory of other resources, so both are refused.
std::string describeShaderCopyRegionFault(const char* operation, const VexaImage& image,
                                          const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                                          VkExtent3D extent) {
  const VexaImageCreateInfo& info = image.info();
  // The layer count is held against what remains after the base layer, since a sum could wrap.
  // With 6 layers, base 4 and count 3 are refused because 3 > 2. VK_REMAINING_ARRAY_LAYERS is
  // refused as well, where 4 + 0xFFFFFFFF in 32 bits would come out as 3 and pass. Callers must
  // therefore give a real count. The base is tested first, so the subtraction cannot go below
  // zero.
  if (subresource.mipLevel >= info.mipLevels || !subresource.layerCount ||
      subresource.baseArrayLayer >= info.numLayers ||
      subresource.layerCount > info.numLayers - subresource.baseArrayLayer || !subresource.aspectMask ||
      (subresource.aspectMask & ~image.formatInfo()->aspectMask)) {
    return str::format("VexaContext: ", operation, ": Image ", image.getDebugName(), " has no mip ",
                       subresource.mipLevel, ", layers ", subresource.baseArrayLayer, "+", subresource.layerCount,
                       " of aspects ", subresource.aspectMask);
  }
  const VkExtent3D mip = image.mipLevelExtent(subresource.mipLevel);
  // Negative offsets have to be caught before the casts: -1 becomes the largest 64-bit value, and
  // adding a width of 8 would wrap to 7 and pass. The 64-bit sums keep large offsets and extents
  // from wrapping. On a mip 64 texels wide, offset 60 with width 8 gives 68 and is refused, while
  // offset 56 just fits.
  if (offset.x < 0 || offset.y < 0 || offset.z < 0 || uint64_t(offset.x) + extent.width > mip.width ||
      uint64_t(offset.y) + extent.height > mip.height || uint64_t(offset.z) + extent.depth > mip.depth) {
    return str::format("VexaContext: ", operation, ": Region at (", offset.x, ",", offset.y, ",", offset.z, ") of ",
                       extent.width, "x", extent.height, "x", extent.depth, " lies outside mip ",
                       subresource.mipLevel, " of image ", image.getDebugName());
  }
  // An empty string means the region fits; callers test for that and log anything else.
  return {};
}

// The buffer side of a shader copy: the texel-buffer view's format and
// element size, the pitches in bytes, the bytes the copy covers and the
// view over them, which may start a few elements early where the device
// wants its views aligned.
struct ShaderCopyBufferSide {
  VkFormat viewFormat = VK_FORMAT_UNDEFINED;
  uint64_t elementSize = 0;
  VexaCopyPitches pitches;
  // Counted from the copy's own first element. The view has a length of its own in view.viewSize,
  // and that is the one tested against the device's element limit.
  VkDeviceSize viewSize = 0;
  VexaTexelWindow view;
};

// False, with the reason logged, when the buffer cannot be seen as the
// texel buffer the shaders address.
bool planShaderCopyBufferSide(const char* direction, VkFormat bufferFormat, VkExtent3D extent, uint32_t layerCount,
                              VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment, const VexaBuffer& buffer,
                              VkDeviceSize bufferOffset, const VexaTexelViewLimits& limits,
                              ShaderCopyBufferSide& side) {
  // The view format may differ from the buffer format, and all sizes below are counted in elements
  // of the view format, the unit the shaders address.
  side.viewFormat = selectCopyBufferViewFormat(bufferFormat);
  const VexaFormatInfo* info = findFormatInfo(side.viewFormat);
  if (!info || info->hasFlag(VexaFormatFlag::MultiPlanar)) {
    Logger::err(str::format("VexaContext: Planar formats not supported for shader-based ", direction, " copies"));
    return false;
  }
  side.elementSize = info->elementSize;
  side.pitches = computeCopyPitches(side.elementSize, extent.width, extent.height, rowAlignment, sliceAlignment);
  if (const std::string fault = checkCopyPitches(side.pitches, side.elementSize, bufferFormat); !fault.empty()) {
    Logger::err(fault);
    return false;
  }
  // The last slice counts in full, padding included, so the buffer must have room for the whole
  // slice pitch even after the last row of texels. One slice in each of 2 layers with a slice
  // pitch of 1024 bytes needs 2048 bytes.
  side.viewSize = VkDeviceSize(extent.depth) * layerCount * side.pitches.slice;
  // The offset is compared first so that the subtraction cannot wrap. For a buffer of 4096 bytes
  // and a copy at 3072, 1024 bytes still pass and 1025 are refused.
  if (bufferOffset > buffer.info().size || side.viewSize > buffer.info().size - bufferOffset) {
    Logger::err(str::format("VexaContext: Shader-based ", direction, " copy of ", side.viewSize, " bytes at ",
                            bufferOffset, " runs past the end of buffer ", buffer.getDebugName(), " of ",
                            buffer.info().size, " bytes"));
    return false;
  }
  // The buffer's own offset goes in beside the copy's, because the device's alignment applies to
  // where the view starts in the underlying memory and not to the offset the caller counts from.
  const std::optional<VexaTexelWindow> view =
      alignTexelView(buffer.bufferOffset(), bufferOffset, side.viewSize, side.elementSize, limits.offsetAlignment);
  // An empty result means no aligned start was found. It is tested first, so the size of a view
  // that does not exist is never read, and it also picks the wording of the message.
  if (!view || view->viewSize / side.elementSize > limits.maxElements) {
    Logger::err(str::format("VexaContext: Shader-based ", direction, " copy of ", side.viewSize, " bytes at ",
                            bufferOffset, " in buffer ", buffer.getDebugName(), " needs a texel view the device ",
                            view ? "cannot hold" : "cannot start there"));
    return false;
  }
  // The view is filled in only on success. After a false return the side may be partly written and
  // must not be used.
  side.view = *view;
  return true;
}

// Neither direction handles these yet: 3D images would need their slices
// as layers, block-compressed ones a block-texel view.
bool isShaderCopyableImage(const char* operation, const VexaImage& image) {
  if (image.info().type != VK_IMAGE_TYPE_3D && !image.formatInfo()->hasFlag(VexaFormatFlag::Compressed) &&
      !image.formatInfo()->hasFlag(VexaFormatFlag::MultiPlanar))
    return true;
  Logger::err(str::format("VexaContext: ", operation, ": 3D, block-compressed and planar images are not supported (",
                          image.getDebugName(), ", ", image.info().format, ")"));
  return false;
}

// Transfers carry the depth aspect of single-sampled D24 images as 32-bit
// words with the depth in the low 24 bits.
bool movesDepthAsWords(const VexaImage& image) {
  const VkFormat format = image.info().format;
  // Multisampled D24 images are left out because Vulkan's copies between images and buffers take
  // single-sampled images only; their depth has to go through the shaders.
  return (format == VK_FORMAT_X8_D24_UNORM_PACK32 || format == VK_FORMAT_D24_UNORM_S8_UINT) &&
         image.info().sampleCount == VK_SAMPLE_COUNT_1_BIT;
}

// Asked about the buffer's format, where movesDepthAsWords asks about the image. An upload sends
// depth by transfer only if both agree, since a transfer does not convert between depth formats.
bool isDepthWordFormat(VkFormat format) {
  return format == VK_FORMAT_X8_D24_UNORM_PACK32 || format == VK_FORMAT_D24_UNORM_S8_UINT;
}

uint32_t shaderCopyGroups(uint32_t size, uint32_t group) {
  // Rounds up so that a partly filled group at the edge is still dispatched: 17 texels in groups
  // of 8 give (17 + 7) / 8 = 3 groups, while 16 give 2. A size of 0 gives 0 groups.
  return (size + group - 1) / group;
}

// A missing pipeline is logged once per process and direction: the cache
// already named the key, and games repeat their copies every frame.
void logMissingShaderCopyPipeline(std::atomic<bool>& logged, const char* operation) {
  // The exchange sets the flag and returns its old value in one step, so of several threads
  // arriving together just one logs. Relaxed order is enough because the flag guards no other
  // data.
  if (!logged.exchange(true, std::memory_order_relaxed))
    Logger::err(str::format("VexaContext: ", operation, ": No pipeline, copies skipped"));
}

// The checks and the buffer plan both directions start with. False when the
// copy records nothing (a refused region is logged).
bool planShaderCopy(const char* operation, const char* direction, const VexaImage& image,
                    const VkImageSubresourceLayers& subresource, VkOffset3D offset, VkExtent3D extent,
                    VkFormat& bufferFormat, VexaBuffer& buffer, VkDeviceSize bufferOffset, VkDeviceSize rowAlignment,
                    VkDeviceSize sliceAlignment, const VexaTexelViewLimits& limits, ShaderCopyBufferSide& side) {
  // VK_FORMAT_UNDEFINED is 0 and stands for the image's own format. The parameter is a reference
  // so that the caller goes on with the resolved format: both directions build their pipeline key
  // from it after this call.
  if (!bufferFormat)
    bufferFormat = image.info().format;
  // This comes ahead of the test for an empty extent, so a wrong mip or layer is reported even
  // when there is nothing to copy.
  if (const std::string fault = describeShaderCopyRegionFault(operation, image, subresource, offset, extent);
      !fault.empty()) {
    Logger::err(fault);
    return false;
  }
  // An empty extent ends the copy without a message. It has to stop here because the callers later
  // divide the slice pitch by the row pitch, and an empty row has no useful pitch.
  if (!extent.width || !extent.height || !extent.depth || !isShaderCopyableImage(operation, image))
    return false;
  return planShaderCopyBufferSide(direction, bufferFormat, extent, subresource.layerCount, rowAlignment,
                                  sliceAlignment, buffer, bufferOffset, limits, side);
}

}  // namespace

// Reads back by one compute dispatch that samples the image and writes the buffer through a
// storage texel view. Plan and pipeline are settled before anything is recorded. D24 depth takes
// two steps: a transfer into a temporary buffer of words, which the dispatch then reads in place
// of the depth view and packs into dst. Stencil is still sampled from the image in that case.
void VexaContext::copyImageToBufferCs(VexaBuffer& dst, VkDeviceSize dstOffset, VkDeviceSize rowAlignment,
                                      VkDeviceSize sliceAlignment, VkFormat bufferFormat, VexaImage& src,
                                      const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                                      VkExtent3D extent) {
  constexpr const char* Operation = "copyImageToBufferCs";
  ShaderCopyBufferSide side;
  if (!planShaderCopy(Operation, "image to buffer", src, subresource, offset, extent, bufferFormat, dst, dstOffset,
                      rowAlignment, sliceAlignment,
                      getTexelViewLimits(m_device->properties().core.properties.limits, m_device->properties().vk13),
                      side))
    return;

  const VkImageViewType viewType =
      selectCopyViewType(src.info().type, subresource.layerCount, VK_IMAGE_USAGE_SAMPLED_BIT);
  const VexaMetaCopyImageToBufferKey key = {viewType, bufferFormat, side.viewFormat, movesDepthAsWords(src)};
  const VexaMetaCopyComputePipeline pipeline = m_device->getMetaCopyObjects().getCopyImageToBufferPipeline(key);
  if (!pipeline.pipeline) {
    static std::atomic<bool> logged = false;
    logMissingShaderCopyPipeline(logged, Operation);
    return;
  }

  // Neither a dispatch nor a buffer-image transfer may be recorded inside a render pass, so an
  // open one has to end first.
  spillRenderPass();
  // The copy binds its pipeline and descriptors straight onto the command buffer, past the
  // context's own tracking. Without this line and the next, later draws could take their old
  // bindings for still current.
  invalidateBuiltInPipelineState();
  m_descriptorDirty |= VexaDescriptorDirtyAll;

  // A view in an sRGB format would decode the values on sampling, and the buffer would get
  // converted numbers. The linear format reads the stored ones. Viewing an image in another format
  // needs the mutable format flag, hence the longer request below.
  const VkFormat viewFormat = srgbToLinearFormat(src.info().format);
  VexaImageUsageInfo request;
  request.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  if (viewFormat != src.info().format) {
    request.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    request.viewFormatCount = 1;
    request.viewFormats = &viewFormat;
  }
  if (!ensureImageCompatibility(src, request)) {
    Logger::err("VexaContext: copyImageToBufferCs: Failed to make image shader-readable.");
    return;
  }

  // Kept in a variable so that the end of the label at the bottom is recorded exactly when its
  // beginning was.
  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Readback image (", &dst, &src);

  Rc<VexaBufferView> depthWords;
  if (key.depthWords) {
    VexaBufferCreateInfo info;
    // Four bytes per texel without any padding: one layer of 640x480 takes 1228800 bytes. The
    // first factor is widened so that the product is computed in 64 bits.
    info.size = VkDeviceSize(extent.width) * extent.height * extent.depth * subresource.layerCount * 4;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    info.access = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    info.debugName = "Depth words";
    const Rc<VexaBuffer> words = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Zero alignments ask for the tight rows that the size above counts on. The transfer must be
    // recorded before acquireResources below, which lists the words as a compute read, and before
    // the dispatch that reads them.
    copyImageToBufferHw(*words, 0, 0, 0, src,
                        {VK_IMAGE_ASPECT_DEPTH_BIT, subresource.mipLevel, subresource.baseArrayLayer,
                         subresource.layerCount},
                        offset, extent);
    depthWords = words->getOrCreateView({VK_FORMAT_R32_UINT, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, 0, info.size});
  }

  const Rc<VexaBufferView> bufferView =
      dst.getOrCreateView({side.viewFormat, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, side.view.viewOffset,
                           side.view.viewSize});
  const VkImageAspectFlags formatAspects = src.formatInfo()->aspectMask;
  const VkImageLayout layout = src.pickLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // One key serves both views; just its aspects change between the two lookups.
  VexaImageViewKey viewKey;
  viewKey.viewType = viewType;
  viewKey.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  viewKey.format = viewFormat;
  viewKey.layout = layout;
  viewKey.mipIndex = uint8_t(subresource.mipLevel);
  viewKey.mipCount = 1;
  viewKey.layerIndex = uint16_t(subresource.baseArrayLayer);
  viewKey.layerCount = uint16_t(subresource.layerCount);
  // Depth or colour in one view, stencil in another: a sampled view holds
  // one aspect of a depth-stencil image.
  Rc<VexaImageView> mainView;
  const VkImageAspectFlags mainAspects = formatAspects & ~VK_IMAGE_ASPECT_STENCIL_BIT;
  // When the words stand in for depth, no main view is made and the second descriptor goes to the
  // word buffer.
  if (const VkImageAspectFlags aspects = depthWords ? VkImageAspectFlags(0) : mainAspects) {
    viewKey.aspects = aspects;
    mainView = src.getOrCreateView(viewKey);
  }
  Rc<VexaImageView> stencilView;
  // Stencil is bound only if the caller asked for it; otherwise its slot holds a null handle.
  if (subresource.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) {
    viewKey.aspects = VK_IMAGE_ASPECT_STENCIL_BIT;
    stencilView = src.getOrCreateView(viewKey);
  }

  small_vector<VexaResourceAccess, 2> records;
  appendBufferViewAccess(records, *bufferView, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT);
  if (depthWords)
    appendBufferViewAccess(records, *depthWords, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
  // With depth as words and no stencil asked for, the dispatch does not touch the image, so no
  // access to it is declared.
  if (mainView || stencilView) {
    VexaResourceAccess image;
    image.stages = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    image.access = VK_ACCESS_2_SHADER_READ_BIT;
    image.image = &src;
    // Names all aspects of the format even if one is sampled, so that depth and stencil change
    // layout together.
    image.subresources = {formatAspects, subresource.mipLevel, 1, subresource.baseArrayLayer,
                          subresource.layerCount};
    image.regionOffset = offset;
    image.regionExtent = extent;
    image.layout = layout;
    records.push_back(image);
  }
  acquireResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data(), true);

  // The position in this array is the binding, so the order has to match the pipeline layout. The
  // second slot changes type with key.depthWords, which is why that flag is part of the pipeline
  // key.
  const VexaDescriptorInfo descriptors[] = {
      {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, bufferView->typedView()},
      depthWords ? VexaDescriptorInfo{VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, depthWords->typedView()}
                 : VexaDescriptorInfo{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, mainView ? mainView->getHandle() : nullptr},
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, stencilView ? stencilView->getHandle() : nullptr},
  };
  // The shader counts in elements and rows, not bytes. With 4-byte elements, a row pitch of 256
  // becomes 64 elements and a slice pitch of 1024 becomes 4 rows. The lead elements make up for a
  // view that starts ahead of the copy.
  const VexaMetaCopyImageToBufferPushData push = {
      {side.view.leadElements, 0, 0},
      {uint32_t(side.pitches.row / side.elementSize), uint32_t(side.pitches.slice / side.pitches.row)},
      {uint32_t(offset.x), uint32_t(offset.y), uint32_t(offset.z)},
      {extent.width, extent.height, extent.depth},
  };
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  const VexaDeviceFunctions& vk = *m_device->vkd();
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
  // If binding fails, only the dispatch is left out. The release and the end of the label below
  // still run and keep their counterparts matched.
  if (m_cmdList->bindResources(VexaCmdBuffer::Graphics, pipeline.layout, 3, descriptors, sizeof(push), &push)) {
    // Layers are spread over the third dimension. As 3D images were refused, the depth is 1 and
    // gives one group, so 6 layers dispatch 6 groups deep.
    const uint32_t groups[3] = {
        shaderCopyGroups(extent.width, pipeline.workgroupSize[0]),
        shaderCopyGroups(extent.height, pipeline.workgroupSize[1]),
        shaderCopyGroups(extent.depth, pipeline.workgroupSize[2]) * subresource.layerCount,
    };
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker3(VexaCmdBuffer::Graphics, "Dispatch", groups[0], groups[1], groups[2]);
    vk.vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
  }
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data());
  m_flags.set(VexaContextFlag::ForceBarrierSync);
  if (labelled)
    vk.instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

// Writes the region by drawing into it, with the buffer bound as a uniform texel view. Up to three
// ways share the work: a transfer for D24 depth words, a main draw for colour, depth and exported
// stencil, and eight draws per layer for stencil where the device cannot export it. The aspects
// variable shrinks as the transfer takes its part, and what remains decides pipelines, load
// operations and draws.
void VexaContext::copyBufferToImageFb(VexaImage& dst, const VkImageSubresourceLayers& subresource, VkOffset3D offset,
                                      VkExtent3D extent, VexaBuffer& src, VkDeviceSize srcOffset,
                                      VkDeviceSize rowAlignment, VkDeviceSize sliceAlignment, VkFormat bufferFormat) {
  constexpr const char* Operation = "copyBufferToImageFb";
  ShaderCopyBufferSide side;
  if (!planShaderCopy(Operation, "buffer to image", dst, subresource, offset, extent, bufferFormat, src, srcOffset,
                      rowAlignment, sliceAlignment,
                      getTexelViewLimits(m_device->properties().core.properties.limits, m_device->properties().vk13),
                      side))
    return;

  // Depth and stencil are written as far as the buffer's data holds them;
  // data of a colour format fills every aspect asked for.
  const VkImageAspectFlags formatAspects = dst.formatInfo()->aspectMask;
  const bool depthStencil = isDepthStencilAspect(formatAspects);
  VkImageAspectFlags aspects = formatAspects;
  if (depthStencil) {
    const VexaFormatInfo* bufferInfo = findFormatInfo(bufferFormat);
    const VkImageAspectFlags held = formatAspects & (bufferInfo ? bufferInfo->aspectMask : 0);
    // A depth-only buffer format going into a D24S8 image holds just depth, so stencil is left
    // alone even if asked for. A colour format holds neither aspect, and then the caller's mask
    // alone decides.
    aspects = (held ? held : formatAspects) & subresource.aspectMask;
  }
  // Depth words the buffer holds as a transfer wants them go in by transfer.
  const bool depthByTransfer = (aspects & VK_IMAGE_ASPECT_DEPTH_BIT) && movesDepthAsWords(dst) &&
                               isDepthWordFormat(bufferFormat) && (src.bufferOffset() + srcOffset) % 4 == 0;
  // From here on aspects means what drawing has to write. For D24S8 data with both aspects asked
  // for, stencil remains; for X8_D24 nothing does.
  if (depthByTransfer)
    aspects &= ~VK_IMAGE_ASPECT_DEPTH_BIT;
  VexaMetaCopyObjects& objects = m_device->getMetaCopyObjects();
  // Without stencil export a fragment shader cannot output a stencil value, so stencil leaves the
  // main draw and gets a pipeline of its own.
  const bool stencilBits = (aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && !objects.canExportStencil();
  const VkImageAspectFlags mainAspects = stencilBits ? aspects & ~VK_IMAGE_ASPECT_STENCIL_BIT : aspects;

  VexaMetaCopyBufferToImageKey key;
  key.viewType = selectCopyViewType(dst.info().type, subresource.layerCount, 0);
  key.imageFormat = bufferFormat;
  key.renderTargetFormat = dst.info().format;
  key.bufferFormat = side.viewFormat;
  key.sampleCount = uint32_t(dst.info().sampleCount);
  VexaMetaCopyPipeline mainPipeline;
  VexaMetaCopyPipeline stencilPipeline;
  if (mainAspects) {
    key.aspectMask = mainAspects;
    // Looked up before the stencil pipeline because the same key is altered for that one below.
    mainPipeline = objects.getCopyBufferToImagePipeline(key);
  }
  if (stencilBits) {
    key.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    key.stencilBitMode = 1;
    stencilPipeline = objects.getCopyBufferToImagePipeline(key);
  }
  // Tested ahead of the depth transfer, so a missing stencil pipeline skips the whole copy instead
  // of leaving new depth beside old stencil.
  if ((mainAspects && !mainPipeline.pipeline) || (stencilBits && !stencilPipeline.pipeline)) {
    static std::atomic<bool> logged = false;
    logMissingShaderCopyPipeline(logged, Operation);
    return;
  }
  // Must come before the rendering below: the transfer cannot be recorded inside it, and the pass
  // then loads the depth written here and keeps it.
  if (depthByTransfer) {
    copyBufferToImageHw(dst,
                        {VK_IMAGE_ASPECT_DEPTH_BIT, subresource.mipLevel, subresource.baseArrayLayer,
                         subresource.layerCount},
                        offset, extent, src, srcOffset, rowAlignment, sliceAlignment);
    if (!aspects)
      return;
  }

  spillRenderPass();
  invalidateBuiltInPipelineState();
  m_descriptorDirty |= VexaDescriptorDirtyAll;

  const VkImageUsageFlags usage =
      depthStencil ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  VexaImageUsageInfo request;
  request.usage = usage;
  if (!ensureImageCompatibility(dst, request)) {
    Logger::err(str::format("VexaContext: copyBufferToImageFb: Unsupported image:\n  format: ", dst.info().format));
    return;
  }

  const bool labelled = hasDebugLabels();
  if (labelled)
    beginBuiltInLabel(VexaCmdBuffer::Graphics, "Upload image (", &dst, &src);

  const Rc<VexaBufferView> bufferView =
      src.getOrCreateView({side.viewFormat, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, side.view.viewOffset,
                           side.view.viewSize});
  VexaImageViewKey viewKey;
  viewKey.viewType = selectCopyViewType(dst.info().type, subresource.layerCount, usage);
  viewKey.usage = usage;
  viewKey.format = dst.info().format;
  viewKey.layout = depthStencil ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  viewKey.aspects = formatAspects;
  viewKey.mipIndex = uint8_t(subresource.mipLevel);
  viewKey.mipCount = 1;
  viewKey.layerIndex = uint16_t(subresource.baseArrayLayer);
  viewKey.layerCount = uint16_t(subresource.layerCount);
  const Rc<VexaImageView> target = dst.getOrCreateView(viewKey);

  small_vector<VexaResourceAccess, 2> records;
  appendBufferViewAccess(records, *bufferView, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
  VexaResourceAccess image;
  image.image = &dst;
  image.subresources = {formatAspects, subresource.mipLevel, 1, subresource.baseArrayLayer, subresource.layerCount};
  // The same layout goes into the barrier and the attachment info below; the two must agree when
  // rendering begins.
  image.layout = attachmentLayout(*target);
  // Asked with the aspects the draws write, not all those of the format, so depth that a transfer
  // has just put in is not counted as overwritten.
  image.discard = isWholeSubresource(dst, aspects, subresource.mipLevel, extent);
  image.stages = depthStencil
                     ? VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT
                     : VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  // The read bit is needed because a load operation that keeps an aspect reads the attachment.
  // Colour is never loaded here, so write access is enough for it.
  image.access = depthStencil
                     ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                     : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  records.push_back(image);
  acquireResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data(), true);

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  VkRenderingAttachmentInfo attachment = {};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = target->getHandle()->image.imageView;
  attachment.imageLayout = image.layout;
  // Old content may be dropped because the draws cover every texel of the render area. Texels
  // outside the area are not affected by load operations.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  // An aspect the copy leaves alone keeps its content; the bit-by-bit
  // stencil pass sets bits into a stencil cleared to 0.
  VkRenderingAttachmentInfo depth = attachment;
  // Also taken when depth went in by transfer: its bit was removed from aspects, and anything but
  // a load could lose the words just copied.
  if (!(aspects & VK_IMAGE_ASPECT_DEPTH_BIT))
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  VkRenderingAttachmentInfo stencil = attachment;
  // The clear value is 0 because the attachment info was zero-initialised. The clear reaches only
  // the render area, so stencil around the region stays as it was.
  if (stencilBits)
    stencil.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  else if (!(aspects & VK_IMAGE_ASPECT_STENCIL_BIT))
    stencil.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;

  // Serves as render area and scissor alike, which confines both the load operations and the draws
  // to the region.
  const VkRect2D area = {{offset.x, offset.y}, {extent.width, extent.height}};
  VkRenderingInfo rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = area;
  rendering.layerCount = subresource.layerCount;
  if (!depthStencil) {
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
  }
  // Attached by what the format has, not by what is copied. Both point to the same view, as Vulkan
  // requires when depth and stencil are used together.
  if (formatAspects & VK_IMAGE_ASPECT_DEPTH_BIT)
    rendering.pDepthAttachment = &depth;
  if (formatAspects & VK_IMAGE_ASPECT_STENCIL_BIT)
    rendering.pStencilAttachment = &stencil;
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
  vk.vkCmdBeginRendering(cmd, &rendering);
  // The push data holds no image offset, so the viewport is what puts the drawing at its place in
  // the mip.
  const VkViewport viewport = {float(offset.x), float(offset.y), float(extent.width), float(extent.height),
                               0.0f, 1.0f};
  vk.vkCmdSetViewportWithCount(cmd, 1, &viewport);
  vk.vkCmdSetScissorWithCount(cmd, 1, &area);

  const VexaDescriptorInfo descriptor = {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, bufferView->typedView()};
  VexaMetaCopyBufferToImagePushData push = {
      {side.view.leadElements, 0, 0},
      {uint32_t(side.pitches.row / side.elementSize), uint32_t(side.pitches.slice / side.pitches.row)},
      {extent.width, extent.height, extent.depth},
      0,
      0,
  };
  // Captures push by reference, so the layer and stencil bit set in the loops below reach the
  // shader with each bind. If binding fails, just that draw is skipped.
  const auto drawLayer = [&](const VexaMetaCopyPipeline& pipeline) {
    if (!m_cmdList->bindResources(VexaCmdBuffer::Graphics, pipeline.layout, 1, &descriptor, sizeof(push), &push))
      return;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 3, extent.depth);
    vk.vkCmdDraw(cmd, 3, extent.depth, 0, 0);
  };
  if (mainAspects) {
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, mainPipeline.pipeline);
    for (uint32_t layer = 0; layer < subresource.layerCount; layer++) {
      // Rendering covers all layers at once, and each draw picks its layer by this index, counted
      // from the view's base layer and not from the image's first.
      push.layerIndex = layer;
      drawLayer(mainPipeline);
    }
  }
  if (stencilBits) {
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, stencilPipeline.pipeline);
    for (uint32_t layer = 0; layer < subresource.layerCount; layer++) {
      push.layerIndex = layer;
      // The counter is wider than a stencil value on purpose: after 0x80 it becomes 0x100 and the
      // loop ends, where 8 bits would wrap to 0 and loop forever.
      for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) {
        push.stencilBit = bit;
        // The write mask limits each draw to its own bit, so bits set by earlier draws survive. A
        // stencil value of 0x85 is built up by the draws for 0x01, 0x04 and 0x80, and the other
        // five bits keep the 0 of the clear.
        vk.vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, bit);
        drawLayer(stencilPipeline);
      }
    }
  }
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "EndRendering");
  vk.vkCmdEndRendering(cmd);

  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, uint32_t(records.size()), records.data());
  if (labelled)
    vk.instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(cmd);
}

}  // namespace vexa
