/*
 * Combines the results of several pooled GPU queries into one client result. addQuery collects
 * them, end marks the set as finished, and getData reads back what the GPU has completed and
 * returns the sum. updateResults takes finished queries off the front of the list and readResult
 * adds each one to m_data, so each result is counted once. A spinlock guards this state, and
 * finished queries are released only after it is unlocked.
 */
#include "backend/submit/query.h"

#include <mutex>

#include "backend/device/device.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// Above this many pooled queries a client query reads back what is done,
// so its list stays inline.
constexpr size_t HeldQueriesBeforeRead = 7;

}  // namespace

VexaQuery::VexaQuery(Rc<VexaDevice> device, VkQueryType type, VkQueryControlFlags flags, uint32_t index)
    : m_device(std::move(device)), m_queryType(type), m_flags(flags), m_index(index) {}

VexaQuery::~VexaQuery() = default;

void VexaQuery::reset() {
  // Returned queries take their allocator's lock: drop them after ours.
  small_vector<Rc<VexaGpuQuery>, 8> dropped;
  std::lock_guard lock(m_lock);
  dropped = std::move(m_queries);
  // Makes the list empty for certain, whatever state the move left it in.
  m_queries.clear();
  m_ended = false;
  m_data = {};
}

void VexaQuery::end() {
  std::lock_guard lock(m_lock);
  m_ended = true;
}

void VexaQuery::addQuery(Rc<VexaGpuQuery> query) {
  // Declared before the lock guard because locals are destroyed in reverse order: the lock is
  // released first, then the queries. Swapping the two lines would return queries while the
  // spinlock is held.
  small_vector<Rc<VexaGpuQuery>, 8> read;
  std::lock_guard lock(m_lock);
  // With eight queries held, the finished ones are read before the ninth is added. If the oldest
  // is still pending, nothing is removed and the list grows.
  if (m_queries.size() > HeldQueriesBeforeRead)
    updateResults(read);
  m_queries.push_back(std::move(query));
}

VexaGpuQueryStatus VexaQuery::getData(VexaQueryData& data) {
  data = {};
  small_vector<Rc<VexaGpuQuery>, 8> read;
  std::lock_guard lock(m_lock);
  if (!m_ended)
    return VexaGpuQueryStatus::Invalid;
  const VexaGpuQueryStatus status = updateResults(read);
  // Samples already counted can only increase, so a nonzero partial sum settles a query that
  // merely asks whether anything was visible.
  const bool imprecisePass = status == VexaGpuQueryStatus::Pending && m_queryType == VK_QUERY_TYPE_OCCLUSION &&
                             !(m_flags & VK_QUERY_CONTROL_PRECISE_BIT) && m_data.values[0];
  if (status != VexaGpuQueryStatus::Available && !imprecisePass)
    return status;
  data = m_data;
  return VexaGpuQueryStatus::Available;
}

// Stops at the first query that is not available. If the first two of three are ready, both are
// added to m_data and moved to `read`, the third stays and the status is Pending. An empty list
// yields Available, so an ended query that covered nothing returns zeros.
VexaGpuQueryStatus VexaQuery::updateResults(small_vector<Rc<VexaGpuQuery>, 8>& read) {
  size_t count = 0;
  VexaGpuQueryStatus status = VexaGpuQueryStatus::Available;
  while (count < m_queries.size()) {
    status = readResult(*m_queries[count]);
    if (status != VexaGpuQueryStatus::Available)
      break;
    count++;
  }
  if (!count)
    return status;
  // Keep the unread ones, in order, at the front.
  small_vector<Rc<VexaGpuQuery>, 8> rest;
  for (size_t i = 0; i < m_queries.size(); i++)
    (i < count ? read : rest).push_back(std::move(m_queries[i]));
  m_queries = std::move(rest);
  return status;
}

VexaGpuQueryStatus VexaQuery::readResult(const VexaGpuQuery& query) {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VexaQueryData result;
  // No wait flag is passed, so an unfinished query returns VK_NOT_READY instead of blocking. Types
  // with fewer than eleven values leave the rest of the result at zero.
  const VkResult vr = vk.vkGetQueryPoolResults(vk.device(), query.queryPool(), query.index(), 1, sizeof(result),
                                               &result, sizeof(result), VK_QUERY_RESULT_64_BIT);
  if (vr == VK_NOT_READY)
    return VexaGpuQueryStatus::Pending;
  if (vr != VK_SUCCESS)
    return VexaGpuQueryStatus::Failed;

  switch (m_queryType) {
    case VK_QUERY_TYPE_OCCLUSION:
      m_data.values[0] += result.values[0];
      break;
    case VK_QUERY_TYPE_PIPELINE_STATISTICS:
      for (size_t i = 0; i < result.values.size(); i++)
        m_data.values[i] += result.values[i];
      break;
    case VK_QUERY_TYPE_TIMESTAMP:
      // A timestamp is a moment and not an amount, so the latest one replaces the earlier instead
      // of being added.
      m_data.values[0] = result.values[0];
      break;
    case VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT:
      m_data.values[0] += result.values[0];
      m_data.values[1] += result.values[1];
      break;
    default:
      Logger::err(str::format("VEXA: Unhandled query type: ", uint32_t(m_queryType)));
      return VexaGpuQueryStatus::Invalid;
  }
  return VexaGpuQueryStatus::Available;
}

}  // namespace vexa
