#pragma once

#include "irkit/ir/opcode.h"

namespace irkit::ir {

// Ops that compute a value from their operands and from memory that nothing
// writes while the shader runs: what CSE may merge, and the core of what
// dead-operation removal may delete. Calls, and loads through a descriptor
// that may be a UAV, are decided per op by each pass.
bool isReadOnlyValueOp(OpCode opCode);

}
