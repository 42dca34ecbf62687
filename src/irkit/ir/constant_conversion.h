#pragma once

#include "irkit/ir/op.h"
#include "irkit/ir/type.h"

namespace irkit::ir {

// The 32-bit or 64-bit kind in which arithmetic on a scalar kind is done;
// kinds without one (void, bool, minf10, resources) give the undetermined
// kind, and the undetermined kind gives u32.
ScalarType getNormalizedScalarType(ScalarType type);

// Normalised scalar with the same vector size; void gives a scalar "?".
BasicType getNormalizedBasicType(BasicType type);

bool is64BitType(BasicType type);

// The three operations below look at the first member of the constant's
// Type only and return a new Constant op of the target type, not yet added;
// a constant already of the target type comes back unchanged.

// Value conversion, component by component: integers narrow by keeping low
// bits, floats become integers by truncation, bool tests the integer form.
Op convertConstant(const Op& constant, BasicType target);

// Bit reinterpretation to a type of the same total width; components are
// packed into wider scalars or split into narrower ones.
Op castConstant(const Op& constant, BasicType target);

// ConsumeAs semantics: widen to the arithmetic container, reinterpret the
// container bits as the target's container, narrow to the target.
Op consumeConstantAs(const Op& constant, BasicType target);

}
