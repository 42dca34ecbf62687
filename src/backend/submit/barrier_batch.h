#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/submit/command_buffer_kind.h"

namespace vexa {

class VexaCommandList;

// The barriers that the context's recording operations need in one kind of
// command buffer, collected until they must take effect and then recorded
// as one vkCmdPipelineBarrier2: every memory dependency in one global
// barrier, image barriers that change neither layout nor queue family
// folded into it, and dependencies on the host held back until the context
// ends its commands. Bits above 31 and the host stage never reach a flush.
class VexaBarrierBatch {
public:
  // `keepImageBarriers`: never fold image barriers into the global one.
  VexaBarrierBatch(VexaCmdBuffer kind, bool keepImageBarriers);

  void addMemoryBarrier(const VkMemoryBarrier2& barrier);
  void addImageBarrier(const VkImageMemoryBarrier2& barrier);

  // Records what was collected, if anything; the host dependency stays.
  void flush(VexaCommandList& list);

  // At the end of the context's commands: the host dependency joins the
  // global barrier, then as `flush`.
  void finalize(VexaCommandList& list);

  // What is collected and not recorded yet, for the hazard checks.
  const VkMemoryBarrier2& pendingMemoryBarrier() const { return m_memoryBarrier; }
  const std::vector<VkImageMemoryBarrier2>& pendingImageBarriers() const { return m_imageBarriers; }

private:
  void addHostPart(VkPipelineStageFlags2 srcStages, VkAccessFlags2 dstAccess);

  VexaCmdBuffer m_kind;
  bool m_keepImageBarriers;
  VkMemoryBarrier2 m_memoryBarrier = {};
  VkPipelineStageFlags2 m_hostSrcStages = 0;
  VkAccessFlags2 m_hostAccess = 0;
  std::vector<VkImageMemoryBarrier2> m_imageBarriers;
};

}  // namespace vexa
