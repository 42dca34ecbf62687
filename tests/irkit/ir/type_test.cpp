/*
 * Checks how types are built, compared, hashed, measured and printed, against values worked out by
 * hand. Composite types come from makeStruct, with withDimensions adding array sizes from the
 * innermost outwards. The last size is therefore the outermost, the one getSubType strips and
 * flattened indices step over. Layout numbers run as a parameterised suite; the rest are plain
 * tests.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "irkit/ir/type.h"
#include "irkit/ir/stream_text.h"

using namespace irkit::ir;

namespace {

// ScalarType converts implicitly to a one-component BasicType, so a list can mix scalars and
// vectors.
Type makeStruct(std::initializer_list<BasicType> members) {
  Type type;
  for (BasicType member : members)
    type.addStructMember(member);
  return type;
}

// Works on its own copy, so the type passed in can be reused with other sizes.
Type withDimensions(Type type, std::initializer_list<uint32_t> sizes) {
  for (uint32_t size : sizes)
    type.addArrayDimension(size);
  return type;
}

const BasicType f32x2(ScalarType::F32, 2);
const BasicType f32x3(ScalarType::F32, 3);
const BasicType f32x4(ScalarType::F32, 4);

}

TEST(IrkitType, ConstructionFromScalarAndBasicType) {
  EXPECT_TRUE(Type(ScalarType::Void).isVoidType());
  // The low five bits hold the scalar and the two above them the component count minus one. 0x60
  // is thus void with a count of 4, and still counts as void.
  EXPECT_TRUE(Type(BasicType::fromBits(0x60)).isVoidType());

  Type u32(ScalarType::U32);
  ASSERT_EQ(1u, u32.getStructMemberCount());
  EXPECT_EQ(1u, u32.getBaseType(0).getVectorSize());
  EXPECT_TRUE(u32.isScalarType());
  EXPECT_FALSE(u32.isVectorType());

  EXPECT_TRUE(Type(f32x4).isVectorType());
  EXPECT_TRUE(makeStruct({ f32x4, ScalarType::U32 }).isStructType());
  // A void type has no components yet passes as scalar, so isScalarType alone does not promise a
  // value.
  EXPECT_TRUE(Type().isScalarType());
}

TEST(IrkitType, BasicTypeBitsAndHash) {
  EXPECT_EQ(0x09u, BasicType(ScalarType::U32).getBits());
  // (3 - 1) << 5 is 0x40, plus the scalar code 0x09 gives 0x49.
  EXPECT_EQ(0x49u, BasicType(ScalarType::U32, 3).getBits());
  EXPECT_EQ(0x6cu, f32x4.getBits());
  EXPECT_EQ(0x6cu, f32x4.hash());
  // A void type has 0 components, so the count minus one wraps to all ones; shifted left by five,
  // that gives 0xffffffe0.
  EXPECT_EQ(0xffffffe0u, BasicType().hash());
  // The vector size is 0 because the scalar is void, while isVector still looks at the count bits.
  EXPECT_EQ(0u, BasicType::fromBits(0x40).getVectorSize());
  EXPECT_TRUE(BasicType::fromBits(0x40).isVector());
  // Bit 7 lies above the count bits and has no effect on equality.
  EXPECT_EQ(BasicType::fromBits(0x8c), BasicType(ScalarType::F32));
}

TEST(IrkitType, SubTypes) {
  EXPECT_EQ(Type(ScalarType::F32), Type(f32x3).getSubType(0));
  // The index is not checked for vectors: any component has the same type, even 7 of 3.
  EXPECT_EQ(Type(ScalarType::F32), Type(f32x3).getSubType(7));
  EXPECT_EQ(Type(), Type(ScalarType::U32).getSubType(0));

  Type s = makeStruct({ f32x4, ScalarType::U32 });
  EXPECT_EQ(Type(f32x4), s.getSubType(0));
  EXPECT_EQ(Type(ScalarType::U32), s.getSubType(1));
  EXPECT_EQ(Type(), s.getSubType(2));

  Type array = withDimensions(s, { 3, 2 });
  // Arrays ignore the index too; the outer size 2 is stripped and 3 remains.
  EXPECT_EQ(withDimensions(s, { 3 }), array.getSubType(9));
}

TEST(IrkitType, EqualityIgnoresStaleDimensions) {
  // Stripping the outer 5 lowers the dimension count. Equality and hash must look only at
  // dimensions within that count, or this would differ from a plain u32[4].
  Type stale = withDimensions(Type(ScalarType::U32), { 4, 5 }).getSubType(0);
  EXPECT_EQ(withDimensions(Type(ScalarType::U32), { 4 }), stale);
  EXPECT_EQ(stale.hash(), withDimensions(Type(ScalarType::U32), { 4 }).hash());
  EXPECT_NE(withDimensions(Type(ScalarType::U32), { 5 }), stale);
  EXPECT_NE(Type(f32x2), Type(f32x3));
}

TEST(IrkitType, HashFollowsTheFixedRule) {
  Type type = withDimensions(makeStruct({ f32x4, ScalarType::U32 }), { 3 });
  // After the start value come the member count 2, the array size 3 and each member's bits in
  // order. Changing the order changes every hash.
  uint32_t h = 1u;
  h = hashCombine(h, 2u);
  h = hashCombine(h, 3u);
  h = hashCombine(h, 0x6cu);
  h = hashCombine(h, 0x09u);
  EXPECT_EQ(h, type.hash());
  EXPECT_EQ(0x9e3779b9u, hashCombine(0u, 0u));
}

TEST(IrkitType, FlattenedCountsAndIndices) {
  Type s = makeStruct({ f32x4, ScalarType::U32 });
  // One struct holds 4 + 1 = 5 scalars, times 3 times 2 is 30; a size of 0 makes the product 0.
  EXPECT_EQ(30u, withDimensions(s, { 3, 2 }).computeFlattenedScalarCount());
  EXPECT_EQ(0u, withDimensions(s, { 3, 0 }).computeFlattenedScalarCount());

  EXPECT_EQ(2u, s.computeTopLevelMemberCount());
  EXPECT_EQ(4u, Type(f32x4).computeTopLevelMemberCount());
  EXPECT_EQ(1u, Type(ScalarType::U32).computeTopLevelMemberCount());
  EXPECT_EQ(0u, Type().computeTopLevelMemberCount());
  // For an array the top-level count is its outermost size, here 2, not the struct's member count.
  EXPECT_EQ(2u, withDimensions(s, { 3, 2 }).computeTopLevelMemberCount());

  EXPECT_EQ(4u, s.computeFlattenedScalarIndex(1));
  // An index past the last member yields the full scalar count, 4 + 1.
  EXPECT_EQ(5u, s.computeFlattenedScalarIndex(9));
  EXPECT_EQ(2u, Type(f32x4).computeFlattenedScalarIndex(2));
  // Element 2 starts after two structs of 5 scalars each.
  EXPECT_EQ(10u, withDimensions(s, { 3 }).computeFlattenedScalarIndex(2));
}

TEST(IrkitType, ResolveFlattenedScalarTypeRepeatsMembers) {
  Type s = makeStruct({ f32x3, ScalarType::U32 });
  const ScalarType expected[] = {
    ScalarType::F32, ScalarType::F32, ScalarType::F32, ScalarType::U32,
    ScalarType::F32, ScalarType::F32, ScalarType::F32, ScalarType::U32,
  };
  // The struct has 4 scalars, so index 5 wraps to 1, a component of the vector.
  for (uint32_t i = 0; i < 8; i++)
    EXPECT_EQ(expected[i], s.resolveFlattenedScalarType(i)) << i;

  // No member with components: void, never a division by zero.
  EXPECT_EQ(ScalarType::Void, Type().resolveFlattenedScalarType(3));
  // One member is present but adds no components, so a check of the member count alone would not
  // prevent the division.
  EXPECT_EQ(ScalarType::Void, Type().addStructMember(BasicType()).resolveFlattenedScalarType(0));
}

namespace {

struct LayoutCase {
  // Becomes part of the test name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* name;
  Type type;
  uint32_t size;
  uint32_t alignment;
  uint32_t member;
  uint32_t offset;
};

class IrkitTypeLayout : public testing::TestWithParam<LayoutCase> { };

TEST_P(IrkitTypeLayout, SizeAlignmentAndOffset) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(c.size, c.type.byteSize());
  EXPECT_EQ(c.alignment, c.type.byteAlignment());
  EXPECT_EQ(c.offset, c.type.byteOffset(c.member));
}

// Vectors align like their scalar, so the f32 after an f32x3 sits at 12. In u8_f64, offset 1 is
// rounded up to 8 and the size becomes 16. An outermost size of 0 counts as one element for the
// byte size, whereas an inner 0 makes it 0. A member index past the end gives offset 0.
INSTANTIATE_TEST_SUITE_P(Layouts, IrkitTypeLayout, testing::Values(
  LayoutCase { .name = "vec3_then_scalar", .type = makeStruct({ f32x3, ScalarType::F32 }), .size = 16,
      .alignment = 4, .member = 1, .offset = 12 },
  LayoutCase { .name = "u16_u32", .type = makeStruct({ ScalarType::U16, ScalarType::U32 }), .size = 8,
      .alignment = 4, .member = 1, .offset = 4 },
  LayoutCase { .name = "u8_f64", .type = makeStruct({ ScalarType::U8, ScalarType::F64 }), .size = 16,
      .alignment = 8, .member = 1, .offset = 8 },
  LayoutCase { .name = "vec4_array", .type = withDimensions(Type(f32x4), { 8 }), .size = 128, .alignment = 4,
      .member = 3, .offset = 48 },
  LayoutCase { .name = "unsized_array", .type = withDimensions(Type(ScalarType::U32), { 0 }), .size = 4,
      .alignment = 4, .member = 2, .offset = 8 },
  LayoutCase { .name = "unsized_inner", .type = withDimensions(Type(ScalarType::U32), { 0, 4 }), .size = 0,
      .alignment = 4, .member = 0, .offset = 0 },
  LayoutCase { .name = "bool", .type = Type(ScalarType::Bool), .size = 0, .alignment = 0, .member = 0, .offset = 0 },
  LayoutCase { .name = "unknown", .type = Type(ScalarType::Unknown), .size = 4, .alignment = 4, .member = 0,
      .offset = 0 },
  LayoutCase { .name = "vector_component", .type = Type(BasicType(ScalarType::U16, 4)), .size = 8, .alignment = 2,
      .member = 3, .offset = 6 },
  LayoutCase { .name = "member_past_end", .type = makeStruct({ ScalarType::U32, ScalarType::U32 }), .size = 8,
      .alignment = 4, .member = 2, .offset = 0 },
  // Members without a byte size take no room instead of restarting the
  // layout at 0.
  LayoutCase { .name = "u32_bool", .type = makeStruct({ ScalarType::U32, ScalarType::Bool }), .size = 4,
      .alignment = 4, .member = 1, .offset = 4 },
  LayoutCase { .name = "bool_between", .type = makeStruct({ ScalarType::U32, ScalarType::Bool, ScalarType::U32 }),
      .size = 8, .alignment = 4, .member = 2, .offset = 4 },
  LayoutCase { .name = "fixed4", .type = makeFixedStructType4(), .size = 12, .alignment = 4, .member = 3,
      .offset = 8 }),
  [] (const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}

TEST(IrkitType, ArrayDimensionLimits) {
  Type type(ScalarType::U32);
  type.addArrayDimension(65535).addArrayDimension(1).addArrayDimension(0);
  EXPECT_EQ(3u, type.getDimensionCount());
  EXPECT_EQ(65535u, type.getArraySize(0));
  // Three dimensions are the limit, so even a valid size is refused.
  EXPECT_THROW(type.addArrayDimension(2), std::out_of_range);

  // 65536 would wrap to 0, which means runtime-sized.
  Type big(ScalarType::U32);
  EXPECT_THROW(big.addArrayDimension(65536), std::out_of_range);
  // The check comes before the type is changed, so a failed call leaves no trace.
  EXPECT_EQ(0u, big.getDimensionCount());
}

TEST(IrkitType, MovedFromTypeIsVoid) {
  Type source = withDimensions(makeStruct({ f32x4, ScalarType::U32 }), { 2 });
  Type target(std::move(source));
  // A moved-from type is reset rather than left unspecified, so it can be read and used again.
  EXPECT_EQ(Type(), source);
  EXPECT_EQ(0u, source.getDimensionCount());
  EXPECT_EQ(2u, target.getStructMemberCount());
}

TEST(IrkitType, Printing) {
  EXPECT_EQ("{f32x2,i32}[4][]", print(withDimensions(makeStruct({ f32x2, ScalarType::I32 }), { 4, 0 })));
  // A 0 prints as empty brackets only when outermost; further in it prints as a plain 0.
  EXPECT_EQ("f32[0][2]", print(withDimensions(Type(ScalarType::F32), { 0, 2 })));
  EXPECT_EQ("void", print(Type()));
  EXPECT_EQ("f32x4", print(f32x4));
  EXPECT_EQ("voidx0", print(BasicType::fromBits(0x40)));
  EXPECT_EQ("ScalarType(19)", print(ScalarType(19)));
  EXPECT_EQ("ScalarType(19)x2", print(BasicType(ScalarType(19), 2)));

  std::stringstream stream;
  // The number in the fallback name stays decimal under std::hex, and so does the 255 written
  // after it.
  stream << std::hex << ScalarType(30) << " " << 255;
  EXPECT_EQ("ScalarType(30) 255", stream.str());
}

TEST(IrkitType, FixedStructTypes) {
  EXPECT_EQ("{u32,u32,u32}", print(makeFixedStructType1()));
  EXPECT_EQ("{bool,bool,u32,f32x3,f32,f32,f32}", print(makeFixedStructType2()));
  EXPECT_EQ("{u32,f32x4,f32x4,f32x4,f32x4,f32x4,f32x4}", print(makeFixedStructType3()));
  EXPECT_EQ("{bool,f32,f32,f32}", print(makeFixedStructType4()));
  EXPECT_EQ("{u32,bool,bool,bool,bool,bool,f32}[3]", print(makeFixedStructType5(3)));
  // Here 0 means no array at all, not a runtime-sized one, so no brackets are printed.
  EXPECT_EQ("{u32,bool,bool,bool,bool,bool,f32}", print(makeFixedStructType5(0)));
  EXPECT_EQ("{f32x2,f32x2,f32,f32}[2]", print(makeFixedStructType6(2)));
}
