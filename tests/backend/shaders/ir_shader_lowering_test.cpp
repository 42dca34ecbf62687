/*
 * Lowers small shader programs written as IR text and checks the metadata, the binding layout and
 * the IR that come out. Each test builds its text with program() and passes it to lower(), which
 * parses it, runs the lowering on the parsed builder and returns the results in a Lowered, so no
 * parsed program is shared between tests. Input the lowering can't handle shows up in two ways
 * here: as a VexaError, or as a logged error with None left in the metadata.
 */
#include <gtest/gtest.h>

#include "backend/shaders/ir_shader_lowering.h"
#include "ir_shader_support.h"
#include "irkit/ir_text.h"
#include "util/error.h"

namespace vexa {
namespace {

using irkit::test::normalizeIr;
using irkit::test::parseIr;
using irkit::test::printIr;

// Expected where an IR stage or topology has no Vulkan counterpart, and where a shader declares no
// topology.
constexpr uint32_t None = 0x7fffffff;

// A program of one stage with the given declarations and an empty body.
std::string program(uint32_t irStage, const std::string& declarations) {
  return "%ep = EntryPoint void %main " + std::to_string(irStage) + "\n" + declarations +
         "\n%main = Function void\nFunctionEnd void\n";
}

// before and after print the same builder on either side of the run, so comparing them shows
// whether the lowering touched the IR.
struct Lowered {
  VexaShaderMetadata metadata;
  VexaBindingLayout layout;
  std::string before;
  std::string after;
};

Lowered lower(const std::string& text, const VexaIrShaderCreateInfo& info = {}) {
  irkit::test::IrProgram ir = parseIr(text);
  test::TextConverter converter("lowered", text);
  VexaShaderMetadata metadata = makeEmptyIrMetadata();
  // The sample rate request becomes SampleShading here, in the metadata the lowering starts from.
  if (info.flags & VexaIrFlagSampleRate)
    metadata.flags.set(VexaShaderFlag::SampleShading);
  Lowered result;
  // Has to be printed before run(), which edits the builder in place.
  result.before = normalizeIr(printIr(ir.builder));
  VexaIrShaderLowering lowering(ir.builder, converter, info, metadata);
  lowering.run();
  result.metadata = lowering.metadata();
  result.layout = lowering.bindingLayout();
  result.after = normalizeIr(printIr(ir.builder));
  return result;
}

TEST(IrShaderLowering, AShaderWithoutResourcesKeepsItsIrAndBindsNothing) {
  const Lowered l = lower(program(2, "%in = DclInput f32x4 %ep 0 0\n%pos = DclOutputBuiltIn f32x4 %ep 0"));
  EXPECT_EQ(VexaStageVertex, l.metadata.stage);
  EXPECT_EQ(VexaStageVertex, l.layout.getStageMask());
  EXPECT_TRUE(l.layout.getBindings().empty());
  EXPECT_EQ(0u, l.layout.getPushDataMask());
  EXPECT_EQ(l.before, l.after);
  EXPECT_TRUE(l.metadata.flags.test(VexaShaderFlag::WritesPosition));
  EXPECT_EQ(None, l.metadata.inputPrimitive);
  EXPECT_EQ(None, l.metadata.outputPrimitive);
}

TEST(IrShaderLowering, EntryPointStagesMapToVulkanStages) {
  // IR and Vulkan number the stages differently: pixel is 1 in IR but 0x10 in Vulkan, vertex is 2
  // but 0x1. The value 3 joins two stage bits and 64 names no stage, so both give None.
  const std::pair<uint32_t, uint32_t> stages[] = {{1, 0x10}, {2, 0x1}, {4, 0x8}, {8, 0x2},
                                                  {16, 0x4}, {32, 0x20}, {3, None}, {64, None}};
  for (const auto& [ir, vulkan] : stages)
    EXPECT_EQ(vulkan, lower(program(ir, "")).metadata.stage) << ir;
}

#ifndef _WIN32  // reads the host build's log seam
TEST(IrShaderLowering, TopologiesOfGeometryAndTessellationShaders) {
  const Lowered gs = lower(program(4, "SetGsInputPrimitive void %ep 3\nSetGsOutputPrimitive void %ep 1 1"));
  EXPECT_EQ(3u, gs.metadata.inputPrimitive);
  EXPECT_EQ(1u, gs.metadata.outputPrimitive);

  // Starts capturing after the geometry shader above, so the single line expected below can come
  // from the quads alone.
  test::LogCapture log;
  const Lowered quads = lower(program(4, "SetGsInputPrimitive void %ep 5"));
  EXPECT_EQ(None, quads.metadata.inputPrimitive);
  ASSERT_EQ(1u, log.lines.size());
  EXPECT_EQ(std::make_pair(LogLevel::Error, std::string("Unhandled input topology: Quads")), log.lines[0]);

  // The domain that IR numbers 5 comes out as topology 3, a Vulkan triangle list.
  const Lowered domain = lower(program(16, "SetTessDomain void %ep 5"));
  EXPECT_EQ(3u, domain.metadata.outputPrimitive);
  EXPECT_FALSE(domain.metadata.flags.test(VexaShaderFlag::PointMode));
  const Lowered points = lower(program(16, "SetTessDomain void %ep 5\nSetTessPrimitive void %ep 0 0 1"));
  EXPECT_TRUE(points.metadata.flags.test(VexaShaderFlag::PointMode));
}
#endif

TEST(IrShaderLowering, SampleInterpolationSetsSampleShadingInPixelShadersOnly) {
  // The last operand, 4, asks for interpolation per sample. The vertex input below has no such
  // operand, and the last pixel input has 0.
  const std::string sampled = "%in = DclInput f32x4 %ep 1 0 4";
  EXPECT_TRUE(lower(program(1, sampled)).metadata.flags.test(VexaShaderFlag::SampleShading));
  EXPECT_FALSE(lower(program(2, "%in = DclInput f32x4 %ep 1 0")).metadata.flags.test(VexaShaderFlag::SampleShading));
  EXPECT_FALSE(lower(program(1, "%in = DclInput f32x4 %ep 1 0 0")).metadata.flags.test(VexaShaderFlag::SampleShading));
}

TEST(IrShaderLowering, FlatInputsOnlyWhereAsked) {
  const std::string input = "%in = DclInput f32x4 %ep 3 0 1";
  VexaIrShaderCreateInfo flat;
  // Bit 3 matches the input at location 3. The mask 0x4 further down means location 2, which the
  // shader doesn't declare, so nothing is left of it.
  flat.flatInputMask = 0x8;
  EXPECT_EQ(0x8u, lower(program(1, input), flat).metadata.flatInputMask);
  flat.flatInputMask = 0x4;
  EXPECT_EQ(0u, lower(program(1, input), flat).metadata.flatInputMask);
}

TEST(IrShaderLowering, SpecConstantsAndStreamOutput) {
  // The constant's id picks the bit: id 5 gives 0x20.
  EXPECT_EQ(1u << 5, lower(program(2, "%s = DclSpecConstant u32 %ep 5 0")).metadata.specIdMask);

  const Lowered xfb = lower(program(4, "DclXfb void %ep 1 32"));
  EXPECT_TRUE(xfb.metadata.flags.test(VexaShaderFlag::StreamOutput));
  EXPECT_EQ(32u, xfb.metadata.streamOutStrides[1]);
  EXPECT_EQ(0u, xfb.metadata.streamOutStrides[0]);

  try {
    // Buffer 4 has to throw, and the message must end its text with the rejected index somewhere
    // after a colon. FAIL() returns from the test without throwing a VexaError.
    lower(program(4, "DclXfb void %ep 4 32"));
    FAIL() << "stream 4 lowered";
  } catch (const VexaError& e) {
    EXPECT_NE(std::string::npos, e.message().find(": 4")) << e.message();
  }
}

TEST(IrShaderLowering, PixelInputListsBuiltInsAndComponents) {
  const Lowered l = lower(program(1, R"(
    %coord = DclInputBuiltIn f32x4 %ep 0 0
    %count = DclInputBuiltIn u32 %ep 15
    %uv = DclInput f32x2 %ep 4 2 0
  )"));
  // Three inputs are declared but two are listed: %count leaves no record.
  ASSERT_EQ(2u, l.metadata.inputs.size());
  const VexaShaderIoVar* fragCoord = nullptr;
  const VexaShaderIoVar* uv = nullptr;
  for (const VexaShaderIoVar& var : l.metadata.inputs)
    (var.isBuiltIn() ? fragCoord : uv) = &var;
  ASSERT_TRUE(fragCoord && uv);
  // This 15 is the SPIR-V number of FragCoord, which IR numbers 0. It isn't the IR number 15 of
  // %count, as the four components checked next confirm.
  EXPECT_EQ(15, fragCoord->builtIn);
  EXPECT_EQ(4u, fragCoord->componentCount);
  EXPECT_EQ(4u, uv->location);
  EXPECT_EQ(2u, uv->component);
  EXPECT_EQ(2u, uv->componentCount);
}

TEST(IrShaderLowering, SemanticsOnlyWithTheSemanticFlag) {
  const std::string text = program(2, "%out = DclOutput f32x4 %ep 1 0\nSemantic void %out 2 \"TEXCOORD\"");
  // The same text is lowered twice, so the semantic name can depend on nothing but the flag.
  const Lowered plain = lower(text);
  ASSERT_EQ(1u, plain.metadata.outputs.size());
  EXPECT_EQ("", plain.metadata.outputs[0].semanticName);
  EXPECT_FALSE(plain.metadata.flags.test(VexaShaderFlag::SemanticIo));

  VexaIrShaderCreateInfo info;
  info.flags = VexaIrFlagSemanticIo;
  const Lowered named = lower(text, info);
  ASSERT_EQ(1u, named.metadata.outputs.size());
  EXPECT_EQ("TEXCOORD", named.metadata.outputs[0].semanticName);
  EXPECT_EQ(2u, named.metadata.outputs[0].semanticIndex);
  EXPECT_TRUE(named.metadata.flags.test(VexaShaderFlag::SemanticIo));
}

}  // namespace
}  // namespace vexa
