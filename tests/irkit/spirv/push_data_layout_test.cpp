/*
 * Checks how PushDataLayout flattens push data declarations into one member list sorted by offset,
 * and how findMember turns a declaration and member index into a position in that list.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "irkit/spirv/push_data_layout.h"

using irkit::ir::BasicType;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;
using irkit::spirv::PushDataLayout;

namespace {

using Entries = std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>;

// Each entry holds the declaration's id, the member's index inside it and the offset in bytes.
Entries entriesOf(const PushDataLayout& layout) {
  Entries entries;
  for (const auto& member : layout.getMembers())
    entries.emplace_back(member.declaration.getId(), member.member, member.offset);
  return entries;
}

}

TEST(PushDataLayout, MembersAreOrderedByOffset) {
  PushDataLayout layout;
  layout.addDeclaration(SsaDef(1), ScalarType::U32, 16);
  layout.addDeclaration(SsaDef(2), ScalarType::F32, 0);

  EXPECT_EQ((Entries { { 2, 0, 0 }, { 1, 0, 16 } }), entriesOf(layout));
}

// From 32 the f32x4 takes 16 bytes, so the u32 lands at 48 and the f16 at 52. The array stays a
// single member.
TEST(PushDataLayout, StructsBecomeOneRunOfMembers) {
  PushDataLayout layout;
  layout.addDeclaration(SsaDef(1), ScalarType::U32, 64);
  layout.addDeclaration(SsaDef(2),
    Type(BasicType(ScalarType::F32, 4)).addStructMember(ScalarType::U32).addStructMember(ScalarType::F16), 32);
  layout.addDeclaration(SsaDef(3), Type(ScalarType::U32).addArrayDimension(4), 8);

  EXPECT_EQ((Entries { { 3, 0, 8 }, { 2, 0, 32 }, { 2, 1, 48 }, { 2, 2, 52 }, { 1, 0, 64 } }), entriesOf(layout));
}

// Ties keep the order of the addDeclaration calls.
TEST(PushDataLayout, EqualOffsetsKeepDeclarationOrder) {
  PushDataLayout layout;
  layout.addDeclaration(SsaDef(1), ScalarType::U32, 0);
  layout.addDeclaration(SsaDef(2), ScalarType::U32, 0);
  layout.addDeclaration(SsaDef(3), ScalarType::U32, 0);

  EXPECT_EQ((Entries { { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 } }), entriesOf(layout));
}

TEST(PushDataLayout, FindsMembersByDeclaration) {
  PushDataLayout layout;
  layout.addDeclaration(SsaDef(5), Type(ScalarType::F32).addStructMember(ScalarType::U32), 16);
  layout.addDeclaration(SsaDef(6), ScalarType::U32, 0);

  // Sorted, declaration 6 comes first, so the members of 5, at 16 and 20, hold positions 1 and 2.
  EXPECT_EQ(std::optional<uint32_t>(2u), layout.findMember(SsaDef(5), 1));
  EXPECT_EQ(std::optional<uint32_t>(0u), layout.findMember(SsaDef(6), 0));
  EXPECT_EQ(std::nullopt, layout.findMember(SsaDef(6), 1));
  EXPECT_EQ(std::nullopt, layout.findMember(SsaDef(7), 0));
}
