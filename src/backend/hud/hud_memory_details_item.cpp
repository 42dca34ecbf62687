/*
 * Draws the map of device-memory chunks from a copy of the allocator's figures. update refreshes
 * that copy at intervals, and render lays it out anew each frame, queuing the text lines in the
 * renderer and collecting the bars in m_bars. drawBars then uploads bars and page masks in one
 * buffer and draws them twice, with a background and a pages pipeline cached per target format and
 * colour space.
 */
#include "backend/hud/hud_memory_details_item.h"

#include <cstring>

#include "backend/device/device.h"
#include "backend/hud/hud_renderer.h"
#include "backend/hud/hud_strip_pipeline.h"
#include "backend/memory/buffer.h"
#include "backend/pipelines/descriptor_set_layout.h"
#include "backend/submit/command_list.h"
#include "hud_memory_background_frag.h"
#include "hud_memory_background_vert.h"
#include "hud_memory_pages_frag.h"
#include "hud_memory_pages_vert.h"

namespace vexa::hud {

namespace {

// Rounds up and works only for a power-of-two alignment: 300 aligned to 256 is 555 with the low
// eight bits cleared, which is 512.
constexpr VkDeviceSize alignTo(VkDeviceSize value, VkDeviceSize alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// The first binding carries the bars for the vertex shader, the second the page masks for the
// fragment shader. The descriptors in drawBars must keep this order.
const VexaPipelineLayout* createLayout(VexaDevice& device) {
  const uint32_t bindings[] = {
      VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1),
      VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT, 1),
  };
  return device.createBuiltInPipelineLayout(0, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                            sizeof(HudPushData), 2, bindings);
}

// The size comes from the array type, so a plain pointer will not compile here. The result only
// points at the words and the specialization, and both must outlive its use.
template <size_t N>
VexaBuiltInShaderCode shaderCode(const uint32_t (&words)[N], const VkSpecializationInfo* specialization) {
  return {.size = uint32_t(sizeof(words)), .code = words, .specialization = specialization};
}

}  // namespace

HudMemoryDetailsItem::HudMemoryDetailsItem(const Rc<VexaDevice>& device)
    : m_device(device), m_layout(createLayout(*device)) {}

HudMemoryDetailsItem::~HudMemoryDetailsItem() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  for (const auto& [key, pipelines] : m_pipelines) {
    vk.vkDestroyPipeline(vk.device(), pipelines.first, nullptr);
    vk.vkDestroyPipeline(vk.device(), pipelines.second, nullptr);
  }
}

void HudMemoryDetailsItem::update(int64_t time) {
  // The nanosecond difference is cut to whole microseconds, so 499,999,999 ns still returns and
  // 500,000,000 ns refreshes.
  if ((time - m_lastUpdate) / 1000 <= 499'999)
    return;
  const VexaAllocationCacheStats cache = m_device->getMemoryAllocationStats(m_stats);
  m_cache.requests = cache.requests;
  m_cache.misses = cache.misses;
  m_cache.bytes = cache.peakBytes;
  // Once a refresh has seen a request, the cache line stays on, even if a later one reports none,
  // so the layout does not jump.
  m_cache.shown |= cache.requests != 0;
  m_lastUpdate = time;
}

HudPos HudMemoryDetailsItem::render(VexaCommandList& cmdList, const HudPipelineKey& key, const HudOptions&,
                                    HudRenderer& renderer, HudPos position) {
  layoutMemoryDetails(m_stats, m_cache, renderer, m_bars);
  if (!m_bars.empty())
    drawBars(cmdList, key, renderer);
  // The layout appends to m_bars, so leftovers would be drawn again next frame.
  m_bars.clear();
  return position;
}

void HudMemoryDetailsItem::drawBars(VexaCommandList& cmdList, const HudPipelineKey& key, HudRenderer& renderer) {
  const std::pair<VkPipeline, VkPipeline>& pipelines = getPipelines(key);

  // The masks start at barBytes, and 256 is the largest storage-buffer offset alignment Vulkan
  // lets a device require. Ten bars take 160 bytes, which puts the masks at 256.
  const VkDeviceSize barBytes = alignTo(m_bars.size() * sizeof(HudMemoryBar), 256);
  // At least one word is reserved, as Vulkan does not allow an empty descriptor range.
  const VkDeviceSize maskBytes = alignTo(std::max<size_t>(m_stats.pageMasks.size(), 1) * sizeof(uint32_t), 256);
  VexaBufferCreateInfo info;
  // Coarse rounding lets small changes ask for the same size: 256 + 256 and 1024 + 512 bytes both
  // become 2048.
  info.size = alignTo(barBytes + maskBytes, 2048);
  info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  info.stages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  info.access = VK_ACCESS_SHADER_READ_BIT;
  info.debugName = "HUD memory data";
  VexaBuffer& buffer = m_dataBuffers.take(*m_device, info);
  auto* bytes = static_cast<uint8_t*>(buffer.mapAddress());
  std::memset(bytes, 0, barBytes + maskBytes);
  std::memcpy(bytes, m_bars.data(), m_bars.size() * sizeof(HudMemoryBar));
  std::memcpy(bytes + barBytes, m_stats.pageMasks.data(), m_stats.pageMasks.size() * sizeof(uint32_t));

  const VexaDescriptorInfo descriptors[] = {
      storageDescriptor({&buffer, 0, barBytes}),
      storageDescriptor({&buffer, barBytes, maskBytes}),
  };
  // These values are set by the renderer's beginFrame, which must have run earlier in the frame.
  const HudPushData& push = renderer.getPushData();
  cmdList.bindResources(VexaCmdBuffer::Graphics, m_layout, 2, descriptors, sizeof(push), &push);

  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  const uint32_t count = uint32_t(m_bars.size());
  // Both pipelines share m_layout, so the resources bound above serve both draws. The background
  // goes first so that the pages land on top; each bar is one instance of a four-vertex strip.
  for (VkPipeline pipeline : {pipelines.first, pipelines.second}) {
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    if (cmdList.hasHangTracker())
      cmdList.addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 4, count);
    vk.vkCmdDraw(cmd, 4, count, 0, 0);
  }
  cmdList.trackResource(&buffer, VexaAccess::Read);
}

const std::pair<VkPipeline, VkPipeline>& HudMemoryDetailsItem::getPipelines(const HudPipelineKey& key) {
  auto entry = m_pipelines.find(key);
  if (entry != m_pipelines.end())
    return entry->second;

  HudStripPipelineState pipeline(key);
  pipeline.state.vertexShader = shaderCode(hud_memory_background_vert, &pipeline.specialization.info);
  pipeline.state.fragmentShader = shaderCode(hud_memory_background_frag, &pipeline.specialization.info);
  const VkPipeline background = m_device->createBuiltInGraphicsPipeline(m_layout, pipeline.state);
  pipeline.state.vertexShader = shaderCode(hud_memory_pages_vert, &pipeline.specialization.info);
  pipeline.state.fragmentShader = shaderCode(hud_memory_pages_frag, &pipeline.specialization.info);
  VkPipeline pages = VK_NULL_HANDLE;
  // The background pipeline is not in the map yet, so the destructor would never find it if the
  // second creation throws. It is destroyed here before the exception travels on.
  try {
    pages = m_device->createBuiltInGraphicsPipeline(m_layout, pipeline.state);
  } catch (...) {
    const VexaDeviceFunctions& vk = *m_device->vkd();
    vk.vkDestroyPipeline(vk.device(), background, nullptr);
    throw;
  }
  return m_pipelines.emplace(key, std::make_pair(background, pages)).first->second;
}

}  // namespace vexa::hud
