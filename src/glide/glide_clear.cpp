// grBufferClear: the render buffer's colour inside the clip window, the
// depth buffer whole.
#include "glide/glide_common_texture.h"
#include "glide/glide_device.h"
#include "glide/glide_draw_prep_state.h"
#include "glide/glide_formats.h"
#include "glide/glide_swap_chain.h"

namespace vexa {

void GlideDevice::BufferClear(GrColor_t color, FxU8 alpha, FxU32 depth) {
  GlideDeviceLock lock = Lock();
  if (m_options.hackNoClears || !m_swapChain)
    return;
  const GlideState& state = m_state.State();
  // With its alpha mask on the board clears the alpha buffer to the alpha
  // argument, whatever the colour's own alpha byte holds: games blend with
  // the destination alpha after the clear.
  if (state.alphaMask)
    color = GlideWithAlpha(state.colorFormat, color, alpha);
  // A buffer the swap chain made black and nothing wrote yet is cleared
  // like any other: a game that clears it to a colour must see that colour.
  Rc<GlideCommonTexture> target;
  if (state.rgbMask && m_swapChain->GetBufferTexture(uint32_t(state.renderBuffer), target)) {
    // Pixels the game wrote outside the clip window must survive the clear.
    target->ConsiderUpload();
    ClearColor(target->GetImageView(0), color);
    target->SetState(GlideCommonTexture::GpuNewer);
    // The copy takes the rectangle the GPU clears, mirrored for the
    // lower-left origin.
    const VkRect2D rect = GlideClipRect(state);
    const uint32_t area[4] = {uint32_t(rect.offset.x), uint32_t(rect.offset.y), rect.extent.width,
                              rect.extent.height};
    target->Clear(color, area);
  }
  Rc<GlideCommonTexture> depthBuffer;
  if (!m_options.hackNoDepth && state.depthBufferMode && state.depthMask &&
      m_swapChain->GetBufferTexture(GlideSwapChain::DepthBuffer, depthBuffer) && depthBuffer->Image()) {
    ClearDepth(GlideDepthAttachmentView(*depthBuffer), depth);
    depthBuffer->SetState(GlideCommonTexture::GpuNewer);
  }
}

void GlideDevice::ClearColor(const Rc<VexaImageView>& view, GrColor_t color) {
  const GlideState& state = m_state.State();
  const VkRect2D rect = GlideClipRect(state);
  if (!rect.extent.width || !rect.extent.height)
    return;
  const auto& viewport = state.viewport;
  const auto& clip = state.clipWindow;
  const bool partial = clip[0] != viewport[0] || clip[1] != viewport[1] || clip[2] != viewport[2] ||
                       clip[3] != viewport[3];
  VkClearValue value = {};
  GlideUnpackColor(state.colorFormat, color, true, &value.color.float32[0], &value.color.float32[1],
                   &value.color.float32[2], &value.color.float32[3]);
  Record([view, partial, rect, value](VexaContext* context) {
    // One slice deep: a depth of 0 clears nothing outside a render pass.
    if (partial)
      context->clearImageView(view, {rect.offset.x, rect.offset.y, 0}, {rect.extent.width, rect.extent.height, 1},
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
