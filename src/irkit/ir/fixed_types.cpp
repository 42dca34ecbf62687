/*
 * Builds six predefined struct types from member lists through two local helpers; the last two can
 * also be arrays.
 */
#include "irkit/ir/type.h"

namespace irkit::ir {

namespace {

// Appends in list order, so reordering a list changes the member indices of the resulting type.
Type makeStruct(std::initializer_list<BasicType> members) {
  Type type;
  for (BasicType member : members)
    type.addStructMember(member);
  return type;
}

// A count of 0 means no array: the struct comes back without an added dimension, while 1 still
// makes a one-element array.
Type withCount(Type type, uint32_t count) {
  if (count)
    type.addArrayDimension(count);
  return type;
}

}

Type makeFixedStructType1() {
  return makeStruct({ ScalarType::U32, ScalarType::U32, ScalarType::U32 });
}

Type makeFixedStructType2() {
  return makeStruct({ ScalarType::Bool, ScalarType::Bool, ScalarType::U32,
    BasicType(ScalarType::F32, 3), ScalarType::F32, ScalarType::F32, ScalarType::F32 });
}

// Seven members: the U32 is member 0 and the vectors are members 1 to 6.
Type makeFixedStructType3() {
  BasicType vec4(ScalarType::F32, 4);
  return makeStruct({ ScalarType::U32, vec4, vec4, vec4, vec4, vec4, vec4 });
}

Type makeFixedStructType4() {
  return makeStruct({ ScalarType::Bool, ScalarType::F32, ScalarType::F32, ScalarType::F32 });
}

Type makeFixedStructType5(uint32_t count) {
  return withCount(makeStruct({ ScalarType::U32, ScalarType::Bool, ScalarType::Bool,
    ScalarType::Bool, ScalarType::Bool, ScalarType::Bool, ScalarType::F32 }), count);
}

Type makeFixedStructType6(uint32_t count) {
  BasicType vec2(ScalarType::F32, 2);
  return withCount(makeStruct({ vec2, vec2, ScalarType::F32, ScalarType::F32 }), count);
}

}
