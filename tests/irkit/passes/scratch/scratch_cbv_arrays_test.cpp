/*
 * Exercises the pass that replaces a scratch array, filled from consecutive constant-buffer
 * elements, with a function that reads the buffer directly. Most shader text comes from shared
 * pieces: fillFromCbv() copies chosen buffer rows into the array, and ReadAtInput reads it at an
 * index known only at run time. The tests check the call and its parameters, how the set of
 * written elements shapes the function, and which store patterns make the pass return false and
 * keep the array. A load that becomes a call keeps its id, so the call is found under the load's
 * name %v.
 */
#include <gtest/gtest.h>

#include "irkit/passes/scratch/scratch_test.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::countOps;
using irkit::test::findFunction;
using irkit::test::findOp;
using irkit::test::parseScratchShader;
using irkit::test::printIr;

namespace {

constexpr ScratchPass::Options CbvOnly = { .cbvArraysToFunctions = 1 };

// %c0 to %c3 serve as array indices and %c5 to %c8 as the buffer rows copied there. fillFromCbv()
// builds these names from numbers, so it can take elements 0 to 3.
const char* CbvDeclarations = R"(
  %cb = DclCbv f32x4[16] %ep 0 0 1
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %c3 = Constant u32 3
  %c5 = Constant u32 5
  %c6 = Constant u32 6
  %c7 = Constant u32 7
  %c8 = Constant u32 8
)";

// Stores element e of the array from component 0 of constant-buffer
// element 5 + e, for every e listed.
std::string fillFromCbv(const std::vector<uint32_t>& elements, const char* array = "%s") {
  // Element 2, for example, loads row 5 + 2 = 7 through %c7, extracts component 0 as %x2 and
  // stores it at %c2. An element listed twice would define its %row and %x names twice.
  std::string code = "%d = DescriptorLoad void %cb %c0\n";
  for (uint32_t e : elements) {
    std::string n = std::to_string(e);
    code += "%row" + n + " = BufferLoad f32x4 %d %c" + std::to_string(5 + e) + "\n"
      + "%x" + n + " = CompositeExtract f32 %row" + n + " %c0\n"
      + "ScratchStore void " + array + " %c" + n + " %x" + n + "\n";
  }
  return code;
}

// The index comes from an input, so no single buffer row can stand in for the load.
const char* ReadAtInput = R"(
  %i = InputLoad u32 %in null
  %v = ScratchLoad f32 %s %i
  %bits = ConsumeAs u32 %v
  OutputStore void %out null %bits
)";

TEST(IrkitScratchCbvArrays, ArrayCopiedFromConsecutiveElementsReadsTheBufferThroughAFunction) {
  IrProgram p = parseScratchShader(std::string(CbvDeclarations) + "%s = DclScratch f32[3] %ep\n",
    fillFromCbv({ 0, 1, 2 }) + ReadAtInput);

  EXPECT_TRUE(ScratchPass::runCbvArraysPass(p.builder, CbvOnly));
  std::string text = printIr(p.builder);

  SsaDef function = findFunction(p.builder, "load_scratch_cbv");
  ASSERT_TRUE(function) << text;
  const Op& functionOp = p.builder.getOp(function);
  ASSERT_EQ(2u, functionOp.getOperandCount());
  EXPECT_EQ(1u, countOps(p.builder, OpCode::FunctionCall) ) << text;
  // The array's stores and loads are gone, as the call reads the buffer instead. Elements 0 to 2
  // are all written and the first is 0, so the function needs neither a subtraction nor a mask
  // test.
  EXPECT_EQ(0u, countOps(p.builder, OpCode::ScratchStore)) << text;
  EXPECT_EQ(0u, countOps(p.builder, OpCode::ScratchLoad)) << text;
  EXPECT_EQ(0u, countOps(p.builder, OpCode::ISub)) << text;
  EXPECT_EQ(0u, countOps(p.builder, OpCode::UBitExtract)) << text;

  const Op& call = p.builder.getOp(p["v"]);
  EXPECT_EQ(OpCode::FunctionCall, call.getOpCode()) << text;
  EXPECT_EQ(function, call.getOperandDef(0));
  // Operand 0 is the function and the arguments follow: the buffer row behind array element 0,
  // then the array index unchanged. Index 2 therefore reads row 5 + 2 = 7.
  EXPECT_EQ(p["c5"], call.getOperandDef(1));
  EXPECT_EQ(p["i"], call.getOperandDef(2));

  std::vector<std::string> parameterNames;
  for (uint32_t i = 0; i < 2; i++) {
    // Parameter names are separate DebugName operations, so they are found among the uses of each
    // parameter.
    for (SsaDef use : p.builder.getUses(functionOp.getOperandDef(i))) {
      const Op& name = p.builder.getOp(use);
      if (name.getOpCode() == OpCode::DebugName)
        parameterNames.push_back(name.getLiteralString(name.getFirstLiteralOperandIndex()));
    }
  }
  EXPECT_EQ((std::vector<std::string> { "base", "index" }), parameterNames);
  EXPECT_TRUE(irkit::test::collectAllErrors(p.builder).empty()) << text;
}

// The buffer of an array of them, picked by an index the shader computes:
// the function takes that index as a third argument, since it cannot read
// its caller's value.
TEST(IrkitScratchCbvArrays, ComputedDescriptorIndexIsPassedToTheFunction) {
  IrProgram p = parseScratchShader(std::string(CbvDeclarations) + R"(
      %cbs = DclCbv f32x4[16] %ep 0 1 2
      %s = DclScratch f32[2] %ep
    )", R"(
      %k = InputLoad u32 %in null
      %kb = IAnd u32 %k %c1
      %d = DescriptorLoad void %cbs %kb
      %row5 = BufferLoad f32x4 %d %c5
      %x5 = CompositeExtract f32 %row5 %c0
      ScratchStore void %s %c0 %x5
      %row6 = BufferLoad f32x4 %d %c6
      %x6 = CompositeExtract f32 %row6 %c0
      ScratchStore void %s %c1 %x6
      %v = ScratchLoad f32 %s %kb
      %bits = ConsumeAs u32 %v
      OutputStore void %out null %bits
    )");

  EXPECT_TRUE(ScratchPass::runCbvArraysPass(p.builder, CbvOnly));
  std::string text = printIr(p.builder);

  SsaDef function = findFunction(p.builder, "load_scratch_cbv");
  ASSERT_TRUE(function) << text;
  const Op& functionOp = p.builder.getOp(function);
  ASSERT_EQ(3u, functionOp.getOperandCount()) << text;
  const Op& descriptor = p.builder.getOp(functionOp.getOperandDef(2));
  EXPECT_EQ(Type(ScalarType::U32), descriptor.getType());

  const Op& call = p.builder.getOp(p["v"]);
  ASSERT_EQ(OpCode::FunctionCall, call.getOpCode()) << text;
  // The call's operand 0 is the function, so its arguments sit one place later than the
  // parameters: parameter operand 2 receives call operand 3.
  EXPECT_EQ(p["kb"], call.getOperandDef(3));

  // The index has to come from a ParamLoad of the new parameter, which shows that the function
  // loads the descriptor for itself.
  const Op& load = findOp(p.builder, OpCode::DescriptorLoad);
  const Op& index = p.builder.getOperandOp(load, 1);
  EXPECT_EQ(OpCode::ParamLoad, index.getOpCode()) << text;
  EXPECT_EQ(descriptor.getDef(), index.getOperandDef(1)) << text;
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectAllErrors(p.builder)) << text;
}

TEST(IrkitScratchCbvArrays, NamedArrayNamesItsFunction) {
  IrProgram p = parseScratchShader(std::string(CbvDeclarations) + "%s = DclScratch f32[3] %ep\nDebugName void %s \"weights\"\n",
    fillFromCbv({ 0, 1, 2 }) + ReadAtInput);
  EXPECT_TRUE(ScratchPass::runCbvArraysPass(p.builder, CbvOnly));
  // The array's debug name takes the place of "scratch" in the function's name.
  EXPECT_TRUE(findFunction(p.builder, "load_weights_cbv")) << printIr(p.builder);
}

// Which elements are written decides the reference element and whether the
// function tests the written-element mask.
struct WrittenCase {
  const char* name;
  std::vector<uint32_t> elements;
  uint32_t subtracted;  // 0: no ISub
  // True where at least one of the four elements is never written, since a read there has no
  // buffer row to return.
  bool maskTest;
};

class IrkitScratchCbvWritten : public testing::TestWithParam<WrittenCase> { };

TEST_P(IrkitScratchCbvWritten, ShapesTheLoadFunction) {
  const WrittenCase& c = GetParam();
  IrProgram p = parseScratchShader(std::string(CbvDeclarations) + "%s = DclScratch f32[4] %ep\n",
    fillFromCbv(c.elements) + ReadAtInput);
  ASSERT_TRUE(ScratchPass::runCbvArraysPass(p.builder, CbvOnly));
  std::string text = printIr(p.builder);

  // The result is read even when no ISub exists, so the opcode has to be checked before the
  // operand means anything.
  const Op& sub = findOp(p.builder, OpCode::ISub);
  if (c.subtracted) {
    ASSERT_EQ(OpCode::ISub, sub.getOpCode()) << text;
    EXPECT_EQ(p.builder.makeConstantU32(c.subtracted), sub.getOperandDef(1));
  } else {
    EXPECT_NE(OpCode::ISub, sub.getOpCode()) << text;
  }
  EXPECT_EQ(c.maskTest ? 1u : 0u, countOps(p.builder, OpCode::UBitExtract)) << text;
}

// In TwoAndThree, elements 2 and 3 hold rows 7 and 8. With element 2 as the reference, index 3
// becomes 3 - 2 = 1, one row past row 7. In ElementOneMissing the first written element is 0, so
// there is nothing to subtract, but the gap at 1 still calls for the mask test.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitScratchCbvWritten, testing::Values(
  WrittenCase { .name = "AllFour", .elements = { 0, 1, 2, 3 }, .subtracted = 0, .maskTest = false },
  WrittenCase { .name = "TwoAndThree", .elements = { 2, 3 }, .subtracted = 2, .maskTest = true },
  WrittenCase { .name = "ElementOneMissing", .elements = { 0, 2, 3 }, .subtracted = 0, .maskTest = true }),
  [](const auto& info) { return std::string(info.param.name); });

// Patterns that are no copy of the buffer: the array stays as it is.
struct LeftAloneCase {
  const char* name;
  // Has to declare %s. The test itself supplies %x5, %x6 and %x7, which are component 0 of buffer
  // rows 5 to 7.
  const char* declarations;
  const char* code;
};

class IrkitScratchCbvLeftAlone : public testing::TestWithParam<LeftAloneCase> { };

TEST_P(IrkitScratchCbvLeftAlone, KeepsTheArray) {
  const LeftAloneCase& c = GetParam();
  IrProgram p = parseScratchShader(std::string(CbvDeclarations) + c.declarations,
    std::string("%d = DescriptorLoad void %cb %c0\n%r5 = BufferLoad f32x4 %d %c5\n%x5 = CompositeExtract f32 %r5 %c0\n"
      "%r6 = BufferLoad f32x4 %d %c6\n%x6 = CompositeExtract f32 %r6 %c0\n"
      "%r7 = BufferLoad f32x4 %d %c7\n%x7 = CompositeExtract f32 %r7 %c0\n") + c.code);
  // The cases differ in their number of stores, so the count is taken before the run.
  uint32_t stores = countOps(p.builder, OpCode::ScratchStore);
  EXPECT_FALSE(ScratchPass::runCbvArraysPass(p.builder, CbvOnly));
  EXPECT_EQ(0u, countOps(p.builder, OpCode::FunctionCall)) << printIr(p.builder);
  EXPECT_EQ(stores, countOps(p.builder, OpCode::ScratchStore));
}

// SameScalarTwice writes element 0 twice, and ComputedStoreIndex has a store whose element is
// unknown. In ReadBeforeTheStores a buffer read would give row 6 for an element not written yet.
// NotConsecutive puts row 6 in element 0 and row 5 in element 1, so rows fall as indices rise.
// ComponentPastTheElement asks for component 1 of element 1, though an f32 element is a single
// scalar.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitScratchCbvLeftAlone, testing::Values(
  LeftAloneCase { .name = "SameScalarTwice", .declarations = "%s = DclScratch f32[2] %ep\n",
    .code = "ScratchStore void %s %c0 %x5\nScratchStore void %s %c0 %x5\nScratchStore void %s %c1 %x6\n"
            "%v = ScratchLoad f32 %s %c1\n" },
  LeftAloneCase { .name = "ComputedStoreIndex", .declarations = "%s = DclScratch f32[2] %ep\n",
    .code = "%i = InputLoad u32 %in null\nScratchStore void %s %i %x5\nScratchStore void %s %c1 %x6\n"
            "%v = ScratchLoad f32 %s %c1\n" },
  LeftAloneCase { .name = "NotFromABuffer", .declarations = "%s = DclScratch f32[2] %ep\n%one = Constant f32 1.0\n",
    .code = "ScratchStore void %s %c0 %one\nScratchStore void %s %c1 %x6\n%v = ScratchLoad f32 %s %c1\n" },
  LeftAloneCase { .name = "ReadBeforeTheStores", .declarations = "%s = DclScratch f32[2] %ep\n",
    .code = "%v = ScratchLoad f32 %s %c1\nScratchStore void %s %c0 %x5\nScratchStore void %s %c1 %x6\n" },
  LeftAloneCase { .name = "NotConsecutive", .declarations = "%s = DclScratch f32[2] %ep\n",
    .code = "ScratchStore void %s %c0 %x6\nScratchStore void %s %c1 %x5\n%v = ScratchLoad f32 %s %c1\n" },
  // Store indices are checked against the array before anything is sized
  // from them.
  LeftAloneCase { .name = "ElementPastTheEnd", .declarations = "%s = DclScratch f32[2] %ep\n",
    .code = "ScratchStore void %s %c0 %x5\nScratchStore void %s %c1 %x6\nScratchStore void %s %c2 %x7\n"
            "%v = ScratchLoad f32 %s %c1\n" },
  LeftAloneCase { .name = "HugeElement", .declarations = "%s = DclScratch f32[2] %ep\n%huge = Constant u32 0xffffffff\n",
    .code = "ScratchStore void %s %c0 %x5\nScratchStore void %s %huge %x6\n%v = ScratchLoad f32 %s %c1\n" },
  LeftAloneCase { .name = "ComponentPastTheElement", .declarations = "%s = DclScratch f32[2] %ep\n%at = Constant u32x2 1 1\n",
    .code = "ScratchStore void %s %c0 %x5\nScratchStore void %s %at %x6\n%v = ScratchLoad f32 %s %c1\n" },
  // The written-element mask has 32 bits.
  LeftAloneCase { .name = "MoreThan32Elements", .declarations = "%s = DclScratch f32[33] %ep\n",
    .code = "ScratchStore void %s %c0 %x5\nScratchStore void %s %c1 %x6\n%v = ScratchLoad f32 %s %c1\n" }),
  [](const auto& info) { return std::string(info.param.name); });

}
