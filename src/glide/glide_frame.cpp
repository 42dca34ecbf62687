/*
 * Records latency tracking and the frame's end as commands under the device lock, so they run in
 * order with the commands recorded around them.
 */
#include "glide/glide_device.h"

namespace vexa {

void GlideDevice::BeginFrame(const Rc<VexaLatencyTracker>& tracker, uint64_t frameId) {
  GlideDeviceLock lock = Lock();
  if (!tracker || !tracker->needsAutoMarkers())
    return;
  Record([tracker, frameId](VexaContext* context) { context->beginLatencyTracking(tracker, frameId); });
}

void GlideDevice::EndFrame(const Rc<VexaLatencyTracker>& tracker) {
  GlideDeviceLock lock = Lock();
  // Null when no automatic markers are wanted, as endFrame must be recorded either way.
  const Rc<VexaLatencyTracker> marked = tracker && tracker->needsAutoMarkers() ? tracker : Rc<VexaLatencyTracker>();
  Record([tracker = marked](VexaContext* context) {
    context->endFrame();
    if (tracker)
      context->endLatencyTracking(tracker);
  });
}

}  // namespace vexa
