#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "util/rc.h"

namespace vexa {

class VexaDevice;

// One image resolve for the context to record.
struct VexaResolveRecord {
  Rc<VexaImage> srcImage;
  Rc<VexaImage> dstImage;
  VkImageSubresourceLayers srcSubresource = {};
  VkOffset3D srcOffset = {};
  VkImageSubresourceLayers dstSubresource = {};
  VkOffset3D dstOffset = {};
  VkExtent3D extent = {};
  VkFormat format = VK_FORMAT_UNDEFINED;
};

// Single-sample copies of multisampled views that shaders read: one
// "Resolve image" per view, resolved again whenever the view's contents
// changed, and released once no command list used it for a while or the
// cache outgrows 64 MiB. Command-stream thread only.
class VexaMsaaResolveTracker {
public:
  explicit VexaMsaaResolveTracker(Rc<VexaDevice> device);
  ~VexaMsaaResolveTracker();

  VexaMsaaResolveTracker(const VexaMsaaResolveTracker&) = delete;
  VexaMsaaResolveTracker& operator=(const VexaMsaaResolveTracker&) = delete;

  // The view to bind in place of `view` while recording the command list
  // with sequence number `sequence`; schedules a resolve when stale.
  Rc<VexaImageView> obtainResolveView(VexaImageView* view, uint64_t sequence);

  // The context wrote this range of the image.
  void invalidateOverlapping(VexaImage* image, const VkImageSubresourceRange& range);

  // The most recently scheduled resolve; false and an empty record when
  // none is pending.
  bool popPendingResolve(VexaResolveRecord& record);
  bool hasPendingResolves() const { return !m_pendingResolves.empty(); }

  // Called when the recording of a command list ends.
  void trimCache(uint64_t sequence);

private:
  struct Entry {
    Rc<VexaImageView> sourceView;
    Rc<VexaImageView> resolveView;
    bool upToDate = false;
  };

  Rc<VexaImage> createResolveImage(const VexaImageView& view);
  void scheduleResolve(Entry& entry);
  void trim(uint64_t sequence, uint64_t size);

  Rc<VexaDevice> m_device;
  std::vector<Entry> m_entries;
  std::vector<VexaResolveRecord> m_pendingResolves;
};

}  // namespace vexa
