#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "irkit/ir/builder.h"

// Small helpers that the built-in shader generators and the emit helpers
// share. Each reads only its arguments and appends at the builder's cursor.
namespace vexa {

// The texel scalar type of a view: f32 for exactly the depth aspect, u32 for
// exactly the stencil aspect, else i32, u32 or f32 by how the format is
// sampled. Void for a format the format table does not know.
irkit::ir::ScalarType getFormatScalarType(VkFormat format, VkImageAspectFlags aspect);

// The IR resource kind of a view type; 2D views of two samples and more are
// multisampled. Anything that is no image view type is a typed buffer.
irkit::ir::ResourceKind getImageResourceKind(VkImageViewType viewType, uint32_t samples);

// The first EntryPoint among the declarations, or null.
irkit::ir::SsaDef findEntryPoint(const irkit::ir::Builder& builder);

// The entry point's function, or null.
irkit::ir::SsaDef getEntryPointFunction(const irkit::ir::Builder& builder);

// A Constant of the type repeating the scalar Constant's value per component.
irkit::ir::SsaDef splatConstant(irkit::ir::Builder& builder, irkit::ir::SsaDef scalar, irkit::ir::BasicType type);

// count components of a value from first on: the value itself when that is
// all of them, an extract for one, else a vector of extracts.
irkit::ir::SsaDef extractComponents(irkit::ir::Builder& builder, irkit::ir::SsaDef value, uint32_t first,
  uint32_t count);

// One component of a vector; a scalar is its own component.
irkit::ir::SsaDef extractComponent(irkit::ir::Builder& builder, irkit::ir::SsaDef value, uint32_t index);

// A structured buffer of element at the binding, read-only or write-only;
// the loaded descriptor.
irkit::ir::SsaDef declareStructuredBufferSrv(irkit::ir::Builder& builder, uint32_t binding, const char* name,
  irkit::ir::BasicType element);
irkit::ir::SsaDef declareStructuredBufferUav(irkit::ir::Builder& builder, uint32_t binding, const char* name,
  irkit::ir::BasicType element);

// A DclSrv or DclUav (write-only) in space 0, count 1, with its DebugName;
// the DescriptorLoad of it.
irkit::ir::SsaDef declareResource(irkit::ir::Builder& builder, irkit::ir::OpCode opCode, irkit::ir::Type type,
  uint32_t binding, const char* name, irkit::ir::ResourceKind kind);

// The BasicType of a value (the first member of its op's Type); void for an
// op without Type.
irkit::ir::BasicType getValueType(const irkit::ir::Builder& builder, irkit::ir::SsaDef value);

}  // namespace vexa
