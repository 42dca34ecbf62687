#pragma once

#include <vulkan/vulkan.h>

#include "backend/builtin/meta_pipeline_table.h"
#include "backend/builtin/meta_resolve_shaders.h"
#include "backend/pipelines/pipeline_layout.h"
#include "util/log.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;

// A cached resolve pipeline. The layout belongs to the device's pipeline
// manager, the pipeline to the cache.
struct VexaMetaResolvePipeline {
  const VexaPipelineLayout* layout = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// The device's built-in resolve pipelines: one triangle per layer into a
// single-sampled colour or depth-stencil attachment, filled from every
// sample of a multisampled source (binding 0 colour or depth, binding 1
// stencil). Each key's pipeline is made on first use and kept for the
// device's lifetime; one lock over lookup and creation makes the object
// safe for the contexts of one device.
class VexaMetaResolveObjects {
public:
  explicit VexaMetaResolveObjects(VexaDevice* device)
      : m_device(device), m_pipelines("VexaMetaResolveObjects", Logger::err) {}
  ~VexaMetaResolveObjects();

  VexaMetaResolveObjects(const VexaMetaResolveObjects&) = delete;
  VexaMetaResolveObjects& operator=(const VexaMetaResolveObjects&) = delete;

  // A null pipeline when the key cannot have one (a single-sampled
  // source, shaders or a pipeline the driver refuses): logged once per key, and the caller skips its
  // resolve.
  VexaMetaResolvePipeline getPipeline(const VexaMetaResolvePipelineKey& key);

private:
  // Throws VexaError.
  VexaMetaResolvePipeline createPipeline(const VexaMetaResolvePipelineKey& key);

  VexaDevice* m_device;
  mutex m_mutex;
  VexaMetaPipelineTable<VexaMetaResolvePipelineKey, VexaMetaResolvePipeline> m_pipelines;
};

}  // namespace vexa
