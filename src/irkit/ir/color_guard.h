#pragma once

#include <cstdint>
#include <ostream>

namespace irkit::ir {

// ANSI colour codes of the disassembler's text.
enum class TextColor : uint32_t {
  Black = 30,
  Red = 31,
  Green = 32,
  Yellow = 33,
  Blue = 34,
  Magenta = 35,
  Cyan = 36,
};

// A scoped colour span: opens with ESC "[" code (";" second code) "m" and
// closes with ESC "[0m"; writes nothing when colours are off.
class ColorGuard {
public:
  ColorGuard(std::ostream& stream, bool enabled, TextColor color, uint32_t second = 0)
  : m_stream(stream), m_enabled(enabled) {
    if (!m_enabled)
      return;
    m_stream << "\x1b[" << std::dec << uint32_t(color);
    if (second)
      m_stream << ";" << second;
    m_stream << "m";
  }

  ~ColorGuard() {
    if (m_enabled)
      m_stream << "\x1b[0m";
  }

  ColorGuard(const ColorGuard&) = delete;
  ColorGuard& operator=(const ColorGuard&) = delete;

private:
  std::ostream& m_stream;
  bool m_enabled;
};

}
