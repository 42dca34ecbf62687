/*
 * Maps opcodes to their names and answers two public queries from that mapping. A single lookup
 * holds the whole table: isKnownOpCode asks whether it finds a name, and the stream operator
 * prints that name or else a numeric form. Since both rest on the same switch, an opcode is known
 * exactly when it prints by name. The code keeps no state of its own.
 */
#include "irkit/ir/opcode.h"

#include <ostream>

namespace irkit::ir {

namespace {

// Returns a string literal, which lives as long as the program, so callers neither copy nor free
// it. Null is the answer for a value with no case, such as one cast from an arbitrary integer, and
// both callers test for it before they use the pointer.
const char* getOpCodeName(OpCode opCode) {
  // There is no default case, so a compiler that checks enum switches can warn when an enumerator
  // has no name here. Each string repeats its enumerator letter for letter, which lets printed
  // text be searched for in the code, so rename the two together. Two enumerators with the same
  // value would not compile, as their cases would clash.
  switch (opCode) {
    case OpCode::EntryPoint: return "EntryPoint";
    case OpCode::Semantic: return "Semantic";
    case OpCode::DebugName: return "DebugName";
    case OpCode::DebugMemberName: return "DebugMemberName";
    // Constant holds literals from operand 0 on, while Undef has no literals.
    // rewritePhiBlockOperand adds an Undef when a phi has no usable value left.
    case OpCode::Constant: return "Constant";
    case OpCode::Undef: return "Undef";
    case OpCode::SetCsWorkgroupSize: return "SetCsWorkgroupSize";
    case OpCode::SetGsInstances: return "SetGsInstances";
    case OpCode::SetGsInputPrimitive: return "SetGsInputPrimitive";
    case OpCode::SetGsOutputVertices: return "SetGsOutputVertices";
    case OpCode::SetGsOutputPrimitive: return "SetGsOutputPrimitive";
    // The three SetPs opcodes have no literal operands, unlike the other Set opcodes around them,
    // whose literals start at index 1.
    case OpCode::SetPsEarlyFragmentTest: return "SetPsEarlyFragmentTest";
    case OpCode::SetPsDepthGreaterEqual: return "SetPsDepthGreaterEqual";
    case OpCode::SetPsDepthLessEqual: return "SetPsDepthLessEqual";
    case OpCode::SetTessPrimitive: return "SetTessPrimitive";
    case OpCode::SetTessDomain: return "SetTessDomain";
    case OpCode::SetTessControlPoints: return "SetTessControlPoints";
    case OpCode::SetFpMode: return "SetFpMode";
    case OpCode::DclInput: return "DclInput";
    case OpCode::DclInputBuiltIn: return "DclInputBuiltIn";
    case OpCode::DclOutput: return "DclOutput";
    case OpCode::DclOutputBuiltIn: return "DclOutputBuiltIn";
    case OpCode::DclSpecConstant: return "DclSpecConstant";
    case OpCode::DclPushData: return "DclPushData";
    case OpCode::DclSampler: return "DclSampler";
    case OpCode::DclCbv: return "DclCbv";
    case OpCode::DclSrv: return "DclSrv";
    case OpCode::DclUav: return "DclUav";
    // From here to DclParam the declarations hold references only; for the other Dcl opcodes the
    // literals start at index 1.
    case OpCode::DclUavCounter: return "DclUavCounter";
    case OpCode::DclLds: return "DclLds";
    case OpCode::DclScratch: return "DclScratch";
    case OpCode::DclTmp: return "DclTmp";
    case OpCode::DclParam: return "DclParam";
    case OpCode::DclXfb: return "DclXfb";
    case OpCode::DclInputTarget: return "DclInputTarget";
    case OpCode::Function: return "Function";
    case OpCode::FunctionEnd: return "FunctionEnd";
    case OpCode::FunctionCall: return "FunctionCall";
    // findContainingBlock walks back to the nearest Label to find the block of an op, and gives up
    // when it meets a Function or a block terminator first.
    case OpCode::Label: return "Label";
    case OpCode::Branch: return "Branch";
    case OpCode::BranchConditional: return "BranchConditional";
    case OpCode::Switch: return "Switch";
    case OpCode::Unreachable: return "Unreachable";
    case OpCode::Return: return "Return";
    // A Phi holds block and value in turn, block first, so four operands mean two incoming
    // entries.
    case OpCode::Phi: return "Phi";
    case OpCode::ScopedIf: return "ScopedIf";
    case OpCode::ScopedElse: return "ScopedElse";
    case OpCode::ScopedEndIf: return "ScopedEndIf";
    case OpCode::ScopedLoop: return "ScopedLoop";
    case OpCode::ScopedLoopBreak: return "ScopedLoopBreak";
    case OpCode::ScopedLoopContinue: return "ScopedLoopContinue";
    case OpCode::ScopedEndLoop: return "ScopedEndLoop";
    case OpCode::ScopedSwitch: return "ScopedSwitch";
    // Of the opcodes that start with Scoped, this one alone carries literals, from operand 1 on.
    case OpCode::ScopedSwitchCase: return "ScopedSwitchCase";
    case OpCode::ScopedSwitchDefault: return "ScopedSwitchDefault";
    case OpCode::ScopedSwitchBreak: return "ScopedSwitchBreak";
    case OpCode::ScopedEndSwitch: return "ScopedEndSwitch";
    case OpCode::Barrier: return "Barrier";
    case OpCode::ConvertFtoF: return "ConvertFtoF";
    case OpCode::ConvertFtoI: return "ConvertFtoI";
    case OpCode::ConvertItoF: return "ConvertItoF";
    case OpCode::ConvertItoI: return "ConvertItoI";
    case OpCode::ConvertF32toPackedF16: return "ConvertF32toPackedF16";
    case OpCode::ConvertPackedF16toF32: return "ConvertPackedF16toF32";
    case OpCode::Cast: return "Cast";
    case OpCode::ConsumeAs: return "ConsumeAs";
    case OpCode::CompositeExtract: return "CompositeExtract";
    case OpCode::CompositeConstruct: return "CompositeConstruct";
    case OpCode::CheckSparseAccess: return "CheckSparseAccess";
    case OpCode::ParamLoad: return "ParamLoad";
    case OpCode::TmpLoad: return "TmpLoad";
    case OpCode::TmpStore: return "TmpStore";
    case OpCode::ScratchLoad: return "ScratchLoad";
    case OpCode::ScratchStore: return "ScratchStore";
    case OpCode::LdsLoad: return "LdsLoad";
    case OpCode::LdsStore: return "LdsStore";
    case OpCode::PushDataLoad: return "PushDataLoad";
    case OpCode::InputTargetLoad: return "InputTargetLoad";
    case OpCode::InputLoad: return "InputLoad";
    case OpCode::OutputLoad: return "OutputLoad";
    case OpCode::OutputStore: return "OutputStore";
    case OpCode::DescriptorLoad: return "DescriptorLoad";
    // Buffer and memory accesses share a layout: literals start at 2 for the loads and at 3 for
    // the stores, which have one more reference.
    case OpCode::BufferLoad: return "BufferLoad";
    case OpCode::BufferStore: return "BufferStore";
    case OpCode::BufferQuerySize: return "BufferQuerySize";
    case OpCode::MemoryLoad: return "MemoryLoad";
    case OpCode::MemoryStore: return "MemoryStore";
    case OpCode::ConstantLoad: return "ConstantLoad";
    // The five atomics end in a literal that selects the atomic operation, whatever their operand
    // count. With four operands, 0 to 2 are references and 3 is the operation.
    case OpCode::LdsAtomic: return "LdsAtomic";
    case OpCode::BufferAtomic: return "BufferAtomic";
    case OpCode::ImageAtomic: return "ImageAtomic";
    case OpCode::CounterAtomic: return "CounterAtomic";
    case OpCode::MemoryAtomic: return "MemoryAtomic";
    case OpCode::ImageLoad: return "ImageLoad";
    case OpCode::ImageStore: return "ImageStore";
    case OpCode::ImageQuerySize: return "ImageQuerySize";
    case OpCode::ImageQueryMips: return "ImageQueryMips";
    case OpCode::ImageQuerySamples: return "ImageQuerySamples";
    case OpCode::ImageSample: return "ImageSample";
    // ImageGather has six leading references before its literals. Apart from ImageAtomic, the
    // other image opcodes hold references only.
    case OpCode::ImageGather: return "ImageGather";
    case OpCode::ImageComputeLod: return "ImageComputeLod";
    case OpCode::Pointer: return "Pointer";
    case OpCode::EmitVertex: return "EmitVertex";
    case OpCode::EmitPrimitive: return "EmitPrimitive";
    case OpCode::Demote: return "Demote";
    case OpCode::InterpolateAtCentroid: return "InterpolateAtCentroid";
    case OpCode::InterpolateAtSample: return "InterpolateAtSample";
    case OpCode::InterpolateAtOffset: return "InterpolateAtOffset";
    case OpCode::DerivX: return "DerivX";
    case OpCode::DerivY: return "DerivY";
    case OpCode::RovScopedLockBegin: return "RovScopedLockBegin";
    case OpCode::RovScopedLockEnd: return "RovScopedLockEnd";
    case OpCode::FEq: return "FEq";
    case OpCode::FNe: return "FNe";
    case OpCode::FLt: return "FLt";
    case OpCode::FLe: return "FLe";
    case OpCode::FGt: return "FGt";
    case OpCode::FGe: return "FGe";
    case OpCode::FIsNan: return "FIsNan";
    case OpCode::IEq: return "IEq";
    case OpCode::INe: return "INe";
    case OpCode::SLt: return "SLt";
    case OpCode::SLe: return "SLe";
    case OpCode::SGt: return "SGt";
    case OpCode::SGe: return "SGe";
    case OpCode::ULt: return "ULt";
    case OpCode::ULe: return "ULe";
    case OpCode::UGt: return "UGt";
    case OpCode::UGe: return "UGe";
    case OpCode::BAnd: return "BAnd";
    case OpCode::BOr: return "BOr";
    case OpCode::BEq: return "BEq";
    case OpCode::BNe: return "BNe";
    case OpCode::BNot: return "BNot";
    case OpCode::Select: return "Select";
    case OpCode::FAbs: return "FAbs";
    case OpCode::FNeg: return "FNeg";
    case OpCode::FAdd: return "FAdd";
    case OpCode::FSub: return "FSub";
    case OpCode::FMul: return "FMul";
    case OpCode::FMulLegacy: return "FMulLegacy";
    case OpCode::FMad: return "FMad";
    case OpCode::FMadLegacy: return "FMadLegacy";
    case OpCode::FDiv: return "FDiv";
    case OpCode::FRcp: return "FRcp";
    case OpCode::FSqrt: return "FSqrt";
    case OpCode::FRsq: return "FRsq";
    case OpCode::FExp2: return "FExp2";
    case OpCode::FLog2: return "FLog2";
    case OpCode::FFract: return "FFract";
    // From FEq down to the end of the table, FRound is the one opcode with a literal operand, its
    // rounding mode at index 1.
    case OpCode::FRound: return "FRound";
    case OpCode::FMin: return "FMin";
    case OpCode::FMax: return "FMax";
    case OpCode::FDot: return "FDot";
    case OpCode::FDotLegacy: return "FDotLegacy";
    case OpCode::FClamp: return "FClamp";
    case OpCode::FSin: return "FSin";
    case OpCode::FCos: return "FCos";
    case OpCode::FPow: return "FPow";
    case OpCode::FPowLegacy: return "FPowLegacy";
    case OpCode::FSgn: return "FSgn";
    case OpCode::FDotAdd: return "FDotAdd";
    case OpCode::FDotAddLegacy: return "FDotAddLegacy";
    case OpCode::FLog2Legacy: return "FLog2Legacy";
    case OpCode::IAnd: return "IAnd";
    case OpCode::IOr: return "IOr";
    case OpCode::IXor: return "IXor";
    case OpCode::INot: return "INot";
    case OpCode::IBitInsert: return "IBitInsert";
    case OpCode::UBitExtract: return "UBitExtract";
    case OpCode::SBitExtract: return "SBitExtract";
    case OpCode::IShl: return "IShl";
    case OpCode::SShr: return "SShr";
    case OpCode::UShr: return "UShr";
    case OpCode::IBitCount: return "IBitCount";
    case OpCode::IBitReverse: return "IBitReverse";
    case OpCode::IFindLsb: return "IFindLsb";
    case OpCode::SFindMsb: return "SFindMsb";
    case OpCode::UFindMsb: return "UFindMsb";
    case OpCode::IAdd: return "IAdd";
    case OpCode::IAddCarry: return "IAddCarry";
    case OpCode::ISub: return "ISub";
    case OpCode::ISubBorrow: return "ISubBorrow";
    case OpCode::IAbs: return "IAbs";
    case OpCode::INeg: return "INeg";
    case OpCode::IMul: return "IMul";
    case OpCode::SMulExtended: return "SMulExtended";
    case OpCode::UMulExtended: return "UMulExtended";
    case OpCode::UDiv: return "UDiv";
    case OpCode::UMod: return "UMod";
    case OpCode::SMin: return "SMin";
    case OpCode::SMax: return "SMax";
    case OpCode::SClamp: return "SClamp";
    case OpCode::UMin: return "UMin";
    case OpCode::UMax: return "UMax";
    case OpCode::UClamp: return "UClamp";
    case OpCode::UMSad: return "UMSad";
    case OpCode::Drain: return "Drain";
  }
  // Reached only by values that match no case; a scoped enum can hold such values after a cast.
  return nullptr;
}

}

// Lets code that casts a raw integer to OpCode test the result before relying on it. An enumerator
// without a case in the table also counts as unknown, so adding an opcode means adding its name
// too.
bool isKnownOpCode(OpCode opCode) {
  return getOpCodeName(opCode) != nullptr;
}

std::ostream& operator<<(std::ostream& os, OpCode opCode) {
  if (const char* name = getOpCodeName(opCode))
    return os << name;
  // A scoped enum does not convert to an integer by itself, hence the cast. std::dec gives decimal
  // digits even on a stream set to hex, and it stays in effect on that stream afterwards. An
  // unnamed value of 999 prints as "OpCode(999)".
  return os << "OpCode(" << std::dec << uint32_t(opCode) << ")";
}

}
