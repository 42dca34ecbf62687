/*
 * Drives MappedSysmemAllocator over real Win32 file mappings, with a platform class in between
 * that records calls and can refuse them. An allocation is an index that goes through alloc, map,
 * unmap and free in that order. File mappings are made in alloc, and views of them only in map.
 * The tests follow the committed, allocated and mapped byte counters along that path, including
 * after refused calls.
 */
#include "backend/memory/mapped_sysmem_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "util/error.h"

namespace vexa {
namespace {

// Unsigned 32-bit, so 300 * MiB (314,572,800) and the 556 MiB total still fit.
constexpr uint32_t MiB = 1u << 20;
constexpr uint32_t NoIndex = MappedSysmemAllocator::InvalidIndex;

// The real Win32 calls, recorded, and refused on request.
class WatchedPlatform : public MappedSysmemPlatform {
public:
  struct View {
    uint64_t offset;
    size_t size;
  };

  HANDLE createFileMapping(uint32_t size) override {
    // Refused before being recorded, so the list holds only sizes that were passed on to Win32.
    if (refuseMappings)
      return nullptr;
    mappings.push_back(size);
    return MappedSysmemPlatform::createFileMapping(size);
  }

  void* mapView(HANDLE mapping, uint64_t offset, size_t size) override {
    if (refuseViews)
      return nullptr;
    views.push_back({offset, size});
    return MappedSysmemPlatform::mapView(mapping, offset, size);
  }

  void unmapView(void* address) override {
    unmaps++;
    MappedSysmemPlatform::unmapView(address);
  }

  bool refuseMappings = false;
  bool refuseViews = false;
  std::vector<uint32_t> mappings;
  std::vector<View> views;
  uint32_t unmaps = 0;
};

class MappedSysmemAllocatorTest : public testing::Test {
protected:
  // Declared before the allocator, which is given its address, so that it is built first and
  // destroyed last.
  WatchedPlatform m_platform;
  MappedSysmemAllocator m_allocator{&m_platform};
};

TEST_F(MappedSysmemAllocatorTest, SmallAllocationsShareAChunkAndAWindowView) {
  const uint32_t a = m_allocator.alloc(100);
  const uint32_t b = m_allocator.alloc(100);
  ASSERT_NE(NoIndex, a);
  ASSERT_NE(NoIndex, b);
  EXPECT_EQ(std::vector<uint32_t>{16 * MiB}, m_platform.mappings);
  EXPECT_EQ(16u * MiB, m_allocator.committedBytes());
  // Counts the bytes asked for, not the rounded ranges or the 16 MiB chunk behind them.
  EXPECT_EQ(200u, m_allocator.allocatedBytes());

  auto* pa = static_cast<char*>(m_allocator.map(a));
  auto* pb = static_cast<char*>(m_allocator.map(b));
  ASSERT_TRUE(pa && pb);
  // A 100-byte request takes up 256 bytes, so the second one starts 256 bytes after the first.
  EXPECT_EQ(256, pb - pa);
  EXPECT_EQ(1u, m_platform.views.size());
  EXPECT_EQ(200u, m_allocator.mappedBytes());
  // Mapping again hands out the same address and needs its own unmap.
  EXPECT_EQ(pa, m_allocator.map(a));
  m_allocator.unmap(a);
  m_allocator.unmap(a);
  // Both mappings of the first allocation are gone, but the second still uses the shared view.
  EXPECT_EQ(0u, m_platform.unmaps);
  // Would fault if the view had been taken away too early.
  std::memcpy(pb, "still mapped", 13);
  m_allocator.unmap(b);
  EXPECT_EQ(1u, m_platform.unmaps);
  EXPECT_EQ(0u, m_allocator.mappedBytes());

  m_allocator.free(a);
  m_allocator.free(b);
  EXPECT_EQ(0u, m_allocator.committedBytes());
  EXPECT_EQ(0u, m_allocator.allocatedBytes());
}

TEST_F(MappedSysmemAllocatorTest, SizeChoosesChunkOrSectionOfItsOwn) {
  const uint32_t whole = m_allocator.alloc(256 * MiB);
  EXPECT_EQ(std::vector<uint32_t>{256 * MiB}, m_platform.mappings);
  const uint32_t own = m_allocator.alloc(300 * MiB);
  // 256 MiB still fits a chunk, while 300 MiB gets a file mapping of exactly its own size.
  EXPECT_EQ((std::vector<uint32_t>{256 * MiB, 300 * MiB}), m_platform.mappings);
  EXPECT_EQ(556u * MiB, m_allocator.committedBytes());

  auto* bytes = static_cast<uint8_t*>(m_allocator.map(own));
  ASSERT_NE(nullptr, bytes);
  bytes[0] = 1;
  // Touching the last byte as well shows that the view covers the whole range.
  bytes[300 * MiB - 1] = 2;
  m_allocator.unmap(own);
  m_allocator.free(own);
  EXPECT_EQ(256u * MiB, m_allocator.committedBytes());
  m_allocator.free(whole);
  EXPECT_EQ(0u, m_allocator.committedBytes());
}

TEST_F(MappedSysmemAllocatorTest, RangeAcrossWindowsGetsAViewOfItsOwn) {
  const uint32_t g = MappedSysmemAllocator::granularity();
  const uint32_t first = m_allocator.alloc(40000);
  // One byte more than a window, so no single window can hold it wherever it starts.
  const uint32_t across = m_allocator.alloc(g + 1);
  ASSERT_NE(nullptr, m_allocator.map(first));
  auto* address = static_cast<char*>(m_allocator.map(across));
  ASSERT_NE(nullptr, address);
  ASSERT_EQ(2u, m_platform.views.size());
  // The page allocator put it on the next 64 KiB page, which starts a window.
  EXPECT_EQ(g, m_platform.views[1].offset);
  // The g + 1 bytes are rounded up to two whole windows.
  EXPECT_EQ(2u * g, m_platform.views[1].size);
  std::memset(address, 0x5a, g + 1);
  m_allocator.unmap(across);
  m_allocator.unmap(first);
  EXPECT_EQ(2u, m_platform.unmaps);
}

TEST_F(MappedSysmemAllocatorTest, FreedIndicesAndChunksAreReused) {
  const uint32_t a = m_allocator.alloc(100);
  const uint32_t b = m_allocator.alloc(100);
  const uint32_t c = m_allocator.alloc(100);
  m_allocator.free(a);
  m_allocator.free(c);
  // The index freed last is handed out first: c, then a. The live b keeps the chunk, so no new
  // mapping is needed.
  EXPECT_EQ(c, m_allocator.alloc(100));
  EXPECT_EQ(a, m_allocator.alloc(100));
  EXPECT_EQ(1u, m_platform.mappings.size());

  for (uint32_t index : {a, b, c})
    m_allocator.free(index);
  EXPECT_EQ(0u, m_allocator.committedBytes());
  // The chunk went with its last allocation; the next one makes a new one.
  EXPECT_NE(NoIndex, m_allocator.alloc(100));
  EXPECT_EQ(2u, m_platform.mappings.size());
}

TEST_F(MappedSysmemAllocatorTest, FailuresLeaveNothingBehind) {
  // A zero size is answered with the invalid index, not with an exception.
  EXPECT_EQ(NoIndex, m_allocator.alloc(0));

  m_platform.refuseMappings = true;
  // One size takes the chunk path and the other a section of its own; both must undo their
  // bookkeeping.
  for (uint32_t size : {100u, 300 * MiB}) {
    try {
      m_allocator.alloc(size);
      ADD_FAILURE() << "no exception for " << size;
    } catch (const VexaError& e) {
      EXPECT_EQ("Failed to create file mapping.", e.message());
    }
  }
  EXPECT_EQ(0u, m_allocator.committedBytes());
  EXPECT_EQ(0u, m_allocator.allocatedBytes());

  m_platform.refuseMappings = false;
  const uint32_t index = m_allocator.alloc(100);
  // The index and the chunk slot of the failed calls were given back.
  EXPECT_EQ(0u, index);
  EXPECT_EQ(16u * MiB, m_allocator.committedBytes());

  m_platform.refuseViews = true;
  // A refused view gives null, not an exception, and leaves no mapping counted, so the same index
  // can be mapped later.
  EXPECT_EQ(nullptr, m_allocator.map(index));
  EXPECT_EQ(0u, m_allocator.mappedBytes());
  m_platform.refuseViews = false;
  ASSERT_NE(nullptr, m_allocator.map(index));
  m_allocator.unmap(index);
  EXPECT_EQ(1u, m_platform.unmaps);
  EXPECT_EQ(0u, m_allocator.mappedBytes());
  m_allocator.free(index);
}

TEST_F(MappedSysmemAllocatorTest, IndicesOutsideTheTableThrow) {
  EXPECT_THROW(m_allocator.map(3), std::out_of_range);
  EXPECT_THROW(m_allocator.unmap(3), std::out_of_range);
  EXPECT_THROW(m_allocator.free(3), std::out_of_range);
}

#ifndef NDEBUG
// The check is an assert, so the test exists only in builds without NDEBUG. The statement runs in
// a child process, whose death leaves this one running.
TEST(MappedSysmemAllocatorDeathTest, FreeingAMappedAllocationIsCaught) {
  EXPECT_DEATH(
      {
        MappedSysmemAllocator allocator;
        const uint32_t index = allocator.alloc(100);
        allocator.map(index);
        allocator.free(index);
      },
      "free of a mapped allocation");
}
#endif

}  // namespace
}  // namespace vexa
