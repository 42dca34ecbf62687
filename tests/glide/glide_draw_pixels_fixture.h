#pragma once

// The Glide device on lavapipe with the validation layer on, failing a test
// on any error or validation line of the log, and its draws into render
// targets of the test's own.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "glide/glide_device.h"
#include "glide/glide_log.h"
#include "glide_draw_targets.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/env.h"

namespace vexa::test {

class GlideDrawTest : public testing::Test {
protected:
  GlideDrawTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    GlideResetOnceFlags();
    m_device = std::make_unique<GlideDevice>(GLIDEAPI::Glide2x);
    test::enterGlide2xLayout(m_device->StateMachine());
  }

  void TearDown() override {
    if (m_device)
      m_device->SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
    m_device.reset();
    for (const std::string& line : m_log.lines()) {
      if (!m_expectedError.empty() && line.find(m_expectedError) != std::string::npos)
        continue;
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
      EXPECT_EQ(std::string::npos, line.find("VUID")) << line;
    }
  }

  GlideDevice& device() { return *m_device; }
  GlideStateMachine& state() { return m_device->StateMachine(); }

  // Commands a call records, flush commands left out.
  template <typename Fn>
  uint64_t CommandsOf(Fn&& fn) {
    const uint64_t commands = device().RecordedCommands();
    const uint64_t flushes = device().Stream().SubmissionCount();
    fn();
    return device().RecordedCommands() - commands - (device().Stream().SubmissionCount() - flushes);
  }

  void Triangle(const Glide2xVertex (&v)[3]) { device().DrawTriangle(&v[0], &v[1], &v[2]); }

  // Copies the context's flags into `flags` once the draws recorded so far
  // have run.
  void NoteContextFlags(VexaContextFlags& flags) {
    device().Record([&flags](VexaContext* context) { flags = context->flags(); });
  }

  bool LibrariesInUse() const { return m_device->Device()->canUseGraphicsPipelineLibrary(); }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
  std::unique_ptr<GlideDevice> m_device;
  // The one error line a test provokes on purpose.
  std::string m_expectedError;
};

// The screen of a 640x480 window as the draws see it, with the colour of a
// texel split into its bytes.
class GlideDrawPixelsTest : public GlideDrawTest {
protected:
  void SetUp() override {
    GlideDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    // Each run of the binding-model matrix names the path it configured: a
    // configuration that failed to apply would draw on the default path
    // and pass.
    const std::string expected = env::getEnvVar("TESK_EXPECTED_PATH");
    if (!expected.empty()) {
      ASSERT_EQ(expected, PathTaken());
    }
    m_targets = std::make_unique<test::GlideDrawTargets>(device(), kWidth, kHeight);
    device().BindRenderTargets(m_targets->color(), m_targets->depth());
  }

  void TearDown() override {
    m_targets.reset();
    GlideDrawTest::TearDown();
  }

  // The binding model and pipeline kind of the device, as the matrix names
  // them: "buffer", "legacy" or "heap", then "libraries" or "complete".
  std::string PathTaken() const {
    const VexaBindingModel model = m_device->Device()->bindingModel();
    const char* models[] = {"legacy", "buffer", "heap"};
    return std::string(models[size_t(model)]) + (LibrariesInUse() ? " libraries" : " complete");
  }

  static std::array<int, 3> Rgb(const std::vector<uint32_t>& texels, uint32_t x, uint32_t y) {
    const uint32_t texel = texels[y * kWidth + x];
    return {int(texel & 0xFF), int((texel >> 8) & 0xFF), int((texel >> 16) & 0xFF)};
  }

  static constexpr uint32_t kWidth = 640;
  static constexpr uint32_t kHeight = 480;
  static constexpr GrColor_t kBackground = 0x00204080;  // ARGB
  static constexpr std::array<int, 3> kBackgroundRgb = {0x20, 0x40, 0x80};
  std::unique_ptr<test::GlideDrawTargets> m_targets;
};

}  // namespace vexa::test
