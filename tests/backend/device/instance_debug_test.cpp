/*
 * Checks two pure decisions through tables of cases: which debug flag bits result from a debug
 * word and two switches, and whether two capture settings count as a request. The settings are
 * passed in as plain arguments, so no case depends on the environment of the test run. The boolean
 * from the second decision has the same role as the captureTool input of the first, but the tables
 * test them separately.
 */
#include "backend/device/instance_debug.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// The expected value is a literal bit mask, so a changed flag value fails here. The label becomes
// part of the test name, where GoogleTest accepts only letters, digits and underscores and needs
// each label to be unique.
struct DebugCase {
  const char* label;
  const char* vexaDebug;
  bool enableDebugUtils;
  bool captureTool;
  uint32_t expected;
};

class DebugFlagsFor : public testing::TestWithParam<DebugCase> {};

TEST_P(DebugFlagsFor, CombinesTheWordWithTheOtherSwitches) {
  const DebugCase& c = GetParam();
  EXPECT_EQ(c.expected, debugFlagsFor(c.vexaDebug, c.enableDebugUtils, c.captureTool));
}

// Either switch contributes bit 2, merged by OR: "validation" gives 1, and with debug utils 1 | 2
// = 3. "markers" (6 = 4 | 2) and "hang" (10 = 8 | 2) already hold that bit and stay unchanged,
// which adding instead of OR would break. An unknown word contributes 0 but does not cancel the
// switches.
INSTANTIATE_TEST_SUITE_P(
    Settings, DebugFlagsFor,
    testing::Values(DebugCase{"Nothing", "", false, false, 0},
                    DebugCase{"Validation", "validation", false, false, 1},
                    DebugCase{"Markers", "markers", false, false, 6},
                    DebugCase{"Capture", "capture", false, false, 2},
                    DebugCase{"Hang", "hang", false, false, 10},
                    DebugCase{"UnknownWord", "verbose", false, false, 0},
                    DebugCase{"WordsAreCaseSensitive", "Validation", false, false, 0},
                    DebugCase{"DebugUtilsAlone", "", true, false, 2},
                    DebugCase{"CaptureToolAlone", "", false, true, 2},
                    DebugCase{"UnknownWordWithDebugUtils", "verbose", true, false, 2},
                    // The option adds labels; it does not take the word's bits away.
                    DebugCase{"HangWithDebugUtils", "hang", true, false, 10},
                    DebugCase{"ValidationWithDebugUtils", "validation", true, false, 3},
                    DebugCase{"MarkersWithDebugUtils", "markers", true, false, 6}),
    [](const testing::TestParamInfo<DebugCase>& info) { return info.param.label; });

struct CaptureToolCase {
  const char* label;
  const char* renderdoc;
  const char* mesaTrace;
  bool expected;
};

class CaptureToolRequested : public testing::TestWithParam<CaptureToolCase> {};

TEST_P(CaptureToolRequested, ReadsBothSwitches) {
  EXPECT_EQ(GetParam().expected, captureToolRequested(GetParam().renderdoc, GetParam().mesaTrace));
}

// The two settings follow different rules: the first counts only for the value "1" here, not
// "true", while the second counts as soon as it is not empty, so even "0" requests a tool.
INSTANTIATE_TEST_SUITE_P(Switches, CaptureToolRequested,
                         testing::Values(CaptureToolCase{"Unset", "", "", false},
                                         CaptureToolCase{"RenderDocOne", "1", "", true},
                                         CaptureToolCase{"RenderDocTrueIsNotTheSwitch", "true", "", false},
                                         CaptureToolCase{"MesaTraceAnyValue", "", "0", true}),
                         [](const testing::TestParamInfo<CaptureToolCase>& info) { return info.param.label; });

}  // namespace
}  // namespace vexa
