#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "irkit/ir/builder.h"

// Value operations the generators compose vectors and bounds tests from.
// Each appends at the builder's cursor and returns the result.
namespace vexa {

// True when components 0 to count - 1 of a are all below those of b
// (unsigned); null for count 0. Scalars stand for every component.
irkit::ir::SsaDef emitAllLessThan(irkit::ir::Builder& builder, irkit::ir::SsaDef a, irkit::ir::SsaDef b,
  uint32_t count);

// The scalar repeated into every component of type.
irkit::ir::SsaDef emitBroadcast(irkit::ir::Builder& builder, irkit::ir::BasicType type, irkit::ir::SsaDef scalar);

// The components of a followed by those of b, at most four in all.
irkit::ir::SsaDef emitConcat(irkit::ir::Builder& builder, irkit::ir::SsaDef a, irkit::ir::SsaDef b);

// The value as a target of the format holds it: component 0 for depth and
// stencil formats, else four components where those the format or the
// value lacks are 0. Null for a format the format table does not know.
irkit::ir::SsaDef emitFormatComponents(irkit::ir::Builder& builder, VkFormat format, irkit::ir::SsaDef value);

}  // namespace vexa
