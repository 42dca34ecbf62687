#pragma once

#include <cstdint>
#include <iosfwd>

#include "irkit/ir/flags.h"

namespace irkit::ir {

// Per-op flags; an op carries a set of them.
enum class OpFlag : uint8_t {
  Precise = 1u << 0,
  Invariant = 1u << 1,
  NonUniform = 1u << 2,
  SparseFeedback = 1u << 3,
  NoNan = 1u << 4,
  NoInf = 1u << 5,
  NoSz = 1u << 6,
  InBounds = 1u << 7,
};

template<> struct IsFlagEnum<OpFlag> : std::true_type { };

// The name of a single flag; an empty or combined set prints "OpFlag(n)".
std::ostream& operator<<(std::ostream& os, OpFlag flag);

}
