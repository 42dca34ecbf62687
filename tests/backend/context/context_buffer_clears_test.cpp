// Buffer clears and initialisation read back from host-visible buffers,
// and copies whose source only holds a pending clear.

#include <array>
#include <cstring>
#include <vector>

#include "context_fixture.h"

namespace vexa::test {
namespace {

// None of the bytes written by the clears in these tests equals 0xAB, so a byte that still holds
// it has not been written.
constexpr uint8_t Untouched = 0xAB;

class ContextBufferClearTest : public ContextTest {
protected:
  // The memory is mapped and coherent, so the tests can compare bytes through the mapping after
  // flush() without invalidating it. The fill happens on the CPU before any clear is recorded.
  Rc<VexaBuffer> makeHostBuffer(VkDeviceSize size) {
    Rc<VexaBuffer> buffer = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    std::memset(buffer->mapAddress(), Untouched, size);
    return buffer;
  }

  static const uint8_t* bytesOf(const VexaBuffer& buffer) { return static_cast<const uint8_t*>(buffer.mapAddress()); }
};

// One clear length in bytes, and the single Vulkan command expected to carry it out.
struct ClearCase {
  VkDeviceSize length;
  const char* command;
};

class ContextClearBufferTest : public ContextBufferClearTest, public testing::WithParamInterface<ClearCase> {};

TEST_P(ContextClearBufferTest, WritesTheSliceAndNothingBeyond) {
  const ClearCase& c = GetParam();
  Rc<VexaBuffer> buffer = makeHostBuffer(32);
  recorder().clear();
  // Starting at byte 8 leaves guard bytes in front of the slice. Length 4 must change bytes 8 to
  // 11 only, while length 24 runs exactly to the end of the 32-byte buffer.
  context().clearBuffer({buffer, 8, c.length}, 0x11223344u);
  EXPECT_EQ(1u, recorder().count(c.command)) << recorder().summary();
  flush();
  const uint8_t* bytes = bytesOf(*buffer);
  // 0x11223344 as it lies in memory, lowest byte first. Indexing it with i % 4 works because the
  // slice starts at a multiple of 4.
  const uint8_t word[4] = {0x44, 0x33, 0x22, 0x11};
  for (uint32_t i = 0; i < 32; i++) {
    const bool inside = i >= 8 && i < 8 + c.length;
    EXPECT_EQ(inside ? word[i % 4] : Untouched, bytes[i]) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ContextClearBufferTest,
                         testing::Values(ClearCase{4, "vkCmdUpdateBuffer"}, ClearCase{8, "vkCmdFillBuffer"},
                                         ClearCase{24, "vkCmdFillBuffer"}));

// Rounding 6 up to 8 would write two bytes past the slice; at the end of
// the buffer, past the buffer.
TEST_F(ContextBufferClearTest, AnUnalignedLengthIsRefused) {
  expectErrors("must be non-zero multiples of 4");
  Rc<VexaBuffer> buffer = makeHostBuffer(16);
  recorder().clear();
  // Offset 10 plus length 6 ends exactly at byte 16, so the slice fits the buffer and only its
  // alignment can be the reason for refusal. The clear value 0 differs from the fill, so a stray
  // write would show.
  context().clearBuffer({buffer, 10, 6}, 0);
  EXPECT_EQ(0u, recorder().count("vkCmdFillBuffer"));
  EXPECT_EQ(0u, recorder().count("vkCmdUpdateBuffer"));
  flush();
  for (uint32_t i = 0; i < 16; i++)
    EXPECT_EQ(Untouched, bytesOf(*buffer)[i]) << "byte " << i;
  EXPECT_EQ(1u, m_log.count("must be non-zero multiples of 4"));
}

// A buffer size with the number of fill and copy commands that initialising it should take.
struct InitCase {
  VkDeviceSize size;
  size_t fills;
  size_t copies;
};

class ContextInitBufferTest : public ContextBufferClearTest, public testing::WithParamInterface<InitCase> {};

TEST_P(ContextInitBufferTest, ZeroesTheWholeStorage) {
  const InitCase& c = GetParam();
  Rc<VexaBuffer> buffer = makeHostBuffer(c.size);
  recorder().clear();
  context().initBuffer(*buffer);
  size_t fills = 0;
  size_t copies = 0;
  for (const RecordedCommand& command : recorder().commands()) {
    // Only commands in the Upload command buffer are counted. A fill or copy recorded into another
    // one leaves the counts short and fails the test.
    if (command.kind != int32_t(VexaCmdBuffer::Upload))
      continue;
    fills += command.name == "vkCmdFillBuffer";
    copies += command.name == "vkCmdCopyBuffer2";
  }
  EXPECT_EQ(c.fills, fills) << recorder().summary();
  EXPECT_EQ(c.copies, copies) << recorder().summary();
  flush();
  const uint8_t* bytes = bytesOf(*buffer);
  // ASSERT stops at the first wrong byte. The largest case has 1,048,579 bytes, and EXPECT would
  // report each one that is wrong.
  for (VkDeviceSize i = 0; i < c.size; i++)
    ASSERT_EQ(0, bytes[i]) << "byte " << i;
}

// Small odd sizes are copied whole, whole words filled, and a large odd
// size is filled up to its last bytes, which are copied.
INSTANTIATE_TEST_SUITE_P(Sizes, ContextInitBufferTest,
                         testing::Values(InitCase{10, 0, 1}, InitCase{64, 1, 0},
                                         InitCase{(VkDeviceSize(1) << 20) + 3, 1, 1}));

TEST_F(ContextBufferClearTest, ACopyOfAPendingClearClearsTheDestination) {
  Rc<VexaImageView> source = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  Rc<VexaImageView> target = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  VexaAttachment attachment;
  attachment.view = source;
  // This clear is left pending, and the copy below depends on that: copyImageFromClear() has only
  // the clear value to work from, not written texels.
  context().clearRenderTarget(attachment, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(0, 1, 0, 1), 0);

  const VkImageSubresourceLayers layers = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // Part of the destination cannot be cleared whole.
  EXPECT_FALSE(context().copyImageFromClear(*target->image(), layers, {0, 0, 0}, *source->image(), layers,
                                            {0, 0, 0}, {8, 16, 1}));
  // The refused 8 x 16 copy must leave the pending clear in place, because the full 16 x 16 copy
  // that follows still relies on it.
  recorder().clear();
  EXPECT_TRUE(context().copyImageFromClear(*target->image(), layers, {0, 0, 0}, *source->image(), layers,
                                           {0, 0, 0}, {16, 16, 1}));
  const std::vector<uint8_t> pixels = readBack(*target->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  // The four bytes are packed with red on top, so opaque green reads 0x00FF00FF. Red is cast
  // before its shift by 24 because a promoted int could overflow there.
  for (size_t i = 0; i < pixels.size(); i += 4)
    ASSERT_EQ(0x00FF00FFu, uint32_t(pixels[i]) << 24 | pixels[i + 1] << 16 | pixels[i + 2] << 8 | pixels[i + 3])
        << "texel " << i / 4;
}

TEST_F(ContextBufferClearTest, ACopyOfWrittenContentsIsNotAClear) {
  Rc<VexaImageView> source = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  Rc<VexaImageView> target = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  const VkImageSubresourceLayers layers = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // The extent covers the whole image, which succeeds in the test above. The only difference is
  // that no clearRenderTarget() came first, so the result must be false.
  EXPECT_FALSE(context().copyImageFromClear(*target->image(), layers, {0, 0, 0}, *source->image(), layers,
                                            {0, 0, 0}, {16, 16, 1}));
}

}  // namespace
}  // namespace vexa::test
