#pragma once

// A command context on lavapipe under Wine with the validation layer on, in
// the legacy binding model, its vkCmd* calls logged by a CommandRecorder.
// The context has a list to record into from SetUp on.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "backend/context/context.h"
#include "submit_fixture.h"
#include "support/command_recorder.h"

namespace vexa::test {

class ContextTest : public LavapipeSubmitTest {
protected:
  ContextTest() { m_options = "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False"; }

  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    if (HasFatalFailure())
      return;
    m_recorder = std::make_unique<CommandRecorder>(spy().functions(), [this](VkCommandBuffer cmd) {
      if (!m_context || !m_context->commandList())
        return -1;
      for (uint32_t kind = 0; kind < VexaCmdBufferCount; kind++) {
        if (m_context->commandList()->currentCmdBuffer(VexaCmdBuffer(kind)) == cmd)
          return int32_t(kind);
      }
      return -1;
    });
    m_context = new VexaContext(deviceRef());
    m_context->beginRecording(device().createCommandList());
  }

  void TearDown() override {
    if (m_context) {
      flush();
      m_context = nullptr;
    }
    if (m_device.device)
      device().waitForIdle();
    m_recorder.reset();
    LavapipeSubmitTest::TearDown();
  }

  VexaContext& context() { return *m_context; }
  CommandRecorder& recorder() { return *m_recorder; }

  // Submits what was recorded and waits until the GPU has run it.
  void flush() {
    VexaSubmitStatus status;
    status.result = VK_NOT_READY;
    m_context->flushCommandList(nullptr, &status);
    ASSERT_EQ(VK_SUCCESS, device().waitForSubmission(&status));
    m_context->fence()->wait(m_context->sequence() - 1);
  }

  std::unique_ptr<CommandRecorder> m_recorder;
  Rc<VexaContext> m_context;
};

}  // namespace vexa::test
