/*
 * Lowers small IR texts and checks how their samplers turn into 16-bit heap indices in push data,
 * which select from a single declared sampler heap. The helpers assemble the shader text,
 * lowerFixture lowers it, and the tests compare the binding layout, the resource-index calls and
 * chosen instructions of the result. Further tests cover padding, dynamic and out-of-range
 * indices, arrays without a size and the end of the push-data mask. The last one runs the compiled
 * SPIR-V through validation.
 */
#include <gtest/gtest.h>

#include "ir_lowering_support.h"
#include <regex>

#include "util/error.h"

namespace vexa {
namespace {

using irkit::ir::OpCode;
using test::describeBindings;
using test::describeBlock;
using test::lowerFixture;

// A pixel shader in scoped form that samples %tex with each sampler load of
// the body and writes the sum of the last one.
std::string samplingShader(const std::string& declarations, const std::string& body) {
  // The body can refer to %t, %coord, %color, %c0 and %c1. The two constants are defined after the
  // function, so their uses in the body are forward references by name.
  return "%ep = EntryPoint void %main 1\n%uv = DclInput f32x2 %ep 0 0 0\n%color = DclOutput f32x4 %ep 0 0\n"
         "%tex = DclSrv f32 %ep 0 0 1 5\n" +
         declarations + "\n%main = Function void\n%t = DescriptorLoad void %tex null\n" +
         "%coord = InputLoad f32x2 %uv null\n" + body + "\nFunctionEnd void\n%c0 = Constant u32 0\n%c1 = Constant u32 1\n";
}

// The value names are built from the sampler's name, so a text can use this once per sampler. The
// index is an operand as written: null for a single sampler, or the name of a constant.
std::string sampleWith(const std::string& sampler, const std::string& index) {
  return "%s_" + sampler + " = DescriptorLoad void %" + sampler + " " + index + "\n%x_" + sampler +
         " = ImageSample f32x4 %t %s_" + sampler + " null %coord null null null null null null null\n" +
         "OutputStore void %color null %x_" + sampler + "\n";
}

// The golden texts below are lowered with this flag and show each heap index as a u16 member of
// its own.
VexaIrShaderCreateInfo unpacked() {
  VexaIrShaderCreateInfo info;
  info.flags = VexaIrFlagUnpackedPushData;
  return info;
}

TEST(IrShaderSamplerHeap, SamplersTakeHeapIndexSlotsInRegisterOrder) {
  // %b covers registers 0 and 1, and %c is register 1 again. The overlap is kept: each declaration
  // gets its own slots, four in all, two bytes apart at push offsets 32 to 38.
  const std::string text = samplingShader(
      "%a = DclSampler void %ep 0 3 1\n%b = DclSampler void %ep 0 0 2\n%c = DclSampler void %ep 0 1 1\n"
      "DebugName void %a \"linear\"\nDebugName void %b \"points\"",
      sampleWith("a", "null") + sampleWith("b", "%c1") + sampleWith("c", "null"));
  const test::LoweredIr l = lowerFixture(text, unpacked());

  // The index field is kind * 100 + register, so the sampler at register 3 reads 22 * 100 + 3 =
  // 2203. Register 1 appears twice, once as the second element of %b and once as %c.
  EXPECT_EQ(
      "{type 0 stages 0x10 index 2200 view 255 access 0x0 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 32}\n"
      "{type 0 stages 0x10 index 2201 view 255 access 0x0 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 34}\n"
      "{type 0 stages 0x10 index 2201 view 255 access 0x0 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 36}\n"
      "{type 0 stages 0x10 index 2203 view 255 access 0x0 info 0x0 flags 4 set 0 binding 0 arrayIndex 0 size 1 push 38}\n"
      "{type 2 stages 0x10 index 2400 view 1 access 0x20 info 0x0 flags 0 set 2 binding 0 arrayIndex 0 size 1 push 0}\n",
      describeBindings(l.layout));
  // In declaration order: register 3, register 0's two elements, register 1.
  const std::vector<std::array<uint32_t, 4>> samplerCalls(l.calls.begin() + 1, l.calls.end());
  // The call left out above is the texture's, which is declared ahead of the samplers.
  EXPECT_EQ((std::vector<std::array<uint32_t, 4>>{{1, 22, 0, 3}, {1, 22, 0, 0}, {1, 22, 0, 1}, {1, 22, 0, 1}}),
            samplerCalls);
  // Four slots of two bytes make 8 bytes, so the mask marks dwords 0 and 1, which is 0x3.
  EXPECT_EQ("{0x10, 4, 32, 8, 0x3}", describeBlock(l.layout.getPushData(5)));
  ASSERT_EQ(1u, l.layout.getSamplerHeapKeys().size());
  EXPECT_EQ((VexaBindingKey{0x10, 0, 0}), l.layout.getSamplerHeapKeys()[0]);

  // One heap declaration is left; each load reads its slot: register 3 is
  // slot 3, register 0 at element 1 slot 1, register 1 slot 2.
  EXPECT_EQ(
      "%25 = DclPushData {u16,u16,u16,u16} %ep 0 1\n"
      "%26 = DebugMemberName void %25 0 \"points\"\n"
      "%27 = DebugMemberName void %25 2 \"7\"\n"
      "%28 = DebugMemberName void %25 3 \"linear\"\n"
      "%29 = DclSampler void %ep 0 0 0\n"
      "%30 = DebugName void %29 \"sampler_heap\"\n"
      "%main = Function void\n"
      "%t = DescriptorLoad srv %tex null\n"
      "%32 = PushDataLoad u16 %25 %31\n"
      "%33 = ConvertItoI u32 %32\n"
      "%s_a = DescriptorLoad sampler %29 %33\n"
      "%5 = PushDataLoad u16 %25 %c1\n"
      "%8 = ConvertItoI u32 %5\n"
      "%s_b = DescriptorLoad sampler %29 %8\n"
      "%9 = PushDataLoad u16 %25 %6\n"
      "%34 = ConvertItoI u32 %9\n"
      "%s_c = DescriptorLoad sampler %29 %34\n",
      l.golden({OpCode::DclSampler, OpCode::DclPushData, OpCode::DebugName, OpCode::DebugMemberName,
                OpCode::PushDataLoad, OpCode::ConvertItoI, OpCode::DescriptorLoad, OpCode::Function}));
}

TEST(IrShaderSamplerHeap, AnOddSlotCountIsPaddedAndOwnPushDataComesFirst) {
  const std::string text = samplingShader(
      "%own = DclPushData u16x3 %ep 0 1\n%a = DclSampler void %ep 0 0 3", sampleWith("a", "%c0"));
  // The mask expected below, 0xc, marks dwords 2 and 3, bytes 8 to 15, where the heap indices and
  // their pad lie. The shader's own data in the first two dwords stays unmarked.
  const test::LoweredIr l = lowerFixture(text, unpacked());
  // 6 own bytes put the block at 8; three slots and a pad make 8 bytes.
  EXPECT_EQ("{0x10, 4, 32, 16, 0xc}", describeBlock(l.layout.getPushData(5)));
  const std::string golden = l.golden({OpCode::DclPushData, OpCode::DebugMemberName});
  EXPECT_NE(std::string::npos, golden.find("DclPushData {u16,u16,u16,u16} %ep 8 1\n")) << golden;
  EXPECT_NE(std::string::npos, golden.find(" 3 \"sPad\"\n")) << golden;
  // The block starts at 32 and the slots 8 bytes into it, hence 40, 42 and 44. The pad gets no
  // binding, and the filter on type 0 leaves out the texture.
  EXPECT_EQ("40 42 44 ", [&] {
    std::string offsets;
    for (const VexaShaderBinding& b : l.layout.getBindings())
      offsets += b.descriptorType == 0 ? std::to_string(b.pushOffset) + " " : "";
    return offsets;
  }());
}

// Samples %t through a sampler loaded at an index computed from the
// coordinate.
std::string dynamicSampling(const std::string& sampler, const std::string& name) {
  // The separate name keeps the values apart when one text samples the same sampler twice.
  // Converting a coordinate gives an index that is not a constant, so the slot cannot be chosen
  // while lowering.
  return "%cx_" + name + " = CompositeExtract f32 %coord %c0\n%i_" + name + " = ConvertFtoI u32 %cx_" + name + "\n" +
         "%s_" + name + " = DescriptorLoad void %" + sampler + " %i_" + name + "\n%x_" + name +
         " = ImageSample f32x4 %t %s_" + name + " null %coord null null null null null null null\n" +
         "OutputStore void %color null %x_" + name + "\n";
}

TEST(IrShaderSamplerHeap, ADynamicIndexGoesThroughOneFunctionPerSampler) {
  // The sampler is def 37 and has no name of its own.
  std::string padding;
  // Four declarations come first and these constants take defs 5 to 36, which makes %a def 37. The
  // number matters because an unnamed sampler's function is named after it, as 37_load.
  for (uint32_t i = 0; i < 32; i++)
    padding += "%k" + std::to_string(i) + " = Constant u32 " + std::to_string(100 + i) + "\n";
  const std::string text = samplingShader(padding + "%a = DclSampler void %ep 0 2 2",
                                          dynamicSampling("a", "first") + dynamicSampling("a", "second"));
  ASSERT_EQ(37u, irkit::test::parseIr(text)["a"].getId());
  const test::LoweredIr l = lowerFixture(text, unpacked());
  // The function loads both slots and chains selects that start from 0. For index 1 the first
  // select keeps 0 and the second takes slot 1; an index that matches neither slot ends as heap
  // index 0. Both loads in main call this one function.
  EXPECT_EQ(
      "%57 = DebugName void %56 \"sampler_heap\"\n"
      "%58 = DclParam u32\n"
      "%59 = DebugName void %58 \"index\"\n"
      "%61 = DebugName void %60 \"37_load\"\n"
      "%60 = Function u32 %58\n"
      "%63 = Label void 0\n"
      "%64 = ParamLoad u32 %60 %58\n"
      "%65 = PushDataLoad u16 %54 %c0\n"
      "%66 = ConvertItoI u32 %65\n"
      "%67 = IEq bool %64 %c0\n"
      "%68 = Select u32 %67 %66 %c0\n"
      "%69 = PushDataLoad u16 %54 %c1\n"
      "%70 = ConvertItoI u32 %69\n"
      "%71 = IEq bool %64 %c1\n"
      "%72 = Select u32 %71 %70 %68\n"
      "%73 = Return u32 %72\n"
      "%62 = FunctionEnd void\n"
      "%main = Function void\n"
      "%t = DescriptorLoad srv %tex null\n"
      "%74 = FunctionCall u32 %60 %i_first\n"
      "%s_first = DescriptorLoad sampler %56 %74\n"
      "%75 = FunctionCall u32 %60 %i_second\n"
      "%s_second = DescriptorLoad sampler %56 %75\n"
      "%51 = FunctionEnd void\n",
      l.golden({OpCode::Function, OpCode::DclParam, OpCode::DebugName, OpCode::Label, OpCode::ParamLoad,
                          OpCode::PushDataLoad, OpCode::ConvertItoI, OpCode::IEq, OpCode::Select, OpCode::Return,
                          OpCode::FunctionEnd, OpCode::FunctionCall, OpCode::DescriptorLoad}));
}

TEST(IrShaderSamplerHeap, ANamedSamplerNamesItsIndexFunction) {
  const test::LoweredIr l = lowerFixture(
      samplingShader("%a = DclSampler void %ep 0 2 2\nDebugName void %a \"points\"", dynamicSampling("a", "first")),
      unpacked());
  // The array's first slot carries the plain name, and the function adds _load to it.
  const std::string names = l.golden({OpCode::DebugName, OpCode::DebugMemberName});
  EXPECT_NE(std::string::npos, names.find(" 0 \"points\"\n")) << names;
  EXPECT_NE(std::string::npos, names.find(" \"points_load\"\n")) << names;
}

TEST(IrShaderSamplerHeap, AConstantIndexPastTheArrayReadsTheDefaultSampler) {
  // The array has elements 0 and 1, so index 5 has no slot. The heap is then indexed with the
  // constant %c0, the same 0 that the select chain of a dynamic index falls back to.
  const std::string text = samplingShader("%a = DclSampler void %ep 0 0 2\n%k5 = Constant u32 5", sampleWith("a", "%k5"));
  const test::LoweredIr l = lowerFixture(text, unpacked());
  const std::string golden = l.golden({OpCode::DescriptorLoad, OpCode::PushDataLoad, OpCode::FunctionCall});
  EXPECT_EQ("%s_a = DescriptorLoad sampler %18 %c0\n", golden.substr(golden.find("%s_a"))) << golden;
}

TEST(IrShaderSamplerHeap, SamplerArraysWithoutSlotsAreRefused) {
  // The size can be missing in two ways: written as 0, or left out as an operand. Both must give
  // the same message, which ends in the sampler's debug name.
  for (const char* declaration : {"%a = DclSampler void %ep 0 4 0", "%a = DclSampler void %ep 0 4"}) {
    try {
      lowerFixture(samplingShader(std::string(declaration) + "\nDebugName void %a \"unbounded\"", sampleWith("a", "%c0")));
      // Reached only if lowering did not throw. FAIL also returns, so a later declaration is then
      // not tried.
      FAIL() << declaration;
    } catch (const VexaError& e) {
      EXPECT_EQ("VexaIrShaderLowering: Sampler without array size: unbounded", e.message());
    }
  }
}

TEST(IrShaderSamplerHeap, HeapIndicesPastTheMaskedBytesAreRefused) {
  // The shader's own array fills 55 * 4 = 220 bytes, so the heap indices begin at dword 55 of the
  // block. Four of them need 8 bytes, dwords 55 and 56, and the second of these is too far.
  const std::string text =
      "%ep = EntryPoint void %main 32\n%own = DclPushData u32[55] %ep 0 32\n%a = DclSampler void %ep 0 0 4\n"
      "%main = Function void\n%s = DescriptorLoad void %a %c0\nFunctionEnd void\n%c0 = Constant u32 0\n";
  try {
    lowerFixture(text);
    FAIL() << "heap indices at byte 256";
  } catch (const VexaError& e) {
    EXPECT_NE(std::string::npos, e.message().find("byte 256")) << e.message();
  }
  // Up to byte 256 the mask holds them: two slots fill the dword at 252.
  const std::string fits = std::regex_replace(text, std::regex("0 0 4"), "0 0 2");
  EXPECT_EQ(uint64_t(1) << 55, lowerFixture(fits).layout.getPushData(0).dwordMask);
}

TEST(IrShaderSamplerHeap, LoweredSamplersPassSpirvVal) {
  // One sampler is loaded without an index and an array of three with a dynamic one, four slots
  // together. The text is compiled both with default options and with the unpacked flag, as the
  // two may declare push data differently.
  const std::string text = samplingShader(
      "%a = DclSampler void %ep 0 3 1\n%b = DclSampler void %ep 0 0 3\nDebugName void %b \"points\"",
      sampleWith("a", "null") + dynamicSampling("b", "dynamic"));
  EXPECT_TRUE(test::compilesToValidSpirv(text));
  EXPECT_TRUE(test::compilesToValidSpirv(text, unpacked()));
}

}  // namespace
}  // namespace vexa
