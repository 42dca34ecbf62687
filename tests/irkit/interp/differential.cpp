/*
 * Tests two programs against each other by interpreting both on the same random inputs.
 * Environments are drawn from the reference's declarations with a seeded generator, copied for the
 * candidate, and handed to the interpreter, optionally with a hook that answers image samples. The
 * results are then compared slot by slot, with buffer bytes first decoded through the type the
 * reference declares. The comparison is one-sided: what the reference leaves undefined accepts any
 * answer, while a value it defines must be defined and close enough in the candidate.
 */
#include "irkit/interp/differential.h"

#include <cmath>
#include <random>
#include <sstream>

#include "irkit/interp/interp_address.h"
#include "irkit/ir_text.h"

namespace irkit::test::interp {

using ir::OpCode;
using ir::ScalarType;

namespace {

// Elements given to a runtime-sized buffer array.
constexpr uint32_t RuntimeElements = 16;

// All draws come from one engine, so a value depends on the seed and on how many draws came before
// it. Adding, removing or reordering a draw changes every later value of a seed. The standard
// distributions may also differ between standard libraries, so a seed repeats its values only with
// the same one.
class RandomValues {
public:
  RandomValues(uint64_t seed, double floatLimit) : m_engine(seed), m_floatLimit(floatLimit) { }

  // Uniform over 0 to bound - 1. The bound must be at least 1, since 0 would wrap to the largest
  // uint64_t.
  uint64_t below(uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(m_engine); }

  // Finite values only: zeros of both signs, small integers, a few edges of
  // the kind and random values over a wide range of magnitudes.
  double floatValue(ScalarType type) {
    // Folding with fmod keeps the sign and lands strictly inside the limit: with a limit of 100,
    // 65504 becomes 4 and -65504 becomes -4. A limit of 0 turns this off.
    double value = anyFloat(type);
    return m_floatLimit > 0.0 && std::fabs(value) > m_floatLimit ? std::fmod(value, m_floatLimit) : value;
  }

  double anyFloat(ScalarType type) {
    static const double edges[] = { 1.0, -1.0, 0.5, -0.5, 2.0, 3.0, 65504.0, -65504.0, 1.0e-3, 0.1 };
    // Mantissas lie in [1, 2), so an exponent of at most 12 keeps random halves below 2^13 = 8192,
    // well inside the F16 range. Other types reach just under 2^41.
    int maxExponent = type == ScalarType::F16 ? 12 : 40;
    // Zeros, small integers from -8 to 8 and the edge table each take one draw in eight. The other
    // five give a random sign, mantissa and exponent, with the exponent uniform so that tiny and
    // huge magnitudes are equally likely.
    switch (below(8)) {
      case 0: return below(2) ? 0.0 : -0.0;
      case 1: return double(int64_t(below(17)) - 8);
      case 2: return edges[below(std::size(edges))];
      default: {
        double mantissa = std::uniform_real_distribution<double>(1.0, 2.0)(m_engine);
        int exponent = int(below(uint64_t(2 * maxExponent + 1))) - maxExponent;
        return (below(2) ? -1.0 : 1.0) * std::ldexp(mantissa, exponent);
      }
    }
  }

  uint64_t intValue() {
    static const uint64_t edges[] = { 0, 1, 2, 0xffffffffu, 0x80000000u, 0x7fffffffu, 0xffu, 0x10000u, ~uint64_t(0) };
    switch (below(4)) {
      // Gives -4 to 16. Negative numbers wrap to 64-bit two's complement, and value() passes the
      // bits through normalizeBits for the scalar's type.
      case 0: return uint64_t(int64_t(below(21)) - 4);
      case 1: return edges[below(std::size(edges))];
      default: return m_engine();
    }
  }

  // Fills the scalars one by one by class, so structs and arrays of mixed types need no case of
  // their own. Booleans are drawn as 0 or 1 only.
  Value value(const ir::Type& type) {
    Value value = Value::undefined(type);
    for (uint32_t i = 0; i < value.scalars.size(); i++) {
      ScalarType scalar = value.scalarType(i);
      uint64_t bits = 0;
      switch (classOf(scalar)) {
        case ScalarClass::Float: bits = writeFloat(scalar, floatValue(scalar)); break;
        case ScalarClass::Bool: bits = below(2); break;
        default: bits = intValue(); break;
      }
      value.scalars[i] = Scalar::of(normalizeBits(scalar, bits));
    }
    return value;
  }

private:
  std::mt19937_64 m_engine;
  double m_floatLimit = 0.0;
};

// The last dimension is the outermost one, and a size of 0 there marks a runtime-sized array. Such
// a type has no scalars to fill until it gets a fixed size; all other types pass through
// unchanged.
ir::Type withRuntimeSize(const ir::Type& type) {
  if (!type.isArrayType() || type.getArraySize(type.getDimensionCount() - 1))
    return type;
  ir::Type element = type.getSubType(0);
  return element.addArrayDimension(RuntimeElements);
}

// The opcode is tested first because operand 4 is read as a resource kind only for SRVs and UAVs.
// The comparison relies on the enum placing every image kind at or after Image1D and the buffer
// kinds before it.
bool isImageKind(const ir::Op& declaration) {
  return declaration.getOpCode() != OpCode::DclCbv &&
         uint32_t(declaration.getOperand(4).getValue()) >= uint32_t(ir::ResourceKind::Image1D);
}

// Caps how many elements of a descriptor array get contents: 1 gives 1, 3 gives 3, 100 gives 4,
// and a size of 0 also gives 4.
uint32_t descriptorCount(const ir::Op& declaration) {
  uint32_t size = uint32_t(declaration.getOperand(3).getValue());
  return size == 1 ? 1 : std::min(size ? size : 4u, 4u);
}

// Reads a buffer back as values of its declared type, for comparison.
Value bufferValue(const ir::Type& declared, const Memory& memory) {
  // A runtime-sized array takes its length from the memory: 64 bytes with a stride of 4 decode as
  // 16 elements. At least one element is kept, and readBytes leaves undefined whatever part of it
  // lies past the end.
  ir::Type type = declared;
  if (type.isArrayType() && !type.getArraySize(type.getDimensionCount() - 1)) {
    ir::Type element = type.getSubType(0);
    uint32_t stride = element.byteSize();
    type = element.addArrayDimension(stride ? std::max(1u, memory.size() / stride) : 1u);
  }
  return readBytes(type, memory.bytes, &memory.defined, 0);
}

// ULP distance through the ordered integer form of the bits.
double ulpDistance(ScalarType type, uint64_t a, uint64_t b) {
  uint32_t width = bitWidth(type);
  // Maps sign-magnitude bits to integers that rise with the float's value, so neighbours differ by
  // 1 even across zero. For f32, 0x3f800000 and 0x3f800001 are 1 apart, both zeros map to 0, and
  // the smallest positive and negative denormals are 2 apart.
  auto ordered = [width](uint64_t bits) {
    uint64_t sign = uint64_t(1) << (width - 1);
    int64_t magnitude = int64_t(bits & (sign - 1));
    return (bits & sign) ? -magnitude : magnitude;
  };
  return std::fabs(double(ordered(a)) - double(ordered(b)));
}

// The order of the tests matters: definedness comes first, since the bits of an undefined scalar
// mean nothing, and NaNs are settled before any distance is taken.
bool scalarsMatch(ScalarType type, const Scalar& expected, const Scalar& actual, const Tolerance& tolerance) {
  if (!expected.defined)
    return true;
  if (!actual.defined)
    return false;
  // Integers and booleans must agree bit for bit, whatever the tolerance.
  if (classOf(type) != ScalarClass::Float)
    return expected.bits == actual.bits;
  double x = readFloat(type, expected.bits);
  double y = readFloat(type, actual.bits);
  // A NaN matches any other NaN, whatever its sign or payload, but never a number.
  if (std::isnan(x) || std::isnan(y))
    return std::isnan(x) && std::isnan(y);
  // Besides being a shortcut, this accepts equal infinities, which the Absolute case would reject
  // because it demands finite values.
  if (expected.bits == actual.bits)
    return true;
  // Zeros of opposite sign differ under Exact but are at distance 0 under both Ulp and Absolute.
  switch (tolerance.kind) {
    case Tolerance::Kind::Exact: return false;
    case Tolerance::Kind::Ulp: return ulpDistance(type, expected.bits, actual.bits) <= tolerance.amount;
    case Tolerance::Kind::Absolute: return std::isfinite(x) && std::isfinite(y) && std::fabs(x - y) <= tolerance.amount;
  }
  return false;
}

// Scalars are read by the expected value's types. The count is checked first, so indexing the
// actual value stays in bounds.
bool valuesMatch(const Value& expected, const Value& actual, const Tolerance& tolerance) {
  if (expected.scalars.size() != actual.scalars.size())
    return false;
  for (uint32_t i = 0; i < expected.scalars.size(); i++) {
    if (!scalarsMatch(expected.scalarType(i), expected.scalars[i], actual.scalars[i], tolerance))
      return false;
  }
  return true;
}

// The slot's element is left out of the match because all elements of a descriptor array share one
// declaration. Returns null if the program declares no such resource.
const ir::Op* findResourceDeclaration(const ir::Builder& builder, const ResourceSlot& slot) {
  for (const ir::Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == slot.kind && op.getOperand(1).getValue() == slot.space && op.getOperand(2).getValue() == slot.index)
      return &op;
  }
  return nullptr;
}

void describeEnvironment(std::ostream& os, const Environment& environment, const std::vector<Value>& arguments) {
  for (uint32_t i = 0; i < arguments.size(); i++)
    os << "  argument " << i << ": " << arguments[i] << "\n";
  for (const auto& [slot, value] : environment.inputs)
    os << "  input " << (slot.builtIn ? "built-in " : "location ") << slot.location << "." << slot.component << ": " << value << "\n";
  if (!environment.pushData.empty()) {
    // The stream stays in hex until told otherwise, so the switch back to decimal below keeps
    // later slot numbers readable. Bytes are widened because a uint8_t would print as a character.
    os << "  push data:" << std::hex;
    for (uint8_t byte : environment.pushData)
      os << " " << uint32_t(byte);
    os << std::dec << "\n";
  }
}

// The builder must be that of the program which produced the result: its declarations supply the
// types for decoding the buffers, and a buffer without one is left out.
void describeResult(std::ostream& os, const ir::Builder& builder, const RunResult& result) {
  os << "  status " << statusName(result.status) << " " << result.message << "\n";
  os << "  return " << result.returnValue << "\n";
  for (const auto& [slot, value] : result.outputs)
    os << "  output " << (slot.builtIn ? "built-in " : "location ") << slot.location << "." << slot.component << ": " << value << "\n";
  for (const auto& [slot, memory] : result.buffers) {
    const ir::Op* declaration = findResourceDeclaration(builder, slot);
    if (declaration)
      os << "  buffer " << slot.space << "." << slot.index << "[" << slot.element << "]: " << bufferValue(declaration->getType(), memory) << "\n";
  }
}

}

// Values are drawn in declaration order, so two programs that declare the same things in a
// different order would get different values from one seed. To give both the same inputs, build
// the environment once and copy it.
Environment makeRandomEnvironment(const ir::Builder& builder, uint64_t seed, double floatLimit) {
  RandomValues random(seed, floatLimit);
  Environment environment;
  for (const ir::Op& op : builder.getDeclarations()) {
    switch (op.getOpCode()) {
      case OpCode::DclInput:
        environment.inputs[IoSlot::user(uint32_t(op.getOperand(1).getValue()), uint32_t(op.getOperand(2).getValue()))] =
          random.value(op.getType());
        break;
      case OpCode::DclInputBuiltIn:
        environment.inputs[IoSlot::of(ir::BuiltIn(op.getOperand(1).getValue()))] = random.value(op.getType());
        break;
      case OpCode::DclPushData: {
        uint32_t offset = uint32_t(op.getOperand(1).getValue());
        uint32_t end = offset + op.getType().byteSize();
        // Declarations share one block of bytes that only grows: offset 16 with a 4-byte type
        // needs 20 bytes. It must be resized before writeBytes, which skips scalars that do not
        // fit.
        if (environment.pushData.size() < end)
          environment.pushData.resize(end);
        // Only there to satisfy writeBytes; push data keeps no record of which bytes are defined.
        std::vector<uint8_t> defined(environment.pushData.size());
        writeBytes(random.value(op.getType()), environment.pushData, defined, offset);
        break;
      }
      case OpCode::DclCbv:
      case OpCode::DclSrv:
      case OpCode::DclUav:
        for (uint32_t element = 0; element < descriptorCount(op); element++) {
          ResourceSlot slot { .kind = op.getOpCode(), .space = uint32_t(op.getOperand(1).getValue()),
            .index = uint32_t(op.getOperand(2).getValue()), .element = element };
          if (isImageKind(op)) {
            bool arrayed = ir::isArrayedResource(ir::ResourceKind(op.getOperand(4).getValue()));
            // Texels have four components whatever the declaration says, and a void resource type
            // falls back to F32.
            ir::BasicType texel(op.getType().isVoidType() ? ScalarType::F32 : op.getType().getBaseType(0).getBaseType(), 4);
            Image image = Image::filled(4, 4, arrayed ? 2 : 1, texel);
            for (Value& value : image.texels)
              value = random.value(ir::Type(texel));
            environment.images[slot] = std::move(image);
          } else {
            Value contents = random.value(withRuntimeSize(op.getType()));
            // Padding between members is not written and keeps what Memory::zeroed put there.
            Memory memory = Memory::zeroed(contents.type.byteSize());
            writeBytes(contents, memory.bytes, memory.defined, 0);
            environment.buffers[slot] = std::move(memory);
          }
        }
        break;
      default:
        break;
    }
  }
  return environment;
}

namespace {

// The texel index of a normalised coordinate on an axis of the given size.
uint32_t nearestTexel(double coordinate, uint32_t size) {
  // With a size of 4, 0.3 gives texel 1, -0.1 clamps to 0 and 1.0 clamps to 3. Clamping is done on
  // the double because converting an out-of-range double to uint32_t is undefined. The size must
  // not be 0.
  double texel = std::floor(coordinate * double(size));
  return texel < 0.0 ? 0u : texel >= double(size) ? size - 1u : uint32_t(texel);
}

}

// The hook owns its copy of the images, so it can be stored in the very environment it was made
// from. The builder is held by reference and must outlive the hook.
ExternalOpHook makePointSampleHook(const ir::Builder& builder, const Environment& environment) {
  return [&builder, images = environment.images](const ir::Op& op, std::span<const Value> operands)
      -> std::optional<Value> {
    // An empty optional declines the operation. That covers everything but ImageSample, and also
    // samples that carry operand 10, which is not modelled here.
    if (op.getOpCode() != OpCode::ImageSample || operands.size() < 4 || (operands.size() > 10 && op.getOperandDef(10)))
      return std::nullopt;
    const DescriptorRef& descriptor = operands[0].descriptor;
    const ir::Op& declaration = builder.getOp(ir::SsaDef(descriptor.declaration));
    // The environment is keyed by kind, space, index and element, not by the declaration's def, so
    // programs that number their declarations differently still find the same image.
    ResourceSlot slot { .kind = declaration.getOpCode(), .space = uint32_t(declaration.getOperand(1).getValue()),
      .index = uint32_t(declaration.getOperand(2).getValue()), .element = descriptor.element };
    const Image* image = findRegister(images, slot);
    const Value& coordinate = operands[3];
    if (!image || !coordinate.isDefined() || coordinate.scalars.empty())
      return std::nullopt;

    uint32_t x = nearestTexel(readFloat(coordinate.scalarType(0), coordinate.scalars[0].bits), image->width);
    uint32_t y = coordinate.scalars.size() > 1
      ? nearestTexel(readFloat(coordinate.scalarType(1), coordinate.scalars[1].bits), image->height) : 0u;
    uint32_t z = 0;
    // A null layer operand selects layer 0. In the default rounding mode halves go to the even
    // layer: 0.5 gives 0, while 1.5 gives 2, which clamps to 1 in an image of two layers.
    if (op.getOperandDef(2)) {
      const Value& layer = operands[2];
      if (!layer.isDefined())
        return std::nullopt;
      double nearest = std::nearbyint(readFloat(layer.scalarType(0), layer.scalars[0].bits));
      z = nearest < 0.0 ? 0u : nearest >= double(image->layers) ? image->layers - 1u : uint32_t(nearest);
    }

    // Texels are stored layer by layer, then row by row: in a 4 by 4 image, layer 1, row 2, column
    // 3 is texel (1 * 4 + 2) * 4 + 3 = 27.
    const Value& texel = image->texels[(z * image->height + y) * image->width + x];
    Value result = Value::undefined(op.getType());
    for (uint32_t i = 0; i < result.scalars.size() && i < texel.scalars.size(); i++)
      result.scalars[i] = texel.scalars[i];
    return result;
  };
}

std::vector<Value> makeRandomArguments(const ir::Builder& builder, ir::SsaDef function, uint64_t seed,
    double floatLimit) {
  // Changing the seed gives the arguments their own stream; with the plain seed they would repeat
  // the draws that filled the environment.
  RandomValues random(seed ^ 0x9e3779b97f4a7c15ull, floatLimit);
  std::vector<Value> arguments;
  const ir::Op& op = builder.getOp(function);
  // Each operand of the function refers to a parameter, whose type decides what is drawn.
  for (uint32_t i = 0; i < op.getOperandCount(); i++)
    arguments.push_back(random.value(builder.getOp(op.getOperandDef(i)).getType()));
  return arguments;
}

std::string describeMismatch(const ir::Builder& reference, const RunResult& expected, const RunResult& actual,
    const Tolerance& tolerance) {
  if (expected.status == Status::UndefinedControl)
    return { };
  std::ostringstream os;
  if (expected.status != actual.status)
    os << "status differs\n";
  // Values are compared only when both runs succeed. Two runs that end in the same other status
  // count as agreeing.
  if (expected.status == Status::Ok && actual.status == Status::Ok) {
    if (!valuesMatch(expected.returnValue, actual.returnValue, tolerance))
      os << "return value differs\n";
    // The loops here walk the reference's slots, so a slot missing from the candidate is a
    // difference.
    for (const auto& [slot, value] : expected.outputs) {
      auto other = actual.outputs.find(slot);
      if (other == actual.outputs.end() || !valuesMatch(value, other->second, tolerance))
        os << "output " << slot.location << "." << slot.component << " differs\n";
    }
    for (const auto& [slot, memory] : expected.buffers) {
      auto other = actual.buffers.find(slot);
      // Both memories are decoded with the reference's type. For a runtime-sized array, memories
      // holding different numbers of elements yield different scalar counts and so fail to match.
      const ir::Op* declaration = findResourceDeclaration(reference, slot);
      if (other == actual.buffers.end() || !declaration ||
          !valuesMatch(bufferValue(declaration->getType(), memory), bufferValue(declaration->getType(), other->second), tolerance))
        os << "buffer " << slot.space << "." << slot.index << " differs\n";
    }
    for (const auto& [slot, image] : expected.images) {
      auto other = actual.images.find(slot);
      // Texel counts must agree before the loop may index both images.
      bool same = other != actual.images.end() && other->second.texels.size() == image.texels.size();
      for (uint32_t i = 0; same && i < image.texels.size(); i++)
        same = valuesMatch(image.texels[i], other->second.texels[i], tolerance);
      if (!same)
        os << "image " << slot.space << "." << slot.index << " differs\n";
    }
  }
  return os.str();
}

std::string compareOnRandomEnvironments(const ir::Builder& reference, const ir::Builder& candidate,
    const DifferentialOptions& options) {
  for (uint32_t i = 0; i < options.environments; i++) {
    // Spreads the seeds so that nearby option seeds share no environments: seed 1 starts at
    // 1000003 and seed 2 at 2000006, far more than the default 300 apart.
    uint64_t seed = options.seed * 1000003u + i;
    Environment environment = makeRandomEnvironment(reference, seed, options.floatLimit);
    std::vector<Value> arguments;
    RunResult expected;
    RunResult actual;
    // Each program's hook resolves descriptors through its own declarations.
    Environment candidateEnvironment = environment;
    if (options.pointSamples) {
      environment.hook = makePointSampleHook(reference, environment);
      candidateEnvironment.hook = makePointSampleHook(candidate, candidateEnvironment);
    }
    if (options.function) {
      // The arguments are drawn once, from the reference's parameters, and passed to both calls.
      // The function's def must therefore name the matching function in the candidate too.
      arguments = makeRandomArguments(reference, options.function, seed, options.floatLimit);
      expected = call(reference, options.function, arguments, environment);
      actual = call(candidate, options.function, arguments, candidateEnvironment);
    } else {
      expected = run(reference, environment);
      actual = run(candidate, candidateEnvironment);
    }
    std::string mismatch = describeMismatch(reference, expected, actual, options.tolerance);
    if (mismatch.empty())
      continue;
    std::ostringstream os;
    // The seed printed is the derived one, which makeRandomEnvironment takes directly. Putting it
    // in the options would multiply it again.
    os << mismatch << "seed " << seed << " (environment " << i << ")\ninputs:\n";
    describeEnvironment(os, environment, arguments);
    os << "reference:\n";
    describeResult(os, reference, expected);
    os << "candidate:\n";
    describeResult(os, candidate, actual);
    os << "reference program:\n" << printIr(reference) << "candidate program:\n" << printIr(candidate);
    return os.str();
  }
  return { };
}

}
