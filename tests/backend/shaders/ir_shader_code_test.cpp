/*
 * Compiles small textual IR shaders and checks the SPIR-V words and the metadata that come out,
 * without creating a Vulkan device. A shader is built from a text and a create info, asked for its
 * words with or without a linkage, and the words are then scanned for decorations, variables and
 * execution modes. The linkage carries what a pipeline knows beyond the shader itself, so many
 * tests ask one shader for code several times and change a linkage field in between. Two tests
 * skip code generation in part or in full and look directly at the options handed to the SPIR-V
 * builder.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/shaders/ir_shader.h"
#include "backend/shaders/ir_shader_spirv_options.h"
#include "ir_shader_support.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "util/error.h"

namespace vexa {
namespace {

using irkit::test::findInstructions;
using irkit::test::passesSpirvVal;

// The specialization constant feeds %uv, so its value reaches an output. Two tests build on this
// text: one searches for the exact characters "%ep 0 1.5" to change the constant's id, the other
// appends a semantic for %uv. Renaming either breaks them.
constexpr const char* Vertex = R"(
  %ep = EntryPoint void %main 2
  %in = DclInput f32x4 %ep 0 0
  %pos = DclOutputBuiltIn f32x4 %ep 0
  %uv = DclOutput f32x4 %ep 1 0
  %s0 = DclSpecConstant f32 %ep 0 1.5
  %main = Function void
  %v = InputLoad f32x4 %in null
  OutputStore void %pos null %v
  %x = CompositeExtract f32 %v %c0
  %y = FAdd f32 %x %s0
  %w = CompositeConstruct f32x4 %y %y %y %y
  OutputStore void %uv null %w
  FunctionEnd void
  %c0 = Constant u32 0
)";

// Input 1 matches the location that the vertex fixture writes, while input 2 has no counterpart
// there, so a linked compile also meets an input its producer does not supply. Four outputs are
// needed to show which ones dual-source blending drops.
constexpr const char* Pixel = R"(
  %ep = EntryPoint void %main 1
  %uv = DclInput f32x4 %ep 1 0 0
  %flat = DclInput f32x4 %ep 2 0 1
  %c0 = DclOutput f32x4 %ep 0 0
  %c1 = DclOutput f32x4 %ep 1 0
  %c2 = DclOutput f32x4 %ep 2 0
  %c3 = DclOutput f32x4 %ep 3 0
  %main = Function void
  %v = InputLoad f32x4 %uv null
  %f = InputLoad f32x4 %flat null
  OutputStore void %c0 null %v
  OutputStore void %c1 null %f
  OutputStore void %c2 null %v
  OutputStore void %c3 null %f
  FunctionEnd void
)";

constexpr const char* Compute = R"(
  %ep = EntryPoint void %main 32
  SetCsWorkgroupSize void %ep 8 1 1
  %main = Function void
  FunctionEnd void
)";

// Only vertex 0 is loaded, so the index stays in range when a linkage replaces the declared
// triangles with lines, which have two vertices.
constexpr const char* Geometry = R"(
  %ep = EntryPoint void %main 4
  SetGsInputPrimitive void %ep 3
  SetGsOutputPrimitive void %ep 3 1
  SetGsOutputVertices void %ep 3
  SetGsInstances void %ep 1
  %in = DclInputBuiltIn f32x4[3] %ep 0
  %pos = DclOutputBuiltIn f32x4 %ep 0 0
  %main = Function void
  %v = InputLoad f32x4 %in %i0
  OutputStore void %pos null %v
  EmitVertex void 0
  EmitPrimitive void 0
  FunctionEnd void
  %i0 = Constant u32 0
)";

// The entry point names two functions, one run for each control point and one for the patch.
// %per_point is an array of three to match the three output control points, while %per_patch is a
// single value.
constexpr const char* Hull = R"(
  %ep = EntryPoint void %cp %pc 8
  SetTessControlPoints void %ep 3 3
  SetTessDomain void %ep 3
  SetTessPrimitive void %ep 3 0 0
  %per_point = DclOutput f32x4[3] %ep 1 0
  %per_patch = DclOutput f32x4 %ep 2 0
  %cp = Function void
  FunctionEnd void
  %pc = Function void
  FunctionEnd void
)";

constexpr const char* Domain = R"(
  %ep = EntryPoint void %main 16
  SetTessDomain void %ep 3
  %coord = DclInputBuiltIn f32x3 %ep 12
  %pos = DclOutputBuiltIn f32x4 %ep 0
  %main = Function void
  %t = InputLoad f32x3 %coord null
  %x = CompositeExtract f32 %t %c0
  %p = CompositeConstruct f32x4 %x %x %x %x
  OutputStore void %pos null %p
  FunctionEnd void
  %c0 = Constant u32 0
)";

// The name matters beyond labelling: it prefixes the error message that the specialization
// constant test compares in full.
Rc<VexaIrShader> makeShader(const char* name, const char* text, VexaIrShaderCreateInfo info = {}) {
  return new VexaIrShader(info, new test::TextConverter(name, text));
}

// A null linkage asks for the code of a shader compiled on its own, outside a known pipeline.
std::vector<uint32_t> code(const Rc<VexaIrShader>& shader, const VexaShaderLinkage* linkage = nullptr) {
  return shader->getCode(nullptr, linkage).words();
}

// The (set, binding) decorations of the module's variables.
std::vector<std::pair<uint32_t, uint32_t>> descriptorSlots(const std::vector<uint32_t>& words) {
  // Set and binding arrive as separate OpDecorate instructions, so the map joins them by target
  // id. An id that carries just one of the two keeps 0 for the other half, and the list comes out
  // in id order.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> slots;
  for (const auto& d : findInstructions(words, spv::Op::OpDecorate)) {
    // Operand 0 is the target, operand 1 the decoration and operand 2 its value. Operand 2 is read
    // only after the decoration matches, because some, such as Flat, have no value and at(2) would
    // throw.
    if (d.operands.at(1) == uint32_t(spv::Decoration::DescriptorSet))
      slots[d.operands.at(0)].first = d.operands.at(2);
    if (d.operands.at(1) == uint32_t(spv::Decoration::Binding))
      slots[d.operands.at(0)].second = d.operands.at(2);
  }
  std::vector<std::pair<uint32_t, uint32_t>> list;
  for (const auto& [id, slot] : slots)
    list.push_back(slot);
  return list;
}

bool hasExecutionMode(const std::vector<uint32_t>& words, spv::ExecutionMode mode) {
  for (const auto& m : findInstructions(words, spv::Op::OpExecutionMode)) {
    // Operand 0 is the entry point's id; the mode itself is operand 1.
    if (m.operands.at(1) == uint32_t(mode))
      return true;
  }
  return false;
}

// Pixel outputs' locations, as decorated.
std::vector<uint32_t> outputLocations(const std::vector<uint32_t>& words) {
  // A Location decoration does not say whether its target is an input or an output, so the output
  // variables' ids are gathered first and the decorations filtered by them. In OpVariable, operand
  // 1 is the result id and operand 2 the storage class.
  std::vector<uint32_t> outputs;
  for (const auto& v : findInstructions(words, spv::Op::OpVariable)) {
    if (v.operands.at(2) == uint32_t(spv::StorageClass::Output))
      outputs.push_back(v.operands.at(1));
  }
  std::vector<uint32_t> locations;
  for (const auto& d : findInstructions(words, spv::Op::OpDecorate)) {
    if (d.operands.at(1) == uint32_t(spv::Decoration::Location) &&
        std::ranges::count(outputs, d.operands.at(0)))
      locations.push_back(d.operands.at(2));
  }
  // Sorting removes the dependence on declaration order but keeps duplicates, which the
  // dual-source test relies on to see location 0 twice.
  std::ranges::sort(locations);
  return locations;
}

// Fills in just the producer's stage and outputs. The other linkage fields keep their defaults
// until a test sets them.
VexaShaderLinkage linkageAfter(const Rc<VexaShader>& producer) {
  VexaShaderLinkage linkage;
  linkage.producerStage = producer->metadata().stage;
  linkage.producerOutputs = producer->metadata().outputs;
  return linkage;
}

TEST(IrShaderCode, EveryStageWithAndWithoutLinkagePassesSpirvVal) {
  const std::pair<const char*, const char*> fixtures[] = {
      {"vs", Vertex}, {"ps", Pixel}, {"cs", Compute}, {"gs", Geometry}, {"hs", Hull}, {"ds", Domain},
  };
  Rc<VexaIrShader> vertex = makeShader("vs_producer", Vertex);
  for (const auto& [name, text] : fixtures) {
    Rc<VexaIrShader> shader = makeShader(name, text);
    VexaShaderLinkage linkage = linkageAfter(vertex);
    // Matches the primitive the geometry fixture declares, so linking does not ask it for a
    // different one.
    linkage.inputPrimitive = 3;
    // The casts give both list elements one type; a bare nullptr beside a pointer would leave the
    // range's element type undeducible.
    for (const VexaShaderLinkage* l : {static_cast<const VexaShaderLinkage*>(nullptr), static_cast<const VexaShaderLinkage*>(&linkage)}) {
      const std::vector<uint32_t> words = code(shader, l);
      EXPECT_TRUE(passesSpirvVal(words)) << name << (l ? " linked" : "");
      // A second request with the same linkage must repeat the words exactly, so code generation
      // may not alter the shader's stored state in a way that shows.
      EXPECT_EQ(words, code(shader, l)) << name;
    }
  }
}

TEST(IrShaderCode, UnlinkedVertexSpecConstantsReadTheSpecDataBuffer) {
  Rc<VexaIrShader> shader = makeShader("vs", Vertex);
  // The pair is set 7, binding 0. The fixture declares no resource, so this slot comes from
  // lowering its specialization constant.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{7, 0}}), descriptorSlots(code(shader)));
  // The fixture's only constant has id 0, which gives bit 0 and thus the value 1.
  EXPECT_EQ(1u, shader->getShaderMetadata().specIdMask);
  const VexaShaderLinkage linkage = linkageAfter(makeShader("vs_producer", Vertex));
  EXPECT_TRUE(descriptorSlots(code(shader, &linkage)).empty());
}

// The specialization-data buffer holds the pipeline's twenty constants: a shader
// reading an id beyond them fails its unlinked code instead of compiling
// with the constant unread.
TEST(IrShaderCode, UnlinkedSpecConstantsBeyondThePipelinesTwentyAreRefused) {
  // Valid ids run from 0 to 19, so 19 is the last accepted and 20 the first refused. 33 is also
  // too large to be a bit position in a 32-bit word.
  const std::pair<const char*, bool> cases[] = {{"19", false}, {"20", true}, {"33", true}};
  for (const auto& [id, refused] : cases) {
    std::string text = Vertex;
    // The search text is nine characters long, hence the 9. For id 20 the declaration becomes "%ep
    // 20 1.5". If the fixture lost that text, find would return npos and replace would throw.
    text.replace(text.find("%ep 0 1.5"), 9, std::string("%ep ") + id + " 1.5");
    const std::string name = std::string("vs_spec") + id;
    Rc<VexaIrShader> shader = makeShader(name.c_str(), text.c_str());
    if (!refused) {
      EXPECT_TRUE(passesSpirvVal(code(shader))) << id;
      continue;
    }
    try {
      code(shader);
      // ADD_FAILURE lets the loop go on to the remaining ids, where FAIL would leave the test.
      ADD_FAILURE() << "specialization constant " << id << " lowered";
    } catch (const VexaError& e) {
      EXPECT_EQ(name + ": Failed to lower specialization constants", e.message());
    }
  }
}

TEST(IrShaderCode, DualSourceBlendingKeepsOnlyTheFirstTwoOutputs) {
  Rc<VexaIrShader> shader = makeShader("ps", Pixel);
  VexaShaderLinkage linkage = linkageAfter(makeShader("vs", Vertex));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), outputLocations(code(shader, &linkage)));
  linkage.dualSourceBlend = 1;
  const std::vector<uint32_t> words = code(shader, &linkage);
  EXPECT_TRUE(passesSpirvVal(words));
  // Both surviving outputs share location 0, as dual-source blending feeds two colours to one
  // target; locations 2 and 3 are gone.
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), outputLocations(words));
}

TEST(IrShaderCode, ZeroAndOneSwizzlesLeaveTheComponent) {
  Rc<VexaIrShader> shader = makeShader("ps", Pixel);
  VexaShaderLinkage identity = linkageAfter(makeShader("vs", Vertex));
  VexaShaderLinkage constants = identity;
  // Red asks for zero and green for one, while blue and alpha stay in place. Since constants leave
  // a component where it is, the words must equal those of the untouched linkage.
  constants.outputSwizzles[0] = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_IDENTITY,
                                 VK_COMPONENT_SWIZZLE_A};
  VexaShaderLinkage swapped = identity;
  swapped.outputSwizzles[0] = {VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_R,
                               VK_COMPONENT_SWIZZLE_A};
  EXPECT_EQ(code(shader, &identity), code(shader, &constants));
  // Exchanging red and blue has to change the code; otherwise the equality above would also hold
  // if swizzles were ignored.
  EXPECT_NE(code(shader, &identity), code(shader, &swapped));
  EXPECT_TRUE(passesSpirvVal(code(shader, &swapped)));
}

TEST(IrShaderCode, SampleRateShadingUnlessTheRasterIsSingleSampled) {
  VexaIrShaderCreateInfo info;
  info.flags = VexaIrFlagSampleRate;
  Rc<VexaIrShader> shader = makeShader("ps", Pixel, info);
  EXPECT_TRUE(shader->getShaderMetadata().flags.test(VexaShaderFlag::SampleShading));
  // True as soon as one variable or member is decorated Sample, whichever it is.
  const auto perSample = [](const std::vector<uint32_t>& words) {
    for (const auto& d : findInstructions(words, spv::Op::OpDecorate)) {
      if (d.operands.at(1) == uint32_t(spv::Decoration::Sample))
        return true;
    }
    return false;
  };
  EXPECT_TRUE(perSample(code(shader)));
  VexaShaderLinkage linkage = linkageAfter(makeShader("vs", Vertex));
  EXPECT_TRUE(perSample(code(shader, &linkage)));
  linkage.singleSampleRaster = 1;
  EXPECT_FALSE(perSample(code(shader, &linkage)));
  // The same text without the create-info flag has no Sample decoration, so the decorations above
  // stem from the flag and not from the shader.
  EXPECT_FALSE(perSample(code(makeShader("ps", Pixel))));
}

TEST(IrShaderCode, ATriangleListGeometryShaderUsedWithStripsReadsTrianglesAgain) {
  Rc<VexaIrShader> shader = makeShader("gs", Geometry);
  EXPECT_EQ(3u, shader->getShaderMetadata().inputPrimitive);
  VexaShaderLinkage list = linkageAfter(makeShader("vs", Vertex));
  // In these codes 3 is a triangle list, 4 a triangle strip and 1 lines. A geometry shader
  // receives whole triangles from either list or strip, so 3 and 4 must both give the Triangles
  // mode.
  list.inputPrimitive = 3;
  VexaShaderLinkage strip = list;
  strip.inputPrimitive = 4;
  VexaShaderLinkage lines = list;
  lines.inputPrimitive = 1;
  const std::vector<uint32_t> stripWords = code(shader, &strip);
  EXPECT_TRUE(hasExecutionMode(stripWords, spv::ExecutionMode::Triangles));
  EXPECT_TRUE(hasExecutionMode(code(shader, &list), spv::ExecutionMode::Triangles));
  const std::vector<uint32_t> lineWords = code(shader, &lines);
  EXPECT_TRUE(hasExecutionMode(lineWords, spv::ExecutionMode::InputLines));
  // The text declares a three-vertex input array but lines supply two, so this override gets its
  // own validity check.
  EXPECT_TRUE(passesSpirvVal(lineWords));
}

TEST(IrShaderCode, ComputeIsNeverLinkedAndTakesOnlyDualSourceBlend) {
  Rc<VexaIrShader> shader = makeShader("cs", Compute);
  VexaShaderLinkage linkage = linkageAfter(makeShader("vs", Vertex));
  // These fields, like the producer's outputs, describe links between graphics stages, so setting
  // them must leave the compute words unchanged.
  linkage.flatShading = 1;
  linkage.semanticIo = 1;
  EXPECT_EQ(code(shader), code(shader, &linkage));
  EXPECT_TRUE(makeIrSpirvOptions({}, &linkage).dualSourceBlending == false);
  linkage.dualSourceBlend = 1;
  EXPECT_TRUE(makeIrSpirvOptions({}, &linkage).dualSourceBlending);
  EXPECT_FALSE(makeIrSpirvOptions({}, nullptr).dualSourceBlending);
}

TEST(IrShaderCode, SpirvOptionsFollowTheCreateInfo) {
  VexaIrShaderCreateInfo info;
  info.maxUniformBufferSize = 65536;
  // Despite its general name, this value ends up as the maximum number of uniform buffers, checked
  // below as 12.
  info.spirvLimit = 12;
  info.spirvFlags = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 19) | (1u << 5) | (1u << 9);
  irkit::spirv::SpirvBuilder::Options o = makeIrSpirvOptions(info, nullptr);
  EXPECT_TRUE(o.includeDebugNames);
  EXPECT_TRUE(o.rawAccessChains);
  EXPECT_FALSE(o.floatControls2);  // the float-control group is off
  EXPECT_EQ((std::array<uint32_t, 3>{0, 0, 0}), o.roundingModeSupport);
  EXPECT_EQ((std::array<uint32_t, 3>{0, 0, 0}), o.denormModeSupport);
  EXPECT_EQ((std::array<bool, 3>{true, true, true}), o.signedZeroInfNanPreserveSupport);
  EXPECT_EQ(65536u, o.maxUniformBufferSize);
  EXPECT_EQ(12, o.maxUniformBufferCount);
  EXPECT_EQ(64.0f, o.tessFactorLimit);

  // The earlier bits stay set and three more join them, turning the rounding and denorm arrays
  // from all zero into mixed values. The elements differ, so a swapped order would show.
  info.spirvFlags |= (1u << 6) | (1u << 12) | (1u << 18);
  o = makeIrSpirvOptions(info, nullptr);
  EXPECT_TRUE(o.floatControls2);
  EXPECT_EQ((std::array<uint32_t, 3>{2, 3, 0}), o.roundingModeSupport);
  EXPECT_EQ((std::array<uint32_t, 3>{0, 1, 0}), o.denormModeSupport);

  // Assigned, not or-ed: bits 1 to 5 and 9 are now clear. Raw access chains therefore go off
  // again, although bit 6 stays set.
  info.spirvFlags = (1u << 6) | (1u << 12) | (1u << 18) | (1u << 8) | (1u << 7) | (1u << 10) | (1u << 11) |
                    (1u << 14) | (1u << 15) | (1u << 13) | (1u << 16) | (1u << 19);
  o = makeIrSpirvOptions(info, nullptr);
  EXPECT_FALSE(o.floatControls2);  // bit 3 clear
  EXPECT_EQ((std::array<uint32_t, 3>{1, 2, 3}), o.roundingModeSupport);
  EXPECT_EQ((std::array<uint32_t, 3>{3, 3, 3}), o.denormModeSupport);
  EXPECT_FALSE(o.rawAccessChains);
}

// The shader is built outside the try block, so the expected error has to come from requesting the
// code, not from construction.
TEST(IrShaderCode, ARenderTargetAboveSevenIsAVexaError) {
  Rc<VexaIrShader> shader = makeShader("ps_rt9", R"(
    %ep = EntryPoint void %main 1
    %c9 = DclOutput f32x4 %ep 9 0
    %main = Function void
    %k = Constant f32x4 1.0 1.0 1.0 1.0
    OutputStore void %c9 null %k
    FunctionEnd void
  )");
  const VexaShaderLinkage linkage = linkageAfter(makeShader("vs", Vertex));
  try {
    shader->getCode(nullptr, &linkage);
    FAIL() << "render target 9 lowered";
  } catch (const VexaError& e) {
    EXPECT_NE(std::string::npos, e.message().find("9")) << e.message();
  }
}

TEST(IrShaderCode, StreamOutputEntriesLowerTransformFeedback) {
  VexaIrShaderCreateInfo info;
  // The entry finds its output by semantic, so its name and index must match the line appended for
  // %uv. The mask 0xf takes four components of four bytes each, which gives the stride of 16.
  info.streamOutputs.push_back({"TEXCOORD", 0, 0xf, 0, 0, 0, 16});
  const std::string text = std::string(Vertex) + "Semantic void %uv 0 \"TEXCOORD\"\n";
  Rc<VexaIrShader> plain = makeShader("vs", text.c_str());
  Rc<VexaIrShader> xfb = makeShader("vs_xfb", text.c_str(), info);
  EXPECT_FALSE(plain->getShaderMetadata().flags.test(VexaShaderFlag::StreamOutput));
  EXPECT_TRUE(xfb->getShaderMetadata().flags.test(VexaShaderFlag::StreamOutput));
  EXPECT_EQ(16u, xfb->getShaderMetadata().streamOutStrides[0]);
  EXPECT_TRUE(passesSpirvVal(code(xfb)));
}

}  // namespace
}  // namespace vexa
