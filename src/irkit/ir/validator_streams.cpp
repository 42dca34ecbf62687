// The stream check of the validator: a geometry shader emits, and declares
// outputs, only on streams its SetGsOutputPrimitive mask names, a mask of 0
// naming the first stream alone. The lowering decides from the mask alone
// whether the module has several streams: with one, a vertex emitted on
// another stream would silently go to the first, and past the fourth no
// Vulkan device has a stream at all. Built-in outputs name no stream.

#include "irkit/ir/validator.h"

#include <sstream>

namespace irkit::ir {

namespace {

constexpr uint64_t GeometryStreamCount = 4;

bool isGeometryEntryPoint(const Op& op) {
  uint32_t count = op.getOperandCount();
  return op.getOpCode() == OpCode::EntryPoint && count > op.getFirstLiteralOperandIndex()
      && op.getOperand(count - 1u).getValue() == uint64_t(ShaderStage::Geometry);
}

// The mask a geometry entry point declares, as the lowering reads it: the
// last SetGsOutputPrimitive wins.
struct DeclaredStreams {
  SsaDef declaration;
  uint64_t mask = 0;

  bool names(uint64_t stream) const {
    return stream < GeometryStreamCount && (((mask ? mask : 1u) >> stream) & 1u);
  }
};

}

void Validator::checkStreams(std::vector<std::string>& errors) const {
  SsaDef entryPoint;
  DeclaredStreams declared;

  for (const Op& op : m_builder.getDeclarations()) {
    if (!entryPoint && isGeometryEntryPoint(op))
      entryPoint = op.getDef();
  }

  for (const Op& op : m_builder.getDeclarations()) {
    if (entryPoint && op.getOpCode() == OpCode::SetGsOutputPrimitive && op.getOperandCount() == 3u
     && op.getOperandDef(0) == entryPoint)
      declared = { op.getDef(), op.getOperand(2).getValue() };
  }

  // Without a mask the required-mode check has already spoken.
  if (!declared.declaration)
    return;

  auto check = [&](const Op& op, uint64_t stream) {
    if (declared.names(stream))
      return;

    std::stringstream line;
    line << op.getDef() << " " << op.getOpCode() << ": stream " << stream;
    if (stream >= GeometryStreamCount) {
      line << " is past the fourth";
    } else {
      line << " is not in stream mask 0x" << std::hex << declared.mask << std::dec << " of "
           << declared.declaration << " SetGsOutputPrimitive";
      if (!declared.mask)
        line << ", which names the first stream alone";
    }
    errors.push_back(line.str());
  };

  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() == OpCode::DclOutput && op.getOperandDef(0) == entryPoint)
      check(op, op.getOperand(3).getValue());
    else if (op.getOpCode() == OpCode::EmitVertex || op.getOpCode() == OpCode::EmitPrimitive)
      check(op, op.getOperand(0).getValue());
  }
}

}
