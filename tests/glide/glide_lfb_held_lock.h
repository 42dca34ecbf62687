#pragma once

// A write lock of the back buffer held across a region read and a region
// write of the same buffer, through a library's exports, in each colour
// write mode: the read sees what the game wrote, the write lands in the
// game's memory in the lock's mode, the rest of that memory keeps what the
// game wrote, and a block written through the pointer afterwards reaches
// the buffer. The 2.x and 3.x programs run the same cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vexa::test {

// Info is the program's lock record. The entry points are called as
// lock(type, buffer, mode, origin, pipeline, &info), unlock(type, buffer),
// readRegion(buffer, x, y, width, height, stride, pixels) and
// writeRegion(buffer, x, y, 565 source, width, height, stride, pixels).
template <typename Info, typename Lock, typename Unlock, typename ReadRegion, typename WriteRegion>
void CheckWriteLockSurvivesRegionAccess(Lock lock, Unlock unlock, ReadRegion readRegion, WriteRegion writeRegion) {
  constexpr int32_t kWriteOnly = 1;
  constexpr int32_t kBack = 1;
  constexpr uint32_t kWidth = 640, kHeight = 480, kBlock = 32, kWritten = 16;
  constexpr uint32_t kWrittenX = 400, kWrittenY = 300;
  struct Case {
    int32_t mode;
    uint32_t bytes;
    uint32_t red, green, blue;  // in the mode's own words
  };
  const Case cases[] = {
      {2, 2, 0xFC00, 0x83E0, 0x801F},              // 1555
      {4, 4, 0x00FF0000, 0x0000FF00, 0x000000FF},  // 888, one xRGB word a pixel
      {5, 4, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},  // 8888
      {0, 2, 0xF800, 0x07E0, 0x001F},              // 565
  };
  for (const Case& c : cases) {
    Info info = {};
    info.size = sizeof(Info);
    ASSERT_NE(0, lock(kWriteOnly, kBack, c.mode, 0, 0, &info)) << "mode " << c.mode;
    ASSERT_EQ(kWidth * c.bytes, info.strideInBytes) << "mode " << c.mode;
    auto* pixels = static_cast<uint8_t*>(info.lfbPtr);
    ASSERT_NE(nullptr, pixels) << "mode " << c.mode;
    const auto at = [&](uint32_t x, uint32_t y) {
      return pixels + size_t(y) * info.strideInBytes + size_t(x) * c.bytes;
    };
    const auto put = [&](uint32_t x, uint32_t y, uint32_t word) { std::memcpy(at(x, y), &word, c.bytes); };
    for (uint32_t y = 0; y < kHeight; y++)
      for (uint32_t x = 0; x < kWidth; x++)
        put(x, y, c.red);

    // The game's own pixels, read as 565 while its lock is held; a block
    // of 565 blue written meanwhile.
    std::vector<uint16_t> region(64 * 64);
    ASSERT_NE(0, readRegion(kBack, 100, 100, 64, 64, 64 * 2, region.data())) << "mode " << c.mode;
    EXPECT_EQ(std::vector<uint16_t>(64 * 64, 0xF800), region) << "mode " << c.mode;
    const std::vector<uint16_t> blue(kWritten * kWritten, 0x001F);
    ASSERT_NE(0, writeRegion(kBack, kWrittenX, kWrittenY, 0, kWritten, kWritten, kWritten * 2, blue.data()))
        << "mode " << c.mode;
    size_t changed = 0;
    for (uint32_t y = 0; y < kHeight; y++) {
      for (uint32_t x = 0; x < kWidth; x++) {
        const bool inWrite = x - kWrittenX < kWritten && y - kWrittenY < kWritten;
        const uint32_t word = inWrite ? c.blue : c.red;
        changed += std::memcmp(at(x, y), &word, c.bytes) != 0;
      }
    }
    EXPECT_EQ(0u, changed) << "pixels behind the pointer other than the game's and the region's, mode " << c.mode;

    for (uint32_t y = 200; y < 200 + kBlock; y++)
      for (uint32_t x = 300; x < 300 + kBlock; x++)
        put(x, y, c.green);
    ASSERT_NE(0, unlock(kWriteOnly, kBack)) << "mode " << c.mode;
    std::vector<uint16_t> block(kBlock * kBlock);
    ASSERT_NE(0, readRegion(kBack, 300, 200, kBlock, kBlock, kBlock * 2, block.data())) << "mode " << c.mode;
    size_t lost = 0;
    for (const uint16_t pixel : block)
      lost += pixel != 0x07E0;
    EXPECT_EQ(0u, lost) << "block pixels written after the read lost, mode " << c.mode;
    std::vector<uint16_t> written(kWritten * kWritten);
    ASSERT_NE(0, readRegion(kBack, kWrittenX, kWrittenY, kWritten, kWritten, kWritten * 2, written.data()));
    EXPECT_EQ(blue, written) << "mode " << c.mode;
  }
}

}  // namespace vexa::test
