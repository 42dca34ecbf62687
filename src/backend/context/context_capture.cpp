/*
 * Writes capture markers and debug regions into command buffers as debug utils labels.
 * readCaptureFrames turns an environment variable into a half-open range of frame numbers, and
 * endFrame compares that range with the running frame counter to bracket each captured frame. The
 * explicit begin and end markers write the same labels without looking at the range. Open debug
 * regions stay in a list, from which they can be closed and later opened again.
 */
#include <charconv>
#include <string>

#include "backend/context/context.h"
#include "util/env.h"
#include "util/log.h"

namespace vexa {

namespace {

constexpr const char* CaptureBeginLabel = "capture-marker,begin_capture";
constexpr const char* CaptureEndLabel = "capture-marker,end_capture";

// False for text that does not start with a digit or a number beyond 64
// bits; `next` is where the number ended.
bool parseFrameNumber(const char* begin, const char* end, uint64_t& value, const char*& next) {
  const std::from_chars_result result = std::from_chars(begin, end, value);
  next = result.ptr;
  return result.ec == std::errc() && begin != end && *begin >= '0' && *begin <= '9';
}

}  // namespace

VexaCaptureFrames readCaptureFrames() {
  const std::string text = env::getEnvVar("VEXA_CAPTURE_FRAMES");
  if (text.empty())
    return {};
  const char* end = text.data() + text.size();
  const auto invalid = [&] {
    Logger::err(str::format("VEXA_CAPTURE_FRAMES: Invalid frame range \"", text, "\""));
    return VexaCaptureFrames();
  };

  uint64_t first = 0;
  const char* next = nullptr;
  if (!parseFrameNumber(text.data(), end, first, next))
    return invalid();
  // A range reaching beyond 64 bits cannot be told from a wrapped one.
  if (next == end)
    return first == UINT64_MAX ? invalid() : VexaCaptureFrames{first, first + 1};
  if (*next != ':')
    return {};

  uint64_t count = 0;
  // Comparing the count with what is left above first keeps first + count from wrapping. "5:3"
  // gives {5, 8}, while "5:0" gives {5, 5}, which matches no frame.
  if (!parseFrameNumber(next + 1, end, count, next) || count > UINT64_MAX - first)
    return invalid();
  return {first, first + count};
}

// Does not test for label support itself: its callers ask hasDebugLabels first, as the label
// function belongs to an optional extension.
void VexaContext::insertLabel(VexaCmdBuffer kind, const char* name) {
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(kind, name);
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = name;
  m_device->instance()->vki()->vkCmdInsertDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(kind), &label);
}

void VexaContext::writeCaptureBeginLabel() {
  insertLabel(VexaCmdBuffer::UploadBarriers, CaptureBeginLabel);
}

void VexaContext::writeCaptureEndLabel() {
  insertLabel(VexaCmdBuffer::Graphics, CaptureEndLabel);
}

void VexaContext::beginCaptureMarker() {
  if (hasDebugLabels())
    writeCaptureBeginLabel();
}

void VexaContext::endCaptureMarker() {
  if (hasDebugLabels())
    writeCaptureEndLabel();
}

void VexaContext::endFrame() {
  spillRenderPass();
  const auto capturing = [this] {
    return hasDebugLabels() && m_captureFrames.first <= m_frameCounter && m_frameCounter < m_captureFrames.end;
  };
  if (capturing())
    writeCaptureEndLabel();
  // The counter moves between the two tests, so the first ends the finished frame and the second
  // begins the next. With the range {5, 7}, the call at counter 4 writes a begin label, at 5 an
  // end and a begin, and at 6 only an end.
  m_frameCounter += 1;
  if (capturing())
    writeCaptureBeginLabel();
}

void VexaContext::reopenDebugRegions() {
  if (m_debugRegions.empty())
    return;
  const VexaInstanceFunctions& vki = *m_device->instance()->vki();
  for (const VexaDebugRegion& region : m_debugRegions) {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, region.name.c_str());
    VkDebugUtilsLabelEXT label = {};
    label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
    label.pLabelName = region.name.c_str();
    for (uint32_t i = 0; i < 4; i++)
      label.color[i] = region.color[i];
    vki.vkCmdBeginDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &label);
  }
}

// Ends one label per listed region, matching what reopenDebugRegions begins, and leaves the list
// as it is so the regions can be opened again.
void VexaContext::closeDebugRegions() {
  const VexaInstanceFunctions& vki = *m_device->instance()->vki();
  for (size_t i = 0; i < m_debugRegions.size(); i++)
    vki.vkCmdEndDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics));
}

}  // namespace vexa
