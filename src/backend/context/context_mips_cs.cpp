// Mip-chain generation by the compute generator: every level of every layer
// below the view's first in one dispatch, two for sources above 8191
// texels with more than six levels.

#include <algorithm>

#include "backend/builtin/meta_mip_gen_dispatch.h"
#include "backend/builtin/meta_mip_generator_views.h"
#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"
#include "backend/memory/sampler.h"

namespace vexa {

void VexaContext::generateMipmapsCs(const Rc<VexaImageView>& view, const VexaMetaMipGenPipeline& pipeline) {
  forgetBoundPipelines();
  VexaImage& image = *view->image();
  const Rc<VexaSampler> sampler = createBlitSampler(VK_FILTER_LINEAR);
  const VexaMetaMipGenViews views(view, VexaMetaMipGenMode::Compute);
  const uint32_t layers = view->layerCount();

  // One u32 per layer that the last workgroup of a layer finds by counting.
  // It must be zero when a dispatch that counts starts; a dispatch of six
  // levels leaves it so, which lets both dispatches of a split share it.
  const VexaScratchSlice counters = takeScratchSlice(4, 4 * layers);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Init, "FillBuffer");
  m_device->vkd()->vkCmdFillBuffer(m_cmdList->getCmdBuffer(VexaCmdBuffer::Init), counters.buffer, counters.offset,
                                   counters.length, 0);
  accessMemory(VexaCmdBuffer::Init, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
               VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT);

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  m_device->vkd()->vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);

  const VkExtent3D extent = image.mipLevelExtent(view->mipIndex());
  for (const VexaMetaMipGenDispatch& dispatch :
       planMetaMipGenDispatches(extent.width, extent.height, views.getPassCount(), layers)) {
    const uint32_t first = dispatch.firstPass;
    const uint32_t count = dispatch.levelCount;
    VexaImageView& src = *views.getSrcView(first);
    VexaDescriptorInfo descriptors[VexaMetaMipGenerator::DescriptorCount];
    VexaResourceAccess records[VexaMetaMipGenerator::DescriptorCount];
    descriptors[0] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, src.getHandle()};
    records[0].stages = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    records[0].access = VK_ACCESS_2_SHADER_READ_BIT;
    records[0].image = &image;
    records[0].subresources = viewRange(src);
    records[0].layout = image.pickLayout(src.layout());
    for (uint32_t i = 1; i < VexaMetaMipGenerator::DescriptorCount; i++) {
      // Levels the dispatch does not write still need a valid storage
      // view; the last written level stands in, untouched by the shader.
      VexaImageView& dst = *views.getDstView(first + std::min(i, count) - 1);
      descriptors[i] = {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, dst.getHandle()};
      if (i > count)
        continue;
      records[i].stages = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
      records[i].access = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT;
      records[i].image = &image;
      records[i].subresources = viewRange(dst);
      records[i].layout = image.pickLayout(dst.layout());
    }
    acquireResources(VexaCmdBuffer::Graphics, count + 1, records, true);

    const VexaMipGenPushData push = {counters.gpuAddress, sampler->descriptor().index, count};
    if (m_cmdList->bindResources(VexaCmdBuffer::Graphics, pipeline.layout, VexaMetaMipGenerator::DescriptorCount,
                                 descriptors, sizeof(push), &push)) {
      const uint32_t* groups = dispatch.groups;
      if (m_cmdList->hasHangTracker())
        m_cmdList->addHangMarker3(VexaCmdBuffer::Graphics, "Dispatch", groups[0], groups[1], groups[2]);
      m_device->vkd()->vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
    }
    releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, count + 1, records);
  }
}

}  // namespace vexa
