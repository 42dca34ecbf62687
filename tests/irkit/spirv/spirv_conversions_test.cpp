/*
 * Lowers one conversion per table row inside a small compute shader and compares the instructions
 * with a golden pattern. A row supplies the source type and the conversion; the test wraps them in
 * declarations and a load, validates the module, then matches the pattern and ties its names back
 * to the IR.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;

// The op must read %x and define %r, since the test looks up both names. The golden text may name
// further ids for steps in between.
struct ConversionCase {
  const char* name;
  const char* source;
  const char* op;
  const char* golden;
};

class SpirvConversions : public testing::TestWithParam<ConversionCase> { };

// The source is read from scratch memory of its type, so that nothing
// can fold the conversion.
TEST_P(SpirvConversions, PickTheOpcodeBySignedness) {
  const ConversionCase& c = GetParam();
  // For the first row this gives "%s = DclScratch i32 %ep", "%x = ScratchLoad i32 %s" and then "%r
  // = ConvertItoI u32 %x".
  SpirvLowering l(test::makeShader(32,
    std::string("SetCsWorkgroupSize void %ep 1 1 1\n%s = DclScratch ") + c.source + " %ep",
    std::string("%x = ScratchLoad ") + c.source + " %s\n" + c.op));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, c.golden, &b));
  // The pattern alone would accept any ids in these places; these checks prove that it matched
  // this load and this result.
  EXPECT_EQ(l.id("x"), b["%x"]);
  EXPECT_EQ(l.id("r"), b["%r"]);
}

// The source's signedness decides how a value is widened. OpUConvert must have an unsigned result
// type, so u16 to i32 goes through u32 and a bitcast, while i16 to u32 needs just OpSConvert.
// Equal total sizes need no conversion: u32x2 and u64 both have 64 bits, so a bitcast will do.
INSTANTIATE_TEST_SUITE_P(Table, SpirvConversions, testing::Values(
  ConversionCase { .name = "same_size_integers", .source = "i32", .op = "%r = ConvertItoI u32 %x",
    .golden = "OpBitcast u32 %r %x" },
  ConversionCase { .name = "unsigned_to_wider_signed", .source = "u16", .op = "%r = ConvertItoI i32 %x",
    .golden = "OpUConvert u32 %wide %x\nOpBitcast i32 %r %wide" },
  ConversionCase { .name = "signed_to_wider_unsigned", .source = "i16", .op = "%r = ConvertItoI u32 %x",
    .golden = "OpSConvert u32 %r %x" },
  ConversionCase { .name = "unsigned_to_wider_unsigned", .source = "u8", .op = "%r = ConvertItoI u32 %x",
    .golden = "OpUConvert u32 %r %x" },
  ConversionCase { .name = "unsigned_vector_to_narrower_signed", .source = "u32x2", .op = "%r = ConvertItoI i16x2 %x",
    .golden = "OpUConvert u16x2 %narrow %x\nOpBitcast i16x2 %r %narrow" },
  ConversionCase { .name = "vector_to_scalar_of_equal_size", .source = "u32x2", .op = "%r = ConvertItoI u64 %x",
    .golden = "OpBitcast u64 %r %x" },
  ConversionCase { .name = "float_to_signed", .source = "f32", .op = "%r = ConvertFtoI i32 %x",
    .golden = "OpConvertFToS i32 %r %x" },
  ConversionCase { .name = "float_to_unsigned", .source = "f32x2", .op = "%r = ConvertFtoI u32x2 %x",
    .golden = "OpConvertFToU u32x2 %r %x" },
  ConversionCase { .name = "signed_to_float", .source = "i32", .op = "%r = ConvertItoF f32 %x",
    .golden = "OpConvertSToF f32 %r %x" },
  ConversionCase { .name = "unsigned_to_float", .source = "u16", .op = "%r = ConvertItoF f32 %x",
    .golden = "OpConvertUToF f32 %r %x" },
  ConversionCase { .name = "float_to_float", .source = "f32", .op = "%r = ConvertFtoF f16 %x",
    .golden = "OpFConvert f16 %r %x" },
  ConversionCase { .name = "cast", .source = "f32x2", .op = "%r = Cast u32x2 %x",
    .golden = "OpBitcast u32x2 %r %x" }
), [] (const auto& info) { return std::string(info.param.name); });
