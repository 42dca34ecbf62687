/*
 * Splits an op's operand list, by opcode, into leading references and trailing literals, so that a
 * caller can tell which operands hold defs.
 */
#include "irkit/ir/op.h"

namespace irkit::ir {

uint32_t Op::getFirstLiteralOperandIndex() const {
  uint32_t count = m_operands.size();

  switch (m_opCode) {
    // The last operand is the stage, construct or atomic operation.
    case OpCode::EntryPoint:
    case OpCode::Label:
    case OpCode::LdsAtomic:
    case OpCode::BufferAtomic:
    case OpCode::ImageAtomic:
    case OpCode::CounterAtomic:
    case OpCode::MemoryAtomic:
      // Testing for zero keeps count - 1 from wrapping to 4294967295. A Label with only its
      // construct has count 1 and gives 0.
      return count ? count - 1u : 0u;

    case OpCode::Semantic:
    case OpCode::DebugName:
    case OpCode::DebugMemberName:
    case OpCode::SetCsWorkgroupSize:
    case OpCode::SetGsInstances:
    case OpCode::SetGsInputPrimitive:
    case OpCode::SetGsOutputVertices:
    case OpCode::SetGsOutputPrimitive:
    case OpCode::SetTessPrimitive:
    case OpCode::SetTessDomain:
    case OpCode::SetTessControlPoints:
    case OpCode::SetFpMode:
    case OpCode::DclInput:
    case OpCode::DclInputBuiltIn:
    case OpCode::DclOutput:
    case OpCode::DclOutputBuiltIn:
    case OpCode::DclSpecConstant:
    case OpCode::DclPushData:
    case OpCode::DclSampler:
    case OpCode::DclCbv:
    case OpCode::DclSrv:
    case OpCode::DclUav:
    case OpCode::DclXfb:
    case OpCode::DclInputTarget:
    case OpCode::ScopedSwitchCase:
    case OpCode::Pointer:
    case OpCode::DerivX:
    case OpCode::DerivY:
    case OpCode::FRound:
      return 1u;

    // These ops reference no other op, so their operands, if there are any, are all literals.
    case OpCode::Constant:
    case OpCode::Barrier:
    case OpCode::EmitVertex:
    case OpCode::EmitPrimitive:
    case OpCode::RovScopedLockBegin:
    case OpCode::RovScopedLockEnd:
      return 0u;

    case OpCode::BufferLoad:
    case OpCode::MemoryLoad:
      return 2u;

    // A store has one more leading reference than the matching load above.
    case OpCode::BufferStore:
    case OpCode::MemoryStore:
      return 3u;

    case OpCode::ImageGather:
      return 6u;

    // The remaining opcodes, Phi among them, hold references only. An opcode that gains a literal
    // operand needs a case above, or its literal is taken for a def.
    default:
      return count;
  }
}

}
