/*
 * Checks which ops give a function side effects and that the result reaches its caller. Each case
 * places a body in %helper and expects the same answer for %helper and for %main, which does
 * nothing but call it.
 */
#include <gtest/gtest.h>

#include "irkit/ir/divergence.h"
#include "irkit/ir_text.h"

using namespace irkit::ir;

namespace {

// A compute shader whose %helper holds BODY; %main calls it.
std::string helperProgram(const std::string& body) {
  // The body goes between the helper's label and its Return, so it has to stay within that one
  // block and must not end it.
  return R"(
  %ep = EntryPoint void %main 5
  %rw = DclUav u32 %ep 0 0 1 0 0
  %ro = DclUav u32 %ep 0 1 1 0 2
  %tmp = DclTmp u32 %ep
  %c0 = Constant u32 0
  %helper = Function u32
  %helper_block = Label void 0
  )" + body + R"(
  Return u32 %c0
  FunctionEnd void
  %main = Function void
  %main_block = Label void 0
  %call = FunctionCall u32 %helper
  Return void
  FunctionEnd void
)";
}

TEST(IrkitDivergenceSideEffects, ReadsOfWritableMemoryAndWritesCount) {
  struct SideEffectCase {
    const char* body;
    bool effects;
  };
  // The empty body is the baseline. The same BufferLoad counts through %rw but not through %ro,
  // because memory that can be written makes the result depend on when it is read.
  const SideEffectCase cases[] = {
    { "", false },
    { "%d = DescriptorLoad void %ro null\n%v = BufferLoad u32 %d %c0 4", false },
    { "%d = DescriptorLoad void %rw null\n%v = BufferLoad u32 %d %c0 4", true },
    { "%d = DescriptorLoad void %rw null\nBufferStore void %d %c0 %c0 4", true },
    { "%v = TmpLoad u32 %tmp", false },
    { "Barrier void 2 2 8", true },
    // A recursive call adds nothing of its own.
    { "%r = FunctionCall u32 %helper", false },
  };

  for (const SideEffectCase& c : cases) {
    irkit::test::IrProgram program = irkit::test::parseIr(helperProgram(c.body));
    DominanceGraph dominance(program.builder);
    DivergenceAnalysis divergence(program.builder, dominance);
    EXPECT_EQ(c.effects, divergence.hasSideEffects(program["helper"])) << c.body;
    EXPECT_EQ(c.effects, divergence.hasSideEffects(program["main"])) << c.body;
    EXPECT_FALSE(divergence.hasSideEffects(program["c0"]));
  }
}

}
