/*
 * Checks that separate push data declarations are merged into one PushConstant block, and that
 * each load finds its value there. The block's members are sorted by byte offset, so a
 * declaration's own member number has to be translated into a block index. The tests follow the
 * ids from the matched access chains to the variable, its pointer type and the block, and also
 * cover reuse of the block and loads that must be refused.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::SpirvBuilder;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;
using irkit::test::Named;
using irkit::test::computeShader;

namespace {

// A struct at 32 spread over three block members after a scalar at 0.
constexpr const char* Declarations = R"(
  %block = DclPushData {f32x4,u32x2,f32} %ep 32 32
  %scalar = DclPushData u32 %ep 0 32
  %table = DclPushData u32[4] %ep 4 32
  DebugMemberName void %block 1 "extent"
  DebugName void %scalar "count"
  %extent_y = Constant u32x2 1 1
  %row = Constant u32 2
)";

}

TEST(SpirvPushData, LoadsIndexTheBlockMemberThenInsideIt) {
  // %extent_y is the address (1, 1), member 1 and then component 1. The struct's members start at
  // block index 2, so the chain becomes 3, 1. %row needs no member number and becomes 1, 2.
  SpirvLowering l(computeShader(Declarations, R"(
    %y = PushDataLoad u32 %block %extent_y
    %n = PushDataLoad u32 %scalar null
    %t = PushDataLoad u32 %table %row
  )"), Named);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Block members: scalar 0, table 1, then the struct's three members.
  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpInBoundsAccessChain ptr(PushConstant,u32) %py %data u32(3) u32(1)
    OpLoad u32 %y %py
    OpInBoundsAccessChain ptr(PushConstant,u32) %pn %data u32(0)
    OpLoad u32 %n %pn
    OpInBoundsAccessChain ptr(PushConstant,u32) %pt %data u32(1) u32(2)
    OpLoad u32 %t %pt
  )", &b));

  uint32_t data = b["%data"];
  EXPECT_EQ("push_data", l.name(data));
  auto variable = l.definition(data);
  EXPECT_EQ(uint32_t(spv::StorageClass::PushConstant), variable.operands.at(2));

  // From the variable to its pointer type, and from there to the pointee at operand 2.
  uint32_t block = l.definition(variable.operands.at(0)).operands.at(2);
  EXPECT_EQ("push_data_t", l.name(block));
  EXPECT_TRUE(l.hasDecoration(block, spv::Decoration::Block));
  // The order follows the offsets 0, 4 and 32, although the struct is declared first.
  EXPECT_EQ("{u32,u32[4],f32x4,u32x2,f32}", test::getSpirvSymbols(l.words)[block]);

  const uint32_t offset = uint32_t(spv::Decoration::Offset);
  // The struct's members keep their distances from its start at 32: the f32x4 takes 16 bytes,
  // giving 48, and the u32x2 takes 8, giving 56.
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { 0, offset, 0 }, { 1, offset, 4 }, { 2, offset, 32 },
    { 3, offset, 48 }, { 4, offset, 56 } }), l.memberDecorations(block));

  // The array keeps its stride; the members keep their declarations' names.
  uint32_t table = l.definition(block).operands.at(2);
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { uint32_t(spv::Decoration::ArrayStride), 4 } }),
    l.decorations(table));

  std::vector<std::string> memberNames;
  for (const auto& instruction : l.find(spv::Op::OpMemberName)) {
    if (instruction.operands.at(0) == block)
      memberNames.push_back(std::to_string(instruction.operands.at(1)) + " "
        + test::readLiteralString(instruction.operands, 2));
  }
  // "extent" was given to declared member 1 and moves to index 3 with it. Members without a name
  // get no instruction.
  EXPECT_EQ((std::vector<std::string> { "0 count", "3 extent" }), memberNames);
}

TEST(SpirvPushData, BlockIsMadeOnceForEveryLoad) {
  SpirvLowering l(computeShader(Declarations, R"(
    %a = PushDataLoad u32 %scalar null
    %b = PushDataLoad u32 %scalar null
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_EQ(1u, l.find(spv::Op::OpVariable).size());
  // Taking off the execution model, the function id and the two words of the name leaves the
  // interface list, where the block's variable must appear just once.
  EXPECT_EQ(1u, l.find(spv::Op::OpEntryPoint).at(0).operands.size() - 4u);
}

TEST(SpirvPushData, LoadsOutsideTheDeclarationsAreRefused) {
  EXPECT_TRUE(test::failsToLower(computeShader(Declarations + std::string("%s = DclScratch u32 %ep"),
    "%v = PushDataLoad u32 %s null"), "which is no DclPushData"));
  // %i is only known when the shader runs, so it cannot serve as an index, even into an array.
  EXPECT_TRUE(test::failsToLower(computeShader(Declarations,
    "%i = PushDataLoad u32 %scalar null\n%v = PushDataLoad u32 %table %i"), "address that is not a Constant"));
  // The struct has members 0 to 2, so 5 is out of range.
  EXPECT_TRUE(test::failsToLower(computeShader(Declarations + std::string("%five = Constant u32 5"),
    "%v = PushDataLoad u32 %block %five"), "PushDataLoad of member 5"));
}
