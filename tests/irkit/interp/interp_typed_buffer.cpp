/*
 * Recognises typed buffer views and converts between whole texels and the single dword that the
 * memory holds for each.
 */
#include "irkit/interp/interp_typed_buffer.h"

#include "irkit/interp/interp_address.h"

namespace irkit::test::interp {

bool isTypedBufferView(const ir::Op& declaration) {
  // Constant buffers are ruled out first, so operand 4 is read as a resource kind only for the
  // other declarations.
  return declaration.getOpCode() != ir::OpCode::DclCbv
      && ir::ResourceKind(declaration.getOperand(4).getValue()) == ir::ResourceKind::BufferTyped;
}

bool isU32TexelView(const ir::Op& declaration) {
  return declaration.getType() == ir::Type(ir::ScalarType::U32);
}

ir::Type texelViewLayout() {
  ir::Type layout(ir::ScalarType::U32);
  return layout.addArrayDimension(0);
}

Value readTexel(const ir::Type& type, const Memory& memory, uint64_t offset) {
  Value texel = Value::undefined(type);
  Value x = readBytes(ir::Type(ir::ScalarType::U32), memory.bytes, &memory.defined, offset);
  // An undefined x makes all four components undefined, the constant 0, 0 and 1 included.
  if (texel.scalars.size() != 4 || !x.isDefined())
    return texel;
  texel.scalars = { x.scalars[0], Scalar::of(0), Scalar::of(0), Scalar::of(1) };
  return texel;
}

Value texelX(const Value& texel) {
  Value x = Value::undefined(ir::Type(ir::ScalarType::U32));
  // An undefined x stays undefined; the other components are ignored.
  if (!texel.scalars.empty())
    x.scalars[0] = texel.scalars[0];
  return x;
}

}
