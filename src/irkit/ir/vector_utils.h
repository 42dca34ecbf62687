#pragma once

#include <cstdint>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Vector construction, component masks and swizzles expressed with
// CompositeExtract and CompositeConstruct ops. New code ops land at the
// Builder's cursor in the order they are made; index constants go among the
// declarations. A component mask selects destination component k with bit
// k; a swizzle gives destination component k source (swizzle >> 2k) & 3.

// A CompositeConstruct of ((count - 1) & 3) + 1 components. Components the
// array does not hold (count 0) are null defs, never read past its end.
SsaDef buildCompositeVector(Builder& builder, ScalarType scalar, uint32_t count, const SsaDef* components);

// Null for no component, the component itself for one, else a vector.
SsaDef buildVector(Builder& builder, ScalarType scalar, uint32_t count, const SsaDef* components);

// The scalar repeated once per mask bit; 64-bit scalars take two bits each.
SsaDef broadcastScalar(Builder& builder, SsaDef value, uint8_t mask);

// The masked components of a vector in swizzle order: null for an empty
// mask, a single extract for one component. Scalars are broadcast.
SsaDef swizzleVector(Builder& builder, SsaDef value, uint8_t swizzle, uint8_t mask);

// A value of the given type from four candidate defs; a mask with fewer
// bits than the type has components repeats its last pick.
SsaDef buildSwizzledVector(Builder& builder, BasicType type, const SsaDef* components, uint8_t swizzle, uint8_t mask);

// One component of a composite; scalars are their own only component and
// CompositeConstruct operands are taken without adding an op.
SsaDef extractComponent(Builder& builder, SsaDef composite, uint32_t index);

// The composite with one component replaced; for a scalar, the value.
SsaDef insertComponent(Builder& builder, SsaDef composite, uint32_t index, SsaDef value);

}
