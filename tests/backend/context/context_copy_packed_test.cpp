// Packed element boxes copied between buffer layouts on lavapipe, compared
// with a copy done on the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "context_fixture.h"

namespace vexa::test {
namespace {

// Each test fills a host-visible source with a byte pattern, runs the context's packed copy on the
// device, repeats the same move with a plain CPU loop and compares the destination byte for byte.
// Recorded commands show which path the copy took: compute dispatches through texel-buffer views,
// or buffer copies. The recorder is cleared just before the copy so that setup does not count, and
// mapped results are read only after a flush. The fixture with lowered limits also captures each
// buffer view created, to check its start and length.
constexpr VkMemoryPropertyFlags HostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Transfer source is needed where the copy reads its source with vkCmdCopyBuffer2 instead of
// through a view. Transfer destination is left out; copyAndCompare adds it for copies that go by
// transfer.
constexpr VkBufferUsageFlags TexelBuffers =
    VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT;

// A box of elements in a packed layout: offset and layout size in elements.
struct PackedSide {
  // In bytes, unlike the two fields below, and not necessarily a multiple of the element size.
  VkDeviceSize byteOffset;
  VkOffset3D offset;
  VkExtent3D size;
};

// The two memory ranges must not overlap. For a copy within one buffer, pass a saved snapshot as
// the source, so that the result is as if the whole box had been read before anything was written.
void copyOnCpu(uint8_t* dst, const PackedSide& d, const uint8_t* src, const PackedSide& s, VkExtent3D extent,
               uint32_t element) {
  for (uint32_t z = 0; z < extent.depth; z++) {
    for (uint32_t y = 0; y < extent.height; y++) {
      for (uint32_t x = 0; x < extent.width; x++) {
        // With 4-byte elements, byteOffset 12, offset (5, 1, 0) and size (128, 4, 2), the box's
        // first element lies at 12 + 4 * (5 + 128 * 1) = 544.
        const auto index = [&](const PackedSide& side) {
          return side.byteOffset + element * (x + side.offset.x +
                                              side.size.width * (y + side.offset.y + side.size.height * (z + side.offset.z)));
        };
        std::memcpy(dst + index(d), src + index(s), element);
      }
    }
  }
}

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0 and byte 256 is 1, so a
// row fetched a multiple of 256 bytes away still shows up.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++)
    bytes[i] = uint8_t(i * 7 + i / 251);
  return bytes;
}

// The parameter is the element size in bytes.
class ContextPackedCopy : public ContextTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(ContextPackedCopy, MovesTheBoxBetweenLayouts) {
  const uint32_t element = GetParam();
  const PackedSide src = {element * 3, {5, 1, 0}, {128, 4, 2}};
  const PackedSide dst = {0, {0, 0, 0}, {100, 3, 2}};
  const VkExtent3D extent = {100, 3, 2};
  // The whole layout, 1024 elements after the offset. The last one read is (104, 3, 1), element
  // 104 + 128 * (3 + 4) = 1000.
  const size_t srcBytes = src.byteOffset + element * 128 * 4 * 2;
  const size_t dstBytes = element * 100 * 3 * 2;
  Rc<VexaBuffer> srcBuffer = makeBuffer(srcBytes, TexelBuffers, HostVisible, "Source");
  Rc<VexaBuffer> dstBuffer = makeBuffer(dstBytes, TexelBuffers, HostVisible, "Destination");
  const std::vector<uint8_t> source = pattern(srcBytes);
  std::memcpy(srcBuffer->mapAddress(), source.data(), srcBytes);
  std::memset(dstBuffer->mapAddress(), 0, dstBytes);

  recorder().clear();
  context().copyPackedBufferImage(dstBuffer, dst.byteOffset, dst.offset, dst.size, srcBuffer, src.byteOffset,
                                  src.offset, src.size, extent, element);
  // (100, 3, 2) elements in groups of 64.
  ASSERT_EQ(1u, recorder().count("vkCmdDispatch"));
  // A row of 100 needs two groups, the second partly filled; rows and slices take one group each,
  // which gives 12.
  EXPECT_EQ(2u * 3u * 2u, recorder().named("vkCmdDispatch")[0].count);
  EXPECT_EQ(0u, recorder().count("vkCmdCopyBuffer2"));
  flush();

  std::vector<uint8_t> expected(dstBytes, 0);
  copyOnCpu(expected.data(), dst, source.data(), src, extent, element);
  EXPECT_EQ(0, std::memcmp(expected.data(), dstBuffer->mapAddress(), dstBytes));
}

// Size 12 has a test of its own below, as its format is optional.
INSTANTIATE_TEST_SUITE_P(ElementSizes, ContextPackedCopy, testing::Values(1u, 2u, 4u, 8u, 16u));

TEST_F(ContextTest, PackedCopyWithinOneBufferReadsACopyOfOverlappingSource) {
  constexpr uint32_t Element = 4;
  const PackedSide src = {0, {0, 0, 0}, {128, 4, 2}};
  // Source element 64 is also the first destination element. Copied in place and in order, it
  // would be overwritten by element 0 before being read for destination element 128.
  const PackedSide dst = {Element * 64, {0, 0, 0}, {100, 3, 2}};
  const VkExtent3D extent = {100, 3, 2};
  const size_t bytes = Element * 128 * 4 * 2;
  Rc<VexaBuffer> buffer = makeBuffer(bytes, TexelBuffers, HostVisible, "Shared");
  const std::vector<uint8_t> before = pattern(bytes);
  std::memcpy(buffer->mapAddress(), before.data(), bytes);

  recorder().clear();
  context().copyPackedBufferImage(buffer, dst.byteOffset, dst.offset, dst.size, buffer, src.byteOffset, src.offset,
                                  src.size, extent, Element);
  // The one buffer copy sets the source aside before the box is written.
  EXPECT_EQ(1u, recorder().count("vkCmdCopyBuffer2"));
  flush();

  // Starts from the old contents, not zeroes, so elements 0 to 63 and those from 664 on must come
  // through unchanged.
  std::vector<uint8_t> expected = before;
  copyOnCpu(expected.data(), dst, before.data(), src, extent, Element);
  EXPECT_EQ(0, std::memcmp(expected.data(), buffer->mapAddress(), bytes));
}

// Three-component texel buffers are optional: twelve-byte elements move
// where the device has both kinds of them, and are refused elsewhere.
TEST_F(ContextTest, PackedCopyOfTwelveByteElementsFollowsTheFormatFeatures) {
  constexpr VkFormatFeatureFlags2 Both =
      VK_FORMAT_FEATURE_2_UNIFORM_TEXEL_BUFFER_BIT | VK_FORMAT_FEATURE_2_STORAGE_TEXEL_BUFFER_BIT;
  const bool supported =
      (device().adapter()->getFormatFeatures(VK_FORMAT_R32G32B32_UINT).buffer & Both) == Both;
  expectErrors("VexaContext: copyPackedBufferImage: Element size 12 needs VK_FORMAT_R32G32B32_UINT texel buffers");
  const PackedSide src = {0, {1, 0, 0}, {8, 2, 1}};
  const PackedSide dst = {0, {0, 0, 0}, {6, 2, 1}};
  Rc<VexaBuffer> srcBuffer = makeBuffer(12 * 16, TexelBuffers, HostVisible);
  Rc<VexaBuffer> dstBuffer = makeBuffer(12 * 12, TexelBuffers, HostVisible);
  const std::vector<uint8_t> source = pattern(12 * 16);
  std::memcpy(srcBuffer->mapAddress(), source.data(), source.size());
  std::memset(dstBuffer->mapAddress(), 0, 12 * 12);

  recorder().clear();
  context().copyPackedBufferImage(dstBuffer, 0, dst.offset, dst.size, srcBuffer, 0, src.offset, src.size, {6, 2, 1},
                                  12);
  EXPECT_EQ(supported ? 1u : 0u, recorder().count("vkCmdDispatch"));
  flush();
  // Where the size is refused, this stays zero and the comparison checks that the destination was
  // not touched.
  std::vector<uint8_t> expected(12 * 12, 0);
  if (supported)
    copyOnCpu(expected.data(), dst, source.data(), src, {6, 2, 1}, 12);
  EXPECT_EQ(0, std::memcmp(expected.data(), dstBuffer->mapAddress(), expected.size()));
}

// A device with small texel-buffer limits, as far as the context knows:
// every view starts at a multiple of 64 bytes (or lavapipe's own, if
// larger) and holds at most 128 elements, so copies are split into boxes
// whose views fit, or go row by row through transfers where no allowed
// view start lines up.
class ContextPackedCopySmallLimits : public ContextTest {
protected:
  static constexpr uint32_t MaxElements = 128;

  void adjustDevice() override {
    auto& limits = const_cast<VexaDeviceProperties&>(device().properties()).core.properties.limits;
    // Taking the larger value keeps view offsets valid for the real device too.
    m_alignment = std::max<VkDeviceSize>(64, limits.minTexelBufferOffsetAlignment);
    limits.minTexelBufferOffsetAlignment = m_alignment;
    limits.maxTexelBufferElements = MaxElements;
    spy().onCall<&F::vkCreateBufferView>(
        [this](VkDevice, const VkBufferViewCreateInfo* info, const VkAllocationCallbacks*, VkBufferView*) {
          m_views.push_back(*info);
        });
  }

  // The callback set in adjustDevice holds this fixture, so an empty one replaces it before the
  // base class tears down.
  void TearDown() override {
    spy().onCall<&F::vkCreateBufferView>(
        [](VkDevice, const VkBufferViewCreateInfo*, const VkAllocationCallbacks*, VkBufferView*) {});
    ContextTest::TearDown();
  }

  // Copies between two fresh buffers and compares with the CPU's copy.
  void copyAndCompare(const PackedSide& src, const PackedSide& dst, VkExtent3D extent, uint32_t element) {
    const size_t srcBytes = src.byteOffset + element * src.size.width * src.size.height * src.size.depth;
    const size_t dstBytes = dst.byteOffset + element * dst.size.width * dst.size.height * dst.size.depth;
    Rc<VexaBuffer> srcBuffer = makeBuffer(srcBytes, TexelBuffers, HostVisible, "Source");
    Rc<VexaBuffer> dstBuffer =
        makeBuffer(dstBytes, TexelBuffers | VK_BUFFER_USAGE_TRANSFER_DST_BIT, HostVisible, "Destination");
    const std::vector<uint8_t> source = pattern(srcBytes);
    std::memcpy(srcBuffer->mapAddress(), source.data(), srcBytes);
    std::memset(dstBuffer->mapAddress(), 0, dstBytes);

    recorder().clear();
    m_views.clear();
    context().copyPackedBufferImage(dstBuffer, dst.byteOffset, dst.offset, dst.size, srcBuffer, src.byteOffset,
                                    src.offset, src.size, extent, element);
    flush();
    std::vector<uint8_t> expected(dstBytes, 0);
    copyOnCpu(expected.data(), dst, source.data(), src, extent, element);
    EXPECT_EQ(0, std::memcmp(expected.data(), dstBuffer->mapAddress(), dstBytes));
    // This passes when no view was made, so callers check m_views for emptiness themselves. The
    // modulo relies on adjustDevice having set m_alignment.
    for (const VkBufferViewCreateInfo& view : m_views) {
      EXPECT_EQ(0u, view.offset % m_alignment);
      EXPECT_LE(view.range / element, MaxElements);
    }
  }

  VkDeviceSize m_alignment = 0;
  std::vector<VkBufferViewCreateInfo> m_views;
};

TEST_F(ContextPackedCopySmallLimits, SplitsTheBoxIntoViewsThatFit) {
  for (uint32_t element : {1u, 4u, 16u}) {
    SCOPED_TRACE(element);
    // Two rows of 100 elements are longer than a view: each of the six
    // rows gets its own, and a row whose view starts many elements early
    // is split again.
    copyAndCompare({element * 3, {5, 1, 0}, {128, 4, 2}}, {0, {0, 0, 0}, {100, 3, 2}}, {100, 3, 2}, element);
    // At an alignment of 64, the second one-byte destination row starts at byte 100, so its view
    // starts at 64 and would need 36 + 100 = 136 elements, more than 128. With 4-byte elements a
    // view starts at most 12 elements early, and 112 still fit.
    if (element == 1)
      EXPECT_GE(recorder().count("vkCmdDispatch"), 6u);
    else
      EXPECT_EQ(6u, recorder().count("vkCmdDispatch"));
    EXPECT_EQ(0u, recorder().count("vkCmdCopyBuffer2"));
    EXPECT_FALSE(m_views.empty());
  }
}

TEST_F(ContextPackedCopySmallLimits, MisalignedElementsGoRowByRowThroughTransfers) {
  // Four-byte elements two bytes past an allowed start.
  copyAndCompare({2, {1, 0, 0}, {16, 3, 2}}, {0, {0, 0, 0}, {8, 3, 2}}, {8, 3, 2}, 4);
  EXPECT_EQ(0u, recorder().count("vkCmdDispatch"));
  // Three rows in each of two slices, one command per row. Source rows start 2 bytes past a
  // multiple of 4, which no whole element index from a 64-byte boundary can reach.
  EXPECT_EQ(6u, recorder().count("vkCmdCopyBuffer2"));
  EXPECT_TRUE(m_views.empty());
}

TEST_F(ContextTest, PackedCopyRefusesOtherElementSizes) {
  expectErrors("VexaContext: copyPackedBufferImage: Unsupported element size ");
  Rc<VexaBuffer> buffer = makeBuffer(4096, TexelBuffers, HostVisible);
  recorder().clear();
  // The last size is 4294967300, which would pass as 4 if cut to 32 bits.
  for (VkDeviceSize size : {VkDeviceSize(3), VkDeviceSize(24), (VkDeviceSize(1) << 32) | 4})
    context().copyPackedBufferImage(buffer, 0, {}, {8, 1, 1}, buffer, 2048, {}, {8, 1, 1}, {8, 1, 1}, size);
  EXPECT_EQ(0u, recorder().count("vkCmdDispatch"));
  EXPECT_EQ(1u, m_log.count("err:   VexaContext: copyPackedBufferImage: Unsupported element size 3\n"));
  EXPECT_EQ(1u, m_log.count("err:   VexaContext: copyPackedBufferImage: Unsupported element size 24\n"));
  EXPECT_EQ(1u, m_log.count("err:   VexaContext: copyPackedBufferImage: Unsupported element size 4294967300\n"));
}

}  // namespace
}  // namespace vexa::test
