#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/submit/gpu_query_pool.h"
#include "backend/submit/query.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaCommandList;

// The query side of one command context: one running pooled query per
// query type (per stream for transform feedback), shared by every active
// client query of that type and restarted whenever that set changes or
// the context switches the type off, so begin and end commands do not
// grow with the number of client queries. Recording thread only.
class VexaGpuQueryManager {
public:
  explicit VexaGpuQueryManager(VexaGpuQueryPool& pool);
  ~VexaGpuQueryManager();

  VexaGpuQueryManager(const VexaGpuQueryManager&) = delete;
  VexaGpuQueryManager& operator=(const VexaGpuQueryManager&) = delete;

  // A client query starts (afresh) or ends.
  void enableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query);
  void disableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query);

  // The context switches a query type on and off, around render passes
  // for occlusion and statistics, with transform feedback for its streams.
  void beginQueries(VexaCommandList& cmdList, VkQueryType type);
  void endQueries(VexaCommandList& cmdList, VkQueryType type);

  void writeTimestamp(VexaCommandList& cmdList, const Rc<VexaQuery>& query);

private:
  struct QuerySet {
    Rc<VexaGpuQuery> current;
    std::vector<Rc<VexaQuery>> active;
  };

  static constexpr uint32_t StreamCount = 4;

  static uint32_t typeBit(VkQueryType type);
  static uint32_t setIndex(VkQueryType type, uint32_t stream);

  void restartQueries(VexaCommandList& cmdList, VkQueryType type, uint32_t stream);
  // The reset from the host leaves nothing on the command buffer to order.
  void resetQuery(const VexaGpuQuery& query) const;

  VexaGpuQueryPool& m_pool;
  const VexaDeviceFunctions& m_vk;
  uint32_t m_activeTypes = 0;
  // Occlusion, pipeline statistics, transform-feedback streams 0-3.
  std::array<QuerySet, 2 + StreamCount> m_sets;
};

}  // namespace vexa
