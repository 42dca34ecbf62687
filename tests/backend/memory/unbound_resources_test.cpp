#include "backend/memory/unbound_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "backend/memory/resource_fixture.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;
using test::ResourceDevice;

class UnboundResourcesTest : public LavapipeResourceFixture {};

TEST_F(UnboundResourcesTest, TwoThreadsShareOneZeroFilledNullBuffer) {
  VexaUnboundResources<ResourceDevice> unbound(&device());
  VexaBufferSliceInfo slices[2];
  std::thread first([&] { slices[0] = unbound.getNullBufferSlice(); });
  std::thread second([&] { slices[1] = unbound.getNullBufferSlice(); });
  first.join();
  second.join();

  EXPECT_EQ((std::vector<VkDeviceSize>{65536}), device().bufferSizes);
  EXPECT_EQ(slices[0].buffer, slices[1].buffer);
  EXPECT_EQ(slices[0].offset, slices[1].offset);
  EXPECT_EQ(slices[0].gpuAddress, slices[1].gpuAddress);
  EXPECT_NE(0u, slices[0].gpuAddress);
  EXPECT_EQ(65536u, slices[0].length);
  ASSERT_NE(nullptr, slices[0].mapAddress);
  const auto* bytes = static_cast<const uint8_t*>(slices[0].mapAddress);
  EXPECT_TRUE(std::all_of(bytes, bytes + 65536, [](uint8_t b) { return b == 0; }));
}

TEST_F(UnboundResourcesTest, NothingIsMadeBeforeTheFirstUse) {
  { VexaUnboundResources<ResourceDevice> unbound(&device()); }
  EXPECT_TRUE(device().bufferSizes.empty());
}

}  // namespace
}  // namespace vexa
