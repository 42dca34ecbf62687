/*
 * Evaluates image ops against images held by the machine. evalImageOp first sorts the opcodes: one
 * group goes to the environment's hook through evalHooked, another is handled here, and the rest
 * return false. Ops handled here find their image by the descriptor of operand 0. A missing image
 * or a coordinate outside it is no failure: loads and queries leave undefined scalars and stores
 * are dropped.
 */
#include "irkit/interp/machine.h"

// Image loads, stores, size queries and atomics on the environment's small
// images; what needs more than one invocation or a sampler (samples,
// gathers, level of detail, derivatives, interpolation) goes to the
// environment's hook.
namespace irkit::test::interp {

using ir::OpCode;

namespace {

// Texel index of a coordinate and layer, or nothing when outside.
std::optional<uint32_t> texelIndex(const Image& image, const Value* layer, const Value& coord) {
  uint32_t position[2] = { 0, 0 };
  if (coord.scalars.empty() || coord.scalars.size() > 2 || !coord.isDefined())
    return std::nullopt;
  // A negative coordinate wraps to a huge unsigned value and fails the bounds test below. A
  // one-component coordinate leaves y at 0.
  for (uint32_t i = 0; i < coord.scalars.size(); i++)
    position[i] = uint32_t(coord.scalars[i].bits);
  uint32_t z = 0;
  if (layer && !layer->scalars.empty()) {
    if (!layer->isDefined())
      return std::nullopt;
    z = uint32_t(layer->scalars[0].bits);
  }
  if (position[0] >= image.width || position[1] >= image.height || z >= image.layers)
    return std::nullopt;
  // Texels lie row by row, layer after layer. In a 4 by 3 image, x = 2, y = 1 on layer 1 is (1 * 3
  // + 1) * 4 + 2 = 18.
  return (z * image.height + position[1]) * image.width + position[0];
}

// An operand slot can be present yet have no definition; both that and a missing slot give null,
// which texelIndex takes as layer 0.
const Value* optionalOperand(const ir::Op& op, std::span<const Value> operands, uint32_t index) {
  return index < operands.size() && op.getOperandDef(index) ? &operands[index] : nullptr;
}

bool evalHooked(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  const ExternalOpHook& hook = machine.environment().hook;
  std::optional<Value> value = hook ? hook(op, operands) : std::nullopt;
  // An unset hook and a hook that declines the op end in the same failure, with result left as it
  // was.
  if (!value) {
    machine.fail(Status::Unsupported, op, "no hook for this op");
    return true;
  }
  result = std::move(*value);
  return true;
}

}

bool evalImageOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  switch (op.getOpCode()) {
    case OpCode::ImageSample:
    case OpCode::ImageGather:
    case OpCode::ImageComputeLod:
    case OpCode::DerivX:
    case OpCode::DerivY:
      return evalHooked(machine, op, operands, result);
    case OpCode::ImageLoad:
    case OpCode::ImageStore:
    case OpCode::ImageAtomic:
    case OpCode::ImageQuerySize:
    case OpCode::ImageQueryMips:
    case OpCode::ImageQuerySamples:
      break;
    default:
      return false;
  }

  result = Value::undefined(op.getType());
  Image* image = operands.empty() ? nullptr : machine.findImage(operands[0].descriptor);
  switch (op.getOpCode()) {
    case OpCode::ImageLoad: {
      std::optional<uint32_t> texel;
      if (image && operands.size() > 3)
        texel = texelIndex(*image, optionalOperand(op, operands, 2), operands[3]);
      if (texel)
        result.scalars = image->texels[*texel].scalars;
      // The texel's scalars replaced the ones sized from the op's type, so the count is checked
      // after the copy.
      if (result.scalars.size() != result.type.computeFlattenedScalarCount())
        machine.fail(Status::Malformed, op, "texel type differs from the load");
      return true;
    }
    case OpCode::ImageStore: {
      result = Value();
      std::optional<uint32_t> texel;
      if (image && operands.size() > 3)
        texel = texelIndex(*image, optionalOperand(op, operands, 1), operands[2]);
      if (texel) {
        Value& stored = image->texels[*texel];
        stored = operands[3];
        // The assignment brought in the type of the stored operand; the image's own texel type is
        // put back, so all texels written here agree.
        stored.type = ir::Type(image->texel);
      }
      return true;
    }
    case OpCode::ImageAtomic:
      machine.fail(Status::Unsupported, op, "image atomics");
      return true;
    case OpCode::ImageQuerySize: {
      uint32_t size[3] = { image ? image->width : 0, image ? image->height : 0, image ? image->layers : 0 };
      // A result with two components takes width and height, and a third takes the layer count.
      for (uint32_t i = 0; i < result.scalars.size() && i < 3 && image; i++)
        result.scalars[i] = Scalar::of(size[i]);
      return true;
    }
    default:
      // One mip level and one sample.
      if (image && !result.scalars.empty())
        result.scalars[0] = Scalar::of(1);
      return true;
  }
}

}
