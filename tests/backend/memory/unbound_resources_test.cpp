/*
 * Checks that the null buffer for unbound resources is made on first use, once, and filled with
 * zeros. The class under test is a template over its device, so the tests hand it a wrapper that
 * notes the size of each requested buffer and passes the request on to the real device. The
 * recorded sizes then tell how many buffers were made and when.
 */
#include "backend/memory/unbound_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "backend/memory/resource_fixture.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

// The real device, with the sizes of the buffers asked of it recorded.
class CountingDevice final : public RcObject {
public:
  explicit CountingDevice(VexaDevice& device) : m_device(device) {}

  Rc<VexaBuffer> createBuffer(const VexaBufferCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
    bufferSizes.push_back(info.size);
    return m_device.createBuffer(info, memoryFlags);
  }

  VkPipelineStageFlags getShaderPipelineStages() const { return m_device.getShaderPipelineStages(); }

  std::vector<VkDeviceSize> bufferSizes;

private:
  VexaDevice& m_device;
};

class UnboundResourcesTest : public LavapipeResourceFixture {
protected:
  void SetUp() override {
    LavapipeResourceFixture::SetUp();
    m_counting = new CountingDevice(device());
  }

  void TearDown() override {
    // The wrapper keeps a plain reference to the fixture's device, so it is let go before the base
    // class tears that down.
    m_counting = nullptr;
    LavapipeResourceFixture::TearDown();
  }

  Rc<CountingDevice> m_counting;
};

TEST_F(UnboundResourcesTest, TwoThreadsShareOneZeroFilledNullBuffer) {
  VexaUnboundResources<CountingDevice> unbound(m_counting.ptr());
  VexaBufferSliceInfo slices[2];
  std::thread first([&] { slices[0] = unbound.getNullBufferSlice(); });
  std::thread second([&] { slices[1] = unbound.getNullBufferSlice(); });
  first.join();
  second.join();

  // One entry means that the two calls, in whichever order they ran, led to a single creation of
  // 64 KiB.
  EXPECT_EQ((std::vector<VkDeviceSize>{65536}), m_counting->bufferSizes);
  EXPECT_EQ(slices[0].buffer, slices[1].buffer);
  EXPECT_EQ(slices[0].offset, slices[1].offset);
  EXPECT_EQ(slices[0].gpuAddress, slices[1].gpuAddress);
  EXPECT_NE(0u, slices[0].gpuAddress);
  EXPECT_EQ(65536u, slices[0].length);
  // Fatal, because the bytes are read through this pointer next.
  ASSERT_NE(nullptr, slices[0].mapAddress);
  const auto* bytes = static_cast<const uint8_t*>(slices[0].mapAddress);
  EXPECT_TRUE(std::all_of(bytes, bytes + 65536, [](uint8_t b) { return b == 0; }));
}

TEST_F(UnboundResourcesTest, NothingIsMadeBeforeTheFirstUse) {
  { VexaUnboundResources<CountingDevice> unbound(m_counting.ptr()); }
  EXPECT_TRUE(m_counting->bufferSizes.empty());
}

}  // namespace
}  // namespace vexa
