/*
 * Sorts opcodes by a switch for the scattered ones and by range tests for the groups that lie
 * together in the OpCode enum. The answer rests on the opcode alone, so flags, operands and types
 * of an op play no part in it.
 */
#include "irkit/passes/value_ops.h"

#include <cstdint>

namespace irkit::ir {

bool isReadOnlyValueOp(OpCode opCode) {
  switch (opCode) {
    case OpCode::CompositeExtract:
    case OpCode::CompositeConstruct:
    case OpCode::CheckSparseAccess:
    case OpCode::ParamLoad:
    case OpCode::PushDataLoad:
    case OpCode::InputTargetLoad:
    case OpCode::InputLoad:
    case OpCode::DescriptorLoad:
    case OpCode::BufferQuerySize:
    case OpCode::ConstantLoad:
    case OpCode::ImageQuerySize:
    case OpCode::ImageQueryMips:
    case OpCode::ImageQuerySamples:
    case OpCode::ImageSample:
    case OpCode::ImageGather:
    case OpCode::ImageComputeLod:
    case OpCode::Pointer:
    case OpCode::InterpolateAtCentroid:
    case OpCode::InterpolateAtSample:
    case OpCode::InterpolateAtOffset:
    case OpCode::DerivX:
    case OpCode::DerivY:
    case OpCode::BAnd:
    case OpCode::BOr:
    case OpCode::BEq:
    case OpCode::BNe:
    case OpCode::BNot:
    case OpCode::Select:
      return true;
    default:
      // The ranges lean on the enum's order: an opcode declared between two of these bounds counts
      // as read-only without an edit here.
      return isInRange(opCode, OpCode::ConvertFtoF, OpCode::ConsumeAs)
          || isInRange(opCode, OpCode::FEq, OpCode::UGe)
          || isInRange(opCode, OpCode::FAbs, OpCode::FLog2Legacy)
          || isInRange(opCode, OpCode::IAnd, OpCode::UFindMsb)
          || isInRange(opCode, OpCode::IAdd, OpCode::UMSad);
  }
}

}
