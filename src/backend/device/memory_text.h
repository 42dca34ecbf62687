#pragma once

#include <string>

#include <vulkan/vulkan.h>

namespace vexa {

// A memory size as the device report writes it: whole mebibytes below
// 1 GiB ("512 MiB"), else gibibytes with two decimals, rounded down
// ("1.50 GiB").
std::string formatMemorySize(VkDeviceSize size);

// The names of the memory property flags the report knows, joined with
// " | ", or "(None)" when none of them is set.
std::string memoryPropertyNames(VkMemoryPropertyFlags flags);

}  // namespace vexa
