// Mip-chain generation: the compute generator's one or two dispatches where
// the device and format allow them, else one transfer blit per level where
// the image format can be blitted, else one draw per level through the
// blit pipelines.

#include <string>

#include "backend/builtin/meta_mip_generator_views.h"
#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"
#include "util/format.h"
#include "backend/memory/sampler.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

bool canBlitFormat(const VexaAdapter& adapter, const VexaImage& image) {
  const VexaFormatFeatures features = adapter.getFormatFeatures(image.info().format);
  const VkFormatFeatureFlags2 tiling =
      image.info().tiling == VK_IMAGE_TILING_LINEAR ? features.linear : features.optimal;
  constexpr VkFormatFeatureFlags2 Needed = VK_FORMAT_FEATURE_2_BLIT_SRC_BIT | VK_FORMAT_FEATURE_2_BLIT_DST_BIT;
  // Both bits must be present, because the same image is source and destination of each blit. One
  // of them alone fails the test.
  return (tiling & Needed) == Needed;
}

VkOffset3D extentCorner(VkExtent3D extent) {
  return {int32_t(extent.width), int32_t(extent.height), int32_t(extent.depth)};
}

}  // namespace

// Fills the view's lower levels from its first one. An empty pipeline handle is what steers the
// choice: it stays empty unless the compute path qualifies, and the two fallbacks are then tried
// in order.
void VexaContext::generateMipmaps(const Rc<VexaImageView>& view, VkFilter filter) {
  if (view->mipCount() <= 1)
    return;
  // Neither dispatches nor blits may be recorded inside a render pass, so an open one has to end
  // before any of the three paths runs.
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);

  VexaImage& image = *view->image();
  // Read once and kept, so that the label's begin and end calls stay balanced.
  const bool labelled = hasDebugLabels();
  if (labelled) {
    const char* debugName = image.getDebugName();
    const std::string name = str::format("Mip gen (", debugName && debugName[0] ? debugName : "unknown", ")");
    beginLabel(VexaCmdBuffer::Graphics, name.c_str(), 230, 220, 240);
  }

  // The compute generator needs linear filtering of a single-sampled 2D
  // image it may write as storage, and a pipeline for the format; a
  // pipeline the driver refused falls back like an unsupported format.
  VexaMetaMipGenPipeline pipeline;
  if (filter == VK_FILTER_LINEAR && image.info().type == VK_IMAGE_TYPE_2D &&
      image.info().sampleCount == VK_SAMPLE_COUNT_1_BIT) {
    VexaMetaMipGenerator& generator = m_device->getMetaMipGenerator();
    const VkFormat format = view->format();
    VexaImageUsageInfo request;
    request.usage = VK_IMAGE_USAGE_STORAGE_BIT;
    request.viewFormatCount = 1;
    request.viewFormats = &format;
    // The order of the two tests matters: the image is asked for storage usage only once the
    // generator is known to support the format, and a pipeline is requested only when both hold.
    if (generator.checkFormatSupport(format) && ensureImageCompatibility(image, request))
      pipeline = generator.getPipeline(format);
  }
  // A transfer blit works on the image itself and so in the image's own format. A view that
  // reinterprets it, such as an sRGB view of a UNORM image, would be filtered with the wrong
  // encoding and goes to the draw path instead. Vulkan also forbids blits of multisampled images.
  const bool transfer = !pipeline.pipeline && view->format() == image.info().format &&
                        image.info().sampleCount == VK_SAMPLE_COUNT_1_BIT &&
                        canBlitFormat(*m_device->adapter(), image);
  if (pipeline.pipeline)
    generateMipmapsCs(view, pipeline);
  else if (transfer)
    generateMipmapsHw(view, filter);
  else
    generateMipmapsFb(view, filter);

  if (labelled)
    m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(
        m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics));
}

// Builds the chain one level at a time, each blit reading the level the previous one wrote. The
// passes therefore cannot be reordered or merged.
void VexaContext::generateMipmapsHw(const Rc<VexaImageView>& view, VkFilter filter) {
  VexaImage& image = *view->image();
  const VkImageSubresourceRange range = viewRange(*view);
  const VkImageLayout srcLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  const VkImageLayout dstLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);

  // With base level 2 and 4 levels, the loop writes levels 3, 4 and 5 from levels 2, 3 and 4.
  for (uint32_t level = range.baseMipLevel + 1; level < range.baseMipLevel + range.levelCount; level++) {
    VexaResourceAccess records[2];
    records[0].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    records[0].access = VK_ACCESS_2_TRANSFER_READ_BIT;
    records[0].image = &image;
    records[0].subresources = {range.aspectMask, level - 1, 1, range.baseArrayLayer, range.layerCount};
    records[0].layout = srcLayout;
    // Every level below the first is about to be overwritten: the first
    // pass drops them all at once, later passes only move their own level.
    const bool first = level == range.baseMipLevel + 1;
    records[1].stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    records[1].access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    records[1].image = &image;
    // For base level 0 and 5 levels, the first pass covers levels 1 to 4 and the later ones a
    // single level each. Discarding again later would gain nothing, as the old contents are
    // already gone.
    records[1].subresources = {range.aspectMask, level, first ? range.levelCount - 1 : 1, range.baseArrayLayer,
                               range.layerCount};
    records[1].layout = dstLayout;
    records[1].discard = first;
    acquireResources(VexaCmdBuffer::Graphics, 2, records, true);

    VkImageBlit2 region = {};
    region.sType = VK_STRUCTURE_TYPE_IMAGE_BLIT_2;
    region.srcSubresource = {range.aspectMask, level - 1, range.baseArrayLayer, range.layerCount};
    // The first corner of each box stays zero from the initializer, so the blit scales the whole
    // source level onto the whole destination level, for instance 64x32 onto 32x16.
    region.srcOffsets[1] = extentCorner(image.mipLevelExtent(level - 1));
    region.dstSubresource = {range.aspectMask, level, range.baseArrayLayer, range.layerCount};
    region.dstOffsets[1] = extentCorner(image.mipLevelExtent(level));
    VkBlitImageInfo2 info = {};
    info.sType = VK_STRUCTURE_TYPE_BLIT_IMAGE_INFO_2;
    info.srcImage = image.handle();
    info.srcImageLayout = srcLayout;
    info.dstImage = image.handle();
    info.dstImageLayout = dstLayout;
    info.regionCount = 1;
    info.pRegions = &region;
    info.filter = filter;
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BlitImage");
    m_device->vkd()->vkCmdBlitImage2(cmd, &info);

    // Released inside the loop, since the next pass acquires the level just written as its source.
    releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, records);
  }
}

// Draws each level as a color attachment while sampling the one above it. Unlike the other two
// paths it can fail: it then logs an error and returns without recording a draw, leaving the lower
// levels ungenerated.
void VexaContext::generateMipmapsFb(const Rc<VexaImageView>& view, VkFilter filter) {
  forgetBoundPipelines();
  VexaImage& image = *view->image();
  const VkFormat format = view->format();
  VexaImageUsageInfo request;
  request.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  request.viewFormatCount = 1;
  request.viewFormats = &format;
  // Sampling and rendering both go through the view's format, so the image has to allow both
  // usages with that format.
  if (!ensureImageCompatibility(image, request)) {
    Logger::err(str::format("VexaContext: generateMipmaps: Unsupported operation:\n  view format:  ", format,
                            "\n  image format: ", image.info().format));
    return;
  }

  const VexaMetaMipGenViews views(view, VexaMetaMipGenMode::Draw);
  // Integer texels cannot be filtered.
  if (isIntegerBlitFormat(format, getBlitAspect(format)))
    filter = VK_FILTER_NEAREST;
  VexaBlitDraw draw;
  // The pipeline key is the same for both filters. The filter takes effect through the sampler,
  // whose descriptor index travels in the push data.
  draw.pipeline = m_device->getMetaBlitObjects().getPipeline(
      {views.getSrcViewType(), format, 1, 1, VexaMetaBlitMode::Nearest});
  // Tested before the first acquire, so a missing pipeline does not cost the levels their contents
  // through a discard.
  if (!draw.pipeline.pipeline) {
    Logger::err(str::format("VexaContext: generateMipmaps: No pipeline for ", format, ", levels not generated"));
    return;
  }
  const Rc<VexaSampler> sampler = createBlitSampler(filter);
  draw.srcViewType = views.getSrcViewType();
  // Slices of a 3D level are reached by instancing; the pass extent's depth below becomes the
  // layer count.
  draw.instanced = views.getSrcViewType() == VK_IMAGE_VIEW_TYPE_3D;
  draw.push.filter = sampler->descriptor().index;

  for (uint32_t pass = 0; pass < views.getPassCount(); pass++) {
    VexaImageView& src = *views.getSrcView(pass);
    VexaImageView& dst = *views.getDstView(pass);
    VexaResourceAccess records[2];
    records[0].stages = VexaMetaBlitObjects::SourceStages;
    records[0].access = VK_ACCESS_2_SHADER_READ_BIT;
    records[0].image = &image;
    records[0].subresources = viewRange(src);
    records[0].layout = image.pickLayout(src.layout());
    // A 3D level is written through its slices, all of one subresource.
    records[1].stages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    records[1].access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    records[1].image = &image;
    records[1].subresources = viewRange(dst);
    records[1].layout = image.pickLayout(dst.layout());
    // Safe to drop in every pass, because the draw area spans the whole destination level and each
    // record covers only the level of its own pass.
    records[1].discard = true;
    acquireResources(VexaCmdBuffer::Graphics, 2, records, true);

    const VkExtent3D extent = views.computePassExtent(pass);
    // The source size comes from the image's level behind the source view, while the draw area
    // comes from the pass extent of the destination.
    const VkExtent3D source = image.mipLevelExtent(src.mipIndex());
    draw.dst = &dst;
    draw.dstLayout = records[1].layout;
    draw.src = &src;
    draw.area = {{0, 0}, {extent.width, extent.height}};
    draw.layerCount = extent.depth;
    draw.push.coord1[0] = source.width;
    draw.push.coord1[1] = source.height;
    draw.push.coord1[2] = source.depth;
    recordBlitDraws(draw);
    releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, 2, records);
  }
}

}  // namespace vexa
