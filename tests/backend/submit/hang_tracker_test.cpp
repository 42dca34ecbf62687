/*
 * Tests the record of GPU work that is reported when the device hangs. Beginning a region stores
 * its name in a ring, linked to the region before it in the same command buffer, and marks the
 * place for the GPU with a checkpoint or a buffer marker. reportHang then reads the last started
 * and last completed region back, walks the chains around them, and adds device faults and the
 * vendor binary. The fake driver runs no commands, so a global script supplies what the GPU would
 * have left behind. create() clears that script and must therefore run before a test fills it in.
 */
#include "backend/submit/hang_tracker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backend/device/device_fixture.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/env.h"

namespace vexa {
namespace {

using test::createSpiedDevice;
using test::FakeVulkanDriver;
using test::LogWatch;
using test::ScopedEnv;
using test::SpiedDevice;

// What the scripted driver answers: checkpoints per queue, fault reports
// and the vendor binary. One device at a time uses it.
struct HangScript {
  std::vector<VkCheckpointDataNV> checkpoints;
  std::vector<VkDeviceFaultInfoKHR> faults;
  std::vector<uint8_t> vendorBinary;
  // Goes up with each checkpoint recorded, and stays at 0 while the tracker uses buffer markers.
  uint32_t checkpointsSet = 0;
  // Buffer marker writes as recorded, in order; the fake driver runs no
  // commands, so the test writes their values where the GPU would.
  struct MarkerWrite {
    VkPipelineStageFlagBits stage;
    VkBuffer buffer;
    VkDeviceSize offset;
    uint32_t marker;
  };
  std::vector<MarkerWrite> markerWrites;
};
// Global because the Vulkan entry points below are plain functions without room for a context
// pointer.
HangScript script;

void VKAPI_CALL writeBufferMarker(VkCommandBuffer, VkPipelineStageFlagBits stage, VkBuffer buffer,
                                  VkDeviceSize offset, uint32_t marker) {
  script.markerWrites.push_back({stage, buffer, offset, marker});
}

void VKAPI_CALL setCheckpoint(VkCommandBuffer, const void*) {
  script.checkpointsSet++;
}

void VKAPI_CALL getCheckpoints(VkQueue, uint32_t* count, VkCheckpointDataNV* data) {
  // Follows Vulkan's two-call pattern: without `data` the caller learns the count, with it
  // `*count` is the room available and becomes the number written.
  if (data) {
    *count = std::min<uint32_t>(*count, uint32_t(script.checkpoints.size()));
    for (uint32_t i = 0; i < *count; i++) {
      // Vulkan wants sType filled in by the caller, so it is checked before the scripted entry
      // overwrites it.
      EXPECT_EQ(VK_STRUCTURE_TYPE_CHECKPOINT_DATA_NV, data[i].sType);
      data[i] = script.checkpoints[i];
    }
  } else {
    *count = uint32_t(script.checkpoints.size());
  }
}

VkResult VKAPI_CALL getFaults(VkDevice, uint64_t, uint32_t* count, VkDeviceFaultInfoKHR* faults) {
  // The second call relies on getting back the count that the first one reported.
  if (faults) {
    for (uint32_t i = 0; i < *count; i++)
      faults[i] = script.faults[i];
  } else {
    *count = uint32_t(script.faults.size());
  }
  return VK_SUCCESS;
}

VkResult VKAPI_CALL getFaultDebugInfo(VkDevice, VkDeviceFaultDebugInfoKHR* info) {
  // The size is reported with or without a buffer. The caller asks for it first and passes a
  // buffer of that size in the next call.
  if (info->pVendorBinaryData)
    memcpy(info->pVendorBinaryData, script.vendorBinary.data(), script.vendorBinary.size());
  info->vendorBinarySize = uint32_t(script.vendorBinary.size());
  return VK_SUCCESS;
}

// The marker is the region's index carried in a pointer. It is never dereferenced.
VkCheckpointDataNV checkpoint(VkPipelineStageFlagBits stage, intptr_t marker) {
  VkCheckpointDataNV data = {};
  data.sType = VK_STRUCTURE_TYPE_CHECKPOINT_DATA_NV;
  data.stage = stage;
  data.pCheckpointMarker = reinterpret_cast<void*>(marker);
  return data;
}

// Address and vendor details are filled in for every fault. Only `flags` says which of them are
// valid, so the report has to respect it.
VkDeviceFaultInfoKHR fault(uint64_t group, const char* text, VkDeviceFaultFlagsKHR flags, uint64_t precision) {
  VkDeviceFaultInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_KHR;
  info.flags = flags;
  info.groupId = group;
  strcpy(info.description, text);
  info.faultAddressInfo = {VkDeviceFaultAddressTypeKHR(3), 0x1234, precision};
  info.vendorInfo.vendorFaultCode = 0xBAD;
  info.vendorInfo.vendorFaultData = 0x10;
  strcpy(info.vendorInfo.description, "vendor says");
  return info;
}

// Switches hang tracking on through the environment for the length of each test. The device is
// created inside the test body, after these variables are set.
class HangTrackerTest : public testing::Test {
protected:
  // A fake device with hang tracking on, checkpoints and device faults
  // answered by the script. With `markers` and without checkpoints the
  // GPU's place comes from AMD buffer markers.
  SpiedDevice create(bool checkpoints, bool markers = false) {
    // Drops whatever the previous test scripted or recorded.
    script = HangScript();
    return createSpiedDevice(true, [checkpoints, markers](VexaDeviceSetup& setup) {
      setup.vkd->vkCmdSetCheckpointNV = setCheckpoint;
      setup.vkd->vkGetQueueCheckpointDataNV = getCheckpoints;
      setup.vkd->vkCmdWriteBufferMarkerAMD = writeBufferMarker;
      setup.vkd->vkGetDeviceFaultReportsKHR = getFaults;
      setup.vkd->vkGetDeviceFaultDebugInfoKHR = getFaultDebugInfo;
      // These features choose the way the GPU's place is found. With both off, the tracker has no
      // means to locate a hang.
      setup.adjustFeatures = [checkpoints, markers](VexaDeviceFeatures& features) {
        features.nvDeviceDiagnosticCheckpoints = checkpoints;
        features.amdBufferMarker = markers;
        features.khrDeviceFault.deviceFault = VK_TRUE;
        features.khrDeviceFault.deviceFaultVendorBinary = VK_TRUE;
      };
    });
  }

  FakeVulkanDriver driver;
  ScopedEnv debug{"VEXA_DEBUG", "hang"};
  ScopedEnv config{"VEXA_CONFIG", nullptr};
};

TEST_F(HangTrackerTest, RingWrapsIntoItsFirstEntryAndCutsTheChainThere) {
  SpiedDevice d = create(true);
  VexaHangTracker& tracker = d.device->hangTracker();
  const VexaDeviceQueue& queue = d.device->queues().graphics;
  EXPECT_EQ(0u, tracker.beginRegion(queue, VK_NULL_HANDLE, -1, "first"));
  EXPECT_EQ(1u, tracker.beginRegion(queue, VK_NULL_HANDLE, 0, "second"));
  // -1 starts a chain, as for "first"; passing 0 links this region behind entry 0.
  EXPECT_EQ(0, tracker.entry(1).prev);
  uint32_t last = 1;
  for (uint32_t i = 2; i < VexaHangTracker::RingSize; i++)
    last = tracker.beginRegion(queue, VK_NULL_HANDLE, -1, "filler");
  // The ring is now exactly full: the indices 0 to 262,143 are in use and none has been reused.
  EXPECT_EQ(VexaHangTracker::RingSize - 1, last);

  // Region 262,145 continues the newest chain in entry 0.
  EXPECT_EQ(0u, tracker.beginRegion(queue, VK_NULL_HANDLE, int32_t(last), "wrapped"));
  // "second" used to point back to entry 0, which now holds "wrapped". Without the cut, walking
  // back from it would run into a region recorded much later.
  EXPECT_EQ(-1, tracker.entry(1).prev) << "the old chain still reaches into the reused entry";
  // The newest chain crosses the end of the ring: the last entry leads to entry 0, and entry 0
  // leads back to it.
  EXPECT_EQ(int32_t(last), tracker.entry(0).prev);
  EXPECT_EQ(-1, tracker.entry(0).next);
  EXPECT_EQ(0, tracker.entry(last).next);
  EXPECT_STREQ("wrapped", tracker.entry(0).name);
  // One checkpoint for each region begun, the reused entry included.
  EXPECT_EQ(VexaHangTracker::RingSize + 1, script.checkpointsSet);
}

TEST_F(HangTrackerTest, LongNamesKeepTheirFirst119Characters) {
  SpiedDevice d = create(true);
  // With its terminating null the kept name takes 120 characters, so the 200 given here must be
  // cut and still end properly.
  const std::string name(200, 'n');
  const uint32_t index = d.device->hangTracker().beginRegion(d.device->queues().graphics, VK_NULL_HANDLE, -1,
                                                             name.c_str());
  EXPECT_EQ(name.substr(0, 119), d.device->hangTracker().entry(index).name);
}

// The report of the lines after the queue's heading, without their prefix.
std::vector<std::string> queueReport(const LogWatch& log) {
  std::vector<std::string> report;
  bool inside = false;
  for (const std::string& line : log.lines()) {
    // Stays true once the heading was seen, so everything logged after it belongs to the report,
    // down to the vendor binary line.
    inside = inside || line.find("Queue family ") != std::string::npos;
    // Cuts the level prefix, such as "err:   " or "warn:  ", both seven characters long.
    if (inside)
      report.push_back(line.substr(7));
  }
  return report;
}

// Two command buffers of three regions each, both ended: regions 0 to 2
// and 3 to 5.
void recordTwoBuffers(VexaHangTracker& tracker, const VexaDeviceQueue& queue) {
  for (const std::vector<const char*>& names :
       {std::vector<const char*>{"Draw (3, 1)", "Copy", "Clear"}, {"Dispatch (1, 2, 3)", "Blit", "Resolve"}}) {
    // Each command buffer starts its own chain, so region 3 does not link back to region 2.
    int32_t previous = -1;
    for (const char* name : names)
      previous = int32_t(tracker.beginRegion(queue, VK_NULL_HANDLE, previous, name));
    // Beginning a region also completes the one before it. The last region has no successor, so it
    // is completed here.
    tracker.endRegion(queue, VK_NULL_HANDLE, previous);
  }
}

// Started and completed in different command buffers: the completed
// chain, "...", the started chain, with the hang between the marks.
TEST_F(HangTrackerTest, ReportNamesTheRegionsBetweenCompletedAndStartedOnce) {
  SpiedDevice d = create(true);
  VexaHangTracker& tracker = d.device->hangTracker();
  const VexaDeviceQueue& queue = d.device->queues().graphics;
  recordTwoBuffers(tracker, queue);

  // Two markers per stage: bottom of pipe has 0 and 1, top of pipe 2 and 4. Region 1 is the last
  // completed and 4 the last started, so the hang lies somewhere in 2 to 4.
  script.checkpoints = {checkpoint(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0),
                        checkpoint(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 2),
                        checkpoint(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 1),
                        checkpoint(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 4)};
  LogWatch log;
  tracker.reportHang();
  // The second call must add nothing: the comparison below would otherwise see the report twice.
  tracker.reportHang();

  const std::vector<std::string> expected = {
      "Queue family " + std::to_string(queue.queueFamily) + ", index " + std::to_string(queue.queueIndex),
      "Last command completed: 1",
      "Last command started:   4",
      "     0: Draw (3, 1)",
      "     1: Copy",
      "!!! Potential hang region BEGIN !!!",
      "     2: Clear",
      "...",
      "     3: Dispatch (1, 2, 3)",
      "     4: Blit",
      "!!! Potential hang region END !!!",
      "     5: Resolve",
      "No vendor binary present.",
  };
  EXPECT_EQ(expected, queueReport(log));
  EXPECT_EQ(1u, log.count("VEXA: Hang detected:"));
}

// With buffer markers the GPU writes each region's index to the queue's
// "started" marker as the region begins and to its "completed" marker once
// the region is done. A GPU that ran every write of the first command
// buffer, and of the second up to the start of "Blit", hung in "Blit".
TEST_F(HangTrackerTest, BufferMarkersLocateTheHang) {
  SpiedDevice d = create(false, true);
  VexaHangTracker& tracker = d.device->hangTracker();
  const VexaDeviceQueue& queue = d.device->queues().graphics;
  recordTwoBuffers(tracker, queue);
  // Per buffer: started 0; completed 0, started 1; completed 1, started 2;
  // completed 2 at the end.
  ASSERT_EQ(12u, script.markerWrites.size());

  // The first buffer accounts for six writes. Three more follow: started 3, completed 3, started
  // 4.
  const size_t ran = 9;
  for (size_t i = 0; i < ran; i++) {
    const HangScript::MarkerWrite& write = script.markerWrites[i];
    // Later writes land on the same two markers, so what remains is completed 3 and started 4.
    uint8_t* bytes = driver.bufferBytes(write.buffer, write.offset);
    ASSERT_NE(nullptr, bytes) << "a marker outside mapped memory";
    memcpy(bytes, &write.marker, sizeof(write.marker));
  }
  EXPECT_EQ(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, script.markerWrites[ran - 1].stage);
  EXPECT_EQ(4u, script.markerWrites[ran - 1].marker);
  LogWatch log;
  tracker.reportHang();

  // Both regions lie in the same chain this time, so there is no "..." and nothing from the first
  // command buffer appears.
  const std::vector<std::string> expected = {
      "Queue family " + std::to_string(queue.queueFamily) + ", index " + std::to_string(queue.queueIndex),
      "Last command completed: 3",
      "Last command started:   4",
      "     3: Dispatch (1, 2, 3)",
      "!!! Potential hang region BEGIN !!!",
      "     4: Blit",
      "!!! Potential hang region END !!!",
      "     5: Resolve",
      "No vendor binary present.",
  };
  EXPECT_EQ(expected, queueReport(log));
  EXPECT_EQ(0u, log.count("Cannot determine hang location."));
  EXPECT_EQ(0u, script.checkpointsSet);
}

TEST_F(HangTrackerTest, DeviceFaultsAreGroupedAndTheirAddressesShownAsRanges) {
  // Neither checkpoints nor markers are available, so the faults are reported although the hang
  // cannot be located.
  SpiedDevice d = create(false);
  const VkDeviceFaultFlagsKHR all =
      VK_DEVICE_FAULT_FLAG_MEMORY_ADDRESS_KHR | VK_DEVICE_FAULT_FLAG_VENDOR_KHR;
  // A precision of 4096 turns 0x1234 into the range 0x1000 to 0x1fff, while a precision of 1
  // leaves the single address. The last fault has no flags, so only its text may appear.
  script.faults = {fault(7, "page fault", all, 4096), fault(7, "second", VK_DEVICE_FAULT_FLAG_MEMORY_ADDRESS_KHR, 1),
                   fault(9, "other", 0, 1)};
  const std::string path = faultDumpPath();
  // Removes a dump left by an earlier run, so that finding no file below proves this report wrote
  // none.
  _wremove(str::tows(path.c_str()).c_str());
  LogWatch log;
  d.device->hangTracker().reportHang();

  // A count of 1 for "Device fault 7:" shows that its two faults share one heading.
  for (const char* line : {"Device fault 7:", "page fault", "- Memory address: 0x1000 - 0x1fff (type 3)",
                           "- Error code: 0xbad (0x10)", "- Error info: vendor says", "second",
                           "- Memory address: 0x1234 (type 3)", "Device fault 9:", "other",
                           "Cannot determine hang location.", "No vendor binary present."})
    EXPECT_EQ(1u, log.count(line)) << line;
  std::ifstream file(str::tows(path.c_str()).c_str());
  EXPECT_FALSE(file.is_open()) << "a dump without a vendor binary";
}

TEST_F(HangTrackerTest, VendorBinaryIsDumpedBesideTheLogAsIs) {
  SpiedDevice d = create(false);
  // The 0 would cut the data short if it were treated as a string, and text mode on Windows would
  // put another 0x0D before the 0x0A.
  script.vendorBinary = {0, 1, 2, 0xFF, 0x0D, 0x0A, 7};
  LogWatch log;
  d.device->hangTracker().reportHang();

  const std::string path = faultDumpPath();
  EXPECT_EQ(1u, log.count("Dumped device fault debug info to " + path));
  std::ifstream file(str::tows(path.c_str()).c_str(), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(script.vendorBinary, bytes);
  // Windows does not remove a file that is still open here, so it is closed first.
  file.close();
  _wremove(str::tows(path.c_str()).c_str());
}

TEST(HangTrackerPathTest, LogFolderWithOrWithoutSlashIsOnePath) {
  std::string withSlash, withoutSlash;
  {
    ScopedEnv path("TESK_LOG_PATH", "C:/logs/");
    withSlash = faultDumpPath();
  }
  {
    ScopedEnv path("TESK_LOG_PATH", "C:/logs");
    withoutSlash = faultDumpPath();
  }
  EXPECT_EQ("C:/logs/" + env::getExeBaseName() + "_device_fault.bin", withSlash);
  EXPECT_EQ(withSlash, withoutSlash);
  // Without a folder the dump gets a bare file name, relative to the current directory.
  ScopedEnv unset("TESK_LOG_PATH", nullptr);
  EXPECT_EQ(env::getExeBaseName() + "_device_fault.bin", faultDumpPath());
}

TEST(HangTrackerOffTest, WithoutTheHangWordThereIsNoRing) {
  FakeVulkanDriver driver;
  // Stands outside the fixture, which would set the variable to "hang".
  ScopedEnv debug("VEXA_DEBUG", nullptr);
  SpiedDevice d = createSpiedDevice(true);
  // The ring is not even allocated, so its first entry is already out of range. A command list
  // made by this device gets no tracker either.
  EXPECT_THROW(d.device->hangTracker().entry(0), std::out_of_range);
  Rc<VexaCommandList> list = d.device->createCommandList();
  EXPECT_FALSE(list->hasHangTracker());
}

}  // namespace
}  // namespace vexa
