// The sRGB encoding function evaluated on the driver: a generated compute
// shader encodes an f32x4 from push data and stores it into a buffer.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_resource_mapping.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_test_support.h"
#include "support/vulkan_compute_device.h"

namespace vexa {
namespace {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

using Vec4 = std::array<float, 4>;

// Each test gets its own pipeline, built in SetUp, so an encode call costs only one dispatch and
// the tests share no state.
class SrgbEncodeOnDriver : public test::VulkanComputeDevice {
protected:
  void SetUp() override {
    test::VulkanComputeDevice::SetUp();
    // A fatal failure inside the base SetUp only returns from that function. Without this check
    // the fixture would go on to build a pipeline after its own set-up has failed.
    if (HasFatalFailure())
      return;
    test::RecordingShaderSink sink;
    VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(0), "meta_cs_test_linear_to_srgb", sink);
    Builder builder;
    context.beginComputeShader(builder, 1, 1, 1);
    const Type f32x4(BasicType(ScalarType::F32, 4));
    const SsaDef dst = declareStructuredBufferUav(builder, 0, "dst", BasicType(ScalarType::F32, 4));
    const SsaDef value = context.loadPushData(builder, BasicType(ScalarType::F32, 4), 0, "value");
    const SsaDef function = context.emitLinearToSrgbFunction(builder, f32x4);
    const SsaDef encoded = builder.add(Op::FunctionCall(f32x4, function).addOperand(value));
    builder.add(Op(OpCode::BufferStore, Type()).addOperand(dst).addOperand(builder.makeConstantU32(0))
                    .addOperand(encoded).addOperand(uint64_t(16)));
    const std::vector<uint32_t> words = context.finish(builder);
    ASSERT_FALSE(words.empty()) << (sink.lines.empty() ? "" : sink.lines[0].text);
    m_pipeline = createComputePipeline(words, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sizeof(Vec4));
  }

  Vec4 encode(const Vec4& linear) {
    // The buffer starts as 16 zero bytes, the size of one Vec4, and the input travels as 16 bytes
    // of push data.
    const std::vector<uint8_t> bytes = dispatchOnBuffer(m_pipeline, std::vector<uint8_t>(16), &linear, 16, 1);
    Vec4 result;
    std::memcpy(result.data(), bytes.data(), sizeof(result));
    return result;
  }

  ComputePipeline m_pipeline;
};

TEST_F(SrgbEncodeOnDriver, EncodesColourAndPassesAlpha) {
  const Vec4 a = encode({0.0f, 0.0031308f, 0.5f, 0.25f});
  EXPECT_EQ(0.0f, a[0]);
  // 0.0031308 is the end of the linear branch: 0.0031308 * 12.92 = 0.04045. The 0.5 beside it
  // takes the power branch: 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354. Alpha must come back as 0.25;
  // encoded, it would be about 0.537.
  EXPECT_NEAR(0.04045f, a[1], 1e-6f);
  EXPECT_NEAR(0.7354f, a[2], 1e-4f);
  EXPECT_EQ(0.25f, a[3]);

  // 1.0 to within f32 rounding; negative values take the linear branch.
  const Vec4 b = encode({1.0f, -0.5f, 1.0f, -0.5f});
  EXPECT_NEAR(1.0f, b[0], 2e-7f);
  // -0.5 * 12.92 = -6.46. The power curve has no defined result for a negative base, so the linear
  // result has to be the one selected.
  EXPECT_NEAR(-6.46f, b[1], 1e-5f);
  EXPECT_EQ(-0.5f, b[3]);
}

TEST_F(SrgbEncodeOnDriver, TheLinearValuesOfTheSrgb8TableEncodeToTheirCodes) {
  uint32_t wrong = 0;
  // Three codes go into each dispatch, one per colour component. The last round starts at 255,
  // where the clamp turns 255, 256 and 257 into 255 three times.
  for (uint32_t code = 0; code < 256; code += 3) {
    Vec4 linear;
    for (uint32_t i = 0; i < 3; i++) {
      const double c = double(std::min(code + i, 255u)) / 255.0;
      // The decoding curve in double, rounded to float once: 10 / 255 = 0.0392 is divided by
      // 12.92, while 11 / 255 = 0.0431 already takes the power.
      linear[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    linear[3] = 1.0f;
    const Vec4 encoded = encode(linear);
    for (uint32_t i = 0; i < 3; i++) {
      const uint32_t expected = std::min(code + i, 255u);
      // wrong++ runs only on a mismatch, so the total covers all of them while only the first four
      // are printed.
      if (uint32_t(std::lround(encoded[i] * 255.0f)) != expected && wrong++ < 4)
        ADD_FAILURE() << "code " << expected << " encodes to " << encoded[i] * 255.0f;
    }
  }
  EXPECT_EQ(0u, wrong);
}

}  // namespace
}  // namespace vexa
