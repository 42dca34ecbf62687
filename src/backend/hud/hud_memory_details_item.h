#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/hud/hud_frame_buffers.h"
#include "backend/hud/hud_item.h"
#include "backend/hud/hud_memory_layout.h"
#include "backend/memory/memory_allocator.h"

namespace vexa {
class VexaDevice;
class VexaPipelineLayout;
}  // namespace vexa

namespace vexa::hud {

// "allocations": the device-memory chunks of every memory type in the
// bottom-right corner, one bar per chunk whose pixels show the pages in
// use. The allocator's figures are copied every half second; per frame
// one buffer of bars and masks and two instanced draws.
class HudMemoryDetailsItem : public HudItem {
public:
  // Throws VexaError when the layout cannot be made.
  explicit HudMemoryDetailsItem(const Rc<VexaDevice>& device);
  ~HudMemoryDetailsItem() override;

  void update(int64_t time) override;
  HudPos render(VexaCommandList& cmdList, const HudPipelineKey& key, const HudOptions& options,
                HudRenderer& renderer, HudPos position) override;

private:
  struct KeyHash {
    size_t operator()(const HudPipelineKey& key) const { return key.hash(); }
  };

  void drawBars(VexaCommandList& cmdList, const HudPipelineKey& key, HudRenderer& renderer);
  const std::pair<VkPipeline, VkPipeline>& getPipelines(const HudPipelineKey& key);

  Rc<VexaDevice> m_device;
  VexaAllocationStats m_stats;
  HudAllocationCache m_cache;
  int64_t m_lastUpdate = 0;
  HudFrameBuffers m_dataBuffers;
  std::vector<HudMemoryBar> m_bars;
  const VexaPipelineLayout* m_layout;
  // Background and pages.
  std::unordered_map<HudPipelineKey, std::pair<VkPipeline, VkPipeline>, KeyHash> m_pipelines;
};

}  // namespace vexa::hud
