/*
 * Checks how a batch turns single page binds into one vkQueueBindSparse call. Tests queue pages on
 * m_batch and submit them through a spied function table; a hook copies what the driver was given
 * into m_binds, and the tests compare that copy. Binds are kept apart by resource and by kind
 * (buffer, opaque image, image tile), and neighbours are merged where both resource and memory
 * continue. Submitting empties the batch, also when the driver call fails.
 */
#include "backend/memory/sparse_bind_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_fixture.h"
#include "sparse_bind_capture.h"
#include "support/log_watch.h"
#include "vulkan/vulkan_handle.h"

namespace vexa {
namespace {

using test::CapturedBind;
using test::captureBind;
using test::FakeDeviceFixture;
using test::LogWatch;

// The handles are plain numbers and refer to no real object; they only have to differ, and the
// failure log prints them in decimal.
const VkBuffer Buffer = handleFromValue<VkBuffer>(0x10);
const VkImage Image = handleFromValue<VkImage>(0x20);
const VkDeviceMemory Memory = handleFromValue<VkDeviceMemory>(0x30);
constexpr VkDeviceSize Page = 65536;

class SparseBindBatchTest : public FakeDeviceFixture {
protected:
  using F = VexaDeviceFunctions;

  // The hook is installed before any test body runs. It copies the bind at once because the
  // structures belong to the batch and are only valid during the call.
  SparseBindBatchTest() : m_spy(setup().vkd) {
    m_spy.wrap<&F::vkQueueBindSparse>();
    m_spy.onCall<&F::vkQueueBindSparse>([this](VkQueue, uint32_t count, const VkBindSparseInfo* infos, VkFence) {
      ASSERT_EQ(1u, count);
      m_binds.push_back(captureBind(infos[0]));
    });
    const F& vkd = *m_spy.functions();
    vkd.vkGetDeviceQueue(vkd.device(), 0, 0, &m_queue);
  }

  VkResult submit() { return m_batch.submit(*m_spy.functions(), m_queue); }

  // A null memory means unbind, and offset and size are then zero too, so an unbound page always
  // has the same slice.
  static VexaSparseMemorySlice slice(VkDeviceSize offset, VkDeviceMemory memory = Memory) {
    return {memory, memory ? offset : 0, memory ? Page : 0};
  }

  test::DeviceFunctionSpy m_spy;
  VkQueue m_queue = VK_NULL_HANDLE;
  VexaSparseBindBatch m_batch;
  std::vector<CapturedBind> m_binds;
};

TEST_F(SparseBindBatchTest, LaterBindOfAPageReplacesTheFirst) {
  m_batch.bindBufferPage({Buffer, Page, Page}, slice(0));
  // The same resource range as before with other memory. Only the memory offset differs, so
  // finding 5 pages and not 0 shows that the later bind won.
  m_batch.bindBufferPage({Buffer, Page, Page}, slice(5 * Page));
  ASSERT_EQ(VK_SUCCESS, submit());
  ASSERT_EQ(1u, m_binds.size());
  ASSERT_EQ(1u, m_binds[0].buffers.size());
  const std::vector<VkSparseMemoryBind>& binds = m_binds[0].buffers[0].second;
  ASSERT_EQ(1u, binds.size());
  EXPECT_EQ(5 * Page, binds[0].memoryOffset);
  // A batch with no semaphores chains nothing.
  EXPECT_FALSE(m_binds[0].timelineChained);
  // The batch empties itself.
  EXPECT_TRUE(m_batch.empty());
}

struct MergeCase {
  const char* name;
  // Memory offsets, in pages, of buffer pages 0..3; -1 unbinds.
  std::vector<int> memoryPages;
  // Expected binds: resource offset and size in pages.
  std::vector<std::pair<VkDeviceSize, VkDeviceSize>> binds;
};

class SparseBufferMergeTest : public SparseBindBatchTest, public testing::WithParamInterface<MergeCase> {};

// Two neighbouring pages merge only if their memory is adjacent in the same direction. For pages
// on memory 0, 1, 3, 4 the gap after 1 splits the result into two binds of two pages, at resource
// pages 0 and 2.
TEST_P(SparseBufferMergeTest, ConsecutivePagesOnConsecutiveMemoryMerge) {
  const MergeCase& c = GetParam();
  for (size_t i = 0; i < c.memoryPages.size(); i++)
    m_batch.bindBufferPage({Buffer, i * Page, Page},
                           c.memoryPages[i] < 0 ? slice(0, VK_NULL_HANDLE) : slice(c.memoryPages[i] * Page));
  ASSERT_EQ(VK_SUCCESS, submit());
  ASSERT_EQ(1u, m_binds.size());
  const std::vector<VkSparseMemoryBind>& binds = m_binds[0].buffers.at(0).second;
  ASSERT_EQ(c.binds.size(), binds.size());
  for (size_t i = 0; i < binds.size(); i++) {
    EXPECT_EQ(c.binds[i].first * Page, binds[i].resourceOffset) << i;
    EXPECT_EQ(c.binds[i].second * Page, binds[i].size) << i;
  }
}

// Unbound pages have no memory offset to compare, so four of them join into one bind. Reversed
// memory leaves four single binds, although the resource pages are consecutive.
INSTANTIATE_TEST_SUITE_P(Pages, SparseBufferMergeTest,
                         testing::Values(MergeCase{"Consecutive", {0, 1, 2, 3}, {{0, 4}}},
                                         MergeCase{"MemoryGap", {0, 1, 3, 4}, {{0, 2}, {2, 2}}},
                                         MergeCase{"Unbinds", {-1, -1, -1, -1}, {{0, 4}}},
                                         MergeCase{"Reversed", {3, 2, 1, 0}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SparseBindBatchTest, TilesOfABlockBecomeOneBind) {
  const VkImageSubresource colour = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
  uint32_t tile = 0;
  for (int32_t y = 0; y < 2; y++) {
    // Tiles are queued row by row on memory pages 0 to 3. Each row joins to 128 x 64 texels, and
    // the two rows join to one 128 x 128 bind starting at memory offset 0.
    for (int32_t x = 0; x < 2; x++)
      m_batch.bindImagePage({Image, colour, {x * 64, y * 64, 0}, {64, 64, 1}}, slice(tile++ * Page));
  }
  // Another layer stays apart.
  m_batch.bindImagePage({Image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1}, {0, 0, 0}, {64, 64, 1}}, slice(4 * Page));
  ASSERT_EQ(VK_SUCCESS, submit());
  ASSERT_EQ(1u, m_binds[0].images.size());
  const std::vector<VkSparseImageMemoryBind>& binds = m_binds[0].images[0].second;
  ASSERT_EQ(2u, binds.size());
  EXPECT_EQ(128u, binds[0].extent.width);
  EXPECT_EQ(128u, binds[0].extent.height);
  EXPECT_EQ(0u, binds[0].memoryOffset);
  EXPECT_EQ(1u, binds[1].subresource.arrayLayer);
}

// The two ranges adjoin in both resource and memory, so only the differing flags keep them from
// merging.
TEST_F(SparseBindBatchTest, MetadataBindsStayApartAndKeepTheirFlags) {
  m_batch.bindImageOpaquePage({Image, 0, Page, 0}, slice(0));
  m_batch.bindImageOpaquePage({Image, Page, Page, VK_SPARSE_MEMORY_BIND_METADATA_BIT}, slice(Page));
  // Bound again without the flag: the first flags stay.
  m_batch.bindImageOpaquePage({Image, Page, Page, 0}, slice(Page));
  ASSERT_EQ(VK_SUCCESS, submit());
  const std::vector<VkSparseMemoryBind>& binds = m_binds[0].opaque.at(0).second;
  ASSERT_EQ(2u, binds.size());
  EXPECT_EQ(0u, binds[0].flags);
  EXPECT_EQ(uint32_t(VK_SPARSE_MEMORY_BIND_METADATA_BIT), binds[1].flags);
}

// Each line without its logger prefix and leading blanks: goldens compare
// ignoring indentation.
std::string withoutIndent(const std::string& text, const std::string& prefix) {
  std::string result;
  // Ends a line at the newline or at the end of the text, so a last line without a newline is not
  // lost; the result has a newline after each line either way.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    if (!prefix.empty() && line.rfind(prefix, 0) == 0)
      line.erase(0, prefix.size());
    const size_t first = line.find_first_not_of(' ');
    result += (first == std::string::npos ? std::string() : line.substr(first)) + "\n";
    at = end + 1;
  }
  return result;
}

TEST_F(SparseBindBatchTest, FailureIsLoggedWithTheWholeBind) {
  LogWatch log;
  // Fails one submission. The hook still belongs to the fixture, but this test judges by the
  // return value and the log.
  m_spy.fail<&F::vkQueueBindSparse>(VK_ERROR_DEVICE_LOST, 1);
  m_batch.addWaitSemaphore(handleFromValue<VkSemaphore>(7), 3);
  m_batch.bindBufferPage({Buffer, 0, Page}, slice(Page));
  m_batch.bindImageOpaquePage({Image, 0, Page, VK_SPARSE_MEMORY_BIND_METADATA_BIT}, slice(0));
  m_batch.bindImagePage({Image, {VK_IMAGE_ASPECT_COLOR_BIT, 1, 2}, {64, 0, 0}, {64, 32, 1}}, slice(2 * Page));
  m_batch.addSignalSemaphore(handleFromValue<VkSemaphore>(8), 4);
  EXPECT_EQ(VK_ERROR_DEVICE_LOST, submit());
  EXPECT_TRUE(m_batch.empty());
  if (!log.available())
    GTEST_SKIP() << "no log file outside tools/wine-test";
  EXPECT_TRUE(log.contains("Sparse binding failed: VK_ERROR_DEVICE_LOST"));
  // Handles appear in decimal: 16, 32 and 48 are Buffer, Image and Memory. Buffer and opaque binds
  // show memory offset and size in the brackets, image binds only the offset, here 2 * 65536 =
  // 131072.
  const std::string golden = R"(VkBindSparseInfo:
  Wait semaphores (1):
    7 (3)
  Buffer binds (1):
    VkBuffer 16 (1):
        0 -> 48 (65536,65536)
  Opaque image binds (1):
    VkImage 32 (1):
        0 -> 48 (0,65536)
  Image binds (1):
    VkImage 32 (1):
        Aspect 0x1, Mip 1, Layer 2:
        64,0,0:64x32x1 -> 48 (131072)
  Signal semaphores (1):
    8 (4)
)";
  const std::string text = withoutIndent(log.text(), "err:");
  const std::string expected = withoutIndent(golden, "");
  // Searched for and not compared as a whole, because the log also holds the line with the error
  // code.
  EXPECT_NE(std::string::npos, text.find(expected)) << "expected:\n" << expected << "got:\n" << text;
}

}  // namespace
}  // namespace vexa
