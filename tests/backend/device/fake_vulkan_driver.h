#pragma once

// A Vulkan driver made of canned answers, for tests of the instance, the
// adapters and the capability records without a GPU. Its resolver goes where
// the system takes a host-supplied vkGetInstanceProcAddr (the instance's
// import seam, or a VexaVulkanLibrary built from it):
//
//   test::FakeVulkanDriver driver;                  // one usable device
//   driver.devices[0].setDriver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, nvidiaVersion(595, 84, 0));
//   Rc<VexaVulkanLibrary> library = new VexaVulkanLibrary(driver.getInstanceProcAddr());
//
// The driver answers like a real one: feature and property chains are filled
// per structure type, only for the structures it has answers for; list
// queries follow the two-call form with VK_INCOMPLETE; vkCreateDevice refuses
// extensions the device does not list and features it does not support. It
// records what the code under test created. One driver exists at a time;
// it is not thread-safe.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace vexa::test {

// Packed driver versions as the drivers encode them.
constexpr uint32_t nvidiaVersion(uint32_t major, uint32_t minor, uint32_t patch) {
  return (major << 22) | (minor << 14) | (patch << 6);
}

constexpr uint32_t intelWindowsVersion(uint32_t major, uint32_t minor) {
  return (major << 14) | minor;
}

constexpr uint32_t mesaVersion(uint32_t major, uint32_t minor, uint32_t patch) {
  return VK_MAKE_VERSION(major, minor, patch);
}

// A zeroed Vulkan structure of any type, with its sType set.
struct TypedStructure {
  VkStructureType sType;

  template <typename T>
  operator T() const {
    T value = {};
    value.sType = sType;
    return value;
  }
};

inline TypedStructure typed(VkStructureType sType) {
  return {sType};
}

// One physical device. The default is a usable discrete Vulkan 1.3 device on
// RADV: every feature and extension the backend requires, one graphics,
// compute and transfer family with one queue, and a device-local and a host
// heap. Tests change what they need.
struct FakePhysicalDevice {
  FakePhysicalDevice();

  // A device that reports nothing beyond its core properties.
  static FakePhysicalDevice bare();

  void setName(const char* name);
  void setDriver(VkDriverId id, uint32_t packedVersion, const char* name = "fake driver");
  void setUuid(uint8_t firstByte);

  void addExtension(const char* name, uint32_t specVersion = 1);
  void removeExtension(const char* name);
  bool hasExtension(const char* name) const;

  // The answer for an extension's feature or property structure: a query
  // that chains a structure of this type gets these values (its own sType
  // and pNext stay). Structures without an answer are left untouched, as a
  // driver leaves those of extensions it does not know.
  template <typename T>
  T& structure(VkStructureType sType) {
    StoredStructure& storage = structures[sType];
    if (storage.words.empty()) {
      storage.words.assign((sizeof(T) + 7) / 8, 0);
      storage.size = sizeof(T);
      reinterpret_cast<VkBaseOutStructure*>(storage.words.data())->sType = sType;
    }
    return *reinterpret_cast<T*>(storage.words.data());
  }

  // Adds the extension and switches on every feature of its structure.
  template <typename T>
  T& addFeatureExtension(const char* name, VkStructureType sType, uint32_t specVersion = 1) {
    addExtension(name, specVersion);
    T& features = structure<T>(sType);
    auto* words = reinterpret_cast<VkBool32*>(reinterpret_cast<char*>(&features) + sizeof(VkBaseOutStructure));
    for (size_t i = 0; i < (sizeof(T) - sizeof(VkBaseOutStructure)) / sizeof(VkBool32); i++)
      words[i] = VK_TRUE;
    return features;
  }

  VkPhysicalDeviceProperties properties = {};
  VkPhysicalDeviceVulkan11Properties properties11 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES);
  VkPhysicalDeviceVulkan12Properties properties12 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES);
  VkPhysicalDeviceVulkan13Properties properties13 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES);

  VkPhysicalDeviceFeatures features = {};
  VkPhysicalDeviceVulkan11Features features11 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
  VkPhysicalDeviceVulkan12Features features12 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  VkPhysicalDeviceVulkan13Features features13 = typed(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);

  // Extension feature and property structures by type (see structure()),
  // in 8-byte words; the answers are as long as the structure, which in a
  // 32-bit build may end in the middle of its last word.
  struct StoredStructure {
    std::vector<uint64_t> words;
    size_t size = 0;
  };
  std::map<VkStructureType, StoredStructure> structures;

  std::vector<VkExtensionProperties> extensions;
  // Answer of vkEnumerateDeviceExtensionProperties when it is not VK_SUCCESS.
  VkResult extensionListResult = VK_SUCCESS;

  std::vector<VkQueueFamilyProperties> queueFamilies;
  // Per family, the answer of a chained VkQueueFamilyOwnershipTransferPropertiesKHR; 0 when missing.
  std::vector<uint32_t> optimalImageTransferToQueueFamilies;

  VkPhysicalDeviceMemoryProperties memory = {};
  // Answer of a chained VkPhysicalDeviceMemoryBudgetPropertiesEXT.
  VkDeviceSize heapBudget[VK_MAX_MEMORY_HEAPS] = {};
  VkDeviceSize heapUsage[VK_MAX_MEMORY_HEAPS] = {};

  // vkGetPhysicalDeviceFormatProperties2 (with VkFormatProperties3); absent formats report no features.
  std::map<VkFormat, VkFormatProperties3> formats;

  // vkGetPhysicalDeviceImageFormatProperties2, for every query.
  VkResult imageFormatResult = VK_SUCCESS;
  VkImageFormatProperties imageFormat = {};
  VkExternalMemoryFeatureFlags externalMemoryFeatures = 0;
  // vkGetPhysicalDeviceExternalSemaphoreProperties, for every handle type.
  VkExternalSemaphoreFeatureFlags externalSemaphoreFeatures = 0;
};

class FakeVulkanDriver {
public:
  // Becomes the driver that the resolver answers for, with one default device.
  FakeVulkanDriver();
  ~FakeVulkanDriver();

  FakeVulkanDriver(const FakeVulkanDriver&) = delete;
  FakeVulkanDriver& operator=(const FakeVulkanDriver&) = delete;

  // vkGetInstanceProcAddr of the current driver. Without an instance it
  // resolves only the global functions, as a loader does.
  static PFN_vkGetInstanceProcAddr getInstanceProcAddr();

  // The handle of devices[index] as vkEnumeratePhysicalDevices reports it.
  static VkPhysicalDevice physicalDeviceHandle(size_t index);

  // --- Canned answers.
  std::vector<FakePhysicalDevice> devices;
  std::vector<VkLayerProperties> instanceLayers;
  // Default: VK_KHR_surface, VK_KHR_win32_surface, VK_KHR_get_surface_capabilities2,
  // VK_EXT_swapchain_colorspace, VK_EXT_debug_utils.
  std::vector<VkExtensionProperties> instanceExtensions;
  VkResult createInstanceResult = VK_SUCCESS;
  // Answers of the next vkCreateInstance calls, front first; calls beyond
  // the list answer createInstanceResult.
  std::vector<VkResult> createInstanceResults;
  // Answer of every vkEnumeratePhysicalDevices call when it is not VK_SUCCESS.
  VkResult enumerateResult = VK_SUCCESS;
  // The next this many list calls of vkEnumeratePhysicalDevices report one
  // device fewer with VK_INCOMPLETE, as when a device appears between the
  // count and the list call.
  uint32_t incompleteEnumerations = 0;
  // Answers of the next vkCreateDevice calls, front first; the device is
  // created when the answer is VK_SUCCESS, and so are calls beyond the list.
  std::vector<VkResult> createDeviceResults;
  VkResult createDebugMessengerResult = VK_SUCCESS;

  // --- What the code under test did.
  struct InstanceRecord {
    std::string applicationName;
    uint32_t applicationVersion = 0;
    std::string engineName;
    uint32_t engineVersion = 0;
    uint32_t apiVersion = 0;
    std::vector<std::string> layers;
    std::vector<std::string> extensions;
    bool destroyed = false;
  };
  std::vector<InstanceRecord> instances;

  struct MessengerRecord {
    VkDebugUtilsMessageSeverityFlagsEXT severities = 0;
    VkDebugUtilsMessageTypeFlagsEXT types = 0;
    PFN_vkDebugUtilsMessengerCallbackEXT callback = nullptr;
    void* userData = nullptr;
    bool destroyed = false;
  };
  std::vector<MessengerRecord> messengers;

  struct QueueRecord {
    uint32_t family = 0;
    std::vector<float> priorities;
  };

  struct DeviceRecord {
    size_t physicalDevice = 0;
    std::vector<std::string> extensions;
    std::vector<QueueRecord> queues;
    // The core features, from pEnabledFeatures or a chained VkPhysicalDeviceFeatures2.
    VkPhysicalDeviceFeatures features = {};
    bool pEnabledFeaturesSet = false;
    // Every structure of the pNext chain, in chain order, copied.
    std::vector<std::vector<uint64_t>> chain;
    std::vector<std::pair<uint32_t, uint32_t>> queuesFetched;
    bool destroyed = false;

    // A copy of the chained structure of that type, or null when not chained.
    template <typename T>
    const T* chained(VkStructureType sType) const {
      for (const std::vector<uint64_t>& entry : chain) {
        if (reinterpret_cast<const VkBaseInStructure*>(entry.data())->sType == sType)
          return reinterpret_cast<const T*>(entry.data());
      }
      return nullptr;
    }

    bool hasExtension(const char* name) const;
  };
  // Every vkCreateDevice call, failed ones included (then destroyed stays false
  // and no handle was handed out).
  std::vector<DeviceRecord> createdDevices;
  std::vector<VkResult> createDeviceAnswers;

  // --- Device memory, buffers and images of created devices. Handles index
  // these lists. vkAllocateMemory refuses what would take a heap's live
  // memory past its size; a test that needs other failures wraps the
  // device's table (tests/support/device_function_spy.h).
  struct MemoryRecord {
    uint32_t typeIndex = 0;
    VkDeviceSize size = 0;
    // Host bytes, made on the first map.
    std::vector<uint8_t> contents;
    bool mapped = false;
    bool freed = false;
    // The last vkSetDeviceMemoryPriorityEXT value, -1 without one.
    float priority = -1.0f;
    // Handle types of a chained VkExportMemoryAllocateInfo.
    VkExternalMemoryHandleTypeFlags exportTypes = 0;
  };
  std::vector<MemoryRecord> memories;

  // A buffer or image: its create info (without pointers) and its binding.
  template <typename Info>
  struct ObjectRecord {
    Info info = {};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize memoryOffset = 0;
    bool destroyed = false;
  };
  using BufferRecord = ObjectRecord<VkBufferCreateInfo>;
  using ImageRecord = ObjectRecord<VkImageCreateInfo>;
  std::vector<BufferRecord> buffers;
  std::vector<ImageRecord> images;

  // Samplers, descriptor set layouts, descriptor pools, update templates,
  // pipeline layouts and compute pipelines: created and destroyed, nothing
  // more. Descriptor sets and their writes are accepted
  // and forgotten.
  struct DescriptorObjectRecord {
    bool destroyed = false;
  };
  std::vector<DescriptorObjectRecord> descriptorObjects;

  // --- Semaphores, command pools and command buffers of created devices.
  // Every queue submission completes at once: vkQueueSubmit2 raises its
  // timeline signals there, so waits for submitted values never block. The
  // submission threads of a device call these; a lock in the driver keeps
  // the lists whole.
  struct SemaphoreRecord {
    VkSemaphoreType type = VK_SEMAPHORE_TYPE_BINARY;
    uint64_t value = 0;
    bool destroyed = false;
    // Handle types of a chained VkExportSemaphoreCreateInfo.
    VkExternalSemaphoreHandleTypeFlags exportTypes = 0;
    // The handle vkImportSemaphoreWin32HandleKHR brought in, null for none.
    void* imported = nullptr;
  };
  std::vector<SemaphoreRecord> semaphores;
  struct CommandPoolRecord {
    uint32_t queueFamily = 0;
    uint32_t buffersAllocated = 0;
    uint32_t resets = 0;
    bool destroyed = false;
  };
  std::vector<CommandPoolRecord> commandPools;
  // Win32 handles of exported memory and semaphores: vkGetMemoryWin32HandleKHR
  // and vkGetSemaphoreWin32HandleKHR hand out this value, then the next one
  // four higher, for a handle type the object was made to export, and fail
  // with VK_ERROR_INVALID_EXTERNAL_HANDLE otherwise.
  uintptr_t nextWin32Handle = 0x1000;
  uint32_t commandBuffersAllocated = 0;
  uint32_t queueSubmissions = 0;
  uint32_t sparseBindSubmissions = 0;

  // Names given with vkSetDebugUtilsObjectNameEXT, by object.
  std::map<std::pair<VkObjectType, uint64_t>, std::string> objectNames;

  // Memory types a buffer may use, by its create info; all types when unset.
  std::function<uint32_t(const VkBufferCreateInfo&)> bufferMemoryTypes;
  // Requirements of an image; the default is 4 bytes per texel of every
  // layer, aligned to 4096 bytes (optimal) or 256 (linear), in any type.
  std::function<VkMemoryRequirements(const VkImageCreateInfo&)> imageRequirements;
  // Sparse requirements of an image, by its create info; none when unset.
  std::function<std::vector<VkSparseImageMemoryRequirements>(const VkImageCreateInfo&)> sparseImageRequirements;
  // Answer of a chained VkMemoryDedicatedRequirements for images.
  bool imagePrefersDedicated = false;
  bool imageRequiresDedicated = false;

  // The host bytes at `offset` of a buffer bound to memory the code under
  // test mapped, where a test writes what the GPU would have; null otherwise.
  uint8_t* bufferBytes(VkBuffer buffer, VkDeviceSize offset);

  size_t liveInstances() const;
  size_t liveDevices() const;
  size_t liveMemories() const;
  size_t liveBuffers() const;
  size_t liveImages() const;
  size_t liveDescriptorObjects() const;
};

}  // namespace vexa::test
