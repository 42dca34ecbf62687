#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "irkit/interp/interp_value.h"
#include "irkit/ir/builder.h"

// A test-only interpreter of IR programs in block form: one invocation, run
// from the EntryPoint or from any function, with every input, resource and
// push-data byte given by an Environment. It is the oracle of pass tests:
// the same environment before and after a pass must give the same results.
//
// Semantics follow SPIR-V on Vulkan. Where SPIR-V leaves a result undefined
// the scalar's defined bit is clear instead (Undef; reads of unwritten
// temporaries, scratch, LDS or outputs; out-of-range array reads;
// ConvertFtoI of NaN or out of range; UDiv/UMod by 0; shifts by the bit
// width or more; bit fields reaching past the width). Undefined operands give
// undefined results; a branch on an undefined condition ends the run with
// Status::UndefinedControl.
//
// Ops are evaluated by family (interp_float.cpp, interp_integer.cpp,
// interp_compare.cpp, interp_convert.cpp, interp_memory.cpp, the control
// flow in interpreter.cpp); a family reports an op it does not know as
// Status::Unsupported, so a new family or kind is one more case there.
namespace irkit::test::interp {

// A stage input or output: a user location and component, or a built-in.
struct IoSlot {
  bool builtIn = false;
  uint32_t location = 0;
  uint32_t component = 0;

  static IoSlot user(uint32_t location, uint32_t component = 0) {
    return IoSlot { .builtIn = false, .location = location, .component = component };
  }
  static IoSlot of(ir::BuiltIn builtIn) {
    return IoSlot { .builtIn = true, .location = uint32_t(builtIn), .component = 0 };
  }

  auto operator<=>(const IoSlot&) const = default;
};

// A resource binding: the declaring opcode (DclCbv, DclSrv or DclUav), its
// register space and index, and the element of a descriptor array.
struct ResourceSlot {
  ir::OpCode kind = ir::OpCode::DclUav;
  uint32_t space = 0;
  uint32_t index = 0;
  uint32_t element = 0;

  auto operator<=>(const ResourceSlot&) const = default;
};

// The entry of a map that holds the register a slot names: the slot itself,
// or an entry of the same kind and space whose index plus element is the
// slot's. Element e of a descriptor array is register index + e, so a
// program whose declarations were merged into arrays reads what the program
// as written read.
template<typename Map>
auto findRegister(Map& map, const ResourceSlot& slot) -> decltype(&map.begin()->second) {
  auto exact = map.find(slot);
  if (exact != map.end())
    return &exact->second;
  for (auto& [key, value] : map) {
    if (key.kind == slot.kind && key.space == slot.space && uint64_t(key.index) + key.element == uint64_t(slot.index) + slot.element)
      return &value;
  }
  return nullptr;
}

// Buffer memory: bytes laid out by Type::byteSize and Type::byteOffset of the
// declared type, each with a defined bit.
struct Memory {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> defined;

  static Memory zeroed(uint32_t size) {
    return Memory { .bytes = std::vector<uint8_t>(size), .defined = std::vector<uint8_t>(size, 1) };
  }

  uint32_t size() const { return uint32_t(bytes.size()); }

  // Little-endian words, for tests; an undefined byte reads as 0.
  uint32_t readU32(uint32_t offset) const;
  void writeU32(uint32_t offset, uint32_t value);

  bool operator==(const Memory&) const = default;
};

// A small image: width x height x layers texels of one basic type, row by
// row and layer by layer.
struct Image {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t layers = 1;
  ir::BasicType texel = ir::BasicType(ir::ScalarType::F32, 4);
  std::vector<Value> texels;

  static Image filled(uint32_t width, uint32_t height, uint32_t layers, ir::BasicType texel);

  bool operator==(const Image&) const = default;
};

// Answers what one invocation cannot compute alone: samples, gathers, level
// of detail and derivatives (interpolation reads the input as a load does,
// and a specialization constant reads as its default). It gets the op and the values of
// its reference operands (descriptors included) and returns the result, or
// nothing to end the run as unsupported.
using ExternalOpHook = std::function<std::optional<Value>(const ir::Op& op, std::span<const Value> operands)>;

struct Environment {
  // The push-data block, indexed by the byte offsets of the declarations.
  std::vector<uint8_t> pushData;
  std::map<IoSlot, Value> inputs;
  std::map<ResourceSlot, Memory> buffers;
  std::map<ResourceSlot, Image> images;
  ExternalOpHook hook;

  // Ops executed before the run ends with Status::StepLimit.
  uint64_t stepBudget = 1u << 20;
  uint32_t callDepthLimit = 64;
};

enum class Status {
  Ok,
  StepLimit,
  UndefinedControl,
  Malformed,
  Unsupported,
};

const char* statusName(Status status);

struct RunResult {
  Status status = Status::Ok;
  // For any status but Ok: the op and what went wrong.
  std::string message;
  // What the function returned (void for the entry point).
  Value returnValue;
  // Every declared output, undefined where nothing was written.
  std::map<IoSlot, Value> outputs;
  // The environment's buffers and images after the run.
  std::map<ResourceSlot, Memory> buffers;
  std::map<ResourceSlot, Image> images;
  uint64_t steps = 0;
};

// Runs the function named by the program's EntryPoint.
RunResult run(const ir::Builder& builder, Environment environment);

// Runs one function with the given arguments, one per parameter.
RunResult call(const ir::Builder& builder, ir::SsaDef function, std::vector<Value> arguments,
  Environment environment = { });

}
