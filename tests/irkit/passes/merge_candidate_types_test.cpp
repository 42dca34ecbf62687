#include <gtest/gtest.h>

#include "irkit/passes/merge_candidate_types.h"

using namespace irkit::ir;

namespace {

struct MergeCase {
  BasicType a;
  BasicType b;
  BasicType expected;
};

BasicType withBit7(BasicType type) {
  return BasicType::fromBits(uint8_t(type.getBits() | 0x80u));
}

TEST(IrkitMergeCandidateTypes, MergesAsTheRulesSay) {
  using S = ScalarType;
  const MergeCase cases[] = {
    // Void gives way, bit 7 and all.
    { S::Void, withBit7(BasicType(S::F32, 2)), withBit7(BasicType(S::F32, 2)) },
    { withBit7(BasicType(S::I16)), S::Void, withBit7(BasicType(S::I16)) },
    // Vector sizes differ: unknown of the first one's size.
    { BasicType(S::F32, 2), BasicType(S::F32, 3), BasicType(S::Unknown, 2) },
    { BasicType(S::F32, 3), BasicType(S::F32, 2), BasicType(S::Unknown, 3) },
    { S::Unknown, S::F32, S::Unknown },
    { S::F32, S::Unknown, S::Unknown },
    // Mixed signedness: the signed form of the wider; signed on a tie.
    { S::I32, S::U32, S::I32 },
    { S::U32, S::I32, S::I32 },
    { S::U64, S::I32, S::I64 },
    { S::U16, S::I8, S::I16 },
    { S::U32, S::U64, S::U64 },
    // Min-precision kinds are narrower than any sized one.
    { S::U8, S::MinI16, S::I8 },
    { S::MinI16, S::U8, S::I8 },
    { S::MinU16, S::MinI16, S::MinI16 },
    { S::MinU16, S::U8, S::U8 },
    // Floats and non-floats give u32 bits, 16-bit ones too.
    { S::F16, S::I16, S::U32 },
    { S::I16, S::F16, S::U32 },
    { BasicType(S::F16, 2), BasicType(S::I16, 2), BasicType(S::U32, 2) },
    { S::MinF16, S::F32, S::F32 },
    { S::F32, S::MinF16, S::F32 },
    { S::MinF16, S::MinF10, S::MinF16 },
    { S::MinF10, S::MinF16, S::MinF10 },
    // Bool is of neither class.
    { S::Bool, S::I32, S::I32 },
    { S::Bool, S::MinI16, S::Bool },
    { S::MinI16, S::Bool, S::MinI16 },
    { S::Bool, S::F32, S::U32 },
    // Equal but for bit 7: the first argument.
    { withBit7(BasicType(S::U32)), S::U32, withBit7(BasicType(S::U32)) },
    { S::U32, withBit7(BasicType(S::U32)), S::U32 },
  };

  for (const MergeCase& c : cases) {
    BasicType merged = mergeCandidateTypes(c.a, c.b);
    EXPECT_EQ(int(c.expected.getBits()), int(merged.getBits())) << c.a << " with " << c.b;
  }
}

}
