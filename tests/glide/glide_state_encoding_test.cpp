#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glide/glide_state_encoding.h"
#include "glide/glide_state_machine.h"

namespace vexa {
namespace {

GlideStateSnapshot Busy() {
  GlideStateMachine state(2);
  state.SetConstantColor(0x89ABCDEF);
  state.SetGamma(1.3f, -0.0f, 2.2f);
  state.SetClipWindow(1, 2, 639, 479);
  uint8_t table[64];
  for (int i = 0; i < 64; i++)
    table[i] = uint8_t(i * 4);
  state.SetFogTable(table);
  state.SetTexCombine(1, 3, 8, 3, 8, 1, 0);
  state.SetTexLodBias(0, -0.75f);
  state.SetVertexLayoutParam(GR_PARAM_XY, 1, 0);
  state.SetVertexLayoutParam(GR_PARAM_RGB, 1, 12);
  state.SetVertexLayoutParam(0x7777, 1, -8);
  GlideStateSnapshot snapshot = {state.State(), {}};
  for (uint32_t i = 0; i < kGlideMaxTMUs; i++)
    snapshot.tmus[i] = state.TMUState(i);
  return snapshot;
}

TEST(GlideStateEncoding, RoundTrip) {
  const GlideStateSnapshot busy = Busy();
  GlideStateSnapshot decoded;
  ASSERT_TRUE(DecodeGlideSnapshot(EncodeGlideSnapshot(busy), decoded));
  EXPECT_EQ(busy, decoded);
  // A reset board of three TMUs is the reference: nothing but the empty
  // bitmap and the layout's counts.
  const GlideStateMachine fresh(3);
  EXPECT_EQ(9u, EncodeGlideSnapshot({fresh.State(), {}}).size());
}

// Layouts of every shape a game can build, and some only a decoder meets:
// each comes back entry for entry, with the attribute words and stride the
// setter built.
std::vector<GlideVertexLayout> Layouts() {
  std::vector<GlideVertexLayout> layouts(1);
  const auto add = [&](std::initializer_list<std::array<int32_t, 3>> params) {
    GlideVertexLayout& layout = layouts.emplace_back();
    for (const auto& [code, enable, offset] : params)
      layout.SetParam(uint32_t(code), uint32_t(enable), offset);
  };
  add({{GR_PARAM_XY, 1, 0}, {GR_PARAM_RGB, 1, 12}, {GR_PARAM_Z, 1, 24}, {GR_PARAM_A, 1, 28}, {GR_PARAM_W, 1, 32},
       {GR_PARAM_ST0, 1, 36}, {GR_PARAM_Q0, 1, 44}, {GR_PARAM_ST1, 1, 48}, {GR_PARAM_Q1, 1, 56}});
  add({{GR_PARAM_XY, 0, 0}, {GR_PARAM_PARGB, 2, -4}, {GR_PARAM_FOG_EXT, 1, 8191}, {GR_PARAM_Q2, 1, -8192}});
  add({{GR_PARAM_XY, 1, 0}, {0x7777, 1, -8}, {0, 0, 0}, {0x40000000, -1, int32_t(0x80000000)}});
  // Entries in one map only.
  GlideVertexLayout& halves = layouts.emplace_back();
  halves.enabled = {{GR_PARAM_XY, 1}, {0x99, 1}};
  halves.offsets = {{GR_PARAM_Z, 4}, {0x98, 4}};
  halves.Rebuild();
  return layouts;
}

TEST(GlideStateEncoding, LayoutsRoundTrip) {
  for (const GlideVertexLayout& layout : Layouts()) {
    GlideVertexLayout decoded;
    decoded.SetParam(GR_PARAM_ST2, 1, 4);
    ASSERT_TRUE(DecodeGlideLayout(EncodeGlideLayout(layout), decoded)) << layout.enabled.size();
    EXPECT_EQ(layout, decoded) << layout.enabled.size();
    // And within a saved state.
    GlideStateSnapshot snapshot, state;
    snapshot.state.vertexLayout = layout;
    ASSERT_TRUE(DecodeGlideSnapshot(EncodeGlideSnapshot(snapshot), state));
    EXPECT_EQ(layout, state.state.vertexLayout);
  }
  // The empty layout: no parameter, no other entry.
  EXPECT_EQ(2u, EncodeGlideLayout({}).size());
}

// What the game's buffer holds is read without trust: every shorter or
// longer form of an encoding is refused, and changed bytes either decode to
// some record or are refused, never read past the end. For saved states and
// saved layouts alike.
template <typename Record>
void CheckDamagedEncodings(const Record& record, std::string (*encode)(const Record&),
                           bool (*decode)(std::string_view, Record&)) {
  const std::string encoded = encode(record);
  Record decoded;
  for (size_t length = 0; length < encoded.size(); length++)
    EXPECT_FALSE(decode(encoded.substr(0, length), decoded)) << length;
  EXPECT_FALSE(decode(encoded + '\0', decoded));

  std::mt19937 random(107);
  for (int round = 0; round < 20000; round++) {
    std::string damaged = encoded;
    for (int i = 0, changes = 1 + round % 4; i < changes; i++)
      damaged[random() % damaged.size()] = char(random());
    decode(damaged, decoded);
  }
  for (int round = 0; round < 2000; round++) {
    std::string noise(random() % 400, '\0');
    for (char& byte : noise)
      byte = char(random());
    decode(noise, decoded);
  }
  // Whatever it went through, the decoder still reads its own encodings.
  ASSERT_TRUE(decode(encoded, decoded));
  EXPECT_EQ(record, decoded);
}

TEST(GlideStateEncoding, DamagedEncodingsAreRefusedOrDecodedSafely) {
  CheckDamagedEncodings<GlideStateSnapshot>(Busy(), EncodeGlideSnapshot, DecodeGlideSnapshot);
  for (const GlideVertexLayout& layout : Layouts())
    CheckDamagedEncodings<GlideVertexLayout>(layout, EncodeGlideLayout, DecodeGlideLayout);
}

}  // namespace
}  // namespace vexa
