#include <gtest/gtest.h>

#include "irkit/allocation_counter.h"
#include "irkit/ir/builder.h"

using namespace irkit::ir;

// The inline capacities of Types, operand lists and use lists keep ordinary
// ops free of heap blocks.

namespace {

// The largest ordinary op: 8 struct members and 11 operands.
Op makeWideOp(SsaDef first) {
  Type type;
  for (uint32_t i = 0; i < 8; i++)
    type.addStructMember(BasicType(ScalarType::F32, 4));

  Op op(OpCode::CompositeConstruct, type);
  for (uint32_t i = 0; i < 11; i++)
    op.addOperand(SsaDef(first.getId() + i % 3u));
  return op;
}

}

TEST(IrkitAllocation, OrdinaryOpsAllocateNothingBeyondPages) {
  Builder builder;
  SsaDef function = builder.add(Op::Function(Type()));
  SsaDef first = builder.add(Op::Label());
  builder.add(Op::Label());
  builder.add(Op::Label());
  builder.setCursor(first);

  AllocationCount count;

  // Each of the three leading labels ends up with four users.
  for (uint32_t i = 0; i < 4; i++)
    builder.add(makeWideOp(first));

  for (uint32_t i = 0; i < 100; i++) {
    SsaDef def = builder.add(Op::FAdd(ScalarType::F32, function, function));
    builder.rewriteOp(def, Op::FMul(ScalarType::F32, function, function));
    builder.remove(def);
  }

  Op copy = builder.getOp(SsaDef(5));
  builder.rewriteOp(SsaDef(5), std::move(copy));
  EXPECT_EQ(0u, count.get());
  EXPECT_EQ(4u, builder.getUses(first).size());
}

#ifdef _WIN32
// A def that opens a page costs that page alone while the page list has
// room (65 pages end at def 4159; the list holds 128).
TEST(IrkitAllocation, Def4160OpensAPage) {
  Builder builder;
  for (uint32_t i = 1; i < 4160; i++)
    builder.add(Op::Label());

  AllocationCount count;
  EXPECT_EQ(SsaDef(4160), builder.add(Op::Label()));
  EXPECT_EQ(1u, count.get());
  EXPECT_EQ(SsaDef(4161), builder.add(Op::Label()));
  EXPECT_EQ(1u, count.get());
}

// Pages of slots hold 64 records on Windows, so a shader of a hundred ops
// never pays for thousands of records, and a new Builder for none until
// its first op. Slots are too large for pages to double within 16 KiB, the
// size that Wine's heap keeps when such blocks are freed.
TEST(IrkitAllocation, PagesOfSixtyFourSlotsUpTo16KiB) {
  AllocationCount count;
  Builder builder;
  EXPECT_EQ(0u, count.get());

  // The ninth and the seventeenth page also grow the inline list of pages.
  uint32_t expected = 0;
  for (uint32_t def = 1; def <= 1100; def++) {
    const bool opensPage = def == 1 || def % 64 == 0;
    const bool growsList = def == 512 || def == 1024;
    expected += (opensPage ? 1u : 0u) + (growsList ? 1u : 0u);
    ASSERT_EQ(SsaDef(def), builder.add(Op::Label()));
    ASSERT_EQ(expected, count.get()) << "def " << def;
  }

  // Only the page list grows beyond that, by doubling.
  for (uint32_t def = 1101; def <= 50000; def++)
    builder.add(Op::Label());
  EXPECT_LE(count.largest(), size_t(16u << 10));
}
#else
TEST(IrkitAllocation, Def4096OpensTheSecondPage) {
  Builder builder;
  for (uint32_t i = 1; i < 4096; i++)
    builder.add(Op::Label());

  AllocationCount count;
  EXPECT_EQ(SsaDef(4096), builder.add(Op::Label()));
  EXPECT_EQ(1u, count.get());
  EXPECT_EQ(SsaDef(4097), builder.add(Op::Label()));
  EXPECT_EQ(1u, count.get());
}

// Pages double from 64 records, so a shader of a hundred ops never pays for
// thousands of records, and a new Builder for none until its first op.
TEST(IrkitAllocation, PagesDoubleFromSixtyFourRecords) {
  AllocationCount count;
  Builder builder;
  EXPECT_EQ(0u, count.get());

  uint32_t expected = 0;
  for (uint32_t def = 1; def <= 1100; def++) {
    const bool opensPage = def == 1 || def == 64 || def == 128 || def == 256 || def == 512 || def == 1024;
    expected += opensPage ? 1u : 0u;
    ASSERT_EQ(SsaDef(def), builder.add(Op::Label()));
    ASSERT_EQ(expected, count.get()) << "def " << def;
  }
}
#endif

TEST(IrkitAllocation, FifthUserGrowsTheUseList) {
  Builder builder;
  SsaDef value = builder.add(Op::Function(Type()));

  AllocationCount count;
  for (uint32_t i = 0; i < 4; i++)
    builder.add(Op::Return(Type(), value));
  EXPECT_EQ(0u, count.get());

  builder.add(Op::Return(Type(), value));
  EXPECT_EQ(1u, count.get());
}
