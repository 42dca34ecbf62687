#include "glide/glide_board.h"

#include <cstring>

#include <gtest/gtest.h>

namespace vexa {
namespace {

// The record as a game reads it: 32-bit words at byte offsets.
int32_t WordAt(const GlideHwConfig& hw, size_t offset) {
  int32_t word;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(&hw) + offset, sizeof(word));
  return word;
}

GlideOptions CardOptions(uint8_t card) {
  GlideOptions options;
  options.card = card;
  return options;
}

TEST(GlideBoard, AutoDependsOnTheGeneration) {
  EXPECT_EQ("Voodoo Graphics", GlideSelectBoard(GLIDEAPI::Glide1x, CardOptions(0)).name);
  EXPECT_EQ("Voodoo 3 3000", GlideSelectBoard(GLIDEAPI::Glide2x, CardOptions(0)).name);
  EXPECT_EQ("Voodoo 4 4500", GlideSelectBoard(GLIDEAPI::Glide3x, CardOptions(0)).name);
  EXPECT_EQ("Voodoo 3 3000", GlideSelectBoard(GLIDEAPI::Glide2x, CardOptions(8)).name);
  EXPECT_EQ("Voodoo 4 4500", GlideSelectBoard(GLIDEAPI(7), CardOptions(255)).name);
  EXPECT_EQ("Voodoo 2", GlideSelectBoard(GLIDEAPI::Glide1x, CardOptions(3)).name);
}

// Games keep the name grGetString hands out past grGlideShutdown, so it may
// not live in the device: every selection of a board shares one text.
TEST(GlideBoard, NameOutlivesTheSelection) {
  const char* first = GlideSelectBoard(GLIDEAPI::Glide3x, CardOptions(0)).name.data();
  const char* second = GlideSelectBoard(GLIDEAPI::Glide3x, CardOptions(6)).name.data();
  EXPECT_EQ(first, second);
  EXPECT_STREQ("Voodoo 4 4500", first);
}

TEST(GlideBoard, HardwareRecords) {
  struct Case {
    uint8_t card;
    std::vector<int32_t> words;  // offsets 4 to 36
  };
  const Case cases[] = {
      // Voodoo 3 3000 for "auto" in glide2x.
      {0, {5, 16, 1, 2, 0, 1, 16, 1, 16}},
      {2, {1, 4, 1, 1, 4, 0, 0, 0, 0}},
      {4, {4, 16, 1, 1, 0, 1, 16, 0, 0}},
      // Four TMUs, but the record has room for two.
      {7, {7, 64, 1, 4, 0, 1, 32, 1, 32}},
  };
  for (const Case& c : cases) {
    const GlideBoardInfo board = GlideSelectBoard(GLIDEAPI::Glide2x, CardOptions(c.card));
    const GlideHwConfig hw = GlideBuildHwConfig(board);
    EXPECT_EQ(1, WordAt(hw, 0)) << int(c.card);
    for (size_t i = 0; i < c.words.size(); i++)
      EXPECT_EQ(c.words[i], WordAt(hw, 4 + 4 * i)) << int(c.card) << " offset " << 4 + 4 * i;
    for (size_t offset = 40; offset < sizeof(GlideHwConfig); offset += 4)
      EXPECT_EQ(0, WordAt(hw, offset)) << int(c.card) << " offset " << offset;
  }
  const GlideBoardInfo voodoo5 = GlideSelectBoard(GLIDEAPI::Glide2x, CardOptions(7));
  EXPECT_EQ(4, voodoo5.numTMUs);
  EXPECT_EQ(32, voodoo5.tmuMemoryMB);
}

TEST(GlideBoard, TypeTwoReportsTheRevisionOnly) {
  GlideBoardInfo board = GlideSelectBoard(GLIDEAPI::Glide2x, CardOptions(1));
  board.sstType = 2;
  board.fbRevision = 9;
  const GlideHwConfig hw = GlideBuildHwConfig(board);
  EXPECT_EQ(2, WordAt(hw, 4));
  EXPECT_EQ(9, WordAt(hw, 8));
  for (size_t offset = 12; offset < sizeof(GlideHwConfig); offset += 4)
    EXPECT_EQ(0, WordAt(hw, offset)) << offset;
}

}  // namespace
}  // namespace vexa
