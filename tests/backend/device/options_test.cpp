#include "backend/device/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "support/win32_env.h"
#endif

namespace vexa {

// Failures show the record field by field.
void PrintTo(const VexaOptions& o, std::ostream* os) {
  *os << "{enableDebugUtils=" << o.enableDebugUtils << " enableMemoryDefrag=" << int(o.enableMemoryDefrag)
      << " numCompilerThreads=" << o.numCompilerThreads
      << " enableGraphicsPipelineLibrary=" << int(o.enableGraphicsPipelineLibrary)
      << " enableDescriptorHeap=" << int(o.enableDescriptorHeap)
      << " enableDescriptorBuffer=" << int(o.enableDescriptorBuffer)
      << " enableUnifiedImageLayouts=" << o.enableUnifiedImageLayouts
      << " trackPipelineLifetime=" << int(o.trackPipelineLifetime) << " useRawSsbo=" << int(o.useRawSsbo)
      << " hud=\"" << o.hud << "\" tearFree=" << int(o.tearFree) << " latencySleep=" << int(o.latencySleep)
      << " latencyTolerance=" << o.latencyTolerance << " disableNvLowLatency2=" << int(o.disableNvLowLatency2)
      << " hideIntegratedGraphics=" << o.hideIntegratedGraphics << " zeroMappedMemory=" << o.zeroMappedMemory
      << " allowFse=" << o.allowFse << " tilerMode=" << int(o.tilerMode) << " maxMemoryBudget=" << o.maxMemoryBudget
      << " lowerSinCos=" << int(o.lowerSinCos) << " enableImplicitResolves=" << o.enableImplicitResolves
      << " enableNvRawAccessChains=" << o.enableNvRawAccessChains
      << " enableNvCudaInterop=" << o.enableNvCudaInterop << " enablePresentTiming=" << o.enablePresentTiming
      << " enableDescriptorUpdateTemplates=" << o.enableDescriptorUpdateTemplates << " deviceFilter=\""
      << o.deviceFilter << "\"}";
}

namespace {

// The options of an inline VEXA_CONFIG list. Where the environment can be
// set (Win32) the list goes through it and the user configuration reader;
// elsewhere straight to the list parser that reader uses.
VexaOptions optionsFromList(const std::string& list) {
#ifdef _WIN32
  test::ScopedEnv file(L"VEXA_CONFIG_FILE", L"tesk-no-such-config-file.conf");
  test::ScopedEnv inline_(L"VEXA_CONFIG", std::wstring(list.begin(), list.end()).c_str());
  return VexaOptions(Config::getUserConfig());
#else
  Config config;
  Config::parseUserConfigList(config, list, "game.exe");
  return VexaOptions(config);
#endif
}

TEST(VexaOptionsTest, EmptyStoreGivesEveryDefault) {
  const VexaOptions options{Config()};
  EXPECT_FALSE(options.enableDebugUtils);
  EXPECT_EQ(Tristate::Auto, options.enableMemoryDefrag);
  EXPECT_EQ(0, options.numCompilerThreads);
  EXPECT_EQ(Tristate::Auto, options.enableGraphicsPipelineLibrary);
  EXPECT_EQ(Tristate::Auto, options.enableDescriptorHeap);
  EXPECT_EQ(Tristate::Auto, options.enableDescriptorBuffer);
  EXPECT_TRUE(options.enableUnifiedImageLayouts);
  EXPECT_EQ(Tristate::Auto, options.trackPipelineLifetime);
  EXPECT_EQ(Tristate::Auto, options.useRawSsbo);
  EXPECT_EQ("", options.hud);
  EXPECT_EQ(Tristate::Auto, options.tearFree);
  EXPECT_EQ(Tristate::Auto, options.latencySleep);
  EXPECT_EQ(1000, options.latencyTolerance);
  EXPECT_EQ(Tristate::Auto, options.disableNvLowLatency2);
  EXPECT_FALSE(options.hideIntegratedGraphics);
  EXPECT_FALSE(options.zeroMappedMemory);
  EXPECT_FALSE(options.allowFse);
  EXPECT_EQ(Tristate::Auto, options.tilerMode);
  EXPECT_EQ(0u, options.maxMemoryBudget);
  EXPECT_EQ(Tristate::Auto, options.lowerSinCos);
  EXPECT_TRUE(options.enableImplicitResolves);
  EXPECT_TRUE(options.enableNvRawAccessChains);
  EXPECT_TRUE(options.enableNvCudaInterop);
  EXPECT_FALSE(options.enablePresentTiming);
  EXPECT_FALSE(options.enableDescriptorUpdateTemplates);
  EXPECT_EQ("", options.deviceFilter);
}

// One VEXA_CONFIG entry and the member it changes; every other member keeps
// its default.
struct OptionCase {
  const char* entry;
  std::function<void(VexaOptions&)> expect;
};

class VexaOptionsKeyTest : public testing::TestWithParam<OptionCase> {};

TEST_P(VexaOptionsKeyTest, ReadsTheKeyFromVexaConfig) {
  VexaOptions expected{Config()};
  GetParam().expect(expected);
  EXPECT_EQ(expected, optionsFromList(GetParam().entry)) << GetParam().entry;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKey, VexaOptionsKeyTest,
    testing::Values(
        OptionCase{"vexa.enableDebugUtils = True", [](VexaOptions& o) { o.enableDebugUtils = true; }},
        OptionCase{"vexa.enableMemoryDefrag = false", [](VexaOptions& o) { o.enableMemoryDefrag = Tristate::False; }},
        OptionCase{"vexa.numCompilerThreads = 6", [](VexaOptions& o) { o.numCompilerThreads = 6; }},
        OptionCase{"vexa.enableGraphicsPipelineLibrary = False",
                   [](VexaOptions& o) { o.enableGraphicsPipelineLibrary = Tristate::False; }},
        OptionCase{"vexa.enableDescriptorHeap = true",
                   [](VexaOptions& o) { o.enableDescriptorHeap = Tristate::True; }},
        OptionCase{"vexa.enableDescriptorBuffer = TRUE",
                   [](VexaOptions& o) { o.enableDescriptorBuffer = Tristate::True; }},
        OptionCase{"vexa.enableUnifiedImageLayouts = false",
                   [](VexaOptions& o) { o.enableUnifiedImageLayouts = false; }},
        OptionCase{"vexa.trackPipelineLifetime = true",
                   [](VexaOptions& o) { o.trackPipelineLifetime = Tristate::True; }},
        OptionCase{"vexa.useRawSsbo = False", [](VexaOptions& o) { o.useRawSsbo = Tristate::False; }},
        OptionCase{"vexa.hud = fps,memory", [](VexaOptions& o) { o.hud = "fps,memory"; }},
        OptionCase{"vexa.tearFree = False", [](VexaOptions& o) { o.tearFree = Tristate::False; }},
        OptionCase{"vexa.latencySleep = true", [](VexaOptions& o) { o.latencySleep = Tristate::True; }},
        OptionCase{"vexa.latencyTolerance = 2500", [](VexaOptions& o) { o.latencyTolerance = 2500; }},
        OptionCase{"vexa.disableNvLowLatency2 = true",
                   [](VexaOptions& o) { o.disableNvLowLatency2 = Tristate::True; }},
        OptionCase{"vexa.hideIntegratedGraphics = true", [](VexaOptions& o) { o.hideIntegratedGraphics = true; }},
        OptionCase{"vexa.zeroMappedMemory = true", [](VexaOptions& o) { o.zeroMappedMemory = true; }},
        OptionCase{"vexa.allowFse = true", [](VexaOptions& o) { o.allowFse = true; }},
        OptionCase{"vexa.tilerMode = false", [](VexaOptions& o) { o.tilerMode = Tristate::False; }},
        OptionCase{"vexa.maxMemoryBudget = 2048", [](VexaOptions& o) { o.maxMemoryBudget = 2147483648ull; }},
        OptionCase{"vexa.lowerSinCos = true", [](VexaOptions& o) { o.lowerSinCos = Tristate::True; }},
        OptionCase{"vexa.enableImplicitResolves = False", [](VexaOptions& o) { o.enableImplicitResolves = false; }},
        OptionCase{"vexa.enableNvRawAccessChains = false",
                   [](VexaOptions& o) { o.enableNvRawAccessChains = false; }},
        OptionCase{"vexa.enableNvCudaInterop = false", [](VexaOptions& o) { o.enableNvCudaInterop = false; }},
        OptionCase{"vexa.enablePresentTiming = true", [](VexaOptions& o) { o.enablePresentTiming = true; }},
        OptionCase{"vexa.enableDescriptorUpdateTemplates = true",
                   [](VexaOptions& o) { o.enableDescriptorUpdateTemplates = true; }},
        OptionCase{"vexa.deviceFilter = llvmpipe", [](VexaOptions& o) { o.deviceFilter = "llvmpipe"; }}));

// Values at the edges of what the getters accept.
INSTANTIATE_TEST_SUITE_P(
    EdgeValues, VexaOptionsKeyTest,
    testing::Values(
        OptionCase{"vexa.maxMemoryBudget = -5", [](VexaOptions&) {}},
        OptionCase{"vexa.maxMemoryBudget = 4095", [](VexaOptions& o) { o.maxMemoryBudget = 4293918720ull; }},
        OptionCase{"vexa.maxMemoryBudget = 4096", [](VexaOptions& o) { o.maxMemoryBudget = 4294967296ull; }},
        OptionCase{"vexa.maxMemoryBudget = 2147483647",
                   [](VexaOptions& o) { o.maxMemoryBudget = 2147483647ull << 20; }},
        OptionCase{"vexa.latencyTolerance = abc", [](VexaOptions&) {}},
        OptionCase{"vexa.numCompilerThreads = -3", [](VexaOptions& o) { o.numCompilerThreads = -3; }},
        OptionCase{"vexa.tearFree = AUTO", [](VexaOptions&) {}},
        OptionCase{"vexa.tearFree = yes", [](VexaOptions&) {}},
        OptionCase{"vexa.enableUnifiedImageLayouts = auto", [](VexaOptions&) {}},
        OptionCase{"vexa.enableDebugUtils = 1", [](VexaOptions&) {}},
        OptionCase{"vexa.hud = \"fps, memory\"", [](VexaOptions& o) { o.hud = "fps, memory"; }},
        OptionCase{"vexa.deviceFilter = \" AMD \"", [](VexaOptions& o) { o.deviceFilter = " AMD "; }},
        OptionCase{"vexa.tearfree = False", [](VexaOptions&) {}}));

TEST(VexaOptionsTest, LaterEntryOfTheListWins) {
  VexaOptions expected{Config()};
  expected.tearFree = Tristate::True;
  expected.maxMemoryBudget = uint64_t(512) << 20;
  EXPECT_EQ(expected, optionsFromList("vexa.tearFree=False;vexa.maxMemoryBudget=512;vexa.tearFree=True"));
}

}  // namespace
}  // namespace vexa
