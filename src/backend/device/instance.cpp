/*
 * Starts the backend: the constructor reads the configuration, loads the Vulkan library, lets the
 * extension providers gather their requests, creates or adopts the Vulkan instance, and builds the
 * sorted adapter list. The steps fill members that later ones read, so their order matters:
 * options steer the debug mask and the adapter filter, and device extensions are asked for by
 * final adapter index. A failing step throws or returns false, and the constructor turns both into
 * cleanup followed by an exception. Once built, the instance serves adapter lookups, while the
 * debug callback logs validation messages until the destructor removes the messenger.
 */
#include "backend/device/instance.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string>

#include "backend/device/adapter.h"
#include "backend/device/adapter_filter.h"
#include "backend/device/instance_debug.h"
#include "backend/device/openvr_provider.h"
#include "backend/device/openxr_provider.h"
#include "backend/device/platform_exts.h"
#include "backend/device/sync_message_filter.h"
#include "util/env.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"
#include "wsi/wsi.h"

namespace vexa {

namespace {

// "Build: <processor> <compiler> <version>", fixed when the library is built.
std::string buildLine() {
#if defined(_WIN64)
  const char* processor = "x86_64";
#else
  const char* processor = "x86";
#endif
#if defined(__clang__)
  return str::format("Build: ", processor, " Clang ", __clang_major__, ".", __clang_minor__, ".",
                     __clang_patchlevel__);
#else
  return str::format("Build: ", processor, " GCC ", __GNUC__, ".", __GNUC_MINOR__, ".", __GNUC_PATCHLEVEL__);
#endif
}

constexpr uint32_t EngineVersion = VK_MAKE_API_VERSION(0, 3, 1, 1);
constexpr uint32_t RequiredApiVersion = VK_API_VERSION_1_3;

constexpr const char* ValidationLayer = "VK_LAYER_KHRONOS_validation";

// Messages the validation layer raises about patterns the backend uses on
// purpose; logging them would bury the ones that matter.
constexpr uint32_t IgnoredMessageIds[] = {0x23259a0d, 0x4b9d1597, 0x534c50ad, 0x9750b479, 0x46877e3e, 0x9367b2c1};

uint32_t adapterRank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

void VexaInstance::WsiStart::start() {
  wsi::init();
  // Set only after init returns, so an init that throws is not matched by a quit.
  m_started = true;
}

void VexaInstance::WsiStart::stop() {
  if (m_started)
    wsi::quit();
  // Clearing the flag lets stop run again without a second quit: the instance calls it explicitly,
  // and ~WsiStart calls it once more.
  m_started = false;
}

VexaInstance::VexaInstance(uint32_t flags) : VexaInstance(VexaInstanceImportInfo(), flags) {}

VexaInstance::VexaInstance(const VexaInstanceImportInfo& importInfo, uint32_t flags) : m_options(Config()) {
  Logger::info(str::format("Game: ", env::getExeName()));
  Logger::info("VEXA: v0.1");
  Logger::info(buildLine());

  m_wsi.start();

  try {
    m_config = Config::getUserConfig();
    m_config.merge(Config::getAppConfig(env::getExePath()));
    m_config.logOptions();

    m_options = VexaOptions(m_config);

    if (!initVulkanLibrary(importInfo))
      throw VexaError("Failed to load vulkan-1 library.");

    m_extProviders = {&VexaPlatformExts::processProvider(), &VrInstance::processProvider(),
                      &VexaXrProvider::processProvider()};

    Logger::info("Extension providers:");
    for (VexaExtensionProvider* provider : m_extProviders) {
      Logger::info(str::format("  ", provider->getName()));
      // createInstance asks each provider for its list, so the lists must be gathered before it
      // runs.
      provider->initInstanceExtensions();
    }

    if (!createInstance(importInfo, flags) || !enumAdapters())
      throw VexaError("Failed to initialize VEXA.");
  } catch (...) {
    // The members go by themselves; what they do not own must be undone
    // here, or a failed start-up would leave the window-system layer
    // counted as started and a VR runtime running.
    for (VexaExtensionProvider* provider : m_extProviders)
      provider->releaseRuntime();
    // The destructor does not run for a constructor that throws, so its two steps are repeated
    // here, while m_vki, if set, still holds the instance the messenger belongs to.
    destroyDebugMessenger();
    m_wsi.stop();
    throw;
  }
}

VexaInstance::~VexaInstance() {
  destroyDebugMessenger();
  m_wsi.stop();
}

// Does nothing when start-up failed before m_vki or the messenger existed, and nulls the handle so
// that a second call has no effect.
void VexaInstance::destroyDebugMessenger() {
  if (m_messenger && m_vki && m_vki->vkDestroyDebugUtilsMessengerEXT)
    m_vki->vkDestroyDebugUtilsMessengerEXT(m_vki->instance(), m_messenger, nullptr);
  m_messenger = VK_NULL_HANDLE;
}

Rc<VexaAdapter> VexaInstance::getAdapter(uint32_t index) const {
  return index < m_adapters.size() ? m_adapters[index] : nullptr;
}

// An adapter whose LUID is not marked valid never matches, even if the stored bytes happen to
// equal the wanted ones.
Rc<VexaAdapter> VexaInstance::findAdapterByLuid(const LUID& luid) const {
  for (const Rc<VexaAdapter>& adapter : m_adapters) {
    const VexaAdapterInfo info = adapter->getAdapterInfo();
    if (info.deviceLUIDValid && info.deviceLUID.LowPart == luid.LowPart && info.deviceLUID.HighPart == luid.HighPart)
      return adapter;
  }
  return nullptr;
}

// Two identical cards share both ids; the one earlier in preference order is returned.
Rc<VexaAdapter> VexaInstance::findAdapterByDeviceId(uint16_t vendorId, uint16_t deviceId) const {
  for (const Rc<VexaAdapter>& adapter : m_adapters) {
    const VexaAdapterInfo info = adapter->getAdapterInfo();
    if (info.vendorId == vendorId && info.deviceId == deviceId)
      return adapter;
  }
  return nullptr;
}

// Strictly less, as std::stable_sort requires; equal ranks compare false both ways and so keep the
// order in which the driver listed them.
bool VexaInstance::compareAdapters(const Rc<VexaAdapter>& a, const Rc<VexaAdapter>& b) {
  return adapterRank(a->getAdapterInfo().deviceType) < adapterRank(b->getAdapterInfo().deviceType);
}

bool VexaInstance::initVulkanLibrary(const VexaInstanceImportInfo& importInfo) {
  m_vkl = importInfo.getInstanceProcAddr ? new VexaVulkanLibrary(importInfo.getInstanceProcAddr)
                                         : new VexaVulkanLibrary();
  return m_vkl->vkGetInstanceProcAddr() != nullptr;
}

bool VexaInstance::createVulkanInstance(const VkInstanceCreateInfo& info, VkInstance& instance) {
  // One try: what fails here (under Wine, a process without a display
  // driver has no window-surface extensions) fails alike at every try.
  const VkResult result = m_vkl->vkCreateInstance(&info, nullptr, &instance);
  if (result != VK_SUCCESS)
    Logger::warn(str::format("VexaInstance::createInstance: vkCreateInstance failed with ", result));
  return result == VK_SUCCESS;
}

// Settles layers, extensions and the debug mask first, then creates or adopts the instance, and
// last adds the debug messenger. Only a failed or missing vkCreateInstance gives false; missing
// layers, missing extensions or a failed messenger are logged or passed over, and start-up goes
// on.
bool VexaInstance::createInstance(const VexaInstanceImportInfo& importInfo, uint32_t flags) {
  std::set<std::string> availableLayers;
  uint32_t layerCount = 0;
  if (m_vkl->vkEnumerateInstanceLayerProperties &&
      m_vkl->vkEnumerateInstanceLayerProperties(&layerCount, nullptr) == VK_SUCCESS) {
    std::vector<VkLayerProperties> layers(layerCount);
    // VK_INCOMPLETE is positive and errors are negative, so >= also accepts a partial list. If 5
    // layers were counted and 4 written, the count is now 4 and the unused fifth entry is cut.
    if (m_vkl->vkEnumerateInstanceLayerProperties(&layerCount, layers.data()) >= VK_SUCCESS) {
      layers.resize(std::min<size_t>(layerCount, layers.size()));
      for (const VkLayerProperties& layer : layers)
        availableLayers.insert(std::string(layer.layerName, strnlen(layer.layerName, sizeof(layer.layerName))));
    }
  }

  VexaExtensionList listed;
  uint32_t extensionCount = 0;
  if (m_vkl->vkEnumerateInstanceExtensionProperties &&
      m_vkl->vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr) == VK_SUCCESS) {
    listed.resize(extensionCount);
    // A failed query leaves the list empty, so every extension counts as unavailable, instead of
    // leaving zeroed records in it.
    if (m_vkl->vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, listed.data()) >= VK_SUCCESS)
      listed.resize(std::min<size_t>(extensionCount, listed.size()));
    else
      listed.clear();
  }

  const bool adopted = importInfo.instance != VK_NULL_HANDLE;
  std::vector<std::string> importNames;
  if (adopted) {
    for (uint32_t i = 0; i < importInfo.extensionCount; i++)
      importNames.push_back(importInfo.extensionNames[i]);
  }
  // Null and empty differ here: null means no restriction, while an adopted instance with no
  // extension names leaves nothing available.
  const VexaExtensionSet available = availableInstanceExtensions(listed, adopted ? &importNames : nullptr);
  enableAvailableExtensions(m_extensions, available);

  const std::string vexaDebug = env::getEnvVar("VEXA_DEBUG");
  // The capture tools' variables count only when VEXA_DEBUG is empty, so any word in it, even an
  // unknown one, overrides them.
  const bool captureTool = vexaDebug.empty() && captureToolRequested(env::getEnvVar("ENABLE_VULKAN_RENDERDOC_CAPTURE"),
                                                                     env::getEnvVar("MESA_VK_TRACE"));
  m_debugFlags = debugFlagsFor(vexaDebug, m_options.enableDebugUtils, captureTool);

  std::vector<const char*> layers;
  if (m_debugFlags == 0) {
    // Must happen before selectInstanceExtensions, which enables every record whose specVersion is
    // not 0. A provider that asks for debug utils can still bring it in.
    m_extensions.extDebugUtils.specVersion = 0;
  } else {
    Logger::warn("Debug Utils are enabled. May affect performance.");
    if (hasDebugFlag(m_debugFlags, VexaDebugFlag::Validation)) {
      if (availableLayers.contains(ValidationLayer))
        layers.push_back(ValidationLayer);
      else
        Logger::warn("Validation layers not found, set VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation");
    }
  }

  if (!layers.empty()) {
    Logger::info("Enabled instance layers:");
    for (const char* layer : layers)
      Logger::info(str::format("  ", layer));
  }

  std::vector<VexaProviderRequest> requests;
  for (VexaExtensionProvider* provider : m_extProviders)
    requests.push_back({provider->getName(), provider->getInstanceExtensions()});
  m_extensionNames = selectInstanceExtensions(m_extensions, available, requests);

  Logger::info("Enabled instance extensions:");
  // Holds pointers into the records of m_extensionNames, which must not change before
  // vkCreateInstance has read them.
  std::vector<const char*> extensionNames;
  for (const VkExtensionProperties& extension : m_extensionNames) {
    Logger::info(str::format("  ", extension.extensionName));
    extensionNames.push_back(extension.extensionName);
  }

  // For an adopted instance the layers and extensions chosen above are recorded and logged but not
  // applied, since it already exists.
  VkInstance instance = importInfo.instance;
  if (!adopted) {
    const std::string appName = env::getExeName();

    VkApplicationInfo appInfo = {};

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = appName.c_str();
    appInfo.applicationVersion = flags;
    appInfo.pEngineName = "VEXA";
    appInfo.engineVersion = EngineVersion;
    appInfo.apiVersion = RequiredApiVersion;

    VkInstanceCreateInfo info = {};

    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &appInfo;
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensionNames.size());
    info.ppEnabledExtensionNames = extensionNames.data();

    if (!m_vkl->vkCreateInstance || !createVulkanInstance(info, instance)) {
      Logger::err("VexaInstance::createInstance: Failed to create Vulkan instance");
      return false;
    }
  }

  // An adopted instance passes false, as it stays the host's to destroy. The messenger below needs
  // this table, because its create function is taken from it.
  m_vki = new VexaInstanceFunctions(m_vkl, !adopted, instance);

  // Tests the flag and not the layer list, so the messenger is also tried when the validation
  // layer was not found above.
  if (hasDebugFlag(m_debugFlags, VexaDebugFlag::Validation)) {
    VkDebugUtilsMessengerCreateInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    info.pfnUserCallback = &VexaInstance::debugCallback;

    if (!m_vki->vkCreateDebugUtilsMessengerEXT ||
        m_vki->vkCreateDebugUtilsMessengerEXT(instance, &info, nullptr, &m_messenger) != VK_SUCCESS) {
      m_messenger = VK_NULL_HANDLE;
      Logger::err("VexaInstance::createInstance: Failed to create debug messenger, proceeding without.");
    }
  }
  return true;
}

std::vector<VkPhysicalDevice> VexaInstance::enumPhysicalDevices() {
  // VK_INCOMPLETE means a device appeared between the two calls: ask again
  // with the new count. Should the list keep changing, the devices
  // returned are still valid ones.
  constexpr uint32_t Attempts = 4;

  std::vector<VkPhysicalDevice> devices;
  for (uint32_t attempt = 1;; attempt++) {
    uint32_t count = 0;
    if (m_vki->vkEnumeratePhysicalDevices(m_vki->instance(), &count, nullptr) != VK_SUCCESS)
      throw VexaError("VexaInstance::enumAdapters: Failed to enumerate adapters");

    devices.resize(count);
    const VkResult result = m_vki->vkEnumeratePhysicalDevices(m_vki->instance(), &count, devices.data());
    // Fewer devices than counted can come back; the cut removes the null handles left at the tail.
    devices.resize(std::min<size_t>(count, devices.size()));

    if (result == VK_SUCCESS || (result == VK_INCOMPLETE && attempt == Attempts))
      return devices;
    if (result != VK_INCOMPLETE)
      throw VexaError("VexaInstance::enumAdapters: Failed to enumerate adapters");
  }
}

bool VexaInstance::enumAdapters() {
  const std::vector<VkPhysicalDevice> devices = enumPhysicalDevices();

  // A software device is only dropped when there is something better.
  uint32_t filterFlags = 0;
  for (VkPhysicalDevice device : devices) {
    VkPhysicalDeviceProperties properties = {};
    m_vki->vkGetPhysicalDeviceProperties(device, &properties);
    // One device of any type but CPU is enough to set the flag; with CPU devices alone it stays 0
    // and they are not skipped for their type.
    if (properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU)
      filterFlags = uint32_t(VexaDeviceFilterFlag::SkipCpuDevices);
  }

  const VexaDeviceFilter filter(filterFlags, m_options);

  uint32_t discreteCount = 0;
  uint32_t integratedCount = 0;
  for (VkPhysicalDevice device : devices) {
    Rc<VexaAdapter> adapter = new VexaAdapter(this, device);
    if (!filter.testAdapter(adapter))
      continue;

    const VkPhysicalDeviceType type = adapter->getAdapterInfo().deviceType;
    if (type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)
      discreteCount++;
    else if (type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU)
      integratedCount++;
    m_adapters.push_back(std::move(adapter));
  }

  if (m_adapters.empty()) {
    Logger::warn(str::format("VEXA: No adapters found. Please check your device filter settings\n"
                             "and Vulkan drivers. A Vulkan ",
                             1, ".", 3, " capable setup is required."));
    return false;
  }

  std::stable_sort(m_adapters.begin(), m_adapters.end(), &VexaInstance::compareAdapters);

  // Needs the sort above: the discrete adapters are then at the front, and both counts cover
  // accepted adapters only. With 1 discrete, 1 integrated and 1 virtual adapter, resize(1) keeps
  // the discrete one, so the virtual one goes too.
  if (m_options.hideIntegratedGraphics && discreteCount > 0 && integratedCount > 0)
    m_adapters.resize(discreteCount);

  // The order must be final by now, because getDeviceExtensions takes an index into it; a later
  // change would attach lists to the wrong adapters. The inner loop ends at the null that
  // getAdapter returns past the last adapter.
  for (VexaExtensionProvider* provider : m_extProviders) {
    provider->initDeviceExtensions(this);
    for (uint32_t i = 0; Rc<VexaAdapter> adapter = getAdapter(i); i++)
      adapter->addExtraExtensions(provider->getDeviceExtensions(i));
  }
  return true;
}

VkBool32 VKAPI_CALL VexaInstance::debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT messageTypes,
                                                const VkDebugUtilsMessengerCallbackDataEXT* callbackData,
                                                void* userData) {
  // Indexed by the position of the severity bit: verbose 0x1 is entry 0, info 0x10 entry 4,
  // warning 0x100 entry 8 and error 0x1000 entry 12. The entries between them are fillers.
  static constexpr LogLevel SeverityLevels[] = {
      LogLevel::Debug, LogLevel::Info, LogLevel::Info, LogLevel::Info, LogLevel::Info,
      LogLevel::Info,  LogLevel::Info, LogLevel::Info, LogLevel::Warn, LogLevel::Info,
      LogLevel::Info,  LogLevel::Info, LogLevel::Error,
  };

  const uint32_t bits = uint32_t(severity);
  LogLevel level = LogLevel::Info;
  // Zero, several bits at once or a bit above position 12 would give no valid entry, so the level
  // stays Info.
  if (std::has_single_bit(bits) && std::countr_zero(bits) < int(std::size(SeverityLevels)))
    level = SeverityLevels[std::countr_zero(bits)];

  // The id is signed in the callback data; the cast makes it comparable with the ignored ids, some
  // of which have the top bit set.
  const uint32_t messageId = uint32_t(callbackData->messageIdNumber);
  if (std::find(std::begin(IgnoredMessageIds), std::end(IgnoredMessageIds), messageId) != std::end(IgnoredMessageIds) ||
      isRelaxedWriteAfterWrite(*callbackData))
    return VK_FALSE;

  std::string text;
  if (callbackData->pMessageIdName)
    text = str::format(callbackData->pMessageIdName, " (0x", std::hex, messageId, ")\n");
  if (callbackData->pMessage)
    text += callbackData->pMessage;

  Logger::log(level, text);
  return VK_FALSE;
}

}  // namespace vexa
