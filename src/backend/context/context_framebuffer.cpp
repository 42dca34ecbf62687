/*
 * Brings the render-target info in line with the bound targets. With clean targets, a requested
 * restart only spills the pass. With dirty ones, an active pass survives if every view matches and
 * no restart is pending; otherwise the pass is spilled, its ops reset and the info replaced, which
 * dirties the pipeline.
 */
#include "backend/context/context.h"

namespace vexa {

void VexaContext::updateFramebuffer() {
  if (!m_flags.test(VexaContextFlag::DirtyRenderTargets)) {
    if (m_flags.test(VexaContextFlag::RenderPassRestart)) {
      spillRenderPass();
      m_flags.clr(VexaContextFlag::ComputeStateBound);
    }
    return;
  }
  m_flags.clr(VexaContextFlag::DirtyRenderTargets);

  const VexaRenderTargets& current = m_renderTargetInfo->targets();
  const auto same = [](const VexaAttachment& a, const VexaAttachment& b) {
    return a.view == b.view && a.bufferView == b.bufferView;
  };
  bool unchanged = same(current.depth, m_renderTargets.depth);
  for (uint32_t slot = 0; slot < current.color.size(); slot++)
    unchanged = unchanged && same(current.color[slot], m_renderTargets.color[slot]);
  if (m_flags.test(VexaContextFlag::RenderPassActive) && !m_flags.test(VexaContextFlag::RenderPassRestart) &&
      unchanged)
    return;

  // Built ahead of the spill, so an exception here leaves the pass and the old info in place.
  auto info = std::make_unique<VexaRenderTargetInfo>(m_renderTargets, m_device->getMaxFramebufferSize());
  spillRenderPass();
  m_flags.clr(VexaContextFlag::ComputeStateBound);
  m_renderPassOps = VexaRenderPassOps();
  m_renderTargetInfo = std::move(info);
  updateRenderTargetState();
  m_flags.set(VexaContextFlag::DirtyGraphicsPipeline);
}

}  // namespace vexa

