/*
 * Compares SHA-1 digests, as lowercase hex text, with known values for messages whose lengths
 * exercise the padding and block handling. It then checks that hashing a list of ranges equals
 * hashing the joined bytes, and that finishing a context leaves it zeroed. A generated byte
 * pattern supplies the messages of exact length.
 */
#include "util/sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

struct DigestCase {
  std::string message;
  const char* digest;
};

std::string counting(size_t length) {
  std::string bytes(length, '\0');
  // No byte value repeats within 251 bytes, so in the lengths used here a skipped, repeated or
  // swapped byte changes the message.
  for (size_t i = 0; i < length; i++)
    bytes[i] = char(i % 251);
  return bytes;
}

TEST(Sha1Test, StandardVectorsAndPaddingBoundaries) {
  // Padding needs at least 9 bytes, a marker and a 64-bit length: 55 + 9 fills one block exactly,
  // while 56 spills into a second. Likewise 119 fills two blocks and 120 needs a third.
  const DigestCase cases[] = {
    { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
    { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
    { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
    { "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
      "a49b2446a02c645bf419f995b67091253a04a259" },
    { std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
    { "The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12" },
    // Lengths around the 56-byte padding limit and the 64-byte block.
    { counting(55), "8ae2d46729cfe68ff927af5eec9c7d1b66d65ac2" },
    { counting(56), "636e2ec698dac903498e648bd2f3af641d3c88cb" },
    { counting(63), "6d942da0c4392b123528f2905c713a3ce28364bd" },
    { counting(64), "c6138d514ffa2135bfce0ed0b8fac65669917ec7" },
    { counting(65), "69bd728ad6e13cd76ff19751fde427b00e395746" },
    { counting(119), "41c89d06001bab4ab78736b44efe7ce18ce6ae08" },
    { counting(120), "d3dbd653bd8597b7475321b60a36891278e6a04a" },
  };
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.message.size());
    EXPECT_EQ(c.digest, Sha1Hash::compute(c.message.data(), c.message.size()).toString());
  }
}

TEST(Sha1Test, RangesHashLikeTheirConcatenation) {
  const std::string message = counting(200);
  // The ranges cover all 200 bytes without gaps: an empty one, one that completes the first block
  // at byte 64, and one that crosses the boundary at 128 and leaves 6 bytes pending.
  const Sha1Data ranges[] = {
    { message.data(), 1 },
    { message.data() + 1, 0 },
    { message.data() + 1, 63 },
    { message.data() + 64, 70 },
    { message.data() + 134, 66 },
  };
  EXPECT_EQ(Sha1Hash::compute(message.data(), message.size()).toString(),
            Sha1Hash::compute(std::size(ranges), ranges).toString());
}

TEST(Sha1Test, FinalWipesTheContext) {
  Sha1Context context;
  context.init();
  context.update("abc", 3);
  uint8_t digest[20];
  context.final(digest);

  EXPECT_EQ(0xa9, digest[0]);
  EXPECT_EQ(0x9d, digest[19]);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&context);
  // The context is still in scope, so its bytes may be read; the comparison spans the whole
  // object, not selected fields.
  EXPECT_EQ(std::vector<uint8_t>(sizeof(context), 0), std::vector<uint8_t>(bytes, bytes + sizeof(context)));
}

}  // namespace
}  // namespace vexa
