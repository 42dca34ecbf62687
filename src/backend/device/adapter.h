#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/device/device_capabilities.h"
#include "backend/device/device_statistics.h"
#include "backend/device/driver_version.h"
#include "backend/device/extension_provider.h"
#include "backend/device/kernel_adapter.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaInstance;
struct VexaBuiltInShaderCode;

// An adapter's identity and driver, as the filter, the instance's ordering
// and lookups, and the OpenVR provider need it.
struct VexaAdapterInfo {
  uint32_t vendorId;
  uint32_t deviceId;
  VkPhysicalDeviceType deviceType;
  char deviceName[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE];
  uint8_t deviceUUID[VK_UUID_SIZE];
  // Zero unless deviceLUIDValid.
  LUID deviceLUID;
  bool deviceLUIDValid;
  VkDriverId driverId;
  char driverName[VK_MAX_DRIVER_NAME_SIZE];
  char driverInfo[VK_MAX_DRIVER_INFO_SIZE];
  // As the driver packs it; decodeDriverVersion unpacks it.
  uint32_t driverVersion;
  // The largest device-local heap.
  uint64_t deviceMemory;
  // All heaps that are not device-local together.
  uint64_t sharedMemory;
};

inline constexpr uint32_t VexaMaxMemoryHeaps = VK_MAX_MEMORY_HEAPS;

struct VexaMemoryHeapInfo {
  struct Heap {
    VkMemoryHeapFlags heapFlags;
    uint64_t heapSize;
    uint64_t memoryBudget;
    uint64_t memoryUsed;
  };

  uint32_t heapCount;
  // Entries from heapCount on are zero.
  Heap heaps[VexaMaxMemoryHeaps];
};

struct VexaFormatFeatures {
  VkFormatFeatureFlags2 optimal;
  VkFormatFeatureFlags2 linear;
  VkFormatFeatureFlags2 buffer;
};

struct VexaImageFormatQuery {
  VkFormat format;
  VkImageType type;
  VkImageTiling tiling;
  VkImageUsageFlags usage;
  VkImageCreateFlags flags;
  // 0 for an image without external memory.
  VkExternalMemoryHandleTypeFlagBits handleType;
};

// All zero with valid false when the combination is not supported.
struct VexaImageFormatLimits {
  VkExtent3D maxExtent;
  uint32_t maxMipLevels;
  uint32_t maxArrayLayers;
  VkSampleCountFlags sampleCounts;
  uint64_t maxResourceSize;
  VkExternalMemoryFeatureFlags externalFeatures;
  bool valid;
};

// One queue a device uses. Family VK_QUEUE_FAMILY_IGNORED and a null handle
// when the device has no such queue. The family properties chain their own
// ownership-transfer record when the record had it chained.
struct VexaDeviceQueue {
  VkQueue queueHandle = VK_NULL_HANDLE;
  uint32_t queueFamily = VK_QUEUE_FAMILY_IGNORED;
  uint32_t queueIndex = 0;
  VexaQueueFamily familyProperties = {};

  VexaDeviceQueue() = default;
  VexaDeviceQueue(const VexaDeviceQueue& other);
  VexaDeviceQueue& operator=(const VexaDeviceQueue& other);
};

// Two or three of them may name the same family and queue.
struct VexaDeviceQueueSet {
  VexaDeviceQueue graphics;
  VexaDeviceQueue transfer;
  VexaDeviceQueue sparse;
};

// A Vulkan device another component created, to be wrapped without being
// owned.
struct VexaDeviceImportInfo {
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  uint32_t extensionCount = 0;
  const char* const* extensionNames = nullptr;
  // The feature chain the device was created with.
  const VkPhysicalDeviceFeatures2* features = nullptr;
  // Handed to the device unchanged, as its queue-lock callback.
  std::function<void(bool)> queueCallback;
};

class VexaAdapter;
class VexaDevice;

// What creating (or importing) a Vulkan device produced, for the VexaDevice
// that takes it over: the device inside its function table (an owned device
// is destroyed with the table's last reference), the capability record it
// was created from, whose blocks the device copies, and its queues.
struct VexaDeviceSetup {
  Rc<VexaAdapter> adapter;
  Rc<VexaDeviceFunctions> vkd;
  std::unique_ptr<VexaDeviceCapabilities> capabilities;
  VexaDeviceQueueSet queues;
  std::function<void(bool)> queueCallback;
  // How long the submission queue waits for one submission before it
  // calls the GPU hung; 0 leaves it to the device's type
  // (vexaGpuTimeoutNs). Only tests set it.
  uint64_t gpuTimeoutNs = 0;
  // Hint bits added to the driver's; only tests set them, to reach paths
  // that no hint of their driver opens.
  uint32_t testHints = 0;
  // Tests only: changes the features the device works with after the
  // Vulkan device was created with its own (paths no test driver reaches).
  std::function<void(VexaDeviceFeatures&)> adjustFeatures;
  // Tests only: the SPIR-V words every built-in compute pipeline is made
  // from in place of the record's (a driver lacking an extension the
  // shipped module declares).
  std::function<std::vector<uint32_t>(const VexaBuiltInShaderCode&)> adjustComputeShader;
  // Tests only: the clock the device times its blocking waits by. It is
  // read once a wait has found it must block and before it does, so a test
  // knows from that read that the waiter is committed to blocking.
  VexaDeviceStatistics::Clock waitClock = &perf_clock::now;
};

// One Vulkan physical device that the instance listed: its capability
// record, the kernel handle of the same GPU, per-heap counters of the memory
// the backend holds, and the creation of its logical device.
class VexaAdapter : public RcObject {
public:
  // instance owns the adapter and outlives it.
  VexaAdapter(VexaInstance* instance, VkPhysicalDevice handle);
  ~VexaAdapter();

  VexaAdapter(const VexaAdapter&) = delete;
  VexaAdapter& operator=(const VexaAdapter&) = delete;

  VkPhysicalDevice handle() const noexcept { return m_handle; }
  VexaInstance* instance() const noexcept { return m_instance; }
  const VexaDeviceCapabilities& capabilities() const noexcept { return *m_capabilities; }
  uint32_t kernelAdapter() const noexcept { return m_kernelAdapter.handle(); }

  Rc<VexaInstanceFunctions> instanceFunctions() const;

  VexaAdapterInfo getAdapterInfo() const;

  // True when the device meets the backend's minimum; otherwise reason gets
  // the first shortfall (at most 1023 characters).
  bool checkFeatureSupport(std::string& reason) const;

  // Adds signed deltas to the counters of a heap; heaps past the last are
  // ignored. Any thread may call it.
  void notifyMemoryStats(uint32_t heap, int64_t allocatedDelta, int64_t usedDelta);

  VexaMemoryHeapInfo getMemoryHeapInfo() const;

  bool isDriver(VkDriverId id) const;

  // The driver is id, at least minVersion and below maxVersion; a version
  // of 0 leaves that end open.
  bool isDriverInVersionRange(VkDriverId id, Version minVersion, Version maxVersion) const;

  // Every heap is device-local (true without heaps).
  bool isUnifiedMemoryArchitecture() const;

  VexaFormatFeatures getFormatFeatures(VkFormat format) const;

  VexaImageFormatLimits getImageFormatLimits(const VexaImageFormatQuery& query) const;

  // Device extensions that extension providers need on this adapter. Names
  // the device does not offer are left out with a warning: asking for one
  // would make device creation fail. Duplicates stay until a device is
  // created.
  void addExtraExtensions(const VexaExtensionList& extensions);

  // Creates the Vulkan device, once more in safe mode when that fails, and
  // the VexaDevice on it. Throws VexaError "Failed to initialize VEXA
  // device." when both attempts fail; an error of the device's services
  // passes through without a second attempt.
  Rc<VexaDevice> createDevice();

  // Wraps a device created elsewhere; the backend does not destroy it.
  Rc<VexaDevice> importDevice(const VexaDeviceImportInfo& info);

  // The Vulkan device alone, as createDevice and importDevice make it
  // before the VexaDevice takes it over.
  VexaDeviceSetup createDeviceSetup();
  VexaDeviceSetup importDeviceSetup(const VexaDeviceImportInfo& info);

private:
  struct HeapCounters {
    std::atomic<uint64_t> allocated = 0;
    std::atomic<uint64_t> used = 0;
  };

  std::optional<VexaDeviceSetup> tryCreateDevice(bool safeMode);

  std::unique_ptr<VexaDeviceCapabilities> makeCapabilities(const VkDeviceCreateInfo* importInfo, bool safeMode) const;

  VexaDeviceQueueSet getQueues(const VexaDeviceCapabilities& capabilities, const VexaDeviceFunctions& vkd) const;

  std::vector<std::string> listDeviceExtensions() const;

  VexaInstance* m_instance;
  VkPhysicalDevice m_handle;
  std::unique_ptr<VexaDeviceCapabilities> m_capabilities;
  VexaKernelAdapter m_kernelAdapter;
  VexaExtensionList m_extraExtensions;
  std::array<HeapCounters, VexaMaxMemoryHeaps> m_heapCounters;
};

}  // namespace vexa
