#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "irkit/ir/builder.h"

// Component-wise access to shader inputs, outputs and push data, and the
// input attachments of pixel stages.
namespace vexa {

// Loads a declaration with op (PushDataLoad or InputLoad): one load of a
// scalar, else one load per component joined by a CompositeConstruct.
irkit::ir::SsaDef emitComponentwiseLoad(irkit::ir::Builder& builder, irkit::ir::OpCode op,
  irkit::ir::SsaDef declaration);

// Stores a value with op (OutputStore): whole into a scalar declaration,
// else one extracted component per store.
void emitComponentwiseStore(irkit::ir::Builder& builder, irkit::ir::OpCode op, irkit::ir::SsaDef declaration,
  irkit::ir::SsaDef value);

// An input attachment of the format's sampled type; the loaded descriptor.
// Null, with nothing added, for a format the format table does not know.
irkit::ir::SsaDef declareInputTarget(irkit::ir::Builder& builder, uint32_t binding, const char* name,
  int32_t attachmentIndex, VkFormat format, uint32_t samples);

}  // namespace vexa
