/*
 * Walks a program in def order and stops at the first op with a void declaration type or a null
 * def in a needed operand. A table maps each opcode to a mask in which bit i stands for operand i;
 * operands outside the mask may be null. An opcode without an entry passes unchecked, so a
 * generator that starts to emit a new one needs a case here. The walk only reads the builder.
 */
#include "backend/builtin/builtin_unresolved.h"

namespace vexa {

using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;

namespace {

// Also stands for operands past bit 31, which a mask cannot name.
constexpr uint32_t AllOperands = ~0u;

// Operands, by bit, that the ops of the built-in shaders cannot do without.
// Opcodes the generators do not emit are not checked.
uint32_t getRequiredOperands(OpCode opCode) {
  switch (opCode) {
    case OpCode::DclInput:
    case OpCode::DclInputBuiltIn:
    case OpCode::DclOutput:
    case OpCode::DclOutputBuiltIn:
    case OpCode::DclPushData:
    case OpCode::DclSampler:
    case OpCode::DclSrv:
    case OpCode::DclUav:
    case OpCode::DclInputTarget:
    case OpCode::SetCsWorkgroupSize:
    case OpCode::InputTargetLoad:
    case OpCode::ImageQuerySize:
    case OpCode::FunctionCall:
    case OpCode::FFract:
    case OpCode::FRound:
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    case OpCode::ConvertItoI:
    case OpCode::Cast:
    case OpCode::PushDataLoad:
    case OpCode::InputLoad:
      return 0b1;
    case OpCode::OutputStore:
      return 0b101;
    // Operands 0 and 3 are the image and the texel. Mip, layer, sample and offset may be null, as
    // in loads from a multisampled image without layers.
    case OpCode::ImageLoad:
      return 0b1001;
    case OpCode::ImageStore:
      return 0b1101;
    case OpCode::ImageSample:
      return 0b1011;
    case OpCode::CompositeExtract:
    case OpCode::DescriptorLoad:
    case OpCode::BufferLoad:
    case OpCode::FAdd: case OpCode::FSub: case OpCode::FMul: case OpCode::FDiv: case OpCode::FPow:
    case OpCode::FMin: case OpCode::FMax:
    case OpCode::IAdd: case OpCode::ISub: case OpCode::IMul: case OpCode::IAnd:
    case OpCode::UMin: case OpCode::UMax: case OpCode::SMin: case OpCode::SMax:
    case OpCode::SShr: case OpCode::UShr:
    case OpCode::ULt: case OpCode::SLt: case OpCode::FLe: case OpCode::IEq: case OpCode::INe:
    case OpCode::BAnd:
      return 0b11;
    case OpCode::BufferStore:
    case OpCode::FMad:
    case OpCode::Select:
    case OpCode::UBitExtract:
    case OpCode::BranchConditional:
      return 0b111;
    case OpCode::IBitInsert:
      return 0b1111;
    // The operand count varies with the vector built, and a null component is never valid.
    case OpCode::CompositeConstruct:
      return AllOperands;
    default:
      return 0;
  }
}

// DclSampler is not listed, so its type is not looked at.
bool isTypedDeclaration(OpCode opCode) {
  switch (opCode) {
    case OpCode::DclInput:
    case OpCode::DclInputBuiltIn:
    case OpCode::DclOutput:
    case OpCode::DclOutputBuiltIn:
    case OpCode::DclPushData:
    case OpCode::DclSrv:
    case OpCode::DclUav:
    case OpCode::DclInputTarget:
      return true;
    default:
      return false;
  }
}

bool isUnresolved(const Op& op) {
  if (isTypedDeclaration(op.getOpCode()) && op.getType().isVoidType())
    return true;

  const uint32_t required = getRequiredOperands(op.getOpCode());
  for (uint32_t i = 0; i < op.getOperandCount(); i++) {
    // A shift by 32 or more is undefined, so later operands count as needed only under
    // AllOperands.
    const bool needed = i < 32u ? ((required >> i) & 1u) != 0 : required == AllOperands;
    if (needed && !op.getOperandDef(i))
      return true;
  }
  return false;
}

}  // namespace

// The result points at the builder's own op, so it must not outlive the builder.
const Op* findUnresolvedOperand(const Builder& builder) {
  for (irkit::ir::SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    if (isUnresolved(op))
      return &op;
  }
  return nullptr;
}

}  // namespace vexa
