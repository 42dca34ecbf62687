/*
 * Pins the wording of memory sizes and memory property flags by calling the two formatting
 * functions with fixed values.
 */
#include "backend/device/memory_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vexa {
namespace {

constexpr VkDeviceSize MiB = VkDeviceSize(1) << 20;
constexpr VkDeviceSize GiB = VkDeviceSize(1) << 30;

TEST(MemoryTextTest, Sizes) {
  // Sizes are cut, not rounded: one byte below 1 GiB gives 1023 MiB, and one below 16 GiB gives
  // 15.99. The largest value also catches arithmetic that overflows, as multiplying it by 100
  // would.
  const std::pair<VkDeviceSize, const char*> cases[] = {
      {0, "0 MiB"},
      {MiB - 1, "0 MiB"},
      {512 * MiB, "512 MiB"},
      {GiB - 1, "1023 MiB"},
      {GiB, "1.00 GiB"},
      {GiB + GiB / 2, "1.50 GiB"},
      {3 * GiB + 5 * MiB, "3.00 GiB"},
      {GiB + GiB / 20 + MiB, "1.05 GiB"},
      {16 * GiB - 1, "15.99 GiB"},
      {~VkDeviceSize(0), "17179869183.99 GiB"},
  };
  for (const auto& [size, text] : cases)
    EXPECT_EQ(text, formatMemorySize(size)) << size;
}

TEST(MemoryTextTest, PropertyNames) {
  EXPECT_EQ("(None)", memoryPropertyNames(0));
  EXPECT_EQ("DEVICE_LOCAL", memoryPropertyNames(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
  EXPECT_EQ("DEVICE_LOCAL | HOST_VISIBLE | HOST_COHERENT",
            memoryPropertyNames(VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
  // 0xf8 sets bits 3 to 7, one for each name, and the names follow in bit order.
  EXPECT_EQ("HOST_CACHED | LAZILY_ALLOCATED | PROTECTED | DEVICE_COHERENT | DEVICE_UNCACHED",
            memoryPropertyNames(0xf8));
  // Bits the report does not know are left out.
  EXPECT_EQ("(None)", memoryPropertyNames(VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV));
}

}  // namespace
}  // namespace vexa
