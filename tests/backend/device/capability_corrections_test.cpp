/*
 * Runs the feature corrections on made-up drivers and checks which reported features survive. Each
 * case lists the features a driver reports, facts about that driver, options and debug flags,
 * along with the features expected to remain. One parameterized test switches the listed features
 * on, applies the corrections in place and reads the same features back. Three groups of cases
 * cover the descriptor model, driver and option rules, and presentation.
 */
#include "backend/device/capability_corrections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/device/debug_flags.h"
#include "backend/device/device_feature_table.h"

namespace vexa {
namespace {

// The options the corrections read.
struct Options {
  // A case written with {} gets these values, so it spells out only the options it changes. The
  // test copies all five over the real options.
  Tristate descriptorHeap = Tristate::Auto;
  Tristate descriptorBuffer = Tristate::Auto;
  bool unifiedImageLayouts = true;
  bool rawAccessChains = true;
  bool presentTiming = false;
};

struct CorrectionCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores and must be
  // unique within its group.
  const char* name;
  // Features the driver reports, by feature-table name.
  std::vector<const char*> supported;
  VexaDriverFacts facts;
  Options options;
  uint32_t debugFlags;
  // Those of `supported` that survive, in the same order.
  std::vector<const char*> kept;
};

// Finds a feature's flag by its table name and returns a pointer for both setting and reading.
VkBool32* feature(VexaDeviceFeatures& features, const std::string& name) {
  for (const VexaFeatureRow& row : featureRows()) {
    if (name == row.name)
      return featureMember(features, row);
  }
  // An unknown name fails the test without ending it. The dummy gives callers something valid to
  // dereference, so a typing error in a case shows up as a failure and not as a crash.
  ADD_FAILURE() << "no feature " << name;
  static VkBool32 dummy;
  return &dummy;
}

// Facts not given here keep their defaults. The with... helpers below take the facts by value and
// return a changed copy, so the shared driver constants stay as they are and calls can be nested.
VexaDriverFacts driver(VkDriverId id, Version version = Version()) {
  VexaDriverFacts facts;
  facts.driverId = id;
  facts.driverVersion = version;
  return facts;
}

// Matters where the heap is refused: NVIDIA 595.83.99 loses both descriptor features without mesh
// shaders, but keeps descriptorBuffer with them.
VexaDriverFacts withMeshShader(VexaDriverFacts facts) {
  facts.hasMeshShader = true;
  return facts;
}

// On both AMD drivers this fact alone makes the corrections drop descriptorBuffer.
VexaDriverFacts withFragmentMask(VexaDriverFacts facts) {
  facts.hasShaderFragmentMask = true;
  return facts;
}

// The limit tested for Intel on Mesa lies between 15 and 16: a minimum size of 8 or 15 keeps
// descriptorBuffer, 16 drops it.
VexaDriverFacts withSubgroupSize(VexaDriverFacts facts, uint32_t size) {
  facts.minSubgroupSize = size;
  return facts;
}

// Without such a queue every sparse feature is dropped, however many the driver reports.
VexaDriverFacts withSparseQueue(VexaDriverFacts facts) {
  facts.hasSparseBindingQueue = true;
  return facts;
}

// Version 3 keeps both divisor features and version 2 loses both.
VexaDriverFacts withDivisorVersion(VexaDriverFacts facts, uint32_t version) {
  facts.vertexAttributeDivisorVersion = version;
  return facts;
}

const VexaDriverFacts Radv = driver(VK_DRIVER_ID_MESA_RADV);
const VexaDriverFacts Qualcomm = driver(VK_DRIVER_ID_QUALCOMM_PROPRIETARY);
const VexaDriverFacts IntelMesa = driver(VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA);
const VexaDriverFacts AmdProprietary = driver(VK_DRIVER_ID_AMD_PROPRIETARY);
const VexaDriverFacts AmdOpenSource = driver(VK_DRIVER_ID_AMD_OPEN_SOURCE);
// The next three versions sit on either side of two limits. 595.84.0 gets descriptor heaps and
// 595.83.99 does not; 595.83.99 still keeps the second generation of present features, while
// 594.255.0 loses it. The large last parts show that a lower part cannot make up for a higher one.
const VexaDriverFacts Nvidia59584 = driver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(595, 84, 0));
const VexaDriverFacts Nvidia59583 = driver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(595, 83, 99));
const VexaDriverFacts Nvidia594 = driver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(594, 255, 0));

// Includes the capture flag as well, so the only difference from CaptureOnly is the hang flag
// itself.
constexpr uint32_t Hang = uint32_t(VexaDebugFlag::Capture) | uint32_t(VexaDebugFlag::Hang);
constexpr uint32_t CaptureOnly = uint32_t(VexaDebugFlag::Capture);

// The lists below serve as reported features and, where nothing is to be dropped, also as the
// expected result.
const std::vector<const char*> Heap = {"descriptorHeap", "descriptorBuffer"};
const std::vector<const char*> Sparse = {
    "sparseBinding",           "sparseResidencyBuffer",   "sparseResidencyImage2D",
    "sparseResidencyImage3D",  "sparseResidency2Samples", "sparseResidency4Samples",
    "sparseResidency8Samples", "sparseResidency16Samples", "sparseResidencyAliased"};
// Holds both generations of id and wait features plus everything timing needs, so the cases show
// which generation is chosen.
const std::vector<const char*> PresentAll = {"presentId",     "presentWait",           "presentId2",
                                             "presentWait2",  "presentTiming",         "presentAtAbsoluteTime",
                                             "presentAtRelativeTime", "khrCalibratedTimestamps"};
const std::vector<const char*> Diagnostics = {"deviceFault", "deviceFaultVendorBinary", "amdBufferMarker",
                                              "nvDeviceDiagnosticCheckpoints"};

// Works on its own copy, so the shared lists are not changed. The name is a std::string, which
// makes the comparison go by text and not by pointer.
std::vector<const char*> without(std::vector<const char*> list, const std::string& name) {
  std::erase_if(list, [&](const char* entry) { return name == entry; });
  return list;
}

class CorrectFeaturesTest : public testing::TestWithParam<CorrectionCase> {};

// Only the features a case lists are read back, so a case says nothing about others. Reading them
// in the listed order means that the expected list must keep that order too.
TEST_P(CorrectFeaturesTest, KeepsOnlyWhatTheRulesAllow) {
  const CorrectionCase& c = GetParam();
  VexaDeviceFeatures features;
  for (const char* name : c.supported)
    *feature(features, name) = VK_TRUE;

  // Starts from an empty configuration. The fields set below are then overwritten from the case,
  // so those do not depend on the real defaults.
  VexaOptions options{Config()};
  options.enableDescriptorHeap = c.options.descriptorHeap;
  options.enableDescriptorBuffer = c.options.descriptorBuffer;
  options.enableUnifiedImageLayouts = c.options.unifiedImageLayouts;
  options.enableNvRawAccessChains = c.options.rawAccessChains;
  options.enablePresentTiming = c.options.presentTiming;
  correctFeatures(features, c.facts, options, c.debugFlags);

  // Collected as strings because comparing const char* entries would compare addresses.
  std::vector<std::string> kept;
  for (const char* name : c.supported) {
    if (*feature(features, name))
      kept.push_back(name);
  }
  EXPECT_EQ(std::vector<std::string>(c.kept.begin(), c.kept.end()), kept);
}

// At most one of the two descriptor features survives, and the heap wins when it is allowed. On
// Auto the driver decides: RADV reporting both keeps the heap alone, while the Qualcomm driver
// keeps neither. True overrides the driver's default and False rules the feature out, so RADV with
// the heap off falls back to descriptorBuffer, and with both off keeps nothing. A forced heap also
// beats a forced buffer.
INSTANTIATE_TEST_SUITE_P(
    DescriptorModel, CorrectFeaturesTest,
    testing::Values(
        CorrectionCase{"RadvTakesHeap", Heap, Radv, {}, 0, {"descriptorHeap"}},
        CorrectionCase{"IntelMesaTakesHeap", Heap, IntelMesa, {}, 0, {"descriptorHeap"}},
        CorrectionCase{"LlvmpipeTakesHeap", Heap, driver(VK_DRIVER_ID_MESA_LLVMPIPE), {}, 0, {"descriptorHeap"}},
        CorrectionCase{"NvkTakesHeap", Heap, driver(VK_DRIVER_ID_MESA_NVK), {}, 0, {"descriptorHeap"}},
        CorrectionCase{"Nvidia59584TakesHeap", Heap, Nvidia59584, {}, 0, {"descriptorHeap"}},
        CorrectionCase{"Nvidia59583NoHeapNoMeshNoBuffer", Heap, Nvidia59583, {}, 0, {}},
        CorrectionCase{"Nvidia59583WithMeshTakesBuffer", Heap, withMeshShader(Nvidia59583), {}, 0,
                       {"descriptorBuffer"}},
        CorrectionCase{"HeapForcedOnAnyDriver", Heap, Qualcomm, {.descriptorHeap = Tristate::True}, 0,
                       {"descriptorHeap"}},
        CorrectionCase{"HeapForcedBeatsForcedBuffer", Heap, Qualcomm,
                       {.descriptorHeap = Tristate::True, .descriptorBuffer = Tristate::True}, 0, {"descriptorHeap"}},
        CorrectionCase{"HeapOffEvenOnRadv", Heap, Radv, {.descriptorHeap = Tristate::False}, 0, {"descriptorBuffer"}},
        CorrectionCase{"BothOffOnRadv", Heap, Radv,
                       {.descriptorHeap = Tristate::False, .descriptorBuffer = Tristate::False}, 0, {}},
        CorrectionCase{"BufferWithoutHeapOnRadv", {"descriptorBuffer"}, Radv, {}, 0, {"descriptorBuffer"}},
        CorrectionCase{"AmdWithoutFragmentMaskTakesBuffer", Heap, AmdProprietary, {}, 0, {"descriptorBuffer"}},
        CorrectionCase{"AmdWithFragmentMaskNoBuffer", Heap, withFragmentMask(AmdProprietary), {}, 0, {}},
        CorrectionCase{"AmdOpenSourceTakesBuffer", {"descriptorBuffer"}, AmdOpenSource, {}, 0, {"descriptorBuffer"}},
        CorrectionCase{"AmdOpenSourceFragmentMask", {"descriptorBuffer"}, withFragmentMask(AmdOpenSource), {}, 0, {}},
        CorrectionCase{"IntelSubgroup8TakesBuffer", {"descriptorBuffer"}, withSubgroupSize(IntelMesa, 8), {}, 0,
                       {"descriptorBuffer"}},
        CorrectionCase{"IntelSubgroup15TakesBuffer", {"descriptorBuffer"}, withSubgroupSize(IntelMesa, 15), {}, 0,
                       {"descriptorBuffer"}},
        CorrectionCase{"IntelSubgroup16NoBuffer", {"descriptorBuffer"}, withSubgroupSize(IntelMesa, 16), {}, 0, {}},
        CorrectionCase{"BufferForcedOnAnyDriver", {"descriptorBuffer"}, Qualcomm,
                       {.descriptorBuffer = Tristate::True}, 0, {"descriptorBuffer"}},
        CorrectionCase{"BufferOffOnRadv", {"descriptorBuffer"}, Radv, {.descriptorBuffer = Tristate::False}, 0, {}},
        CorrectionCase{"OtherDriverNeither", Heap, Qualcomm, {}, 0, {}}),
    [](const testing::TestParamInfo<CorrectionCase>& info) { return std::string(info.param.name); });

// Several features stand or fall together. Sparse support as a whole is dropped when
// sparseResidencyAliased is missing, yet a missing sparseResidencyImage3D costs only itself. Wide
// and rectangular lines need each other, and smooth lines go when either is absent.
// robustImageAccess gives way when robustImageAccess2 is there but stays when alone. The
// diagnostics survive with the hang flag, not with the capture flag alone. The vendor interfaces
// are dropped even with that flag set, while intelDeviceInfo and khrSwapchain in the same case
// stay.
INSTANTIATE_TEST_SUITE_P(
    DriverAndOptions, CorrectFeaturesTest,
    testing::Values(
        CorrectionCase{"UnifiedLayoutsKept", {"unifiedImageLayouts"}, Radv, {}, 0, {"unifiedImageLayouts"}},
        CorrectionCase{"UnifiedLayoutsOff", {"unifiedImageLayouts"}, Radv, {.unifiedImageLayouts = false}, 0, {}},
        CorrectionCase{"VendorInterfacesNeverEnabled",
                       {"nvxBinaryImport", "nvxImageViewHandle", "nvLowLatency2", "intelDeviceInfo", "khrSwapchain"},
                       Nvidia59584, {}, Hang, {"intelDeviceInfo", "khrSwapchain"}},
        CorrectionCase{"QualcommNoMultiDraw", {"multiDraw"}, Qualcomm, {}, 0, {}},
        CorrectionCase{"RadvMultiDraw", {"multiDraw"}, Radv, {}, 0, {"multiDraw"}},
        CorrectionCase{"SparseWithQueue", Sparse, withSparseQueue(Radv), {}, 0, Sparse},
        CorrectionCase{"SparseWithoutQueue", Sparse, Radv, {}, 0, {}},
        CorrectionCase{"SparseWithoutAliased", without(Sparse, "sparseResidencyAliased"), withSparseQueue(Radv), {}, 0,
                       {}},
        CorrectionCase{"SparseWithoutImage3DStays", without(Sparse, "sparseResidencyImage3D"), withSparseQueue(Radv),
                       {}, 0, without(Sparse, "sparseResidencyImage3D")},
        CorrectionCase{"RobustImageAccess2Replaces", {"robustImageAccess", "robustImageAccess2"}, Radv, {}, 0,
                       {"robustImageAccess2"}},
        CorrectionCase{"RobustImageAccessAlone", {"robustImageAccess"}, Radv, {}, 0, {"robustImageAccess"}},
        CorrectionCase{"DivisorRevision3",
                       {"vertexAttributeInstanceRateDivisor", "vertexAttributeInstanceRateZeroDivisor"},
                       withDivisorVersion(Radv, 3), {}, 0,
                       {"vertexAttributeInstanceRateDivisor", "vertexAttributeInstanceRateZeroDivisor"}},
        CorrectionCase{"DivisorRevision2",
                       {"vertexAttributeInstanceRateDivisor", "vertexAttributeInstanceRateZeroDivisor"},
                       withDivisorVersion(Radv, 2), {}, 0, {}},
        CorrectionCase{"WideRectangularSmoothLines", {"wideLines", "rectangularLines", "smoothLines"}, Radv, {}, 0,
                       {"wideLines", "rectangularLines", "smoothLines"}},
        CorrectionCase{"WideLinesNeedRectangular", {"wideLines", "smoothLines"}, Radv, {}, 0, {}},
        CorrectionCase{"RectangularLinesNeedWide", {"rectangularLines", "smoothLines"}, Radv, {}, 0, {}},
        CorrectionCase{"RawAccessChainsKept", {"shaderRawAccessChains"}, Nvidia59584, {}, 0, {"shaderRawAccessChains"}},
        CorrectionCase{"RawAccessChainsOff", {"shaderRawAccessChains"}, Nvidia59584, {.rawAccessChains = false}, 0,
                       {}},
        CorrectionCase{"DiagnosticsOnlyWhenHunting", Diagnostics, Radv, {}, Hang, Diagnostics},
        CorrectionCase{"DiagnosticsNotForCapture", Diagnostics, Radv, {}, CaptureOnly, {}},
        CorrectionCase{"DiagnosticsOff", Diagnostics, Radv, {}, 0, {}}),
    [](const testing::TestParamInfo<CorrectionCase>& info) { return std::string(info.param.name); });

// Only one generation of id and wait features is kept. With everything reported and timing off,
// the first generation stays; with timing on, the second stays along with the timing features.
// Timing also needs khrCalibratedTimestamps: without it, presentId2 and presentWait2 remain but
// the three timing features go. If presentId2 is missing, presentWait2 and timing are dropped as
// well and the first generation is used again. A wait feature without its id is always dropped, so
// the case with only the two waits keeps nothing.
INSTANTIATE_TEST_SUITE_P(
    Presentation, CorrectFeaturesTest,
    testing::Values(
        CorrectionCase{"FirstGenerationWithoutTiming", PresentAll, Radv, {}, 0,
                       {"presentId", "presentWait", "khrCalibratedTimestamps"}},
        CorrectionCase{"SecondGenerationWithTiming", PresentAll, Radv, {.presentTiming = true}, 0,
                       {"presentId2", "presentWait2", "presentTiming", "presentAtAbsoluteTime", "presentAtRelativeTime",
                        "khrCalibratedTimestamps"}},
        CorrectionCase{"TimingNeedsCalibratedTimestamps", without(PresentAll, "khrCalibratedTimestamps"), Radv,
                       {.presentTiming = true}, 0, {"presentId2", "presentWait2"}},
        CorrectionCase{"TimingNeedsSecondGeneration", without(PresentAll, "presentId2"), Radv, {.presentTiming = true},
                       0, {"presentId", "presentWait", "khrCalibratedTimestamps"}},
        CorrectionCase{"SecondGenerationAlone", {"presentId2", "presentWait2"}, Radv, {}, 0,
                       {"presentId2", "presentWait2"}},
        CorrectionCase{"WaitNeedsItsId", {"presentWait", "presentWait2"}, Radv, {}, 0, {}},
        CorrectionCase{"Nvidia594NoSecondGeneration", PresentAll, Nvidia594, {.presentTiming = true}, 0,
                       {"presentId", "presentWait", "khrCalibratedTimestamps"}},
        CorrectionCase{"Nvidia594WithoutFirstGeneration", {"presentId2", "presentWait2"}, Nvidia594, {}, 0, {}},
        CorrectionCase{"Nvidia59583KeepsSecondGenerationNotHeap",
                       {"descriptorHeap", "presentId2", "presentWait2"}, Nvidia59583, {}, 0,
                       {"presentId2", "presentWait2"}}),
    [](const testing::TestParamInfo<CorrectionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
