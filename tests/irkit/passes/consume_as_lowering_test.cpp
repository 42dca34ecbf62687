#include <gtest/gtest.h>

#include <string>

#include "irkit/ir/validator.h"
#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/pass_test.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

std::optional<bool> runConsumeAsResolve(Builder& builder) {
  return ConsumeAsLowering::runResolvePass(builder);
}

std::optional<bool> runConsumeAsLower(Builder& builder) {
  return ConsumeAsLowering::runLowerPass(builder);
}

// The code that now computes %c from the load %x, one "OpCode type" per op,
// and whether the kept DebugName reads the last of them.
struct LoweredChain {
  std::string ops;
  bool namesLast = false;
};

LoweredChain lowerConsumeAsOf(const std::string& from, const std::string& to) {
  IrProgram program = irkit::test::parseShaderBlock(
    "%p = DclPushData " + from + " %ep 0 1\nDebugName void %c \"c\"\n",
    "%x = PushDataLoad " + from + " %p null\n%c = ConsumeAs " + to + " %x\n");
  ConsumeAsLowering::runLowerPass(program.builder);
  EXPECT_EQ(std::vector<std::string> { }, Validator(program.builder).collectErrors());

  LoweredChain result;
  result.ops = irkit::test::listOpsAfter(program.builder, program["x"]);
  SsaDef last = program["x"];
  for (SsaDef def = program.builder.getNextDef(last); program.builder.getOp(def).getOpCode() != OpCode::Return;
       def = program.builder.getNextDef(def))
    last = def;
  for (const Op& op : program.builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DebugName)
      result.namesLast = op.getOperandDef(0) == last;
  }
  return result;
}

struct LoweringCase {
  const char* from;
  const char* to;
  const char* ops;

  friend void PrintTo(const LoweringCase& c, std::ostream* os) { *os << c.from << " as " << c.to; }
};

class IrkitConsumeAsLowering : public testing::TestWithParam<LoweringCase> { };

TEST_P(IrkitConsumeAsLowering, BuildsTheChain) {
  const LoweringCase& c = GetParam();
  LoweredChain chain = lowerConsumeAsOf(c.from, c.to);
  EXPECT_EQ(c.ops, chain.ops);
  EXPECT_TRUE(chain.namesLast) << chain.ops;
}

const LoweringCase LoweringCases[] = {
  // Sizes differ and the classes differ: through the 32-bit registers.
  { "f32", "u16", "Cast u32 | ConvertItoI u16" },
  { "u8", "f16", "ConvertItoI u32 | Cast f32 | ConvertFtoF f16" },
  { "i16", "f32", "ConvertItoI i32 | Cast f32" },
  // Equal sizes, min-precision kinds included (both count 0): one Cast.
  { "f16", "u16", "Cast u16" },
  { "i16", "f16", "Cast f16" },
  { "minf16", "minu16", "Cast minu16" },
  { "u8x4", "u32", "Cast u32" },
  // One conversion within a class.
  { "f16", "f32", "ConvertFtoF f32" },
  { "u32", "i16", "ConvertItoI i16" },
  // Bool has no register form: a 1/0 select, or a zero test.
  { "bool", "i32", "Select i32" },
  { "bool", "u16x2", "Select u16x2" },
  { "bool", "f32", "Select u32 | Cast f32" },
  { "bool", "f16", "Select u32 | Cast f32 | ConvertFtoF f16" },
  { "i32", "bool", "INe bool" },
  { "u8x2", "boolx2", "INe boolx2" },
  { "f32", "bool", "Cast u32 | INe bool" },
  { "f16", "bool", "ConvertFtoF f32 | Cast u32 | INe bool" },
  // Same BasicType: nothing is left of the op.
  { "f32", "f32", "" },
};

// The lowered chain computes what the ConsumeAs did, for random inputs.
TEST_P(IrkitConsumeAsLowering, KeepsTheValues) {
  const LoweringCase& c = GetParam();
  std::string text = std::string(R"(
      %ep = EntryPoint void %main 1
      %in = DclInput )") + c.from + R"( %ep 0 0 0
      %o = DclOutput )" + c.to + R"( %ep 0 0
      %main = Function void
      %entry = Label void 0
      %x = InputLoad )" + c.from + R"( %in null
      %c = ConsumeAs )" + c.to + R"( %x
      OutputStore void %o null %c
      Return void
      FunctionEnd void
    )";
  IrProgram reference = irkit::test::parseIr(text);
  IrProgram lowered = irkit::test::parseIr(text);
  ConsumeAsLowering::runLowerPass(lowered.builder);

  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, lowered.builder));
}

INSTANTIATE_TEST_SUITE_P(Table, IrkitConsumeAsLowering, testing::ValuesIn(LoweringCases));

// Constants fold to the bits the lowering of a computed value would give.
TEST(IrkitConsumeAsFold, ConstantsFoldAsTheLoweringComputes) {
  struct FoldCase {
    BasicType from;
    uint64_t literal;
    BasicType to;
    uint64_t expected;
  };
  const FoldCase cases[] = {
    // f16 1.0 as u16: the same 16 bits, as the Cast of a computed value.
    { ScalarType::F16, 0x3c00u, ScalarType::U16, 0x3c00u },
    // f32 1.0 as u16: the low half of the f32 bits (Cast u32, ConvertItoI).
    { ScalarType::F32, 0x3f800000u, ScalarType::U16, 0x0000u },
    // u16 0xffff as i32: value conversion within the integers.
    { ScalarType::U16, 0xffffu, ScalarType::I32, 0xffffu },
    // i16 -1 as f32: sign-extended to i32, then its bits.
    { ScalarType::I16, ~uint64_t(0), ScalarType::F32, 0xffffffffu },
    // f16 1.0 as f32: by value.
    { ScalarType::F16, 0x3c00u, ScalarType::F32, 0x3f800000u },
    // bool true as u32 is 1, as f32 the bits 1; u32 2 as bool is true.
    { ScalarType::Bool, 1u, ScalarType::U32, 1u },
    { ScalarType::Bool, 1u, ScalarType::F32, 1u },
    { ScalarType::U32, 2u, ScalarType::Bool, 1u },
    { ScalarType::F32, 0x80000000u, ScalarType::Bool, 1u },
  };

  for (const FoldCase& c : cases) {
    Op constant(OpCode::Constant, Type(c.from));
    constant.addOperand(c.literal);
    Op folded = foldConsumeAsConstant(constant, c.to);
    EXPECT_EQ(Type(c.to), folded.getType()) << c.from << " as " << c.to;
    EXPECT_EQ(c.expected, folded.getOperand(0).getValue()) << c.from << " as " << c.to;
  }
}

TEST(IrkitConsumeAsFold, ResolveAndLowerFoldConstantsAlike) {
  for (auto pass : { runConsumeAsResolve, runConsumeAsLower }) {
    IrProgram program = irkit::test::parseShaderBlock(R"(
        %h = Constant f16 0x3c00
        DebugName void %c "c"
      )", R"(
        %c = ConsumeAs u16 %h
      )");
    pass(program.builder);
    SsaDef named;
    for (const Op& op : program.builder.getDeclarations())
      named = op.getOpCode() == OpCode::DebugName ? op.getOperandDef(0) : named;
    const Op& folded = program.builder.getOp(named);
    EXPECT_EQ(OpCode::Constant, folded.getOpCode());
    EXPECT_EQ(Type(ScalarType::U16), folded.getType());
    EXPECT_EQ(0x3c00u, folded.getOperand(0).getValue());
  }
}

// Cast(Cast(x)) back to x's type: the first visit folds the chain and stays
// on the op, the second removes it; the inner cast goes with its last use.
TEST(IrkitConsumeAsResolve, CastChainFoldsThenGoes) {
  IrProgram program = irkit::test::parseShaderBlock(R"(
      %p = DclPushData f32 %ep 0 1
      DebugName void %outer "outer"
    )", R"(
      %x = PushDataLoad f32 %p null
      %inner = Cast u32 %x
      %outer = Cast f32 %inner
      %after = FAdd f32 %outer %outer
    )");
  ConsumeAsLowering lowering(program.builder);

  auto [folded, next] = lowering.lowerOp(program["outer"]);
  EXPECT_TRUE(folded);
  EXPECT_EQ(program["outer"], next);
  EXPECT_EQ(OpCode(0), program.builder.getOp(program["inner"]).getOpCode());
  EXPECT_EQ(program["x"], program.builder.getOp(program["outer"]).getOperandDef(0));

  auto [removed, after] = lowering.lowerOp(program["outer"]);
  EXPECT_TRUE(removed);
  EXPECT_EQ(program["after"], after);
  EXPECT_EQ(program["x"], program.builder.getOp(program["after"]).getOperandDef(0));
  EXPECT_EQ(std::vector<std::string> { }, Validator(program.builder).collectErrors());

  // Other ops are none of its business.
  EXPECT_FALSE(lowering.lowerOp(program["after"]).first);
  EXPECT_EQ(OpCode::FAdd, program.builder.getOp(program["after"]).getOpCode());
}

class IrkitConsumeAsResolvePass : public testing::TestWithParam<irkit::test::PassCase> { };

TEST_P(IrkitConsumeAsResolvePass, LeavesTheGolden) {
  irkit::test::expectPassCase(GetParam(), runConsumeAsResolve);
}

const irkit::test::PassCase ResolveCases[] = {
  // A ConsumeAs chain collapses to one op on the first source; an Undef
  // source gives an Undef of the result type.
  { .name = "ChainAndUndef", .input = R"(
      %ep = EntryPoint void %main 1
      %p = DclPushData f32 %ep 0 1
      %u = Undef u32
      DebugName void %c "c"
      DebugName void %d "d"
      %main = Function void
      %entry = Label void 0
      %x = PushDataLoad f32 %p null
      %a = ConsumeAs u32 %x
      %b = ConsumeAs i16 %a
      %c = ConsumeAs f16 %b
      %d = ConsumeAs f32 %u
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = DclPushData f32 %1 0 1
      %3 = Undef u32
      %4 = DebugName void %11 99
      %5 = DebugName void %10 100
      %10 = Undef f32
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad f32 %2 null
      %11 = ConsumeAs f16 %8
      %13 = Return void
      %14 = FunctionEnd void
    )" },

  // An array-typed ConsumeAs of a constant stays for the lowering, and a
  // ConsumeAs of a computed value is not spelled out by the resolve sweep.
  { .name = "ArrayAndComputedStay", .input = R"(
      %ep = EntryPoint void %main 1
      %p = DclPushData f32 %ep 0 1
      %k = Constant f32 1.0
      DebugName void %arr "arr"
      DebugName void %c "c"
      %main = Function void
      %entry = Label void 0
      %x = PushDataLoad f32 %p null
      %arr = ConsumeAs u32[2] %k
      %c = ConsumeAs u16 %x
      Return void
      FunctionEnd void
    )", .golden = "" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitConsumeAsResolvePass, testing::ValuesIn(ResolveCases),
  irkit::test::PassCaseName());

// The lowering folds the array-typed ConsumeAs with its first member, drops
// one without users unseen, and leaves no ConsumeAs behind.
TEST(IrkitConsumeAsLowerPass, LeavesNoConsumeAs) {
  IrProgram program = irkit::test::parseShaderBlock(R"(
      %p = DclPushData f32 %ep 0 1
      %k = Constant f32 1.0
      DebugName void %arr "arr"
      DebugName void %c "c"
    )", R"(
      %x = PushDataLoad f32 %p null
      %arr = ConsumeAs u32[2] %k
      %unused = ConsumeAs u8 %x
      %c = ConsumeAs u16 %x
    )");
  ConsumeAsLowering::runLowerPass(program.builder);

  for (const Op& op : program.builder.getCode()) {
    EXPECT_NE(OpCode::ConsumeAs, op.getOpCode()) << irkit::test::printIr(program.builder);
    EXPECT_NE(Type(ScalarType::U8), op.getType()) << "the unused one is lowered";
  }

  SsaDef arr;
  for (const Op& op : program.builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DebugName && op.getLiteralString(1) == "arr")
      arr = op.getOperandDef(0);
  }
  const Op& folded = program.builder.getOp(arr);
  EXPECT_EQ(OpCode::Constant, folded.getOpCode());
  EXPECT_EQ(0x3f800000u, folded.getOperand(0).getValue());
  EXPECT_EQ(std::vector<std::string> { }, Validator(program.builder).collectErrors());
}

}
