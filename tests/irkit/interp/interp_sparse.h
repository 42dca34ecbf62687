#pragma once

#include "irkit/interp/interp_value.h"
#include "irkit/ir/op.h"

// Sparse-feedback buffer loads. Every buffer the interpreter holds is
// resident, so the feedback code is 0 and the value member reads as a
// plain load of its own Type would.
namespace irkit::test::interp {

bool isSparseFeedbackLoad(const ir::Op& op);

// The Type of the loaded value: member 1 of a sparse load's struct, the
// load's own Type otherwise.
ir::Type getLoadedValueType(const ir::Op& op);

// The load's result from the value it read.
Value makeLoadResult(const ir::Op& op, const Value& value);

}
