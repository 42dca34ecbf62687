/*
 * Times frames on the GPU and draws the intervals as a graph with their minimum and maximum. The
 * first render creates one device-local buffer that carries the history between frames. Each
 * render then stamps the time, lets a compute shader update the ring and value texts, and draws
 * labels, values and graph. Timestamp and compute work is recorded into the Init command buffer
 * and the graph into the Graphics one, so Init has to execute first. Both steps get the same slot,
 * which advances once per render.
 */
#include "backend/hud/hud_frame_time_item.h"

#include "backend/device/device.h"
#include "backend/hud/hud_renderer.h"
#include "backend/hud/hud_strip_pipeline.h"
#include "backend/memory/buffer.h"
#include "backend/pipelines/descriptor_set_layout.h"
#include "backend/present/debug_label.h"
#include "backend/submit/command_list.h"
#include "backend/submit/gpu_query_pool.h"
#include "hud_frame_graph_frag.h"
#include "hud_frame_graph_vert.h"
#include "hud_frame_time_comp.h"

namespace vexa::hud {

namespace {

// The data buffer: the ring and its reduction, the two value texts' draw
// infos, their indirect draws and their characters.
constexpr VkDeviceSize RingOffset = 0;
constexpr VkDeviceSize RingSize = 1792;
// Each range starts at a multiple of 256, the largest offset alignment Vulkan lets a device demand
// for storage and texel buffers. The ring takes 7 x 256 = 1792 bytes and the three others 256
// each, 2560 in all; moving one offset means moving those after it.
constexpr VkDeviceSize InfoOffset = 1792;
constexpr VkDeviceSize ParamOffset = 2048;
constexpr VkDeviceSize CharOffset = 2304;
constexpr VkDeviceSize RangeSize = 256;
constexpr VkDeviceSize DataSize = 2560;

constexpr HudPos MinLabel = {12, -128};
constexpr HudPos MaxLabel = {162, -128};
// The values sit this far right of their labels.
constexpr int32_t ValueOffset = 48;
// Negative y counts up from the bottom edge: the graph covers -120 to -40, just below the label
// row at -128. Its width equals FrameCount, one unit for each interval.
constexpr HudPos GraphPos = {8, -120};
constexpr HudPos GraphSize = {420, 80};

struct ComputePushData {
  float msPerTick = 0.0f;
  uint32_t currDataPoint = 0;
  uint32_t packedXyForMin = 0;
  uint32_t packedXyForMax = 0;
};

struct GraphPushData {
  HudPushData hud;
  uint32_t packedXy = 0;
  uint32_t packedWh = 0;
  uint32_t frameIndex = 0;
};

static_assert(sizeof(GraphPushData) == 32);

uint32_t storageBufferBinding(VkShaderStageFlags stages) {
  return VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, stages, 1);
}

// The order here is the one in which processFrameTimes fills its descriptors: ring, indirect
// draws, draw infos, characters.
const VexaPipelineLayout* createComputeLayout(VexaDevice& device) {
  const uint32_t bindings[] = {
      storageBufferBinding(VK_SHADER_STAGE_COMPUTE_BIT),
      storageBufferBinding(VK_SHADER_STAGE_COMPUTE_BIT),
      storageBufferBinding(VK_SHADER_STAGE_COMPUTE_BIT),
      VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT, 1),
  };
  return device.createBuiltInPipelineLayout(0, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(ComputePushData), 4, bindings);
}

const VexaPipelineLayout* createGraphicsLayout(VexaDevice& device) {
  const uint32_t binding = storageBufferBinding(VK_SHADER_STAGE_FRAGMENT_BIT);
  return device.createBuiltInPipelineLayout(0, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                            sizeof(GraphPushData), 1, &binding);
}

// Both views cover the same character bytes: the storage one lets the compute shader write them,
// the uniform one lets the text draw read them. Each R8_UINT texel is one character.
Rc<VexaBufferView> charView(VexaBuffer& buffer, VkBufferUsageFlags usage) {
  VexaBufferViewKey key;
  key.format = VK_FORMAT_R8_UINT;
  key.usage = usage;
  key.offset = CharOffset;
  key.size = RangeSize;
  return buffer.getOrCreateView(key);
}

}  // namespace

// Only the compute pipeline is made here. Graph pipelines depend on the key passed to render, and
// the buffer needs a command list for its clear, so both wait until first used.
HudFrameTimeItem::HudFrameTimeItem(const Rc<VexaDevice>& device)
    : m_device(device), m_computeLayout(createComputeLayout(*device)), m_graphicsLayout(createGraphicsLayout(*device)) {
  m_computePipeline = device->createBuiltInComputePipeline(
      m_computeLayout, {.size = uint32_t(sizeof(hud_frame_time_comp)), .code = hud_frame_time_comp}, 0);
}

// Pipelines are raw handles, so they are destroyed by hand, and Vulkan requires that no pending
// submission still uses them by then.
HudFrameTimeItem::~HudFrameTimeItem() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  for (const auto& [key, pipeline] : m_pipelines)
    vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
  vk.vkDestroyPipeline(vk.device(), m_computePipeline, nullptr);
}

HudPos HudFrameTimeItem::render(VexaCommandList& cmdList, const HudPipelineKey& key, const HudOptions&,
                                HudRenderer& renderer, HudPos position) {
  if (!m_dataBuffer)
    createResources(cmdList);
  // Slots run from 0 to 419. Taking slot 419 leaves m_dataPoint at 420, which is reset below, so
  // the next frame gets 0.
  const uint32_t slot = m_dataPoint++;
  processFrameTimes(cmdList, key, renderer, slot);
  drawGraph(cmdList, key, renderer, slot);
  if (m_dataPoint == FrameCount)
    m_dataPoint = 0;
  return position;
}

void HudFrameTimeItem::createResources(VexaCommandList& cmdList) {
  VexaBufferCreateInfo info;
  info.size = DataSize;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
               VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  info.stages = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                VK_PIPELINE_STAGE_TRANSFER_BIT;
  info.access = VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  info.debugName = "HUD frame time data";
  m_dataBuffer = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  m_charStorageView = charView(*m_dataBuffer, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT);
  m_charUniformView = charView(*m_dataBuffer, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT);

  if (cmdList.hasHangTracker())
    cmdList.addHangMarker(VexaCmdBuffer::Init, "FillBuffer");
  // New device memory has undefined contents, and the ring lives only in this buffer. The first
  // frame writes just one timestamp, so the rest has to start from zero.
  m_device->vkd()->vkCmdFillBuffer(cmdList.getCmdBuffer(VexaCmdBuffer::Init), m_dataBuffer->handle(),
                                   m_dataBuffer->bufferOffset(), DataSize, 0);
  memoryBarrier(cmdList, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, info.stages, info.access);
  cmdList.trackResource(m_dataBuffer.ptr(), VexaAccess::Write);

  m_query = m_device->allocGpuQuery(VK_QUERY_TYPE_TIMESTAMP);
}

void HudFrameTimeItem::processFrameTimes(VexaCommandList& cmdList, const HudPipelineKey& key, HudRenderer& renderer,
                                         uint32_t slot) {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer init = cmdList.getCmdBuffer(VexaCmdBuffer::Init);
  beginDebugLabel(*m_device, cmdList, VexaCmdBuffer::Init, "HUD frame time processing", HudLabelColor);

  // Without a query (the driver refused a pool) the ring keeps its
  // intervals and the graph stays flat.
  if (m_query) {
    // One query serves every frame: it is reset before each write, as Vulkan demands, and its
    // value is copied out in the same command buffer before the next reset.
    vk.vkCmdResetQueryPool(init, m_query->queryPool(), m_query->index(), 1);
    vk.vkCmdWriteTimestamp2(init, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, m_query->queryPool(), m_query->index());
    // The two latest timestamps share the first 16 bytes: even slots write at byte 0, odd slots at
    // byte 8, so the previous one survives for the subtraction. This needs an even FrameCount:
    // slot 419 writes at byte 8, then slot 0 at byte 0. The wait flag holds the copy until the
    // timestamp is available.
    vk.vkCmdCopyQueryPoolResults(init, m_query->queryPool(), m_query->index(), 1, m_dataBuffer->handle(),
                                 m_dataBuffer->bufferOffset() + 8 * (slot & 1), 8,
                                 VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    cmdList.trackObject(m_query);
  }
  memoryBarrier(cmdList, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT);

  vk.vkCmdBindPipeline(init, VK_PIPELINE_BIND_POINT_COMPUTE, m_computePipeline);
  VexaDescriptorInfo descriptors[4] = {
      storageDescriptor({m_dataBuffer.ptr(), RingOffset, RingSize}),
      storageDescriptor({m_dataBuffer.ptr(), ParamOffset, RangeSize}),
      storageDescriptor({m_dataBuffer.ptr(), InfoOffset, RangeSize}),
  };
  descriptors[3].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
  descriptors[3].descriptor = m_charStorageView->typedView();
  // timestampPeriod is in nanoseconds per tick, so dividing by a million gives milliseconds: at 10
  // ns per tick, 1,666,667 ticks make about 16.67 ms. The values start 48 to the right of their
  // labels, at x 60 and 210.
  const ComputePushData push = {
      .msPerTick = m_device->properties().core.properties.limits.timestampPeriod / 1'000'000.0f,
      .currDataPoint = slot,
      .packedXyForMin = packHudXy(MinLabel.x + ValueOffset, MinLabel.y),
      .packedXyForMax = packHudXy(MaxLabel.x + ValueOffset, MaxLabel.y),
  };
  cmdList.bindResources(VexaCmdBuffer::Init, m_computeLayout, 4, descriptors, sizeof(push), &push);
  if (cmdList.hasHangTracker())
    cmdList.addHangMarker3(VexaCmdBuffer::Init, "Dispatch", 1, 1, 1);
  vk.vkCmdDispatch(init, 1, 1, 1);
  // Makes the shader's output visible to what uses it next: the indirect draw fetch, the text and
  // graph shaders, and the next frame's copy and dispatch.
  memoryBarrier(cmdList, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                m_dataBuffer->info().stages, m_dataBuffer->info().access);

  constexpr uint32_t LabelColor = 0xFF4040FFu;
  renderer.drawText(12, MinLabel.x, MinLabel.y, LabelColor, "min:");
  renderer.drawText(12, MaxLabel.x, MaxLabel.y, LabelColor, "max:");
  renderer.drawTextIndirect(cmdList, key, {m_dataBuffer.ptr(), ParamOffset, RangeSize},
                            {m_dataBuffer.ptr(), InfoOffset, RangeSize}, *m_charUniformView, 2);

  endDebugLabel(*m_device, cmdList, VexaCmdBuffer::Init);
  cmdList.trackResource(m_dataBuffer.ptr(), VexaAccess::Write);
}

// Draws the graph as four vertices without binding a vertex buffer; the fragment shader reads the
// ring, and frameIndex passes on the slot this frame has just filled.
void HudFrameTimeItem::drawGraph(VexaCommandList& cmdList, const HudPipelineKey& key, HudRenderer& renderer,
                                 uint32_t slot) {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, getPipeline(key));
  const VexaDescriptorInfo ring = storageDescriptor({m_dataBuffer.ptr(), RingOffset, RingSize});
  const GraphPushData push = {
      .hud = renderer.getPushData(),
      .packedXy = packHudXy(GraphPos.x, GraphPos.y),
      .packedWh = packHudXy(GraphSize.x, GraphSize.y),
      .frameIndex = slot,
  };
  cmdList.bindResources(VexaCmdBuffer::Graphics, m_graphicsLayout, 1, &ring, sizeof(push), &push);
  if (cmdList.hasHangTracker())
    cmdList.addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 4, 1);
  vk.vkCmdDraw(cmd, 4, 1, 0, 0);
  cmdList.trackResource(m_dataBuffer.ptr(), VexaAccess::Read);
}

void HudFrameTimeItem::memoryBarrier(VexaCommandList& cmdList, VkPipelineStageFlags2 srcStages,
                                     VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStages,
                                     VkAccessFlags2 dstAccess) {
  VkMemoryBarrier2 barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  barrier.srcStageMask = srcStages;
  barrier.srcAccessMask = srcAccess;
  barrier.dstStageMask = dstStages;
  barrier.dstAccessMask = dstAccess;
  VkDependencyInfo dependency = {};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  cmdList.cmdPipelineBarrierTraced(VexaCmdBuffer::Init, dependency);
}

VkPipeline HudFrameTimeItem::getPipeline(const HudPipelineKey& key) {
  auto entry = m_pipelines.find(key);
  if (entry != m_pipelines.end())
    return entry->second;

  // Both shader stages point into this local's specialization info, so it has to live until the
  // pipeline is created.
  HudStripPipelineState pipeline(key);
  pipeline.state.vertexShader = {.size = uint32_t(sizeof(hud_frame_graph_vert)), .code = hud_frame_graph_vert,
                                 .specialization = &pipeline.specialization.info};
  pipeline.state.fragmentShader = {.size = uint32_t(sizeof(hud_frame_graph_frag)), .code = hud_frame_graph_frag,
                                   .specialization = &pipeline.specialization.info};
  return m_pipelines.emplace(key, m_device->createBuiltInGraphicsPipeline(m_graphicsLayout, pipeline.state))
      .first->second;
}

}  // namespace vexa::hud
