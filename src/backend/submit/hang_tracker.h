#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

class VexaBuffer;
class VexaDevice;
struct VexaDeviceQueue;

// One named command region of the ring. Regions of one command buffer are
// chained in the order they were opened.
struct VexaHangEntry {
  int32_t prev = -1;
  int32_t next = -1;
  char name[120] = {};
};

// Names the command regions of every recorded command buffer and, after a
// device loss or a GPU timeout, reports the regions that started on the GPU
// but never finished, with the driver's fault reports. The GPU tells where
// it is through checkpoints (NV) or buffer markers (AMD); without either the
// regions are named but the hang cannot be located. Only with the "hang"
// debug word does the tracker hold its ring and get called.
class VexaHangTracker {
public:
  static constexpr uint32_t RingSize = 1u << 18;

  explicit VexaHangTracker(VexaDevice* device);
  ~VexaHangTracker();

  VexaHangTracker(const VexaHangTracker&) = delete;
  VexaHangTracker& operator=(const VexaHangTracker&) = delete;

  // Opens a region after `previous` (-1: the buffer's first) and returns
  // its index, which the command buffer passes as `previous` next time.
  uint32_t beginRegion(const VexaDeviceQueue& queue, VkCommandBuffer buffer, int32_t previous, const char* name);
  void endRegion(const VexaDeviceQueue& queue, VkCommandBuffer buffer, int32_t last);
  // Only the first call of the device's life reports.
  void reportHang();

  // A copy of one ring entry, for diagnosis in tests.
  VexaHangEntry entry(uint32_t index);

private:
  struct MarkerSlice {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    int32_t* cpu = nullptr;
  };

  uint32_t allocEntry();
  uint32_t queueSlot(const VexaDeviceQueue& queue);
  MarkerSlice getMarkerSlice(const VexaDeviceQueue& queue, bool completed);
  void logQueueHang(const VexaDeviceQueue& queue, int32_t started, int32_t completed);
  void chainBounds(int32_t index, int32_t& first, int32_t& last) const;
  void dumpChain(int32_t first, int32_t last, int32_t started, int32_t completed) const;
  void logDeviceFaults();
  void dumpFaultDebugInfo();

  VexaDevice* m_device;
  bool m_reported = false;
  mutex m_lock;
  uint32_t m_cursor = 0;
  Rc<VexaBuffer> m_markerBuffer;
  std::vector<VexaDeviceQueue> m_queues;
  std::vector<VexaHangEntry> m_ring;
};

// "0xlow - 0xhigh (type t)", or "0xaddress (type t)" when the precision
// leaves a single address.
std::string formatFaultAddress(const VkDeviceFaultAddressInfoKHR& address);

// Where the vendor fault binary goes: TESK_LOG_PATH (with a '/' added when
// missing), the executable's base name and "_device_fault.bin".
std::string faultDumpPath();

}  // namespace vexa
