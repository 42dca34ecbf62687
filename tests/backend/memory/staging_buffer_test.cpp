#include "backend/memory/staging_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "backend/memory/resource_fixture.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

constexpr VkDeviceSize MiB = 1 << 20;

// Records the size of every buffer asked for; one above 4 MiB is made at
// 4 MiB, so that a request near 4 GiB can be followed.
class RecordingDevice final : public RcObject {
public:
  explicit RecordingDevice(VexaDevice& real) : m_real(real) {}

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
// what it did not hand out when it moves on, so a full buffer is held by
// its slices and by the one reference that keeps it as the spare.
TEST_F(StagingBufferTest, AFullBufferIsHeldByItsSlicesAndAsTheSpare) {
  VexaStagingBuffer<VexaDevice> staging(deviceRef(), 4 * MiB);
  VexaBufferSlice a = staging.alloc(100);
  VexaBufferSlice b = staging.alloc(100);
  const Rc<VexaBuffer> first = a.buffer;
  staging.alloc(2 * MiB);
  EXPECT_NE(first, staging.alloc(2 * MiB).buffer);
  EXPECT_EQ(4u, first->useCounter());
  a = {};
  b = {};
  EXPECT_EQ(2u, first->useCounter());
}

// What may still hold the last full buffer when the current one fills: a
// slice not yet drawn from, or a command list the GPU has not finished.
enum class SpareHolder { Nothing, Slice, GpuRead };

struct SpareCase {
  const char* name;
  SpareHolder holder;
  // The next lap writes the spare again rather than a new buffer.
  bool reused;
};

class StagingSpareTest : public StagingBufferTest, public testing::WithParamInterface<SpareCase> {};

// A game drawing a few triangles a frame fills a buffer in minutes, long
// after the GPU read it; each lap in a new buffer wrote memory the process
// had not touched, and its resident size grew by up to a buffer a lap. Once
// nothing holds the full buffer the lap after next writes it again; while
// anything does, its data stays as written.
TEST_P(StagingSpareTest, TheLapAfterNextWritesTheFirstBufferOnlyOnceNothingHoldsIt) {
  VexaStagingBuffer<VexaDevice> staging(deviceRef(), 4 * MiB);
  VexaBufferSlice held = staging.alloc(2 * MiB);
  VexaBuffer* const first = held.buffer.ptr();
  const uint64_t firstCookie = first->cookie();
  auto* const written = static_cast<uint8_t*>(first->mapAddress());
  std::memset(written, 0x5A, held.length);
  staging.alloc(2 * MiB);
  const VexaBufferSlice second = staging.alloc(2 * MiB);
  EXPECT_NE(firstCookie, second.buffer->cookie());
  if (GetParam().holder == SpareHolder::GpuRead)
    first->acquire(VexaAccess::Read);
  if (GetParam().holder != SpareHolder::Slice)
    held = {};

  staging.alloc(2 * MiB);
  const VexaBufferSlice third = staging.alloc(2 * MiB);
  EXPECT_EQ(0u, third.offset);
  EXPECT_EQ(GetParam().reused, third.buffer->cookie() == firstCookie);
  EXPECT_NE(second.buffer, third.buffer);
  if (!GetParam().reused) {
    EXPECT_EQ(std::vector<uint8_t>(held.length, 0x5A), std::vector<uint8_t>(written, written + held.length));
  }
  if (GetParam().holder == SpareHolder::GpuRead) {
    // The read use is the last hold; a reference deletes the buffer with it.
    const Rc<VexaBuffer> last = first;
    first->release(VexaAccess::Read);
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, StagingSpareTest,
                         testing::Values(SpareCase{"Nothing", SpareHolder::Nothing, true},
                                         SpareCase{"Slice", SpareHolder::Slice, false},
                                         SpareCase{"GpuRead", SpareHolder::GpuRead, false}),
                         [](const testing::TestParamInfo<SpareCase>& info) { return info.param.name; });

// Laps that each end after the GPU finished the one before: both buffers
// are made at the first upload, and however many laps follow, the uploads
// go round the two.
TEST_F(StagingBufferTest, LapsWhoseReadersFinishedGoRoundTheTwoBuffersOfTheFirstUpload) {
  Rc<RecordingDevice> recording = new RecordingDevice(device());
  VexaStagingBuffer<RecordingDevice> staging(recording, 4 * MiB);
  staging.alloc(100);
  EXPECT_EQ((std::vector<VkDeviceSize>{4 * MiB, 4 * MiB}), recording->requested);
  std::set<uint64_t> buffers;
  for (int lap = 0; lap < 16; lap++) {
    for (int draw = 0; draw < 2; draw++)
      buffers.insert(staging.alloc(2 * MiB).buffer->cookie());
  }
  EXPECT_EQ(2u, buffers.size());
  EXPECT_EQ(2u, recording->requested.size());
}

// The fault the 32-bit rounding had: a request near 4 GiB wrapped to a
// tiny aligned size and came back as a short slice of the current chunk.
TEST_F(StagingBufferTest, ARequestNearFourGibibytesIsNeverAWrappedShortSlice) {
  Rc<RecordingDevice> huge = new RecordingDevice(device());
  VexaStagingBuffer<RecordingDevice> staging(huge, 4 * MiB);
  staging.alloc(100);
  const VkDeviceSize size = 4294967041ull;
  const VexaBufferSlice slice = staging.alloc(size);
  // The chunk buffer and its spare, then the request's own.
  EXPECT_EQ((std::vector<VkDeviceSize>{4 * MiB, 4 * MiB, size}), huge->requested);
  EXPECT_EQ(0u, slice.offset);
  EXPECT_EQ(size, slice.length);
  EXPECT_EQ(256u, staging.offset());
}

}  // namespace
}  // namespace vexa
