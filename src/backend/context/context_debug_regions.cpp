// Debug-utils regions that outlive command lists: closed at the end of each
// list and opened again on the next one, popped only by their owner.

#include <algorithm>
#include <string>

#include "backend/context/context.h"
#include "backend/device/debug_flags.h"

namespace vexa {

namespace {

// Keeps a stack of named, coloured regions in m_debugRegions and mirrors it as nested Vulkan
// labels on the graphics command buffer. Pushing a region opens its label, and popping one removes
// the innermost region of a given kind. closeDebugRegions and reopenDebugRegions end and begin the
// labels without touching the stack, which is what lets a region continue in another command
// buffer. Vulkan closes labels last in, first out, so the stack order has to match the order in
// which the labels were begun.
VkDebugUtilsLabelEXT labelOf(const VexaDebugRegion& region) {
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  // The label borrows the region's string, so it has to be used before the region is changed or
  // destroyed.
  label.pLabelName = region.name.c_str();
  std::copy(region.color.begin(), region.color.end(), label.color);
  return label;
}

std::string debugNameOf(const VexaImageView& view) {
  const char* name = view.image()->getDebugName();
  return name && name[0] ? name : "unknown";
}

}  // namespace

void VexaContext::beginRegionLabel(const VexaDebugRegion& region) {
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, region.name.c_str());
  const VkDebugUtilsLabelEXT label = labelOf(region);
  m_device->vkd()->instanceFunctions()->vkCmdBeginDebugUtilsLabelEXT(
      m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &label);
}

void VexaContext::endRegionLabel() {
  m_device->vkd()->instanceFunctions()->vkCmdEndDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics));
}

// Channels are on a 0 to 255 scale, so 230 becomes about 0.902. No region is recorded, so the
// caller has to end the label itself on the same command buffer, as performClearPasses does.
void VexaContext::beginLabel(VexaCmdBuffer kind, const char* name, float red, float green, float blue) {
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(kind, name);
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = name;
  label.color[0] = red / 255.0f;
  label.color[1] = green / 255.0f;
  label.color[2] = blue / 255.0f;
  label.color[3] = 1.0f;
  m_device->vkd()->instanceFunctions()->vkCmdBeginDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(kind), &label);
}

void VexaContext::reopenDebugRegions() {
  for (const VexaDebugRegion& region : m_debugRegions)
    beginRegionLabel(region);
}

void VexaContext::closeDebugRegions() {
  // The end command names no label, so only the number of calls matters; the entries stay for
  // reopenDebugRegions.
  for (size_t i = 0; i < m_debugRegions.size(); i++)
    endRegionLabel();
}

void VexaContext::pushDebugRegion(const VkDebugUtilsLabelEXT& label, VexaDebugRegionKind kind) {
  VexaDebugRegion& region = m_debugRegions.emplace_back();
  // The region keeps its own copy because it outlives the caller's string, and std::string must
  // not be built from a null pointer.
  region.name = label.pLabelName ? label.pLabelName : "";
  std::copy(label.color, label.color + 4, region.color.begin());
  region.kind = kind;
  beginRegionLabel(region);
}

void VexaContext::popDebugRegion(VexaDebugRegionKind kind) {
  auto found = std::find_if(m_debugRegions.rbegin(), m_debugRegions.rend(),
                            [kind](const VexaDebugRegion& region) { return region.kind == kind; });
  if (found == m_debugRegions.rend())
    return;
  // Labels nest: the regions opened inside it close with it and open again.
  const size_t index = m_debugRegions.size() - 1 - size_t(found - m_debugRegions.rbegin());
  // With regions A, B, C and a pop of B, index is 1: two ends close C and B, B is erased, and C,
  // now at index 1, is begun again inside A.
  for (size_t i = index; i < m_debugRegions.size(); i++)
    endRegionLabel();
  m_debugRegions.erase(m_debugRegions.begin() + index);
  for (size_t i = index; i < m_debugRegions.size(); i++)
    beginRegionLabel(m_debugRegions[i]);
}

void VexaContext::beginRelaxedSyncRegion(const char* kind) {
  // One region of this kind is open at a time. Returning before the counter is raised keeps the
  // numbering free of gaps.
  if (std::any_of(m_debugRegions.begin(), m_debugRegions.end(),
                  [](const VexaDebugRegion& r) { return r.kind == VexaDebugRegionKind::RelaxedSync; }))
    return;
  const std::string name = relaxedSyncRegionLabel(kind, ++m_relaxedSyncRegionIndex);
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = name.c_str();
  label.color[0] = 155.0f / 255.0f;
  label.color[1] = 222.0f / 255.0f;
  label.color[2] = 217.0f / 255.0f;
  label.color[3] = 1.0f;
  pushDebugRegion(label, VexaDebugRegionKind::RelaxedSync);
}

void VexaContext::beginRenderPassDebugRegion() {
  const VexaRenderTargets& targets = m_renderTargets;
  bool anyColor = false;
  for (const VexaAttachment& attachment : targets.color)
    anyColor |= bool(attachment.view);
  const bool hasDepth = bool(targets.depth.view);

  // Equal flags mean that both kinds of attachment are bound or neither is.
  std::string name = anyColor == hasDepth ? "Render" : anyColor ? "Color" : "Depth";
  // A first pass with "Albedo" in slot 0, depth "Z" and 4 samples is named "Render pass 1 (0:
  // Albedo, DS:Z, 4x MSAA)".
  name += " pass " + std::to_string(++m_renderPassIndex) + " (";
  bool written = false;
  bool feedbackLoop = false;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  const auto note = [&](const VexaImageView& view) {
    written = true;
    samples = view.imageSampleCount();
    feedbackLoop |= (view.image()->info().usage & VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT) != 0;
  };
  for (uint32_t slot = 0; slot < targets.color.size(); slot++) {
    if (const VexaImageView* view = targets.color[slot].view.ptr()) {
      name += (written ? ", " : "") + std::to_string(slot) + ": " + debugNameOf(*view);
      note(*view);
    }
  }
  if (const VexaImageView* view = targets.depth.view.ptr()) {
    name += (written ? ", DS:" : "DS:") + debugNameOf(*view);
    note(*view);
  }
  if (!written)
    name += "No attachments";
  if (samples > VK_SAMPLE_COUNT_1_BIT)
    name += ", " + std::to_string(uint32_t(samples)) + "x MSAA";
  name += ")";

  const float red = feedbackLoop ? 220 : 240;
  // A feedback loop takes precedence over multisampling when the colour is chosen.
  const float green = feedbackLoop ? 239 : samples > VK_SAMPLE_COUNT_1_BIT ? 220 : 230;
  const float blue = feedbackLoop ? 240 : samples > VK_SAMPLE_COUNT_1_BIT ? 240 : 220;
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = name.c_str();
  label.color[0] = red / 255.0f;
  label.color[1] = green / 255.0f;
  label.color[2] = blue / 255.0f;
  label.color[3] = 1.0f;
  pushDebugRegion(label, VexaDebugRegionKind::RenderPass);
}

}  // namespace vexa
