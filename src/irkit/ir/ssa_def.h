#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>

namespace irkit::ir {

// Name of an op in its Builder, an index into its per-def tables. The null
// def names no op.
class SsaDef {
public:
  constexpr SsaDef() = default;
  constexpr explicit SsaDef(uint32_t id) : m_id(id) { }

  constexpr uint32_t getId() const { return m_id; }

  constexpr explicit operator bool() const { return m_id != 0; }

  constexpr auto operator<=>(const SsaDef&) const = default;

private:
  uint32_t m_id = 0;
};

static_assert(sizeof(SsaDef) == 4, "SsaDef is a 32-bit id");

// "null" for the null def, else "%" and the id in decimal.
std::ostream& operator<<(std::ostream& os, SsaDef def);

}

template<>
struct std::hash<irkit::ir::SsaDef> {
  size_t operator()(irkit::ir::SsaDef def) const noexcept {
    return std::hash<uint32_t>()(def.getId());
  }
};
