#pragma once

#include <cstdint>

#include "irkit/ir/type.h"

namespace irkit::ir {

// The 64-bit literal that encodes value as the scalar of the Type's first
// member: signed integers sign-extended, unsigned ones zero-extended, floats
// as their nearest value's bit pattern, bool as 0 or 1. The minimum-precision
// integer and f16 kinds encode like their 32-bit counterparts; void, minf10
// and the resource kinds give 0.
uint64_t convertSignedToLiteral(const Type& type, int64_t value);
uint64_t convertUnsignedToLiteral(const Type& type, uint64_t value);

// The low `bits` (1 to 64) of value, sign-extended to 64 bits.
uint64_t signExtend(uint64_t value, uint32_t bits);

}
