// The per-opcode dispatch: every IR opcode is lowered by one emitter, needs
// nothing, or ends the lowering, so no op is ever dropped silently.

#include "irkit/spirv/spirv_builder.h"

namespace irkit::spirv {

using ir::OpCode;

void SpirvBuilder::emitInstruction(const ir::Op& op) {
  // The null op and the markers that end the declaration and opcode ranges.
  auto value = uint16_t(op.getOpCode());
  if (!value || value == ir::FirstCodeOpCode - 1u || value == uint16_t(OpCode::Drain) + 1u)
    fail("Invalid opcode ", op.getOpCode());

  switch (op.getOpCode()) {
    case OpCode::EntryPoint: return emitEntryPoint(op);

    // Read by the emitters of the ops they describe.
    case OpCode::Semantic:
    case OpCode::DebugName:
    case OpCode::DebugMemberName:
    case OpCode::DclParam:
      return;

    case OpCode::Constant: return emitConstant(op);
    case OpCode::Undef: return emitUndef(op);

    case OpCode::SetCsWorkgroupSize: return emitSetCsWorkgroupSize(op);
    case OpCode::SetGsInstances: return emitSetGsInstances(op);
    case OpCode::SetGsInputPrimitive: return emitSetGsInputPrimitive(op);
    case OpCode::SetGsOutputVertices: return emitSetGsOutputVertices(op);
    case OpCode::SetGsOutputPrimitive: return emitSetGsOutputPrimitive(op);
    case OpCode::SetPsEarlyFragmentTest: return emitExecutionMode(spv::ExecutionMode::EarlyFragmentTests);
    case OpCode::SetPsDepthGreaterEqual: return emitExecutionMode(spv::ExecutionMode::DepthGreater);
    case OpCode::SetPsDepthLessEqual: return emitExecutionMode(spv::ExecutionMode::DepthLess);
    case OpCode::SetTessPrimitive: return emitSetTessPrimitive(op);
    case OpCode::SetTessDomain: return emitSetTessDomain(op);
    case OpCode::SetTessControlPoints: return emitSetTessControlPoints(op);
    case OpCode::SetFpMode: return emitSetFpMode(op);

    case OpCode::DclInput:
    case OpCode::DclOutput:
      return emitDclInputOutput(op);
    case OpCode::DclInputBuiltIn:
    case OpCode::DclOutputBuiltIn:
      return emitDclBuiltIn(op);
    case OpCode::DclSpecConstant: return emitDclSpecConstant(op);
    case OpCode::DclPushData: return emitDclPushData(op);
    case OpCode::DclSampler: return emitDclSampler(op);
    case OpCode::DclCbv: return emitDclCbv(op);
    case OpCode::DclSrv:
    case OpCode::DclUav:
      return emitDclSrvUav(op);
    case OpCode::DclUavCounter: return emitDclUavCounter(op);
    case OpCode::DclLds: return emitDclLds(op);
    case OpCode::DclScratch: return emitDclScratch(op);
    case OpCode::DclXfb: return emitDclXfb(op);
    case OpCode::DclInputTarget: return emitDclInputTarget(op);

    case OpCode::DescriptorLoad: return emitDescriptorLoad(op);

    // Temporaries, scoped control flow, ConsumeAs and the legacy and dot
    // product float ops are replaced by the IR passes before lowering.
    case OpCode::DclTmp:
    case OpCode::ScopedIf:
    case OpCode::ScopedElse:
    case OpCode::ScopedEndIf:
    case OpCode::ScopedLoop:
    case OpCode::ScopedLoopBreak:
    case OpCode::ScopedLoopContinue:
    case OpCode::ScopedEndLoop:
    case OpCode::ScopedSwitch:
    case OpCode::ScopedSwitchCase:
    case OpCode::ScopedSwitchDefault:
    case OpCode::ScopedSwitchBreak:
    case OpCode::ScopedEndSwitch:
    case OpCode::ConsumeAs:
    case OpCode::TmpLoad:
    case OpCode::TmpStore:
    case OpCode::FMulLegacy:
    case OpCode::FMadLegacy:
    case OpCode::FDot:
    case OpCode::FDotLegacy:
    case OpCode::FPowLegacy:
    case OpCode::FDotAdd:
    case OpCode::FDotAddLegacy:
    case OpCode::FLog2Legacy:
    case OpCode::UMSad:
      fail("Invalid opcode ", op.getOpCode());

    // Code ops this builder has no emitter for: a program that uses one
    // fails to lower rather than silently losing the op.
    case OpCode::Function:
    case OpCode::FunctionEnd:
    case OpCode::FunctionCall:
    case OpCode::Label:
    case OpCode::Branch:
    case OpCode::BranchConditional:
    case OpCode::Switch:
    case OpCode::Unreachable:
    case OpCode::Return:
    case OpCode::Phi:
    case OpCode::Barrier:
    case OpCode::ConvertFtoF:
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    case OpCode::ConvertItoI:
    case OpCode::ConvertF32toPackedF16:
    case OpCode::ConvertPackedF16toF32:
    case OpCode::Cast:
    case OpCode::CompositeExtract:
    case OpCode::CompositeConstruct:
    case OpCode::CheckSparseAccess:
    case OpCode::ParamLoad:
    case OpCode::ScratchLoad:
    case OpCode::ScratchStore:
    case OpCode::LdsLoad:
    case OpCode::LdsStore:
    case OpCode::PushDataLoad:
    case OpCode::InputTargetLoad:
    case OpCode::InputLoad:
    case OpCode::OutputLoad:
    case OpCode::OutputStore:
    case OpCode::BufferLoad:
    case OpCode::BufferStore:
    case OpCode::BufferQuerySize:
    case OpCode::MemoryLoad:
    case OpCode::MemoryStore:
    case OpCode::ConstantLoad:
    case OpCode::LdsAtomic:
    case OpCode::BufferAtomic:
    case OpCode::ImageAtomic:
    case OpCode::CounterAtomic:
    case OpCode::MemoryAtomic:
    case OpCode::ImageLoad:
    case OpCode::ImageStore:
    case OpCode::ImageQuerySize:
    case OpCode::ImageQueryMips:
    case OpCode::ImageQuerySamples:
    case OpCode::ImageSample:
    case OpCode::ImageGather:
    case OpCode::ImageComputeLod:
    case OpCode::Pointer:
    case OpCode::EmitVertex:
    case OpCode::EmitPrimitive:
    case OpCode::Demote:
    case OpCode::InterpolateAtCentroid:
    case OpCode::InterpolateAtSample:
    case OpCode::InterpolateAtOffset:
    case OpCode::DerivX:
    case OpCode::DerivY:
    case OpCode::RovScopedLockBegin:
    case OpCode::RovScopedLockEnd:
    case OpCode::FEq:
    case OpCode::FNe:
    case OpCode::FLt:
    case OpCode::FLe:
    case OpCode::FGt:
    case OpCode::FGe:
    case OpCode::FIsNan:
    case OpCode::IEq:
    case OpCode::INe:
    case OpCode::SLt:
    case OpCode::SLe:
    case OpCode::SGt:
    case OpCode::SGe:
    case OpCode::ULt:
    case OpCode::ULe:
    case OpCode::UGt:
    case OpCode::UGe:
    case OpCode::BAnd:
    case OpCode::BOr:
    case OpCode::BEq:
    case OpCode::BNe:
    case OpCode::BNot:
    case OpCode::Select:
    case OpCode::FAbs:
    case OpCode::FNeg:
    case OpCode::FAdd:
    case OpCode::FSub:
    case OpCode::FMul:
    case OpCode::FMad:
    case OpCode::FDiv:
    case OpCode::FRcp:
    case OpCode::FSqrt:
    case OpCode::FRsq:
    case OpCode::FExp2:
    case OpCode::FLog2:
    case OpCode::FFract:
    case OpCode::FRound:
    case OpCode::FMin:
    case OpCode::FMax:
    case OpCode::FClamp:
    case OpCode::FSin:
    case OpCode::FCos:
    case OpCode::FPow:
    case OpCode::FSgn:
    case OpCode::IAnd:
    case OpCode::IOr:
    case OpCode::IXor:
    case OpCode::INot:
    case OpCode::IBitInsert:
    case OpCode::UBitExtract:
    case OpCode::SBitExtract:
    case OpCode::IShl:
    case OpCode::SShr:
    case OpCode::UShr:
    case OpCode::IBitCount:
    case OpCode::IBitReverse:
    case OpCode::IFindLsb:
    case OpCode::SFindMsb:
    case OpCode::UFindMsb:
    case OpCode::IAdd:
    case OpCode::IAddCarry:
    case OpCode::ISub:
    case OpCode::ISubBorrow:
    case OpCode::IAbs:
    case OpCode::INeg:
    case OpCode::IMul:
    case OpCode::SMulExtended:
    case OpCode::UMulExtended:
    case OpCode::UDiv:
    case OpCode::UMod:
    case OpCode::SMin:
    case OpCode::SMax:
    case OpCode::SClamp:
    case OpCode::UMin:
    case OpCode::UMax:
    case OpCode::UClamp:
    case OpCode::Drain:
      fail("No SPIR-V lowering for ", op.getOpCode());
  }

  fail("Unknown opcode ", op.getOpCode());
}

}
