/*
 * Checks how the lowering reshapes push data: it drops members past the last loaded one, packs
 * 8-bit and 16-bit members into 32-bit words, and rewrites the loads to match. Most tests build a
 * pixel shader with pushShader(), lower it with lowerFixture() and compare the push data
 * operations that golden() prints, along with the block recorded in the layout. With
 * keepNarrowMembers() the packing is off, which lets trimming be seen on its own. The last test
 * compiles both forms to SPIR-V and validates them.
 */
#include <gtest/gtest.h>

#include "ir_lowering_support.h"

namespace vexa {
namespace {

using irkit::ir::OpCode;
using test::describeBlock;
using test::lowerFixture;

// A pixel shader in scoped form with the given push data and loads.
std::string pushShader(const std::string& declarations, const std::string& body) {
  // Pixel stage, with one color output and a u32 input whose value can serve as a computed
  // address. The constants come after the function, so a body may use %c0 to %c3 by name before
  // they are defined.
  return "%ep = EntryPoint void %main 1\n%color = DclOutput f32x4 %ep 0 0\n%in = DclInput u32 %ep 1 0 1\n" +
         declarations + "\n%main = Function void\n" + body +
         "\nFunctionEnd void\n%c0 = Constant u32 0\n%c1 = Constant u32 1\n%c2 = Constant u32 2\n%c3 = Constant u32 3\n";
}

VexaIrShaderCreateInfo keepNarrowMembers() {
  VexaIrShaderCreateInfo info;
  info.flags = VexaIrFlagUnpackedPushData;
  return info;
}

// The operations golden() prints. Constants aren't among them, so expected texts mention operands
// such as %6 without defining them.
const std::initializer_list<OpCode> PushOps = {OpCode::DclPushData, OpCode::DebugName, OpCode::DebugMemberName,
                                               OpCode::PushDataLoad, OpCode::UBitExtract, OpCode::ConvertItoI,
                                               OpCode::Cast, OpCode::CompositeConstruct};

TEST(IrShaderPushData, MembersPastTheLastLoadedOneAreTrimmed) {
  // Only member 0 is loaded, so the struct shrinks to a plain f32. A scalar has no members to
  // choose from, hence the null address in the load, and the names of the two dropped members go
  // too.
  const test::LoweredIr scalar = lowerFixture(pushShader(
      "%p = DclPushData {f32,f32,u32} %ep 0 1\nDebugMemberName void %p 0 \"a\"\nDebugMemberName void %p 1 \"b\"\n"
      "DebugMemberName void %p 2 \"c\"",
      "%x = PushDataLoad f32 %p %c0"));
  EXPECT_EQ(
      "%p = DclPushData f32 %ep 0 1\n"
      "%5 = DebugMemberName void %p 0 \"a\"\n"
      "%x = PushDataLoad f32 %p null\n",
      scalar.golden(PushOps));
  // The block shrinks with the declaration, from 12 bytes to 4. It sits at byte 32, and index 5 is
  // the pixel stage's own block.
  EXPECT_EQ("{0x10, 4, 32, 4, 0x0}", describeBlock(scalar.layout.getPushData(5)));

  // The loaded u16 ends at byte 2, but the next member stays as well, which fills the 4-byte word.
  // The third u16 and the u32 are dropped.
  const test::LoweredIr narrow = lowerFixture(
      pushShader("%p = DclPushData {u16,u16,u16,u32} %ep 0 1", "%x = PushDataLoad u16 %p %c0"), keepNarrowMembers());
  EXPECT_EQ("%p = DclPushData {u16,u16} %ep 0 1\n%x = PushDataLoad u16 %p %c0\n", narrow.golden(PushOps));

  // The last member loaded, an array, a single member or a computed
  // address keep the whole declaration.
  const std::pair<const char*, const char*> kept[] = {
      {"%p = DclPushData {f32,f32,u32} %ep 0 1", "%x = PushDataLoad u32 %p %c2"},
      {"%p = DclPushData u32[4] %ep 0 1", "%x = PushDataLoad u32 %p %c0"},
      {"%p = DclPushData u32x4 %ep 0 1", "%x = PushDataLoad u32 %p %c0"},
      {"%p = DclPushData {f32,f32,u32} %ep 0 1", "%i = InputLoad u32 %in null\n%x = PushDataLoad f32 %p %i"},
  };
  // A computed index could reach any member, so nothing may be dropped there. Just the declaration
  // is compared, as the loads differ from case to case.
  for (const auto& [declaration, body] : kept) {
    const test::LoweredIr l = lowerFixture(pushShader(declaration, body), keepNarrowMembers());
    EXPECT_EQ(std::string(declaration) + "\n", l.golden({OpCode::DclPushData})) << body;
  }
}

TEST(IrShaderPushData, NarrowMembersArePackedIntoWords) {
  const test::LoweredIr l = lowerFixture(pushShader(
      "%p = DclPushData {u16,u16,u32} %ep 0 1\nDebugMemberName void %p 0 \"a\"\nDebugMemberName void %p 1 \"b\"\n"
      "DebugMemberName void %p 2 \"c\"",
      "%b = PushDataLoad u16 %p %c1\n%c = PushDataLoad u32 %p %c2"));
  // b is the high half of word 0, c the whole of word 1.
  EXPECT_EQ(
      "%p = DclPushData {u32,u32} %ep 0 1\n"
      "%9 = DebugMemberName void %p 0 \"a_b\"\n"
      "%17 = DebugMemberName void %p 1 \"c\"\n"
      "%7 = PushDataLoad u32 %p %c0\n"
      "%5 = UBitExtract u32 %7 %6 %6\n"
      "%16 = ConvertItoI u16 %5\n"
      "%c = PushDataLoad u32 %p %c1\n",
      l.golden(PushOps));
  // Looks up the constant printed as %6 above. It serves as both bit offset and bit count, since b
  // is 16 bits wide and starts at bit 16. The number here has to follow the one in the expected
  // text.
  EXPECT_EQ(16u, l.ir.builder.getOp(irkit::ir::SsaDef(6)).getOperand(0).getValue());
  EXPECT_EQ("{0x10, 4, 32, 8, 0x0}", describeBlock(l.layout.getPushData(5)));

  // Kept as they are when the device takes 16-bit push data.
  const test::LoweredIr kept = lowerFixture(pushShader("%p = DclPushData {u16,u16,u32} %ep 0 1",
                                                       "%b = PushDataLoad u16 %p %c1\n%c = PushDataLoad u32 %p %c2"),
                                            keepNarrowMembers());
  EXPECT_EQ("%p = DclPushData {u16,u16,u32} %ep 0 1\n%b = PushDataLoad u16 %p %c1\n%c = PushDataLoad u32 %p %c2\n",
            kept.golden(PushOps));
}

TEST(IrShaderPushData, AVectorSpreadOverWordsIsLoadedPartByPart) {
  // Component i lies in word i / 2 at bit 16 * (i % 2), so component 3 is the high half of word 1.
  // Each component gets its own load, even when two share a word, and the vector is put together
  // again at the end. The new members are named after the components they hold: v.xy and v.zw.
  const test::LoweredIr l = lowerFixture(
      pushShader("%p = DclPushData u16x4 %ep 0 1\nDebugName void %p \"v\"", "%v = PushDataLoad u16x4 %p null"));
  EXPECT_EQ(
      "%p = DclPushData {u32,u32} %ep 0 1\n"
      "%5 = DebugName void %p \"v\"\n"
      "%7 = DebugMemberName void %p 0 \"v.xy\"\n"
      "%27 = DebugMemberName void %p 1 \"v.zw\"\n"
      "%13 = PushDataLoad u32 %p %c0\n"
      "%15 = UBitExtract u32 %13 %c0 %14\n"
      "%16 = ConvertItoI u16 %15\n"
      "%17 = PushDataLoad u32 %p %c0\n"
      "%18 = UBitExtract u32 %17 %14 %14\n"
      "%19 = ConvertItoI u16 %18\n"
      "%20 = PushDataLoad u32 %p %c1\n"
      "%21 = UBitExtract u32 %20 %c0 %14\n"
      "%22 = ConvertItoI u16 %21\n"
      "%23 = PushDataLoad u32 %p %c1\n"
      "%24 = UBitExtract u32 %23 %14 %14\n"
      "%25 = ConvertItoI u16 %24\n"
      "%26 = CompositeConstruct u16x4 %16 %19 %22 %25\n",
      l.golden(PushOps));
}

TEST(IrShaderPushData, NarrowScalarsAreConvertedToTheirOwnType) {
  // Bits are extracted as u32 and narrowed to an unsigned integer of the member's width; i16 and
  // f16 then need a Cast, which keeps the bits, while u8 is done. The u32 isn't loaded but keeps
  // its word: the members before it end at byte 6, short of a word boundary.
  const test::LoweredIr l = lowerFixture(pushShader("%p = DclPushData {i16,f16,u8,u8,u32} %ep 0 1",
                                                    "%a = PushDataLoad i16 %p %c0\n%b = PushDataLoad f16 %p %c1\n"
                                                    "%c = PushDataLoad u8 %p %c3"));
  // i16 and f16 share word 0; the second u8 is bits 8-15 of word 1.
  EXPECT_EQ(
      "%p = DclPushData {u32,u32,u32} %ep 0 1\n"
      "%14 = PushDataLoad u32 %p %c0\n"
      "%16 = UBitExtract u32 %14 %c0 %15\n"
      "%17 = ConvertItoI u16 %16\n"
      "%18 = Cast i16 %17\n"
      "%6 = PushDataLoad u32 %p %c0\n"
      "%19 = UBitExtract u32 %6 %15 %15\n"
      "%20 = ConvertItoI u16 %19\n"
      "%21 = Cast f16 %20\n"
      "%7 = PushDataLoad u32 %p %c1\n"
      "%23 = UBitExtract u32 %7 %22 %22\n"
      "%24 = ConvertItoI u8 %23\n",
      l.golden(PushOps));
  // The constant printed as %22 is both offset and count of the second u8: byte 5 of the data is
  // byte 1 of word 1, so 8 bits starting at bit 8.
  EXPECT_EQ(8u, l.ir.builder.getOp(irkit::ir::SsaDef(22)).getOperand(0).getValue());
}

TEST(IrShaderPushData, ArraysAreNeitherTrimmedNorPacked) {
  // Element 3 is never loaded and the elements are 16 bits wide, with packing left on, yet both
  // the declaration and the load stay as written.
  const test::LoweredIr l = lowerFixture(pushShader("%p = DclPushData u16[4] %ep 0 1", "%x = PushDataLoad u16 %p %c2"));
  EXPECT_EQ("%p = DclPushData u16[4] %ep 0 1\n%x = PushDataLoad u16 %p %c2\n", l.golden(PushOps));
}

TEST(IrShaderPushData, SharedPushDataIsBlockZero) {
  // Declared for stage mask 31, all five graphics stages, rather than for the pixel stage alone.
  const std::string shared = "%s = DclPushData f32x4 %ep 0 31";
  const test::LoweredIr pixel = lowerFixture(pushShader(shared, "%x = PushDataLoad f32x4 %s null"));
  // The block keeps the declared mask 0x1f and starts at byte 0, ahead of the stage's own data at
  // byte 32. The mask of 1 below means that block 0 is the one block in use.
  EXPECT_EQ("{0x1f, 4, 0, 16, 0x0}", describeBlock(pixel.layout.getPushData(0)));
  EXPECT_EQ(1u, pixel.layout.getPushDataMask());

  const test::LoweredIr compute = lowerFixture(
      "%ep = EntryPoint void %main 32\nSetCsWorkgroupSize void %ep 1 1 1\n" + shared +
      "\n%main = Function void\n%x = PushDataLoad f32x4 %s null\nFunctionEnd void\n");
  // A compute shader records its own stage, 0x20, in place of the declared graphics mask.
  EXPECT_EQ("{0x20, 4, 0, 16, 0x0}", describeBlock(compute.layout.getPushData(0)));
}

TEST(IrShaderPushData, PackedPushDataPassesSpirvVal) {
  // The members of %p take 14 bytes, so %v can start at byte 16. Every loaded value ends up in the
  // stored color, so no load is left without a use. The two constants added at the end are those
  // pushShader() doesn't define.
  const std::string text = pushShader(
      "%p = DclPushData {u16,u16,u32,i16,f16,u8,u8} %ep 0 1\nDebugMemberName void %p 0 \"a\"\n"
      "%v = DclPushData u16x4 %ep 16 1\nDebugName void %v \"v\"",
      "%a = PushDataLoad u16 %p %c0\n%b = PushDataLoad u16 %p %c1\n%c = PushDataLoad u32 %p %c2\n"
      "%d = PushDataLoad i16 %p %c3\n%e = PushDataLoad f16 %p %c4\n%f = PushDataLoad u8 %p %c5\n"
      "%vv = PushDataLoad u16x4 %v null\n%v2 = CompositeExtract u16 %vv %c2\n"
      "%a32 = ConvertItoI u32 %a\n%b32 = ConvertItoI u32 %b\n%d32 = ConvertItoI i32 %d\n%e32 = ConvertFtoF f32 %e\n"
      "%f32 = ConvertItoI u32 %f\n%v32 = ConvertItoI u32 %v2\n"
      "%s1 = IAdd u32 %a32 %b32\n%s2 = IAdd u32 %s1 %c\n%s3 = IAdd u32 %s2 %f32\n%s4 = IAdd u32 %s3 %v32\n"
      "%d32u = Cast u32 %d32\n%s5 = IAdd u32 %s4 %d32u\n%x = ConvertItoF f32 %s5\n"
      "%out = CompositeConstruct f32x4 %x %e32 %x %x\nOutputStore void %color null %out") +
                           "%c4 = Constant u32 4\n%c5 = Constant u32 5\n";
  EXPECT_TRUE(test::compilesToValidSpirv(text));
  EXPECT_TRUE(test::compilesToValidSpirv(text, keepNarrowMembers()));
}

}  // namespace
}  // namespace vexa
