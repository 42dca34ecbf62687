// The per-opcode dispatch: every IR opcode is lowered by one emitter, needs
// nothing, or ends the lowering, so no op is ever dropped silently.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

using ir::OpCode;

// Routes one op to its emitter by opcode. The switch has no default: a value without a case leaves
// it and reaches the fail at the end. Emitters append to separate word streams, such as
// m_declarations, m_executionModes and m_code, so a constant met between two code ops still lands
// among the declarations.
void SpirvBuilder::emitInstruction(const ir::Op& op) {
  // The null op and the markers that end the declaration and opcode ranges.
  auto value = uint16_t(op.getOpCode());
  // Three values are refused up front: 0, the one just below FirstCodeOpCode, and the one just
  // above Drain. The last test takes Drain as the highest real opcode, so an opcode added after it
  // needs this line changed too.
  if (!value || value == ir::FirstCodeOpCode - 1u || value == uint16_t(OpCode::Drain) + 1u)
    fail("Invalid opcode ", op.getOpCode());

  switch (op.getOpCode()) {
    // Has to come before the ops that set execution modes: their helpers fail while
    // m_entryPointFunctionId is still 0.
    case OpCode::EntryPoint: return emitEntryPoint(op);

    // Read by the emitters of the ops they describe.
    case OpCode::Semantic:
    case OpCode::DebugName:
    case OpCode::DebugMemberName:
    case OpCode::DclParam:
      return;

    // Binds the op's def to an id from the constant helpers. Two equal scalar or vector constants
    // in the IR therefore end up with the same SPIR-V id.
    case OpCode::Constant: return emitConstant(op);
    case OpCode::Undef: return emitUndef(op);

    case OpCode::SetCsWorkgroupSize: return emitSetCsWorkgroupSize(op);
    case OpCode::SetGsInstances: return emitSetGsInstances(op);
    case OpCode::SetGsInputPrimitive: return emitSetGsInputPrimitive(op);
    case OpCode::SetGsOutputVertices: return emitSetGsOutputVertices(op);
    case OpCode::SetGsOutputPrimitive: return emitSetGsOutputPrimitive(op);
    // These three pixel modes carry no literal, so they go straight to emitExecutionMode and the
    // op's operands are not read.
    case OpCode::SetPsEarlyFragmentTest: return emitExecutionMode(spv::ExecutionMode::EarlyFragmentTests);
    // SPIR-V's DepthGreater already means greater than or equal to the interpolated depth, and
    // DepthLess likewise includes equality, so neither loses the equal case.
    case OpCode::SetPsDepthGreaterEqual: return emitExecutionMode(spv::ExecutionMode::DepthGreater);
    case OpCode::SetPsDepthLessEqual: return emitExecutionMode(spv::ExecutionMode::DepthLess);
    case OpCode::SetTessPrimitive: return emitSetTessPrimitive(op);
    case OpCode::SetTessDomain: return emitSetTessDomain(op);
    case OpCode::SetTessControlPoints: return emitSetTessControlPoints(op);
    // Also records the flags for the float width. decorateFloatMode compares against them, so the
    // op must precede the float instructions that depend on its defaults.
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
      // Relies on fail not returning. If it did, control would run on into the Function case
      // below.
      fail("Invalid opcode ", op.getOpCode());

    case OpCode::Function: return emitFunction(op);
    // OpFunctionEnd has neither operands nor a result, so the instruction is written here without
    // an emitter. The generated hull main writes its own in emitHullMain.
    case OpCode::FunctionEnd: return pushInstruction(m_code, spv::Op::OpFunctionEnd);
    case OpCode::FunctionCall: return emitFunctionCall(op);
    case OpCode::Label: return emitLabel(op);
    case OpCode::Branch: return emitBranch(op);
    case OpCode::BranchConditional: return emitBranchConditional(op);
    case OpCode::Switch: return emitSwitch(op);
    case OpCode::Unreachable: return emitUnreachable(op);
    case OpCode::Return: return emitReturn(op);
    case OpCode::Phi: return emitPhi(op);
    case OpCode::Drain: return emitDrain(op);

    case OpCode::Barrier: return emitBarrier(op);
    // Stacked labels share one emitter, which gets the whole op and so can still tell the opcodes
    // apart.
    case OpCode::EmitVertex:
    case OpCode::EmitPrimitive:
      return emitGeometryEmit(op);
    case OpCode::Demote: return emitDemote(op);
    case OpCode::RovScopedLockBegin: return emitRovLockBegin(op);
    case OpCode::RovScopedLockEnd: return emitRovLockEnd(op);

    case OpCode::ParamLoad: return emitParamLoad(op);
    case OpCode::ScratchLoad:
    case OpCode::LdsLoad:
    case OpCode::InputLoad:
    case OpCode::OutputLoad:
      return emitVariableLoad(op);
    case OpCode::ScratchStore:
    case OpCode::LdsStore:
    case OpCode::OutputStore:
      return emitVariableStore(op);
    case OpCode::PushDataLoad: return emitPushDataLoad(op);
    case OpCode::ConstantLoad: return emitConstantLoad(op);

    case OpCode::InputTargetLoad: return emitInputTargetLoad(op);
    case OpCode::CheckSparseAccess: return emitCheckSparseAccess(op);
    case OpCode::ImageLoad: return emitImageLoad(op);
    case OpCode::ImageStore: return emitImageStore(op);
    case OpCode::ImageQuerySize: return emitImageQuerySize(op);
    case OpCode::ImageQueryMips: return emitImageQueryMips(op);
    case OpCode::ImageQuerySamples: return emitImageQuerySamples(op);
    case OpCode::ImageSample: return emitImageSample(op);
    case OpCode::ImageGather: return emitImageGather(op);
    case OpCode::ImageComputeLod: return emitImageComputeLod(op);

    case OpCode::BufferLoad: return emitBufferLoad(op);
    case OpCode::BufferStore: return emitBufferStore(op);
    case OpCode::BufferQuerySize: return emitBufferQuerySize(op);
    case OpCode::MemoryLoad: return emitMemoryLoad(op);
    case OpCode::MemoryStore: return emitMemoryStore(op);
    case OpCode::Pointer: return emitPointer(op);

    case OpCode::LdsAtomic: return emitLdsAtomic(op);
    case OpCode::BufferAtomic: return emitBufferAtomic(op);
    // SPIR-V atomics work through a pointer, and the one to a texel comes from
    // OpImageTexelPointer, unlike the pointer to a plain variable.
    case OpCode::ImageAtomic: return emitImageAtomic(op);
    case OpCode::CounterAtomic: return emitCounterAtomic(op);
    case OpCode::MemoryAtomic: return emitMemoryAtomic(op);

    case OpCode::ConvertFtoF:
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    // Can take two instructions: U8 to I32 is an OpUConvert to U32 followed by an OpBitcast to
    // I32. I8 to I32 needs only an OpSConvert, and U32 to I32 only an OpBitcast.
    case OpCode::ConvertItoI:
    // Has no case of its own in emitConversion and lands in its default, which keeps the bits and
    // emits OpBitcast.
    case OpCode::Cast:
      return emitConversion(op);
    case OpCode::CompositeExtract: return emitCompositeExtract(op);
    case OpCode::CompositeConstruct: return emitCompositeConstruct(op);
    case OpCode::InterpolateAtCentroid:
    case OpCode::InterpolateAtSample:
    case OpCode::InterpolateAtOffset:
      return emitInterpolation(op);
    case OpCode::DerivX:
    case OpCode::DerivY:
      return emitDerivative(op);

    // The labels from here to UMod only choose the emitter. A new opcode in this group also has to
    // be handled by emitCoreInstruction itself.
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
    case OpCode::FNeg:
    case OpCode::FAdd:
    case OpCode::FSub:
    case OpCode::FMul:
    case OpCode::FDiv:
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
    case OpCode::IAdd:
    case OpCode::ISub:
    case OpCode::INeg:
    case OpCode::IMul:
    case OpCode::UDiv:
    case OpCode::UMod:
      return emitCoreInstruction(op);

    // The two packed-half conversions must stay out of the emitConversion group, where the default
    // branch would turn them into a plain OpBitcast.
    case OpCode::ConvertF32toPackedF16:
    case OpCode::ConvertPackedF16toF32:
    case OpCode::FAbs:
    case OpCode::FMad:
    case OpCode::FSqrt:
    case OpCode::FRsq:
    case OpCode::FExp2:
    case OpCode::FLog2:
    case OpCode::FFract:
    case OpCode::FMin:
    case OpCode::FMax:
    case OpCode::FClamp:
    case OpCode::FSin:
    case OpCode::FCos:
    case OpCode::FPow:
    case OpCode::FSgn:
    case OpCode::IFindLsb:
    case OpCode::SFindMsb:
    case OpCode::UFindMsb:
    case OpCode::IAbs:
    case OpCode::SMin:
    case OpCode::SMax:
    case OpCode::SClamp:
    case OpCode::UMin:
    case OpCode::UMax:
    case OpCode::UClamp:
      return emitGlslInstruction(op);

    // SPIR-V has no reciprocal instruction in the core set or in GLSL.std.450, so this op cannot
    // be a one-to-one mapping.
    case OpCode::FRcp: return emitReciprocal(op);
    case OpCode::FRound: return emitRound(op);

    // The SPIR-V counterparts of these ops return a struct of two members, such as sum and carry
    // or low and high half, where IAdd and IMul return a single value.
    case OpCode::IAddCarry:
    case OpCode::ISubBorrow:
    case OpCode::SMulExtended:
    case OpCode::UMulExtended:
      return emitExtendedArithmetic(op);
  }

  // Reached by a number that matches no case, such as an enumerator added to the IR but not to
  // this switch.
  fail("Unknown opcode ", op.getOpCode());
}

// Appends an instruction whose operand words are already collected, for operand lists of varying
// length. The words are passed on in their given order, so operands must include the result type
// and result id if the opcode has them.
void SpirvBuilder::emitCode(spv::Op op, const SpirvOperandWords& operands) {
  pushInstructionWords(m_code, op, { operands.data(), operands.size() });
}

}
