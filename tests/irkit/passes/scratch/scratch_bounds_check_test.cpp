/*
 * Runs the scratch bounds-check pass on small programs and inspects the rewritten operations. A
 * read at a computed index is clamped with UMin, and its array, scratch or constant, normally
 * gains an element for out-of-range indices to land on; a computed write is put behind a
 * comparison and its array keeps its size. The tests look operations up by their names in the
 * program text, which works because a rewritten load keeps its id. Comparing operands with
 * makeConstantU32() relies on equal constants sharing one definition.
 */
#include <gtest/gtest.h>

#include "irkit/passes/scratch/scratch_test.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::countOps;
using irkit::test::findOp;
using irkit::test::parseIr;
using irkit::test::parseScratchShader;
using irkit::test::printIr;

namespace {

constexpr ScratchPass::Options Checked = { .boundsCheck = 1 };

// Sizes go from innermost to outermost, in the order the text form writes them: { 5, 3 } is
// f32[5][3], an outer dimension of 3 holding arrays of 5.
Type arrayType(ScalarType scalar, std::initializer_list<uint32_t> sizes) {
  Type type(scalar);
  for (uint32_t size : sizes)
    type.addArrayDimension(size);
  return type;
}

TEST(IrkitScratchBoundsCheck, ComputedReadIsClampedAndTheArrayGrows) {
  IrProgram p = parseScratchShader("%s = DclScratch f32[4] %ep\n%c3 = Constant u32 3\n", R"(
    %r = InputLoad u32 %in null
    %v = ScratchLoad f32 %s %r
    %w = ScratchLoad f32 %s %c3
  )");
  EXPECT_TRUE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  std::string text = printIr(p.builder);

  const Op& v = p.builder.getOp(p["v"]);
  EXPECT_EQ(OpFlag::InBounds, v.getFlags());
  const Op& clamp = p.builder.getOperandOp(v, 1);
  ASSERT_EQ(OpCode::UMin, clamp.getOpCode()) << text;
  EXPECT_EQ(p["r"], clamp.getOperandDef(0));
  // The bound is 4, not 3: an index of 9 becomes 4, the element added when the array grows to 5,
  // so it does not alias element 3.
  EXPECT_EQ(p.builder.makeConstantU32(4), clamp.getOperandDef(1));
  EXPECT_EQ(p["c3"], p.builder.getOp(p["w"]).getOperandDef(1));
  EXPECT_EQ(arrayType(ScalarType::F32, { 5 }), p.builder.getOp(p["s"]).getType());
  EXPECT_TRUE(irkit::test::collectAllErrors(p.builder).empty()) << text;

  // A second run has to find nothing to do, or repeated runs would keep changing the same load and
  // array.
  EXPECT_FALSE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
}

TEST(IrkitScratchBoundsCheck, InRangeConstantReadKeepsTheSize) {
  IrProgram p = parseScratchShader("%s = DclScratch f32[4] %ep\n%c3 = Constant u32 3\n",
    "%w = ScratchLoad f32 %s %c3\n");
  EXPECT_FALSE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  EXPECT_EQ(arrayType(ScalarType::F32, { 4 }), p.builder.getOp(p["s"]).getType());
}

TEST(IrkitScratchBoundsCheck, TwoDimensionsClampEachIndexComponent) {
  IrProgram p = parseScratchShader("%s = DclScratch f32[5][3] %ep\n", R"(
    %r = InputLoad u32 %in null
    %at = CompositeConstruct u32x2 %r %r
    %v = ScratchLoad f32 %s %at
  )");
  EXPECT_TRUE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  std::string text = printIr(p.builder);
  const Op& index = p.builder.getOperandOp(p.builder.getOp(p["v"]), 1);
  ASSERT_EQ(OpCode::CompositeConstruct, index.getOpCode()) << text;
  const Op& outer = p.builder.getOperandOp(index, 0);
  const Op& inner = p.builder.getOperandOp(index, 1);
  ASSERT_EQ(OpCode::UMin, outer.getOpCode()) << text;
  ASSERT_EQ(OpCode::UMin, inner.getOpCode()) << text;
  // Component 0 of the index picks the outer dimension, so it is clamped to 3 and component 1 to
  // 5, the reverse of the order in f32[5][3].
  EXPECT_EQ(p.builder.makeConstantU32(3), outer.getOperandDef(1));
  EXPECT_EQ(p.builder.makeConstantU32(5), inner.getOperandDef(1));
  EXPECT_EQ(arrayType(ScalarType::F32, { 6, 4 }), p.builder.getOp(p["s"]).getType());
}

TEST(IrkitScratchBoundsCheck, VectorComponentIsPassedThrough) {
  IrProgram p = parseScratchShader("%s = DclScratch f32x4[4] %ep\n%c1 = Constant u32 1\n", R"(
    %r = InputLoad u32 %in null
    %at = CompositeConstruct u32x2 %r %c1
    %v = ScratchLoad f32 %s %at
  )");
  EXPECT_TRUE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  const Op& index = p.builder.getOperandOp(p.builder.getOp(p["v"]), 1);
  EXPECT_EQ(OpCode::UMin, p.builder.getOperandOp(index, 0).getOpCode());
  // The second component picks one of the four vector components, not an array element, so it is
  // extracted from the old index and gets no clamp.
  EXPECT_EQ(OpCode::CompositeExtract, p.builder.getOperandOp(index, 1).getOpCode());
  EXPECT_EQ(1u, countOps(p.builder, OpCode::UMin));
}

// 65535 + 1 would wrap to 0, an unsized dimension: the largest dimension
// keeps its size and reads clamp to its last element.
TEST(IrkitScratchBoundsCheck, LargestDimensionDoesNotGrow) {
  IrProgram p = parseScratchShader("%s = DclScratch u32[65535] %ep\n", R"(
    %r = InputLoad u32 %in null
    %v = ScratchLoad u32 %s %r
  )");
  EXPECT_TRUE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  const Op& clamp = p.builder.getOperandOp(p.builder.getOp(p["v"]), 1);
  EXPECT_EQ(p.builder.makeConstantU32(65534), clamp.getOperandDef(1));
  EXPECT_EQ(arrayType(ScalarType::U32, { 65535 }), p.builder.getOp(p["s"]).getType());
}

// An unsized array has no bound: clamping to 0 would read element 0
// whatever the index.
TEST(IrkitScratchBoundsCheck, UnsizedArrayIsLeftAsItIs) {
  IrProgram p = parseScratchShader("%s = DclScratch u32[] %ep\n", R"(
    %r = InputLoad u32 %in null
    %v = ScratchLoad u32 %s %r
    ScratchStore void %s %r %v
  )");
  std::string before = printIr(p.builder);
  EXPECT_FALSE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  EXPECT_EQ(before, printIr(p.builder));
}

TEST(IrkitScratchBoundsCheck, LargestConstantKeepsItsSize) {
  IrProgram p = parseScratchShader("%small = Constant u32[2] 1 2\n", R"(
    %r = InputLoad u32 %in null
    %v = ConstantLoad u32 %small %r
  )");
  // The constant is made through the builder, as its text would need 65535 literals; %small gives
  // %v something to load until the load is redirected.
  Op large(OpCode::Constant, arrayType(ScalarType::U32, { 65535 }));
  for (uint32_t i = 0; i < 65535; i++)
    large.addOperand(uint64_t(i));
  SsaDef constant = p.builder.add(std::move(large));
  p.builder.rewriteOp(p["v"], Op(OpCode::ConstantLoad, ScalarType::U32).addOperand(constant).addOperand(p["r"]));

  EXPECT_TRUE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  const Op& v = p.builder.getOp(p["v"]);
  // The load still names the same constant, so no grown copy took its place, and an index of 65535
  // or above reads element 65534.
  EXPECT_EQ(constant, v.getOperandDef(0));
  EXPECT_EQ(arrayType(ScalarType::U32, { 65535 }), p.builder.getOp(constant).getType());
  EXPECT_EQ(p.builder.makeConstantU32(65534), p.builder.getOperandOp(v, 1).getOperandDef(1));
  EXPECT_TRUE(irkit::test::collectAllErrors(p.builder).empty());
}

TEST(IrkitScratchBoundsCheck, ComputedWriteRunsInAGuardedBlock) {
  IrProgram p = parseIr(R"(
    %ep = EntryPoint void %main 1
    %in = DclInput u32 %ep 0 0 1
    %out = DclOutput u32 %ep 0 0
    %s = DclScratch u32[4] %ep
    %c0 = Constant u32 0
    %c9 = Constant u32 9
    %main = Function void
    %entry = Label void %join 1
    %r = InputLoad u32 %in null
    %cond = ULt bool %r %c9
    BranchConditional void %cond %then %join
    %then = Label void 0
    ScratchStore void %s %r %c9
    %after = IAdd u32 %r %c9
    Branch void %join
    %join = Label void 0
    %p = Phi u32 %entry %c0 %then %after
    OutputStore void %out null %p
    Return void
    FunctionEnd void
  )");
  EXPECT_TRUE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  std::string text = printIr(p.builder);

  const Op& thenLabel = p.builder.getOp(p["then"]);
  // %then is now the head of a selection. Its label names the merge block, which takes over the
  // rest of the old block after the store.
  SsaDef merge = thenLabel.getOperandDef(0);
  ASSERT_EQ(OpCode::Label, p.builder.getOp(merge).getOpCode()) << text;
  EXPECT_EQ(uint64_t(Construct::StructuredSelection), thenLabel.getOperand(1).getValue()) << text;

  SsaDef branch = p.builder.getNextDef(p["then"]);
  while (p.builder.getOp(branch).getOpCode() != OpCode::BranchConditional)
    branch = p.builder.getNextDef(branch);
  const Op& branchOp = p.builder.getOp(branch);
  const Op& test = p.builder.getOperandOp(branchOp, 0);
  EXPECT_EQ(OpCode::ULt, test.getOpCode()) << text;
  EXPECT_EQ(p["r"], test.getOperandDef(0));
  EXPECT_EQ(p.builder.makeConstantU32(4), test.getOperandDef(1));
  SsaDef guarded = branchOp.getOperandDef(1);
  // An index below 4 goes to the guarded block, which has the store right after its label; any
  // other index goes straight to the merge block and writes nothing.
  EXPECT_EQ(merge, branchOp.getOperandDef(2));
  EXPECT_EQ(guarded, p.builder.getPrevDef(findOp(p.builder, OpCode::ScratchStore).getDef()));

  const Op& phi = p.builder.getOp(p["p"]);
  // Phi operands come in pairs of block and value, so operand 2 is the block paired with %after.
  // It was %then, but the jump to %join now comes from the merge block, and a stale entry would
  // name a block that is no predecessor.
  EXPECT_EQ(merge, phi.getOperandDef(2)) << text;
  // A skipped write needs no spare element, so the size stays 4.
  EXPECT_EQ(arrayType(ScalarType::U32, { 4 }), p.builder.getOp(p["s"]).getType());
}

TEST(IrkitScratchBoundsCheck, WriteOutsideABlockIsReportedAndLeftAsItIs) {
  IrProgram p = parseIr(R"(
    %ep = EntryPoint void %main 1
    %in = DclInput u32 %ep 0 0 1
    %s = DclScratch u32[4] %ep
    %main = Function void
    %r = InputLoad u32 %in null
    ScratchStore void %s %r %r
    Return void
    FunctionEnd void
  )");
  // The function body has no label and so no block to split; the pass reports one error and leaves
  // the store unguarded. The logger is not handed to the pass, so it has to exist before the run
  // to collect that error.
  irkit::test::RecordingLogger logger;
  EXPECT_FALSE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  EXPECT_EQ(1u, logger.errors.size());
  EXPECT_EQ(0u, countOps(p.builder, OpCode::BranchConditional));
}

// One constant array and the literals expected after it grows. The index text must define %at and
// end in a newline, since the load is appended right behind it.
struct GrowCase {
  const char* name;
  const char* array;
  const char* index;
  const char* load;
  Type grownType;
  std::vector<uint64_t> grown;
};

class IrkitScratchGrowConstant : public testing::TestWithParam<GrowCase> { };

TEST_P(IrkitScratchGrowConstant, AddsZeroElements) {
  const GrowCase& c = GetParam();
  IrProgram p = parseScratchShader(std::string("%a = ") + c.array + "\n", std::string(R"(
    %r = InputLoad u32 %in null
  )") + c.index + "%v = ConstantLoad " + c.load + " %a %at\n");
  EXPECT_TRUE(ScratchPass::runBoundsCheckPass(p.builder, Checked));
  // Reached through the load's operand and not by the name %a, so this is the array the load reads
  // after the pass.
  const Op& grown = p.builder.getOperandOp(p.builder.getOp(p["v"]), 0);
  EXPECT_EQ(c.grownType, grown.getType());
  std::vector<uint64_t> literals;
  for (uint32_t i = 0; i < grown.getOperandCount(); i++)
    literals.push_back(grown.getOperand(i).getValue());
  EXPECT_EQ(c.grown, literals) << printIr(p.builder);
  EXPECT_TRUE(irkit::test::collectAllErrors(p.builder).empty()) << printIr(p.builder);
}

// Zeros go into every dimension, not just at the end. In TwoByTwo each row of 2 becomes 3 and a
// third row follows, so 12 moves from position 1 * 2 + 0 = 2 to 1 * 3 + 0 = 3. In Vectors an
// element is two literals, so growing from 2 to 3 elements turns 4 literals into 6.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitScratchGrowConstant, testing::Values(
  GrowCase { .name = "Three", .array = "Constant u32[3] 1 2 3", .index = "%at = IAdd u32 %r %r\n", .load = "u32",
    .grownType = arrayType(ScalarType::U32, { 4 }), .grown = { 1, 2, 3, 0 } },
  GrowCase { .name = "Vectors", .array = "Constant u32x2[2] 1 2 3 4", .index = "%at = IAdd u32 %r %r\n", .load = "u32x2",
    .grownType = Type(BasicType(ScalarType::U32, 2)).addArrayDimension(3), .grown = { 1, 2, 3, 4, 0, 0 } },
  GrowCase { .name = "TwoByTwo", .array = "Constant u32[2][2] 10 11 12 13",
    .index = "%at = CompositeConstruct u32x2 %r %r\n", .load = "u32",
    .grownType = arrayType(ScalarType::U32, { 3, 3 }), .grown = { 10, 11, 0, 12, 13, 0, 0, 0, 0 } }),
  [](const auto& info) { return std::string(info.param.name); });

}
