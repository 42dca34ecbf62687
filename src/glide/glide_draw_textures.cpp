// The texture units' part of a draw's preparation: each TMU's texture made
// current in its cache, then its image and sampler bound with the aspect
// the fragment shader scales coordinates by.
#include "glide/glide_device.h"
#include "glide/glide_sampler_key.h"
#include "glide/glide_texture_cache_gpu.h"

namespace vexa {

bool GlideDevice::UploadTextures(uint32_t tmu) {
  GlideTMU& unit = *m_tmus[tmu];
  const GlideTMUMetadata& source = m_state.State().texSource[tmu];
  GlideGpuCacheTextureFactory factory(*this);
  const GlideTextureCacheOptions options = {.noMipMaps = m_options.hackNoMipMaps,
                                            .autoGenMipMaps = m_options.autoGenMipMaps};
  if (!unit.UploadTextures(source, factory, options))
    return false;
  const GlideTMU::CacheEntry* entry = unit.FindTexture(source);
  if (!entry)
    return true;

  Record("texture", [view = *entry->texture->ImageView(), tmu](VexaContext* context) {
    context->bindResourceImageView(tmu, view);
  });
  BindSampler(tmu);
  const int32_t aspect = entry->aspect;
  if (m_ffpsPushData.aspectRatioLog2[tmu] != aspect) {
    m_ffpsPushData.aspectRatioLog2[tmu] = aspect;
    m_state.MarkDirty(GlideDirtyFlag::FfpsPushData);
  }
  return true;
}

void GlideDevice::BindSampler(uint32_t tmu) {
  const GlideTMU::CacheEntry* entry = m_tmus[tmu]->FindTexture(m_state.State().texSource[tmu]);
  if (!entry)
    return;
  Record("sampler", [device = m_device, state = m_state.TMUState(tmu), view = *entry->texture->ImageView(),
          tmu](VexaContext* context) {
    const VexaImageViewKey& key = view->key();
    context->bindResourceSampler(tmu, device->createSampler(GlideSamplerKey(state, key.format, key.packedSwizzle)));
  });
}

}  // namespace vexa
