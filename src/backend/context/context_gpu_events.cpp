// Client GPU events: a pooled Vulkan event set after everything recorded
// before it.

#include "backend/context/context.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

void VexaContext::signalGpuEvent(const Rc<VexaEvent>& event) {
  endRenderPass(false);
  m_flags.clr(VexaContextFlag::ComputeStateBound);

  Rc<VexaGpuEvent> gpuEvent;
  try {
    gpuEvent = m_objects->eventPool.allocEvent();
  } catch (const VexaError& e) {
    // The client keeps waiting on its previous event; left to reach the
    // command stream, the error would stop all rendering.
    if (!m_loggedEventFailure) {
      m_loggedEventFailure = true;
      Logger::err(str::format("VexaContext: Skipping an event signal: ", e.message()));
    }
    return;
  }
  event->assignGpuEvent(gpuEvent);

  VkMemoryBarrier2 barrier = {};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkDependencyInfo dependency = {};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  m_device->vkd()->vkCmdSetEvent2(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), gpuEvent->handle(),
                                  &dependency);
  m_cmdList->trackObject(gpuEvent);
}

}  // namespace vexa
