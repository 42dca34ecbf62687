/*
 * Turns a card number into the description of one emulated board, and that description into the
 * hardware record games read. GlideSelectBoard copies a row of a constant table, falling back to a
 * default for the API generation, and GlideBuildHwConfig spreads the result over configuration
 * words whose order depends on the board type. Neither keeps state between calls.
 */
#include "glide/glide_board.h"

#include <array>

namespace vexa {

namespace {

struct BoardRow {
  const char* name;
  int32_t sstType;
  int32_t fbMemoryMB;
  int32_t fbRevision;
  int32_t numTMUs;
  int32_t tmuMemoryMB;
  int32_t tmuRevision;
  int32_t maxTextureSize;
  int32_t unifiedMemory;
  int32_t passThrough;
};

// Row n - 1 is board n of glide.card.
constexpr std::array<BoardRow, 7> kBoards = {{
    {"Voodoo Graphics", 0, 4, 1, 2, 4, 1, 256, 0, 1},
    {"Voodoo Rush", 1, 4, 1, 1, 4, 1, 256, 0, 1},
    {"Voodoo 2", 3, 4, 1, 2, 4, 1, 256, 0, 1},
    {"Voodoo Banshee", 4, 16, 1, 1, 16, 1, 2048, 1, 0},
    {"Voodoo 3 3000", 5, 16, 1, 2, 16, 1, 2048, 1, 0},
    {"Voodoo 4 4500", 6, 32, 1, 2, 16, 1, 2048, 1, 0},
    {"Voodoo 5 6000", 7, 64, 1, 4, 32, 1, 2048, 1, 0},
}};

constexpr int32_t kSstTypeRush = 1;
constexpr int32_t kSstTypeAt3d = 2;

// The record has room for two TMUs per board.
constexpr int32_t kHwConfigTMUs = 2;

}  // namespace

GlideBoardInfo GlideSelectBoard(GLIDEAPI api, const GlideOptions& options) {
  uint32_t number = options.card;
  // Zero and numbers past the table both end up here, so number - 1 is a valid row index below.
  // Card 3 gives row 2, the Voodoo 2; card 9 under Glide 2.x becomes 5, the Voodoo 3 3000.
  if (number < 1 || number > kBoards.size()) {
    switch (api) {
      case GLIDEAPI::Glide1x: number = 1; break;
      case GLIDEAPI::Glide2x: number = 5; break;
      default: number = 6; break;
    }
  }
  const BoardRow& row = kBoards[number - 1];
  return GlideBoardInfo{
      .name = row.name,
      .sstType = row.sstType,
      .fbMemoryMB = row.fbMemoryMB,
      .fbRevision = row.fbRevision,
      .numTMUs = row.numTMUs,
      .tmuMemoryMB = row.tmuMemoryMB,
      .tmuRevision = row.tmuRevision,
      .maxTextureSize = row.maxTextureSize,
      .unifiedMemory = row.unifiedMemory,
      .reserved = 0,
      .passThrough = row.passThrough,
  };
}

GlideHwConfig GlideBuildHwConfig(const GlideBoardInfo& board) {
  // Zeroed first: the three other board entries and the words a type does not fill read as 0.
  GlideHwConfig hw = {};
  hw.numBoards = 1;
  GlideHwBoardEntry& entry = hw.boards[0];
  entry.type = board.sstType;
  int32_t* config = entry.config;
  if (board.sstType == kSstTypeRush) {
    config[0] = board.fbMemoryMB;
    config[1] = board.numTMUs;
    config[2] = board.tmuRevision;
    config[3] = board.tmuMemoryMB;
  } else if (board.sstType == kSstTypeAt3d) {
    config[0] = board.fbRevision;
  } else {
    config[0] = board.fbMemoryMB;
    config[1] = board.fbRevision;
    config[2] = board.numTMUs;
    config[3] = board.reserved;
    // Each TMU takes two words, 4 and 5, then 6 and 7. A board with four TMUs still reports 4 in
    // word 2, but a third pair would start at config[8], past the end of the array.
    for (int32_t tmu = 0; tmu < board.numTMUs && tmu < kHwConfigTMUs; tmu++) {
      config[4 + 2 * tmu] = board.tmuRevision;
      config[5 + 2 * tmu] = board.tmuMemoryMB;
    }
  }
  return hw;
}

}  // namespace vexa
