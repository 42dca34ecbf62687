// The clear commands of grBufferClear: colour inside the clip window, depth
// over the whole buffer.
#include "glide/glide_device.h"
#include "glide/glide_draw_prep_state.h"
#include "glide/glide_formats.h"

namespace vexa {

void GlideDevice::ClearColor(const Rc<VexaImageView>& view, GrColor_t color) {
  const GlideState& state = m_state.State();
  const VkRect2D rect = GlideClipRect(state);
  if (!rect.extent.width || !rect.extent.height)
    return;
  const auto& viewport = state.viewport;
  const auto& clip = state.clipWindow;
  const bool partial = clip[0] != viewport[0] || clip[1] != viewport[1] || clip[2] != viewport[2] ||
                       clip[3] != viewport[3];
  // The alpha written is the colour's own.
  VkClearValue value = {};
  GlideUnpackColor(state.colorFormat, color, true, &value.color.float32[0], &value.color.float32[1],
                   &value.color.float32[2], &value.color.float32[3]);
  Record([view, partial, rect, value](VexaContext* context) {
    if (partial)
      context->clearImageView(view, {rect.offset.x, rect.offset.y, 0}, {rect.extent.width, rect.extent.height, 0},
                              view->aspects(), value);
    else
      context->clearRenderTarget(VexaAttachment{view, nullptr}, view->aspects(), value, 0);
  });
}

void GlideDevice::ClearDepth(const Rc<VexaImageView>& view, FxU32 depth) {
  VkClearValue value = {};
  value.depthStencil = {GlideClearDepth(depth, m_state.State().depthRange), 0};
  Record([view, value](VexaContext* context) {
    context->clearRenderTarget(VexaAttachment{view, nullptr}, view->aspects(), value, 0);
  });
}

}  // namespace vexa
