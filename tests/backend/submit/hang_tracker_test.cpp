#include "backend/submit/hang_tracker.h"

#include <gtest/gtest.h>

#include "backend/device/device_fixture.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

using test::createSpiedDevice;
using test::FakeVulkanDriver;
using test::LogWatch;
using test::ScopedEnv;
using test::SpiedDevice;

// Hang diagnosis is not built: asking for it is said once per process,
// command lists still name their regions, and nothing is recorded.
TEST(HangTrackerTest, HangWordIsAnsweredOnceAndRecordsNothing) {
  FakeVulkanDriver driver;
  ScopedEnv debug("VEXA_DEBUG", "hang");
  ScopedEnv config("VEXA_CONFIG", nullptr);
  LogWatch log;
  for (int i = 0; i < 2; i++) {
    SpiedDevice d = createSpiedDevice(true);
    Rc<VexaCommandList> list = d.device->createCommandList();
    list->beginRecording(1);
    ASSERT_TRUE(list->hasHangTracker());
    list->addHangMarker3(VexaCmdBuffer::Upload, "Dispatch", 1, 2, 3);
    EXPECT_EQ(-1, list->hangRegion(VexaCmdBuffer::Upload));
    list->finalizeSubmission();
  }
  EXPECT_EQ(1u, log.count("VexaHangTracker: Hang diagnosis is not built yet"));
}

}  // namespace
}  // namespace vexa
