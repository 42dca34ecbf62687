#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace vexa {

// Read-only view of one instruction inside a word array. Reads past the
// array give 0, so a walk over a damaged module never leaves it.
struct VexaSpirvInstruction {
  const uint32_t* code = nullptr;
  uint32_t offset = 0;
  uint32_t length = 0;

  uint32_t opcode() const { return arg(0) & 0xffffu; }
  uint32_t wordCount() const { return arg(0) >> 16; }
  uint32_t arg(uint32_t index) const {
    uint64_t at = uint64_t(offset) + index;
    return at < length ? code[at] : 0u;
  }
};

// One SPIR-V module (or a piece of one) with an insertion cursor, so that a
// patch can add words in the middle of a module without rebuilding it.
class VexaSpirvCodeBuffer {
public:
  static constexpr uint32_t MagicNumber = 0x07230203u;

  VexaSpirvCodeBuffer() = default;
  explicit VexaSpirvCodeBuffer(uint32_t count);
  VexaSpirvCodeBuffer(uint32_t count, const uint32_t* words);
  explicit VexaSpirvCodeBuffer(std::vector<uint32_t>&& words);
  explicit VexaSpirvCodeBuffer(std::istream& stream);

  VexaSpirvCodeBuffer(const VexaSpirvCodeBuffer&) = default;
  VexaSpirvCodeBuffer& operator=(const VexaSpirvCodeBuffer&) = default;
  VexaSpirvCodeBuffer(VexaSpirvCodeBuffer&& other) noexcept;
  VexaSpirvCodeBuffer& operator=(VexaSpirvCodeBuffer&& other) noexcept;

  const uint32_t* data() const { return m_words.data(); }
  uint32_t* data() { return m_words.data(); }
  uint32_t wordCount() const { return uint32_t(m_words.size()); }
  uint32_t byteSize() const { return 4u * wordCount(); }
  const std::vector<uint32_t>& words() const { return m_words; }

  uint32_t cursor() const { return m_cursor; }
  void setCursor(uint32_t index) { m_cursor = index; }
  void moveCursorToEnd() { m_cursor = wordCount(); }

  void insertWord(uint32_t word);
  void insertInt32(uint32_t value) { insertWord(value); }
  void insertFloat32(float value);
  void insertInt64(uint64_t value);
  void insertFloat64(double value);
  void insertOpcode(uint32_t opcode, uint16_t wordCount) { insertWord(opcode | (uint32_t(wordCount) << 16)); }
  void insertString(const char* str);
  void insertHeader(uint32_t version, uint32_t idBound);
  void eraseWords(uint32_t count);

  // A fresh result id from the header's bound, which grows past it; 0 for a
  // buffer too short to hold a bound.
  uint32_t allocId();

  // Both add at the end whatever the cursor is, and advance the cursor by
  // what they added.
  void appendInstruction(const VexaSpirvInstruction& instruction);
  void appendBuffer(const VexaSpirvCodeBuffer& other);

  static uint32_t stringWordCount(const char* str);

  void writeToStream(std::ostream& stream) const;

  // Index of the first instruction: past the header of a whole module, 0
  // for a piece.
  uint32_t firstInstruction() const;
  VexaSpirvInstruction instructionAt(uint32_t offset) const { return {data(), offset, wordCount()}; }

private:
  std::vector<uint32_t> m_words;
  uint32_t m_cursor = 0;
};

}  // namespace vexa
