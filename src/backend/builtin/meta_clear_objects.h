#pragma once

#include <vulkan/vulkan.h>

#include "backend/builtin/meta_clear_shader.h"
#include "backend/builtin/meta_pipeline_table.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaPipelineLayout;

// A compute clear pipeline; a null pipeline when the key cannot be cleared
// this way, which the caller skips.
struct VexaMetaClearPipeline {
  const VexaPipelineLayout* layout = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VexaMetaClearWorkgroupSize workgroupSize;
};

// The device's compute pipelines that clear buffer views and storage image
// views, one per view type and format, made on first use and kept until the
// device goes. The layouts belong to the device's pipeline manager.
class VexaMetaClearObjects {
public:
  explicit VexaMetaClearObjects(VexaDevice* device);
  ~VexaMetaClearObjects();

  VexaMetaClearObjects(const VexaMetaClearObjects&) = delete;
  VexaMetaClearObjects& operator=(const VexaMetaClearObjects&) = delete;

  // Never throws: a key that cannot be made is logged once and answers a
  // null pipeline from then on.
  VexaMetaClearPipeline getClearPipeline(const VexaMetaClearPipelineKey& key);

private:
  VexaMetaClearPipeline createPipeline(const VexaMetaClearPipelineKey& key);

  VexaDevice* m_device;
  vexa::mutex m_mutex;
  VexaMetaPipelineTable<VexaMetaClearPipelineKey, VexaMetaClearPipeline> m_pipelines;
};

}  // namespace vexa
