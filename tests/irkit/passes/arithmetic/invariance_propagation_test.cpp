/*
 * Checks how the Invariant flag spreads backwards from a flagged output declaration to the float
 * ops whose values reach it. Each test builds a shader on a common prefix, sets flags on named
 * ops, runs the propagation pass once and reads the flags back by name. Flags have to be set
 * before the pass runs, since they are both its starting points and the marks where it stops.
 */
#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

namespace {

using ir::OpFlag;

// Changes a copy of the op and writes it back under the same definition. The flag is OR-ed in, so
// flags already present survive.
void addInvariant(IrProgram& program, const std::string& name) {
  ir::Op op = program.builder.getOp(program[name]);
  op.setFlags(op.getFlags() | OpFlag::Invariant);
  program.builder.rewriteOp(program[name], std::move(op));
}

bool isInvariant(const IrProgram& program, const std::string& name) {
  return hasAnyFlag(program.builder.getOp(program[name]).getFlags(), OpFlag::Invariant);
}

// The given code is appended after the loads, so it can use %a and %b as well as the declared
// outputs and scratch array.
IrProgram invarianceShader(const std::string& code) {
  return parseShaderBlock(R"(
    %in = DclInput f32x4 %ep 0 0 0
    %pos = DclOutputBuiltIn f32x4 %ep 0
    %other = DclOutput f32 %ep 1 0
    %scratch = DclScratch f32[2] %ep
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %one = Constant i32 1
  )", R"(
    %v = InputLoad f32x4 %in null
    %a = CompositeExtract f32 %v %c0
    %b = CompositeExtract f32 %v %c1
  )" + code);
}

TEST(InvariancePropagation, WithoutInvariantOutputsNothingChanges) {
  IrProgram program = invarianceShader("%i = IAdd i32 %one %one\n%m = FMul f32 %a %b\nOutputStore void %other null %m\n");
  // A flagged op is no starting point by itself: only flagged outputs are, so %m stays as it was.
  addInvariant(program, "i");
  ir::ArithmeticPass::runPropagateInvariancePass(program.builder);
  EXPECT_TRUE(isInvariant(program, "i"));
  EXPECT_FALSE(isInvariant(program, "m"));
}

TEST(InvariancePropagation, FloatOpsFeedingAnInvariantOutputKeepTheFlag) {
  IrProgram program = invarianceShader(R"(
    %m = FMul f32 %a %b
    %s = FAdd f32 %m %b
    %t = ConvertFtoI i32 %s
    %u = IAdd i32 %t %one
    %w = ConvertItoF f32 %u
    %x = CompositeConstruct f32x4 %w %w %w %w
    OutputStore void %pos null %x
    %y = FMul f32 %b %b
    OutputStore void %other null %y
  )");
  // The path back from %pos runs through %x, %w, %u, %t, %s and %m. The integer ops %t and %u get
  // no flag but are still walked through, otherwise %s and %m would be missed. %y feeds only the
  // other output.
  addInvariant(program, "pos");
  ir::ArithmeticPass::runPropagateInvariancePass(program.builder);
  for (const char* name : { "m", "s", "w", "x", "a", "b" })
    EXPECT_TRUE(isInvariant(program, name)) << name;
  for (const char* name : { "t", "u", "y" })
    EXPECT_FALSE(isInvariant(program, name)) << name;
  // The store is the only use of %x, so use 0 is that store; it returns no value and gets no flag.
  EXPECT_FALSE(hasAnyFlag(program.builder.getOp(program.builder.getUses(program["x"])[0]).getFlags(), OpFlag::Invariant));
}

// The load has no operand that leads to %m, so the pass has to go from the load to the stores into
// the same scratch array.
TEST(InvariancePropagation, ScratchStoresBehindALoadBecomeInvariant) {
  IrProgram program = invarianceShader(R"(
    %m = FMul f32 %a %b
    ScratchStore void %scratch %c0 %m
    %l = ScratchLoad f32 %scratch %c0
    %x = CompositeConstruct f32x4 %l %l %l %l
    OutputStore void %pos null %x
  )");
  addInvariant(program, "pos");
  ir::ArithmeticPass::runPropagateInvariancePass(program.builder);
  EXPECT_TRUE(isInvariant(program, "l"));
  EXPECT_TRUE(isInvariant(program, "m"));
}

// The flag also marks an op as visited. With %s flagged beforehand the walk stops there and %m is
// never reached, so setting the flag early cuts off everything behind that op.
TEST(InvariancePropagation, AnOpFlaggedBeforeIsNotDescendedInto) {
  IrProgram program = invarianceShader(R"(
    %m = FMul f32 %a %b
    %s = FAdd f32 %m %b
    %x = CompositeConstruct f32x4 %s %s %s %s
    OutputStore void %pos null %x
  )");
  addInvariant(program, "pos");
  addInvariant(program, "s");
  ir::ArithmeticPass::runPropagateInvariancePass(program.builder);
  EXPECT_TRUE(isInvariant(program, "x"));
  EXPECT_FALSE(isInvariant(program, "m"));
}

}

}
