#pragma once

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Removes the SetFpMode declarations of the f16, f32 and f64 widths that no
// op of the program uses any more, so that the lowering declares float
// modes only for widths it emits.
struct FpModeCleanupPass {
  static void runPass(Builder& builder);
};

}
