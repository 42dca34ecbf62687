#include "backend/device/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend/shaders/shader_cache_paths.h"
#include "backend/shaders/spirv_shader.h"
#include "backend/submit/builtin_latency_tracker.h"
#include "builtin_test_comp.h"
#include "device_fixture.h"
#include "support/fake_kernel_calls.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "wait_clock.h"
#include "util/file.h"
#include "util/log.h"

namespace vexa {
namespace {

using test::createSpiedDevice;
using test::FakeVulkanDriver;
using test::LogWatch;
using test::ScopedEnv;
using test::SpiedDevice;
using test::TempFolder;
using test::WaitClock;

using F = VexaDeviceFunctions;

// The shader cache's comings and goings as the test notes them, and
// vkDeviceWaitIdle and vkDestroyPipeline as the spy saw them, in order.
std::vector<std::string> serviceEvents(const LogWatch& log) {
  std::vector<std::string> events;
  for (const std::string& line : log.lines()) {
    for (const char* marker : {"shader cache held", "shader cache released", "vkDeviceWaitIdle", "vkDestroyPipeline"}) {
      const size_t at = line.find(marker);
      if (at != std::string::npos) {
        events.push_back(line.substr(line.find_first_not_of(' ', line.find(':') + 1)));
        break;
      }
    }
  }
  return events;
}

// The shader cache holds its files exclusively from its first look-up or
// add until its object goes: the files show whether a cache is alive.
class CacheFolder {
public:
  CacheFolder() : m_path("VEXA_SHADER_CACHE_PATH", m_folder.file("cache")) {}

  // Opens the cache files through the device's cache, when it has one.
  void touch(VexaDevice& device) { device.createIrShader("ps_main", VexaIrShaderCreateInfo(), nullptr); }

  bool held() const {
    const VexaShaderCachePaths paths = getShaderCachePaths();
    const std::string path = paths.directory + "\\" + paths.lutFile;
    return test::fileExists(path) && !::util::File(path, ::util::FileFlag::Read | ::util::FileFlag::Exclusive).isOpen();
  }

  // Logs "shader cache held" or "shader cache released" when that changed.
  void note() {
    const bool now = held();
    if (now != m_held)
      Logger::debug(now ? "shader cache held" : "shader cache released");
    m_held = now;
  }

private:
  TempFolder m_folder;
  ScopedEnv m_path;
  bool m_held = false;
};

class FakeDeviceTest : public testing::Test {
protected:
  FakeDeviceTest() : m_debug("VEXA_DEBUG", nullptr), m_config("VEXA_CONFIG", nullptr) {}

  void SetUp() override { ASSERT_TRUE(LogWatch().available()) << "run through tools/wine-test"; }

  SpiedDevice create() {
    SpiedDevice device = createSpiedDevice(true);
    device.spy->onCall<&F::vkDeviceWaitIdle>([](VkDevice) { Logger::debug("vkDeviceWaitIdle"); });
    return device;
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  FakeVulkanDriver m_driver;
};

TEST_F(FakeDeviceTest, BuildsServicesInOrderAndTearsThemDownInReverse) {
  ScopedEnv cacheSwitch("VEXA_SHADER_CACHE", nullptr);
  ScopedEnv dump("VEXA_SHADER_DUMP_PATH", nullptr);
  CacheFolder cache;
  LogWatch log;
  SpiedDevice d = create();
  cache.touch(*d.device);
  cache.note();
  d.spy->onCall<&F::vkDeviceWaitIdle>([&](VkDevice) {
    Logger::debug("vkDeviceWaitIdle");
    cache.note();
  });
  // The resolve objects' and the mip generator's pipelines mark when they go.
  VkPipeline resolvePipeline = VK_NULL_HANDLE;
  d.spy->wrap<&F::vkDestroyPipeline>();
  d.spy->onCall<&F::vkDestroyPipeline>([&](VkDevice, VkPipeline pipeline, const VkAllocationCallbacks*) {
    cache.note();
    if (pipeline)
      Logger::debug(pipeline == resolvePipeline ? "vkDestroyPipeline resolve" : "vkDestroyPipeline");
  });
  // Every built-in object, in an order unlike the teardown's.
  d.device->getMetaBlitObjects();
  const VexaMetaResolvePipelineKey resolveKey = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 4,
                                                 VK_RESOLVE_MODE_AVERAGE_BIT, 0, 0};
  resolvePipeline = d.device->getMetaResolveObjects().getPipeline(resolveKey).pipeline;
  ASSERT_NE(VK_NULL_HANDLE, resolvePipeline);
  ASSERT_NE(VK_NULL_HANDLE, d.device->getMetaMipGenerator().getPipeline(VK_FORMAT_R8G8B8A8_UNORM).pipeline);
  d.device->getMetaCopyObjects();
  d.device->getMetaClearObjects();
  d.device = nullptr;

  const std::vector<std::string> expected = {
      "shader cache held",
      "vkDeviceWaitIdle",
      "shader cache released",
      "vkDestroyPipeline resolve",
      "vkDestroyPipeline",
  };
  EXPECT_EQ(expected, serviceEvents(log));
  EXPECT_EQ(1u, log.count("info:  Binding model: "));
  d.spy.reset();
  EXPECT_EQ(0u, m_driver.liveDevices());
  // The sampler pool's set pool, its set layout and the default sampler
  // went too, and so did the pipeline manager's fallback set layout, and
  // the mip generator's and the resolve objects' pipelines with their set
  // layouts, update templates and pipeline layouts.
  EXPECT_EQ(12u, m_driver.descriptorObjects.size());
  EXPECT_EQ(0u, m_driver.liveDescriptorObjects());
}

// The kernel's device on the adapter of the device's LUID is what shared
// memory is opened on; it goes after the allocator, before the adapter.
TEST_F(FakeDeviceTest, TheKernelDeviceReachesTheAllocatorAndGoesBeforeTheAdapter) {
  test::FakeKernelCalls kernel;
  kernel.OpenAdapterFromLuid.answer = [](D3DKMT_OPENADAPTERFROMLUID& open) {
    open.hAdapter = 0x11;
    return 0;
  };
  kernel.CreateDevice.answer = [&](D3DKMT_CREATEDEVICE& create) {
    create.hDevice = 0x22;
    return 0;
  };
  kernel.CloseAdapter.answer = [&](D3DKMT_CLOSEADAPTER&) {
    EXPECT_EQ(1u, kernel.DestroyDevice.calls);
    return 0;
  };
  m_driver.devices[0].properties11.deviceLUIDValid = VK_TRUE;
  m_driver.devices[0].properties11.deviceLUID[0] = 0x5a;
  {
    SpiedDevice d = create();
    EXPECT_EQ(0x5au, kernel.OpenAdapterFromLuid.last.AdapterLuid.LowPart);
    EXPECT_EQ(0x11u, kernel.CreateDevice.last.hAdapter);
    EXPECT_EQ(0x22u, d.device->kernelDevice());
    EXPECT_EQ(0x22u, d.device->objects().memoryAllocator.device().kernelDevice);
  }
  ASSERT_EQ(1u, kernel.DestroyDevice.calls);
  EXPECT_EQ(0x22u, kernel.DestroyDevice.last.hDevice);
  ASSERT_EQ(1u, kernel.CloseAdapter.calls);
  EXPECT_EQ(0x11u, kernel.CloseAdapter.last.hAdapter);
}

TEST_F(FakeDeviceTest, FailedWaitForIdleIsLoggedAndTeardownGoesOn) {
  ScopedEnv cacheSwitch("VEXA_SHADER_CACHE", nullptr);
  ScopedEnv dump("VEXA_SHADER_DUMP_PATH", nullptr);
  CacheFolder cache;
  LogWatch log;
  SpiedDevice d = create();
  cache.touch(*d.device);
  ASSERT_TRUE(cache.held());
  d.spy->fail<&F::vkDeviceWaitIdle>(VK_ERROR_DEVICE_LOST);
  d.device = nullptr;

  const std::string text = log.text();
  const size_t failure = text.find("err:   VexaDevice: waitForIdle: Operation failed\n");
  ASSERT_NE(std::string::npos, failure) << text;
  EXPECT_FALSE(cache.held());
  // The sampler pool, among the last services, let go of its objects.
  EXPECT_EQ(0u, m_driver.liveDescriptorObjects());
}

TEST_F(FakeDeviceTest, RecyclingRingKeepsSixteenListsOldestFirst) {
  SpiedDevice d = create();
  auto destroyedPools = [&] {
    return std::count_if(m_driver.commandPools.begin(), m_driver.commandPools.end(),
                         [](const FakeVulkanDriver::CommandPoolRecord& pool) { return pool.destroyed; });
  };
  std::vector<VexaCommandList*> recycled;
  size_t poolsPerList = 0;
  {
    std::vector<Rc<VexaCommandList>> lists;
    for (int i = 0; i < 17; i++)
      lists.push_back(d.device->createCommandList());
    poolsPerList = m_driver.commandPools.size() / 17;
    ASSERT_LE(1u, poolsPerList);
    for (const Rc<VexaCommandList>& list : lists) {
      recycled.push_back(list.ptr());
      d.device->recycleCommandList(list);
    }
    lists.clear();
    // Only the 17th had no room: dropping the last outside reference
    // destroys it with its pools, while the ring keeps the other 16 alive.
    EXPECT_EQ(ptrdiff_t(poolsPerList), destroyedPools());
  }

  for (int i = 0; i < 16; i++)
    EXPECT_EQ(recycled[i], d.device->createCommandList().ptr()) << "list " << i;
  const size_t pools = m_driver.commandPools.size();
  Rc<VexaCommandList> fresh = d.device->createCommandList();
  EXPECT_EQ(pools + poolsPerList, m_driver.commandPools.size());
}

TEST_F(FakeDeviceTest, OnlyBlockingWaitsCount) {
  WaitClock::reset();
  SpiedDevice d = createSpiedDevice(true, [](VexaDeviceSetup& setup) { setup.waitClock = &WaitClock::now; });
  sync::Fence fence(5);
  d.device->waitForFence(fence, 5);
  d.device->waitForFence(fence, 3);
  VexaStatCounterSet counters = d.device->getStatCounters();
  EXPECT_EQ(0u, counters.get(VexaStatCounter::GpuSyncCount));
  EXPECT_EQ(0u, counters.get(VexaStatCounter::GpuSyncMicroseconds));
  EXPECT_EQ(0, WaitClock::reads());

  // The signal is held back until the waiter has found the fence short and
  // started timing, and the 20 ms pass on the test's clock meanwhile.
  std::thread signaller([&] {
    WaitClock::awaitBlockingWait();
    WaitClock::advance(std::chrono::milliseconds(20));
    fence.signal(6);
  });
  d.device->waitForFence(fence, 6);
  EXPECT_EQ(6u, fence.value());
  signaller.join();
  counters = d.device->getStatCounters();
  EXPECT_EQ(1u, counters.get(VexaStatCounter::GpuSyncCount));
  EXPECT_EQ(20000u, counters.get(VexaStatCounter::GpuSyncMicroseconds));
}

// Presents are counted where they are real: the presenter's test presents
// through the device on lavapipe in a window.
TEST_F(FakeDeviceTest, SubmissionsMergeTheirCounters) {
  SpiedDevice d = create();
  Rc<VexaCommandList> list = d.device->createCommandList();
  list->statCounters().add(VexaStatCounter::DrawCalls, 3);
  VexaSubmitStatus status;
  d.device->submitCommandList(list, nullptr, 1, &status);
  EXPECT_EQ(VK_SUCCESS, d.device->waitForSubmission(&status));

  const VexaStatCounterSet counters = d.device->getStatCounters();
  EXPECT_EQ(3u, counters.get(VexaStatCounter::DrawCalls));
}

struct LatencyCase {
  const char* config;
  bool builtIn;
};

class LatencyTrackerTest : public FakeDeviceTest, public testing::WithParamInterface<LatencyCase> {};

// The capability corrections never enable VK_NV_low_latency2, so automatic
// pacing has no Reflex to use.
TEST_P(LatencyTrackerTest, FollowsLatencySleep) {
  ScopedEnv config("VEXA_CONFIG", GetParam().config);
  SpiedDevice d = create();
  ASSERT_FALSE(d.device->features().nvLowLatency2);

  // The tracker only keeps the presenter; this one never makes a surface.
  PresenterDesc desc;
  desc.deferSurfaceCreation = true;
  Rc<Presenter> presenter =
      new Presenter(d.device, nullptr, desc, [](VkSurfaceKHR*) { return VK_ERROR_INITIALIZATION_FAILED; });
  Rc<VexaLatencyTracker> tracker = d.device->createLatencyTracker(presenter);
  if (!GetParam().builtIn) {
    EXPECT_EQ(nullptr, tracker);
    return;
  }
  auto* builtIn = dynamic_cast<VexaBuiltInLatencyTracker*>(tracker.ptr());
  ASSERT_NE(nullptr, builtIn);
  EXPECT_FALSE(builtIn->usesLowLatency());
  EXPECT_EQ(1'500'000, builtIn->tolerance());
}

INSTANTIATE_TEST_SUITE_P(Options, LatencyTrackerTest,
                         testing::Values(LatencyCase{"vexa.latencySleep=False", false},
                                         LatencyCase{"vexa.latencySleep=Auto", false},
                                         LatencyCase{"vexa.latencySleep=True;vexa.latencyTolerance=1500", true}));

struct ShaderCacheCase {
  const char* cache;
  const char* dumpPath;
  bool asked;
};

class ShaderCacheTest : public FakeDeviceTest, public testing::WithParamInterface<ShaderCacheCase> {};

TEST_P(ShaderCacheTest, IsAskedForUnlessSwitchedOff) {
  ScopedEnv cacheSwitch("VEXA_SHADER_CACHE", GetParam().cache);
  ScopedEnv dump("VEXA_SHADER_DUMP_PATH", GetParam().dumpPath);
  CacheFolder cache;
  LogWatch log;
  SpiedDevice d = create();
  cache.touch(*d.device);
  EXPECT_EQ(GetParam().asked, log.contains("info:  Created cache file: "));
  EXPECT_EQ(GetParam().asked, cache.held());
}

INSTANTIATE_TEST_SUITE_P(Environment, ShaderCacheTest,
                         testing::Values(ShaderCacheCase{"0", nullptr, false}, ShaderCacheCase{"00", nullptr, true},
                                         ShaderCacheCase{"1", nullptr, true}, ShaderCacheCase{nullptr, nullptr, true},
                                         ShaderCacheCase{"1", "C:\\dumps", false}));

TEST_F(FakeDeviceTest, ShaderLibrariesAreQueuedByThePipelineManager) {
  SpiedDevice d = create();
  Rc<VexaShader> shader = new VexaSpirvShader(
      VexaShaderCreateInfo(), VexaSpirvCodeBuffer(uint32_t(std::size(builtin_test_comp)), builtin_test_comp));
  LogWatch log;
  d.device->registerShader(shader);
  d.device->registerShader(shader);
  d.device->requestCompileShader(shader);
  // The second registration finds the shader claimed already.
  EXPECT_EQ(2u, d.device->objects().pipelineManager.getWorkers().tasksTotal.load());
  EXPECT_EQ(1u, log.count(" compiler threads\n"));
}

struct IrShaderCase {
  const char* cache;
  bool converter;
  bool result;
};

class IrShaderTest : public FakeDeviceTest, public testing::WithParamInterface<IrShaderCase> {};

// Creation asks only for the name; nothing converts before first use.
class NameOnlyConverter : public VexaIrShaderConverter {
public:
  void convertShader(irkit::ir::Builder&) override { converts++; }
  uint32_t getResourceIndex(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  void dumpShader(const std::string&) override {}
  std::string getDebugName() override { return "ps_main"; }

  int converts = 0;
};

// A new cache folder holds no shader, so a lookup never hits; a new shader
// is compiled for writing when the device lets the cache go.
TEST_P(IrShaderTest, ComeFromTheCacheOrAreNewAndWrittenToIt) {
  ScopedEnv cacheSwitch("VEXA_SHADER_CACHE", GetParam().cache);
  ScopedEnv dump("VEXA_SHADER_DUMP_PATH", nullptr);
  CacheFolder cache;
  SpiedDevice d = create();
  LogWatch log;
  Rc<NameOnlyConverter> converter = GetParam().converter ? new NameOnlyConverter() : nullptr;
  Rc<VexaIrShader> shader = d.device->createIrShader("ps_main", VexaIrShaderCreateInfo(), converter);
  ASSERT_EQ(GetParam().result, shader != nullptr);
  const bool cached = std::string(GetParam().cache) != "0";
  EXPECT_EQ(cached, log.contains("info:  Created cache file: "));
  if (!shader)
    return;
  EXPECT_EQ("ps_main", shader->debugName());
  EXPECT_EQ(0, converter->converts);
  d.device = nullptr;
  EXPECT_EQ(cached ? 1 : 0, converter->converts);
}

INSTANTIATE_TEST_SUITE_P(CacheAndConverter, IrShaderTest,
                         testing::Values(IrShaderCase{"1", false, false}, IrShaderCase{"0", false, false},
                                         IrShaderCase{"1", true, true}, IrShaderCase{"0", true, true}));

TEST_F(FakeDeviceTest, ResolveKeysOfSingleSampledSourcesHaveNoPipeline) {
  SpiedDevice d = create();
  LogWatch log;
  d.spy->wrap<&F::vkCreateGraphicsPipelines>();
  const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                          VK_RESOLVE_MODE_AVERAGE_BIT, 0, 0};
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(VK_NULL_HANDLE, d.device->getMetaResolveObjects().getPipeline(key).pipeline);
  EXPECT_EQ(0u, d.spy->calls<&F::vkCreateGraphicsPipelines>());
  EXPECT_EQ(1u, log.count("VexaMetaResolveObjects: Failed to create resolve pipeline "
                          "meta_ps_resolve_2d_r8g8b8a8_unorm_x1_color_avg: A resolve source has two samples or more"));
}

TEST_F(FakeDeviceTest, InputAttachmentCopiesGetOnePipelinePerKey) {
  SpiedDevice d = create();
  d.spy->wrap<&F::vkCreateGraphicsPipelines>();
  VexaMetaCopyInputAttachmentKey key;
  key.dstFormat = VK_FORMAT_R8G8B8A8_UNORM;
  key.attachmentIndex = 1;
  key.attachmentFormats[1] = VK_FORMAT_R8G8B8A8_SRGB;
  VexaMetaCopyObjects& objects = d.device->getMetaCopyObjects();
  const VkPipeline first = objects.getInputAttachmentCopyPipeline(key).pipeline;
  EXPECT_NE(VK_NULL_HANDLE, first);
  EXPECT_EQ(first, objects.getInputAttachmentCopyPipeline(key).pipeline);
  // An unread attachment of another format is another pass: another pipeline.
  key.attachmentFormats[8] = VK_FORMAT_D32_SFLOAT;
  EXPECT_NE(first, objects.getInputAttachmentCopyPipeline(key).pipeline);
  EXPECT_EQ(2u, d.spy->calls<&F::vkCreateGraphicsPipelines>());
}

TEST_F(FakeDeviceTest, ThreadsAskingForResolveObjectsAtOnceGetOne) {
  SpiedDevice d = create();
  d.spy->wrap<&F::vkCreateGraphicsPipelines>();
  const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT, 4, VK_RESOLVE_MODE_MIN_BIT,
                                          0, 0};
  constexpr int ThreadCount = 8;
  std::atomic<int> ready = 0;
  std::vector<VexaMetaResolveObjects*> seen(ThreadCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; i++) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < ThreadCount)
        std::this_thread::yield();
      seen[i] = &d.device->getMetaResolveObjects();
      seen[i]->getPipeline(key);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (VexaMetaResolveObjects* objects : seen)
    EXPECT_EQ(seen[0], objects);
  // One object, and one pipeline of the key all asked for.
  EXPECT_EQ(1u, d.spy->calls<&F::vkCreateGraphicsPipelines>());
}

// The real thing: lavapipe under Wine with the validation layer on.
class LavapipeDeviceTest : public testing::Test {
protected:
  LavapipeDeviceTest() : m_debug("VEXA_DEBUG", "validation") {}

  ScopedEnv m_debug;
};

TEST_F(LavapipeDeviceTest, DefaultOptionsUseTheDescriptorBufferModel) {
  ScopedEnv config("VEXA_CONFIG", nullptr);
  LogWatch log;
  ASSERT_TRUE(log.available());
  SpiedDevice d = createSpiedDevice(false);
  EXPECT_EQ(1u, log.count("info:  Binding model: Descriptor buffer\n")) << log.text();

  // llvmpipe is neither RADV nor AMD, and the Mesa set knows it; no tiler
  // and no compute mip generation.
  const VexaShaderOptions& options = d.device->shaderOptions();
  EXPECT_EQ(VexaShaderNotRadvA | VexaShaderNotRadvB,
            options.flags & (VexaShaderNotRadvA | VexaShaderNotRadvB | VexaShaderNotMesa | VexaShaderAmdHardware));
  EXPECT_FALSE(d.device->hints().has(VexaHintComputeMipGeneration));
  EXPECT_FALSE(d.device->hints().has(VexaHintTilerMemory));
  // Wine may or may not let the kernel create a device on the adapter.
  if (!d.device->kernelDevice()) {
    EXPECT_TRUE(log.contains("warn:  Failed to create D3DKMT device\n"));
  }
  d.device = nullptr;
  EXPECT_FALSE(log.contains("err:   ")) << log.text();
}

TEST_F(LavapipeDeviceTest, PlaceholderSamplerIsThePoolsDefaultInSlotZero) {
  ScopedEnv config("VEXA_CONFIG", nullptr);
  LogWatch log;
  SpiedDevice d = createSpiedDevice(false);
  const uint32_t made = d.spy->calls<&F::vkCreateSampler>();
  const VexaSamplerDescriptor placeholder = d.device->objects().unboundResources.getDefaultSamplerDescriptor();
  EXPECT_EQ(0u, placeholder.index);
  EXPECT_EQ(d.device->createSampler(VexaSamplerKey::defaultKey())->descriptor().sampler, placeholder.sampler);
  EXPECT_EQ(made, d.spy->calls<&F::vkCreateSampler>());
  d.device = nullptr;
  EXPECT_FALSE(log.contains("err:   ")) << log.text();
}

TEST_F(LavapipeDeviceTest, BothModelsOffLeaveTheLegacyModel) {
  ScopedEnv config("VEXA_CONFIG", "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False");
  LogWatch log;
  SpiedDevice d = createSpiedDevice(false);
  EXPECT_EQ(1u, log.count("info:  Binding model: Legacy\n")) << log.text();
  EXPECT_EQ(VexaBindingModel::Legacy, d.device->bindingModel());
}

}  // namespace
}  // namespace vexa
