/*
 * Checks the helpers that build, broadcast, swizzle, extract from and insert into vectors by the
 * exact ops they add. The fixture parses one small program, puts the cursor after its last op, and
 * each test compares what is printed behind that op with a golden. Ids follow the order of adding:
 * the ten ops of Values take %1 to %10, so the first op a helper adds is %11, and a line added to
 * Values renumbers the goldens.
 */
#include <gtest/gtest.h>

#include <string>

#include "irkit/ir/vector_utils.h"

#include "irkit/ir_text.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::normalizeIr;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// Values of every shape the functions meet; code added by a test lands at
// the cursor after %entry.
constexpr const char* Values = R"(
  %s = Constant f32 1.0
  %d = Constant f64 0x3ff0000000000000
  %u0 = Constant u32 0
  %u1 = Constant u32 1
  %u2 = Constant u32 2
  %f = Function void
  %entry = Label void 0
  %v4 = FAdd f32x4 %s %s
  %v3 = CompositeConstruct u32x3 %u0 %u1 %u2
  %v3b = IAdd u32x3 %v3 %v3
)";

class IrkitVectorUtils : public testing::Test {
protected:
  IrProgram p = parseIr(Values);

  void SetUp() override {
    p.builder.setCursor(p["v3b"]);
  }

  // The ops added after %v3b, in program order.
  std::string added() const {
    // With " = " at its end the marker matches the definition of %v3b and not an operand that
    // mentions it.
    std::string all = printIr(p.builder);
    std::string marker = "%" + std::to_string(p["v3b"].getId()) + " = ";
    size_t line = all.find('\n', all.find(marker));
    return normalizeIr(all.substr(line + 1));
  }

  // Walks the whole program, including the declarations that added() leaves out, so an unchanged
  // count also rules out a new constant.
  uint32_t countOps() const {
    uint32_t count = 0;
    for (SsaDef def = p.builder.getFirstDef(); def; def = p.builder.getNextDef(def))
      count++;
    return count;
  }
};

}

TEST_F(IrkitVectorUtils, BuildVector) {
  uint32_t before = countOps();
  SsaDef components[] = { p["u0"], p["u1"], p["u2"] };

  // No components give a null def, and a single one is returned as it is.
  EXPECT_EQ(SsaDef(), buildVector(p.builder, ScalarType::U32, 0, components));
  EXPECT_EQ(p["u0"], buildVector(p.builder, ScalarType::U32, 1, components));
  EXPECT_EQ(before, countOps());

  SsaDef vector = buildVector(p.builder, ScalarType::U32, 3, components);
  EXPECT_EQ(normalizeIr("%11 = CompositeConstruct u32x3 %3 %4 %5\n"), added());
  EXPECT_EQ(vector, SsaDef(11));
}

// A count the array cannot cover reads no component past its end.
TEST_F(IrkitVectorUtils, CompositeVectorWithoutComponents) {
  buildCompositeVector(p.builder, ScalarType::F32, 0, nullptr);
  EXPECT_EQ(normalizeIr("%11 = CompositeConstruct f32x4 null null null null\n"), added());
}

TEST_F(IrkitVectorUtils, BroadcastScalar) {
  // The mask counts 32-bit slots: 0b0011 is only one f64, so %d comes back unchanged, while 0b1111
  // below makes an f64x2.
  EXPECT_EQ(p["s"], broadcastScalar(p.builder, p["s"], 0b0100));
  EXPECT_EQ(p["d"], broadcastScalar(p.builder, p["d"], 0b0011));

  broadcastScalar(p.builder, p["s"], 0b0110);
  broadcastScalar(p.builder, p["d"], 0b1111);
  EXPECT_EQ(normalizeIr(R"(
    %11 = CompositeConstruct f32x2 %1 %1
    %12 = CompositeConstruct f64x2 %2 %2
  )"), added());
}

TEST_F(IrkitVectorUtils, SwizzleVector) {
  EXPECT_EQ(SsaDef(), swizzleVector(p.builder, p["v4"], 0b11100100, 0));

  // Each component takes two swizzle bits, lowest first, so 0b11100100 picks 0, 1, 2, 3 and the
  // mask 0b1010 keeps picks 1 and 3.
  swizzleVector(p.builder, p["v4"], 0b11100100, 0b1010);
  EXPECT_EQ(normalizeIr(R"(
    %11 = CompositeExtract f32 %8 %4
    %13 = CompositeExtract f32 %8 %12
    %14 = CompositeConstruct f32x2 %11 %13
  )"), added());
  // Index 1 reuses %u1, but no constant 3 exists yet. The new one takes %12 and lands outside the
  // text added() returns.
  EXPECT_EQ(OpCode::Constant, p.builder.getOp(SsaDef(12)).getOpCode());
  EXPECT_EQ(3u, p.builder.getOp(SsaDef(12)).getOperand(0).getValue());
}

TEST_F(IrkitVectorUtils, SwizzleSingleComponentAndScalar) {
  SsaDef single = swizzleVector(p.builder, p["v4"], 0b00000010, 0b0001);
  EXPECT_EQ(normalizeIr("%11 = CompositeExtract f32 %8 %5\n"), added());
  EXPECT_EQ(SsaDef(11), single);

  EXPECT_EQ(p["s"], swizzleVector(p.builder, p["s"], 0, 0b0001));
}

TEST_F(IrkitVectorUtils, BuildSwizzledVector) {
  SsaDef components[] = { p["u0"], p["u1"], p["u2"], p["s"] };

  EXPECT_EQ(p["u2"], buildSwizzledVector(p.builder, BasicType(ScalarType::U32), components, 0b10, 0b0001));

  // Fewer mask bits than components repeat the last pick.
  buildSwizzledVector(p.builder, BasicType(ScalarType::U32, 3), components, 0b0001, 0b0001);
  // Mask bit 0 picks component 2. Mask bit 2 reads swizzle bits 4 and 5, which pick component 0,
  // and that also fills the third slot.
  buildSwizzledVector(p.builder, BasicType(ScalarType::U32, 3), components, 0b000110, 0b0101);
  EXPECT_EQ(normalizeIr(R"(
    %11 = CompositeConstruct u32x3 %4 %4 %4
    %12 = CompositeConstruct u32x3 %5 %3 %3
  )"), added());
}

TEST_F(IrkitVectorUtils, ExtractComponent) {
  uint32_t before = countOps();
  // A scalar ignores the index. %v3 is a CompositeConstruct, so its operand is returned directly,
  // and an index past its three operands gives null.
  EXPECT_EQ(p["s"], extractComponent(p.builder, p["s"], 7));
  EXPECT_EQ(p["u1"], extractComponent(p.builder, p["v3"], 1));
  EXPECT_EQ(SsaDef(), extractComponent(p.builder, p["v3"], 5));
  EXPECT_EQ(before, countOps());

  // %v3b is a sum, with no component operands to look through, so this one needs an extract.
  extractComponent(p.builder, p["v3b"], 2);
  EXPECT_EQ(normalizeIr("%11 = CompositeExtract u32 %10 %5\n"), added());
}

TEST_F(IrkitVectorUtils, InsertComponent) {
  EXPECT_EQ(p["u1"], insertComponent(p.builder, p["s"], 0, p["u1"]));

  insertComponent(p.builder, p["v3b"], 1, p["u0"]);
  EXPECT_EQ(normalizeIr(R"(
    %11 = CompositeExtract u32 %10 %3
    %12 = CompositeExtract u32 %10 %5
    %13 = CompositeConstruct u32x3 %11 %3 %12
  )"), added());
}
