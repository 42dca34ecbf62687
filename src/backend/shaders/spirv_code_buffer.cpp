/*
 * Holds SPIR-V as a vector of 32-bit words with a cursor for editing in the middle. The insert
 * methods all go through insertWord, which writes at the cursor and moves it on, while the append
 * methods add at the end. allocId and firstInstruction expect the five-word header at the start of
 * the buffer.
 */
#include "backend/shaders/spirv_code_buffer.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

namespace vexa {

VexaSpirvCodeBuffer::VexaSpirvCodeBuffer(uint32_t count) : m_words(count, 0u), m_cursor(count) {}

VexaSpirvCodeBuffer::VexaSpirvCodeBuffer(uint32_t count, const uint32_t* words)
    : m_words(words, words + count), m_cursor(count) {}

// The count is read from m_words because words is empty after the exchange, so m_words has to be
// initialized first.
VexaSpirvCodeBuffer::VexaSpirvCodeBuffer(std::vector<uint32_t>&& words)
    : m_words(std::exchange(words, {})), m_cursor(uint32_t(m_words.size())) {}

VexaSpirvCodeBuffer::VexaSpirvCodeBuffer(std::istream& stream) {
  stream.seekg(0, std::ios::end);
  std::streamoff length = stream.tellg();
  stream.clear();
  stream.seekg(0, std::ios::beg);
  if (length <= 0)
    return;

  std::vector<char> bytes(size_t(length), 0);
  stream.read(bytes.data(), length);
  size_t delivered = size_t(stream.gcount());
  // Sized by the bytes actually read, and an incomplete last word is dropped: 10 bytes give 2
  // words.
  m_words.resize(delivered / 4u);
  std::memcpy(m_words.data(), bytes.data(), m_words.size() * 4u);
  m_cursor = wordCount();
}

VexaSpirvCodeBuffer::VexaSpirvCodeBuffer(VexaSpirvCodeBuffer&& other) noexcept
    : m_words(std::exchange(other.m_words, {})), m_cursor(std::exchange(other.m_cursor, 0u)) {}

VexaSpirvCodeBuffer& VexaSpirvCodeBuffer::operator=(VexaSpirvCodeBuffer&& other) noexcept {
  m_words = std::exchange(other.m_words, {});
  m_cursor = std::exchange(other.m_cursor, 0u);
  return *this;
}

void VexaSpirvCodeBuffer::insertWord(uint32_t word) {
  m_words.insert(m_words.begin() + m_cursor, word);
  m_cursor++;
}

void VexaSpirvCodeBuffer::insertFloat32(float value) { insertWord(std::bit_cast<uint32_t>(value)); }

void VexaSpirvCodeBuffer::insertInt64(uint64_t value) {
  // Low word first, as SPIR-V orders 64-bit literals.
  insertWord(uint32_t(value));
  insertWord(uint32_t(value >> 32));
}

void VexaSpirvCodeBuffer::insertFloat64(double value) { insertInt64(std::bit_cast<uint64_t>(value)); }

void VexaSpirvCodeBuffer::insertString(const char* str) {
  uint32_t word = 0;
  uint32_t shift = 0;
  for (const char* c = str;; c++) {
    // The first character lands in the lowest byte, and uint8_t prevents sign extension. "abc"
    // fits one word, 0x00636261; "main" fills one and needs a second, zero word for its
    // terminator, which agrees with stringWordCount.
    word |= uint32_t(uint8_t(*c)) << shift;
    shift += 8;
    if (*c == '\0') {
      insertWord(word);
      return;
    }
    if (shift == 32) {
      insertWord(word);
      word = 0;
      shift = 0;
    }
  }
}

void VexaSpirvCodeBuffer::insertHeader(uint32_t version, uint32_t idBound) {
  insertWord(MagicNumber);
  insertWord(version);
  insertWord(0u);
  insertWord(idBound);
  insertWord(0u);
}

void VexaSpirvCodeBuffer::eraseWords(uint32_t count) {
  // The cursor stays put and then refers to the word after the erased range, which must lie within
  // the buffer.
  m_words.erase(m_words.begin() + m_cursor, m_words.begin() + m_cursor + count);
}

uint32_t VexaSpirvCodeBuffer::allocId() {
  if (m_words.size() < 4u)
    return 0u;
  // Word 3 of the header is the id bound: a bound of 10 returns id 10 and becomes 11. The 0
  // returned above is not a valid SPIR-V id.
  return m_words[3]++;
}

void VexaSpirvCodeBuffer::appendInstruction(const VexaSpirvInstruction& instruction) {
  uint32_t count = instruction.wordCount();
  for (uint32_t i = 0; i < count; i++)
    m_words.push_back(instruction.arg(i));
  m_cursor += count;
}

void VexaSpirvCodeBuffer::appendBuffer(const VexaSpirvCodeBuffer& other) {
  m_words.insert(m_words.end(), other.m_words.begin(), other.m_words.end());
  m_cursor += other.wordCount();
}

uint32_t VexaSpirvCodeBuffer::stringWordCount(const char* str) { return uint32_t(std::strlen(str) / 4u + 1u); }

void VexaSpirvCodeBuffer::writeToStream(std::ostream& stream) const {
  if (!m_words.empty())
    stream.write(reinterpret_cast<const char*>(m_words.data()), std::streamsize(byteSize()));
}

uint32_t VexaSpirvCodeBuffer::firstInstruction() const {
  // Without a header, instructions start at word 0.
  return (m_words.size() > 4u && m_words[0] == MagicNumber) ? 5u : 0u;
}

}  // namespace vexa
