// Linear frame buffer access on its own 640x480 screen, lavapipe with the
// validation layer on: the CPU copies of the window's buffers written,
// read, uploaded, shown and refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "glide/glide_common_texture.h"
#include "glide/glide_device.h"
#include "glide/glide_lfb.h"
#include "glide/glide_swap_chain.h"
#include "glide_draw_targets.h"
#include "support/log_watch.h"
#include "support/screen_capture.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using test::glideVertex;

constexpr FxU32 kRead = 0;
constexpr FxU32 kWrite = 1;
constexpr FxU32 kFront = 0;
constexpr FxU32 kBack = 1;
constexpr FxU32 kAux = 2;
// Passed as write mode or origin where the caller leaves the choice to the lock; the record then
// names the mode it took.
constexpr FxU32 kAny = 0xFF;
constexpr FxU32 kMode565 = 0x0;
constexpr FxU32 kMode888 = 0x4;
constexpr FxU32 kMode8888 = 0x5;
constexpr FxU32 kModeZA16 = 0xF;
constexpr FxU32 kSrc565 = 0x0;

// Mixes x and y so that shifted columns or rows show up as wrong words: (1, 0) gives 0x0407 and
// (0, 1) gives 0x1803. The result is cut to 16 bits.
uint16_t Pattern(uint32_t x, uint32_t y) { return uint16_t((x * 1031 + y * 4099) ^ (y << 11)); }

// The 8-bit channels of a 565 word, widened as the converters widen.
std::array<int, 3> Widen565(uint16_t word) {
  // Adding half the divisor rounds to the nearest value: red 31 becomes 255 and red 16 becomes
  // 4095 / 31 = 132.
  const uint32_t r = word >> 11, g = (word >> 5) & 63, b = word & 31;
  return {int((r * 255 + 15) / 31), int((g * 255 + 31) / 63), int((b * 255 + 15) / 31)};
}

// Opens a device on a test window for each test and fails the test on logged errors. Derived
// fixtures vary only the configuration text, the API generation or the log check.
class GlideLfbTest : public testing::Test {
protected:
  explicit GlideLfbTest(const char* config = nullptr, GLIDEAPI api = GLIDEAPI::Glide2x)
  : m_debug("VEXA_DEBUG", "validation"), m_config("VEXA_CONFIG", config), m_device(api) {}

  // A failed assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    test::enterGlide2xLayout(m_device.StateMachine());
    ASSERT_EQ(1u, m_device.WindowOpen(m_window.handle(), 7, 0, 0, 0, 2, 1));
  }

  // Errors in the log fail a test even when all its pixels came out right.
  void TearDown() override {
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  // Asks the swap chain each time, since a reopened window has new buffers. The check is not a
  // fatal one because gtest allows those only in functions returning void.
  Rc<GlideCommonTexture> Buffer(uint32_t buffer) {
    Rc<GlideCommonTexture> texture;
    EXPECT_TRUE(m_device.SwapChain()->GetBufferTexture(buffer, texture));
    return texture;
  }

  // Rows are packed without gaps, width * 2 bytes apart. A refused read leaves the words at 0 and
  // adds a failure.
  std::vector<uint16_t> ReadRegion(FxU32 buffer, FxI32 x, FxI32 y, FxU32 width, FxU32 height) {
    std::vector<uint16_t> words(size_t(width) * height);
    EXPECT_EQ(1u, m_device.LfbReadRegion(buffer, x, y, width, height, width * 2, words.data()));
    return words;
  }

  // Members are built in this order and destroyed in reverse: both environment variables are set
  // before the device is constructed, and the window outlives the device.
  test::ScopedEnv m_debug;
  test::ScopedEnv m_config;
  test::LogWatch m_log;
  test::TestWindow m_window;
  GlideDevice m_device;
};

TEST_F(GlideLfbTest, WrittenRegionIsSwappedToTheFrontAndShown) {
  std::vector<uint16_t> pattern(64 * 64);
  for (uint32_t y = 0; y < 64; y++)
    for (uint32_t x = 0; x < 64; x++)
      pattern[y * 64 + x] = Pattern(x, y);
  // The stride is in bytes: 64 pixels of 2 bytes make 128.
  ASSERT_EQ(1u, m_device.LfbWriteRegion(kBack, 100, 50, kSrc565, 64, 64, 128, pattern.data()));
  m_device.BufferSwap(1);
  EXPECT_EQ(pattern, ReadRegion(kFront, 100, 50, 64, 64));

  // The next swap shows it.
  m_device.BufferSwap(1);
  // Waiting for the current frame's signal keeps the capture from racing the presentation.
  GlideSwapChain& swapChain = *m_device.SwapChain();
  swapChain.FrameSignal()->wait(swapChain.FrameId());
  ASSERT_TRUE(test::screenCaptureAvailable()) << "run through tools/screen-test";
  const auto shown = [](const test::ScreenCapture& capture, uint32_t x, uint32_t y) {
    const std::array<uint8_t, 3> pixel = capture.pixel(100 + x, 50 + y);
    return std::array<int, 3>{pixel[0], pixel[1], pixel[2]};
  };
  // The awaited pixel is the region's last one. Pattern(63, 63) is 0x1676, which is not black, so
  // an empty screen does not satisfy the condition.
  const test::ScreenCapture capture = test::captureScreenWhen([&](const test::ScreenCapture& c) {
    return shown(c, 63, 63) == Widen565(Pattern(63, 63));
  });
  ASSERT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
  for (uint32_t y = 0; y < 64; y += 9)
    for (uint32_t x = 0; x < 64; x += 7)
      EXPECT_EQ(Widen565(Pattern(x, y)), shown(capture, x, y)) << x << "," << y;
}

// The read has to fetch GPU results into the copy, because both the clear and the triangle happen
// on the image.
TEST_F(GlideLfbTest, DrawnTriangleReadsBackAs565) {
  const test::Glide2xVertex v[3] = {glideVertex(100, 100, 255, 0, 0), glideVertex(540, 100, 255, 0, 0),
                                    glideVertex(320, 400, 255, 0, 0)};
  m_device.BufferClear(0x00204080, 0, 0);
  m_device.DrawTriangle(&v[0], &v[1], &v[2]);
  const std::vector<uint16_t> words = ReadRegion(kBack, 0, 0, 640, 480);
  // At row 200 the triangle spans about columns 173 to 467, so column 320 is well inside, while
  // (20, 20) below shows only the clear colour.
  EXPECT_EQ(0xF800, words[200 * 640 + 320]);
  // 32, 64, 128 narrowed to 5, 6 and 5 bits, to the nearest step.
  EXPECT_EQ(4 << 11 | 16 << 5 | 16, words[20 * 640 + 20]);
}

// Frame ids count the presentations: an unlock without a lock leaves the id alone, and each ended
// front buffer lock adds one without a swap.
TEST_F(GlideLfbTest, FrontBufferUnlockPresentsAtOnce) {
  GlideSwapChain& swapChain = *m_device.SwapChain();
  const uint64_t frame = swapChain.FrameId();
  // Nothing locked: nothing shown.
  EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kFront));
  EXPECT_EQ(frame, swapChain.FrameId());

  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kFront, kMode565, 0, 0, &info));
  for (uint32_t y = 200; y < 260; y++)
    for (uint32_t x = 300; x < 380; x++)
      std::memcpy(static_cast<uint8_t*>(info.lfbPtr) + y * info.strideInBytes + x * 2, "\x1F\x00", 2);
  EXPECT_EQ(1u, m_device.LfbUnlock(kWrite, kFront));
  EXPECT_EQ(frame + 1, swapChain.FrameId());
  swapChain.FrameSignal()->wait(swapChain.FrameId());
  const test::ScreenCapture capture = test::captureScreenShowing(340, 230, {0, 0, 255});
  // (340, 230) is the middle of the block written at columns 300 to 379 and rows 200 to 259; (20,
  // 20) lies outside it and stays black.
  EXPECT_EQ((std::array<uint8_t, 3>{0, 0, 255}), capture.pixel(340, 230));
  EXPECT_EQ((std::array<uint8_t, 3>{0, 0, 0}), capture.pixel(20, 20));

  // A read lock ended presents again.
  ASSERT_EQ(1u, m_device.LfbLock(kRead, kFront, kMode565, 0, 0, &info));
  EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kFront));
  EXPECT_EQ(frame + 2, swapChain.FrameId());
}

TEST_F(GlideLfbTest, LockRecordsAndRefusals) {
  // Without a record there is nowhere to return the pointer, so the lock is refused and must not
  // leave the buffer marked as locked.
  EXPECT_EQ(0u, m_device.LfbLock(kWrite, kBack, kMode565, 0, 0, nullptr));
  EXPECT_FALSE(Buffer(GlideSwapChain::BackBuffer)->IsLocked());

  GrLfbInfo_t info = {};
  // Two rounds show that the refused lock is logged each time, and that the refused unlock does
  // not add to that message's count.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(0u, m_device.LfbLock(kRead, 4, kMode565, 0, 0, &info));
    EXPECT_EQ(0u, m_device.LfbUnlock(kRead, 4));
  }
  EXPECT_EQ(2u, m_log.count("Unexpected buffer lock: 4"));

  // A marker value: the lock fills in the other fields but must leave origin as the game set it.
  info.origin = 0x5A5A;
  ASSERT_EQ(1u, m_device.LfbLock(kRead, kBack, kAny, kAny, 0, &info));
  EXPECT_EQ(FxI32(sizeof(GrLfbInfo_t)), info.size);
  // Five 4-byte fields make 20 bytes; with an 8-byte pointer, alignment padding before it and at
  // the end brings the record to 32.
  EXPECT_EQ(sizeof(void*) == 8 ? 32u : 20u, sizeof(GrLfbInfo_t));
  EXPECT_EQ(FxI32(kMode565), info.writeMode);
  EXPECT_EQ(1280u, info.strideInBytes);
  EXPECT_EQ(0x5A5A, info.origin);
  const Rc<GlideCommonTexture> back = Buffer(GlideSwapChain::BackBuffer);
  // The copy has room for 1024 x 1024 pixels of four bytes, although this lock uses only 1280
  // bytes a row.
  EXPECT_EQ(size_t(4194304), back->CopySize());
  EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kBack));

  // No source stride: nothing is locked.
  const uint16_t word = 0;
  EXPECT_EQ(0u, m_device.LfbWriteRegion(kBack, 0, 0, kSrc565, 1, 1, 0, &word));
  EXPECT_FALSE(back->IsLocked());

  // The depth buffer through buffer 2, in its own words.
  info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kRead, kAux, kAny, 0, 0, &info));
  EXPECT_EQ(FxI32(kModeZA16), info.writeMode);
  EXPECT_EQ(1280u, info.strideInBytes);
  // Buffer number 2 and the swap chain's depth buffer must be the same texture.
  EXPECT_TRUE(Buffer(GlideSwapChain::DepthBuffer)->IsLocked());
  EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kAux));
  // The depth buffer takes no colour mode; asking for 565 is refused.
  EXPECT_EQ(0u, m_device.LfbLock(kRead, kAux, kMode565, 0, 0, &info));
}

TEST_F(GlideLfbTest, RegionsCopyRowsInsideTheBufferOnly) {
  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kBack, kMode565, 0, 0, &info));
  // The pointer is kept past the unlock and compared with later results, which relies on the copy
  // staying at one address.
  auto* copy = static_cast<uint16_t*>(info.lfbPtr);
  for (uint32_t i = 0; i < 640 * 480; i++)
    copy[i] = uint16_t(i * 7 + 1);
  ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kBack));

  // 10 x 2 at (5, 7), destination stride 40: bytes 8,970 and 10,250.
  std::array<uint8_t, 100> dst;
  dst.fill(0xCD);
  ASSERT_EQ(1u, m_device.LfbReadRegion(kBack, 5, 7, 10, 2, 40, dst.data()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(copy);
  // Pixel (5, 7) starts at (7 * 640 + 5) * 2 = 8970 and the next row lies 1280 bytes on. Ten
  // pixels fill 20 bytes, so bytes 20 to 39 and 60 to 99 of the destination keep the fill.
  EXPECT_EQ(0, std::memcmp(dst.data(), bytes + 8970, 20));
  EXPECT_EQ(0, std::memcmp(dst.data() + 40, bytes + 10250, 20));
  for (size_t i : {20, 39, 60, 99})
    EXPECT_EQ(0xCD, dst[i]) << i;

  // Corners reaching outside: a guard around the game's memory stays, the
  // buffer's neighbouring rows keep their pixels.
  constexpr uint32_t kSide = 8, kGuard = 16;
  std::vector<uint16_t> region((kSide + 2 * kGuard) * (kSide + 2 * kGuard), 0xCDCD);
  const uint32_t pitch = (kSide + 2 * kGuard) * 2;
  // The block is 40 words wide, so the game's rectangle starts at word 16 * 40 + 16 = 656 with 16
  // guard words on each side.
  uint16_t* first = region.data() + kGuard * (kSide + 2 * kGuard) + kGuard;
  ASSERT_EQ(1u, m_device.LfbReadRegion(kBack, -3, -2, kSide, kSide, pitch, first));
  // Clipping must not shift the picture: buffer pixel (0, 0) belongs 3 columns and 2 rows into the
  // rectangle.
  EXPECT_EQ(copy[0], first[2 * (kSide + 2 * kGuard) + 3]);
  EXPECT_EQ(0xCDCD, first[0]);
  size_t untouched = 0;
  for (uint16_t word : region)
    untouched += word == 0xCDCD;
  // Only 5 x 6 words may change, leaving 1570 of 1600. The count is exact because the copied words
  // stay at or below 22429 and so never equal 0xCDCD.
  EXPECT_EQ(region.size() - 5 * 6, untouched);

  // A row written past column 639 would run on into the start of the next row, so the first pixel
  // of row 477 is remembered.
  const uint16_t row0 = copy[640 * 477];
  std::vector<uint16_t> source(kSide * kSide, 0x1234);
  ASSERT_EQ(1u, m_device.LfbWriteRegion(kBack, 636, 476, kSrc565, kSide, kSide, kSide * 2, source.data()));
  ASSERT_EQ(1u, m_device.LfbLock(kRead, kBack, kMode565, 0, 0, &info));
  // Columns 636 to 639 and rows 476 to 479 are inside; the two checks take opposite corners of
  // that 4 x 4 part.
  EXPECT_EQ(0x1234, copy[640 * 476 + 639]);
  EXPECT_EQ(0x1234, copy[640 * 479 + 636]);
  EXPECT_EQ(row0, copy[640 * 477]);
  EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kBack));
}

TEST_F(GlideLfbTest, WideModesRoundTripEveryChannelValue) {
  // Both take a 32-bit word a pixel; 888 ignores its top byte, which comes
  // back as 0.
  for (const FxU32 mode : {kMode8888, kMode888}) {
    GrLfbInfo_t info = {};
    ASSERT_EQ(1u, m_device.LfbLock(kWrite, kBack, mode, 0, 0, &info));
    EXPECT_EQ(640u * 4, info.strideInBytes) << mode;
    auto* copy = static_cast<uint8_t*>(info.lfbPtr);
    const void* first = info.lfbPtr;
    // The second term shifts the sequence every 256 pixels. Without it channel 3, which steps by
    // 4, would meet only multiples of 4; with it every channel takes all 256 values.
    for (uint32_t i = 0; i < 640 * 480; i++)
      for (uint32_t c = 0; c < 4; c++)
        copy[i * 4 + c] = uint8_t(i * (c + 1) + (i >> 8) * c);
    std::vector<uint8_t> written(copy, copy + 640 * 480 * 4);
    if (mode == kMode888) {
      for (uint32_t i = 0; i < 640 * 480; i++)
        written[i * 4 + 3] = 0;
    }
    ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kBack));
    // The swap carries the pixels to the front buffer, so the read lock has to fetch them from
    // there rather than find them still lying in the back buffer's copy.
    m_device.BufferSwap(1);
    ASSERT_EQ(1u, m_device.LfbLock(kRead, kFront, mode, 0, 0, &info));
    EXPECT_EQ(0, std::memcmp(written.data(), info.lfbPtr, written.size())) << mode;
    EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kFront));
    // The copy never moves.
    ASSERT_EQ(1u, m_device.LfbLock(kRead, kBack, kMode565, 0, 0, &info));
    // The address holds across a swap and a change from four to two bytes a pixel, so a game may
    // keep its pointer.
    EXPECT_EQ(first, info.lfbPtr);
    EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kBack));
  }
}

TEST_F(GlideLfbTest, ModeChangeUploadsTheWrittenPixelsFirst) {
  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kBack, kMode8888, 0, 0, &info));
  // Blue, opaque.
  std::memcpy(static_cast<uint8_t*>(info.lfbPtr) + (10 * 640 + 10) * 4, "\xFF\x00\x00\xFF", 4);
  ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kBack));
  // The copy still holds 8888 words that no draw or swap has uploaded. Reading it as 565 must
  // first send those to the image, or the pixel would be lost in the conversion.
  ASSERT_EQ(1u, m_device.LfbLock(kRead, kBack, kMode565, 0, 0, &info));
  EXPECT_EQ(0x001F, static_cast<const uint16_t*>(info.lfbPtr)[10 * 640 + 10]);
  EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kBack));
}

TEST_F(GlideLfbTest, SwapKeepsBuffersAliveWhileLockedAndMarksThemDrawn) {
  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kBack, kMode565, 0, 0, &info));
  // Taken before the reopen, since Buffer() returns the new buffer afterwards. This is a bare
  // pointer without a reference of its own, so the checks below rely on the device keeping the
  // locked texture.
  GlideCommonTexture* locked = Buffer(GlideSwapChain::BackBuffer).ptr();
  // A reopen makes new buffers; the locked one stays for the game.
  ASSERT_EQ(1u, m_device.WindowOpen(m_window.handle(), 7, 0, 0, 0, 2, 1));
  EXPECT_TRUE(locked->IsLocked());
  // Writes the whole old buffer after the reopen, as a game unaware of it would; the unlock after
  // it must still succeed.
  std::memset(info.lfbPtr, 0x55, 640 * 480 * 2);
  EXPECT_EQ(1u, m_device.LfbUnlock(kWrite, kBack));

  // A front buffer never drawn into shows what the swap moved there.
  m_device.BufferClear(0x00FF0000, 0, 0);
  m_device.BufferSwap(1);
  EXPECT_EQ(0xF800, ReadRegion(kFront, 320, 240, 1, 1)[0]);
}

class GlideLfbNoTransferTest : public GlideLfbTest {
protected:
  GlideLfbNoTransferTest() : GlideLfbTest("glide.hackNoLFB=True") {}
};

// The lock and unlock only obtain the copy's address. The clear is then checked straight through
// that pointer, with no lock to bring pixels back.
TEST_F(GlideLfbNoTransferTest, ClearFillsTheCopyWhereTheGpuClears) {
  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kBack, kMode565, 0, 0, &info));
  ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kBack));
  const auto* copy = static_cast<const uint16_t*>(info.lfbPtr);
  GlideStateMachine& state = m_device.StateMachine();
  // Clip rows 20 to 70: with the lower-left origin rows 410 to 460.
  state.SetOrigin(1);
  state.SetClipWindow(10, 20, 110, 70);
  m_device.BufferClear(0x00FF0000, 0, 0);
  // Row 430 and column 50 are inside the flipped window. Row 40 would be inside only with the
  // upper-left origin, and column 120 is past the right edge at 110.
  EXPECT_EQ(0xF800, copy[430 * 640 + 50]);
  EXPECT_EQ(0, copy[40 * 640 + 50]);
  EXPECT_EQ(0, copy[430 * 640 + 120]);
}

// The transfer buffer's storage replaced by memory without a CPU mapping,
// as no driver hands out for host-visible requests: every transfer through
// it must fail visibly and leave both sides as they were.
class GlideLfbUnmappedTransferTest : public GlideLfbTest {
protected:
  // Replaces the base check: the expected failure message is allowed, while other errors still
  // fail the test.
  void TearDown() override {
    for (const std::string& line : m_log.lines()) {
      if (line.find("err:   ") != std::string::npos) {
        EXPECT_NE(std::string::npos, line.find("readback failed!")) << line;
      }
    }
  }

  // Installs the new storage on "vexa-cs", where storage changes happen.
  void UnmapTransferBuffer(GlideCommonTexture& texture) {
    const Rc<VexaBuffer> buffer = texture.TransferBuffer();
    ASSERT_TRUE(buffer);
    // Size and usage are taken from the existing buffer so that the storage fits it; only the
    // memory properties differ.
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = buffer->info().size;
    info.usage = buffer->info().usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VexaAllocationInfo request;
    request.resourceCookie = buffer->cookie();
    request.properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    const Rc<VexaResourceAllocation> storage = buffer->allocator()->createBufferResource(info, request);
    ASSERT_TRUE(storage);
    // The lambda holds references to both objects, keeping them alive until the command thread has
    // run it.
    m_device.Record([buffer, storage](VexaContext*) { buffer->assignStorage(storage); });
    m_device.ExecuteFlush();
    // Without this wait the check below could still see the old mapping.
    m_device.SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
    // The tests rest on this: with a CPU mapping present the transfers would succeed and prove
    // nothing.
    ASSERT_EQ(nullptr, buffer->mapAddress());
  }
};

TEST_F(GlideLfbUnmappedTransferTest, FailedTransfersLogOnceEachAndKeepBothSides) {
  const test::Glide2xVertex v[3] = {glideVertex(100, 100, 0, 255, 0), glideVertex(540, 100, 0, 255, 0),
                                    glideVertex(320, 400, 0, 255, 0)};
  m_device.BufferClear(0x00FF0000, 0, 0);
  // This read happens while transfers still work, so the copy holds red, the value the failed
  // reads are later compared with.
  EXPECT_EQ(0xF800, ReadRegion(kBack, 320, 200, 1, 1)[0]);
  const Rc<GlideCommonTexture> back = Buffer(GlideSwapChain::BackBuffer);
  UnmapTransferBuffer(*back);
  // A fatal assertion inside the helper ends only the helper, so the test has to stop itself here.
  ASSERT_FALSE(HasFatalFailure());

  // A green triangle the read-back cannot bring: the game gets its call
  // answered and the copy as it was.
  m_device.DrawTriangle(&v[0], &v[1], &v[2]);
  // Drawing alone does not start a read-back; the failure is logged when the region is read.
  EXPECT_EQ(0u, m_log.count("readback failed!"));
  EXPECT_EQ(0xF800, ReadRegion(kBack, 320, 200, 1, 1)[0]);
  EXPECT_EQ(1u, m_log.count("readback failed!"));

  // A written region: its lock reads back (and fails) once more, the swap's
  // upload fails and the image keeps the triangle.
  const std::vector<uint16_t> blue(16 * 16, 0x001F);
  EXPECT_EQ(1u, m_device.LfbWriteRegion(kBack, 312, 192, kSrc565, 16, 16, 32, blue.data()));
  EXPECT_EQ(2u, m_log.count("readback failed!"));
  // The copy now holds the newest words, so this read needs no transfer: the count goes from 2 to
  // 3 only with the swap below.
  EXPECT_EQ(0x001F, ReadRegion(kBack, 320, 200, 1, 1)[0]);
  m_device.BufferSwap(1);
  EXPECT_EQ(3u, m_log.count("readback failed!"));
  // Green and red as drawn; alpha is what the draws left, not the upload's.
  const std::vector<uint32_t> texels = test::readImage(m_device, *Buffer(GlideSwapChain::FrontBuffer)->Image());
  // Red is the lowest byte of a texel here, so 0x0000FF00 is the green triangle and 0x000000FF the
  // red clear outside it. Blue at (320, 200) would mean the upload had arrived.
  EXPECT_EQ(0x0000FF00u, texels[200 * 640 + 320] & 0xFFFFFF);
  EXPECT_EQ(0x000000FFu, texels[20 * 640 + 20] & 0xFFFFFF);

  // The failed upload gave the written pixels up: later swaps and draws do
  // not try it, and log it, again.
  m_device.BufferSwap(1);
  m_device.DrawTriangle(&v[0], &v[1], &v[2]);
  m_device.BufferSwap(1);
  EXPECT_EQ(3u, m_log.count("readback failed!"));
}

class GlideLfb1xTest : public GlideLfbTest {
protected:
  GlideLfb1xTest() : GlideLfbTest(nullptr, GLIDEAPI::Glide1x) {}
};

// The game sees rows 2048 bytes apart on a 640-pixel-wide buffer, while the image keeps 640 pixels
// a row, so uploads must convert between the two.
TEST_F(GlideLfb1xTest, RowsLie1024PixelsApartThroughEveryUpload) {
  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kFront, kMode565, 0, 0, &info));
  EXPECT_EQ(2048u, info.strideInBytes);
  auto* copy = static_cast<uint16_t*>(info.lfbPtr);
  // Row 300 starts at word 300 * 1024; stepping by 640 here would land in another row.
  copy[300 * 1024 + 600] = 0x07E0;
  ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kFront));
  // The game's copy keeps its layout after the upload; a second upload
  // reads it the same way.
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kFront, kMode565, 0, 0, &info));
  EXPECT_EQ(0x07E0, copy[300 * 1024 + 600]);
  copy[10 * 1024 + 5] = 0xF800;
  ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kFront));
  const std::vector<uint32_t> texels = test::readImage(m_device, *Buffer(GlideSwapChain::FrontBuffer)->Image());
  // The image is indexed by its own width. Both pixels must be there: the first survives the
  // second upload, and 565 words arrive with full alpha.
  EXPECT_EQ(0xFF00FF00u, texels[300 * 640 + 600]);
  EXPECT_EQ(0xFF0000FFu, texels[10 * 640 + 5]);
}

}  // namespace
}  // namespace vexa
