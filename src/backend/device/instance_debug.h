#pragma once

#include <cstdint>
#include <string>

#include "backend/device/debug_flags.h"

namespace vexa {

// A frame-capture tool asks for debug labels: RenderDoc through its loader
// switch, Mesa's trace layer through any value at all.
bool captureToolRequested(const std::string& renderdocCapture, const std::string& mesaTrace);

// The instance's debug mask: the bits of the VEXA_DEBUG word ("validation",
// "markers", "capture", "hang"; other words add nothing) together with
// Capture when vexa.enableDebugUtils or a capture tool asks for labels, so
// that one setting never cancels the other.
uint32_t debugFlagsFor(const std::string& vexaDebug, bool enableDebugUtils, bool captureTool);

}  // namespace vexa
