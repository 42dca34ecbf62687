/*
 * Keeps a small cache that pairs a multisampled view with a single-sample image and queues the
 * resolves that fill it. A request searches the entries linearly, creates an image on a miss, and
 * appends a record to the pending list when the entry is stale. Reported writes only clear an
 * entry's up-to-date flag, so the resolve waits for the next request of that view. Popping hands
 * the queued records to the caller, which has to record them itself. Trimming runs before an
 * insertion and on demand, judging age by the tracking key of the resolve image.
 */
#include "backend/memory/msaa_resolve_tracker.h"

#include <algorithm>

#include "backend/device/device.h"
#include "backend/memory/format_info.h"

namespace vexa {

namespace {

// A soft limit: the cache stays above it while every remaining entry was used too recently to go.
constexpr uint64_t MaxCachedBytes = 64ull << 20;
// Command lists after which an unused resolve image is dropped, and after
// which one may go to keep the cache small.
constexpr uint64_t IdleLists = 256;
constexpr uint64_t EvictableLists = 16;

constexpr VkImageAspectFlags DepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
constexpr VkImageAspectFlags Planes =
    VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT | VK_IMAGE_ASPECT_PLANE_2_BIT;

// The sequence number of the last command list that tracked the image.
uint64_t lastUse(const VexaImageView& view) {
  // The key's low bit marks a write, so keys 40 and 41 both give list 20.
  return view.image()->trackKey() / 2;
}

uint64_t storageSize(const VexaImageView& view) {
  const Rc<VexaResourceAllocation>& storage = view.image()->storage();
  return storage ? storage->size() : 0;
}

// Views of a 3D image cover its one layer.
uint32_t layerIndexOf(const VexaImageView& view) {
  return view.image()->info().type == VK_IMAGE_TYPE_3D ? 0 : view.layerIndex();
}

uint32_t layerCountOf(const VexaImageView& view) {
  return view.image()->info().type == VK_IMAGE_TYPE_3D ? 1 : view.layerCount();
}

}  // namespace

VexaMsaaResolveTracker::VexaMsaaResolveTracker(Rc<VexaDevice> device) : m_device(std::move(device)) {}

VexaMsaaResolveTracker::~VexaMsaaResolveTracker() = default;

Rc<VexaImageView> VexaMsaaResolveTracker::obtainResolveView(VexaImageView* view, uint64_t sequence) {
  for (Entry& entry : m_entries) {
    // Matching by address is sound because the entry holds a reference to its source view, so the
    // address cannot pass to another view meanwhile.
    if (entry.sourceView.ptr() != view)
      continue;
    if (!entry.upToDate)
      scheduleResolve(entry);
    return entry.resolveView;
  }

  Rc<VexaImage> image = createResolveImage(*view);
  // Trimming has to precede the insertion: the new image is untracked, so its last use reads as 0,
  // and at sequence 300 the idle test (0 + 256 < 300) would drop it at once. Its size is passed in
  // so that room is made for it.
  trim(sequence, image->storage() ? image->storage()->size() : 0);

  VexaImageViewKey key = view->key();
  key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  key.packedSwizzle = 0;
  // The resolve image holds only the view's layers, from its layer 0.
  key.layerIndex = 0;
  Entry& entry = m_entries.emplace_back();
  entry.sourceView = view;
  entry.resolveView = image->getOrCreateView(key);
  scheduleResolve(entry);
  return entry.resolveView;
}

Rc<VexaImage> VexaMsaaResolveTracker::createResolveImage(const VexaImageView& view) {
  const VexaImageCreateInfo& source = view.image()->info();
  const bool depthStencil = view.aspects() & DepthStencil;
  VexaImageCreateInfo info;
  info.type = source.type;
  info.extent = source.extent;
  info.format = view.format();
  info.sampleCount = VK_SAMPLE_COUNT_1_BIT;
  info.numLayers = view.layerCount();
  info.mipLevels = 1;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT |
               (depthStencil ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  info.stages = m_device->getShaderPipelineStages() | (depthStencil ? VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                                                                   : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  info.access = VK_ACCESS_SHADER_READ_BIT | (depthStencil ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                                                          : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  info.ignoreDedicatedPreference = 1;
  info.debugName = "Resolve image";
  return m_device->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

void VexaMsaaResolveTracker::scheduleResolve(Entry& entry) {
  const VexaImageView& source = *entry.sourceView;
  const VexaImageView& target = *entry.resolveView;
  VexaResolveRecord& record = m_pendingResolves.emplace_back();
  record.srcImage = source.image();
  record.dstImage = target.image();
  const VexaFormatInfo* format = findFormatInfo(source.format());
  // The view's own aspects serve only when the format lookup finds nothing.
  const VkImageAspectFlags aspects = format ? format->aspectMask : source.aspects();
  record.srcSubresource = {aspects, source.mipIndex(), layerIndexOf(source), layerCountOf(source)};
  record.dstSubresource = {aspects, target.mipIndex(), 0, layerCountOf(target)};

  VkExtent3D extent = target.image()->info().extent;
  // A view of one plane covers that plane's texels: with 2x2 blocks, 1920x1080 becomes 960x540.
  if (const VkImageAspectFlags plane = target.aspects() & Planes) {
    const uint32_t index = plane == VK_IMAGE_ASPECT_PLANE_0_BIT ? 0 : plane == VK_IMAGE_ASPECT_PLANE_1_BIT ? 1 : 2;
    const VkExtent2D block = target.image()->formatInfo()->planes[index].blockSize;
    extent.width /= block.width;
    extent.height /= block.height;
  }
  record.extent = {std::max(extent.width >> target.mipIndex(), 1u), std::max(extent.height >> target.mipIndex(), 1u),
                   std::max(extent.depth >> target.mipIndex(), 1u)};
  record.format = source.format();
  // Set on queueing, not on execution, so further requests before the record is popped do not
  // queue the same resolve again.
  entry.upToDate = true;
}

void VexaMsaaResolveTracker::invalidateOverlapping(VexaImage* image, const VkImageSubresourceRange& range) {
  for (Entry& entry : m_entries) {
    const VexaImageView& view = *entry.sourceView;
    if (!entry.upToDate || view.image() != image || !(view.aspects() & range.aspectMask))
      continue;
    // Half-open ranges overlap when each starts before the other ends: layers 2-3 and a write to
    // layers 0-1 fail the test, since 2 < 2 is false.
    const bool mips = view.mipIndex() < range.baseMipLevel + range.levelCount &&
                      range.baseMipLevel < view.mipIndex() + view.mipCount();
    const uint32_t first = layerIndexOf(view);
    const bool layers = first < range.baseArrayLayer + range.layerCount &&
                        range.baseArrayLayer < first + layerCountOf(view);
    if (mips && layers)
      entry.upToDate = false;
  }
}

bool VexaMsaaResolveTracker::popPendingResolve(VexaResolveRecord& record) {
  if (m_pendingResolves.empty()) {
    // Clearing the record also releases the image references left in it by an earlier pop.
    record = {};
    return false;
  }
  record = std::move(m_pendingResolves.back());
  m_pendingResolves.pop_back();
  return true;
}

void VexaMsaaResolveTracker::trimCache(uint64_t sequence) {
  trim(sequence, 0);
}

void VexaMsaaResolveTracker::trim(uint64_t sequence, uint64_t size) {
  // One pass drops idle entries and adds the survivors' sizes to the incoming size.
  std::erase_if(m_entries, [&](const Entry& entry) {
    // The sum stays on the left because another context may have tracked the image under a higher
    // number; subtracting that from the sequence would wrap and make a fresh image look idle.
    if (lastUse(*entry.resolveView) + IdleLists < sequence)
      return true;
    size += storageSize(*entry.resolveView);
    return false;
  });

  while (size > MaxCachedBytes) {
    auto oldest = m_entries.end();
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
      const uint64_t used = lastUse(*entry->resolveView);
      // At sequence 27 an image last used by list 10 may go (26 < 27), at 26 it may not.
      if (used + EvictableLists < sequence && (oldest == m_entries.end() || used < lastUse(*oldest->resolveView)))
        oldest = entry;
    }
    if (oldest == m_entries.end())
      break;
    // Read before the erase, which destroys the entry and invalidates iterators; each round
    // therefore searches from the start.
    size -= storageSize(*oldest->resolveView);
    m_entries.erase(oldest);
  }
}

}  // namespace vexa
