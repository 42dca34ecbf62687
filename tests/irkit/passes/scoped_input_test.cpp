// Scoped programs of the kinds shaders are written in, through the whole
// legalisation: those with breaks and continues the block form can express
// as structured exits give the same results and a valid module; those whose
// exits cannot be expressed, and bodies already in block form, are refused
// by the conversion naming the op at fault.

#include <sstream>

#include <gtest/gtest.h>

#include "irkit/interp/differential.h"
#include "irkit/passes/convert_scoped_cfg_pass.h"
#include "irkit/passes/legalize.h"
#include "irkit/passes/pass_test.h"
#include "irkit/recording_logger.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
namespace interp = irkit::test::interp;
using irkit::test::IrProgram;

namespace {

// A compute shader of one invocation: push data %p0..%p2, temporaries, and
// %d the u32[] UAV it writes its results to.
IrProgram parseCompute(const std::string& body) {
  IrProgram program = irkit::test::parseIr(R"(
    %ep = EntryPoint void %main 32
    SetCsWorkgroupSize void %ep 1 1 1
    %pd = DclPushData u32x4 %ep 0 32
    %out = DclUav u32[] %ep 0 0 1 2 0
    %i = DclTmp u32 %ep
    %j = DclTmp u32 %ep
    %acc = DclTmp u32 %ep
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
    %c4 = Constant u32 4
    %c7 = Constant u32 7
    %c8 = Constant u32 8
    %c15 = Constant u32 15
    %main = Function void
    %p = PushDataLoad u32x4 %pd null
    %p0 = CompositeExtract u32 %p %c0
    %p1 = CompositeExtract u32 %p %c1
    %p2 = CompositeExtract u32 %p %c2
    %d = DescriptorLoad void %out null
  )" + body + "FunctionEnd void\n");
  irkit::test::resolveDescriptorTypes(program);
  return program;
}

// The same environments compareOnRandomInputs uses: every one of them runs
// the reference to its end, so no comparison is vacuous.
void expectReferenceRuns(const Builder& reference) {
  for (uint32_t i = 0; i < 100; i++) {
    interp::RunResult result = interp::run(reference, interp::makeRandomEnvironment(reference, 1000003u + i));
    ASSERT_EQ(interp::Status::Ok, result.status) << result.message;
  }
}

// The head of a loop over the temporary counter from 0, counted first so
// that no continue skips the count: value is this iteration's count, and the
// loop breaks once it reaches limit. The loop's end op is %<loop>End.
std::string countedLoop(const std::string& loop, const std::string& counter, const std::string& value,
    const std::string& limit) {
  const std::string l = "%" + loop;
  return "TmpStore void %" + counter + " %c0\n"
    + l + " = ScopedLoop void " + l + "End\n"
    + "%" + value + " = TmpLoad u32 %" + counter + "\n"
    + l + "Next = IAdd u32 %" + value + " %c1\n"
    + "TmpStore void %" + counter + " " + l + "Next\n"
    + l + "Done = UGe bool %" + value + " " + limit + "\n"
    + l + "Exit = ScopedIf void " + l + "ExitEnd " + l + "Done\n"
    + "ScopedLoopBreak void " + l + "\n"
    + l + "ExitEnd = ScopedEndIf void " + l + "Exit\n";
}

// A program, and for one the conversion must refuse the op its error names.
struct ScopedInputCase {
  const char* name;
  const char* culprit = nullptr;
  std::string body;

  friend void PrintTo(const ScopedInputCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitScopedInput : public testing::TestWithParam<ScopedInputCase> { };

TEST_P(IrkitScopedInput, LegalizesOrIsRefusedNamingTheOp) {
  const IrProgram reference = parseCompute(GetParam().body);
  IrProgram program = parseCompute(GetParam().body);

  if (!GetParam().culprit) {
    expectReferenceRuns(reference.builder);
    ASSERT_TRUE(legalize(program.builder, LegalizationOptions::irShaderDefaults()));
    std::string text = irkit::test::printIr(program.builder);
    EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, program.builder)) << text;

    irkit::test::Lowering lowered = irkit::test::lowerProgram(program.builder);
    ASSERT_TRUE(lowered.succeeded) << testing::PrintToString(lowered.errors) << text;
    EXPECT_TRUE(irkit::test::passesSpirvVal(lowered.words)) << text;
    return;
  }

  std::stringstream culprit;
  culprit << reference[GetParam().culprit] << " ";
  {
    irkit::test::RecordingLogger logger;
    EXPECT_FALSE(ConvertScopedCfgPass::runPass(program.builder));
    EXPECT_EQ(1u, logger.errors.size()) << testing::PrintToString(logger.errors);
    if (!logger.errors.empty()) {
      EXPECT_NE(std::string::npos, logger.errors[0].find(culprit.str())) << logger.errors[0];
    }
  }

  IrProgram again = parseCompute(GetParam().body);
  irkit::test::RecordingLogger logger;
  EXPECT_FALSE(legalize(again.builder, LegalizationOptions::irShaderDefaults()));
}

const ScopedInputCase ScopedInputCases[] = {
  // A search over a grid: the inner loop leaves through two ifs by break
  // and continue, the outer one through ifs by continue and break.
  { .name = "NestedLoopsLeaveThroughIfs", .body = R"(
      %n = IAnd u32 %p0 %c7
      %limit = IAnd u32 %p2 %c15
      TmpStore void %acc %c0
    )" + countedLoop("outer", "i", "iv", "%n") + countedLoop("inner", "j", "jv", "%c4") + R"(
      %cell = IMul u32 %iv %jv
      %mix = IXor u32 %cell %p1
      %low = IAnd u32 %mix %c3
      %hit = IEq bool %low %c0
      %if2 = ScopedIf void %endif2 %hit
      %far = UGt bool %jv %c1
      %if3 = ScopedIf void %endif3 %far
      ScopedLoopBreak void %inner
      %else3 = ScopedElse void %if3
      ScopedLoopContinue void %inner
      %endif3 = ScopedEndIf void %if3
      %endif2 = ScopedEndIf void %if2
      %a = TmpLoad u32 %acc
      %a2 = IAdd u32 %a %cell
      TmpStore void %acc %a2
      %innerEnd = ScopedEndLoop void %inner
      %a3 = TmpLoad u32 %acc
      BufferStore void %d %iv %a3 4
      %odd = IAnd u32 %iv %c1
      %isOdd = INe bool %odd %c0
      %if4 = ScopedIf void %endif4 %isOdd
      ScopedLoopContinue void %outer
      %endif4 = ScopedEndIf void %if4
      %big = UGt bool %a3 %limit
      %if5 = ScopedIf void %endif5 %big
      %if6 = ScopedIf void %endif6 %isOdd
      %else6 = ScopedElse void %if6
      ScopedLoopBreak void %outer
      %endif6 = ScopedEndIf void %if6
      %endif5 = ScopedEndIf void %if5
      %outerEnd = ScopedEndLoop void %outer
      %r = TmpLoad u32 %acc
      BufferStore void %d %c15 %r 4
    )" },

  // A state machine stepped by a switch: one case leaves the loop straight
  // from the switch, one through an if, one continues through an if, and
  // the default falls through from a case.
  { .name = "SwitchInLoopLeavesTheLoop", .body = R"(
      %limit = IAnd u32 %p1 %c15
      TmpStore void %acc %p2
    )" + countedLoop("loop", "i", "iv", "%c8") + R"(
      %shifted = UShr u32 %p0 %iv
      %sel = IAnd u32 %shifted %c3
      %sw = ScopedSwitch void %swEnd %sel
      ScopedSwitchCase void %sw 0
      ScopedLoopBreak void %loop
      ScopedSwitchCase void %sw 1
      %odd = IAnd u32 %iv %c1
      %isOdd = INe bool %odd %c0
      %if1 = ScopedIf void %endif1 %isOdd
      ScopedLoopContinue void %loop
      %endif1 = ScopedEndIf void %if1
      %a = TmpLoad u32 %acc
      %a1 = IAdd u32 %a %c3
      TmpStore void %acc %a1
      ScopedSwitchBreak void %sw
      ScopedSwitchCase void %sw 2
      %b = TmpLoad u32 %acc
      %low = IAnd u32 %b %c15
      %over = UGt bool %low %limit
      %if2 = ScopedIf void %endif2 %over
      ScopedLoopBreak void %loop
      %endif2 = ScopedEndIf void %if2
      %b1 = IAdd u32 %b %iv
      TmpStore void %acc %b1
      ScopedSwitchDefault void %sw
      %e = TmpLoad u32 %acc
      %e1 = IXor u32 %e %iv
      TmpStore void %acc %e1
      ScopedSwitchBreak void %sw
      %swEnd = ScopedEndSwitch void %sw
      %f = TmpLoad u32 %acc
      BufferStore void %d %iv %f 4
      %loopEnd = ScopedEndLoop void %loop
      %r = TmpLoad u32 %acc
      BufferStore void %d %c15 %r 4
    )" },

  // A loop break from a switch nested in a switch inside the loop.
  { .name = "LoopBreakThroughNestedSwitches", .body = R"(
      TmpStore void %acc %c0
    )" + countedLoop("loop", "i", "iv", "%c8") + R"(
      %s0 = UShr u32 %p0 %iv
      %outerSel = IAnd u32 %s0 %c1
      %sw = ScopedSwitch void %swEnd %outerSel
      ScopedSwitchCase void %sw 1
      %s1 = UShr u32 %p1 %iv
      %innerSel = IAnd u32 %s1 %c3
      %sw2 = ScopedSwitch void %sw2End %innerSel
      ScopedSwitchCase void %sw2 3
      %late = UGt bool %iv %c2
      %if1 = ScopedIf void %endif1 %late
      ScopedLoopBreak void %loop
      %endif1 = ScopedEndIf void %if1
      ScopedSwitchBreak void %sw2
      ScopedSwitchDefault void %sw2
      %a = TmpLoad u32 %acc
      %a1 = IAdd u32 %a %innerSel
      TmpStore void %acc %a1
      %sw2End = ScopedEndSwitch void %sw2
      ScopedSwitchBreak void %sw
      ScopedSwitchDefault void %sw
      %b = TmpLoad u32 %acc
      %b1 = IAdd u32 %b %c7
      TmpStore void %acc %b1
      %swEnd = ScopedEndSwitch void %sw
      %f = TmpLoad u32 %acc
      BufferStore void %d %iv %f 4
      %loopEnd = ScopedEndLoop void %loop
      %r = TmpLoad u32 %acc
      BufferStore void %d %c15 %r 4
    )" },

  // A case holding a whole loop, then a switch break through an if once the
  // loop is closed.
  { .name = "LoopInsideSwitchCase", .body = R"(
      %n = IAnd u32 %p1 %c7
      TmpStore void %acc %p2
      %sel = IAnd u32 %p0 %c3
      %sw = ScopedSwitch void %swEnd %sel
      ScopedSwitchCase void %sw 1
    )" + countedLoop("loop", "i", "iv", "%n") + R"(
      %a = TmpLoad u32 %acc
      %a1 = IMul u32 %a %c3
      TmpStore void %acc %a1
      %loopEnd = ScopedEndLoop void %loop
      %b = TmpLoad u32 %acc
      %low = IAnd u32 %b %c1
      %even = IEq bool %low %c0
      %if1 = ScopedIf void %endif1 %even
      ScopedSwitchBreak void %sw
      %endif1 = ScopedEndIf void %if1
      %b1 = IAdd u32 %b %c1
      TmpStore void %acc %b1
      ScopedSwitchCase void %sw 2
      %e = TmpLoad u32 %acc
      %e1 = IXor u32 %e %c15
      TmpStore void %acc %e1
      ScopedSwitchBreak void %sw
      %swEnd = ScopedEndSwitch void %sw
      %r = TmpLoad u32 %acc
      BufferStore void %d %c0 %r 4
    )" },

  { .name = "BreakOfOuterLoopFromInnerLoop", .culprit = "break", .body = R"(
      TmpStore void %i %c0
      %outer = ScopedLoop void %outerEnd
      %iv = TmpLoad u32 %i
      %inext = IAdd u32 %iv %c1
      TmpStore void %i %inext
      %inner = ScopedLoop void %innerEnd
      %done = UGe bool %iv %c4
      %if = ScopedIf void %endif %done
      %break = ScopedLoopBreak void %outer
      %endif = ScopedEndIf void %if
      ScopedLoopBreak void %inner
      %innerEnd = ScopedEndLoop void %inner
      %outerEnd = ScopedEndLoop void %outer
      BufferStore void %d %c0 %iv 4
    )" },

  { .name = "ContinueOfOuterLoopFromInnerLoop", .culprit = "continue", .body = R"(
    )" + countedLoop("outer", "i", "iv", "%c4") + R"(
      %inner = ScopedLoop void %innerEnd
      %odd = IAnd u32 %iv %c1
      %isOdd = INe bool %odd %c0
      %if2 = ScopedIf void %endif2 %isOdd
      %continue = ScopedLoopContinue void %outer
      %endif2 = ScopedEndIf void %if2
      ScopedLoopBreak void %inner
      %innerEnd = ScopedEndLoop void %inner
      BufferStore void %d %iv %iv 4
      %outerEnd = ScopedEndLoop void %outer
    )" },

  // The loop is inside the case; its exit would skip the loop's merge.
  { .name = "SwitchBreakFromLoopInCase", .culprit = "break", .body = R"(
      %sel = IAnd u32 %p0 %c3
      TmpStore void %acc %c0
      %sw = ScopedSwitch void %swEnd %sel
      ScopedSwitchCase void %sw 1
      %loop = ScopedLoop void %loopEnd
      %a = TmpLoad u32 %acc
      %a1 = IAdd u32 %a %c1
      TmpStore void %acc %a1
      %done = UGe bool %a1 %p1
      %if = ScopedIf void %endif %done
      %break = ScopedSwitchBreak void %sw
      %endif = ScopedEndIf void %if
      %loopEnd = ScopedEndLoop void %loop
      %swEnd = ScopedEndSwitch void %sw
      %r = TmpLoad u32 %acc
      BufferStore void %d %c0 %r 4
    )" },

  { .name = "SwitchBreakFromInnerSwitch", .culprit = "break", .body = R"(
      %sel = IAnd u32 %p0 %c3
      %sel2 = IAnd u32 %p1 %c3
      TmpStore void %acc %c0
      %sw = ScopedSwitch void %swEnd %sel
      ScopedSwitchCase void %sw 1
      %sw2 = ScopedSwitch void %sw2End %sel2
      ScopedSwitchCase void %sw2 2
      %break = ScopedSwitchBreak void %sw
      %sw2End = ScopedEndSwitch void %sw2
      TmpStore void %acc %c7
      %swEnd = ScopedEndSwitch void %sw
      %r = TmpLoad u32 %acc
      BufferStore void %d %c0 %r 4
    )" },

  // A switch between the loops does not make the break a structured one.
  { .name = "BreakOfOuterLoopThroughSwitchAndLoop", .culprit = "break", .body = R"(
      TmpStore void %i %c0
      %outer = ScopedLoop void %outerEnd
      %iv = TmpLoad u32 %i
      %inext = IAdd u32 %iv %c1
      TmpStore void %i %inext
      %sel = IAnd u32 %iv %c3
      %sw = ScopedSwitch void %swEnd %sel
      ScopedSwitchCase void %sw 3
      %inner = ScopedLoop void %innerEnd
      %break = ScopedLoopBreak void %outer
      %innerEnd = ScopedEndLoop void %inner
      %swEnd = ScopedEndSwitch void %sw
      %outerEnd = ScopedEndLoop void %outer
    )" },

  // A body in block form would get a second entry label and lose its code.
  { .name = "BodyInBlockForm", .culprit = "entry", .body = R"(
      %entry = Label void 0
      BufferStore void %d %c0 %p0 4
      Return void
    )" },

  { .name = "CalleeInBlockForm", .culprit = "fentry", .body = R"(
      FunctionCall void %f
      FunctionEnd void
      %f = Function void
      %fentry = Label void 0
      Return void
    )" },
};

INSTANTIATE_TEST_SUITE_P(Programs, IrkitScopedInput, testing::ValuesIn(ScopedInputCases),
  [](const testing::TestParamInfo<ScopedInputCase>& info) { return std::string(info.param.name); });

}
