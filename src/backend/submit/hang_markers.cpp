/*
 * Builds the one-line texts that label command regions, either from a name with numbers or from
 * the combined masks of a dependency.
 */
#include "backend/submit/hang_markers.h"

#include <sstream>

namespace vexa {

std::string formatHangMarker(const char* name, std::initializer_list<uint32_t> numbers) {
  std::ostringstream text;
  text << (name ? name : "");
  // The opening bracket is itself the first separator, so it appears only when there is a number:
  // "draw" with {3, 1} gives "draw (3, 1)", and an empty list gives plain "draw".
  const char* separator = " (";
  for (uint32_t number : numbers) {
    text << separator << number;
    separator = ", ";
  }
  if (numbers.size())
    text << ")";
  return text.str();
}

std::string formatBarrierMarker(const VkDependencyInfo& info) {
  VkPipelineStageFlags2 srcStages = 0, dstStages = 0;
  VkAccessFlags2 srcAccess = 0, dstAccess = 0;
  // Generic because memory and image barriers are different types that share these four mask
  // fields.
  auto add = [&](const auto& barrier) {
    srcStages |= barrier.srcStageMask;
    srcAccess |= barrier.srcAccessMask;
    dstStages |= barrier.dstStageMask;
    dstAccess |= barrier.dstAccessMask;
  };
  for (uint32_t i = 0; i < info.memoryBarrierCount; i++)
    add(info.pMemoryBarriers[i]);
  for (uint32_t i = 0; i < info.imageMemoryBarrierCount; i++)
    add(info.pImageMemoryBarriers[i]);

  std::ostringstream text;
  // The counts go out before std::hex takes effect, so they are decimal while the masks are
  // hexadecimal.
  text << "Barrier (" << info.memoryBarrierCount << ", " << info.imageMemoryBarrierCount << "): " << std::hex
       << "0x" << srcStages << ":0x" << srcAccess << " -> 0x" << dstStages << ":0x" << dstAccess;
  return text.str();
}

}  // namespace vexa
