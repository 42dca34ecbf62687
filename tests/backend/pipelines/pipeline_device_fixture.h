/*
 * Gives pipeline tests a spied device, two shaders and a log that must be free of errors at the
 * end. The constructor sets the environment, SetUp creates the device and shaders, and a test then
 * works through manager() and spy().
 */
#pragma once

// A device on lavapipe with the validation layer on, legacy descriptor
// sets and no pipeline libraries, and the two SPIR-V shaders of a plain
// coloured triangle.

#include <gtest/gtest.h>

#include <windows.h>

#include "backend/device/device_fixture.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/shaders/spirv_shader.h"
#include "pipeline_test_frag.h"
#include "pipeline_test_vert.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "triangle_state.h"
#include "worker_wait.h"

namespace vexa::test {

class PipelineDeviceTest : public testing::Test {
protected:
  // Derived fixtures pass another config, or null, to test other binding models.
  explicit PipelineDeviceTest(const char* config = "vexa.enableGraphicsPipelineLibrary=False;"
                                                   "vexa.enableDescriptorBuffer=False;vexa.enableDescriptorHeap=False")
      : m_debug("VEXA_DEBUG", "validation"), m_config("VEXA_CONFIG", config) {}

  void SetUp() override {
    m_device = createSpiedDevice(false);
    m_vs = shader(pipeline_test_vert, sizeof(pipeline_test_vert), "test vertex shader");
    m_fs = shader(pipeline_test_frag, sizeof(pipeline_test_frag), "test fragment shader");
  }

  // Validation messages arrive as errors too.
  void TearDown() override {
    if (!m_errorsExpected) {
      EXPECT_FALSE(m_log.contains("err:   ")) << m_log.text();
    }
  }

  static Rc<VexaShader> shader(const uint32_t* words, size_t bytes, const char* name) {
    VexaShaderCreateInfo info;
    info.debugName = name;
    // SPIR-V code is counted in 32-bit words, while sizeof gives bytes.
    return new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(bytes / 4u), words));
  }

  VexaDevice& device() { return *m_device.device; }
  DeviceFunctionSpy& spy() { return *m_device.spy; }
  VexaPipelineManager& manager() { return device().objects().pipelineManager; }

  VexaGraphicsShaders shaders() const {
    VexaGraphicsShaders result;
    result.vs = m_vs;
    result.fs = m_fs;
    return result;
  }

  static VexaGraphicsPipelineStateInfo triangleState() { return test::triangleState(); }

  // Set by tests that provoke errors, or TearDown would fail them.
  bool m_errorsExpected = false;
  // Declaration order matters: the log watch exists before the device and catches its startup
  // messages, and the shaders are released before the device goes.
  ScopedEnv m_debug;
  ScopedEnv m_config;
  LogWatch m_log;
  SpiedDevice m_device;
  Rc<VexaShader> m_vs;
  Rc<VexaShader> m_fs;
};

}  // namespace vexa::test
