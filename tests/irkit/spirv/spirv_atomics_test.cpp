/*
 * Lowers small compute shaders written as IR text and checks the SPIR-V their atomics turn into. A
 * body goes through atomicShader, or through makeShader when it needs other declarations, into a
 * SpirvLowering, whose words are validated, matched against golden instructions and searched for
 * capabilities. Programs that must be refused go to failsToLower with the expected error text.
 * Golden names such as %p bind to ids, which GoldenBindings lets a test compare with the ids of IR
 * names.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;
using irkit::test::hasCapability;

namespace {

// Test bodies and goldens rely on these names and constants, so a new value for %xy, say, must be
// carried into the goldens too. %lds has four elements, which keeps indices 0 to 2 in range.
constexpr const char* AtomicDeclarations = R"(
  SetCsWorkgroupSize void %ep 1 1 1
  %lds = DclLds u32[4] %ep
  %raw = DclUav u32[] %ep 0 0 1 2 0
  %ctr = DclUavCounter u32 %ep %raw
  %texels = DclUav u32 %ep 0 1 1 0 16
  %layers = DclUav i32 %ep 0 2 1 6 16
  %address = DclPushData u64 %ep 0 32
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %xy = Constant u32x2 3 4
  %minus = Constant i32 -1
)";

// %value comes from a load and not a constant, so goldens show it as an id, while %c1 appears as
// the literal u32(1).
std::string atomicShader(const std::string& body) {
  return test::makeShader(32, AtomicDeclarations, R"(
    %b = DescriptorLoad void %raw null
    %k = DescriptorLoad void %ctr null
    %t = DescriptorLoad void %texels null
    %im = DescriptorLoad void %layers null
    %a = PushDataLoad u64 %address null
    %value = LdsLoad u32 %lds %c0
  )" + body);
}

}

// OpAtomicIDecrement returns the value before the change but the IR result is the one after it, so
// a subtraction follows: a counter at 5 gives %old 5 and %down 4. The increment's old value is
// used as it is.
TEST(SpirvAtomics, CounterDecrementReturnsTheValueAfterIt) {
  SpirvLowering l(atomicShader(R"(
    %up = CounterAtomic u32 %k 13
    %down = CounterAtomic u32 %k 14
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The counter is member 0 of its block; device scope 5, no semantics.
  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(StorageBuffer,u32) %p %ctr u32(0)
    OpAtomicIIncrement u32 %up %p u32(5) u32(0)
    OpAccessChain ptr(StorageBuffer,u32) %q %ctr u32(0)
    OpAtomicIDecrement u32 %old %q u32(5) u32(0)
    OpISub u32 %down %old u32(1)
  )", &b));
  EXPECT_EQ(l.id("ctr"), b["%ctr"]);
  EXPECT_EQ(l.id("up"), b["%up"]);
  EXPECT_EQ(l.id("down"), b["%down"]);
}

// %pair packs (1, %value), but OpAtomicCompareExchange takes the new value before the comparator,
// so the golden ends in %value u32(1), the reverse order. Scope 2 is Workgroup, in contrast to
// device scope for buffers and images.
TEST(SpirvAtomics, SharedMemoryAtomicsWorkOnTheWorkgroup) {
  SpirvLowering l(atomicShader(R"(
    %pair = CompositeConstruct u32x2 %c1 %value
    %swapped = LdsAtomic u32 %lds %c1 %pair 3
    LdsAtomic void %lds %c2 %swapped 1
    %sum = LdsAtomic u32 %lds %c0 %c1 4
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The comparator is component 0, the new value component 1; a store
  // has no result.
  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(Workgroup,u32) %p %lds u32(1)
    OpAtomicCompareExchange u32 %swapped %p u32(2) u32(0) u32(0) %value u32(1)
    OpAccessChain ptr(Workgroup,u32) %q %lds u32(2)
    OpAtomicStore %q u32(2) u32(0) %swapped
    OpAccessChain ptr(Workgroup,u32) %r %lds u32(0)
    OpAtomicIAdd u32 %sum %r u32(2) u32(0) u32(1)
  )", &b));
  EXPECT_EQ(l.id("value"), b["%value"]);
}

// SPIR-V wants layer and position in one coordinate, layer last: layer 5 and position (3, 4)
// become (3, 4, 5). A texel buffer's index 2 is the whole coordinate. The final u32(0) is the
// sample index.
TEST(SpirvAtomics, TexelAtomicsGoThroughATexelPointer) {
  SpirvLowering l(atomicShader(R"(
    %max = BufferAtomic u32 %t %c2 %value 9
    %layer = Constant u32 5
    %min = ImageAtomic i32 %im %layer %xy %minus 6
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The pointer is made from the declared variable, not the loaded image.
  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpImageTexelPointer ptr(Image,u32) %p %texels u32(2) u32(0)
    OpAtomicUMax u32 %max %p u32(5) u32(0) %value
    OpCompositeConstruct u32x3 %coord u32x2(3,4) u32(5)
    OpImageTexelPointer ptr(Image,i32) %q %layers %coord u32(0)
    OpAtomicSMin i32 %min %q u32(5) u32(0) i32(-1)
  )", &b));
  EXPECT_EQ(l.id("texels"), b["%texels"]);
  EXPECT_EQ(l.id("layers"), b["%layers"]);
}

// The arrays sit in a wrapping struct, hence the index 0 ahead of the element: %c1 becomes u32(0)
// u32(1). Operation 0 is a load, so its value operand is null and it becomes OpAtomicLoad.
TEST(SpirvAtomics, BufferAndMemoryAtomicsUseTheirPointers) {
  SpirvLowering l(atomicShader(R"(
    %or = BufferAtomic u32 %b %c1 %value 11
    %ptr = Pointer u32[] %a 0
    %xor = MemoryAtomic u32 %ptr %c2 %value 12
    %old = MemoryAtomic u32 %ptr %c0 null 0
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(StorageBuffer,u32) %p %b u32(0) u32(1)
    OpAtomicOr u32 %or %p u32(5) u32(0) %value
  )"));
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(PhysicalStorageBuffer,u32) %q %ptr u32(0) u32(2)
    OpAtomicXor u32 %xor %q u32(5) u32(0) %value
    OpAccessChain ptr(PhysicalStorageBuffer,u32) %r %ptr u32(0) u32(0)
    OpAtomicLoad u32 %old %r u32(5) u32(0)
  )"));
}

TEST(SpirvAtomics, WideAtomicsRequestTheirCapability) {
  SpirvLowering l(test::makeShader(32, R"(
    SetCsWorkgroupSize void %ep 1 1 1
    %wide = DclUav u64[] %ep 0 0 1 1 0
    %c0 = Constant u32 0
    %one = Constant u64 1
  )", R"(
    %b = DescriptorLoad void %wide null
    %sum = BufferAtomic u64 %b %c0 %one 4
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(hasCapability(l, spv::Capability::Int64Atomics));
}

// An exchange moves bits without arithmetic, so f32 passes, while an add on the same variable is
// refused. %lds is a lone f32 with a null address, so the variable itself is the pointer and no
// access chain is made.
TEST(SpirvAtomics, FloatsOnlyMove) {
  std::string declarations = R"(
    SetCsWorkgroupSize void %ep 1 1 1
    %lds = DclLds f32 %ep
    %half = Constant f32 0.5
  )";

  SpirvLowering l(test::makeShader(32, declarations, "%old = LdsAtomic f32 %lds null %half 2"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(test::matchesGolden(l.words, "OpAtomicExchange f32 %old %lds u32(2) u32(0) f32(0.5)"));

  EXPECT_TRUE(test::failsToLower(test::makeShader(32, declarations, "%sum = LdsAtomic f32 %lds null %half 4"),
    "Atomic Add on f32"));
}

// The prelude of atomicShader is valid, so the refusal comes from the line added to it. The last
// four rows pass a value of the wrong origin: BufferAtomic, for instance, gets the declaration
// %raw where it needs the loaded %b.
TEST(SpirvAtomics, MalformedAtomicsAreRefused) {
  struct Case {
    const char* op;
    const char* error;
  };

  for (const Case& c : {
      Case { .op = "%x = LdsAtomic u32 %lds %c0 %value 15", .error = "Unsupported atomic operation" },
      Case { .op = "%x = LdsAtomic u32 %lds %c0 null 4", .error = "Atomic Add without a value" },
      Case { .op = "%x = LdsAtomic u32[4] %lds null %value 4", .error = "which is no scalar" },
      Case { .op = "%x = CounterAtomic u32 %b 13", .error = "which is no UAV counter" },
      Case { .op = "%x = LdsAtomic u32 %raw %c0 %value 4", .error = "which is no DclLds" },
      Case { .op = "%x = BufferAtomic u32 %raw %c0 %value 4", .error = "which is no DescriptorLoad" },
      Case { .op = "%x = MemoryAtomic u32 %a %c0 %value 4", .error = "which is no Pointer" } }) {
    EXPECT_TRUE(test::failsToLower(atomicShader(c.op), c.error)) << c.op;
  }
}

// The signedness has to survive in the opcode once the operand is bitcast to u32: with 0xFFFFFFFF
// stored and 1 coming in, OpAtomicSMax compares -1 with 1 and keeps 1, where an unsigned maximum
// would keep 0xFFFFFFFF.
TEST(SpirvAtomics, ValuesAndResultsTakeTheMemorysSignedness) {
  SpirvLowering l(atomicShader(R"(
    %signed = Cast i32 %value
    %x = BufferAtomic i32 %b %c1 %signed 7
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The instruction keeps the memory's type and the opcode its signedness.
  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(StorageBuffer,u32) %p %b u32(0) u32(1)
    OpBitcast u32 %in %signed
    OpAtomicSMax u32 %old %p u32(5) u32(0) %in
    OpBitcast i32 %x %old
  )", &b));
  EXPECT_EQ(l.id("signed"), b["%signed"]);
  EXPECT_EQ(l.id("x"), b["%x"]);
}

// The trailing add gives %x a use in its IR type: if the f32 exchange on u32 memory left its
// result as u32, the validator would reject the FAdd. The store gives no result, so it has no such
// line.
TEST(SpirvAtomics, EveryPathAcceptsTheOtherSignedness) {
  for (const char* body : {
      "%x = BufferAtomic i32 %b %c1 %signed 6\n%y = IAdd i32 %x %x",
      "%x = BufferAtomic i32 %t %c2 %signed 6\n%y = IAdd i32 %x %x",
      "%pair = CompositeConstruct i32x2 %signed %minus\n%x = LdsAtomic i32 %lds %c1 %pair 3\n%y = IAdd i32 %x %x",
      "LdsAtomic void %lds %c2 %signed 1",
      "%f = Cast f32 %value\n%x = LdsAtomic f32 %lds %c0 %f 2\n%y = FAdd f32 %x %x",
      "%x = ImageAtomic u32 %im %c2 %xy %value 9\n%y = IAdd u32 %x %x",
      "%ptr = Pointer u32[] %a 0\n%x = MemoryAtomic i32 %ptr %c2 %signed 7\n%y = IAdd i32 %x %x" }) {
    SpirvLowering l(atomicShader(std::string("%signed = Cast i32 %value\n") + body));
    ASSERT_TRUE(l.succeeded) << body << "\n" << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words)) << body;
  }
}

// Only loads mark a UAV fixed-format, so one that atomics alone use comes
// unmarked; the texel pointer of an atomic still needs an image of stated
// format, which its scalar gives.
TEST(SpirvAtomics, AtomicsGiveAnUnmarkedUavTheFormatOfItsScalar) {
  struct Case {
    const char* declaration;
    const char* atomic;
    spv::ImageFormat format;
  };

  // The final 0 of these declarations leaves the flags empty, whereas %texels and %layers above
  // carry 16. The expected format follows the scalar, u32 to R32ui and f32 to R32f.
  for (const Case& c : {
      Case { .declaration = "%u = DclUav u32 %ep 0 0 1 0 0", .atomic = "%x = BufferAtomic u32 %d %c1 %c2 4",
        .format = spv::ImageFormat::R32ui },
      Case { .declaration = "%u = DclUav i32 %ep 0 0 1 5 0", .atomic = "%x = ImageAtomic i32 %d null %xy %minus 6",
        .format = spv::ImageFormat::R32i },
      Case { .declaration = "%u = DclUav u64 %ep 0 0 1 0 0", .atomic = "BufferAtomic void %d %c1 %wide 9",
        .format = spv::ImageFormat::R64ui },
      Case { .declaration = "%u = DclUav f32 %ep 0 0 1 0 0", .atomic = "%x = BufferAtomic f32 %d %c1 %half 2",
        .format = spv::ImageFormat::R32f } }) {
    SpirvLowering l(test::makeShader(32, std::string(R"(
      SetCsWorkgroupSize void %ep 1 1 1
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %xy = Constant u32x2 3 4
      %minus = Constant i32 -1
      %wide = Constant u64 7
      %half = Constant f32 0.5
    )") + c.declaration, std::string("%d = DescriptorLoad void %u null\n") + c.atomic));
    ASSERT_TRUE(l.succeeded) << c.declaration << "\n" << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words)) << c.declaration;

    // Exactly one image type must exist, or images[0] might not be the UAV's. Operands count from
    // the result id, which puts the format at index 7, after sampled type, dimension, depth,
    // arrayed, multisampled and sampled.
    std::vector<test::SpirvInstruction> images = l.find(spv::Op::OpTypeImage);
    ASSERT_EQ(1u, images.size()) << c.declaration;
    EXPECT_EQ(uint32_t(c.format), images[0].operands.at(7)) << c.declaration;
    EXPECT_FALSE(hasCapability(l, spv::Capability::StorageImageReadWithoutFormat)) << c.declaration;
    EXPECT_FALSE(hasCapability(l, spv::Capability::StorageImageWriteWithoutFormat)) << c.declaration;
  }
}

// The refusal concerns the format, not the operation: 2, an exchange, passes for f32 in the table
// above.
TEST(SpirvAtomics, AnUnmarkedUavOfAScalarWithoutFormatIsRefused) {
  EXPECT_TRUE(test::failsToLower(test::makeShader(32, R"(
    SetCsWorkgroupSize void %ep 1 1 1
    %u = DclUav u16 %ep 0 0 1 0 0
    %c1 = Constant u32 1
    %value = Constant u16 3
  )", R"(
    %d = DescriptorLoad void %u null
    %x = BufferAtomic u16 %d %c1 %value 2
  )"), "a UAV of u16 texels, which have no format atomics may use"));
}
