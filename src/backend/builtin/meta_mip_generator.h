#pragma once

#include <vulkan/vulkan.h>

#include "backend/builtin/meta_mip_gen_support.h"
#include "backend/builtin/meta_pipeline_table.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaPipelineLayout;

// Push data of the mip-generation shader.
struct VexaMipGenPushData {
  // Device address of one u32 workgroup counter per layer.
  VkDeviceAddress counters = 0;
  uint32_t samplerIndex = 0;
  // Levels the dispatch writes below its source, 1 to 12.
  uint32_t mipCount = 0;
};
static_assert(sizeof(VexaMipGenPushData) == 16);

// A format's mip-generation pipeline; a null pipeline when it could not be
// made, which the caller takes as a refusal.
struct VexaMetaMipGenPipeline {
  const VexaPipelineLayout* layout = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// The device's compute pipelines that fill up to twelve levels of a 2D mip
// chain in one dispatch, one per format from the one embedded module,
// specialised by format. Which formats the device can run it for is
// decided once per format. The layout belongs to the pipeline manager.
class VexaMetaMipGenerator {
public:
  // The source level, then one storage image per written level.
  static constexpr uint32_t DescriptorCount = 13;

  explicit VexaMetaMipGenerator(VexaDevice* device);
  ~VexaMetaMipGenerator();

  VexaMetaMipGenerator(const VexaMetaMipGenerator&) = delete;
  VexaMetaMipGenerator& operator=(const VexaMetaMipGenerator&) = delete;

  // Whether the device can run the generator for the format; asks the
  // adapter once per format.
  bool checkFormatSupport(VkFormat format);

  // Never throws: a pipeline the driver refuses is logged once per format
  // and answers a null pipeline from then on.
  VexaMetaMipGenPipeline getPipeline(VkFormat format);

private:
  VexaMetaMipGenPipeline createPipeline(VkFormat format);

  VexaDevice* m_device;
  const VexaPipelineLayout* m_layout;
  VexaMetaMipGenSupport m_support;
  mutex m_mutex;
  VexaMetaPipelineTable<uint32_t, VexaMetaMipGenPipeline> m_pipelines;
};

}  // namespace vexa
