// Constant-buffer streams with real buffers on lavapipe, recording into real
// chunks that a logging context runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/memory/resource_fixture.h"
#include "backend/context/context.h"
#include "backend/submit/cs_chunk_pool.h"
#include "glide/glide_constant_buffer.h"

namespace vexa {
namespace {

// Takes the place of the real context when the stream's commands run and writes each as a line of
// text, so a test can compare order, offsets and sizes at once. No Vulkan command is recorded; the
// one real effect is the storage swap in invalidateBuffer.
class ConstantsTestContext {
public:
  void bindUniformBuffer(VkShaderStageFlags stages, uint32_t slot, const Rc<VexaBuffer>& buffer, VkDeviceSize offset,
                         VkDeviceSize length) {
    log.push_back("bind " + std::to_string(slot) + " " + std::to_string(offset) + " " + std::to_string(length));
  }

  void invalidateBuffer(VexaBuffer& buffer, const Rc<VexaResourceAllocation>& storage) {
    // The swap is carried out for real, because a test compares the buffer's map address with the
    // pointer Alloc returned once the command has run.
    buffer.assignStorage(storage);
    log.push_back("invalidate");
  }

  void uploadBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src, VkDeviceSize srcOffset,
                    VkDeviceSize size) {
    log.push_back("copy " + std::to_string(dstOffset) + " " + std::to_string(size));
  }

  std::vector<std::string> log;
};

// Records into chunks the way the device does; HandOver closes the chunk.
template <typename TestContext>
class ChunkOwner {
public:
  using Context = TestContext;

  // Opens the first chunk, so Record has a chunk to push into from the start and the sequence
  // number begins at 1.
  explicit ChunkOwner(Rc<VexaDevice> device) : m_device(std::move(device)) { HandOver(); }

  const Rc<VexaDevice>& Device() const { return m_device; }
  uint64_t OpenChunkSeq() const { return m_chunkSeq; }

  template <typename Fn>
  void Record(const char*, Fn&& fn) {
    // There is no move to a new chunk when one is full: a refused push fails the test, so what is
    // recorded between two hand-overs must fit one chunk. ASSERT_TRUE returns from the function,
    // which is why Record returns void.
    ASSERT_TRUE(m_chunks.back()->push(std::forward<Fn>(fn)));
  }

  // Closing a chunk runs nothing. It stays in the list, in order, until RunOn executes it.
  void HandOver() {
    m_chunks.emplace_back(m_pool.allocChunk(VexaCsChunkFlags::SingleUse), &m_pool);
    m_chunkSeq++;
  }

  // Runs the chunks in recording order on the calling thread, then opens a fresh one, so ranges
  // taken after a run belong to a new chunk.
  void RunOn(Context& context) {
    for (auto& chunk : m_chunks)
      chunk->executeAll(&context);
    m_chunks.clear();
    HandOver();
  }

private:
  Rc<VexaDevice> m_device;
  // Declared before the chunk list, so the references are destroyed first and their chunks can
  // still go back to the pool.
  VexaCsChunkPool<Context> m_pool;
  std::vector<VexaCsChunkRef<Context>> m_chunks;
  uint64_t m_chunkSeq = 0;
};

class ConstantsTestOwner : public ChunkOwner<ConstantsTestContext> {
public:
  using ChunkOwner::ChunkOwner;

  std::vector<std::string> Run() {
    RunOn(m_context);
    // Empties the log as it is returned, so each Run reports only what was recorded since the one
    // before.
    return std::exchange(m_context.log, {});
  }

private:
  ConstantsTestContext m_context;
};

class GlideConstantBufferTest : public test::LavapipeResourceFixture {
protected:
  static constexpr uint32_t kSharedPS = 2;
  // Not a multiple of the 64-byte alignment: 332 rounds up to 6 * 64 = 384, the step and bind
  // length the tests expect.
  static constexpr VkDeviceSize kSharedPSBytes = 332;
};

TEST_F(GlideConstantBufferTest, RangesFollowEachOtherUntilTheBufferIsFull) {
  ConstantsTestOwner owner(deviceRef());
  GlideConstantBuffer<ConstantsTestOwner> stream(&owner, kSharedPS, false);
  ASSERT_EQ(64u, stream.Alignment());

  uint8_t* first = static_cast<uint8_t*>(stream.Alloc(kSharedPSBytes));
  uint8_t* second = static_cast<uint8_t*>(stream.Alloc(kSharedPSBytes));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first + 384, second);
  EXPECT_EQ((std::vector<std::string>{"bind 2 0 65536", "bind 2 0 384", "bind 2 384 384"}), owner.Run());

  // With the two ranges above this makes 170, and 170 * 384 = 65280, which leaves 256 bytes of the
  // 65536.
  for (int i = 2; i < 170; i++)
    stream.Alloc(kSharedPSBytes);
  // 65280 + 256 ends exactly at the end and still fits.
  EXPECT_EQ(first + 65280, stream.Alloc(256));
  owner.Run();

  // The next range gets new storage and starts at its beginning.
  uint8_t* renewed = static_cast<uint8_t*>(stream.Alloc(kSharedPSBytes));
  EXPECT_NE(first, renewed);
  EXPECT_EQ((std::vector<std::string>{"invalidate", "bind 2 0 384"}), owner.Run());
  // Compared only after Run, since the buffer takes its new storage when the invalidate command
  // executes, while Alloc hands out the new pointer at once.
  EXPECT_EQ(renewed, stream.GpuBuffer()->mapAddress());
  EXPECT_EQ(renewed + 384, stream.Alloc(kSharedPSBytes));
}

TEST_F(GlideConstantBufferTest, DeviceLocalCopiesOncePerChunk) {
  ConstantsTestOwner owner(deviceRef());
  GlideConstantBuffer<ConstantsTestOwner> stream(&owner, kSharedPS, true);
  for (int i = 0; i < 3; i++)
    ASSERT_NE(nullptr, stream.Alloc(kSharedPSBytes));
  owner.HandOver();
  stream.Alloc(kSharedPSBytes);
  // The copy stands right after the chunk's first bind yet covers all three ranges, 3 * 384 = 1152
  // bytes, so its size has to grow after it was recorded. The range taken after the hand-over gets
  // a copy of its own, starting at 1152.
  EXPECT_EQ((std::vector<std::string>{"bind 2 0 65536", "bind 2 0 384", "copy 0 1152", "bind 2 384 384",
                                      "bind 2 768 384", "bind 2 1152 384", "copy 1152 384"}),
            owner.Run());
  EXPECT_EQ(nullptr, stream.GpuBuffer()->mapAddress());
}

TEST_F(GlideConstantBufferTest, HostMemoryNeverCopies) {
  ConstantsTestOwner owner(deviceRef());
  GlideConstantBuffer<ConstantsTestOwner> stream(&owner, kSharedPS, false);
  // More than the 170 ranges that fit, so the check also covers a change of storage.
  for (int i = 0; i < 200; i++)
    stream.Alloc(kSharedPSBytes);
  for (const std::string& line : owner.Run())
    EXPECT_EQ(std::string::npos, line.find("copy")) << line;
}

TEST_F(GlideConstantBufferTest, RangeLargerThanTheBufferIsRefused) {
  expectErrors("do not fit a buffer of 65536");
  ConstantsTestOwner owner(deviceRef());
  GlideConstantBuffer<ConstantsTestOwner> stream(&owner, kSharedPS, false);
  // One byte too many. The refusal must leave the stream usable, as the full-size request after it
  // shows.
  EXPECT_EQ(nullptr, stream.Alloc(65537));
  EXPECT_NE(nullptr, stream.Alloc(65536));
}

// Through the real context: three ranges of one chunk are one copy on the
// upload buffer into the shaders' device-local buffer, with the validation
// layer watching the list run.
TEST_F(GlideConstantBufferTest, DeviceLocalRangesOfAChunkAreOneUploadOfTheRealContext) {
  std::vector<VkBufferCopy2> copies;
  spy().wrap<&VexaDeviceFunctions::vkCmdCopyBuffer2>();
  spy().onCall<&VexaDeviceFunctions::vkCmdCopyBuffer2>([&](VkCommandBuffer, const VkCopyBufferInfo2* info) {
    copies.insert(copies.end(), info->pRegions, info->pRegions + info->regionCount);
  });
  Rc<VexaContext> context = new VexaContext(deviceRef());
  context->beginRecording(device().createCommandList());

  ChunkOwner<VexaContext> owner(deviceRef());
  GlideConstantBuffer<ChunkOwner<VexaContext>> stream(&owner, kSharedPS, true);
  for (int fill = 1; fill <= 3; fill++)
    std::memset(stream.Alloc(kSharedPSBytes), fill, kSharedPSBytes);
  owner.RunOn(*context);

  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ(3u * 384, copies[0].size);
  // The stream's first range lies at offset 0 of its buffer, so the copy must land at the buffer's
  // own offset within the Vulkan buffer.
  EXPECT_EQ(stream.GpuBuffer()->bufferOffset(), copies[0].dstOffset);
  VexaSubmitStatus status;
  status.result = VK_NOT_READY;
  context->flushCommandList(nullptr, &status);
  ASSERT_EQ(VK_SUCCESS, device().waitForSubmission(&status));
  context = nullptr;
  device().waitForIdle();
}

}  // namespace
}  // namespace vexa
