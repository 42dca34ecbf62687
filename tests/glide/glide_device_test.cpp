// The Glide device on lavapipe with the validation layer on, as grGlideInit
// builds it: what its recorded commands leave in the context, read on
// "vexa-cs" itself between chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backend/context/context.h"
#include "glide/glide_device.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

// Drives a real GlideDevice through its recording calls, then compares the state they leave in the
// context with values computed on the test's side. Each device test creates its own device in its
// body, so no recorded state carries over from one test to the next. Results are read through
// OnContext, which queues the reader behind the earlier commands and waits for it.
class GlideDeviceTest : public testing::Test {
protected:
  GlideDeviceTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override { ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH"; }

  // The device is a local of the test body and is already destroyed here, so errors logged during
  // its destruction fail the test too.
  void TearDown() override {
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  // Runs fn on "vexa-cs" after everything recorded so far.
  template <typename Fn>
  static void OnContext(GlideDevice& device, Fn&& fn) {
    // Holding fn by reference, along with whatever fn itself captures, is valid only because the
    // synchronisation below waits until the command has run. An ASSERT_ inside fn would leave just
    // the lambda, not the test.
    device.Record([&fn](VexaContext* context) { fn(*context); });
    device.SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
  }

  static std::string StageBytes(const VexaContext& context, uint32_t stages, size_t size) {
    const auto* words = reinterpret_cast<const char*>(context.bound().stagePushData.words);
    // The words are viewed as chars first, so the offset counts bytes. A stages value of 0 selects
    // the shared block, the fragment bit the pixel block.
    return std::string(words + VexaStagePushData::offsetOf(stages), size);
  }

  template <typename Block>
  static std::string Bytes(const Block& block) {
    // Takes the whole object representation, so any padding in a block is compared as well.
    return std::string(reinterpret_cast<const char*>(&block), sizeof(block));
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
};

TEST_F(GlideDeviceTest, ConstructionBindsTheShadersAndTheBiasRepresentation) {
  GlideDevice device(GLIDEAPI::Glide2x);
  // Computed from this device's own features, so the expectation holds whichever representations
  // the driver supports.
  const std::array<uint32_t, 2> bias =
      GlideChooseDepthBiasRepresentation(device.Device()->features().extDepthBiasControl);
  EXPECT_EQ(bias, device.DepthBiasRepresentation());

  OnContext(device, [&](VexaContext& context) {
    EXPECT_NE(nullptr, context.commandList());
    EXPECT_EQ(device.Shaders().vertexShader, context.bound().shaders.vs);
    EXPECT_EQ(device.Shaders().fragmentShader, context.bound().shaders.fs);
    EXPECT_EQ(bias[0], uint32_t(context.boundState().depthBiasRepresentation.representation));
    EXPECT_EQ(bias[1], context.boundState().depthBiasRepresentation.exact);
    EXPECT_FALSE(context.boundState().graphicsState.om.logicOpEnable());
  });
}

TEST(GlideDepthBiasRepresentation, PrefersFloatThenForcedUnorm) {
  struct Case {
    VkBool32 control, exact, leastForceUnorm, floatRepresentation;
    std::array<uint32_t, 2> expected;
  };
  constexpr uint32_t kFormat = VK_DEPTH_BIAS_REPRESENTATION_LEAST_REPRESENTABLE_VALUE_FORMAT_EXT;
  constexpr uint32_t kUnorm = VK_DEPTH_BIAS_REPRESENTATION_LEAST_REPRESENTABLE_VALUE_FORCE_UNORM_EXT;
  constexpr uint32_t kFloat = VK_DEPTH_BIAS_REPRESENTATION_FLOAT_EXT;
  // Without control the other features count for nothing: the first row has them all on and still
  // expects zeros. With control, float wins over forced UNORM, which wins over the format default,
  // and the second value follows depthBiasExact.
  const Case cases[] = {
      {VK_FALSE, VK_TRUE, VK_TRUE, VK_TRUE, {0, 0}},     {VK_TRUE, VK_FALSE, VK_FALSE, VK_FALSE, {kFormat, 0}},
      {VK_TRUE, VK_TRUE, VK_TRUE, VK_FALSE, {kUnorm, 1}}, {VK_TRUE, VK_TRUE, VK_TRUE, VK_TRUE, {kFloat, 1}},
  };
  for (const Case& c : cases) {
    VkPhysicalDeviceDepthBiasControlFeaturesEXT features = {};
    features.depthBiasControl = c.control;
    features.depthBiasExact = c.exact;
    features.leastRepresentableValueForceUnormRepresentation = c.leastForceUnorm;
    features.floatRepresentation = c.floatRepresentation;
    EXPECT_EQ(c.expected, GlideChooseDepthBiasRepresentation(features)) << c.control << c.leastForceUnorm;
  }
}

TEST_F(GlideDeviceTest, PushDataReachesTheContextOnlyWhenDirty) {
  GlideDevice device(GLIDEAPI::Glide2x);
  GlideStateMachine& state = device.StateMachine();
  state.SetColorMask(1, 1);
  state.SetAlphaControlsITRGBLighting(1);
  state.SetViewport(8, 16, 320, 200);
  device.UpdatePushData();

  const GlideSharedPushData shared = GlideBuildSharedPushData(GLIDEAPI::Glide2x, state.State(), false);
  const GlideFfpsPushData ffps = GlideBuildFfpsPushData(state.State(), GlideFfpsPushData{});
  // Guards the comparison below: the setters must have changed the blocks, or default contents
  // could match by accident.
  ASSERT_EQ(7u, ffps.flags);
  ASSERT_EQ(320u, shared.viewport.extent[0]);
  // The dirty bits are cleared on the calling thread by UpdatePushData itself, so no
  // synchronisation is needed before this check.
  EXPECT_EQ(0u, state.Dirty() & (GlideDirtyFlag::SharedPushData | GlideDirtyFlag::FfpsPushData));
  OnContext(device, [&](VexaContext& context) {
    EXPECT_EQ(Bytes(shared), StageBytes(context, 0, sizeof(shared)));
    EXPECT_EQ(Bytes(ffps), StageBytes(context, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(ffps)));
    // Overwritten here, so a block recorded again without a change shows.
    const GlideSharedPushData zeros = {};
    context.pushData(0, sizeof(zeros), &zeros);
  });

  device.UpdatePushData();
  OnContext(device, [&](VexaContext& context) {
    EXPECT_EQ(Bytes(GlideSharedPushData{}), StageBytes(context, 0, sizeof(shared)));
  });

  // A block handed over directly goes to the context unconditionally.
  device.UpdatePushDataBlock(shared);
  // The context held zeros until now, so these bytes can only come from the direct call.
  OnContext(device, [&](VexaContext& context) { EXPECT_EQ(Bytes(shared), StageBytes(context, 0, sizeof(shared))); });
}

TEST_F(GlideDeviceTest, SharedPixelStreamBindsItsRangesInTheContext) {
  GlideDevice device(GLIDEAPI::Glide2x);
  GlideDevice::ConstantBuffer& stream = device.ConstantBuffers(2);
  // lavapipe is no discrete GPU, and copies into device-local memory wait
  // for the context's buffer upload.
  EXPECT_FALSE(stream.DeviceLocal());
  auto* first = static_cast<uint8_t*>(stream.Alloc(332));
  auto* second = static_cast<uint8_t*>(stream.Alloc(332));
  ASSERT_NE(nullptr, first);
  // Allocations are padded: 332 bytes round up to 384, which is 6 * 64.
  EXPECT_EQ(first + 384, second);
  std::memset(second, 0x5A, 332);

  OnContext(device, [&](VexaContext& context) {
    const VexaBufferSlice& slot = context.bound().uniformBufferSlots[2];
    EXPECT_EQ(stream.GpuBuffer(), slot.buffer);
    // The slot describes the latest Alloc, starting where the first one's padded range ends, and
    // its length is the padded 384 rather than the 332 requested.
    EXPECT_EQ(384u, slot.offset);
    EXPECT_EQ(384u, slot.length);
    // Index 331 is the last requested byte, at 384 + 331 = 715 in the buffer, so the range bound
    // is the memory the caller wrote.
    EXPECT_EQ(0x5A, static_cast<const uint8_t*>(slot.buffer->mapAddress())[slot.offset + 331]);
  });
}

}  // namespace
}  // namespace vexa
