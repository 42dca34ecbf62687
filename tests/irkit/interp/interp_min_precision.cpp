#include "irkit/interp/interp_min_precision.h"

// A program before minimum-precision lowering must compute what it computes
// after the lowering to 32-bit types bit for bit, and what the lowering to
// 16-bit types computes within 16-bit precision; running the
// minimum-precision kinds at 32 bits makes the first exact and the second a
// tolerance.
namespace irkit::test::interp {

ir::ScalarType computeType(ir::ScalarType type) {
  switch (type) {
    case ir::ScalarType::MinI16: return ir::ScalarType::I32;
    case ir::ScalarType::MinU16: return ir::ScalarType::U32;
    case ir::ScalarType::MinF16:
    case ir::ScalarType::MinF10: return ir::ScalarType::F32;
    default: return type;
  }
}

}
