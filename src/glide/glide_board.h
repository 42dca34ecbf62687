#pragma once

#include <cstdint>
#include <string_view>

#include "glide/glide_options.h"
#include "glide/glide_types.h"

namespace vexa {

// One emulated Voodoo board: what the game is told and how many TMUs with
// how much texture memory the device builds.
struct GlideBoardInfo {
  // Points into the library's board table: valid for the whole process,
  // NUL-terminated, so games may keep the text past the device.
  std::string_view name;
  int32_t sstType = 0;
  int32_t fbMemoryMB = 0;
  int32_t fbRevision = 0;
  int32_t numTMUs = 0;
  int32_t tmuMemoryMB = 0;
  int32_t tmuRevision = 0;
  int32_t maxTextureSize = 0;
  int32_t unifiedMemory = 0;
  int32_t reserved = 0;  // reported as the SLI-detect word
  int32_t passThrough = 0;
};

// One board entry of the hardware record: its type and eight configuration
// words laid out by type.
struct GlideHwBoardEntry {
  int32_t type;
  int32_t config[8];
};

// The hardware record that grSstQueryHardware hands to Glide 2.x games.
struct GlideHwConfig {
  int32_t numBoards;
  GlideHwBoardEntry boards[4];
};
static_assert(sizeof(GlideHwConfig) == 148, "games read the record at fixed offsets");

// glide.card 1-7 picks a row; anything else the default of the generation.
GlideBoardInfo GlideSelectBoard(GLIDEAPI api, const GlideOptions& options);

GlideHwConfig GlideBuildHwConfig(const GlideBoardInfo& board);

}  // namespace vexa
