#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/device/device.h"
#include "backend/memory/msaa_resolve_tracker.h"
#include "backend/submit/gpu_query_manager.h"

namespace vexa {

// What the context asks of the query manager: switching the pass-scoped
// query types on and off around render passes, and the client queries. An
// interface, so tests can record the calls in place of the manager.
class VexaContextQueries {
public:
  virtual ~VexaContextQueries() = default;
  virtual void beginQueries(VexaCommandList& cmdList, VkQueryType type) = 0;
  virtual void endQueries(VexaCommandList& cmdList, VkQueryType type) = 0;
  virtual void enableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query) = 0;
  virtual void disableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query) = 0;
  virtual void writeTimestamp(VexaCommandList& cmdList, const Rc<VexaQuery>& query) = 0;
};

// What the context asks of the multisample resolve tracker: the resolved
// copy a single-sample binding reads in place of a multisampled view, the
// resolves that copy needs, forgetting copies of a range it wrote, and
// trimming the cache when a list ends.
class VexaContextResolves {
public:
  virtual ~VexaContextResolves() = default;
  virtual Rc<VexaImageView> obtainResolveView(VexaImageView* view, uint64_t sequence) = 0;
  virtual bool hasPendingResolves() const = 0;
  virtual bool popPendingResolve(VexaResolveRecord& record) = 0;
  virtual void invalidateOverlapping(VexaImage* image, const VkImageSubresourceRange& range) = 0;
  virtual void trimCache(uint64_t sequence) = 0;
};

// The context's queries are those of the device's query pool.
class VexaContextQueryManager final : public VexaContextQueries {
public:
  explicit VexaContextQueryManager(VexaGpuQueryPool& pool) : m_manager(pool) {}

  void beginQueries(VexaCommandList& cmdList, VkQueryType type) override { m_manager.beginQueries(cmdList, type); }
  void endQueries(VexaCommandList& cmdList, VkQueryType type) override { m_manager.endQueries(cmdList, type); }
  void enableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query) override {
    m_manager.enableQuery(cmdList, query);
  }
  void disableQuery(VexaCommandList& cmdList, const Rc<VexaQuery>& query) override {
    m_manager.disableQuery(cmdList, query);
  }
  void writeTimestamp(VexaCommandList& cmdList, const Rc<VexaQuery>& query) override {
    m_manager.writeTimestamp(cmdList, query);
  }

  VexaGpuQueryManager& manager() { return m_manager; }

private:
  VexaGpuQueryManager m_manager;
};

class VexaContextResolveTracker final : public VexaContextResolves {
public:
  explicit VexaContextResolveTracker(const Rc<VexaDevice>& device) : m_tracker(device) {}

  Rc<VexaImageView> obtainResolveView(VexaImageView* view, uint64_t sequence) override {
    return m_tracker.obtainResolveView(view, sequence);
  }
  bool hasPendingResolves() const override { return m_tracker.hasPendingResolves(); }
  bool popPendingResolve(VexaResolveRecord& record) override { return m_tracker.popPendingResolve(record); }
  void invalidateOverlapping(VexaImage* image, const VkImageSubresourceRange& range) override {
    m_tracker.invalidateOverlapping(image, range);
  }
  void trimCache(uint64_t sequence) override { m_tracker.trimCache(sequence); }

  VexaMsaaResolveTracker& tracker() { return m_tracker; }

private:
  VexaMsaaResolveTracker m_tracker;
};

}  // namespace vexa
