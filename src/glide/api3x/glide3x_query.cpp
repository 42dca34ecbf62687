// The numeric and text queries of Glide 3.x. Both answer without a device,
// from fixed values where the board is unknown, since games ask before
// grGlideInit to decide how to start.
#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "glide/api2x/glide2x_device.h"
#include "glide/api3x/glide3x_types.h"
#include "glide/glide_log.h"

using namespace vexa;

namespace {

constexpr uint32_t kMB = 1048576;

struct QueryAnswer {
  uint32_t words = 1;
  std::array<int32_t, 4> values = {};
  // Unset where the query has no answer: without a device, or not known.
  bool written = true;
};

// Games ask every frame; each unknown pname is logged once, those from 63
// up together.
bool FirstTimeUnknown(uint32_t pname) {
  static std::atomic<uint64_t> seen = 0;
  const uint64_t bit = uint64_t(1) << std::min(pname, 63u);
  return !(seen.fetch_or(bit) & bit);
}

QueryAnswer Word(int32_t value) { return QueryAnswer{.values = {value}}; }
QueryAnswer Pair(int32_t first, int32_t second) { return QueryAnswer{.words = 2, .values = {first, second}}; }

QueryAnswer Answer(uint32_t pname, const GlideDevice* device) {
  const GlideBoardInfo* board = device ? &device->Board() : nullptr;
  switch (pname) {
    case 1: return Word(16);
    // Bits of red, green, blue and alpha of the pixels games are given: a
    // lock in GR_LFBWRITEMODE_ANY reports 565 on every board. A game that
    // sized its pixels from a 32-bit answer would write words into the
    // 16-bit lock.
    case 2: return QueryAnswer{.words = 4, .values = {5, 6, 5, 0}};
    // The FIFO is never full: commands go to the command stream at once.
    case 3: return Pair(0, 0);
    case 4: return Word(64);
    case 5: return Word(256);
    // Sizes of the library's own records: the same with a device or without.
    case 6: return Word(int32_t(GlideStateMachine::kStateSize3x));
    case 7: return Word(int32_t(GlideStateMachine::kVertexLayoutSize));
    case 10: return Word(board ? board->maxTextureSize : 0);
    case 11: return Word(3);
    case 12:
      if (!board)
        return QueryAnswer{.written = false};
      return Word(board->unifiedMemory ? 0 : int32_t(uint32_t(board->fbMemoryMB) * kMB));
    case 13: return Word(device ? int32_t(device->GetTextureMemoryMB() * kMB) : 0);
    // Unified memory is the texture memory, counted once.
    case 14: return Word(board && board->unifiedMemory ? int32_t(device->GetTextureMemoryMB() * kMB) : 0);
    case 15: return Word(device ? device->HwConfig().numBoards : 1);
    case 17: return Word(1);
    case 19: return Word(device ? int32_t(device->GetNumTMUs()) : 0);
    case 21: return Word(board ? board->fbRevision : 0);
    case 22: return Word(board ? board->tmuRevision : 0);
    case 35: return Word(board ? board->passThrough : 0);
    case 36: return Word(8);
    case 37: return Pair(0, 0);
    case 38: {
      QueryAnswer viewport{.words = 4};
      if (device)
        device->GetViewport(&viewport.values[0], &viewport.values[1], &viewport.values[2], &viewport.values[3]);
      return viewport;
    }
    case 39: return Pair(0, 65535);
    case 40: return Pair(65535, 0);
    case 42: return Word(8);
    case 8:
    case 9:
    case 16:
    case 20: return Word(0);
    default:
      if (pname >= 23 && pname <= 34)
        return Word(0);
      if (FirstTimeUnknown(pname))
        GlideLogWarn("Unknown grGet pname: " + std::to_string(pname));
      // GR_NUM_SWAP_HISTORY_BUFFER (18) and GR_VERTEX_PARAMETER (41), which
      // the library has no answer for, answer 0 all the same: 3dfx's test37
      // counts a query of the 3.x header that answers nothing as a failure.
      if (pname == 18 || pname == 41)
        return Word(0);
      return QueryAnswer{.written = false};
  }
}

// The viewport is the game's state, which another thread may be setting.
QueryAnswer LockedAnswer(uint32_t pname, GlideDevice* device) {
  if (!device)
    return Answer(pname, nullptr);
  const GlideDeviceLock lock = device->Lock();
  return Answer(pname, device);
}

}  // namespace

// plength when the answer was written, 0 when nothing was: 3dfx's own
// programs take 0 for a failed query, and a buffer too short for the whole
// answer gets none of it.
GLIDE3X_ENTRY FxU32 grGet(FxU32 pname, FxU32 plength, FxI32* params) {
  if (!params)
    return 0;
  return GlideGuarded("grGet", FxU32(0), [&] {
    const GlideDeviceSlot::Entry entry(Glide2xSlot());
    const QueryAnswer answer = LockedAnswer(pname, entry.Device());
    if (!answer.written || plength < answer.words * 4)
      return FxU32(0);
    for (uint32_t i = 0; i < answer.words; i++)
      params[i] = answer.values[i];
    return plength;
  });
}

GLIDE3X_ENTRY const char* grGetString(FxU32 pname) {
  switch (pname) {
    // Only what the library does: a game that finds CHROMARANGE or
    // TEXCHROMA keys through their entry points, which do nothing here, in
    // place of the plain chroma key, which works.
    case 0xA0: return "FOGCOORD TEXMIRROR ";
    case 0xA1: {
      // The name lies in the library's board table, so it outlives the
      // device.
      const GlideDeviceSlot::Entry entry(Glide2xSlot());
      return entry.Device() ? entry.Device()->Board().name.data() : "TESK";
    }
    case 0xA2: return "Glide";
    case 0xA3: return "TESK";
    case 0xA4: return "3.0";
    default: return nullptr;
  }
}
