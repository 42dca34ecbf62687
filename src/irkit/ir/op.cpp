/*
 * Implements moving, comparing and hashing of ops, and strings packed into their 64-bit operands,
 * eight characters each with the first in the lowest byte.
 */
#include "irkit/ir/op.h"

#include <cstring>
#include <utility>

namespace irkit::ir {

// Returns false on reaching a zero byte, which is not appended, and true when all eight bytes were
// characters.
bool Operand::appendChars(std::string& str) const {
  for (uint32_t i = 0; i < 8u; i++) {
    char c = char(uint8_t(m_value >> (8u * i)));
    if (!c)
      return false;
    str.push_back(c);
  }
  return true;
}

Op::Op(OpCode opCode, Type type)
: m_opCode(opCode), m_type(std::move(type)) { }

// The source is left with a null def, opcode 0 and no flags.
Op::Op(Op&& other) noexcept
: m_def(std::exchange(other.m_def, SsaDef())),
  m_opCode(std::exchange(other.m_opCode, OpCode(0))),
  m_flags(std::exchange(other.m_flags, OpFlag(0))),
  m_type(std::move(other.m_type)),
  m_operands(std::move(other.m_operands)) { }

Op& Op::operator=(Op&& other) noexcept {
  if (this != &other) {
    m_def = std::exchange(other.m_def, SsaDef());
    m_opCode = std::exchange(other.m_opCode, OpCode(0));
    m_flags = std::exchange(other.m_flags, OpFlag(0));
    m_type = std::move(other.m_type);
    m_operands = std::move(other.m_operands);
  }
  return *this;
}

Op& Op::addLiteralString(const char* str) {
  size_t length = std::strlen(str);

  // The empty string still takes one (zero) operand.
  if (!length) {
    m_operands.push_back(Operand(uint64_t(0)));
    return *this;
  }

  // "ab" packs to 0x6261; a length of exactly 8 fills one operand with no terminating zero.
  for (size_t i = 0; i < length; i += 8u) {
    uint64_t word = 0;
    for (size_t j = i; j < length && j < i + 8u; j++)
      word |= uint64_t(uint8_t(str[j])) << (8u * (j - i));
    m_operands.push_back(Operand(word));
  }
  return *this;
}

// Reads through the last operand, so the string must come last; an index past the end gives an
// empty string.
std::string Op::getLiteralString(uint32_t index) const {
  std::string result;
  for (uint32_t i = index; i < m_operands.size(); i++)
    m_operands[i].appendChars(result);
  return result;
}

// The def is not compared, and hash() omits it too, so equal ops hash equally whatever their defs.
bool Op::operator==(const Op& other) const {
  return m_opCode == other.m_opCode
      && m_flags == other.m_flags
      && m_type == other.m_type
      && m_operands == other.m_operands;
}

uint32_t Op::hash() const {
  uint32_t h = uint32_t(m_opCode);
  h = hashCombine(h, uint32_t(m_flags));
  h = hashCombine(h, m_type.hash());
  for (const Operand& operand : m_operands) {
    h = hashCombine(h, uint32_t(operand.getValue() >> 32));
    h = hashCombine(h, uint32_t(operand.getValue()));
  }
  return h;
}

}
