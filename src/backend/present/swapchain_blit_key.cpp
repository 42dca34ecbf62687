/*
 * Turns the description of a swap-chain blit or cursor draw into what its pipeline needs: a hash
 * for looking it up, the fragment module to use, and the specialisation constants that fix colour
 * conversion and compositing.
 */
#include "backend/present/swapchain_blit_key.h"

#include "backend/memory/descriptor.h"
#include "backend/memory/format_info.h"

namespace vexa {

uint32_t VexaSwapchainBlitKey::hash() const {
  VexaWordHasher hasher;
  // Equality compares the fields itself, so one left out of this list would cost extra collisions,
  // not a wrong match.
  for (uint32_t word : {srcColorSpace, srcSamples, srcIsSrgb, dstColorSpace, dstFormat, needsScaling, needsGamma,
                        compositeHud, compositeCursor})
    hasher.add(word);
  return hasher.value();
}

uint32_t VexaSwapchainCursorKey::hash() const {
  return VexaWordHasher().add(dstColorSpace).add(dstFormat).value();
}

VexaSwapchainBlitVariant getBlitVariant(const VexaSwapchainBlitKey& key) {
  if (key.srcSamples != VK_SAMPLE_COUNT_1_BIT)
    return key.needsScaling ? VexaSwapchainBlitVariant::ResolveScaled : VexaSwapchainBlitVariant::Resolve;
  return key.needsScaling ? VexaSwapchainBlitVariant::Scaled : VexaSwapchainBlitVariant::Copy;
}

std::array<uint32_t, 8> getBlitSpecConstants(const VexaSwapchainBlitKey& key) {
  // Four samples with equal colour spaces keep the real spaces, because the samples still have to
  // be resolved.
  const bool passThrough = key.srcColorSpace == key.dstColorSpace && !key.compositeHud && !key.compositeCursor &&
                           key.srcSamples == VK_SAMPLE_COUNT_1_BIT;
  // needsScaling has no slot here; it is settled by the module that getBlitVariant picks.
  return {
      key.srcSamples,
      uint32_t(key.needsGamma && key.srcColorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR),
      passThrough ? uint32_t(VK_COLOR_SPACE_PASS_THROUGH_EXT) : key.srcColorSpace,
      key.srcIsSrgb,
      passThrough ? uint32_t(VK_COLOR_SPACE_PASS_THROUGH_EXT) : key.dstColorSpace,
      uint32_t(isSrgbFormat(VkFormat(key.dstFormat))),
      key.compositeHud,
      key.compositeCursor,
  };
}

std::array<uint32_t, 2> getCursorSpecConstants(const VexaSwapchainCursorKey& key) {
  return {key.dstColorSpace, uint32_t(isSrgbFormat(VkFormat(key.dstFormat)))};
}

bool isSrgbFormat(VkFormat format) {
  const VexaFormatInfo* info = findFormatInfo(format);
  // A format missing from the table counts as not sRGB.
  return info && info->hasFlag(VexaFormatFlag::Srgb);
}

}  // namespace vexa
