// The resolve shaders: a key matrix every stage of which spirv-val accepts,
// the names, and the shape of the generated IR (one function per aspect,
// placed ahead of the entry function, the unrolled sample loop).

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_resource_mapping.h"
#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_resolve_shaders.h"
#include "backend/memory/format_info.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "util/format.h"

namespace vexa {
namespace {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;

constexpr uint32_t None = VK_RESOLVE_MODE_NONE;
constexpr uint32_t Zero = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
constexpr uint32_t Avg = VK_RESOLVE_MODE_AVERAGE_BIT;
constexpr uint32_t Min = VK_RESOLVE_MODE_MIN_BIT;
constexpr uint32_t Max = VK_RESOLVE_MODE_MAX_BIT;

std::string describe(const VexaMetaResolvePipelineKey& key) {
  return str::format(key.viewType, " ", key.format, " x", key.samples, " mode ", key.mode, " stencil ",
                     key.stencilMode, " discard ", key.stencilByDiscard);
}

TEST(MetaResolveShaders, EveryKeyOfTheMatrixGivesValidStages) {
  struct FormatCase {
    VkFormat format;
    std::vector<uint32_t> modes;
    std::vector<uint32_t> stencilModes;
  };
  // Float, UNORM, sRGB, SINT, UINT colour; depth, stencil and both.
  const FormatCase formats[] = {
      {VK_FORMAT_R16G16B16A16_SFLOAT, {Zero, Avg, Min, Max}, {None}},
      {VK_FORMAT_R8G8B8A8_UNORM, {Zero, Avg, Min, Max}, {None}},
      {VK_FORMAT_R8G8_UNORM, {Avg}, {None}},
      {VK_FORMAT_B8G8R8A8_SRGB, {Avg, Max}, {None}},
      {VK_FORMAT_R32G32_SINT, {Zero, Avg, Min, Max}, {None}},
      {VK_FORMAT_R16_UINT, {Zero, Avg, Min, Max}, {None}},
      {VK_FORMAT_D16_UNORM, {Zero, Avg, Min, Max}, {None}},
      {VK_FORMAT_D32_SFLOAT, {Zero, Avg, Min, Max}, {None}},
      {VK_FORMAT_S8_UINT, {None}, {Zero, Avg, Min, Max}},
      {VK_FORMAT_D24_UNORM_S8_UINT, {None, Zero, Avg, Min, Max}, {None, Zero, Avg, Min, Max}},
      {VK_FORMAT_D32_SFLOAT_S8_UINT, {None, Avg, Max}, {None, Zero, Min}},
  };
  // Every mode of every format at 4 samples in 2D views; the first modes
  // of each format also in 2D arrays, and at 2 and 16 samples.
  uint32_t keys = 0;
  uint32_t expectedKeys = 0;
  for (const FormatCase& f : formats) {
    const uint32_t stencilKeys = f.stencilModes[0] ? 2 * f.stencilModes.size() : 2 * f.stencilModes.size() - 1;
    expectedKeys += f.modes.size() * stencilKeys + 3;
  }
  for (VkImageViewType viewType : {VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY}) {
    for (const FormatCase& f : formats) {
      for (uint32_t samples : {2u, 4u, 16u}) {
        for (uint32_t mode : f.modes) {
          for (uint32_t stencilMode : f.stencilModes) {
            for (uint32_t discard : {0u, 1u}) {
              if (discard && !stencilMode)
                continue;
              const bool firstModes = mode == f.modes[0] && stencilMode == f.stencilModes[0] && !discard;
              const bool array = viewType == VK_IMAGE_VIEW_TYPE_2D_ARRAY;
              if ((samples != 4 || array) && !firstModes)
                continue;
              if (samples != 4 && array)
                continue;
              const VexaMetaResolvePipelineKey key = {viewType, f.format, samples, mode, stencilMode, discard};
              test::RecordingShaderSink sink;
              const std::vector<uint32_t> vs = createResolveVertexShader(key, sink);
              const std::vector<uint32_t> ps = createResolvePixelShader(key, sink);
              ASSERT_FALSE(vs.empty() || ps.empty())
                  << describe(key) << (sink.lines.empty() ? "" : sink.lines[0].text);
              EXPECT_TRUE(irkit::test::passesSpirvVal(vs)) << describe(key);
              EXPECT_TRUE(irkit::test::passesSpirvVal(ps)) << describe(key);
              EXPECT_TRUE(sink.lines.empty()) << describe(key) << ": " << sink.lines[0].text;

              const std::set<uint32_t> builtIns = test::findDecorationValues(ps, uint32_t(spv::Decoration::BuiltIn));
              const bool depth = mode && (findFormatInfo(f.format)->aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT);
              EXPECT_EQ(depth, builtIns.count(uint32_t(spv::BuiltIn::FragDepth)) == 1) << describe(key);
              EXPECT_EQ(stencilMode && !discard, builtIns.count(uint32_t(spv::BuiltIn::FragStencilRefEXT)) == 1)
                  << describe(key);
              EXPECT_EQ(discard ? 1u : 0u,
                        irkit::test::findInstructions(ps, spv::Op::OpDemoteToHelperInvocation).size())
                  << describe(key);
              const bool layered = viewType == VK_IMAGE_VIEW_TYPE_2D_ARRAY;
              EXPECT_EQ(layered, test::findDecorationValues(vs, uint32_t(spv::Decoration::BuiltIn)).count(uint32_t(spv::BuiltIn::Layer)) == 1)
                  << describe(key);
              keys++;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(expectedKeys, keys);
}

TEST(MetaResolveShaders, NamesFollowTheKey) {
  struct Case {
    VexaMetaResolvePipelineKey key;
    const char* stage;
    const char* name;
  };
  const Case cases[] = {
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D24_UNORM_S8_UINT, 4, Avg, Zero, 0}, "ps",
       "meta_ps_resolve_2d_d24_unorm_s8_uint_x4_depth_avg_stencil_sz"},
      {{VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R8G8B8A8_UNORM, 8, Max, 0, 0}, "vs",
       "meta_vs_resolve_2d_array_r8g8b8a8_unorm_x8_color_max"},
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_S8_UINT, 2, 0, Min, 1}, "ps", "meta_ps_resolve_2d_s8_uint_x2_stencil_min"},
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT, 4, 0, 0, 0}, "ps", "meta_ps_resolve_2d_d32_sfloat_x4_depth_none"},
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R16_UINT, 4, 3, 0, 0}, "ps", "meta_ps_resolve_2d_r16_uint_x4_color_unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.name, getResolveShaderName(c.key, c.stage));
  const char* expected[] = {"none", "sz", "avg", "unknown", "min", "unknown", "unknown", "unknown", "max", "unknown"};
  for (uint32_t mode = 0; mode < 10; mode++)
    EXPECT_STREQ(expected[mode], getResolveModeName(mode)) << mode;
}

TEST(MetaResolveShaders, GeneratedShadersAreDumpedUnderTheirNames) {
  test::RecordingShaderSink sink(LogLevel::Info, "dump");
  const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D24_UNORM_S8_UINT, 4, Avg, Zero, 0};
  ASSERT_FALSE(createResolveVertexShader(key, sink).empty());
  ASSERT_FALSE(createResolvePixelShader(key, sink).empty());
  std::set<std::string> files;
  for (const auto& [path, bytes] : sink.files)
    files.insert(path);
  EXPECT_EQ((std::set<std::string>{"dump/meta_ps_resolve_2d_d24_unorm_s8_uint_x4_depth_avg_stencil_sz.spv",
                                   "dump/meta_vs_resolve_2d_d24_unorm_s8_uint_x4_depth_avg_stencil_sz.spv"}),
            files);
}

// A pixel entry point and the resolve functions emitted into it, before
// the finishing passes.
class ResolveFunctionProgram : public testing::Test {
protected:
  test::RecordingShaderSink sink;
  VexaBuiltInShaderBuilder context{VexaBuiltInResourceMapping(0), "meta_test", sink};
  Builder builder;
  SsaDef entry;
  SsaDef coord;
  SsaDef layer;

  void SetUp() override {
    entry = context.declareEntryPoint(builder, ShaderStage::Pixel);
    coord = context.loadPushData(builder, BasicType(ScalarType::U32, 2), 0, "coord");
    layer = context.loadPushData(builder, BasicType(ScalarType::U32), 16, "layer");
  }

  const Op& op(SsaDef def) const { return builder.getOp(def); }

  std::string nameOf(SsaDef def) const { return test::findDebugName(builder, def); }


  // The functions in code order, by name.
  std::vector<std::string> functions() const {
    std::vector<std::string> names;
    for (SsaDef d = builder.getCodeStart(); d; d = builder.getNextDef(d)) {
      if (op(d).getOpCode() == OpCode::Function)
        names.push_back(nameOf(d));
    }
    return names;
  }

  std::vector<SsaDef> opsOf(OpCode opCode) const {
    std::vector<SsaDef> defs;
    for (SsaDef d = builder.getFirstDef(); d; d = builder.getNextDef(d)) {
      if (op(d).getOpCode() == opCode)
        defs.push_back(d);
    }
    return defs;
  }

  uint32_t sampleIndex(SsaDef load) const { return uint32_t(op(op(load).getOperandDef(4)).getOperand(0).getValue()); }
};

TEST_F(ResolveFunctionProgram, TwoSamplesAverageAsHalfTheirSum) {
  const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 2, Avg, 0, 0};
  const SsaDef call = emitResolveFunction(key, builder, coord, SsaDef(), VK_IMAGE_ASPECT_COLOR_BIT, sink);
  EXPECT_EQ(std::vector<std::string>{}, test::validateProgram(builder)) << test::printProgram(builder);
  EXPECT_TRUE(sink.lines.empty());

  // A single "coord" parameter and a call of {f, coord}.
  const SsaDef function = op(call).getOperandDef(0);
  ASSERT_EQ(2u, op(call).getOperandCount());
  EXPECT_EQ(coord, op(call).getOperandDef(1));
  ASSERT_EQ(1u, op(function).getOperandCount());
  EXPECT_EQ("coord", nameOf(op(function).getOperandDef(0)));
  EXPECT_EQ((std::vector<std::string>{"resolve_color", "main"}), functions());

  const std::vector<SsaDef> loads = opsOf(OpCode::ImageLoad);
  ASSERT_EQ(2u, loads.size());
  EXPECT_EQ(SsaDef(), op(loads[0]).getOperandDef(2));
  const std::vector<SsaDef> muls = opsOf(OpCode::FMul);
  ASSERT_EQ(1u, muls.size());
  const Op& sum = op(op(muls[0]).getOperandDef(0));
  ASSERT_EQ(OpCode::FAdd, sum.getOpCode());
  EXPECT_EQ(1u, sampleIndex(sum.getOperandDef(0)));
  EXPECT_EQ(0u, sampleIndex(sum.getOperandDef(1)));
  const Op& half = op(op(muls[0]).getOperandDef(1));
  ASSERT_EQ(OpCode::Constant, half.getOpCode());
  EXPECT_EQ(BasicType(ScalarType::F32, 4), half.getType().getBaseType(0));
  for (uint32_t i = 0; i < 4; i++)
    EXPECT_EQ(0.5f, std::bit_cast<float>(uint32_t(half.getOperand(i).getValue()))) << i;

  // The generator goes on in the entry function, after the call.
  EXPECT_EQ(call, builder.getCursor());
}

TEST_F(ResolveFunctionProgram, DepthStencilFunctionsPrecedeTheEntryInReverseOrder) {
  const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D24_UNORM_S8_UINT, 4, Avg, Min, 0};
  const SsaDef depth = emitResolveFunction(key, builder, coord, layer, VK_IMAGE_ASPECT_DEPTH_BIT, sink);
  const SsaDef stencil = emitResolveFunction(key, builder, coord, layer, VK_IMAGE_ASPECT_STENCIL_BIT, sink);
  EXPECT_EQ(std::vector<std::string>{}, test::validateProgram(builder)) << test::printProgram(builder);
  EXPECT_EQ((std::vector<std::string>{"resolve_stencil", "resolve_depth", "main"}), functions());
  EXPECT_EQ(Type(ScalarType::F32), op(depth).getType());
  EXPECT_EQ(Type(ScalarType::U32), op(stencil).getType());
  // Arrayed sources pass the layer; the calls stand in generation order.
  ASSERT_EQ(3u, op(stencil).getOperandCount());
  EXPECT_EQ(layer, op(stencil).getOperandDef(2));
  EXPECT_EQ((std::vector<SsaDef>{depth, stencil}), opsOf(OpCode::FunctionCall));
  EXPECT_EQ(4u, opsOf(OpCode::UMin).size() + 1);
  // Four depth samples averaged, four stencil samples by minimum.
  EXPECT_EQ(8u, opsOf(OpCode::ImageLoad).size());
  for (SsaDef load : opsOf(OpCode::ImageLoad))
    EXPECT_NE(SsaDef(), op(load).getOperandDef(2));
}

TEST_F(ResolveFunctionProgram, IntegerTexelsAverageAsSampleZero) {
  // No float arithmetic on integer vectors: sample 0 is the result.
  struct Case {
    VkFormat format;
    VkImageAspectFlags aspect;
  };
  for (const Case& c : {Case{VK_FORMAT_R16_UINT, VK_IMAGE_ASPECT_COLOR_BIT},
                        Case{VK_FORMAT_R32G32_SINT, VK_IMAGE_ASPECT_COLOR_BIT},
                        Case{VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_STENCIL_BIT}}) {
    Builder fresh;
    builder = fresh;
    SetUp();
    const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D, c.format, 8, Avg, Avg, 0};
    emitResolveFunction(key, builder, coord, SsaDef(), c.aspect, sink);
    EXPECT_EQ(std::vector<std::string>{}, test::validateProgram(builder)) << c.format;
    EXPECT_EQ(1u, opsOf(OpCode::ImageLoad).size()) << c.format;
    EXPECT_TRUE(opsOf(OpCode::FAdd).empty() && opsOf(OpCode::FMul).empty()) << c.format;
  }
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(ResolveFunctionProgram, UnhandledModesLogOncePerFurtherSampleAndKeepSampleZero) {
  const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 4, 0, 0, 0};
  emitResolveFunction(key, builder, coord, SsaDef(), VK_IMAGE_ASPECT_COLOR_BIT, sink);
  const std::vector<std::string> expected(3, "VexaMetaResolveObjects: Unhandled resolve mode: 0");
  EXPECT_EQ(expected, sink.texts(LogLevel::Error));
  EXPECT_EQ(1u, opsOf(OpCode::ImageLoad).size());
}

TEST_F(ResolveFunctionProgram, MinimumAndMaximumFollowTheTexelType) {
  struct Case {
    VkFormat format;
    uint32_t mode;
    OpCode expected;
  };
  const Case cases[] = {
      {VK_FORMAT_R32G32_SINT, Max, OpCode::SMax}, {VK_FORMAT_R16_UINT, Max, OpCode::UMax},
      {VK_FORMAT_R8G8B8A8_UNORM, Max, OpCode::FMax}, {VK_FORMAT_R32G32_SINT, Min, OpCode::SMin},
      {VK_FORMAT_R16_UINT, Min, OpCode::UMin}, {VK_FORMAT_R8G8B8A8_UNORM, Min, OpCode::FMin},
  };
  for (const Case& c : cases) {
    Builder fresh;
    builder = fresh;
    SetUp();
    const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D, c.format, 4, c.mode, 0, 0};
    emitResolveFunction(key, builder, coord, SsaDef(), VK_IMAGE_ASPECT_COLOR_BIT, sink);
    EXPECT_EQ(3u, opsOf(c.expected).size()) << c.format;
    EXPECT_EQ(4u, opsOf(OpCode::ImageLoad).size()) << c.format;
  }
}

}  // namespace
}  // namespace vexa
