/*
 * Checks how floating-point behaviour set in the IR reaches SPIR-V, as execution modes for the
 * entry point and as decorations on single instructions. What is written depends on the SetFpMode
 * op, on its flags and on the device support given in the builder options. Most tests use
 * fpModeProgram, which parses a compute shader with one SetFpMode and then sets the flags on it;
 * the width tests write their ops as text. The decoration tests lower such a program first and
 * then ask the builder to decorate one further op.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/ir/validator.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::mode;
using irkit::ir::OpFlag;
using irkit::spirv::SpirvBuilder;
using irkit::test::SpirvLowering;

namespace {

using Modes = std::vector<std::vector<uint32_t>>;
using irkit::test::hasCapability;

// With these flags a program gives up NaN, infinity and the sign of zero, so nothing is left for
// SignedZeroInfNanPreserve to protect.
constexpr OpFlag NoSpecials = OpFlag::NoNan | OpFlag::NoInf | OpFlag::NoSz;

// A compute program whose only SetFpMode carries the given flags.
test::IrProgram fpModeProgram(const std::string& setFpMode, OpFlag flags) {
  test::IrProgram p = test::parseIr(test::makeShader(32, "%mode = " + setFpMode));
  // Rewrites a copy of the parsed op, so its type and operands stay and only the flags change. The
  // "%mode = " prefix above is what lets p["mode"] find it.
  p.builder.rewriteOp(p["mode"], ir::Op(p.builder.getOp(p["mode"])).setFlags(flags));
  return p;
}

}

// One SetFpMode, whose numbers are the rounding mode and then the denorm mode, with the support
// the device reports and the modes and capabilities that must result. Support arrays are indexed
// by width: f16, f32, f64.
struct FpModeCase {
  const char* name;
  const char* setFpMode;
  SpirvBuilder::Options options;
  Modes modes;
  std::vector<spv::Capability> capabilities;
};

class SpirvFpModes : public testing::TestWithParam<FpModeCase> { };

TEST_P(SpirvFpModes, WriteTheModesTheDeviceSupports) {
  // Zero flags mean that special values matter, which is what the preserve_specials rows rely on.
  SpirvLowering l(fpModeProgram(GetParam().setFpMode, OpFlag(0)), GetParam().options);
  ASSERT_TRUE(l.succeeded) << testing::PrintToString(l.log.errors);

  EXPECT_EQ(GetParam().modes, l.executionModes());
  std::vector<uint32_t> capabilities = l.capabilities();
  // These three come first in each row whatever the mode; the row's own capabilities are appended,
  // so an extra or missing one fails the comparison.
  std::vector<uint32_t> expected = { 1, 5347, 5345 };
  for (spv::Capability capability : GetParam().capabilities)
    expected.push_back(uint32_t(capability));
  EXPECT_EQ(expected, capabilities);
}

// A support entry is a bit mask over the mode numbers: for rounding 1 is RTZ and 2 is RTE, for
// denorms 1 is flush and 2 is preserve. In rte_unsupported f32 has mask 1 while mode 2 is asked
// for, so nothing is written, yet the lowering still succeeds. The other widths have 3 there,
// which catches a lookup at the wrong index.
INSTANTIATE_TEST_SUITE_P(Table, SpirvFpModes, testing::Values(
  FpModeCase { .name = "rte_unsupported", .setFpMode = "SetFpMode f32 %ep 2 0",
    .options = { .roundingModeSupport = { 3, 1, 3 } }, .modes = { }, .capabilities = { } },
  FpModeCase { .name = "rte_supported", .setFpMode = "SetFpMode f32 %ep 2 0",
    .options = { .roundingModeSupport = { 0, 2, 0 } },
    .modes = { { mode(spv::ExecutionMode::RoundingModeRTE), 32 } },
    .capabilities = { spv::Capability::RoundingModeRTE } },
  FpModeCase { .name = "rtz_half", .setFpMode = "SetFpMode f16 %ep 1",
    .options = { .roundingModeSupport = { 1, 0, 0 } },
    .modes = { { mode(spv::ExecutionMode::RoundingModeRTZ), 16 } },
    .capabilities = { spv::Capability::RoundingModeRTZ } },
  FpModeCase { .name = "denorm_preserve_half", .setFpMode = "SetFpMode f16 %ep 0 2",
    .options = { .denormModeSupport = { 2, 0, 0 } },
    .modes = { { mode(spv::ExecutionMode::DenormPreserve), 16 } },
    .capabilities = { spv::Capability::DenormPreserve } },
  FpModeCase { .name = "denorm_flush_double", .setFpMode = "SetFpMode f64 %ep 0 1",
    .options = { .denormModeSupport = { 0, 0, 1 } },
    .modes = { { mode(spv::ExecutionMode::DenormFlushToZero), 64 } },
    .capabilities = { spv::Capability::DenormFlushToZero } },
  FpModeCase { .name = "denorm_unsupported", .setFpMode = "SetFpMode f32 %ep 0 1",
    .options = { .denormModeSupport = { 1, 2, 1 } }, .modes = { }, .capabilities = { } },
  FpModeCase { .name = "preserve_specials", .setFpMode = "SetFpMode f64 %ep",
    .options = { .signedZeroInfNanPreserveSupport = { false, false, true } },
    .modes = { { mode(spv::ExecutionMode::SignedZeroInfNanPreserve), 64 } },
    .capabilities = { spv::Capability::SignedZeroInfNanPreserve } },
  FpModeCase { .name = "preserve_specials_unsupported", .setFpMode = "SetFpMode f64 %ep",
    .options = { .signedZeroInfNanPreserveSupport = { true, true, false } }, .modes = { }, .capabilities = { } }
), [] (const auto& info) { return std::string(info.param.name); });

// The same op as in the preserve_specials row, with support at each width; only the flags differ,
// and they alone remove the mode.
TEST(SpirvFloatControls, FastMathFlagsLiftThePreservation) {
  SpirvLowering l(fpModeProgram("SetFpMode f64 %ep", NoSpecials),
    SpirvBuilder::Options { .signedZeroInfNanPreserveSupport = { true, true, true } });
  ASSERT_TRUE(l.succeeded);
  EXPECT_TRUE(l.executionModes().empty());
}

// With floatControls2 the flags become a default fast-math mask for the type, given by the id of a
// constant.
TEST(SpirvFloatControls, FloatControls2WritesTheFastMathDefault) {
  SpirvLowering l(fpModeProgram("SetFpMode f32 %ep", NoSpecials), SpirvBuilder::Options { .floatControls2 = true });
  ASSERT_TRUE(l.succeeded);

  auto modes = l.find(spv::Op::OpExecutionModeId);
  ASSERT_EQ(1u, modes.size());
  EXPECT_EQ(uint32_t(spv::ExecutionMode::FPFastMathDefault), modes[0].operands.at(1));
  EXPECT_EQ(l.access.getTypeId(ir::ScalarType::F32), modes[0].operands.at(2));
  // 0x7000f is 7 for no NaN, no infinity and no signed zero, plus 0x70008 for the reciprocal,
  // contract, reassociate and transform permissions, which are granted because the op is not
  // Precise.
  EXPECT_EQ(0x7000fu, l.definition(modes[0].operands.at(3)).operands.at(2));

  EXPECT_TRUE(hasCapability(l, spv::Capability::FloatControls2));
  EXPECT_EQ((std::vector<std::string> { "SPV_KHR_float_controls2" }), l.extensions());
}

// Support is 3 throughout, so a refusal cannot come from a missing device feature. An unsupported
// mode is dropped quietly, whereas an unknown mode number or a type that is not a float fails the
// lowering with one error.
TEST(SpirvFloatControls, ModesOutsideTheKnownOnesAreRefused) {
  for (const char* setFpMode : { "SetFpMode f32 %ep 3", "SetFpMode f32 %ep 0 3", "SetFpMode u32 %ep" }) {
    SpirvLowering l(fpModeProgram(setFpMode, OpFlag(0)),
      SpirvBuilder::Options { .roundingModeSupport = { 3, 3, 3 }, .denormModeSupport = { 3, 3, 3 } });
    EXPECT_FALSE(l.succeeded) << setFpMode;
    EXPECT_EQ(1u, l.log.errors.size()) << setFpMode;
  }
}

// Each width's modes are declared apart: a SetFpMode of each width is
// sound, a second one of the same width, or one of a vector of that width,
// would declare its modes twice and is refused by the validator.
struct FpModeWidthCase {
  const char* name;
  std::string modes;
  // The start of the validator's one error, after the def; none when empty.
  std::string error;
  // Widths expected to get RoundingModeRTZ, in the order of the ops; compared only in rows without
  // an error.
  std::vector<uint32_t> widths = { };
};

class SpirvFpModeWidths : public testing::TestWithParam<FpModeWidthCase> { };

TEST_P(SpirvFpModeWidths, OneModePerWidth) {
  const FpModeWidthCase& c = GetParam();
  SpirvBuilder::Options options = { .roundingModeSupport = { 1, 1, 1 } };
  // The workgroup size is there for spirv-val, which would otherwise refuse the compute entry
  // point for a reason unrelated to the modes.
  SpirvLowering l(test::makeShader(32, "SetCsWorkgroupSize void %ep 1 1 1\n" + c.modes), options);
  // Holds for the faulty rows as well: the lowering writes the duplicate modes, and the two
  // validators are what refuse them.
  ASSERT_TRUE(l.succeeded) << l.describe();

  std::vector<std::string> errors = ir::Validator(l.program.builder).collectErrors();
  EXPECT_EQ(c.error.empty() ? 0u : 1u, errors.size()) << testing::PrintToString(errors);
  if (!c.error.empty() && !errors.empty()) {
    EXPECT_NE(std::string::npos, errors[0].find(" SetFpMode: " + c.error)) << errors[0];
  }

  if (c.error.empty()) {
    std::vector<uint32_t> widths;
    for (const std::vector<uint32_t>& written : l.executionModes()) {
      if (written.at(0) == mode(spv::ExecutionMode::RoundingModeRTZ))
        widths.push_back(written.at(1));
    }
    EXPECT_EQ(c.widths, widths);
  }

  test::SpirvValidation validation = test::validateSpirv(l.words);
  if (validation.ran) {
    EXPECT_EQ(c.error.empty(), validation.passed) << validation.output << l.describe();
  }
}

// The vector row fails on its type, not as a duplicate: f32x2 is refused by itself, and its
// message differs from that of SameWidthTwice.
INSTANTIATE_TEST_SUITE_P(Table, SpirvFpModeWidths, testing::Values(
  FpModeWidthCase { "EachWidth", "SetFpMode f16 %ep 1 0\nSetFpMode f32 %ep 1 0\nSetFpMode f64 %ep 1 0\n", "",
    { 16, 32, 64 } },
  FpModeWidthCase { "TwoWidths", "SetFpMode f32 %ep 1 0\nSetFpMode f64 %ep 1 0\n", "", { 32, 64 } },
  FpModeWidthCase { "SameWidthTwice", "SetFpMode f32 %ep 1 0\nSetFpMode f32 %ep 1 0\n", "entry point " },
  FpModeWidthCase { "VectorOfTheSameWidth", "SetFpMode f32 %ep 1 0\nSetFpMode f32x2 %ep 1 0\n",
    "float type f32x2 is not f16, f32 or f64" }
), [] (const auto& info) { return std::string(info.param.name); });

// Here defaults are the flags of the SetFpMode op, flags those of the op to decorate, and the
// operand flags those of the two values it reads. The extra mask is passed on to the decorating
// call.
struct DecorationCase {
  const char* name;
  bool floatControls2 = false;
  OpFlag defaults = OpFlag(0);
  ir::OpCode opCode;
  OpFlag flags = OpFlag(0);
  OpFlag firstOperand = OpFlag(0);
  OpFlag secondOperand = OpFlag(0);
  uint32_t extra = 0;
  std::vector<std::vector<uint32_t>> decorations;
};

class SpirvFloatDecorations : public testing::TestWithParam<DecorationCase> { };

TEST_P(SpirvFloatDecorations, StateWhatDiffersFromTheDefault) {
  const DecorationCase& c = GetParam();
  SpirvLowering l(fpModeProgram("SetFpMode f32 %ep", c.defaults),
      SpirvBuilder::Options { .floatControls2 = c.floatControls2 });
  ASSERT_TRUE(l.succeeded);

  // These two multiplies have no operands and serve only to carry flags. They are added after the
  // lowering, so it never sees them.
  ir::SsaDef a = l.program.builder.add(ir::Op(ir::OpCode::FMul, ir::ScalarType::F32).setFlags(c.firstOperand));
  ir::SsaDef b = l.program.builder.add(ir::Op(ir::OpCode::FMul, ir::ScalarType::F32).setFlags(c.secondOperand));

  // Relies on the comparison opcodes lying together in the enum from FEq to FIsNan; these yield a
  // Bool instead of an f32.
  bool comparison = c.opCode >= ir::OpCode::FEq && c.opCode <= ir::OpCode::FIsNan;
  ir::Op op = ir::Op(c.opCode, comparison ? ir::ScalarType::Bool : ir::ScalarType::F32)
    .addOperand(a).addOperand(b).setFlags(c.flags);

  uint32_t id = l.access.allocateId();
  l.access.decorateFloatModeIfApplicable(op, id, c.extra);
  // Fetches the words again, since those kept from the lowering predate the decoration.
  l.words = l.access.getWords();

  EXPECT_EQ(c.decorations, l.decorations(id));
}

constexpr uint32_t NoContraction = uint32_t(spv::Decoration::NoContraction);
constexpr uint32_t FastMath = uint32_t(spv::Decoration::FPFastMathMode);
constexpr uint32_t AllowRecip = uint32_t(spv::FPFastMathModeMask::AllowRecip);

// Without floatControls2 the only decoration is NoContraction, given when the op or the defaults
// are Precise. With it, a mask is written if it differs from the default, which is 0x70008 for
// zero flags. NoNan on the op and both operands adds 1, giving 0x70009; if one operand lacks it,
// the mask stays 0x70008 and nothing is written. Precise removes the 0x70008 part, which leaves 1
// in precise_under_fast_defaults.
INSTANTIATE_TEST_SUITE_P(Table, SpirvFloatDecorations, testing::Values(
  DecorationCase { .name = "matching_default", .floatControls2 = true, .defaults = NoSpecials,
    .opCode = ir::OpCode::FAdd, .flags = NoSpecials, .firstOperand = NoSpecials, .secondOperand = NoSpecials,
    .decorations = { } },
  DecorationCase { .name = "precise_under_fast_defaults", .floatControls2 = true,
    .opCode = ir::OpCode::FAdd, .flags = OpFlag::Precise | OpFlag::NoNan,
    .firstOperand = OpFlag::NoNan, .secondOperand = OpFlag::NoNan, .decorations = { { FastMath, 1 } } },
  DecorationCase { .name = "guarantee_kept_by_all_operands", .floatControls2 = true,
    .opCode = ir::OpCode::FAdd, .flags = OpFlag::NoNan,
    .firstOperand = OpFlag::NoNan, .secondOperand = OpFlag::NoNan, .decorations = { { FastMath, 0x70009 } } },
  DecorationCase { .name = "guarantee_lost_by_one_operand", .floatControls2 = true,
    .opCode = ir::OpCode::FAdd, .flags = OpFlag::NoNan, .firstOperand = OpFlag::NoNan, .decorations = { } },
  DecorationCase { .name = "reciprocal_allowed_under_precise_defaults", .floatControls2 = true,
    .defaults = OpFlag::Precise, .opCode = ir::OpCode::FRcp, .extra = AllowRecip,
    .decorations = { { FastMath, AllowRecip } } },
  DecorationCase { .name = "precise_multiply", .opCode = ir::OpCode::FMul, .flags = OpFlag::Precise,
    .decorations = { { NoContraction } } },
  DecorationCase { .name = "precise_defaults", .defaults = OpFlag::Precise, .opCode = ir::OpCode::FAdd,
    .decorations = { { NoContraction } } },
  DecorationCase { .name = "comparison_under_precise_defaults", .defaults = OpFlag::Precise,
    .opCode = ir::OpCode::FLt, .decorations = { { NoContraction } } },
  DecorationCase { .name = "plain_add", .opCode = ir::OpCode::FAdd, .decorations = { } },
  DecorationCase { .name = "is_nan_is_never_decorated", .defaults = OpFlag::Precise, .opCode = ir::OpCode::FIsNan,
    .flags = OpFlag::Precise, .decorations = { } },
  DecorationCase { .name = "power_is_never_decorated", .floatControls2 = true, .opCode = ir::OpCode::FPow,
    .flags = OpFlag::Precise, .decorations = { } }
), [] (const auto& info) { return std::string(info.param.name); });
