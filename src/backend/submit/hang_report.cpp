/*
 * Writes the log of a GPU hang and saves the driver's fault binary. reportHang runs once under the
 * tracker's lock: it logs the device faults, compares for each known queue the last region started
 * with the last one completed, and finally dumps the vendor data. Where the two differ,
 * logQueueHang finds the chains both regions belong to and dumpChain prints them with the suspect
 * range marked. The private helpers take no lock themselves and rely on the one reportHang holds.
 */
#include <iomanip>
#include <sstream>
#include <vector>

#include "backend/device/device.h"
#include "backend/submit/hang_tracker.h"
#include "util/env.h"
#include "util/file.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

// The precision is a power of two, and the true address lies somewhere in the aligned block of
// that size around the reported one. With 0x12345 and precision 0x1000, the mask clears the low
// twelve bits for 0x12000 and the OR sets them for 0x12fff. Precision 1 makes both ends equal, so
// a single address is printed.
std::string formatFaultAddress(const VkDeviceFaultAddressInfoKHR& address) {
  const uint64_t precision = address.addressPrecision;
  const uint64_t low = address.reportedAddress & (0 - precision);
  const uint64_t high = address.reportedAddress | (precision - 1);
  std::ostringstream text;
  text << std::hex << "0x" << low;
  if (high != low)
    text << " - 0x" << high;
  text << std::dec << " (type " << uint32_t(address.addressType) << ")";
  return text.str();
}

// With TESK_LOG_PATH set to "/tmp/logs" and an executable base name of "game", the result is
// "/tmp/logs/game_device_fault.bin". An empty variable adds no slash, which leaves a name relative
// to the working directory.
std::string faultDumpPath() {
  std::string path = env::getEnvVar("TESK_LOG_PATH");
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path + env::getExeBaseName() + "_device_fault.bin";
}

void VexaHangTracker::reportHang() {
  std::lock_guard lock(m_lock);
  if (m_reported)
    return;
  // Set before any work, so that a later call returns at once even if this report found nothing.
  m_reported = true;
  Logger::err("VEXA: Hang detected:");

  const VexaDeviceFeatures& features = m_device->features();
  if (features.khrDeviceFault.deviceFault)
    logDeviceFaults();

  const VexaDeviceFunctions& vk = *m_device->vkd();
  if (features.nvDeviceDiagnosticCheckpoints) {
    for (const VexaDeviceQueue& queue : m_queues) {
      uint32_t count = 0;
      // The first call only asks for the count; the second fills the array, whose elements need
      // their sType set beforehand.
      vk.vkGetQueueCheckpointDataNV(queue.queueHandle, &count, nullptr);
      VkCheckpointDataNV blank = {};
      blank.sType = VK_STRUCTURE_TYPE_CHECKPOINT_DATA_NV;
      std::vector<VkCheckpointDataNV> checkpoints(count, blank);
      vk.vkGetQueueCheckpointDataNV(queue.queueHandle, &count, checkpoints.data());
      // -1 stands for no region, so a queue without checkpoints compares equal and is skipped.
      int32_t started = -1, completed = -1;
      for (uint32_t i = 0; i < count && i < checkpoints.size(); i++) {
        // The checkpoint pointer is never dereferenced: it carries a ring index cast to a pointer,
        // and this cast undoes that.
        const int32_t marker = int32_t(reinterpret_cast<intptr_t>(checkpoints[i].pCheckpointMarker));
        if (checkpoints[i].stage == VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT)
          started = marker;
        else if (checkpoints[i].stage == VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT)
          completed = marker;
      }
      if (started != completed)
        logQueueHang(queue, started, completed);
    }
  } else if (features.amdBufferMarker) {
    for (const VexaDeviceQueue& queue : m_queues) {
      // The values come straight from the mapped marker buffer. The queue is already in m_queues,
      // so getMarkerSlice finds its slot and does not grow the vector this loop walks.
      const int32_t started = *getMarkerSlice(queue, false).cpu;
      const int32_t completed = *getMarkerSlice(queue, true).cpu;
      if (started != completed)
        logQueueHang(queue, started, completed);
    }
  } else {
    Logger::err("Cannot determine hang location.");
  }

  if (features.khrDeviceFault.deviceFaultVendorBinary)
    dumpFaultDebugInfo();
}

// Walks the links both ways from an entry to the ends of its chain. A negative index yields itself
// for both ends, which dumpChain then prints as nothing.
void VexaHangTracker::chainBounds(int32_t index, int32_t& first, int32_t& last) const {
  first = last = index;
  if (index < 0)
    return;
  while (m_ring[first].prev >= 0)
    first = m_ring[first].prev;
  while (m_ring[last].next >= 0)
    last = m_ring[last].next;
}

void VexaHangTracker::logQueueHang(const VexaDeviceQueue& queue, int32_t started, int32_t completed) {
  Logger::err(str::format("Queue family ", queue.queueFamily, ", index ", queue.queueIndex));
  int32_t completedFirst, completedLast, startedFirst, startedLast;
  chainBounds(completed, completedFirst, completedLast);
  chainBounds(started, startedFirst, startedLast);
  Logger::err(str::format("Last command completed: ", completed));
  Logger::err(str::format("Last command started:   ", started));
  // Entries of one chain share the same first entry, so different first entries mean that the two
  // regions lie in different chains. Each chain is then printed with only its own mark, -1
  // switching the other off.
  if (completedFirst != startedFirst) {
    dumpChain(completedFirst, completedLast, -1, completed);
    Logger::err("...");
    dumpChain(startedFirst, startedLast, started, -1);
  } else {
    dumpChain(startedFirst, startedLast, started, completed);
  }
}

// BEGIN is printed after the completed entry and END after the started one, so the suspects stand
// between them. With completed 5 and started 7 in the chain 4, 5, 6, 7, the marks enclose 6 and 7.
void VexaHangTracker::dumpChain(int32_t first, int32_t last, int32_t started, int32_t completed) const {
  for (int32_t index = first; index >= 0; index = m_ring[index].next) {
    std::ostringstream line;
    line << std::setw(6) << index << ": " << m_ring[index].name;
    Logger::err(line.str());
    if (index == completed)
      Logger::err("!!! Potential hang region BEGIN !!!");
    if (index == started)
      Logger::err("!!! Potential hang region END !!!");
    if (index == last)
      break;
  }
}

void VexaHangTracker::logDeviceFaults() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  uint32_t count = 0;
  VkResult result = vk.vkGetDeviceFaultReportsKHR(vk.device(), 0, &count, nullptr);
  // Vulkan's errors are negative. Positive codes such as VK_INCOMPLETE pass, and the loop below is
  // bounded by both the count and the array size.
  if (result < 0) {
    Logger::err(str::format("Failed to get device faults: ", result));
    return;
  }
  if (!count)
    return;
  VkDeviceFaultInfoKHR blank = {};
  blank.sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_KHR;
  std::vector<VkDeviceFaultInfoKHR> faults(count, blank);
  result = vk.vkGetDeviceFaultReportsKHR(vk.device(), 0, &count, faults.data());
  if (result < 0) {
    Logger::err(str::format("Failed to get device faults: ", result));
    return;
  }

  for (uint32_t i = 0; i < count && i < faults.size(); i++) {
    const VkDeviceFaultInfoKHR& fault = faults[i];
    // Relies on reports of one group being adjacent: group ids 3, 3, 4 print a heading before the
    // first and the third report.
    if (i == 0 || faults[i - 1].groupId != fault.groupId)
      Logger::err(str::format("Device fault ", fault.groupId, ":"));
    // strnlen bounds the read to the array even if the text fills it without a terminator.
    Logger::err(std::string(fault.description, strnlen(fault.description, sizeof(fault.description))));
    if (fault.flags & VK_DEVICE_FAULT_FLAG_MEMORY_ADDRESS_KHR)
      Logger::err("- Memory address: " + formatFaultAddress(fault.faultAddressInfo));
    if (fault.flags & VK_DEVICE_FAULT_FLAG_INSTRUCTION_ADDRESS_KHR)
      Logger::err("- Instruction address: " + formatFaultAddress(fault.instructionAddressInfo));
    if (fault.flags & VK_DEVICE_FAULT_FLAG_VENDOR_KHR) {
      const VkDeviceFaultVendorInfoKHR& vendor = fault.vendorInfo;
      Logger::err(str::format("- Error code: 0x", std::hex, vendor.vendorFaultCode, " (0x", vendor.vendorFaultData,
                              ")", std::dec));
      Logger::err("- Error info: " +
                  std::string(vendor.description, strnlen(vendor.description, sizeof(vendor.description))));
    }
  }
}

void VexaHangTracker::dumpFaultDebugInfo() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkDeviceFaultDebugInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_FAULT_DEBUG_INFO_KHR;
  // With no data pointer set, this call only obtains the size of the vendor binary; the second
  // call, with the pointer set, copies it.
  VkResult result = vk.vkGetDeviceFaultDebugInfoKHR(vk.device(), &info);
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Failed to get device fault debug info: ", result));
    return;
  }
  if (!info.vendorBinarySize) {
    Logger::err("No vendor binary present.");
    return;
  }
  std::vector<uint8_t> binary(info.vendorBinarySize);
  info.pVendorBinaryData = binary.data();
  result = vk.vkGetDeviceFaultDebugInfoKHR(vk.device(), &info);
  // Stricter than the fault reports: anything but VK_SUCCESS, VK_INCOMPLETE included, drops the
  // binary, so no truncated one is written.
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Failed to get device fault debug info: ", result));
    return;
  }

  const std::string path = faultDumpPath();
  util::File file(path, util::FileFlag::Write | util::FileFlag::Truncate);
  if (file.isOpen() && file.append(binary.size(), binary.data())) {
    Logger::err("Dumped device fault debug info to " + path);
  } else {
    Logger::err("Failed to open " + path);
  }
}

}  // namespace vexa
