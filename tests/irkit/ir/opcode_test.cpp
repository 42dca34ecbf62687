#include <gtest/gtest.h>

#include <sstream>
#include <map>
#include <string>

#include "irkit/ir/op.h"
#include "irkit/ir/stream_text.h"

using namespace irkit::ir;

namespace {

// Every named opcode as "value name", each family block starting a line. Every value
// from 0 to 1023 that is not listed must print the fallback form.
constexpr const char* OpCodeGolden = R"(
1 EntryPoint, 2 Semantic, 3 DebugName, 4 DebugMemberName, 8 Constant, 9 Undef, 16 SetCsWorkgroupSize, 17
SetGsInstances, 18 SetGsInputPrimitive, 19 SetGsOutputVertices, 20 SetGsOutputPrimitive, 21
SetPsEarlyFragmentTest, 22 SetPsDepthGreaterEqual, 23 SetPsDepthLessEqual, 24 SetTessPrimitive, 25
SetTessDomain, 26 SetTessControlPoints, 27 SetFpMode
32 DclInput, 33 DclInputBuiltIn, 34 DclOutput, 35 DclOutputBuiltIn, 36 DclSpecConstant, 37 DclPushData, 38
DclSampler, 39 DclCbv, 40 DclSrv, 41 DclUav, 42 DclUavCounter, 43 DclLds, 44 DclScratch, 45 DclTmp, 46
DclParam, 47 DclXfb, 48 DclInputTarget
64 Function, 65 FunctionEnd, 66 FunctionCall
96 Label, 97 Branch, 98 BranchConditional, 99 Switch, 100 Unreachable, 101 Return, 102 Phi
128 ScopedIf, 129 ScopedElse, 130 ScopedEndIf, 131 ScopedLoop, 132 ScopedLoopBreak, 133 ScopedLoopContinue,
134 ScopedEndLoop, 135 ScopedSwitch, 136 ScopedSwitchCase, 137 ScopedSwitchDefault, 138 ScopedSwitchBreak, 139
ScopedEndSwitch
160 Barrier
192 ConvertFtoF, 193 ConvertFtoI, 194 ConvertItoF, 195 ConvertItoI, 196 ConvertF32toPackedF16, 197
ConvertPackedF16toF32, 198 Cast, 199 ConsumeAs
225 CompositeExtract, 226 CompositeConstruct
256 CheckSparseAccess
288 ParamLoad, 289 TmpLoad, 290 TmpStore, 291 ScratchLoad, 292 ScratchStore, 293 LdsLoad, 294 LdsStore, 295
PushDataLoad, 296 InputTargetLoad, 297 InputLoad, 298 OutputLoad, 299 OutputStore, 300 DescriptorLoad, 301
BufferLoad, 302 BufferStore, 303 BufferQuerySize, 304 MemoryLoad, 305 MemoryStore, 306 ConstantLoad
320 LdsAtomic, 321 BufferAtomic, 322 ImageAtomic, 323 CounterAtomic, 324 MemoryAtomic
352 ImageLoad, 353 ImageStore, 354 ImageQuerySize, 355 ImageQueryMips, 356 ImageQuerySamples, 357 ImageSample,
358 ImageGather, 359 ImageComputeLod
384 Pointer
416 EmitVertex, 417 EmitPrimitive
448 Demote
480 InterpolateAtCentroid, 481 InterpolateAtSample, 482 InterpolateAtOffset
512 DerivX, 513 DerivY
544 RovScopedLockBegin, 545 RovScopedLockEnd
576 FEq, 577 FNe, 578 FLt, 579 FLe, 580 FGt, 581 FGe, 582 FIsNan, 583 IEq, 584 INe, 585 SLt, 586 SLe, 587 SGt,
588 SGe, 589 ULt, 590 ULe, 591 UGt, 592 UGe
608 BAnd, 609 BOr, 610 BEq, 611 BNe, 612 BNot
640 Select
672 FAbs, 673 FNeg, 674 FAdd, 675 FSub, 676 FMul, 677 FMulLegacy, 678 FMad, 679 FMadLegacy, 680 FDiv, 681
FRcp, 682 FSqrt, 683 FRsq, 684 FExp2, 685 FLog2, 686 FFract, 687 FRound, 688 FMin, 689 FMax, 690 FDot, 691
FDotLegacy, 692 FClamp, 693 FSin, 694 FCos, 695 FPow, 696 FPowLegacy, 697 FSgn, 698 FDotAdd, 699
FDotAddLegacy, 700 FLog2Legacy
704 IAnd, 705 IOr, 706 IXor, 707 INot, 708 IBitInsert, 709 UBitExtract, 710 SBitExtract, 711 IShl, 712 SShr,
713 UShr, 714 IBitCount, 715 IBitReverse, 716 IFindLsb, 717 SFindMsb, 718 UFindMsb
736 IAdd, 737 IAddCarry, 738 ISub, 739 ISubBorrow, 740 IAbs, 741 INeg, 742 IMul, 743 SMulExtended, 744
UMulExtended, 745 UDiv, 746 UMod, 747 SMin, 748 SMax, 749 SClamp, 750 UMin, 751 UMax, 752 UClamp, 753 UMSad
992 Drain
)";

std::map<uint32_t, std::string> parseGolden() {
  std::map<uint32_t, std::string> names;
  std::stringstream stream(OpCodeGolden);
  uint32_t value;
  std::string name;
  while (stream >> value >> name) {
    if (name.back() == ',')
      name.pop_back();
    names[value] = name;
  }
  return names;
}

}

TEST(IrkitOpCode, NamesOfEveryValueUpTo1023) {
  std::map<uint32_t, std::string> names = parseGolden();
  ASSERT_EQ(198u, names.size());

  for (uint32_t value = 0; value < 1024; value++) {
    auto entry = names.find(value);
    std::string expected = entry != names.end()
      ? entry->second
      : "OpCode(" + std::to_string(value) + ")";
    EXPECT_EQ(expected, print(OpCode(value)));
  }
}

TEST(IrkitOpCode, FallbackLeavesTheStreamDecimal) {
  std::stringstream stream;
  stream << std::hex << OpCode(993) << " " << 17 << " " << OpCode::Drain;
  EXPECT_EQ("OpCode(993) 17 Drain", stream.str());
  EXPECT_EQ("OpCode(65535)", print(OpCode(65535)));
}

TEST(IrkitOpCode, DeclarationsAreBelow64) {
  EXPECT_TRUE(isDeclarative(OpCode::DclInputTarget));
  EXPECT_TRUE(isDeclarative(OpCode::Constant));
  EXPECT_FALSE(isDeclarative(OpCode::Function));
}

namespace {

struct LiteralIndexCase {
  OpCode opCode;
  uint32_t operandCount;
  uint32_t expected;
};

class IrkitFirstLiteralIndex : public testing::TestWithParam<LiteralIndexCase> { };

TEST_P(IrkitFirstLiteralIndex, SplitsOperands) {
  Op op(GetParam().opCode, Type());
  for (uint32_t i = 0; i < GetParam().operandCount; i++)
    op.addOperand(uint64_t(i + 1));
  EXPECT_EQ(GetParam().expected, op.getFirstLiteralOperandIndex())
    << GetParam().opCode << " with " << GetParam().operandCount << " operands";
}

INSTANTIATE_TEST_SUITE_P(Layouts, IrkitFirstLiteralIndex, testing::Values(
  LiteralIndexCase { .opCode = OpCode::EntryPoint, .operandCount = 0, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::EntryPoint, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::Label, .operandCount = 0, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::Label, .operandCount = 1, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::Label, .operandCount = 3, .expected = 2 },
  LiteralIndexCase { .opCode = OpCode::LdsAtomic, .operandCount = 0, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::BufferAtomic, .operandCount = 4, .expected = 3 },
  LiteralIndexCase { .opCode = OpCode::ImageAtomic, .operandCount = 5, .expected = 4 },
  LiteralIndexCase { .opCode = OpCode::CounterAtomic, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::MemoryAtomic, .operandCount = 4, .expected = 3 },
  LiteralIndexCase { .opCode = OpCode::Undef, .operandCount = 0, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::Constant, .operandCount = 0, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::Constant, .operandCount = 16, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::SetPsDepthLessEqual, .operandCount = 1, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::SetPsEarlyFragmentTest, .operandCount = 1, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::SetPsDepthGreaterEqual, .operandCount = 1, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::SetCsWorkgroupSize, .operandCount = 4, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::SetGsOutputPrimitive, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::SetTessPrimitive, .operandCount = 4, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::SetFpMode, .operandCount = 3, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclInput, .operandCount = 4, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclUav, .operandCount = 6, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclInputTarget, .operandCount = 6, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclXfb, .operandCount = 4, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclUavCounter, .operandCount = 2, .expected = 2 },
  LiteralIndexCase { .opCode = OpCode::DclLds, .operandCount = 1, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclScratch, .operandCount = 1, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclTmp, .operandCount = 1, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DclParam, .operandCount = 0, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::Semantic, .operandCount = 3, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DebugName, .operandCount = 3, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DebugMemberName, .operandCount = 3, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::ScopedSwitchCase, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::Pointer, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DerivX, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::DerivY, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::FRound, .operandCount = 2, .expected = 1 },
  LiteralIndexCase { .opCode = OpCode::Barrier, .operandCount = 3, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::EmitVertex, .operandCount = 1, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::EmitPrimitive, .operandCount = 1, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::RovScopedLockBegin, .operandCount = 2, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::RovScopedLockEnd, .operandCount = 1, .expected = 0 },
  LiteralIndexCase { .opCode = OpCode::BufferLoad, .operandCount = 3, .expected = 2 },
  LiteralIndexCase { .opCode = OpCode::MemoryLoad, .operandCount = 3, .expected = 2 },
  LiteralIndexCase { .opCode = OpCode::BufferStore, .operandCount = 4, .expected = 3 },
  LiteralIndexCase { .opCode = OpCode::MemoryStore, .operandCount = 4, .expected = 3 },
  LiteralIndexCase { .opCode = OpCode::ImageGather, .operandCount = 7, .expected = 6 },
  LiteralIndexCase { .opCode = OpCode::Phi, .operandCount = 4, .expected = 4 },
  LiteralIndexCase { .opCode = OpCode::Switch, .operandCount = 6, .expected = 6 },
  LiteralIndexCase { .opCode = OpCode::FunctionCall, .operandCount = 3, .expected = 3 },
  LiteralIndexCase { .opCode = OpCode::ImageSample, .operandCount = 11, .expected = 11 },
  LiteralIndexCase { .opCode = OpCode::FAdd, .operandCount = 2, .expected = 2 },
  LiteralIndexCase { .opCode = OpCode(0), .operandCount = 2, .expected = 2 },
  LiteralIndexCase { .opCode = OpCode(5), .operandCount = 1, .expected = 1 }));

}
