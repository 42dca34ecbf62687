/*
 * Drives a context through event signals and kernel launches, and judges the outcome from spied
 * driver calls, the recorded commands, the event's status and the log. Both error tests repeat the
 * refused call and read the log count only after a flush, so they show that the message appears
 * once, not once per call.
 */
#include <gtest/gtest.h>

#include "context_fixture.h"

namespace vexa {
namespace {

class ContextGpuEventTest : public test::ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A fatal assertion in the base set-up returns only from that function, so without this check
    // the spy would be used on a fixture that is only half built.
    if (HasFatalFailure())
      return;
    spy().wrap<&VexaDeviceFunctions::vkCmdSetEvent2>();
    spy().wrap<&VexaDeviceFunctions::vkCreateEvent>();
  }
};

TEST_F(ContextGpuEventTest, ASignalledEventIsSetOnceTheWorkBeforeItIsDone) {
  Rc<VexaEvent> event = new VexaEvent(deviceRef());
  EXPECT_EQ(VexaEventStatus::Invalid, event->test());
  context().signalGpuEvent(event);
  context().signalGpuEvent(event);
  EXPECT_EQ(2u, spy().calls<&VexaDeviceFunctions::vkCmdSetEvent2>());
  // The first pooled event is still held by the list, so the second is new.
  EXPECT_EQ(2u, spy().calls<&VexaDeviceFunctions::vkCreateEvent>());
  flush();
  EXPECT_EQ(VexaEventStatus::Signaled, event->test());
}

// The driver refusing events costs the client its signal, not the
// rendering of everything after it.
TEST_F(ContextGpuEventTest, AnEventThatCannotBeCreatedIsSkippedWithOneLine) {
  expectErrors("Skipping an event signal");
  // Armed before the first signal, so no event made earlier can be reused and both signals below
  // meet the failure.
  spy().fail<&VexaDeviceFunctions::vkCreateEvent>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  Rc<VexaEvent> event = new VexaEvent(deviceRef());
  context().signalGpuEvent(event);
  context().signalGpuEvent(event);
  EXPECT_EQ(0u, spy().calls<&VexaDeviceFunctions::vkCmdSetEvent2>());
  EXPECT_EQ(VexaEventStatus::Invalid, event->test());
  flush();
  EXPECT_EQ(1u, m_log.count("Skipping an event signal"));
}

TEST_F(ContextGpuEventTest, AKernelLaunchWithoutItsExtensionRecordsNothing) {
  if (device().features().nvxBinaryImport)
    GTEST_SKIP() << "the device offers kernel launches";
  expectErrors("Kernel launches need VK_NVX_binary_import");
  Rc<VexaBuffer> buffer = makeBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VexaBuffer* buffers[] = {buffer.ptr()};
  VkCuLaunchInfoNVX launch = {};
  launch.sType = VK_STRUCTURE_TYPE_CU_LAUNCH_INFO_NVX;
  // Drops what making the buffer may have recorded, so that an empty recorder speaks for the
  // launches alone.
  recorder().clear();
  context().launchCuKernel(launch, 1, buffers, 0, nullptr);
  context().launchCuKernel(launch, 1, buffers, 0, nullptr);
  EXPECT_TRUE(recorder().commands().empty()) << recorder().summary();
  flush();
  EXPECT_EQ(1u, m_log.count("Kernel launches need VK_NVX_binary_import"));
}

}  // namespace
}  // namespace vexa
