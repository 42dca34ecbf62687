#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "util/rc.h"
#include "util/small_vector.h"

namespace vexa {

// Where the destination levels of a mip generation are written from.
enum class VexaMetaMipGenMode : uint32_t {
  // Colour attachments, one draw per level.
  Draw = 0,
  // Storage images in the general layout.
  Compute = 1,
};

// Pass p samples level first + p and writes level first + p + 1.
struct VexaMetaMipGenPassViews {
  Rc<VexaImageView> src;
  Rc<VexaImageView> dst;
};

// The single-level views of one mip generation, made at once by the
// command context and dropped once its commands are recorded (the list
// keeps its own references). A pass's destination is the next pass's
// source, so callers run the passes in order.
class VexaMetaMipGenViews {
public:
  // Throws what the image throws when a view cannot be made, after
  // releasing the views made so far.
  VexaMetaMipGenViews(const Rc<VexaImageView>& view, VexaMetaMipGenMode mode);

  VexaMetaMipGenViews(const VexaMetaMipGenViews&) = delete;
  VexaMetaMipGenViews& operator=(const VexaMetaMipGenViews&) = delete;

  uint32_t getPassCount() const { return uint32_t(m_passes.size()); }
  const Rc<VexaImageView>& getView() const { return m_view; }
  VkImageViewType getSrcViewType() const { return m_srcViewType; }
  VkImageViewType getDstViewType() const { return m_dstViewType; }
  const Rc<VexaImageView>& getSrcView(uint32_t pass) const { return m_passes[pass].src; }
  const Rc<VexaImageView>& getDstView(uint32_t pass) const { return m_passes[pass].dst; }

  // Width, height and depth (3D) or layers of the pass's destination level.
  VkExtent3D computePassExtent(uint32_t pass) const;

private:
  VexaMetaMipGenPassViews createPassViews(uint32_t pass);

  Rc<VexaImageView> m_view;
  VexaMetaMipGenMode m_mode;
  VkImageViewType m_srcViewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  VkImageViewType m_dstViewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  small_vector<VexaMetaMipGenPassViews, 16> m_passes;
};

}  // namespace vexa
