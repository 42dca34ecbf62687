/*
 * Tests the arithmetic pass below the level of whole shaders: the flags it works with, its tests
 * for constants, its integer to float conversion, the built-in comparison rules and the walk of a
 * round. Programs are parsed from text, get their flags through addFlags, and are then handed to a
 * pass object or a static function. The built-in rules are called directly on one comparison, so
 * that no other rule group can fold it first.
 */
#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"
#include "irkit/recording_logger.h"

namespace irkit::test {

namespace {

using ir::ArithmeticPass;
using ir::OpFlag;

// The text form carries no flags, so this copies the parsed op, joins the new flags to those it
// has and writes it back under the same def.
void addFlags(IrProgram& program, const std::string& name, OpFlag flags) {
  ir::Op op = program.builder.getOp(program[name]);
  op.setFlags(op.getFlags() | flags);
  program.builder.rewriteOp(program[name], std::move(op));
}

TEST(ArithmeticPass, SetFpModeFlagsJoinTheFlagsOfNonPreciseFloatOps) {
  IrProgram program = parseShaderBlock(R"(
    %f32mode = SetFpMode f32 %ep 0 0
    %u32mode = SetFpMode u32 %ep 0 0
    %one = Constant f32 1.0
    %k = Constant u32 1
  )", R"(
    %a = FAdd f32 %one %one
    %p = FMul f32 %one %one
    %i = IAdd u32 %k %k
  )");
  addFlags(program, "f32mode", OpFlag::NoSz);
  addFlags(program, "u32mode", OpFlag::NoNan);
  addFlags(program, "p", OpFlag::Precise);
  ArithmeticPass pass(program.builder, { });
  const ir::Builder& b = program.builder;
  // %a takes NoSz from the f32 mode. %p is precise and takes nothing from it, and %i is an integer
  // op, so even the flags of the u32 mode stay away.
  EXPECT_EQ(OpFlag::NoSz, pass.getEffectiveFlags(b.getOp(program["a"])));
  EXPECT_EQ(OpFlag::Precise, pass.getEffectiveFlags(b.getOp(program["p"])));
  EXPECT_EQ(OpFlag(0), pass.getEffectiveFlags(b.getOp(program["i"])));
}

TEST(ArithmeticPass, ConstantTestsReadTheScalarKind) {
  IrProgram program = parseShaderBlock(R"(
    %mz = Constant f32 0x80000000
    %pz = Constant f32 0x00000000
    %iz = Constant i32 0
    %t = Constant bool 1
    %h = Constant f16 0x3c00
    %v = Constant u32x2 1 1
  )", "");
  const ir::Builder& b = program.builder;
  EXPECT_TRUE(ArithmeticPass::isConstantFloat(b.getOp(program["mz"]), -0.0));
  EXPECT_FALSE(ArithmeticPass::isConstantFloat(b.getOp(program["pz"]), -0.0));
  // An integer zero has no sign and matches both -0.0 and 0.0, whereas the f32 zero above is told
  // apart from -0.0.
  EXPECT_TRUE(ArithmeticPass::isConstantFloat(b.getOp(program["iz"]), -0.0));
  EXPECT_TRUE(ArithmeticPass::isConstantFloat(b.getOp(program["iz"]), 0.0));
  // A true bool is stored as 1 but does not count as the number one; 0x3c00 does, being 1.0 in
  // f16.
  EXPECT_FALSE(ArithmeticPass::isConstantOne(b.getOp(program["t"])));
  EXPECT_TRUE(ArithmeticPass::isConstantOne(b.getOp(program["h"])));
  EXPECT_TRUE(ArithmeticPass::isConstantInt(b.getOp(program["v"]), 1));
}

TEST(ArithmeticPass, UnsignedToFloatBitsRoundTowardZero) {
  // Rounding to nearest would give 2^32, 0x4f800000. Toward zero the result is 4294967040, the
  // largest f32 below it.
  EXPECT_EQ(0x4f7fffffu, ArithmeticPass::uint64ToF32Bits(0xffffffffu));
  EXPECT_EQ(0x3f800000u, ArithmeticPass::uint64ToF32Bits(1));
  EXPECT_EQ(0x5f7fffffu, ArithmeticPass::uint64ToF32Bits(~uint64_t(0)));
  EXPECT_EQ(0x43efffffffffffffull, ArithmeticPass::uint64ToF64Bits(~uint64_t(0)));
  // An f64 has 53 significant bits, so a 32-bit value converts exactly.
  EXPECT_EQ(0x41efffffffe00000ull, ArithmeticPass::uint64ToF64Bits(0xffffffffu));
}

// One comparison of built-in inputs through the built-in rule group alone.
struct BuiltInCompareCase {
  const char* name;
  // The line that defines %r; it is placed between the input loads and %use.
  const char* compare;
  // Nothing: the group leaves the comparison.
  std::optional<bool> result;

  // Lets GoogleTest show a failing case by its name.
  friend void PrintTo(const BuiltInCompareCase& c, std::ostream* os) { *os << c.name; }
};

class BuiltInCompareRules : public testing::TestWithParam<BuiltInCompareCase> { };

TEST_P(BuiltInCompareRules, FoldWhatTheBuiltInsDecide) {
  // %ep names %main before it is declared, which parseIr resolves at the end. %use gives %r a
  // user, through which the test sees what took its place.
  IrProgram program = parseIr(std::string(R"(
    %ep = EntryPoint void %main 8
    %idDecl = DclInputBuiltIn u32 %ep 11
    %countDecl = DclInputBuiltIn u32 %ep 10
    %gsDecl = DclInputBuiltIn u32 %ep 8
    %zero = Constant u32 0
    %main = Function void
    %entry = Label void 0
    %id = InputLoad u32 %idDecl null
    %count = InputLoad u32 %countDecl null
    %gs = InputLoad u32 %gsDecl null
  )") + GetParam().compare + R"(
    %use = Select u32 %r %id %count
    Return void
    FunctionEnd void
  )");
  ArithmeticPass pass(program.builder, { });
  ArithmeticPass::OptimizeResult result = pass.applyBuiltInCompareRules(program["r"]);
  ASSERT_EQ(GetParam().result.has_value(), result.progress);
  // Read through the user, since a folded comparison is replaced there by a constant.
  const ir::Op& condition = program.builder.getOperandOp(program.builder.getOp(program["use"]), 0);
  if (GetParam().result) {
    ASSERT_EQ(ir::OpCode::Constant, condition.getOpCode());
    EXPECT_EQ(uint64_t(*GetParam().result), condition.getOperand(0).getValue());
    // After a fold the walk goes on behind the comparison, here at %use.
    EXPECT_EQ(program["use"], result.next);
  } else {
    EXPECT_EQ(program["r"], condition.getDef());
  }
}

// An id runs from 0 to count - 1, so id < count holds and a count is never 0. An id itself can be
// 0, so comparing it with zero decides nothing. The group expects the zero on the right and leaves
// the mirrored form alone.
INSTANTIATE_TEST_SUITE_P(Table, BuiltInCompareRules, testing::Values(
  BuiltInCompareCase { "IdBelowCount", "%r = ULt bool %id %count", true },
  BuiltInCompareCase { "IdAtLeastCount", "%r = UGe bool %id %count", false },
  BuiltInCompareCase { "CountAboveId", "%r = UGt bool %count %id", true },
  BuiltInCompareCase { "CountEqualsZero", "%r = IEq bool %count %zero", false },
  BuiltInCompareCase { "VertexCountAboveZero", "%r = UGt bool %gs %zero", true },
  BuiltInCompareCase { "CountBelowZero", "%r = ULt bool %count %zero", false },
  BuiltInCompareCase { "ZeroOnTheLeftStays", "%r = ULt bool %zero %count", std::nullopt },
  BuiltInCompareCase { "IdAgainstZeroStays", "%r = UGt bool %id %zero", std::nullopt }
), [](const testing::TestParamInfo<BuiltInCompareCase>& info) { return std::string(info.param.name); });

TEST(ArithmeticPass, ARoundEndsWithAWarningAtItsVisitLimit) {
  IrProgram program = parseShaderBlock("%k = Constant u32 3\n%out = DclOutput u32 %ep 0 0\n",
    "%a = IAdd u32 %k %k\nOutputStore void %out null %a\n");
  std::string before = printIr(program.builder);
  RecordingLogger log;
  ArithmeticPass pass(program.builder, { });
  // Zero visits per op make the limit zero for a program of any size, so the round stops before
  // its first rewrite and reports no progress.
  pass.setMaxVisitsPerOp(0);
  EXPECT_FALSE(pass.optimize());
  EXPECT_EQ(before, printIr(program.builder));
  ASSERT_EQ(1u, log.warnings.size());
  EXPECT_NE(std::string::npos, log.warnings[0].find("round ended after 0 visits")) << log.warnings[0];
}

TEST(ArithmeticPass, ARoundFoldsChainsInOneWalk) {
  IrProgram program = parseShaderBlock("%k = Constant u32 3\n%out = DclOutput u32 %ep 0 0\n",
    "%a = IAdd u32 %k %k\n%b = IMul u32 %a %a\nOutputStore void %out null %b\n");
  EXPECT_TRUE(ArithmeticPass::runOptimizationPass(program.builder, { }));
  // The store is third from the end, before the return and the end of the function.
  const ir::Op& store = program.builder.getOp(program.builder.getPrevDef(program.builder.getPrevDef(program.builder.getLastDef())));
  ASSERT_EQ(ir::OpCode::OutputStore, store.getOpCode());
  // 3 + 3 gives 6 and 6 * 6 gives 36, so %b must be visited after %a has already become a
  // constant.
  EXPECT_EQ(36u, program.builder.getOperandOp(store, 2).getOperand(0).getValue());
  // Nothing is left to fold, so a second run has to report no progress.
  EXPECT_FALSE(ArithmeticPass::runOptimizationPass(program.builder, { }));
}

}

}
