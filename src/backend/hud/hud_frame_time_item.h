#pragma once

#include <cstdint>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "backend/hud/hud_item.h"

namespace vexa {
class VexaBuffer;
class VexaBufferView;
class VexaDevice;
class VexaGpuQuery;
class VexaPipelineLayout;
}  // namespace vexa

namespace vexa::hud {

// "frametimes": a graph of the last 420 frame intervals near the bottom-left
// corner with their minimum and maximum. A GPU timestamp per frame feeds a
// compute shader that keeps the ring and writes the value texts; the CPU
// never reads a timestamp back.
class HudFrameTimeItem : public HudItem {
public:
  static constexpr uint32_t FrameCount = 420;

  // Throws VexaError when a layout or the compute pipeline cannot be made.
  explicit HudFrameTimeItem(const Rc<VexaDevice>& device);
  ~HudFrameTimeItem() override;

  HudPos render(VexaCommandList& cmdList, const HudPipelineKey& key, const HudOptions& options,
                HudRenderer& renderer, HudPos position) override;

  // The ring slot the next frame writes.
  uint32_t dataPoint() const { return m_dataPoint; }
  const Rc<VexaBuffer>& dataBuffer() const { return m_dataBuffer; }

private:
  struct KeyHash {
    size_t operator()(const HudPipelineKey& key) const { return key.hash(); }
  };

  void createResources(VexaCommandList& cmdList);
  void processFrameTimes(VexaCommandList& cmdList, const HudPipelineKey& key, HudRenderer& renderer, uint32_t slot);
  void drawGraph(VexaCommandList& cmdList, const HudPipelineKey& key, HudRenderer& renderer, uint32_t slot);
  void memoryBarrier(VexaCommandList& cmdList, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                     VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess);
  VkPipeline getPipeline(const HudPipelineKey& key);

  Rc<VexaDevice> m_device;
  Rc<VexaBuffer> m_dataBuffer;
  Rc<VexaBufferView> m_charStorageView;
  Rc<VexaBufferView> m_charUniformView;
  Rc<VexaGpuQuery> m_query;
  const VexaPipelineLayout* m_computeLayout;
  const VexaPipelineLayout* m_graphicsLayout;
  VkPipeline m_computePipeline = VK_NULL_HANDLE;
  std::unordered_map<HudPipelineKey, VkPipeline, KeyHash> m_pipelines;
  uint32_t m_dataPoint = 0;
};

}  // namespace vexa::hud
