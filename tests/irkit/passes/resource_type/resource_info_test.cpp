/*
 * Checks the type inference of ResourceTypePass on hand-built data, without a program around it.
 * The first tests feed scalar and vector types to the static unify functions. The others build an
 * Info with one entry per dword of the element, record accesses with touch, run a finalize call
 * and compare the inferred type and the rewritten dword entries as strings. Accesses and dynamic
 * flags have to be in place before that call, because it reads them and then overwrites the
 * entries.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "irkit/passes/resource_type/resource_type_pass.h"

using namespace irkit::ir;

namespace {

using Info = ResourceTypePass::ResourceInfo;

// The order of a and b is part of the case: an unknown type that comes first stays unknown, while
// a sized type met by an unknown one takes its 32-bit form, so i16x2 becomes i32x2. The larger
// vector size is kept even when the scalar types do not agree: u32x3 with f32 gives an unknown
// type of three components.
struct UnifyCase {
  BasicType a;
  BasicType b;
  BasicType expected;
};

constexpr BasicType V(ScalarType type, uint32_t components = 1) {
  return BasicType(type, components);
}

TEST(IrkitResourceTypeUnify, FirstRuleThatApplies) {
  const UnifyCase cases[] = {
    { V(ScalarType::Void), V(ScalarType::F32), V(ScalarType::F32) },
    { V(ScalarType::F32, 2), V(ScalarType::F32, 2), V(ScalarType::F32, 2) },
    { V(ScalarType::Unknown), V(ScalarType::F32), V(ScalarType::Unknown) },
    { V(ScalarType::F32), V(ScalarType::Void), V(ScalarType::F32) },
    { V(ScalarType::U16), V(ScalarType::I32), V(ScalarType::I32) },
    { V(ScalarType::I32), V(ScalarType::U32), V(ScalarType::I32) },
    { V(ScalarType::U32), V(ScalarType::I64), V(ScalarType::I64) },
    { V(ScalarType::F32, 2), V(ScalarType::F32, 4), V(ScalarType::F32, 4) },
    { V(ScalarType::F32, 4), V(ScalarType::F32, 2), V(ScalarType::F32, 4) },
    // Minimum-precision kinds have no size: the sized side wins.
    { V(ScalarType::MinI16), V(ScalarType::I32), V(ScalarType::I32) },
    { V(ScalarType::I32), V(ScalarType::MinI16), V(ScalarType::I32) },
    { V(ScalarType::F16), V(ScalarType::MinF10), V(ScalarType::F16) },
    { V(ScalarType::MinF10), V(ScalarType::F32), V(ScalarType::F32) },
    { V(ScalarType::MinF10), V(ScalarType::MinF16), V(ScalarType::MinF10) },
    { V(ScalarType::I16, 2), V(ScalarType::Unknown), V(ScalarType::I32, 2) },
    { V(ScalarType::F64), V(ScalarType::Unknown), V(ScalarType::Unknown) },
    { V(ScalarType::F32), V(ScalarType::U32), V(ScalarType::Unknown) },
    { V(ScalarType::U32, 3), V(ScalarType::F32), V(ScalarType::Unknown, 3) },
    { V(ScalarType::U32), V(ScalarType::Bool), V(ScalarType::Unknown) },
    { V(ScalarType::MinF10), V(ScalarType::I32), V(ScalarType::Unknown) },
  };
  for (const UnifyCase& c : cases) {
    EXPECT_EQ(c.expected, ResourceTypePass::unifyAccessType(c.a, c.b)) << c.a << " then " << c.b;
  }
  EXPECT_EQ(ScalarType::I64, ResourceTypePass::unifyScalarType(ScalarType::U32, ScalarType::I64));
}

TEST(IrkitResourceTypeUnify, ThirtyTwoBitForms) {
  // Small integers and floats widen within their own class and keep their sign. A type without
  // such a form, be it 64-bit, bool, minimum-precision or void, gives unknown rather than itself.
  const std::pair<ScalarType, ScalarType> cases[] = {
    { ScalarType::I8, ScalarType::I32 }, { ScalarType::I16, ScalarType::I32 }, { ScalarType::U8, ScalarType::U32 },
    { ScalarType::U16, ScalarType::U32 }, { ScalarType::F16, ScalarType::F32 }, { ScalarType::F32, ScalarType::F32 },
    { ScalarType::F64, ScalarType::Unknown }, { ScalarType::U64, ScalarType::Unknown },
    { ScalarType::Bool, ScalarType::Unknown }, { ScalarType::MinF16, ScalarType::Unknown },
    { ScalarType::Void, ScalarType::Unknown },
  };
  for (auto [type, expected] : cases)
    EXPECT_EQ(expected, ResourceTypePass::get32BitScalarType(type)) << type;
  // The vector size passes through, so i16x3 gives i32x3.
  EXPECT_EQ(V(ScalarType::I32, 3), ResourceTypePass::get32BitBasicType(V(ScalarType::I16, 3)));
  EXPECT_EQ(V(ScalarType::Unknown), ResourceTypePass::get32BitBasicType(V(ScalarType::Void)));
}

// A later call adds the outer dimension: arrayOf(arrayOf(unknown(), 4), 64) is 64 elements of four
// dwords, with its sizes printed as [4][64]. A size of 0 makes the array unbounded, printed as [].
// The type comes in by value, so the caller's copy does not change.
Type arrayOf(Type type, uint32_t size) {
  type.addArrayDimension(size);
  return type;
}

Type unknown(uint32_t components = 1) {
  return Type(V(ScalarType::Unknown, components));
}

Info makeInfo(const Type& declared, uint32_t outerDims) {
  Info info;
  info.declaredType = declared;
  info.declaredOuterDims = outerDims;
  // The entries cover one element, with the outer dimensions taken off: ?[4][64] with one outer
  // dimension has 4 entries, ?x4[3] with none has 12. Type and dimension count have to be set
  // first, as the element type is worked out from them.
  info.dwords.resize(info.getDeclaredElementType().byteSize() / 4u);
  return info;
}

// What the recording of a first access leaves at its dword.
void touch(Info& info, uint32_t dword, ScalarType type, uint32_t components = 1, bool atomic = false) {
  ResourceTypePass::DwordInfo& entry = info.dwords[dword];
  // An atomic sets the dword's type outright and later plain accesses leave it alone, so it wins
  // whichever comes first. It also becomes the type of dynamic accesses to the whole resource.
  if (atomic) {
    entry.isAtomic = 1;
    entry.scalarType = type;
    info.hasAtomic = true;
    info.dynamicType = type;
  } else if (!entry.isAtomic) {
    // Void stands for a dword without an access so far, so the first type is taken as it is. A
    // second one is unified with it: f32 and then u32 leaves unknown.
    entry.scalarType = entry.scalarType == ScalarType::Void ? type
      : ResourceTypePass::unifyScalarType(entry.scalarType, type);
  }
  // The size only grows, and it is kept at the first dword alone: four components at dword 0 leave
  // dwords 1 to 3 void until a finalize call spreads them. An atomic keeps an earlier size too,
  // which is why f32x2 followed by an i32 atomic on the same dword ends as i32x2.
  entry.vectorSize = uint8_t(std::max<uint32_t>(entry.vectorSize, components));
}

std::string typeOf(const Type& type) {
  std::ostringstream os;
  os << type;
  return os.str();
}

// Each dword as member.component, "-" for -1 or 255, and its type.
std::string dwordMap(const Info& info) {
  std::ostringstream os;
  for (const ResourceTypePass::DwordInfo& dword : info.dwords) {
    // The write position is still zero before the first entry, so only later entries get a space
    // in front.
    if (os.tellp())
      os << ' ';
    // A dash before the dot with a number after it means that the element is itself a vector, as
    // in -.2:f32. The reverse, 1.-:u32, is a scalar member. Two dashes mark a dword that the new
    // layout leaves out.
    if (dword.memberIndex < 0) os << '-'; else os << dword.memberIndex;
    os << '.';
    if (dword.componentIndex == 255) os << '-'; else os << uint32_t(dword.componentIndex);
    os << ':' << dword.scalarType;
  }
  return os.str();
}

// Group-shared: 64 elements of four dwords, f32x2 at dword 0 and u32 at 2.
Info sharedStructInfo() {
  Info info = makeInfo(arrayOf(arrayOf(unknown(), 4), 64), 1);
  touch(info, 0, ScalarType::F32, 2);
  touch(info, 2, ScalarType::U32);
  return info;
}

TEST(IrkitResourceTypeMemory, SharedArrayBecomesStructOfItsAccesses) {
  Info info = sharedStructInfo();
  info.finalizeMemoryLayout(false, true, false);
  // The two components recorded at dword 0 spread to dword 1 and form member 0. Dword 3 was never
  // accessed and gets no member, so an element shrinks from four dwords to three.
  EXPECT_EQ("{f32x2,u32}[64]", typeOf(info.inferredType));
  EXPECT_EQ(1u, info.inferredOuterDims);
  EXPECT_EQ("0.0:f32 0.1:f32 1.-:u32 -.-:void", dwordMap(info));
}

TEST(IrkitResourceTypeMemory, FlattenedSharedArrayIsOneScalarArray) {
  Info info = sharedStructInfo();
  info.finalizeMemoryLayout(true, true, false);
  // Three used dwords in each of 64 elements give 192 scalars. One type has to serve them all, and
  // the conflict between f32 and u32 is settled as u32.
  EXPECT_EQ("u32[192]", typeOf(info.inferredType));
  EXPECT_TRUE(info.isFlattened);
  EXPECT_EQ(3u, info.flatScalarCount);
  // The member index is now the scalar's place within its element, so dword 2 of element i is
  // found at i * 3 + 2.
  EXPECT_EQ("0.-:u32 1.-:u32 2.-:u32 -.-:void", dwordMap(info));
}

// One run of finalizeMemoryLayout: the accesses are applied in list order as dword, type,
// component count and atomic flag, then flatten, keepTypes and dropUnit go in as its three
// arguments. The last two strings are the expected type and dword map.
struct MemoryCase {
  const char* name;
  Type declared;
  uint32_t outerDims;
  std::vector<std::tuple<uint32_t, ScalarType, uint32_t, bool>> accesses;
  bool dynamic;
  bool flatten;
  bool keepTypes;
  bool dropUnit;
  const char* type;
  const char* dwords;
};

TEST(IrkitResourceTypeMemory, Layouts) {
  // With no outer dimension the whole array is the element, so the scratch cases list the dwords
  // of all their vectors. Used dwords close up when flattened: in FlattenedScratchVectors dwords
  // 0, 1 and 5 become scalars 0, 1 and 2 of f32[3].
  const MemoryCase cases[] = {
    // Float against integer gives unknown; the vector range takes it over.
    { "FloatAgainstVector", arrayOf(arrayOf(unknown(), 4), 8), 1,
      { { 0, ScalarType::F32, 1, false }, { 0, ScalarType::U32, 4, false } }, false, false, true, false,
      "u32x4[8]", "-.0:u32 -.1:u32 -.2:u32 -.3:u32" },
    // A vector that would reach past the element is a scalar access.
    { "VectorAtLastDword", arrayOf(arrayOf(unknown(), 4), 8), 1,
      { { 0, ScalarType::F32, 1, false }, { 3, ScalarType::F32, 4, false } }, false, false, true, false,
      "{f32,f32}[8]", "0.-:f32 -.-:void -.-:void 1.-:f32" },
    // Overlapping vectors: an array of the declared vectors, one scalar type.
    { "OverlapIsConflict", arrayOf(unknown(4), 8), 1,
      { { 0, ScalarType::F32, 4, false }, { 1, ScalarType::F32, 2, false } }, false, false, true, false,
      "f32x4[8]", "-.0:f32 -.1:f32 -.2:f32 -.3:f32" },
    // An atomic inside a vector range conflicts (the array of scalars keeps
    // the typed ones); one on the start does not and types the whole vector.
    { "AtomicInsideRange", arrayOf(arrayOf(unknown(), 4), 8), 1,
      { { 0, ScalarType::F32, 2, false }, { 1, ScalarType::I32, 1, true } }, false, false, true, false,
      "i32[2][8]", "0.-:i32 1.-:i32 -.-:void -.-:void" },
    { "AtomicOnVectorStart", arrayOf(arrayOf(unknown(), 4), 8), 1,
      { { 0, ScalarType::F32, 2, false }, { 0, ScalarType::I32, 1, true } }, false, false, true, false,
      "i32x2[8]", "-.0:i32 -.1:i32 -.-:void -.-:void" },
    // Dynamic scratch keeps every declared vector, typed or not.
    { "DynamicScratch", arrayOf(unknown(4), 3), 0,
      { { 4, ScalarType::F32, 1, false } }, true, false, true, false,
      "f32x4[3]", "0.0:f32 0.1:f32 0.2:f32 0.3:f32 1.0:f32 1.1:f32 1.2:f32 1.3:f32 2.0:f32 2.1:f32 2.2:f32 2.3:f32" },
    // A constant array of vectors read at components 0 and 2 only.
    { "ConstantArrayComponents", arrayOf(unknown(4), 8), 1,
      { { 0, ScalarType::F32, 1, false }, { 2, ScalarType::F32, 1, false } }, false, false, true, false,
      "f32x2[8]", "-.0:f32 -.-:void -.1:f32 -.-:void" },
    // Nothing typed: the element has no member.
    { "NothingTyped", arrayOf(arrayOf(unknown(), 4), 8), 1, { }, false, false, true, false,
      "void[8]", "-.-:void -.-:void -.-:void -.-:void" },
    // A unit outer dimension goes when every index is zero.
    { "UnitOuterDimension", arrayOf(arrayOf(unknown(), 2), 1), 1,
      { { 0, ScalarType::I16, 1, false }, { 1, ScalarType::I16, 1, false } }, false, false, true, true,
      "{i16,i16}", "0.-:i16 1.-:i16" },
    // Without keep-types the 16-bit accesses take their 32-bit form.
    { "NormalizedTypes", arrayOf(arrayOf(unknown(), 2), 4), 1,
      { { 0, ScalarType::I16, 1, false }, { 1, ScalarType::F16, 1, false } }, false, false, false, false,
      "{i32,f32}[4]", "0.-:i32 1.-:f32" },
    // Minimum-precision lowering runs first, so these kinds should not come
    // here; if they do, kept access types carry them into the layout as
    // members without a byte size, and the 32-bit forms make them u32.
    { "MinPrecisionKept", arrayOf(arrayOf(unknown(), 2), 4), 1,
      { { 0, ScalarType::MinF16, 1, false }, { 1, ScalarType::U32, 1, false } }, false, false, true, false,
      "{minf16,u32}[4]", "0.-:minf16 1.-:u32" },
    { "MinPrecisionNormalized", arrayOf(arrayOf(unknown(), 2), 4), 1,
      { { 0, ScalarType::MinF16, 1, false }, { 1, ScalarType::U32, 1, false } }, false, false, false, false,
      "{u32,u32}[4]", "0.-:u32 1.-:u32" },
    { "FlattenedScratchVectors", arrayOf(unknown(4), 2), 0,
      { { 0, ScalarType::F32, 2, false }, { 5, ScalarType::F32, 1, false } }, false, true, true, false,
      "f32[3]", "0.-:f32 1.-:f32 -.-:void -.-:void -.-:void 2.-:f32 -.-:void -.-:void" },
  };
  for (const MemoryCase& c : cases) {
    Info info = makeInfo(c.declared, c.outerDims);
    for (auto [dword, type, components, atomic] : c.accesses)
      touch(info, dword, type, components, atomic);
    info.hasDynamicAccess = c.dynamic;
    // An atomic may already have set the dynamic type in touch; f32 is filled in only when none
    // did.
    if (c.dynamic && info.dynamicType == ScalarType::Void)
      info.dynamicType = ScalarType::F32;
    info.finalizeMemoryLayout(c.flatten, c.keepTypes, c.dropUnit);
    EXPECT_EQ(c.type, typeOf(info.inferredType)) << c.name;
    EXPECT_EQ(c.dwords, dwordMap(info)) << c.name;
  }
}

struct BufferCase {
  const char* name;
  Type declared;
  uint32_t outerDims;
  std::vector<std::tuple<uint32_t, ScalarType, uint32_t>> accesses;
  bool dynamic;
  const char* type;
  const char* dwords;
};

TEST(IrkitResourceTypeBuffers, ConstantBufferLayouts) {
  // Untouched dwords within a kept row join a neighbouring run, so rows stay four components wide.
  // In RunTakesTypeFromTouchedDword, dword 0 goes with the f32 at 1 and dword 3 with the i32 at 2,
  // which gives two vectors of two.
  const BufferCase cases[] = {
    // Dwords 6 and 7 are untouched and join the run that starts at 4.
    { "TrimmedToTwoRows", arrayOf(unknown(4), 4), 0,
      { { 0, ScalarType::F32, 4 }, { 4, ScalarType::U32, 1 }, { 5, ScalarType::U32, 1 } }, false,
      "{f32x4,u32x4}", "0.0:f32 0.1:f32 0.2:f32 0.3:f32 1.0:u32 1.1:u32 1.2:u32 1.3:u32" },
    // The vector at dword 3 crosses the row: no packing.
    { "VectorCrossesRow", arrayOf(unknown(4), 2), 0,
      { { 0, ScalarType::F32, 1 }, { 3, ScalarType::F32, 2 } }, false,
      "f32x4[2]", "0.0:f32 0.1:f32 0.2:f32 0.3:f32 1.0:f32 1.1:f32 1.2:f32 1.3:f32" },
    { "OverlappingVectorsInRow", arrayOf(unknown(4), 1), 0,
      { { 0, ScalarType::F32, 4 }, { 2, ScalarType::F32, 2 } }, false,
      "f32x4", "-.0:f32 -.1:f32 -.2:f32 -.3:f32" },
    { "RunTakesTypeFromTouchedDword", arrayOf(unknown(4), 1), 0,
      { { 1, ScalarType::F32, 1 }, { 2, ScalarType::I32, 1 } }, false,
      "{f32x2,i32x2}", "0.0:f32 0.1:f32 1.0:i32 1.1:i32" },
    // Only the computed access typed it: the dwords stay untyped.
    { "ComputedOffsetKeepsSize", arrayOf(unknown(4), 3), 0, { }, true,
      "f32x4[3]", "0.0:void 0.1:void 0.2:void 0.3:void 1.0:void 1.1:void 1.2:void 1.3:void 2.0:void 2.1:void 2.2:void 2.3:void" },
    // A buffer block needs a member: nothing typed gives one u32.
    { "NothingRead", arrayOf(unknown(4), 2), 0, { }, false, "u32", "" },
  };
  for (const BufferCase& c : cases) {
    Info info = makeInfo(c.declared, c.outerDims);
    for (auto [dword, type, components] : c.accesses)
      touch(info, dword, type, components);
    info.hasDynamicAccess = c.dynamic;
    if (c.dynamic)
      info.dynamicType = ScalarType::F32;
    info.finalizeConstantBufferLayout(true);
    EXPECT_EQ(c.type, typeOf(info.inferredType)) << c.name;
    // The entry list shrinks with the type: TrimmedToTwoRows goes from 16 entries to 8 and
    // NothingRead from 8 to none. Code that runs after the finalize call cannot index it by the
    // declared size.
    EXPECT_EQ(c.dwords, dwordMap(info)) << c.name;
    // Unknown is only a state of the inference. Layout has to settle each conflict, while void may
    // remain on a dword that no access typed.
    for (const ResourceTypePass::DwordInfo& dword : info.dwords)
      EXPECT_NE(ScalarType::Unknown, dword.scalarType) << c.name;
  }
}

TEST(IrkitResourceTypeBuffers, LargeConstantBufferIsAnArrayOfVectors) {
  Info info = makeInfo(arrayOf(unknown(4), 750), 0);
  // Only the first dword of each row is touched, and the other three take its type. All 750 rows
  // end up alike, so the result is an array and not a struct of 750 members.
  for (uint32_t i = 0; i < 3000; i += 4)
    touch(info, i, ScalarType::F32, 1);
  info.finalizeConstantBufferLayout(true);
  EXPECT_EQ("f32x4[750]", typeOf(info.inferredType));
  EXPECT_FALSE(info.dwords.isInline());
}

TEST(IrkitResourceTypeBuffers, StructuredLayouts) {
  Info eight = makeInfo(arrayOf(arrayOf(unknown(), 8), 0), 1);
  touch(eight, 0, ScalarType::F32, 4);
  for (uint32_t i = 4; i < 8; i++)
    touch(eight, i, ScalarType::U32, 1);
  // The copies are taken before the first finalize call, since that call replaces the recorded
  // accesses with the layout.
  Info unsplit = eight;
  Info raw = eight;
  Info dynamic = eight;

  eight.finalizeBufferLayout(true);
  EXPECT_EQ("{f32x4,u32x4}[]", typeOf(eight.inferredType));
  EXPECT_EQ("0.0:f32 0.1:f32 0.2:f32 0.3:f32 1.0:u32 1.1:u32 1.2:u32 1.3:u32", dwordMap(eight));

  // Without permission to split the element into a struct, all eight dwords share one type, and
  // f32 against u32 gives u32.
  unsplit.finalizeBufferLayout(false);
  EXPECT_EQ("u32[8][]", typeOf(unsplit.inferredType));

  // A computed offset can land on any dword, and a struct member cannot be picked at run time. The
  // element stays an array even though a struct is allowed here.
  dynamic.hasDynamicAccess = true;
  dynamic.dynamicType = ScalarType::F32;
  dynamic.finalizeBufferLayout(true);
  EXPECT_EQ("u32[8][]", typeOf(dynamic.inferredType));

  // A raw buffer of vectors keeps its vectors; dwords nobody reads count
  // as unknown, so a partly read vector is u32.
  Info vectors = makeInfo(arrayOf(unknown(4), 0), 1);
  Info partly = vectors;
  touch(vectors, 0, ScalarType::F32, 4);
  vectors.finalizeBufferLayout(false);
  EXPECT_EQ("f32x4[]", typeOf(vectors.inferredType));
  EXPECT_EQ("-.0:f32 -.1:f32 -.2:f32 -.3:f32", dwordMap(vectors));
  touch(partly, 1, ScalarType::F32, 2);
  partly.finalizeBufferLayout(false);
  EXPECT_EQ("u32x4[]", typeOf(partly.inferredType));
}

TEST(IrkitResourceTypeBuffers, TooManyStructuredMembersFallBack) {
  Info info = makeInfo(arrayOf(arrayOf(unknown(), 1100), 0), 1);
  // Alternating types keep neighbours from merging into vectors, so a struct would need 1100
  // members.
  for (uint32_t i = 0; i < 1100; i++)
    touch(info, i, i % 2 ? ScalarType::U32 : ScalarType::F32, 1);
  info.finalizeBufferLayout(true);
  EXPECT_EQ("u32[1100][]", typeOf(info.inferredType));
  // The fallback still numbers each dword by its own place, up to the last one.
  EXPECT_EQ(1099, info.dwords[1099].memberIndex);
}

}
