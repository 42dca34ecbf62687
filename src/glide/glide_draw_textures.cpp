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
  const GlideTMU::CacheEntry* entry = unit.UploadTextures(source, factory, options);
  if (!entry)
    return false;

  const Rc<VexaImageView>& view = *entry->texture->ImageView();
  // A capture of the const reference would be a const Rc, copied rather
  // than moved into the chunk: one reference, taken once.
  Record("texture", [view = Rc<VexaImageView>(view), tmu](VexaContext* context) {
    context->bindResourceImageView(tmu, view);
  });
  RecordSampler(tmu, *view);
  const int8_t aspect = int8_t(entry->aspect);
  if (m_ffpsPushData.aspectRatioLog2[tmu] != aspect) {
    m_ffpsPushData.aspectRatioLog2[tmu] = aspect;
    m_state.MarkDirty(GlideDirtyFlag::FfpsPushData);
  }
  return true;
}

void GlideDevice::BindSampler(uint32_t tmu) {
  const GlideTMU::CacheEntry* entry = m_tmus[tmu]->FindTexture(m_state.State().texSource[tmu]);
  if (entry)
    RecordSampler(tmu, **entry->texture->ImageView());
}

void GlideDevice::RecordSampler(uint32_t tmu, const VexaImageView& view) {
  // The key needs the view's format and swizzle alone, and the device
  // outlives every command: no reference changes hands per draw.
  const VexaImageViewKey& key = view.key();
  Record("sampler", [device = m_device.ptr(), state = m_state.TMUState(tmu), format = key.format,
                     swizzle = key.packedSwizzle, tmu](VexaContext* context) {
    context->bindResourceSampler(tmu, device->createSampler(GlideSamplerKey(state, format, swizzle)));
  });
}

}  // namespace vexa
