#pragma once

#include "irkit/ir/builder.h"

namespace irkit::ir {

// The array size of a descriptor declaration, operand 3: 1 for one
// descriptor, 0 (also when the operand is missing) for an unbounded array.
// A UAV counter answers with the size of the UAV it counts.
uint32_t getDescriptorArraySize(const Builder& builder, const Op& declaration);

// A DescriptorLoad without an index names its whole declaration: one
// descriptor only where the declaration holds one.
bool isWholeDescriptorLoad(const Op& descriptorLoad);

}
