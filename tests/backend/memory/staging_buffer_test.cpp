#include "backend/memory/staging_buffer.h"

#include <gtest/gtest.h>

#include "backend/memory/resource_fixture.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

constexpr VkDeviceSize MiB = 1 << 20;

class StagingBufferTest : public LavapipeResourceFixture {};

TEST_F(StagingBufferTest, SlicesAreAlignedRangesOfOneChunk) {
  VexaStagingBuffer<VexaDevice> staging(deviceRef(), 4 * MiB);
  const VexaBufferSlice a = staging.alloc(100);
  const VexaBufferSlice b = staging.alloc(200);
  const VexaBufferSlice c = staging.alloc(300);
  EXPECT_EQ(a.buffer, b.buffer);
  EXPECT_EQ(b.buffer, c.buffer);
  EXPECT_EQ((std::vector<VkDeviceSize>{0, 256, 512}), (std::vector<VkDeviceSize>{a.offset, b.offset, c.offset}));
  EXPECT_EQ((std::vector<VkDeviceSize>{100, 200, 300}), (std::vector<VkDeviceSize>{a.length, b.length, c.length}));
  EXPECT_EQ(4 * MiB, a.buffer->info().size);

  const VexaBufferSlice empty = staging.alloc(0);
  EXPECT_EQ(1024u, empty.offset);
  EXPECT_EQ(0u, empty.length);
  EXPECT_EQ(1024u, staging.offset());

  // Vertex slices are bound straight from the staging buffer.
  EXPECT_TRUE(a.buffer->info().usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  EXPECT_NE(nullptr, a.buffer->mapAddress());
  EXPECT_EQ(std::string("Staging buffer ("), std::string(a.buffer->getDebugName()).substr(0, 16));
}

TEST_F(StagingBufferTest, HalfAChunkFitsAndAnythingLargerGetsItsOwnBuffer) {
  VexaStagingBuffer<VexaDevice> staging(deviceRef(), 4 * MiB);
  const VexaBufferSlice first = staging.alloc(64);
  const VexaBufferSlice half = staging.alloc(2 * MiB);
  EXPECT_EQ(first.buffer, half.buffer);
  EXPECT_EQ(256u, half.offset);

  const VexaBufferSlice large = staging.alloc(2 * MiB + 1);
  EXPECT_NE(first.buffer, large.buffer);
  EXPECT_EQ(0u, large.offset);
  EXPECT_EQ(2 * MiB + 1, large.length);
  EXPECT_EQ(2 * MiB + 1, large.buffer->info().size);
  EXPECT_EQ(first.buffer, staging.currentBuffer());
  EXPECT_EQ(2 * MiB + 256, staging.offset());

  // What no longer fits starts a new chunk, however much room is left.
  const VexaBufferSlice next = staging.alloc(2 * MiB);
  EXPECT_NE(first.buffer, next.buffer);
  EXPECT_EQ(0u, next.offset);
}

// Slices take their references in batches: the staging buffer gives back
// what it did not hand out when it moves on, so a full buffer lives exactly
// as long as its slices.
TEST_F(StagingBufferTest, AFullBufferIsHeldByItsSlicesAlone) {
  VexaStagingBuffer<VexaDevice> staging(deviceRef(), 4 * MiB);
  VexaBufferSlice a = staging.alloc(100);
  VexaBufferSlice b = staging.alloc(100);
  const Rc<VexaBuffer> first = a.buffer;
  staging.alloc(2 * MiB);
  EXPECT_NE(first, staging.alloc(2 * MiB).buffer);
  EXPECT_EQ(3u, first->useCounter());
  a = {};
  b = {};
  EXPECT_EQ(1u, first->useCounter());
}

// The fault the 32-bit rounding had: a request near 4 GiB wrapped to a
// tiny aligned size and came back as a short slice of the current chunk.
class HugeRequestDevice final : public RcObject {
public:
  explicit HugeRequestDevice(VexaDevice& real) : m_real(real) {}

  Rc<VexaBuffer> createBuffer(const VexaBufferCreateInfo& info, VkMemoryPropertyFlags flags) {
    requested.push_back(info.size);
    VexaBufferCreateInfo small = info;
    small.size = std::min<VkDeviceSize>(info.size, 4 * MiB);
    return m_real.createBuffer(small, flags);
  }

  std::vector<VkDeviceSize> requested;

private:
  VexaDevice& m_real;
};

TEST_F(StagingBufferTest, ARequestNearFourGibibytesIsNeverAWrappedShortSlice) {
  Rc<HugeRequestDevice> huge = new HugeRequestDevice(device());
  VexaStagingBuffer<HugeRequestDevice> staging(huge, 4 * MiB);
  staging.alloc(100);
  const VkDeviceSize size = 4294967041ull;
  const VexaBufferSlice slice = staging.alloc(size);
  EXPECT_EQ((std::vector<VkDeviceSize>{4 * MiB, size}), huge->requested);
  EXPECT_EQ(0u, slice.offset);
  EXPECT_EQ(size, slice.length);
  EXPECT_EQ(256u, staging.offset());
}

}  // namespace
}  // namespace vexa
