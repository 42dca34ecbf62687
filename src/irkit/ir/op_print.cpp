/*
 * Prints defs and op flags as text, with a plain form for the null def and for flag sets that have
 * no name.
 */
#include <ostream>

#include "irkit/ir/op_flag.h"
#include "irkit/ir/ssa_def.h"

namespace irkit::ir {

std::ostream& operator<<(std::ostream& os, SsaDef def) {
  if (!def)
    return os << "null";
  return os << "%" << std::dec << def.getId();
}

std::ostream& operator<<(std::ostream& os, OpFlag flag) {
  switch (flag) {
    case OpFlag::Precise: return os << "precise";
    case OpFlag::Invariant: return os << "invariant";
    case OpFlag::NonUniform: return os << "nonuniform";
    case OpFlag::SparseFeedback: return os << "sparsefeedback";
    case OpFlag::NoNan: return os << "nonan";
    case OpFlag::NoInf: return os << "noinf";
    case OpFlag::NoSz: return os << "nosz";
    case OpFlag::InBounds: return os << "inbounds";
  }
  // Precise with NoNan is 1 + 16 and prints "OpFlag(17)"; the cast makes the value print as a
  // number.
  return os << "OpFlag(" << std::dec << uint32_t(flag) << ")";
}

}
