/*
 * Records the commands behind client queries. Each query set pairs a list of enabled client
 * queries with at most one running pooled query, which is handed to all of them. Changes to a
 * list, while its type is on, and switching a type on or off go through restartQueries: it ends
 * the running query and begins a new one if the type is on and the list is not empty. Timestamps
 * bypass the sets, since they are a single write with no begin or end.
 */
#include "backend/submit/gpu_query_manager.h"

#include <algorithm>

#include "backend/device/device.h"
#include "backend/submit/command_list.h"

namespace vexa {

namespace {

constexpr uint32_t OcclusionBit = 1;
constexpr uint32_t StatisticsBit = 2;
constexpr uint32_t TransformFeedbackBit = 4;

}  // namespace

VexaGpuQueryManager::VexaGpuQueryManager(VexaGpuQueryPool& pool) : m_pool(pool), m_vk(*pool.device()->vkd()) {}

VexaGpuQueryManager::~VexaGpuQueryManager() = default;

uint32_t VexaGpuQueryManager::typeBit(VkQueryType type) {
  switch (type) {
    case VK_QUERY_TYPE_PIPELINE_STATISTICS:
      return StatisticsBit;
    case VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT:
      return TransformFeedbackBit;
    default:
      return OcclusionBit;
  }
}

// Occlusion uses set 0, statistics 1 and streams 0 to 3 sets 2 to 5. The clamp keeps the index
// inside the array: stream 7 gives 2 + 3 = 5.
uint32_t VexaGpuQueryManager::setIndex(VkQueryType type, uint32_t stream) {
  switch (type) {
    case VK_QUERY_TYPE_PIPELINE_STATISTICS:
      return 1;
    case VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT:
      return 2 + std::min(stream, StreamCount - 1);
    default:
      return 0;
  }
}

void VexaGpuQueryManager::enableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query) {
  query->reset();
  m_sets[setIndex(query->type(), query->index())].active.push_back(query);
  // While the type is off nothing is recorded; the next beginQueries picks the query up from the
  // list.
  if (m_activeTypes & typeBit(query->type()))
    restartQueries(cmdList, query->type(), query->index());
}

void VexaGpuQueryManager::disableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query) {
  std::vector<Rc<VexaQuery>>& active = m_sets[setIndex(query->type(), query->index())].active;
  auto entry = std::find(active.begin(), active.end(), query);
  if (entry != active.end()) {
    *entry = std::move(active.back());
    // The list's order carries no meaning, so the last entry fills the gap.
    active.pop_back();
  }
  if (m_activeTypes & typeBit(query->type()))
    restartQueries(cmdList, query->type(), query->index());
  // Ended only after the restart has closed the shared query. With A and B sharing Q1, disabling A
  // ends Q1 and begins Q2 for B alone: A was handed Q1, B both.
  query->end();
}

void VexaGpuQueryManager::beginQueries(VexaCommandList& cmdList, VkQueryType type) {
  m_activeTypes |= typeBit(type);
  const uint32_t streams = type == VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT ? StreamCount : 1;
  for (uint32_t stream = 0; stream < streams; stream++)
    restartQueries(cmdList, type, stream);
}

void VexaGpuQueryManager::endQueries(VexaCommandList& cmdList, VkQueryType type) {
  // Cleared first, so that the restart ends the running query and begins none. The active lists
  // stay for the next beginQueries.
  m_activeTypes &= ~typeBit(type);
  const uint32_t streams = type == VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT ? StreamCount : 1;
  for (uint32_t stream = 0; stream < streams; stream++)
    restartQueries(cmdList, type, stream);
}

void VexaGpuQueryManager::writeTimestamp(VexaCommandList& cmdList, const Rc<VexaQuery>& query) {
  Rc<VexaGpuQuery> gpuQuery = m_pool.allocQuery(query->type());
  query->reset();
  // Without a pooled query the client query stays unended and reads as
  // Invalid; nothing is recorded for a query that does not exist.
  if (!gpuQuery)
    return;
  query->addQuery(gpuQuery);
  query->end();
  resetQuery(*gpuQuery);
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  m_vk.vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, gpuQuery->queryPool(), gpuQuery->index());
  cmdList.trackObject(gpuQuery.ptr());
}

void VexaGpuQueryManager::restartQueries(VexaCommandList& cmdList, VkQueryType type, uint32_t stream) {
  QuerySet& set = m_sets[setIndex(type, stream)];
  const bool transformFeedback = type == VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT;
  if (set.current) {
    VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
    if (transformFeedback)
      m_vk.vkCmdEndQueryIndexedEXT(cmd, set.current->queryPool(), set.current->index(), stream);
    else
      m_vk.vkCmdEndQuery(cmd, set.current->queryPool(), set.current->index());
    set.current = nullptr;
  }

  if (!(m_activeTypes & typeBit(type)) || set.active.empty())
    return;
  set.current = m_pool.allocQuery(type);
  // No pool could be made: the active queries go uncovered rather than
  // record commands for a query that does not exist.
  if (!set.current)
    return;
  VkQueryControlFlags flags = 0;
  for (const Rc<VexaQuery>& query : set.active) {
    query->addQuery(set.current);
    // One client that needs VK_QUERY_CONTROL_PRECISE_BIT makes the shared query precise for all.
    flags |= query->flags();
  }
  resetQuery(*set.current);
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  if (transformFeedback)
    m_vk.vkCmdBeginQueryIndexedEXT(cmd, set.current->queryPool(), set.current->index(), flags, stream);
  else
    m_vk.vkCmdBeginQuery(cmd, set.current->queryPool(), set.current->index(), flags);
  // The command list must hold the slot too: once recycled it could be reset from the host while
  // the GPU still writes to it.
  cmdList.trackObject(set.current.ptr());
}

void VexaGpuQueryManager::resetQuery(const VexaGpuQuery& query) const {
  m_vk.vkResetQueryPool(m_vk.device(), query.queryPool(), query.index(), 1);
}

}  // namespace vexa
