/*
 * Checks how the OpenVR provider gathers its extension lists: from Wine's VR registry key when
 * that exists, otherwise from a runtime DLL. The fake runtime gets its answers through one
 * exported function before the provider runs and reports the calls it received through another.
 * The first fixture covers the instance list and needs no Vulkan. The second adds an instance with
 * two adapters for the device lists, where initDeviceExtensions follows initInstanceExtensions on
 * the same provider.
 */
#include "backend/device/openvr_provider.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "backend/device/adapter.h"
#include "backend/device/extension_text.h"
#include "backend/device/instance.h"
#include "fake_openvr_runtime.h"
#include "fake_vulkan_driver.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/env.h"
#include "util/utf.h"
#include "wine_vr_registry.h"
#include "extension_lists.h"
#include "runtime_files.h"

namespace vexa {
namespace {

using test::names;
using test::besideTest;
using test::isLoaded;

// The same list twice: as the text that a key or runtime holds, separated by spaces, and as the
// names expected after parsing. Both have to change together.
const char* const InstanceText = "VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2";
const std::vector<std::string> InstanceExtensions = {"VK_KHR_external_memory_capabilities",
                                                     "VK_KHR_get_physical_device_properties2"};

// Every test sees its own Wine VR key (absent until it creates it) and holds
// the stand-in runtime that the provider finds beside the test program, so
// its answers can be set first and its calls read afterwards.
class OpenVrProviderTest : public testing::Test {
protected:
  // A failed ASSERT here skips the test body, so no test writes registry values without the
  // override in place. TearDown still runs and frees what was loaded.
  void SetUp() override {
    ASSERT_TRUE(m_registry.overridden());
    m_runtime = holdRuntime("openvr_api_vexa.dll");
    ASSERT_NE(nullptr, m_runtime);
  }

  void TearDown() override {
    // Windows counts the loads of a module, so each successful load needs one FreeLibrary of its
    // own.
    for (HMODULE module : m_held)
      FreeLibrary(module);
  }

  // Loading a DLL that is already loaded returns the same module. The answers a test stores
  // through this handle are therefore the ones the provider meets when it loads the file itself.
  HMODULE holdRuntime(const char* name) {
    HMODULE module = LoadLibraryW(str::tows(besideTest(name).c_str()).c_str());
    if (module)
      m_held.push_back(module);
    return module;
  }

  // The answers belong to the module passed in, so two runtimes can be told different things in
  // one test. The module has to be loaded and to export fakeOpenVrSetup.
  static void answer(HMODULE runtime, const test::FakeOpenVrSetup& setup) {
    reinterpret_cast<test::FakeOpenVrSetupFn>(reinterpret_cast<void*>(GetProcAddress(runtime, "fakeOpenVrSetup")))(
        &setup);
  }

  // Needs the module to be loaded still, so the counts are read before dropTestReferences.
  static test::FakeOpenVrCalls calls(HMODULE runtime) {
    test::FakeOpenVrCalls result;
    reinterpret_cast<test::FakeOpenVrCallsFn>(reinterpret_cast<void*>(GetProcAddress(runtime, "fakeOpenVrCalls")))(
        &result);
    return result;
  }

  // Drops the test's references: afterwards a runtime is loaded only when
  // the provider still holds it.
  void dropTestReferences() {
    for (HMODULE module : m_held)
      FreeLibrary(module);
    // Without this TearDown would free the same handles a second time.
    m_held.clear();
  }

  test::WineVrRegistry m_registry;
  HMODULE m_runtime = nullptr;
  std::vector<HMODULE> m_held;
};

TEST_F(OpenVrProviderTest, ReadyWineKeyGivesItsListWithoutTouchingTheRuntime) {
  m_registry.createKey();
  m_registry.setState(1);
  m_registry.setString("openvr_vulkan_instance_extensions", InstanceText);
  // The runtime is ready as well and offers another name, so falling back to it would show both in
  // the list and in the call counts.
  answer(m_runtime, {.running = true, .instanceText = "VK_TESK_from_runtime"});

  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_EQ(InstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ(0u, calls(m_runtime).instanceQueries);
  EXPECT_EQ(0u, calls(m_runtime).inits);
  provider.releaseRuntime();
}

// The parameter is the value of the key's state: 1 means ready and 0 means wait, as other tests
// show, and the values used here are neither.
class OpenVrNotReadyState : public OpenVrProviderTest, public testing::WithParamInterface<DWORD> {};

TEST_P(OpenVrNotReadyState, GivesNothingWithoutWaiting) {
  m_registry.createKey();
  m_registry.setState(GetParam());
  m_registry.setString("openvr_vulkan_instance_extensions", InstanceText);

  test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  // An interval that runs out logs a warning, so an empty log also shows that no wait ran into its
  // limit.
  EXPECT_EQ("", log.text());
  provider.releaseRuntime();
}

INSTANTIATE_TEST_SUITE_P(States, OpenVrNotReadyState, testing::Values(DWORD(2), DWORD(7)));

// The value is the exact text of the variable; only "1" disables, and "01" or "true" does not.
struct NoVrCase {
  const char* label;
  const char* value;
  bool disabled;
};

class OpenVrNoVr : public OpenVrProviderTest, public testing::WithParamInterface<NoVrCase> {};

TEST_P(OpenVrNoVr, OnlyExactlyOneKeepsOpenVrOut) {
  // The key is ready and has a list, so an empty result can come only from the variable.
  m_registry.createKey();
  m_registry.setState(1);
  m_registry.setString("openvr_vulkan_instance_extensions", InstanceText);

  test::ScopedEnv noVr("VEXA_NO_VR", GetParam().value);
  test::LogWatch log;
  ASSERT_TRUE(log.available());
  VrInstance provider;
  provider.initInstanceExtensions();

  if (GetParam().disabled) {
    EXPECT_TRUE(provider.getInstanceExtensions().empty());
    EXPECT_EQ("", log.text());
  } else {
    EXPECT_EQ(InstanceExtensions, names(provider.getInstanceExtensions()));
  }
  provider.releaseRuntime();
}

INSTANTIATE_TEST_SUITE_P(Values, OpenVrNoVr,
                         testing::Values(NoVrCase{"One", "1", true}, NoVrCase{"Zero", "0", false},
                                         NoVrCase{"LeadingZero", "01", false}, NoVrCase{"True", "true", false}),
                         [](const testing::TestParamInfo<NoVrCase>& info) { return info.param.label; });

TEST_F(OpenVrProviderTest, WaitsForWineToSettleTheState) {
  m_registry.createKey();
  m_registry.setState(0);
  m_registry.setString("openvr_vulkan_instance_extensions", InstanceText);

  // Wine's bridge reports ready a moment after the provider started to wait
  // (or before it looked: both must give the list).
  std::thread bridge([this] {
    Sleep(100);
    m_registry.setState(1);
  });
  // Uses the default wait limit, which therefore has to outlast the 100 ms of the bridge thread.
  VrInstance provider;
  provider.initInstanceExtensions();
  // A std::thread that is destroyed before it was joined ends the program, and the thread also
  // uses the fixture's registry.
  bridge.join();

  EXPECT_EQ(InstanceExtensions, names(provider.getInstanceExtensions()));
  provider.releaseRuntime();
}

TEST_F(OpenVrProviderTest, GivesUpOnAStateThatNeverSettles) {
  m_registry.createKey();
  m_registry.setState(0);
  m_registry.setString("openvr_vulkan_instance_extensions", InstanceText);

  test::LogWatch log;
  ASSERT_TRUE(log.available());
  // Three intervals of 10 ms keep the test short. The first two end in a retry warning and the
  // third in the final one, which names the total of 30 ms.
  VrInstance provider(WineVrWaitLimit{.intervalMs = 10, .intervals = 3});
  provider.initInstanceExtensions();

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  EXPECT_EQ((std::vector<std::string>{
                "warn:  VR state wait timeout (retrying)",
                "warn:  VR state wait timeout (retrying)",
                "warn:  OpenVR: VR state not ready after 30 ms, going on without VR extensions",
            }),
            log.lines());
  provider.releaseRuntime();
}

TEST_F(OpenVrProviderTest, StateOfTheWrongTypeIsNotReady) {
  m_registry.createKey();
  m_registry.setString("state", "1");
  m_registry.setString("openvr_vulkan_instance_extensions", InstanceText);

  test::LogWatch log;
  ASSERT_TRUE(log.available());
  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  // The 1 in this message is the registry type REG_SZ, not the text "1" stored above. The state
  // has to be a DWORD, so a string is refused whatever it says.
  EXPECT_EQ((std::vector<std::string>{"err:   OpenVR: unexpected value type 1"}), log.lines());
  provider.releaseRuntime();
}

TEST_F(OpenVrProviderTest, MissingValueIsLogged) {
  m_registry.createKey();
  m_registry.setState(1);

  test::LogWatch log;
  ASSERT_TRUE(log.available());
  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  // Status 2 is ERROR_FILE_NOT_FOUND: the key is there and ready, but the value with the instance
  // list was never written.
  EXPECT_EQ((std::vector<std::string>{"err:   OpenVR: could not query value, status 2"}), log.lines());
  provider.releaseRuntime();
}

TEST_F(OpenVrProviderTest, WithoutWineKeyStartsTheRuntimeBesideTheLibrary) {
  // running is left unset, so the provider has to start the runtime itself, which the single init
  // below confirms.
  answer(m_runtime, {.instanceText = InstanceText});

  test::LogWatch log;
  ASSERT_TRUE(log.available());
  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_EQ(InstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ((std::vector<std::string>{"info:  OpenVR: could not open registry key, status 2",
                                      "info:  OpenVR: Compositor interface found"}),
            log.lines());
  EXPECT_EQ(1u, calls(m_runtime).inits);

  // A failed start-up lets the runtime go again.
  provider.releaseRuntime();
  // Read before the test gives up its references, because the counts live in the DLL. After that
  // the DLL stays loaded only if the provider still holds it.
  EXPECT_EQ(1u, calls(m_runtime).shutdowns);
  dropTestReferences();
  EXPECT_FALSE(isLoaded(besideTest("openvr_api_vexa.dll")));
}

TEST_F(OpenVrProviderTest, UsesTheRuntimeTheGameAlreadyRuns) {
  HMODULE gameRuntime = holdRuntime("openvr_api.dll");
  ASSERT_NE(nullptr, gameRuntime);
  answer(gameRuntime, {.running = true, .instanceText = InstanceText});
  // The runtime beside the library is loaded and running too, with a name that would give it away
  // if the provider preferred it.
  answer(m_runtime, {.running = true, .instanceText = "VK_TESK_wrong_runtime"});

  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_EQ(InstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ(0u, calls(gameRuntime).inits);
  provider.releaseRuntime();
  // The provider did not start it, so it does not stop it.
  EXPECT_EQ(0u, calls(gameRuntime).shutdowns);
  EXPECT_EQ(0u, calls(m_runtime).instanceQueries);
}

// The expected number of shutdowns depends on how far the start got: 0 when init itself failed, 1
// when init worked and the compositor interface was then missing.
struct RuntimeFailureCase {
  const char* label;
  test::FakeOpenVrSetup setup;
  const char* message;
  uint32_t shutdowns;
};

class OpenVrRuntimeFailure : public OpenVrProviderTest, public testing::WithParamInterface<RuntimeFailureCase> {};

TEST_P(OpenVrRuntimeFailure, LogsAndLetsTheRuntimeGo) {
  answer(m_runtime, GetParam().setup);

  test::LogWatch log;
  ASSERT_TRUE(log.available());
  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  EXPECT_EQ((std::vector<std::string>{"info:  OpenVR: could not open registry key, status 2", GetParam().message}),
            log.lines());
  // There is no releaseRuntime in this test: initInstanceExtensions must have cleaned up before it
  // returned. The provider is still alive when the DLL is checked, so its destructor cannot be
  // what let go.
  EXPECT_EQ(GetParam().shutdowns, calls(m_runtime).shutdowns);
  dropTestReferences();
  EXPECT_FALSE(isLoaded(besideTest("openvr_api_vexa.dll")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OpenVrRuntimeFailure,
    testing::Values(RuntimeFailureCase{"InitFails", {.initError = 108}, "warn:  OpenVR: Failed to initialize OpenVR", 0},
                    RuntimeFailureCase{"NoCompositorAfterInit",
                                       {.compositorError = 105},
                                       "warn:  OpenVR: Failed to query compositor interface",
                                       1}),
    [](const testing::TestParamInfo<RuntimeFailureCase>& info) { return info.param.label; });

TEST_F(OpenVrProviderTest, ReadsNoMoreThanItAllocatedWhenTheCompositorOverstatesItsCount) {
  // The runtime overstates its count while the text stays the same, so the list must come out
  // exactly as without the overstatement.
  answer(m_runtime, {.instanceText = InstanceText, .overclaim = 4096});

  VrInstance provider;
  provider.initInstanceExtensions();

  EXPECT_EQ(InstanceExtensions, names(provider.getInstanceExtensions()));
  provider.releaseRuntime();
}

// Two adapters on the fake driver, built before the test's private VR key
// exists: the process-wide provider that every instance asks sees the
// ordinary registry, and after the first instance of the process it has
// its lists and asks nothing any more.
class OpenVrDeviceTest : public testing::Test {
protected:
  OpenVrDeviceTest() : m_instance(createInstance(m_driver)) {}

  void SetUp() override {
    ASSERT_TRUE(m_registry.overridden());
    m_runtime = LoadLibraryW(str::tows(besideTest("openvr_api_vexa.dll").c_str()).c_str());
    ASSERT_NE(nullptr, m_runtime);
  }

  void TearDown() override {
    if (m_runtime)
      FreeLibrary(m_runtime);
  }

  // Static, with the driver passed in, because it runs while the fixture's members are still being
  // initialized. The devices must be in place before the instance is constructed, which is when
  // adapters are enumerated.
  static Rc<VexaInstance> createInstance(test::FakeVulkanDriver& driver) {
    test::FakePhysicalDevice nvidia;
    nvidia.setName("GeForce RTX 4080");
    nvidia.properties.vendorID = 0x10de;
    nvidia.properties.deviceID = 0x2704;
    nvidia.addExtension("VK_KHR_external_memory");
    test::FakePhysicalDevice amd;
    amd.setName("Radeon RX 7900 XTX");
    amd.properties.vendorID = 0x1002;
    amd.properties.deviceID = 0x744c;
    driver.devices = {nvidia, amd};

    test::ScopedEnv debug("VEXA_DEBUG", nullptr);
    VexaInstanceImportInfo info;
    info.getInstanceProcAddr = test::FakeVulkanDriver::getInstanceProcAddr();
    return new VexaInstance(info, 0);
  }

  void answer(const test::FakeOpenVrSetup& setup) {
    reinterpret_cast<test::FakeOpenVrSetupFn>(reinterpret_cast<void*>(GetProcAddress(m_runtime, "fakeOpenVrSetup")))(
        &setup);
  }

  test::FakeOpenVrCalls calls() {
    test::FakeOpenVrCalls result;
    reinterpret_cast<test::FakeOpenVrCallsFn>(reinterpret_cast<void*>(GetProcAddress(m_runtime, "fakeOpenVrCalls")))(
        &result);
    return result;
  }

  // The order matters: members are initialized as declared, so the driver exists before the
  // instance, and the instance is finished before the registry is overridden. Destruction runs the
  // other way round, which keeps the driver alive until the instance is gone.
  test::FakeVulkanDriver m_driver;
  Rc<VexaInstance> m_instance;
  test::WineVrRegistry m_registry;
  HMODULE m_runtime = nullptr;
};

TEST_F(OpenVrDeviceTest, WineKeyNamesTheExtensionsOfEachAdapter) {
  m_registry.createKey();
  m_registry.setState(1);
  m_registry.setString("openvr_vulkan_instance_extensions", InstanceText);
  // The value's name is built from the adapter's vendor and device ID in lowercase hex: 0x10de and
  // 0x2704 give PCIID:10de:2704. The two adapters get different lists so that a mix-up would show.
  m_registry.setString("PCIID:10de:2704", "VK_KHR_external_memory VK_KHR_external_memory_win32");
  m_registry.setString("PCIID:1002:744c", "VK_KHR_external_memory");

  VrInstance provider;
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(m_instance.ptr());

  EXPECT_EQ((std::vector<std::string>{"VK_KHR_external_memory", "VK_KHR_external_memory_win32"}),
            names(provider.getDeviceExtensions(0)));
  EXPECT_EQ((std::vector<std::string>{"VK_KHR_external_memory"}), names(provider.getDeviceExtensions(1)));
  EXPECT_TRUE(provider.getDeviceExtensions(5).empty());

  // The lists are final: a later instance neither reads the key again nor
  // changes what was gathered.
  m_registry.setString("openvr_vulkan_instance_extensions", "VK_TESK_later");
  provider.initInstanceExtensions();
  EXPECT_EQ(InstanceExtensions, names(provider.getInstanceExtensions()));
}

TEST_F(OpenVrDeviceTest, CompositorIsAskedPerPhysicalDeviceThenStopped) {
  answer({.instanceText = InstanceText, .deviceText = "VK_KHR_external_memory"});

  VrInstance provider;
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(m_instance.ptr());

  EXPECT_EQ((std::vector<std::string>{"VK_KHR_external_memory"}), names(provider.getDeviceExtensions(1)));
  // Two adapters, each asked for the size and then for the text.
  EXPECT_EQ(4u, calls().deviceQueries);
  // Adapter 1 being the last one asked shows that the query uses the adapter's own Vulkan handle
  // and that the adapters are taken in index order.
  EXPECT_EQ(reinterpret_cast<uint64_t>(m_instance->getAdapter(1)->handle()), calls().lastDevice);
  // Nothing here calls releaseRuntime: once the device lists are gathered, initDeviceExtensions
  // stops the runtime itself.
  EXPECT_EQ(1u, calls().shutdowns);

  FreeLibrary(m_runtime);
  // Keeps TearDown from freeing the handle again.
  m_runtime = nullptr;
  EXPECT_FALSE(isLoaded(besideTest("openvr_api_vexa.dll")));
}

TEST_F(OpenVrDeviceTest, RuntimeListReachesDeviceCreationOnceAndOnlyWhatTheDeviceOffers) {
  // Extra spaces at the ends and between names must not produce empty names, while the repeated
  // name is kept: the provider's list has four entries. Duplicates and unknown names are sorted
  // out later, when the device is created.
  answer({.deviceText = " VK_KHR_external_memory  VK_KHR_external_memory VK_KHR_swapchain VK_TESK_unknown "});
  VrInstance provider;
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(m_instance.ptr());
  EXPECT_EQ(4u, provider.getDeviceExtensions(0).size());

  test::LogWatch log;
  ASSERT_TRUE(log.available());
  Rc<VexaAdapter> adapter = m_instance->getAdapter(0);
  // Has to come before createDeviceSetup, which creates the device with the extensions known by
  // then.
  adapter->addExtraExtensions(provider.getDeviceExtensions(0));
  VexaDeviceSetup setup = adapter->createDeviceSetup();

  const std::vector<std::string>& passed = m_driver.createdDevices.back().extensions;
  EXPECT_EQ(1, std::count(passed.begin(), passed.end(), "VK_KHR_external_memory"));
  EXPECT_EQ(1, std::count(passed.begin(), passed.end(), "VK_KHR_swapchain"));
  EXPECT_EQ(0, std::count(passed.begin(), passed.end(), "VK_TESK_unknown"));
  EXPECT_EQ(1u, log.count("warn:  GeForce RTX 4080: device extension VK_TESK_unknown is not available"));
}

TEST_F(OpenVrDeviceTest, StateWaitIsBoundedForTheWholeStartUp) {
  m_registry.createKey();
  m_registry.setState(0);

  test::LogWatch log;
  ASSERT_TRUE(log.available());
  // Two intervals of 10 ms give one retry warning and the final one after 20 ms. Both init calls
  // run on this provider, so a second wait in initDeviceExtensions would repeat the warnings and
  // break the comparison.
  VrInstance provider(WineVrWaitLimit{.intervalMs = 10, .intervals = 2});
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(m_instance.ptr());

  EXPECT_TRUE(provider.getDeviceExtensions(0).empty());
  EXPECT_EQ((std::vector<std::string>{
                "warn:  VR state wait timeout (retrying)",
                "warn:  OpenVR: VR state not ready after 20 ms, going on without VR extensions",
            }),
            log.lines());
}

}  // namespace
}  // namespace vexa
