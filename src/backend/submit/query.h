#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/submit/gpu_query_pool.h"
#include "util/rc.h"
#include "util/small_vector.h"
#include "util/spinlock.h"

namespace vexa {

class VexaDevice;

// The result of a client query as 64-bit values: the sample count, the
// eleven pipeline statistics in Vulkan's order, the timestamp, or the two
// transform-feedback counters.
struct VexaQueryData {
  std::array<uint64_t, 11> values = {};
};

static_assert(sizeof(VexaQueryData) == 88);

enum class VexaGpuQueryStatus : uint32_t {
  Invalid = 0,
  Pending = 1,
  Available = 2,
  Failed = 3,
};

// A client's query. It may span several command lists and render passes,
// so it collects the pooled queries that covered it and sums their
// results. A client thread may read it while the context adds pooled
// queries on the recording thread.
class VexaQuery : public RcObject {
public:
  VexaQuery(Rc<VexaDevice> device, VkQueryType type, VkQueryControlFlags flags, uint32_t index);
  ~VexaQuery();

  VexaQuery(const VexaQuery&) = delete;
  VexaQuery& operator=(const VexaQuery&) = delete;

  VkQueryType type() const noexcept { return m_queryType; }
  VkQueryControlFlags flags() const noexcept { return m_flags; }
  // The transform-feedback stream; 0 for other types.
  uint32_t index() const noexcept { return m_index; }

  // Forgets every pooled query and the result.
  void reset();
  void end();
  void addQuery(Rc<VexaGpuQuery> query);

  // Zeroes `data`, then fills it once the result is known. An imprecise
  // occlusion query answers Available as soon as any part counted samples.
  VexaGpuQueryStatus getData(VexaQueryData& data);

private:
  VexaGpuQueryStatus readResult(const VexaGpuQuery& query);
  // Moves the pooled queries it read into `read`, for the caller to drop
  // once the lock is released: returning one takes its allocator's lock.
  VexaGpuQueryStatus updateResults(small_vector<Rc<VexaGpuQuery>, 8>& read);

  Rc<VexaDevice> m_device;
  VkQueryType m_queryType;
  VkQueryControlFlags m_flags;
  uint32_t m_index;
  bool m_ended = false;
  sync::Spinlock m_lock;
  VexaQueryData m_data;
  // Not yet read back, oldest first.
  small_vector<Rc<VexaGpuQuery>, 8> m_queries;
};

}  // namespace vexa
