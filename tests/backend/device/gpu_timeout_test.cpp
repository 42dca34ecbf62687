/*
 * Pins the timeout rule in nanoseconds: a requested time of 0 selects a default by device type,
 * and a nonzero request replaces it.
 */
#include "backend/device/gpu_timeout.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(GpuTimeout, ACpuDeviceWaitsAMinuteAndAGpuFiveSeconds) {
  EXPECT_EQ(60'000'000'000ull, vexaGpuTimeoutNs(0, VK_PHYSICAL_DEVICE_TYPE_CPU));
  for (VkPhysicalDeviceType type : {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU,
                                    VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, VK_PHYSICAL_DEVICE_TYPE_OTHER})
    EXPECT_EQ(5'000'000'000ull, vexaGpuTimeoutNs(0, type)) << type;
}

// Takes 200 ms on both sides of the default split, so a CPU device's longer default must not act
// as a minimum.
TEST(GpuTimeout, ARequestedTimeHoldsForEveryDevice) {
  EXPECT_EQ(200'000'000ull, vexaGpuTimeoutNs(200'000'000, VK_PHYSICAL_DEVICE_TYPE_CPU));
  EXPECT_EQ(200'000'000ull, vexaGpuTimeoutNs(200'000'000, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU));
}

}  // namespace
}  // namespace vexa
