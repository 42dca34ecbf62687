#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "irkit/ir/ssa_def.h"

namespace irkit::ir {

// One 64-bit operand: a reference holds a def in its low 32 bits and zero
// above, a literal any 64-bit pattern whose meaning the opcode fixes.
class Operand {
public:
  constexpr Operand() = default;
  constexpr Operand(uint64_t value) : m_value(value) { }
  constexpr Operand(SsaDef def) : m_value(def.getId()) { }

  // Enumerants are stored zero-extended from their own width.
  template<typename E> requires std::is_enum_v<E>
  constexpr Operand(E value)
  : m_value(uint64_t(std::make_unsigned_t<std::underlying_type_t<E>>(value))) { }

  constexpr uint64_t getValue() const { return m_value; }
  constexpr SsaDef getDef() const { return SsaDef(uint32_t(m_value)); }

  template<typename T>
  constexpr T as() const {
    if constexpr (std::is_same_v<T, SsaDef>)
      return getDef();
    else
      return T(m_value);
  }

  // Appends the operand's characters, low byte first, up to the first zero
  // byte. Returns true when all eight were characters.
  bool appendChars(std::string& str) const;

  constexpr bool operator==(const Operand&) const = default;

private:
  uint64_t m_value = 0;
};

static_assert(sizeof(Operand) == 8, "operands are 64-bit values");

}
