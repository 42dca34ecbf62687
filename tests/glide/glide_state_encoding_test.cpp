#include <random>
#include <string>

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
  EXPECT_EQ(10u, EncodeGlideSnapshot({fresh.State(), {}}).size());
}

// What the game's buffer holds is read without trust: every shorter or
// longer form of an encoding is refused, and changed bytes either decode to
// some state or are refused, never read past the end.
TEST(GlideStateEncoding, DamagedEncodingsAreRefusedOrDecodedSafely) {
  const std::string encoded = EncodeGlideSnapshot(Busy());
  GlideStateSnapshot decoded;
  for (size_t length = 0; length < encoded.size(); length++)
    EXPECT_FALSE(DecodeGlideSnapshot(encoded.substr(0, length), decoded)) << length;
  EXPECT_FALSE(DecodeGlideSnapshot(encoded + '\0', decoded));

  std::mt19937 random(107);
  for (int round = 0; round < 20000; round++) {
    std::string damaged = encoded;
    for (int i = 0, changes = 1 + round % 4; i < changes; i++)
      damaged[random() % damaged.size()] = char(random());
    DecodeGlideSnapshot(damaged, decoded);
  }
  for (int round = 0; round < 2000; round++) {
    std::string noise(random() % 400, '\0');
    for (char& byte : noise)
      byte = char(random());
    DecodeGlideSnapshot(noise, decoded);
  }
  // Whatever it went through, the decoder still reads its own encodings.
  ASSERT_TRUE(DecodeGlideSnapshot(encoded, decoded));
  EXPECT_EQ(Busy(), decoded);
}

}  // namespace
}  // namespace vexa
