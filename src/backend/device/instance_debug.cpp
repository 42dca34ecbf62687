/*
 * Builds the debug mask in debugFlagsFor: wordFlags translates the VEXA_DEBUG word, and label
 * requests then add Capture.
 */
#include "backend/device/instance_debug.h"

namespace vexa {

namespace {

constexpr uint32_t bits(VexaDebugFlag flag) {
  return uint32_t(flag);
}

// The whole word must match, so a list such as "markers,hang" gives 0. "markers" and "hang" carry
// Capture with them.
uint32_t wordFlags(const std::string& word) {
  if (word == "validation")
    return bits(VexaDebugFlag::Validation);
  if (word == "markers")
    return bits(VexaDebugFlag::Capture) | bits(VexaDebugFlag::Markers);
  if (word == "capture")
    return bits(VexaDebugFlag::Capture);
  if (word == "hang")
    return bits(VexaDebugFlag::Capture) | bits(VexaDebugFlag::Hang);
  return 0;
}

}  // namespace

bool captureToolRequested(const std::string& renderdocCapture, const std::string& mesaTrace) {
  return renderdocCapture == "1" || !mesaTrace.empty();
}

uint32_t debugFlagsFor(const std::string& vexaDebug, bool enableDebugUtils, bool captureTool) {
  uint32_t flags = wordFlags(vexaDebug);
  if (enableDebugUtils || captureTool)
    flags |= bits(VexaDebugFlag::Capture);
  return flags;
}

}  // namespace vexa
