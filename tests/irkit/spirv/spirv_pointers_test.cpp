/*
 * Lowers shaders that load a 64-bit address from push data, turn it into a typed Pointer and
 * access memory through it. The tests then check the pointer types, the decorations on the
 * pointed-to blocks and the memory operands of each load and store. pointerShader supplies the
 * address as %a, and the last operand of each Pointer holds the access flags that most checks turn
 * on. Listings that cannot be lowered are matched by their error text.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;

namespace {

// The stage is used twice, for the shader and for the push data declaration. Only stage 32 gets a
// workgroup size. The load of %a comes first in the body, so that the caller's lines can use it.
std::string pointerShader(uint32_t stage, const std::string& declarations, const std::string& body) {
  return test::makeShader(stage, (stage == 32u ? "SetCsWorkgroupSize void %ep 1 1 1\n" : "")
    + std::string("%address = DclPushData u64 %ep 0 ") + std::to_string(stage) + "\n" + declarations,
    "%a = PushDataLoad u64 %address null\n" + body);
}

// The block struct behind a PhysicalStorageBuffer pointer type.
uint32_t pointeeBlock(const SpirvLowering& l, uint32_t pointerType) {
  // The operands of OpTypePointer are its id, the storage class and the pointee.
  return l.definition(pointerType).operands.at(2);
}

}

TEST(SpirvPointers, AccessFlagsDecideTheSharedPointerType) {
  SpirvLowering l(pointerShader(32, "%c1 = Constant u32 1", R"(
    %read = Pointer u32[] %a 2
    %read_coherent = Pointer u32[] %a 3
    %write = Pointer u32[] %a 4
    %x = MemoryLoad u32 %read %c1 4
    %y = MemoryLoad u32 %read_coherent %c1 4
    MemoryStore void %write %c1 %x 4
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  uint32_t readType = l.definition(l.id("read")).operands.at(0);
  uint32_t writeType = l.definition(l.id("write")).operands.at(0);
  // Flags 2 and 3 differ only in the coherent bit, which does not show in the type. Read-only and
  // write-only do, because they are decorations on the members of the block, so each needs its own
  // struct.
  EXPECT_EQ(readType, l.definition(l.id("read_coherent")).operands.at(0));
  EXPECT_NE(readType, writeType);

  // Each pointee is a Block wrapping the array at offset 0, its member
  // read-only or write-only.
  const uint32_t offset = uint32_t(spv::Decoration::Offset);
  uint32_t readBlock = pointeeBlock(l, readType);
  // Each row is the member index, the decoration and then its literals, so { 0, offset, 0 } places
  // member 0 at byte 0.
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { 0, offset, 0 }, { 0, uint32_t(spv::Decoration::NonWritable) } }),
    l.memberDecorations(readBlock));
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { 0, offset, 0 }, { 0, uint32_t(spv::Decoration::NonReadable) } }),
    l.memberDecorations(pointeeBlock(l, writeType)));
  EXPECT_TRUE(l.hasDecoration(readBlock, spv::Decoration::Block));

  // Operand 0 of the struct is its own id, so its first member type is operand 1.
  uint32_t array = l.definition(readBlock).operands.at(1);
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { uint32_t(spv::Decoration::ArrayStride), 4 } }),
    l.decorations(array));

  // Read-only and write-only memory is private to the invocation.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(PhysicalStorageBuffer,u32) %p %read u32(0) u32(1)
    OpLoad u32 %x %p 2 4
  )"));
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(PhysicalStorageBuffer,u32) %q %write u32(0) u32(1)
    OpStore %q %x 2 4
  )"));
}

TEST(SpirvPointers, SharedMemoryBehindPointersIsNonPrivate) {
  // Without flags the pointer is neither read-only nor write-only. Its load is then non-private in
  // stage 32 but not in stage 1, while the coherent one is non-private in both.
  for (uint32_t stage : { 32u, 1u }) {
    SpirvLowering l(pointerShader(stage, "%c1 = Constant u32 1", R"(
      %plain = Pointer u32[] %a 0
      %coherent = Pointer u32[] %a 1
      %x = MemoryLoad u32 %plain %c1 4
      %y = MemoryLoad u32 %coherent %c1 4
    )"));
    ASSERT_TRUE(l.succeeded) << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words));

    // Aligned with NonPrivatePointer is 0x22 = 34.
    EXPECT_TRUE(test::matchesGolden(l.words, std::string("OpLoad u32 %x %p ") + (stage == 32u ? "34" : "2")
      + " 4")) << stage;
    EXPECT_TRUE(test::matchesGolden(l.words, "OpLoad u32 %y %p 34 4")) << stage;
  }
}

TEST(SpirvPointers, StructsNeedNoLeadingIndexAndAlignmentDefaultsToTheData) {
  SpirvLowering l(pointerShader(32, "%c1 = Constant u32 1", R"(
    %record = Pointer {u32,f32x2} %a 2
    %vector = Pointer f32x4 %a 2
    %weights = MemoryLoad f32x2 %record %c1 8
    %all = MemoryLoad f32x4 %vector null
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Every member of a read-only struct is NonWritable.
  uint32_t recordBlock = pointeeBlock(l, l.definition(l.id("record")).operands.at(0));
  const uint32_t offset = uint32_t(spv::Decoration::Offset);
  const uint32_t nonWritable = uint32_t(spv::Decoration::NonWritable);
  // The f32x2 follows the u32 directly at byte 4 and is not moved up to 8.
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { 0, offset, 0 }, { 1, offset, 4 }, { 0, nonWritable },
    { 1, nonWritable } }), l.memberDecorations(recordBlock));

  GoldenBindings b;
  // A struct serves as the block itself, so constant 1 selects member 1 at once. The f32x4 is
  // wrapped, so even a null address needs the index 0. The load of %weights keeps its given
  // alignment of 8, while %all gives none and gets 4, the size of one f32.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpBitcast %record_type %record %a
    OpBitcast %vector_type %vector %a
    OpAccessChain ptr(PhysicalStorageBuffer,f32x2) %p %record u32(1)
    OpLoad f32x2 %weights %p 2 8
    OpAccessChain ptr(PhysicalStorageBuffer,f32x4) %q %vector u32(0)
    OpLoad f32x4 %all %q 2 4
  )", &b));
  // Names in the pattern are bound by matching, so this ties its %a to the address loaded in the
  // shader.
  EXPECT_EQ(l.id("a"), b["%a"]);
}

TEST(SpirvPointers, AccessesThroughOtherOpsAreRefused) {
  // Here %a is the plain u64 from push data, used as an address without a Pointer op in between.
  EXPECT_TRUE(test::failsToLower(pointerShader(32, "%c1 = Constant u32 1", "%x = MemoryLoad u32 %a %c1 4"),
    "which is no Pointer"));
  EXPECT_TRUE(test::failsToLower(pointerShader(32, "%c1 = Constant u32 1",
    "%p = Pointer u32[] %a 0\nMemoryStore void %p %c1 null 4"), "Memory store without a value"));
}
