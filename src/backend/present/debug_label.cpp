/*
 * Wraps presentation commands in named, coloured labels, with one check deciding for both begin
 * and end whether something is recorded.
 */
#include "backend/present/debug_label.h"

#include "backend/device/debug_flags.h"
#include "backend/device/device.h"
#include "backend/submit/command_list.h"

namespace vexa {

namespace {

bool labelsOn(VexaDevice& device) {
  // The entry point is tested as well as the flag, since it is null when the instance lacks the
  // extension.
  return hasDebugFlag(device.debugFlags(), VexaDebugFlag::Capture) &&
         device.instance()->vki()->vkCmdBeginDebugUtilsLabelEXT;
}

}  // namespace

void beginDebugLabel(VexaDevice& device, VexaCommandList& cmdList, VexaCmdBuffer kind, const char* name,
                     const float (&color)[4]) {
  if (!labelsOn(device))
    return;
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = name;
  // Vulkan expects colour components from 0 to 1, so 51 becomes 0.2.
  for (int i = 0; i < 4; i++)
    label.color[i] = color[i] / 255.0f;
  device.instance()->vki()->vkCmdBeginDebugUtilsLabelEXT(cmdList.getCmdBuffer(kind), &label);
}

void endDebugLabel(VexaDevice& device, VexaCommandList& cmdList, VexaCmdBuffer kind) {
  if (labelsOn(device))
    device.instance()->vki()->vkCmdEndDebugUtilsLabelEXT(cmdList.getCmdBuffer(kind));
}

}  // namespace vexa
