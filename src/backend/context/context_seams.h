#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

class VexaCommandList;
class VexaImage;

// What the context asks of the query manager: switching the pass-scoped
// query types on and off around render passes. The manager itself belongs
// to the GPU query service, which is not built yet.
class VexaContextQueries {
public:
  virtual ~VexaContextQueries() = default;
  virtual void beginQueries(VexaCommandList& cmdList, VkQueryType type) = 0;
  virtual void endQueries(VexaCommandList& cmdList, VkQueryType type) = 0;
};

// What the context asks of the multisample resolve tracker: forget resolved
// copies of a range it wrote, and trim the cache when a list ends.
class VexaContextResolves {
public:
  virtual ~VexaContextResolves() = default;
  virtual void invalidateOverlapping(VexaImage* image, const VkImageSubresourceRange& range) = 0;
  virtual void trimCache(uint64_t sequence) = 0;
};

// Stand-in until the query manager lands: no client query can be active
// yet, so there is nothing to begin or end.
class VexaNoContextQueries final : public VexaContextQueries {
public:
  void beginQueries(VexaCommandList&, VkQueryType) override {}
  void endQueries(VexaCommandList&, VkQueryType) override {}
};

// Stand-in until the resolve tracker lands: no resolved copy exists yet,
// so none can go stale.
class VexaNoContextResolves final : public VexaContextResolves {
public:
  void invalidateOverlapping(VexaImage*, const VkImageSubresourceRange&) override {}
  void trimCache(uint64_t) override {}
};

}  // namespace vexa
