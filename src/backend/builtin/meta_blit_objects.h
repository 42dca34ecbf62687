#pragma once

#include <vulkan/vulkan.h>

#include "backend/builtin/meta_blit_shaders.h"
#include "backend/builtin/meta_pipeline_table.h"
#include "backend/pipelines/pipeline_layout.h"
#include "util/log.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;

// A cached blit pipeline. The layout belongs to the device's pipeline
// manager, the pipeline to the cache.
struct VexaMetaBlitPipeline {
  const VexaPipelineLayout* layout = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// The device's built-in blit pipelines: graphics pipelines that draw one
// triangle over a rectangle of one attachment of the key's format and fill
// it from a sampled source view. Each key's pipeline is made on first use
// and kept for the device's lifetime. One lock over lookup and creation
// makes the object safe for the contexts of one device.
class VexaMetaBlitObjects {
public:
  explicit VexaMetaBlitObjects(VexaDevice* device)
      : m_device(device), m_pipelines("VexaMetaBlitObjects", Logger::err) {}
  ~VexaMetaBlitObjects();

  // The stages that reach the source binding: the vertex stage queries its
  // size to normalise the coordinates, the pixel stage samples it. Whatever
  // wrote the source must be made visible to both before a blit draw.
  static constexpr VkPipelineStageFlags2 SourceStages =
      VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;

  VexaMetaBlitObjects(const VexaMetaBlitObjects&) = delete;
  VexaMetaBlitObjects& operator=(const VexaMetaBlitObjects&) = delete;

  // A null pipeline when the key cannot have one (stencil-only or unknown
  // formats, cube source views, shaders or a pipeline the driver refuses):
  // logged once per key, and the caller skips its blit.
  VexaMetaBlitPipeline getPipeline(const VexaMetaBlitPipelineKey& key);

private:
  // Throws VexaError.
  VexaMetaBlitPipeline createPipeline(const VexaMetaBlitPipelineKey& key);
  const VexaPipelineLayout* createPipelineLayout();

  VexaDevice* m_device;
  mutex m_mutex;
  VexaMetaPipelineTable<VexaMetaBlitPipelineKey, VexaMetaBlitPipeline> m_pipelines;
};

}  // namespace vexa
