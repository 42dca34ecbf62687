// The execution-mode check of the validator: the literals the lowering
// turns into modes whose range Vulkan fixes, and the modes without which a
// stage has no meaning. Counts are held to the least every Vulkan device
// allows: a geometry shader runs 1 to 32 instances and emits 1 to 256
// vertices, a patch has 1 to 32 control points (an output count of 0 would
// lower to OutputVertices 0). Primitives, domains, windings and spacings
// are the values that have a SPIR-V mode. SetGsOutputPrimitive carries the
// primitive and the mask of the streams written, at most the four a
// geometry shader has, where 0 reads as the first stream alone. Workgroup
// sizes above Vulkan's least limits are for the device to allow (the
// built-in mip generator asks it for 512 invocations), so only a zero size,
// or one the lowering's 32-bit literal cannot hold, is refused. Each mode
// op lowers to execution modes that an entry point may declare once only,
// and a pixel shader's depth may only be greater or less: an entry point
// names each of these ops at most once, and SetFpMode once per float width,
// since each width's modes are declared apart. The lowering takes a float
// mode's width from the first scalar of its type, so a mode of any type but
// a 16-, 32- or 64-bit float scalar (a vector of f32 beside an f32 one)
// would declare a width's modes again.

#include "irkit/ir/validator.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

namespace irkit::ir {

namespace {

constexpr uint64_t StreamMask = 0xf;

// A literal operand of a mode op and the values it may hold: from min to
// max, and, where names are given, only the values whose bit is in mask.
struct ModeLiteral {
  OpCode opCode;
  uint32_t operandCount;
  uint32_t operand;
  const char* what;
  uint64_t min;
  uint64_t max;
  uint64_t mask = 0;
  const char* names = nullptr;
};

constexpr uint64_t bit(PrimitiveType value) { return uint64_t(1) << uint32_t(value); }

constexpr uint64_t MaxU32 = std::numeric_limits<uint32_t>::max();

constexpr ModeLiteral ModeLiterals[] = {
  { OpCode::SetGsInstances, 2, 1, "instance count", 1, 32 },
  { OpCode::SetGsOutputVertices, 2, 1, "output vertex count", 1, 256 },
  { OpCode::SetTessControlPoints, 3, 1, "input control-point count", 1, 32 },
  { OpCode::SetTessControlPoints, 3, 2, "output control-point count", 1, 32 },
  { OpCode::SetGsInputPrimitive, 2, 1, "input primitive", 0, 4 },
  { OpCode::SetGsOutputPrimitive, 3, 1, "output primitive", 0, 3,
    bit(PrimitiveType::Points) | bit(PrimitiveType::Lines) | bit(PrimitiveType::Triangles),
    "Points 0, Lines 1 or Triangles 3" },
  { OpCode::SetTessDomain, 2, 1, "domain", 1, 5,
    bit(PrimitiveType::Lines) | bit(PrimitiveType::Triangles) | bit(PrimitiveType::Quads),
    "Lines 1, Triangles 3 or Quads 5" },
  { OpCode::SetTessPrimitive, 4, 1, "output topology", 0, 3,
    bit(PrimitiveType::Points) | bit(PrimitiveType::Lines) | bit(PrimitiveType::Triangles),
    "Points 0, Lines 1 or Triangles 3" },
  { OpCode::SetTessPrimitive, 4, 2, "winding", 0, 1 },
  { OpCode::SetTessPrimitive, 4, 3, "spacing", 0, 2 },
  { OpCode::SetCsWorkgroupSize, 4, 1, "workgroup width", 1, MaxU32 },
  { OpCode::SetCsWorkgroupSize, 4, 2, "workgroup height", 1, MaxU32 },
  { OpCode::SetCsWorkgroupSize, 4, 3, "workgroup depth", 1, MaxU32 },
};

bool holds(const ModeLiteral& rule, uint64_t value) {
  if (value < rule.min || value > rule.max)
    return false;
  return !rule.names || ((rule.mask >> value) & 1u);
}

std::ostream& printRange(std::ostream& stream, const ModeLiteral& rule) {
  if (rule.names)
    return stream << rule.names;
  return stream << rule.min << " to " << rule.max;
}

// The modes a stage must declare; each is named with the range of its
// first literal.
struct RequiredMode {
  ShaderStage stage;
  OpCode opCode;
};

constexpr RequiredMode RequiredModes[] = {
  { ShaderStage::Geometry, OpCode::SetGsInputPrimitive },
  { ShaderStage::Geometry, OpCode::SetGsOutputPrimitive },
  { ShaderStage::Geometry, OpCode::SetGsOutputVertices },
  { ShaderStage::Hull, OpCode::SetTessControlPoints },
};

// Mode ops of which an entry point names one at most, by group.
struct OnceOnlyMode {
  OpCode opCode;
  uint32_t group;
};

constexpr OnceOnlyMode OnceOnlyModes[] = {
  { OpCode::SetCsWorkgroupSize, 0 },
  { OpCode::SetGsInstances, 1 },
  { OpCode::SetGsInputPrimitive, 2 },
  { OpCode::SetGsOutputVertices, 3 },
  { OpCode::SetGsOutputPrimitive, 4 },
  { OpCode::SetPsEarlyFragmentTest, 5 },
  { OpCode::SetPsDepthGreaterEqual, 6 },
  { OpCode::SetPsDepthLessEqual, 6 },
  { OpCode::SetTessPrimitive, 7 },
  { OpCode::SetTessDomain, 8 },
  { OpCode::SetTessControlPoints, 9 },
};

constexpr uint32_t FpModeGroup = 10;
constexpr ScalarType FpModeWidths[] = { ScalarType::F16, ScalarType::F32, ScalarType::F64 };
constexpr uint32_t OnceOnlyGroupCount = FpModeGroup + std::size(FpModeWidths);

std::optional<uint32_t> findFpModeWidth(const Type& type) {
  for (uint32_t i = 0; i < std::size(FpModeWidths); i++) {
    if (type == Type(FpModeWidths[i]))
      return i;
  }
  return std::nullopt;
}

// The group an op counts in, if it is once-only. A SetFpMode of another
// type is refused on its own.
std::optional<uint32_t> findOnceOnlyGroup(const Op& op) {
  if (op.getOpCode() == OpCode::SetFpMode) {
    std::optional<uint32_t> width = findFpModeWidth(op.getType());
    if (!width)
      return std::nullopt;
    return FpModeGroup + *width;
  }

  for (const OnceOnlyMode& mode : OnceOnlyModes) {
    if (mode.opCode == op.getOpCode())
      return mode.group;
  }
  return std::nullopt;
}

const ModeLiteral& getFirstLiteral(OpCode opCode) {
  for (const ModeLiteral& rule : ModeLiterals) {
    if (rule.opCode == opCode)
      return rule;
  }
  return ModeLiterals[0];
}

}

void Validator::checkExecutionMode(const Op& op, std::vector<std::string>& errors) const {
  std::stringstream line;
  line << op.getDef() << " " << op.getOpCode() << ": ";

  // A wrong operand count is reported by the operand check.
  for (const ModeLiteral& rule : ModeLiterals) {
    if (rule.opCode != op.getOpCode() || op.getOperandCount() != rule.operandCount)
      continue;

    uint64_t value = op.getOperand(rule.operand).getValue();
    if (!holds(rule, value)) {
      std::stringstream error;
      error << line.str() << rule.what << " " << value << " is not ";
      printRange(error, rule);
      errors.push_back(error.str());
    }
  }

  if (op.getOpCode() == OpCode::SetGsOutputPrimitive && op.getOperandCount() == 3u) {
    uint64_t mask = op.getOperand(2).getValue();
    if (mask & ~StreamMask) {
      line << "stream mask 0x" << std::hex << mask << " names streams past the fourth";
      errors.push_back(line.str());
    }
  }

  if (op.getOpCode() == OpCode::SetFpMode && !findFpModeWidth(op.getType())) {
    line << "float type " << op.getType() << " is not f16, f32 or f64";
    errors.push_back(line.str());
  }

  if (op.getOpCode() == OpCode::EntryPoint)
    checkRequiredModes(op, errors);
}

void Validator::checkRequiredModes(const Op& entryPoint, std::vector<std::string>& errors) const {
  uint32_t count = entryPoint.getOperandCount();
  if (count <= entryPoint.getFirstLiteralOperandIndex())
    return;
  auto stage = ShaderStage(entryPoint.getOperand(count - 1u).getValue());

  for (const RequiredMode& required : RequiredModes) {
    if (required.stage != stage)
      continue;

    bool declared = false;
    for (SsaDef use : m_builder.getUses(entryPoint.getDef())) {
      const Op& mode = m_builder.getOp(use);
      declared = declared || (mode.getOpCode() == required.opCode && mode.getOperandCount()
        && mode.getOperandDef(0) == entryPoint.getDef());
    }

    if (!declared) {
      const ModeLiteral& rule = getFirstLiteral(required.opCode);
      std::stringstream error;
      error << entryPoint.getDef() << " " << entryPoint.getOpCode() << ": " << stage
            << " entry point without " << required.opCode << " (" << rule.what << " ";
      printRange(error, rule) << ")";
      errors.push_back(error.str());
    }
  }
}

// In program order, so the op reported is the one that comes again.
void Validator::checkRepeatedModes(std::vector<std::string>& errors) const {
  struct Declared {
    SsaDef entryPoint;
    SsaDef modes[OnceOnlyGroupCount];
  };
  std::vector<Declared> declared;

  for (const Op& op : m_builder.getDeclarations()) {
    std::optional<uint32_t> group = findOnceOnlyGroup(op);
    if (!group || !op.getOperandCount())
      continue;

    SsaDef entryPoint = op.getOperandDef(0);
    auto found = std::find_if(declared.begin(), declared.end(),
      [entryPoint](const Declared& d) { return d.entryPoint == entryPoint; });
    if (found == declared.end())
      found = declared.insert(declared.end(), Declared { entryPoint, { } });

    SsaDef& first = found->modes[*group];
    if (!first) {
      first = op.getDef();
      continue;
    }

    std::stringstream line;
    line << op.getDef() << " " << op.getOpCode() << ": entry point " << entryPoint << " already has "
         << m_builder.getOp(first).getOpCode() << " " << first;
    errors.push_back(line.str());
  }
}

}
