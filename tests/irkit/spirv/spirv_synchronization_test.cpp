/*
 * Lowers small IR shaders that hold barriers, geometry emits, a demote or ordered pixel locks, and
 * checks the SPIR-V that comes out. An accepted shader is assembled by makeShader and lowered
 * inside the SpirvLowering constructor, so succeeded has to be asserted before the words are
 * judged. The words then go through passesSpirvVal and are compared with golden text, with
 * capabilities, extensions and execution modes checked where the operation needs them. Refused
 * shaders go through failsToLower instead, which looks for the expected text in the logged error.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/ir/validator.h"
#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::SpirvLowering;
using irkit::test::hasCapability;


// One row of the barrier table. The IR operands are execution scope, memory scope and memory
// flags, and their scope numbers differ from SPIR-V's: IR scope 3 comes out as 2, 1 as 3, and
// memory scope 4 as 5.
struct BarrierCase {
  const char* name;
  const char* barrier;
  // What the entry block holds between its label and its return.
  const char* lowered;
};

class SpirvBarriers : public testing::TestWithParam<BarrierCase> { };

// An execution scope of 0 gives OpMemoryBarrier, which has no execution operand, while the other
// scopes in the table give OpControlBarrier. For "Barrier void 3 4 3" both memory kinds are set,
// so the semantics are 24584 + 256 + 2112 = 26952.
TEST_P(SpirvBarriers, LowerToTheirControlOrMemoryBarrier) {
  SpirvLowering l(test::makeShader(32, "SetCsWorkgroupSize void %ep 8 1 1", GetParam().barrier));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // The label and the return frame the expected text, so the row with an empty lowered string asks
  // for a block that goes from its label straight to its return.
  EXPECT_TRUE(test::matchesGolden(l.words, std::string("OpLabel %block\n") + GetParam().lowered + "\nOpReturn"));
}

// Semantics: 0x6008 (AcquireRelease, MakeAvailable, MakeVisible) = 24584,
// plus 0x100 for shared memory and 0x840 for UAVs.
INSTANTIATE_TEST_SUITE_P(Table, SpirvBarriers, testing::Values(
  BarrierCase { .name = "workgroup_shared_memory", .barrier = "Barrier void 3 3 1",
    .lowered = "OpControlBarrier u32(2) u32(2) u32(24840)" },
  BarrierCase { .name = "thread_uav", .barrier = "Barrier void 0 3 2",
    .lowered = "OpMemoryBarrier u32(2) u32(26696)" },
  BarrierCase { .name = "workgroup_execution_global_memory", .barrier = "Barrier void 3 4 3",
    .lowered = "OpControlBarrier u32(2) u32(5) u32(26952)" },
  BarrierCase { .name = "quad_without_memory", .barrier = "Barrier void 1 1 0",
    .lowered = "OpControlBarrier u32(3) u32(3) u32(0)" },
  BarrierCase { .name = "execution_scope_alone", .barrier = "Barrier void 3",
    .lowered = "OpControlBarrier u32(2) u32(4) u32(0)" },
  // Orders no memory and waits for nobody.
  BarrierCase { .name = "thread_without_memory", .barrier = "Barrier void 0 3 0", .lowered = "" }
), [] (const auto& info) { return std::string(info.param.name); });

// Scope 4 is refused here as the execution scope, the first operand. As a memory scope it is
// accepted, as the workgroup_execution_global_memory row shows.
TEST(SpirvBarriers, DeviceWideExecutionBarrierIsRefused) {
  EXPECT_TRUE(test::failsToLower(test::makeShader(32, "SetCsWorkgroupSize void %ep 8 1 1", "Barrier void 4 4 2"),
    "Execution barrier of scope Global"));
}

// With one stream the first is the only one an emit may name.
TEST(SpirvGeometryEmit, StreamsAreNamedOnlyWhenSeveralAreDeclared) {
  // The mask has one bit per stream: 1 declares stream 0 alone, 3 declares streams 0 and 1. The
  // second round emits to stream 1, so a lowering that dropped the stream number would show up in
  // the golden text.
  for (uint32_t mask : { 1u, 3u }) {
    const std::string stream = mask == 1u ? "0" : "1";
    SpirvLowering l(test::makeShader(4, R"(
      SetGsInputPrimitive void %ep 0
      SetGsOutputPrimitive void %ep 0 )" + std::to_string(mask) + R"(
      SetGsOutputVertices void %ep 2
      SetGsInstances void %ep 1
      %pos = DclOutputBuiltIn f32x4 %ep 0
      %origin = Constant f32x4 0.0 0.0 0.0 1.0
    )", R"(
      OutputStore void %pos null %origin
      EmitVertex void )" + stream + R"(
      EmitPrimitive void )" + stream + R"(
    )"));
    ASSERT_TRUE(l.succeeded) << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words));
    // Checks the IR as well, so the expected SPIR-V does not rest on a shader that the IR
    // validator rejects.
    EXPECT_EQ(std::vector<std::string> { }, ir::Validator(l.program.builder).collectErrors());

    if (mask == 1u)
      EXPECT_TRUE(test::matchesGolden(l.words, "OpEmitVertex\nOpEndPrimitive")) << mask;
    else
      EXPECT_TRUE(test::matchesGolden(l.words, "OpEmitStreamVertex u32(1)\nOpEndStreamPrimitive u32(1)")) << mask;
  }
}

TEST(SpirvDemote, RequestsItsCapability) {
  SpirvLowering l(test::makeShader(1, "", "Demote void"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  EXPECT_TRUE(hasCapability(l, spv::Capability::DemoteToHelperInvocation));
  EXPECT_TRUE(test::matchesGolden(l.words, "OpDemoteToHelperInvocation\nOpReturn"));
}

// Scope 2 selects the pixel interlock and memory flag 2 the UAV bits. Both barriers have to sit
// between begin and end, since memory operations ordered outside the lock would not be covered by
// it.
TEST(SpirvRovLocks, BracketTheCriticalSectionWithBarriersInside) {
  SpirvLowering l(test::makeShader(1, "", R"(
    RovScopedLockBegin void 2 2
    RovScopedLockEnd void 2
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  EXPECT_TRUE(hasCapability(l, spv::Capability::FragmentShaderPixelInterlockEXT));
  EXPECT_EQ(std::vector<std::string> { "SPV_EXT_fragment_shader_interlock" }, l.extensions());

  // executionModes returns by value, so the list is kept in a local: the iterator from find and
  // the end it is compared with must belong to the same vector.
  auto modes = l.executionModes();
  EXPECT_NE(modes.end(), std::ranges::find(modes,
    std::vector<uint32_t> { uint32_t(spv::ExecutionMode::PixelInterlockOrderedEXT) }));

  // Acquire, MakeVisible and the UAV bits (0x4842 = 18498) after the begin;
  // Release, MakeAvailable and the same bits (0x2844 = 10308) before the end.
  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpBeginInvocationInterlockEXT
    OpMemoryBarrier u32(5) u32(18498)
    OpMemoryBarrier u32(5) u32(10308)
    OpEndInvocationInterlockEXT
  )"));
}

// Memory flags of 0 leave nothing to order, so both barriers disappear while the interlock pair
// stays. The scope still selects the capability: 1 for sample, 4 for shading rate.
TEST(SpirvRovLocks, LocksOverNoMemoryNeedNoBarrier) {
  for (uint32_t scope : { 1u, 4u }) {
    SpirvLowering l(test::makeShader(1, "", "RovScopedLockBegin void 0 " + std::to_string(scope)
      + "\nRovScopedLockEnd void 0"));
    ASSERT_TRUE(l.succeeded) << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words));

    EXPECT_TRUE(test::matchesGolden(l.words, "OpBeginInvocationInterlockEXT\nOpEndInvocationInterlockEXT"));
    EXPECT_TRUE(hasCapability(l, scope == 1u ? spv::Capability::FragmentShaderSampleInterlockEXT
                                             : spv::Capability::FragmentShaderShadingRateInterlockEXT));
  }
}

// The accepted scopes are 1, 2 and 4. The value 0 names none of them, and 3 is the bits of 1 and 2
// together.
TEST(SpirvRovLocks, ScopeOtherThanOneGranularityIsRefused) {
  for (const char* scope : { "0", "3" }) {
    EXPECT_TRUE(test::failsToLower(test::makeShader(1, "", std::string("RovScopedLockBegin void 2 ") + scope),
      "Unsupported ordered-lock scope")) << scope;
  }
}
