/*
 * Turns memory sizes and memory property flags into the text of the device report, with integer
 * arithmetic for the sizes and a name table for the flags.
 */
#include "backend/device/memory_text.h"

#include <iomanip>
#include <sstream>
#include <utility>

namespace vexa {

namespace {

// Table order is output order. A bit without an entry here is left out of the text.
constexpr std::pair<VkMemoryPropertyFlagBits, const char*> MemoryPropertyNames[] = {
    {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "DEVICE_LOCAL"},
    {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, "HOST_VISIBLE"},
    {VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "HOST_COHERENT"},
    {VK_MEMORY_PROPERTY_HOST_CACHED_BIT, "HOST_CACHED"},
    {VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, "LAZILY_ALLOCATED"},
    {VK_MEMORY_PROPERTY_PROTECTED_BIT, "PROTECTED"},
    {VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD, "DEVICE_COHERENT"},
    {VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD, "DEVICE_UNCACHED"},
};

}  // namespace

std::string formatMemorySize(VkDeviceSize size) {
  constexpr VkDeviceSize MiB = VkDeviceSize(1) << 20;
  constexpr VkDeviceSize GiB = VkDeviceSize(1) << 30;
  std::ostringstream out;
  // Whole division, so anything under 1 MiB prints as "0 MiB".
  if (size < GiB) {
    out << size / MiB << " MiB";
  } else {
    // Split so that the largest sizes cannot overflow.
    const VkDeviceSize hundredths = (size / GiB) * 100 + (size % GiB) * 100 / GiB;
    // The zero fill keeps the decimals in place: 105 hundredths print as "1.05", not "1.5".
    out << hundredths / 100 << "." << std::setw(2) << std::setfill('0') << hundredths % 100 << " GiB";
  }
  return out.str();
}

std::string memoryPropertyNames(VkMemoryPropertyFlags flags) {
  std::string names;
  for (const auto& [bit, name] : MemoryPropertyNames) {
    if (!(flags & bit))
      continue;
    if (!names.empty())
      names += " | ";
    names += name;
  }
  // Flags made up solely of bits outside the table also end here.
  return names.empty() ? "(None)" : names;
}

}  // namespace vexa
