/*
 * Builds instances against a fake Vulkan driver and checks what comes out: the log text, the
 * create info the driver received, the adapter list, and what is left after teardown or a failed
 * start. The fixture clears the environment and sets up the driver; a test then changes driver
 * fields or environment variables before it constructs the instance, because the constructor does
 * the work under test. Adapter ranking and the debug callback run as parameterized tables. The
 * callback tests need no instance, as they call the static function directly with hand-built data.
 */
#include "backend/device/instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/device/adapter.h"
#include "fake_vulkan_driver.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/env.h"
#include "util/error.h"
#include "wsi/wsi.h"

namespace vexa {
namespace {

using test::FakePhysicalDevice;
using test::FakeVulkanDriver;
using test::LogWatch;
using test::ScopedEnv;

// The debug and configuration switches an instance reads, cleared so that
// the environment of the test run cannot change the outcome.
class CleanEnvironment {
public:
  // A null value stands for an unset variable, which is not the same as one set to an empty text.
  CleanEnvironment()
      : m_debug("VEXA_DEBUG", nullptr),
        m_renderdoc("ENABLE_VULKAN_RENDERDOC_CAPTURE", nullptr),
        m_mesaTrace("MESA_VK_TRACE", nullptr),
        m_config("VEXA_CONFIG", nullptr),
        m_nameFilter("VEXA_FILTER_DEVICE_NAME", nullptr),
        m_uuidFilter("VEXA_FILTER_DEVICE_UUID", nullptr) {}

private:
  // A test that sets one of these names again does so with a local ScopedEnv. Locals of the test
  // body die before the fixture's members, so the inner setting is undone first and this one last.
  ScopedEnv m_debug;
  ScopedEnv m_renderdoc;
  ScopedEnv m_mesaTrace;
  ScopedEnv m_config;
  ScopedEnv m_nameFilter;
  ScopedEnv m_uuidFilter;
};

// Name and type are the only departures from the fake's defaults. The device is returned by value,
// so a test can change further fields before it pushes its copy into the driver, as the LUID test
// does.
FakePhysicalDevice deviceOfType(const char* name, VkPhysicalDeviceType type) {
  FakePhysicalDevice device;
  device.setName(name);
  device.properties.deviceType = type;
  return device;
}

// Used directly by the plain tests and, through AdapterOrder, by the ranking table.
class InstanceTest : public testing::Test {
protected:
  // Leaves the import info's instance and extension names at their defaults, so the constructor
  // makes a Vulkan instance of its own; the adoption test fills them in by hand. The flags value
  // reaches the driver as the application version, as the test that passes 7 shows.
  Rc<VexaInstance> createInstance(uint32_t flags = 0) {
    VexaInstanceImportInfo info;
    info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
    return new VexaInstance(info, flags);
  }

  // Turns the outcome of a construction into a text that can be compared. Only VexaError is
  // caught; another exception type passes through and fails the test in gtest.
  std::string createFailure() {
    try {
      createInstance();
    } catch (const VexaError& error) {
      return error.message();
    }
    // Reached when construction succeeded. The returned reference was a temporary, so that
    // instance is already released here.
    return "no error";
  }

  // Asks for index 0, 1, 2 and so on until a null reference comes back. With two adapters that is
  // three calls, the last of which ends the loop.
  static std::vector<std::string> adapterNames(const VexaInstance& instance) {
    std::vector<std::string> names;
    for (uint32_t i = 0; Rc<VexaAdapter> adapter = instance.getAdapter(i); i++)
      names.emplace_back(adapter->getAdapterInfo().deviceName);
    return names;
  }

  // The extension name is a char array, so it is wrapped in a std::string: a plain == with the
  // pointer would compare addresses and not text.
  static bool enabled(const VexaInstance& instance, const char* name) {
    for (const VkExtensionProperties& extension : instance.extensionNameList()) {
      if (std::string(extension.extensionName) == name)
        return true;
    }
    return false;
  }

  // Whether the window-system layer is still counted as started: a start
  // that is left over makes the next one succeed whatever driver it names.
  static bool wsiLeftStarted() {
    // No driver has this name, so an init that really has to start the layer throws.
    ScopedEnv driver("VEXA_WSI_DRIVER", "NoSuchDriver");
    try {
      wsi::init();
    } catch (const VexaError&) {
      // This init failed and started nothing, so there is no quit to match it.
      return false;
    }
    // Takes back the start that the probe itself just made, which keeps inits and quits paired.
    wsi::quit();
    return true;
  }

  // Members are built in this order, so the environment is clean before the driver exists. Both
  // outlive the references held by a test body, which lets an instance still reach the driver
  // while it is torn down.
  CleanEnvironment m_environment;
  FakeVulkanDriver m_driver;
};

TEST_F(InstanceTest, StartsWithTheBannerAndTheProviderList) {
  // The watch has to exist before the instance, since the lines looked for are written during
  // construction.
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  Rc<VexaInstance> instance = createInstance();

  const std::vector<std::string> lines = log.lines();
  // An ASSERT and not an EXPECT, because the checks below index the first three lines and would
  // read past the end of a shorter list.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("info:  Game: " + env::getExeName(), lines[0]);
  EXPECT_EQ("info:  VEXA: v0.1", lines[1]);
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // rest of the build line is free to vary, and x86_64 passes as well as x86.
  EXPECT_EQ(0u, lines[2].rfind("info:  Build: x86", 0)) << lines[2];
  // Without Wine's VR key and without an OpenVR runtime the OpenVR
  // provider says so and gives nothing; a missing OpenXR bridge is silent.
  EXPECT_TRUE(log.contains("info:  Extension providers:\n"
                           "info:    Platform WSI\n"
                           "info:    OpenVR\n"
                           "info:  OpenVR: could not open registry key, status 2\n"
                           "info:  OpenVR: Failed to locate module\n"
                           "info:    OpenXR\n"))
      << log.text();
  // Searching for one multi-line string checks the order too: no other line may stand between the
  // header and these names.
  EXPECT_TRUE(log.contains("info:  Enabled instance extensions:\n"
                           "info:    VK_EXT_swapchain_colorspace\n"
                           "info:    VK_KHR_get_surface_capabilities2\n"
                           "info:    VK_KHR_surface\n"
                           "info:    VK_KHR_win32_surface\n"))
      << log.text();
  EXPECT_TRUE(log.contains("info:  Found device: Fake Discrete GPU (radv 24.1.3)\n"));
}

TEST_F(InstanceTest, TellsTheDriverWhoItIs) {
  // The 7 is an arbitrary value that can be recognized again in the driver's record.
  Rc<VexaInstance> instance = createInstance(7);

  ASSERT_EQ(1u, m_driver.instances.size());
  const FakeVulkanDriver::InstanceRecord& record = m_driver.instances[0];
  EXPECT_EQ(env::getExeName(), record.applicationName);
  EXPECT_EQ(7u, record.applicationVersion);
  EXPECT_EQ("VEXA", record.engineName);
  EXPECT_EQ(0xC01001u, record.engineVersion);
  // Vulkan packs a version as major << 22 | minor << 12 | patch, so 0x403000 is 1.3.0: 0x400000
  // for the major 1 and 0x3000 for the minor 3.
  EXPECT_EQ(0x403000u, record.apiVersion);
  EXPECT_TRUE(record.layers.empty());
}

TEST_F(InstanceTest, WithoutDebugSettingsLeavesDebugUtilsOff) {
  LogWatch log;
  Rc<VexaInstance> instance = createInstance();

  EXPECT_EQ(0u, instance->debugFlags());
  // The extension has to look disabled from both sides: its record keeps specVersion 0, and the
  // list of enabled names lacks it.
  EXPECT_EQ(0u, instance->extensions().extDebugUtils.specVersion);
  EXPECT_FALSE(enabled(*instance, "VK_EXT_debug_utils"));
  EXPECT_TRUE(m_driver.messengers.empty());
  EXPECT_FALSE(log.contains("Debug Utils"));
}

// Labels for a capture tool need the debug utils extension but no messenger, so the extension is
// enabled while the driver's messenger list stays empty. The validation tests cover the case that
// does create one.
TEST_F(InstanceTest, CaptureToolTurnsOnDebugLabels) {
  ScopedEnv renderdoc("ENABLE_VULKAN_RENDERDOC_CAPTURE", "1");
  LogWatch log;
  Rc<VexaInstance> instance = createInstance();

  EXPECT_EQ(uint32_t(VexaDebugFlag::Capture), instance->debugFlags());
  EXPECT_TRUE(enabled(*instance, "VK_EXT_debug_utils"));
  EXPECT_EQ(1u, log.count("warn:  Debug Utils are enabled. May affect performance.\n"));
  EXPECT_TRUE(m_driver.messengers.empty());
}

// The capture variable alone would give the Capture bit, as the test before this one shows. Here
// VEXA_DEBUG is set to a word that contributes no bit, and its mere presence must keep the capture
// variable from counting, so the result is 0.
TEST_F(InstanceTest, CaptureToolIsNotConsultedWhenVexaDebugIsSet) {
  ScopedEnv debug("VEXA_DEBUG", "verbose");
  ScopedEnv renderdoc("ENABLE_VULKAN_RENDERDOC_CAPTURE", "1");
  Rc<VexaInstance> instance = createInstance();

  EXPECT_EQ(0u, instance->debugFlags());
}

// Two sources add to the flags: the VEXA_DEBUG word gives Hang and the configuration option gives
// Capture. The check is for equality with both bits, so it fails if turning debug utils on
// replaces the flags and also if it adds a third bit.
TEST_F(InstanceTest, HangDiagnosisKeepsItsBitWithDebugUtilsOn) {
  ScopedEnv debug("VEXA_DEBUG", "hang");
  ScopedEnv config("VEXA_CONFIG", "vexa.enableDebugUtils = True");
  Rc<VexaInstance> instance = createInstance();

  EXPECT_EQ(uint32_t(VexaDebugFlag::Capture) | uint32_t(VexaDebugFlag::Hang), instance->debugFlags());
}

// The fake driver lists no layer here, so the request for validation ends in a warning and an
// empty layer list. The messenger is created all the same.
TEST_F(InstanceTest, ValidationWithoutTheLayerStillGetsAMessenger) {
  ScopedEnv debug("VEXA_DEBUG", "validation");
  LogWatch log;
  Rc<VexaInstance> instance = createInstance();

  EXPECT_EQ(1u, log.count(
                    "warn:  Validation layers not found, set VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation\n"));
  // at(0) throws on an empty list, so the test fails cleanly when the driver was never asked for
  // an instance.
  EXPECT_TRUE(m_driver.instances.at(0).layers.empty());
  ASSERT_EQ(1u, m_driver.messengers.size());
  // The severity bits are 0x1 verbose, 0x10 info, 0x100 warning and 0x1000 error, so 0x1110 takes
  // all but verbose.
  EXPECT_EQ(0x1110u, m_driver.messengers[0].severities);
  // The type bits are 1 general, 2 validation and 4 performance, so 3 leaves the performance
  // messages out.
  EXPECT_EQ(3u, m_driver.messengers[0].types);
  EXPECT_EQ(&VexaInstance::debugCallback, m_driver.messengers[0].callback);

  // Drops the last reference, which runs the destructor at once. The fake keeps its records after
  // destruction, so the flags can still be read.
  instance = nullptr;
  EXPECT_TRUE(m_driver.messengers[0].destroyed);
  EXPECT_TRUE(m_driver.instances[0].destroyed);
}

TEST_F(InstanceTest, ValidationEnablesTheLayerWhenInstalled) {
  VkLayerProperties layer = {};
  std::snprintf(layer.layerName, sizeof(layer.layerName), "VK_LAYER_KHRONOS_validation");
  // Has to be pushed before createInstance: a layer the driver does not list counts as not
  // installed, as the test before this one shows.
  m_driver.instanceLayers.push_back(layer);
  ScopedEnv debug("VEXA_DEBUG", "validation");
  LogWatch log;
  Rc<VexaInstance> instance = createInstance();

  EXPECT_EQ((std::vector<std::string>{"VK_LAYER_KHRONOS_validation"}), m_driver.instances.at(0).layers);
  EXPECT_TRUE(log.contains("info:  Enabled instance layers:\ninfo:    VK_LAYER_KHRONOS_validation\n"));
}

TEST_F(InstanceTest, MessengerFailureIsNotFatal) {
  // Only the messenger's creation fails; the instance itself is created normally. The adapter
  // check at the end shows that construction went on to the enumeration after the error was
  // logged.
  m_driver.createDebugMessengerResult = VK_ERROR_OUT_OF_HOST_MEMORY;
  ScopedEnv debug("VEXA_DEBUG", "validation");
  LogWatch log;
  Rc<VexaInstance> instance = createInstance();

  EXPECT_EQ(1u, log.count("err:   VexaInstance::createInstance: Failed to create debug messenger, proceeding without.\n"));
  EXPECT_NE(nullptr, instance->getAdapter(0));
}

TEST_F(InstanceTest, PrefersTheNewerSurfaceMaintenanceExtension) {
  VkExtensionProperties ext = {};
  std::snprintf(ext.extensionName, sizeof(ext.extensionName), "VK_EXT_surface_maintenance1");
  ext.specVersion = 1;
  // Copied from ext, so both entries carry specVersion 1 and only the name can decide between
  // them.
  VkExtensionProperties khr = ext;
  std::snprintf(khr.extensionName, sizeof(khr.extensionName), "VK_KHR_surface_maintenance1");
  // The EXT entry stands first in the driver's list, so simply taking the first match would pick
  // the wrong one.
  m_driver.instanceExtensions.push_back(ext);
  m_driver.instanceExtensions.push_back(khr);
  Rc<VexaInstance> instance = createInstance();

  EXPECT_TRUE(enabled(*instance, "VK_KHR_surface_maintenance1"));
  EXPECT_FALSE(enabled(*instance, "VK_EXT_surface_maintenance1"));
}

TEST_F(InstanceTest, FailedInstanceCreationUndoesTheStart) {
  // This single result applies to instance creation as a whole, unlike the list of results in the
  // next test, which is used up answer by answer.
  m_driver.createInstanceResult = VK_ERROR_INCOMPATIBLE_DRIVER;
  LogWatch log;

  EXPECT_EQ("Failed to initialize VEXA.", createFailure());
  EXPECT_EQ(1u, log.count("err:   VexaInstance::createInstance: Failed to create Vulkan instance\n"));
  EXPECT_EQ(1u, log.count("warn:  VexaInstance::createInstance: vkCreateInstance failed with "
                          "VK_ERROR_INCOMPATIBLE_DRIVER\n"));
  // An object whose constructor throws never has its destructor run. Whatever the constructor
  // started must therefore be stopped on the failure path itself, and this probe would notice a
  // start left behind.
  EXPECT_FALSE(wsiLeftStarted());
}

// The instance is asked for once: a driver whose next answer would be a
// success is not asked again after a failure.
TEST_F(InstanceTest, InstanceCreationIsTriedOnce) {
  // One queued failure. When the list is empty afterwards, the failure was handed out; with no
  // instance recorded and a single warning in the log, no second request followed it.
  m_driver.createInstanceResults = {VK_ERROR_EXTENSION_NOT_PRESENT};
  LogWatch log;

  EXPECT_EQ("Failed to initialize VEXA.", createFailure());
  EXPECT_TRUE(m_driver.createInstanceResults.empty());
  EXPECT_TRUE(m_driver.instances.empty());
  EXPECT_EQ(1u, log.count("vkCreateInstance failed with "));
  EXPECT_EQ(1u, log.count("warn:  VexaInstance::createInstance: vkCreateInstance failed with "
                          "VK_ERROR_EXTENSION_NOT_PRESENT\n"));
}

TEST_F(InstanceTest, NoAdaptersIsAFailureWithAHint) {
  m_driver.devices.clear();
  // Validation is switched on so that a messenger exists as well. The failure path then has three
  // things to undo: messenger, instance and window system.
  ScopedEnv debug("VEXA_DEBUG", "validation");
  LogWatch log;

  EXPECT_EQ("Failed to initialize VEXA.", createFailure());
  EXPECT_TRUE(log.contains("warn:  VEXA: No adapters found. Please check your device filter settings\n"
                           "warn:  and Vulkan drivers. A Vulkan 1.3 capable setup is required.\n"));
  // Everything the construction made is gone again.
  ASSERT_EQ(1u, m_driver.messengers.size());
  EXPECT_TRUE(m_driver.messengers[0].destroyed);
  // liveInstances is used rather than the size of the record list, since a destroyed instance
  // keeps its record.
  EXPECT_EQ(0u, m_driver.liveInstances());
  EXPECT_FALSE(wsiLeftStarted());
}

// A failing enumeration is kept apart from an empty one. An error from the driver gives a message
// that names the step, while a successful but empty list gives the general failure text together
// with the hint in the log.
TEST_F(InstanceTest, FailingEnumerationIsFatal) {
  m_driver.enumerateResult = VK_ERROR_INITIALIZATION_FAILED;

  EXPECT_EQ("VexaInstance::enumAdapters: Failed to enumerate adapters", createFailure());
  EXPECT_EQ(0u, m_driver.liveInstances());
  EXPECT_FALSE(wsiLeftStarted());
}

TEST_F(InstanceTest, IncompleteEnumerationIsAskedAgain) {
  m_driver.devices.push_back(deviceOfType("Second GPU", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU));
  // Two incomplete answers in a row, so a single retry would not be enough to get the list.
  m_driver.incompleteEnumerations = 2;
  Rc<VexaInstance> instance = createInstance();

  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma in the list would otherwise split the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"Fake Discrete GPU", "Second GPU"}), adapterNames(*instance));
}

// Plays a host that has made its own Vulkan instance and passes it in. The host creates it with
// two extensions but names three on import, so the test can tell a name that is merely claimed
// from one that is taken over.
TEST_F(InstanceTest, AdoptsAHostInstanceWithTheExtensionsItEnabled) {
  // Vulkan allows vkCreateInstance to be looked up with a null instance, which is the only way to
  // get it before an instance exists.
  auto createVkInstance = reinterpret_cast<PFN_vkCreateInstance>(
      FakeVulkanDriver::getInstanceProcAddr()(VK_NULL_HANDLE, "vkCreateInstance"));
  const char* hostExtensions[] = {"VK_KHR_surface", "VK_KHR_win32_surface", "VK_TESK_not_listed"};
  VkInstanceCreateInfo createInfo = {};
  createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // Covers only the first two names of the array; the import info below passes the same array with
  // a count of 3.
  createInfo.enabledExtensionCount = 2;
  createInfo.ppEnabledExtensionNames = hostExtensions;
  VkInstance hostInstance = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, createVkInstance(&createInfo, nullptr, &hostInstance));

  VexaInstanceImportInfo info;
  info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
  info.instance = hostInstance;
  info.extensionCount = 3;
  info.extensionNames = hostExtensions;
  Rc<VexaInstance> instance = new VexaInstance(info, 0);

  EXPECT_EQ(hostInstance, instance->handle());
  // The one record is the host's own, so adopting did not create a second instance.
  EXPECT_EQ(1u, m_driver.instances.size());
  EXPECT_TRUE(enabled(*instance, "VK_KHR_surface"));
  // An instance created by the library itself enables this extension, as the banner test shows.
  // Here the host did not name it, so it must not be reported as enabled even though the driver
  // offers it.
  EXPECT_FALSE(enabled(*instance, "VK_KHR_get_surface_capabilities2"));
  EXPECT_FALSE(enabled(*instance, "VK_TESK_not_listed"));
  EXPECT_NE(nullptr, instance->getAdapter(0));

  // The host's instance outlives ours.
  instance = nullptr;
  EXPECT_FALSE(m_driver.instances[0].destroyed);
}

TEST_F(InstanceTest, TeardownDestroysTheInstanceAndStopsTheWindowSystem) {
  Rc<VexaInstance> instance = createInstance();
  // Counting 1 first gives the 0 below its meaning: an instance was alive and teardown removed it.
  EXPECT_EQ(1u, m_driver.liveInstances());
  instance = nullptr;
  EXPECT_EQ(0u, m_driver.liveInstances());
  EXPECT_FALSE(wsiLeftStarted());
}

// One row of the ranking table: the devices in the order the driver lists them, and the names in
// the order the instance must give them. A device that has to be dropped is simply absent from the
// expected list.
struct OrderCase {
  // Becomes the last part of the test's name, so gtest needs it to be unique within the table and
  // made of letters, digits and underscores.
  const char* label;
  std::vector<std::pair<const char*, VkPhysicalDeviceType>> devices;
  bool hideIntegrated;
  std::vector<std::string> expected;
};

// WithParamInterface adds the parameter to an existing fixture, so these cases get the same clean
// environment and fake driver as the plain tests.
class AdapterOrder : public InstanceTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(AdapterOrder, RanksByTypeAndKeepsTheLoaderOrderWithinARank) {
  // The fake comes with a discrete device of its own, which would otherwise appear in the results
  // beside those of the case.
  m_driver.devices.clear();
  for (const auto& [name, type] : GetParam().devices)
    m_driver.devices.push_back(deviceOfType(name, type));
  // Null leaves the variable unset for cases without the option, so they run on the default
  // configuration.
  ScopedEnv config("VEXA_CONFIG", GetParam().hideIntegrated ? "vexa.hideIntegratedGraphics = True" : nullptr);

  Rc<VexaInstance> instance = createInstance();
  EXPECT_EQ(GetParam().expected, adapterNames(*instance));
}

constexpr VkPhysicalDeviceType Discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr VkPhysicalDeviceType Integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr VkPhysicalDeviceType Virtual = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr VkPhysicalDeviceType Cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
constexpr VkPhysicalDeviceType Other = VK_PHYSICAL_DEVICE_TYPE_OTHER;

// The expected rank is discrete, integrated, virtual, other; a CPU device is dropped when a GPU is
// present and kept when it is alone. Hiding integrated graphics takes effect only when the list
// has both a discrete and an integrated device. Then igpu, dgpu, virtual shrinks to dgpu alone, so
// the virtual device goes as well. With virtual and dgpu but no igpu, both stay and are only
// reordered.
INSTANTIATE_TEST_SUITE_P(
    Lists, AdapterOrder,
    testing::Values(
        OrderCase{"IntegratedBeforeDiscrete", {{"igpu", Integrated}, {"dgpu", Discrete}}, false, {"dgpu", "igpu"}},
        OrderCase{"TwoDiscreteKeepTheirOrder", {{"dgpu b", Discrete}, {"dgpu a", Discrete}}, false, {"dgpu b", "dgpu a"}},
        OrderCase{"AllRanks",
                  {{"other", Other}, {"virtual", Virtual}, {"igpu", Integrated}, {"dgpu", Discrete}},
                  false,
                  {"dgpu", "igpu", "virtual", "other"}},
        OrderCase{"SoftwareDroppedBesideAGpu", {{"llvmpipe", Cpu}, {"igpu", Integrated}}, false, {"igpu"}},
        OrderCase{"SoftwareAloneStays", {{"llvmpipe", Cpu}}, false, {"llvmpipe"}},
        OrderCase{"HideIntegratedKeepsTheDiscrete",
                  {{"igpu", Integrated}, {"dgpu", Discrete}, {"virtual", Virtual}},
                  true,
                  {"dgpu"}},
        OrderCase{"HideIntegratedWithoutDiscrete", {{"igpu", Integrated}}, true, {"igpu"}},
        OrderCase{"HideIntegratedWithoutIntegrated",
                  {{"virtual", Virtual}, {"dgpu", Discrete}},
                  true,
                  {"dgpu", "virtual"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.label; });

TEST_F(InstanceTest, FindsAdaptersByIndexDeviceIdAndLuid) {
  // Joins the fake's own device, which stays at index 0, so this one is found at index 1.
  FakePhysicalDevice second = deviceOfType("Second GPU", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
  second.properties.vendorID = 0x10de;
  second.properties.deviceID = 0x2684;
  second.properties11.deviceLUIDValid = VK_TRUE;
  // The LUID is an array of eight bytes, low part first. On a little-endian machine byte 0 is the
  // lowest byte of LowPart and byte 4 that of HighPart, so 0x34 and 0x12 match the structure built
  // below.
  second.properties11.deviceLUID[0] = 0x34;
  second.properties11.deviceLUID[4] = 0x12;
  m_driver.devices.push_back(second);
  Rc<VexaInstance> instance = createInstance();

  // Index 2 is the first one past the two adapters and has to give null, which is what the loop in
  // adapterNames stops on.
  EXPECT_EQ(nullptr, instance->getAdapter(2));
  EXPECT_EQ(instance->getAdapter(1), instance->findAdapterByDeviceId(0x10de, 0x2684));
  // The vendor is right and only the device ID differs: both have to match.
  EXPECT_EQ(nullptr, instance->findAdapterByDeviceId(0x10de, 0x1234));

  LUID luid = {};
  luid.LowPart = 0x34;
  luid.HighPart = 0x12;
  EXPECT_EQ(instance->getAdapter(1), instance->findAdapterByLuid(luid));
  // An adapter without a valid LUID never matches, not even the zero LUID.
  EXPECT_EQ(nullptr, instance->findAdapterByLuid(LUID()));
}

// The validation layer's messages, as the messenger hands them over.
struct CallbackCase {
  // Serves as the test's name, under gtest's rules for names.
  const char* label;
  // A real message carries one bit. The table also passes warning and error together, which
  // matches neither level and is expected at info.
  VkDebugUtilsMessageSeverityFlagBitsEXT severity;
  // Signed, as Vulkan declares the field. Values above 0x7fffffff, such as 0x9750b479, therefore
  // need the int32_t cast in the table.
  int32_t messageId;
  // May be null, in which case the log has no line with name and number and starts with the
  // message itself.
  const char* idName;
  const char* message;
  // The whole text the log must hold after the call. An empty string means that the message was
  // dropped.
  std::string expected;
  // The command buffer's labels, innermost first.
  std::vector<const char*> labels;
};

// Built on the plain gtest class and not on InstanceTest, since the callback gets all it needs
// through its arguments.
class DebugCallback : public testing::TestWithParam<CallbackCase> {};

TEST_P(DebugCallback, LogsTheMessageAtTheSeverityLevel) {
  const CallbackCase& c = GetParam();
  // Zeroed, so the fields not set below, such as the queue labels and the objects, stay empty.
  VkDebugUtilsMessengerCallbackDataEXT data = {};
  data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
  data.messageIdNumber = c.messageId;
  data.pMessageIdName = c.idName;
  data.pMessage = c.message;
  std::vector<VkDebugUtilsLabelEXT> labels;
  for (const char* name : c.labels)
    labels.push_back({VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT, nullptr, name, {}});
  // Count and pointer are taken after the loop, because push_back can move the vector's storage.
  // The vector has to live until the callback returns, as data only points into it.
  data.cmdBufLabelCount = uint32_t(labels.size());
  data.pCmdBufLabels = labels.data();

  LogWatch log;
  ASSERT_TRUE(log.available());
  // Vulkan reads the return value as a request to abort the call that caused the message, so it
  // must be VK_FALSE whatever the severity, also for messages that are dropped.
  EXPECT_EQ(VK_FALSE, VexaInstance::debugCallback(c.severity, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data,
                                                  nullptr));
  // Compares the whole log and not a part of it, so an extra line fails the test as well.
  EXPECT_EQ(c.expected, log.text());
}

// Write-after-write reports of the synchronization checks, as the layer
// words them: the current draw's or dispatch's shader write, then the
// earlier command with its debug regions and the earlier access.
constexpr int32_t WriteAfterWrite = int32_t(0x5c0ec5d6);
constexpr const char* WriteAfterWriteName = "SYNC-HAZARD-WRITE-AFTER-WRITE";

// The brackets after the earlier command give its label regions from the outermost to the
// innermost, joined by "::". A case's own labels run the other way, innermost first. Here the
// earlier dispatch lies in "Relaxed sync (write-only) 1" inside "Graphics commands". The closing
// words "of the same type at the same stage" say that the earlier access was a storage write too.
constexpr const char* RelaxedDispatchAfterRelaxedDispatch =
    "vkCmdDispatch(): WRITE_AFTER_WRITE hazard detected. Shader stage VK_SHADER_STAGE_COMPUTE_BIT writes to "
    "VkBuffer 0x1cc90000001cc9[Global buffer (2)], which was previously written by another "
    "vkCmdDispatch[Graphics commands::Relaxed sync (write-only) 1] command. \n"
    "The buffer is referenced by descriptor binding 0 (VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) from descriptor set 0 "
    "(VkDescriptorSet 0x1cd20000001cd2), VkPipeline 0x1cd00000001cd0.\n"
    "No sufficient synchronization is present to ensure that a write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at "
    "VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT does not conflict with a prior write of the same type at the same "
    "stage.";
// Three regions deep, with the relaxed one innermost. Several cases share this text and differ
// only in the current labels, which shows that the text alone does not decide.
constexpr const char* RelaxedDrawAfterRelaxedDraw =
    "vkCmdDraw(): WRITE_AFTER_WRITE hazard detected. Shader stage VK_SHADER_STAGE_FRAGMENT_BIT writes to "
    "VkImageView 0x21630000002163, which was previously written by another vkCmdDraw[Graphics commands::Color "
    "pass 1 (0: Image (693))::Relaxed sync 1] command. \n"
    "No sufficient synchronization is present to ensure that a write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at "
    "VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT does not conflict with a prior write of the same type at the same "
    "stage.";
// The earlier draw has one more region inside the relaxed one, the label of a multi-draw. It still
// counts as a write of that relaxed region, so the matching case expects silence.
constexpr const char* RelaxedDrawAfterAMultiDrawPart =
    "vkCmdDraw(): WRITE_AFTER_WRITE hazard detected. Shader stage VK_SHADER_STAGE_FRAGMENT_BIT writes to "
    "VkBuffer 0x21560000002156[Global buffer (1)], which was previously written by another vkCmdDraw[Graphics "
    "commands::Color pass 1 (0: Image (693))::Relaxed sync 1::vkCmdDrawMultiEXT(3)] command. \n"
    "No sufficient synchronization is present to ensure that a write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at "
    "VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT does not conflict with a prior write of the same type at the same "
    "stage.";
// The two commands differ, so the text has no "another" and spells out the earlier access and
// stage in full. That access is a storage write as well, so this report is logged for its region:
// the dispatch was in number 1 and the draw's label says 2.
constexpr const char* RelaxedDrawAfterRelaxedDispatch =
    "vkCmdDraw(): WRITE_AFTER_WRITE hazard detected. Shader stage VK_SHADER_STAGE_FRAGMENT_BIT writes to "
    "VkBuffer 0x1d290000001d29[Global buffer (2)], which was previously written by vkCmdDispatch[Graphics "
    "commands::Relaxed sync 1] command. \n"
    "No sufficient synchronization is present to ensure that a write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at "
    "VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT does not conflict with a prior write "
    "(VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT.";
// The earlier command is a copy with a transfer write, and its path has no relaxed region.
constexpr const char* RelaxedDispatchAfterCopy =
    "vkCmdDispatch(): WRITE_AFTER_WRITE hazard detected. Shader stage VK_SHADER_STAGE_COMPUTE_BIT writes to "
    "VkBuffer 0x1d290000001d29[Global buffer (2)], which was previously written by vkCmdCopyBuffer[Graphics "
    "commands]. \n"
    "No sufficient synchronization is present to ensure that a write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at "
    "VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT does not conflict with a prior write (VK_ACCESS_2_TRANSFER_WRITE_BIT) "
    "at VK_PIPELINE_STAGE_2_COPY_BIT.";
// The earlier draw is of the right kind with the right access, but its path ends at the color
// pass, outside a relaxed region.
constexpr const char* RelaxedDrawAfterADrawOutside =
    "vkCmdDraw(): WRITE_AFTER_WRITE hazard detected. Shader stage VK_SHADER_STAGE_FRAGMENT_BIT writes to "
    "VkBuffer 0x21560000002156[Global buffer (1)], which was previously written by another vkCmdDraw[Graphics "
    "commands::Color pass 1 (0: Image (693))] command. \n"
    "No sufficient synchronization is present to ensure that a write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at "
    "VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT does not conflict with a prior write of the same type at the same "
    "stage.";
// Same text as RelaxedDrawAfterRelaxedDraw up to the earlier access, which here is a color
// attachment write. Command and regions match, so only the last sentence can tell the two apart.
constexpr const char* RelaxedStorageWriteAfterAnAttachmentWrite =
    "vkCmdDraw(): WRITE_AFTER_WRITE hazard detected. Shader stage VK_SHADER_STAGE_FRAGMENT_BIT writes to "
    "VkImageView 0x21630000002163, which was previously written by another vkCmdDraw[Graphics commands::Color "
    "pass 1 (0: Image (693))::Relaxed sync 1] command. \n"
    "No sufficient synchronization is present to ensure that a write (VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) at "
    "VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT does not conflict with a prior write "
    "(VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT) at VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT.";

// What the callback logs of a write-after-write report: every line at
// error level.
std::string loggedError(const char* message) {
  // The number repeats the value of WriteAfterWrite as text, so the two have to be changed
  // together.
  std::string text = std::string("err:   ") + WriteAfterWriteName + " (0x5c0ec5d6)\n";
  // Takes one line per turn: "a\nb" gives two lines with the prefix, a newline at the very end
  // adds no empty line, and an empty message leaves only the header.
  for (const char* line = message; *line;) {
    const char* end = line;
    while (*end && *end != '\n')
      end++;
    text += "err:   " + std::string(line, end) + "\n";
    // Steps over the newline, or stays on the terminator so that the loop ends; going one further
    // there would read past the string.
    line = *end ? end + 1 : end;
  }
  return text;
}

// The cases around one relaxed region show how exact the match is. Regions 1 and 12 differ, so
// comparing only the beginning of a label would hide a real report. A bracketed pipeline label or
// a multi-draw label may stand inside the relaxed one, but a copy's label may not. A report whose
// text lacks the usual details is logged, so a message that cannot be judged is shown rather than
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Messages, DebugCallback,
    testing::Values(
        CallbackCase{"Error", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, int32_t(0x1234abcd), "VUID-x", "bad",
                     "err:   VUID-x (0x1234abcd)\nerr:   bad\n", {}},
        CallbackCase{"Warning", VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, 5, nullptr, "careful",
                     "warn:  careful\n", {}},
        CallbackCase{"TwoSeveritiesLogAtInfo",
                     VkDebugUtilsMessageSeverityFlagBitsEXT(VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                                            VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT),
                     5, nullptr, "both", "info:  both\n", {}},
        CallbackCase{"IgnoredId", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, int32_t(0x9750b479), "VUID-y",
                     "known", "", {}},
        // Overlapping shader writes of draws and dispatches inside one
        // relaxed region are what the application asked for; the same
        // hazard of another command, outside the region, a region further
        // out than the draw's own label, across two regions one after the
        // other (a dispatch and a draw never share one), or with an earlier
        // write that is not a relaxed draw's or dispatch's shader write, is
        // reported.
        CallbackCase{"RelaxedDispatchWrites", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, WriteAfterWrite,
                     WriteAfterWriteName, RelaxedDispatchAfterRelaxedDispatch, "",
                     {"Relaxed sync (write-only) 1", "Graphics commands"}},
        CallbackCase{"RelaxedDispatchWritesOfTheNextRegion", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDispatchAfterRelaxedDispatch,
                     loggedError(RelaxedDispatchAfterRelaxedDispatch),
                     {"Relaxed sync (write-only) 2", "Graphics commands"}},
        CallbackCase{"RelaxedDispatchWritesOfARegionNumberedOnFromIt", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDispatchAfterRelaxedDispatch,
                     loggedError(RelaxedDispatchAfterRelaxedDispatch),
                     {"Relaxed sync (write-only) 12", "Graphics commands"}},
        CallbackCase{"RelaxedDrawWritesUnderThePipelineLabel", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDrawAfterRelaxedDraw, "",
                     {"[colour ver] [storage fr]", "Relaxed sync 1", "Color pass 1"}},
        CallbackCase{"RelaxedDrawWritesOfTheNextRegion", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDrawAfterRelaxedDraw,
                     loggedError(RelaxedDrawAfterRelaxedDraw),
                     {"[colour ver] [storage fr]", "Relaxed sync 2", "Color pass 2"}},
        CallbackCase{"RelaxedDrawAfterARelaxedDispatch", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDrawAfterRelaxedDispatch,
                     loggedError(RelaxedDrawAfterRelaxedDispatch), {"Relaxed sync 2", "Color pass 1"}},
        CallbackCase{"RelaxedDrawsStandingForAMultiDraw", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDrawAfterAMultiDrawPart, "",
                     {"vkCmdDrawMultiEXT(3)", "Relaxed sync 1", "Color pass 1"}},
        CallbackCase{"ACopysDrawInsideARelaxedRegion", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDrawAfterRelaxedDraw,
                     loggedError(RelaxedDrawAfterRelaxedDraw),
                     {"Copy image (Storage (7), Target (6))", "Relaxed sync 1"}},
        CallbackCase{"RelaxedRegionFurtherOut", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, WriteAfterWrite,
                     WriteAfterWriteName, RelaxedDrawAfterRelaxedDraw, loggedError(RelaxedDrawAfterRelaxedDraw),
                     {"[copy]", "Copy image", "Relaxed sync 1"}},
        CallbackCase{"CopyInsideARelaxedRegion", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, WriteAfterWrite,
                     WriteAfterWriteName, "vkCmdCopyBuffer(): WRITE_AFTER_WRITE",
                     loggedError("vkCmdCopyBuffer(): WRITE_AFTER_WRITE"), {"Relaxed sync 1"}},
        CallbackCase{"ReadAfterWriteInsideARelaxedRegion", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     int32_t(0xe4d96472), "SYNC-HAZARD-READ-AFTER-WRITE", "vkCmdDraw(): READ_AFTER_WRITE",
                     "err:   SYNC-HAZARD-READ-AFTER-WRITE (0xe4d96472)\nerr:   vkCmdDraw(): READ_AFTER_WRITE\n",
                     {"Relaxed sync 1"}},
        CallbackCase{"WritesOutsideARelaxedRegion", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, WriteAfterWrite,
                     WriteAfterWriteName, RelaxedDrawAfterRelaxedDraw, loggedError(RelaxedDrawAfterRelaxedDraw),
                     {"Color pass 1", "Graphics commands"}},
        CallbackCase{"ACopyBeforeARelaxedDispatch", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, WriteAfterWrite,
                     WriteAfterWriteName, RelaxedDispatchAfterCopy, loggedError(RelaxedDispatchAfterCopy),
                     {"Relaxed sync 1", "Graphics commands"}},
        CallbackCase{"ADrawOutsideTheRegionBeforeARelaxedDraw", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedDrawAfterADrawOutside,
                     loggedError(RelaxedDrawAfterADrawOutside), {"Relaxed sync 1", "Color pass 1"}},
        CallbackCase{"AnAttachmentWriteBeforeARelaxedStorageWrite", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                     WriteAfterWrite, WriteAfterWriteName, RelaxedStorageWriteAfterAnAttachmentWrite,
                     loggedError(RelaxedStorageWriteAfterAnAttachmentWrite), {"Relaxed sync 1", "Color pass 1"}},
        CallbackCase{"AWriteOfAnUnnamedShape", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, WriteAfterWrite,
                     WriteAfterWriteName, "vkCmdDraw(): WRITE_AFTER_WRITE",
                     loggedError("vkCmdDraw(): WRITE_AFTER_WRITE"), {"Relaxed sync 1"}}),
    [](const testing::TestParamInfo<CallbackCase>& info) { return info.param.label; });

}  // namespace
}  // namespace vexa
