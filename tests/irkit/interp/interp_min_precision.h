#pragma once

#include "irkit/ir/type.h"

namespace irkit::test::interp {

// The kind a scalar computes as: the minimum-precision kinds run as their
// 32-bit counterparts (mini16 as i32, minu16 as u32, minf16 and minf10 as
// f32), which is one precision they allow; every other kind is itself.
ir::ScalarType computeType(ir::ScalarType type);

}
