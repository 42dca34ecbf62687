#pragma once

#include <cstdint>

#include "irkit/interp/interpreter.h"

// Typed buffer views of u32 texels, the form raw and structured buffers take
// when a target reads them as texel buffers: the view's element k is the
// dword at byte 4k of the buffer's own bytes, a texel load returns
// (x, 0, 0, 1) as a one-component format does, and a texel store writes x.
namespace irkit::test::interp {

// Whether the declaration is a typed buffer, and whether its view is the one
// this interpreter runs (u32 texels).
bool isTypedBufferView(const ir::Op& declaration);
bool isU32TexelView(const ir::Op& declaration);

// The layout that addresses the view: a runtime array of u32.
ir::Type texelViewLayout();

// The texel at a byte offset, in the load's Type (u32x4); undefined beyond
// the end of the memory.
Value readTexel(const ir::Type& type, const Memory& memory, uint64_t offset);

// The x of a stored texel, the only component the view keeps.
Value texelX(const Value& texel);

}
