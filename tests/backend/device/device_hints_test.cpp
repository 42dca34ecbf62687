/*
 * Checks the rules that turn a device's driver, version, limits, features and configuration into
 * hint bits and shader options. Each case shapes a fake physical device, and derive() runs it
 * through a real instance and adapter to the two records. The parameterized test then reads one
 * word of the result under a mask, so most rules are a single table entry; float controls and the
 * narrowed limits have a test of their own. Many cases come in pairs on the two sides of a
 * threshold, so moving a threshold by one step fails one of them.
 */
#include "backend/device/device_hints.h"

#include <gtest/gtest.h>

#include <functional>

#include "backend/device/adapter.h"
#include "backend/device/instance.h"
#include "backend/device/shader_options.h"
#include "fake_vulkan_driver.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

using test::FakePhysicalDevice;
using test::FakeVulkanDriver;
using test::mesaVersion;
using test::nvidiaVersion;
using test::ScopedEnv;

// The hints and shader options the capability record of a fake device
// yields, through the instance, the adapter and the corrections as a device
// creation sees them.
struct DerivedRecords {
  VexaDeviceHints hints;
  VexaShaderOptions shaderOptions;
};

// Runs one complete derivation and returns the records by value, so they outlive the fake driver
// and the instance, which end with this call. `shape` edits the device and `config` supplies the
// option text, empty for the defaults.
DerivedRecords derive(const std::function<void(FakePhysicalDevice&)>& shape, const char* config) {
  ScopedEnv debug("VEXA_DEBUG", nullptr);
  // Set before the instance is constructed, because the options passed to both derivations below
  // come from that instance.
  ScopedEnv configEnv("VEXA_CONFIG", config);
  FakeVulkanDriver driver;
  // The device must have its final shape before the instance exists; a later edit could miss what
  // the adapter has already read.
  shape(driver.devices.at(0));
  VexaInstanceImportInfo info;
  info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
  Rc<VexaInstance> instance = new VexaInstance(info, 0);
  // A reference into the adapter, so the instance has to stay alive until both records are filled.
  const VexaDeviceCapabilities& caps = instance->getAdapter(0)->capabilities();
  DerivedRecords records;
  // Takes the enabled features, not the supported ones. A feature that the device offers but the
  // capabilities leave off therefore counts as missing.
  records.hints = getDeviceHints(caps.featuresEnabled(), caps.properties(), instance->options());
  records.shaderOptions = getShaderOptions(caps.featuresEnabled(), caps.properties(), instance->options(), true);
  return records;
}

// The draw-based depth-stencil copy needs both an old enough driver and stencil export. Patch 98
// with the extension expects the hint; patch 99 with it, or patch 98 without it, does not.
void radv(FakePhysicalDevice& device, uint32_t patch, bool stencilExport) {
  device.setDriver(VK_DRIVER_ID_MESA_RADV, mesaVersion(25, 3, patch), "radv");
  // Adds or removes explicitly, so the case does not depend on which extensions the fake device
  // starts with.
  if (stencilExport)
    device.addExtension(VK_EXT_SHADER_STENCIL_EXPORT_EXTENSION_NAME);
  else
    device.removeExtension(VK_EXT_SHADER_STENCIL_EXPORT_EXTENSION_NAME);
}

// Two rules have their edges here: 560.28.2 still prefers attachment clears and 560.28.3 does not,
// and 575.64.5 counts as legacy while 580.0.0 does not.
void nvidia(FakePhysicalDevice& device, uint32_t major, uint32_t minor, uint32_t patch) {
  device.setDriver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, nvidiaVersion(major, minor, patch), "NVIDIA");
}

// Keeps the version fixed, for rules that look only at the driver's identity.
void driver(FakePhysicalDevice& device, VkDriverId id) {
  device.setDriver(id, mesaVersion(25, 3, 0));
}

// One rule at one edge: the bits of `mask` in the chosen word must read
// `expected`.
struct RuleCase {
  // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters,
  // digits and underscores.
  const char* name;
  std::function<void(FakePhysicalDevice&)> shape;
  const char* config;
  // Picks the word to test, which lets a single test body serve hints, shader flags, SPIR-V flags,
  // missing features and a plain count.
  uint32_t (*word)(const DerivedRecords&);
  // Bits outside the mask are ignored. A bit in the mask but not in `expected` must be clear, and
  // a bit in `expected` but not in the mask could never match.
  uint32_t mask;
  uint32_t expected;
};

uint32_t hints(const DerivedRecords& r) { return r.hints.bits; }
uint32_t flags(const DerivedRecords& r) { return r.shaderOptions.flags; }
uint32_t spirvFlags(const DerivedRecords& r) { return r.shaderOptions.spirvFlags; }
// A separate word from spirvFlags. The MissingIndexingLeavesTheSpirvFlags case checks that bits 22
// to 31 of spirvFlags stay zero even though indexing features are missing.
uint32_t missingFeatures(const DerivedRecords& r) { return r.shaderOptions.missingFeatures; }
// A count and not a bit set, so its cases use the mask ~0u to compare the whole value. A limit of
// 127 comes through as 127, while 128 gives ~0u, meaning no limit.
uint32_t uniformBufferCount(const DerivedRecords& r) { return r.shaderOptions.maxUniformBufferCount; }

class DeviceRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(DeviceRuleTest, HoldsAtItsEdge) {
  const RuleCase& rule = GetParam();
  const DerivedRecords records = derive(rule.shape, rule.config);
  // For driver 560.28.3 the mask holds the clear and the resolve hint, but `expected` only the
  // resolve hint: the case proves one bit gone and the other kept.
  EXPECT_EQ(rule.expected, rule.word(records) & rule.mask);
}

// The tiler cases test both bits together: automatic mode sets them on Turnip but not on RADV, and
// the option overrides either way.
constexpr uint32_t Tiler = VexaHintPreferSecondaryRenderPasses | VexaHintTilerMemory;

// Every descriptor-indexing feature but one, so only the heap can set 0x100000.
void heapWithoutFullIndexing(FakePhysicalDevice& device) {
  device.addFeatureExtension<VkPhysicalDeviceDescriptorHeapFeaturesEXT>(
      VK_EXT_DESCRIPTOR_HEAP_EXTENSION_NAME, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_HEAP_FEATURES_EXT);
  // NoHeapNoFullIndexing clears this same feature without a heap and expects neither SPIR-V bit,
  // so with the heap both bits must come from it. The heap also has to be switched on in the
  // case's config.
  device.features12.shaderStorageTexelBufferArrayNonUniformIndexing = VK_FALSE;
}

// Fourteen bits, dynamic and non-uniform indexing for seven kinds of descriptor. A set bit means
// that the feature is not enabled.
constexpr uint32_t MissingIndexing =
    VexaMissingUniformBufferArrayDynamicIndexing | VexaMissingSampledImageArrayDynamicIndexing |
    VexaMissingStorageBufferArrayDynamicIndexing | VexaMissingStorageImageArrayDynamicIndexing |
    VexaMissingInputAttachmentArrayDynamicIndexing | VexaMissingUniformTexelBufferArrayDynamicIndexing |
    VexaMissingStorageTexelBufferArrayDynamicIndexing | VexaMissingUniformBufferArrayNonUniformIndexing |
    VexaMissingSampledImageArrayNonUniformIndexing | VexaMissingStorageBufferArrayNonUniformIndexing |
    VexaMissingStorageImageArrayNonUniformIndexing | VexaMissingInputAttachmentArrayNonUniformIndexing |
    VexaMissingUniformTexelBufferArrayNonUniformIndexing | VexaMissingStorageTexelBufferArrayNonUniformIndexing;

// The device never enables the indexing of input attachments.
constexpr uint32_t MissingInputAttachmentIndexing =
    VexaMissingInputAttachmentArrayDynamicIndexing | VexaMissingInputAttachmentArrayNonUniformIndexing;

// Turns on twelve of the fourteen indexing features and leaves out the two for input attachments.
// Cases that need one feature off clear it after this call, since calling it later would turn it
// on again.
void fullIndexing(FakePhysicalDevice& device) {
  device.features.shaderUniformBufferArrayDynamicIndexing = VK_TRUE;
  device.features.shaderSampledImageArrayDynamicIndexing = VK_TRUE;
  device.features.shaderStorageBufferArrayDynamicIndexing = VK_TRUE;
  device.features.shaderStorageImageArrayDynamicIndexing = VK_TRUE;
  VkPhysicalDeviceVulkan12Features& f = device.features12;
  // The list holds pointers into the device's own structure, so the loop changes the device and
  // not copies of the values.
  for (VkBool32* feature :
       {&f.shaderUniformTexelBufferArrayDynamicIndexing, &f.shaderStorageTexelBufferArrayDynamicIndexing,
        &f.shaderUniformBufferArrayNonUniformIndexing, &f.shaderSampledImageArrayNonUniformIndexing,
        &f.shaderStorageBufferArrayNonUniformIndexing, &f.shaderStorageImageArrayNonUniformIndexing,
        &f.shaderUniformTexelBufferArrayNonUniformIndexing, &f.shaderStorageTexelBufferArrayNonUniformIndexing})
    *feature = VK_TRUE;
}

// A case with an empty shape runs on the fake device as constructed, and its expectations treat
// that device as RADV. Changing the fake's default driver would break TilerAutoOnRadv,
// SinCosAutoOnRadv and RadvGetsItsOwnPaths.
INSTANTIATE_TEST_SUITE_P(
    Edges, DeviceRuleTest,
    testing::Values(
        RuleCase{"Nvidia560_28_2ClearsViaAttachments", [](auto& d) { nvidia(d, 560, 28, 2); }, "", hints,
                 VexaHintPreferAttachmentClearsForViewFormats | VexaHintPreferShaderResolveForViewFormats,
                 VexaHintPreferAttachmentClearsForViewFormats | VexaHintPreferShaderResolveForViewFormats},
        RuleCase{"Nvidia560_28_3ClearsDirectly", [](auto& d) { nvidia(d, 560, 28, 3); }, "", hints,
                 VexaHintPreferAttachmentClearsForViewFormats | VexaHintPreferShaderResolveForViewFormats,
                 VexaHintPreferShaderResolveForViewFormats},
        RuleCase{"Radv25_3_98WithStencilExportDraws", [](auto& d) { radv(d, 98, true); }, "", hints,
                 VexaHintPreferDrawDepthStencilCopy, VexaHintPreferDrawDepthStencilCopy},
        RuleCase{"Radv25_3_99WithStencilExportCopies", [](auto& d) { radv(d, 99, true); }, "", hints,
                 VexaHintPreferDrawDepthStencilCopy, 0},
        RuleCase{"Radv25_3_98WithoutStencilExportCopies", [](auto& d) { radv(d, 98, false); }, "", hints,
                 VexaHintPreferDrawDepthStencilCopy, 0},
        RuleCase{"RadvWave32GeneratesMipsInCompute", [](auto& d) { d.properties13.minSubgroupSize = 32; }, "",
                 hints, VexaHintComputeMipGeneration | VexaHintAmdDescriptorHeapLayouts,
                 VexaHintComputeMipGeneration | VexaHintAmdDescriptorHeapLayouts},
        RuleCase{"RadvWave64Blits", [](auto& d) { d.properties13.minSubgroupSize = 64; }, "", hints,
                 VexaHintComputeMipGeneration, 0},
        RuleCase{"TilerAutoOnTurnip", [](auto& d) { driver(d, VK_DRIVER_ID_MESA_TURNIP); }, "", hints,
                 Tiler, Tiler},
        RuleCase{"TilerAutoOnRadv", [](auto&) {}, "", hints, Tiler, 0},
        RuleCase{"TilerOffOnTurnip", [](auto& d) { driver(d, VK_DRIVER_ID_MESA_TURNIP); }, "vexa.tilerMode=False",
                 hints, Tiler, 0},
        RuleCase{"TilerOnOnRadv", [](auto&) {}, "vexa.tilerMode=True", hints, Tiler, Tiler},
        RuleCase{"SinCosAutoOnIntel", [](auto& d) { driver(d, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA); }, "",
                 flags, VexaShaderLowerSinCos, VexaShaderLowerSinCos},
        RuleCase{"SinCosOffOnIntel", [](auto& d) { driver(d, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA); },
                 "vexa.lowerSinCos=False", flags, VexaShaderLowerSinCos, 0},
        RuleCase{"SinCosOnOnRadv", [](auto&) {}, "vexa.lowerSinCos=True", flags, VexaShaderLowerSinCos,
                 VexaShaderLowerSinCos},
        RuleCase{"SinCosAutoOnRadv", [](auto&) {}, "", flags, VexaShaderLowerSinCos, 0},
        RuleCase{"RadvGetsItsOwnPaths", [](auto&) {}, "", flags,
                 VexaShaderNotRadvA | VexaShaderNotRadvB | VexaShaderNotMesa | VexaShaderAmdHardware,
                 VexaShaderAmdHardware},
        RuleCase{"NvidiaBefore580", [](auto& d) { nvidia(d, 575, 64, 5); }, "", flags,
                 VexaShaderLegacyNvidia | VexaShaderNotRadvA | VexaShaderNotRadvB | VexaShaderNotMesa,
                 VexaShaderLegacyNvidia | VexaShaderNotRadvA | VexaShaderNotRadvB | VexaShaderNotMesa},
        RuleCase{"Nvidia580", [](auto& d) { nvidia(d, 580, 0, 0); }, "", flags, VexaShaderLegacyNvidia, 0},
        RuleCase{"UniformBuffers127Limit", [](auto& d) { d.properties.limits.maxPerStageDescriptorUniformBuffers = 127; },
                 "", uniformBufferCount, ~0u, 127},
        RuleCase{"UniformBuffers128NoLimit",
                 [](auto& d) { d.properties.limits.maxPerStageDescriptorUniformBuffers = 128; }, "",
                 uniformBufferCount, ~0u, ~0u},
        RuleCase{"HeapGivesIndexingAndHeapBits", heapWithoutFullIndexing, "vexa.enableDescriptorHeap=True",
                 spirvFlags, VexaSpirvDescriptorIndexing | VexaSpirvDescriptorHeap,
                 VexaSpirvDescriptorIndexing | VexaSpirvDescriptorHeap},
        RuleCase{"IndexingWithoutHeap", fullIndexing, "", spirvFlags,
                 VexaSpirvDescriptorIndexing | VexaSpirvDescriptorHeap, VexaSpirvDescriptorIndexing},
        RuleCase{"FullIndexingMissesOnlyInputAttachmentIndexing",
                 [](auto& d) {
                   fullIndexing(d);
                   // Even with device support for both input-attachment features, their missing
                   // bits are expected, because the derivation looks at what is enabled.
                   d.features12.shaderInputAttachmentArrayDynamicIndexing = VK_TRUE;
                   d.features12.shaderInputAttachmentArrayNonUniformIndexing = VK_TRUE;
                 },
                 "", missingFeatures, MissingIndexing, MissingInputAttachmentIndexing},
        RuleCase{"MissingStorageImageDynamicIndexing",
                 [](auto& d) {
                   fullIndexing(d);
                   // One dynamic feature off adds exactly its own bit to the two input-attachment
                   // bits, so three of the fourteen are set.
                   d.features.shaderStorageImageArrayDynamicIndexing = VK_FALSE;
                 },
                 "", missingFeatures, MissingIndexing,
                 VexaMissingStorageImageArrayDynamicIndexing | MissingInputAttachmentIndexing},
        RuleCase{"MissingSampledImageNonUniformIndexing",
                 [](auto& d) {
                   fullIndexing(d);
                   // The same check for a non-uniform feature, which is read from the Vulkan 1.2
                   // structure and not from the core one.
                   d.features12.shaderSampledImageArrayNonUniformIndexing = VK_FALSE;
                 },
                 "", missingFeatures, MissingIndexing,
                 VexaMissingSampledImageArrayNonUniformIndexing | MissingInputAttachmentIndexing},
        RuleCase{"MissingIndexingLeavesTheSpirvFlags", [](auto&) {}, "", spirvFlags, ~0u << 22, 0},
        RuleCase{"NoHeapNoFullIndexing",
                 [](auto& d) {
                   fullIndexing(d);
                   // One absent feature is enough to lose the descriptor-indexing bit, which
                   // IndexingWithoutHeap expects when all twelve are on.
                   d.features12.shaderStorageTexelBufferArrayNonUniformIndexing = VK_FALSE;
                 },
                 "", spirvFlags, VexaSpirvDescriptorIndexing | VexaSpirvDescriptorHeap, 0}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(DeviceRecordsTest, FloatControlsMapToThreeBitsPerControl) {
  const DerivedRecords records = derive(
      [](FakePhysicalDevice& d) {
        // Each of the five controls gets one float width, with the width varied between them, so a
        // mix-up of controls or widths lands on a different bit.
        d.properties12.shaderSignedZeroInfNanPreserveFloat16 = VK_TRUE;
        d.properties12.shaderRoundingModeRTEFloat32 = VK_TRUE;
        d.properties12.shaderRoundingModeRTZFloat64 = VK_TRUE;
        d.properties12.shaderDenormFlushToZeroFloat32 = VK_TRUE;
        d.properties12.shaderDenormPreserveFloat64 = VK_TRUE;
        d.properties12.roundingModeIndependence = VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_NONE;
        d.properties12.denormBehaviorIndependence = VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_ALL;
        d.properties.limits.maxUniformBufferRange = 65536;
        // Wider than 32 bits on purpose: 0x100000040 is 2^32 + 64, and the record is expected to
        // hold the low 32 bits, 0x40.
        d.properties.limits.minStorageBufferOffsetAlignment = 0x100000040ull;
      },
      "");
  // From bit 2 on, each control has three bits, for 16, 32 and 64-bit floats. Round-to-even for 32
  // bits is the middle bit of the second group, bit 6 or 0x40; denorm preserve for 64 bits is the
  // last of the fifth, bit 16 or 0x10000. Independence ALL for denorms gives 0x40000, while NONE
  // for rounding adds nothing. The mask keeps the low 19 bits, so the descriptor flags above them
  // do not matter.
  EXPECT_EQ(0x4u | 0x40u | 0x400u | 0x1000u | 0x10000u | 0x40000u, records.shaderOptions.spirvFlags & 0x7ffffu);
  EXPECT_EQ(65536u, records.shaderOptions.maxUniformBufferSize);
  EXPECT_EQ(0x40u, records.shaderOptions.minStorageBufferAlignment);
}

}  // namespace
}  // namespace vexa
