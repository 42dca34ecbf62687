/*
 * Tests the word buffer used to build and edit SPIR-V: inserting and erasing at a cursor, encoding
 * operands, allocating ids from the header, appending, and streaming. Each test compares the
 * complete word list, and often the cursor, since later inserts depend on where an earlier call
 * left it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "backend/shaders/spirv_code_buffer.h"

namespace vexa {
namespace {

std::vector<uint32_t> words(const VexaSpirvCodeBuffer& buffer) { return buffer.words(); }

TEST(SpirvCodeBufferTest, InsertsAtTheCursorInCallOrder) {
  VexaSpirvCodeBuffer buffer(std::vector<uint32_t>{1, 2, 3});
  buffer.setCursor(1);
  buffer.insertWord(9);
  buffer.insertWord(8);
  EXPECT_EQ((std::vector<uint32_t>{1, 9, 8, 2, 3}), words(buffer));
  // Each insert moves the cursor past its word, from 1 to 3 here, which keeps 9 before 8. Erasing
  // removes the words after the cursor and leaves it in place.
  EXPECT_EQ(3u, buffer.cursor());

  buffer.setCursor(1);
  buffer.eraseWords(2);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), words(buffer));
  EXPECT_EQ(1u, buffer.cursor());
}

TEST(SpirvCodeBufferTest, EncodesOperandsAndStrings) {
  struct Case {
    const char* text;
    std::vector<uint32_t> expected;
  };
  // The terminating zero always takes space: "abc" fits in one word with it, while "abcd" needs a
  // second word. The first character goes into the lowest byte.
  const Case cases[] = {
      {"", {0u}},
      {"abc", {0x00636261u}},
      {"abcd", {0x64636261u, 0u}},
  };
  for (const Case& c : cases) {
    VexaSpirvCodeBuffer buffer;
    buffer.insertString(c.text);
    EXPECT_EQ(c.expected, words(buffer)) << c.text;
    EXPECT_EQ(c.expected.size(), VexaSpirvCodeBuffer::stringWordCount(c.text)) << c.text;
  }

  VexaSpirvCodeBuffer buffer;
  // The word count is in the upper half and the opcode in the lower: 4 and 15 give 0x0004000F.
  // 64-bit values are stored low word first, so 2^32 + 2 becomes 2, 1.
  buffer.insertOpcode(15, 4);
  buffer.insertInt64((1ull << 32) + 2u);
  buffer.insertFloat32(1.0f);
  buffer.insertFloat64(2.0);
  EXPECT_EQ((std::vector<uint32_t>{0x0004000Fu, 2u, 1u, 0x3f800000u, 0u, 0x40000000u}), words(buffer));
}

TEST(SpirvCodeBufferTest, HeaderAndIdAllocation) {
  VexaSpirvCodeBuffer empty;
  // Without a header there is no id bound to raise. The result is 0, which is not a valid SPIR-V
  // id, and no word is added.
  EXPECT_EQ(0u, empty.allocId());
  empty.insertWord(7);
  EXPECT_EQ(std::vector<uint32_t>{7u}, words(empty));
  EXPECT_EQ(1u, empty.cursor());

  VexaSpirvCodeBuffer module;
  module.insertHeader(0x00010600u, 50);
  EXPECT_EQ((std::vector<uint32_t>{0x07230203u, 0x00010600u, 0u, 50u, 0u}), words(module));
  EXPECT_EQ(5u, module.cursor());
  // The bound in word 3 is the next free id: it is returned and then raised, so two calls take 50
  // and 51 and leave 52.
  EXPECT_EQ(50u, module.allocId());
  EXPECT_EQ(51u, module.allocId());
  EXPECT_EQ(52u, module.data()[3]);

  // Four words are just enough to hold the bound at index 3.
  VexaSpirvCodeBuffer four(std::vector<uint32_t>{0, 0, 0, 9});
  EXPECT_EQ(9u, four.allocId());
  EXPECT_EQ(10u, four.allocId());
}

TEST(SpirvCodeBufferTest, AppendsAtTheEndAndAdvancesTheCursor) {
  VexaSpirvCodeBuffer buffer(10);
  // Appending ignores the cursor as a position but still moves it by the three words added.
  buffer.setCursor(0);
  buffer.appendBuffer(VexaSpirvCodeBuffer(std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(13u, buffer.wordCount());
  EXPECT_EQ(3u, buffer.cursor());
  EXPECT_EQ(3u, buffer.data()[12]);

  // A view past its array adds nothing; one that reaches past it adds
  // zeros for the missing words.
  const uint32_t source[] = {0x00030005u, 7u};
  VexaSpirvCodeBuffer appended;
  appended.appendInstruction({source, 2, 2});
  EXPECT_EQ(0u, appended.wordCount());
  appended.appendInstruction({source, 0, 2});
  EXPECT_EQ((std::vector<uint32_t>{0x00030005u, 7u, 0u}), words(appended));
  EXPECT_EQ(3u, appended.cursor());
}

TEST(SpirvCodeBufferTest, StreamsWholeWords) {
  // The length is explicit because the data contains zero bytes. Ten bytes hold two whole words,
  // and the last two bytes are dropped.
  std::istringstream ten(std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x04", 10));
  VexaSpirvCodeBuffer read(ten);
  EXPECT_EQ((std::vector<uint32_t>{1u, 2u}), words(read));
  EXPECT_EQ(2u, read.cursor());

  std::ostringstream out;
  read.writeToStream(out);
  EXPECT_EQ(8u, out.str().size());
  std::ostringstream none;
  VexaSpirvCodeBuffer().writeToStream(none);
  EXPECT_TRUE(none.str().empty());

  VexaSpirvCodeBuffer moved(std::move(read));
  EXPECT_EQ(0u, read.wordCount());
  EXPECT_EQ(2u, moved.wordCount());
}

}  // namespace
}  // namespace vexa
