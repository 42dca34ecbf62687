/*
 * Lowers small entry-point programs and reads the SPIR-V back to check the entry point, its
 * interface, its execution modes and the capabilities they need. Most tests pass a stage number
 * and a few declarations to makeShader; those for stage 8 spell out the EntryPoint op, which names
 * two functions, and append HullFunctions. Expected ids come from the names in the IR text,
 * through l.id. The repeated-mode tests also run the IR validator and spirv-val on the same
 * program, to show that both refuse it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/ir/validator.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::mode;
using irkit::test::SpirvInstruction;
using irkit::test::SpirvLowering;

namespace {

using Modes = std::vector<std::vector<uint32_t>>;

// The two functions of a hull shader, empty.
constexpr const char* HullFunctions = R"(
  %cp = Function void
  %cp_block = Label void 0
  Return void
  FunctionEnd void
  %pc = Function void
  %pc_block = Label void 0
  Return void
  FunctionEnd void
)";

}

// One stage number with the execution model it must give. The capabilities are only those the
// stage adds after the first three of the module. Stage 8 has no row, as its entry point needs two
// functions; the hull tests below cover it.
struct StageCase {
  uint32_t stage;
  spv::ExecutionModel model;
  std::vector<uint32_t> capabilities;
};

class SpirvEntryPointStages : public testing::TestWithParam<StageCase> { };

TEST_P(SpirvEntryPointStages, PickTheModelAndItsCapability) {
  SpirvLowering l(test::makeShader(GetParam().stage, ""));
  ASSERT_TRUE(l.succeeded) << l.describe();

  auto entryPoints = l.find(spv::Op::OpEntryPoint);
  ASSERT_EQ(1u, entryPoints.size());
  // The name takes two words: "main" packs into 0x6e69616d with 'm' (0x6d) in the lowest byte,
  // which leaves no room for the terminator, so a zero word follows. Comparing the whole operand
  // list also shows that the interface is empty when nothing is declared.
  EXPECT_EQ((std::vector<uint32_t> { uint32_t(GetParam().model), l.id("main"), 0x6e69616du, 0u }),
    entryPoints[0].operands);

  std::vector<uint32_t> capabilities = l.capabilities();
  // The first three capabilities are skipped here because they do not depend on the stage; a new
  // common capability would shift this offset.
  EXPECT_EQ(GetParam().capabilities, std::vector<uint32_t>(capabilities.begin() + 3, capabilities.end()));
}

INSTANTIATE_TEST_SUITE_P(Table, SpirvEntryPointStages, testing::Values(
  StageCase { .stage = 1, .model = spv::ExecutionModel::Fragment, .capabilities = { } },
  StageCase { .stage = 2, .model = spv::ExecutionModel::Vertex, .capabilities = { } },
  StageCase { .stage = 4, .model = spv::ExecutionModel::Geometry,
    .capabilities = { uint32_t(spv::Capability::Geometry) } },
  StageCase { .stage = 16, .model = spv::ExecutionModel::TessellationEvaluation,
    .capabilities = { uint32_t(spv::Capability::Tessellation) } },
  StageCase { .stage = 32, .model = spv::ExecutionModel::GLCompute, .capabilities = { } }
));

// DepthReplacing comes from the declared depth output and DepthLess from the set op: the
// depth_greater row further down declares no output and expects DepthGreater alone.
TEST(SpirvEntryPoint, PixelShaderHasUpperLeftOriginAndDepthReplacing) {
  SpirvLowering l(test::makeShader(1, R"(
    %depth = DclOutputBuiltIn f32 %ep 20
    SetPsDepthLessEqual void %ep
  )"));
  ASSERT_TRUE(l.succeeded);

  EXPECT_EQ((Modes { { mode(spv::ExecutionMode::OriginUpperLeft) }, { mode(spv::ExecutionMode::DepthReplacing) },
    { mode(spv::ExecutionMode::DepthLess) } }), l.executionModes());

  // The lists from executionModes() start at the mode and leave out the target, so the entry point
  // each mode applies to is checked on the raw instructions.
  for (const SpirvInstruction& instruction : l.find(spv::Op::OpExecutionMode))
    EXPECT_EQ(l.id("main"), instruction.operands[0]);
}

TEST(SpirvEntryPoint, InterfaceListsEveryVariableInDeclarationOrder) {
  SpirvLowering l(test::makeShader(32, R"(
    %lds = DclLds u32[4] %ep
    %gid = DclInputBuiltIn u32x3 %ep 24
    %cb = DclCbv f32x4[4] %ep 0 0 1
  )"));
  ASSERT_TRUE(l.succeeded);

  auto entryPoint = l.find(spv::Op::OpEntryPoint).at(0);
  // Interface ids start at operand 4, after the model, the function id and the two words of the
  // name. The workgroup variable and the constant buffer are expected beside the input, because
  // from SPIR-V 1.4 on the interface covers global variables of other storage classes than Input
  // and Output too.
  EXPECT_EQ((std::vector<uint32_t> { l.id("lds"), l.id("gid"), l.id("cb") }),
    std::vector<uint32_t>(entryPoint.operands.begin() + 4, entryPoint.operands.end()));
}

// Declarations for one stage and the modes they must give, in order. For stage 1 the origin mode
// is left out of the expected list.
struct ModeCase {
  const char* name;
  uint32_t stage;
  const char* declarations;
  Modes modes;
};

class SpirvExecutionModes : public testing::TestWithParam<ModeCase> { };

TEST_P(SpirvExecutionModes, FollowTheSetOps) {
  SpirvLowering l(test::makeShader(GetParam().stage, GetParam().declarations));
  ASSERT_TRUE(l.succeeded) << l.describe();

  Modes modes = l.executionModes();
  // A pixel shader's list starts with OriginUpperLeft whatever is declared, so that entry is
  // dropped before the comparison.
  if (GetParam().stage == 1)
    modes.erase(modes.begin());
  EXPECT_EQ(GetParam().modes, modes);
}

// Geometry and tessellation rows share the primitive numbers 0 for points, 1 for lines and 3 for
// triangles. SetTessPrimitive takes primitive, winding and spacing, and an operand left out acts
// as 0: with none given it yields PointMode and SpacingEqual. "3 1 2" gives VertexOrderCw and
// SpacingFractionalEven, while "1 0" gives only a spacing, since a winding is written for
// triangles alone. SetTessControlPoints "3 16" writes 16, the second number, as OutputVertices.
INSTANTIATE_TEST_SUITE_P(Table, SpirvExecutionModes, testing::Values(
  ModeCase { .name = "gs_instances", .stage = 4, .declarations = "SetGsInstances void %ep 4",
    .modes = { { mode(spv::ExecutionMode::Invocations), 4 } } },
  ModeCase { .name = "gs_output_vertices", .stage = 4, .declarations = "SetGsOutputVertices void %ep 12",
    .modes = { { mode(spv::ExecutionMode::OutputVertices), 12 } } },
  ModeCase { .name = "tess_control_points", .stage = 16, .declarations = "SetTessControlPoints void %ep 3 16",
    .modes = { { mode(spv::ExecutionMode::OutputVertices), 16 } } },
  ModeCase { .name = "gs_input_points", .stage = 4, .declarations = "SetGsInputPrimitive void %ep 0",
    .modes = { { mode(spv::ExecutionMode::InputPoints) } } },
  ModeCase { .name = "gs_input_lines", .stage = 4, .declarations = "SetGsInputPrimitive void %ep 1",
    .modes = { { mode(spv::ExecutionMode::InputLines) } } },
  ModeCase { .name = "gs_input_lines_adj", .stage = 4, .declarations = "SetGsInputPrimitive void %ep 2",
    .modes = { { mode(spv::ExecutionMode::InputLinesAdjacency) } } },
  ModeCase { .name = "gs_input_triangles", .stage = 4, .declarations = "SetGsInputPrimitive void %ep 3",
    .modes = { { mode(spv::ExecutionMode::Triangles) } } },
  ModeCase { .name = "gs_input_triangles_adj", .stage = 4, .declarations = "SetGsInputPrimitive void %ep 4",
    .modes = { { mode(spv::ExecutionMode::InputTrianglesAdjacency) } } },
  ModeCase { .name = "gs_output_points", .stage = 4, .declarations = "SetGsOutputPrimitive void %ep 0 1",
    .modes = { { mode(spv::ExecutionMode::OutputPoints) } } },
  ModeCase { .name = "gs_output_lines", .stage = 4, .declarations = "SetGsOutputPrimitive void %ep 1 1",
    .modes = { { mode(spv::ExecutionMode::OutputLineStrip) } } },
  ModeCase { .name = "gs_output_triangles", .stage = 4, .declarations = "SetGsOutputPrimitive void %ep 3 1",
    .modes = { { mode(spv::ExecutionMode::OutputTriangleStrip) } } },
  ModeCase { .name = "tess_domain_isolines", .stage = 16, .declarations = "SetTessDomain void %ep 1",
    .modes = { { mode(spv::ExecutionMode::Isolines) } } },
  ModeCase { .name = "tess_domain_triangles", .stage = 16, .declarations = "SetTessDomain void %ep 3",
    .modes = { { mode(spv::ExecutionMode::Triangles) } } },
  ModeCase { .name = "tess_domain_quads", .stage = 16, .declarations = "SetTessDomain void %ep 5",
    .modes = { { mode(spv::ExecutionMode::Quads) } } },
  ModeCase { .name = "tess_primitive_default", .stage = 16, .declarations = "SetTessPrimitive void %ep",
    .modes = { { mode(spv::ExecutionMode::PointMode) }, { mode(spv::ExecutionMode::SpacingEqual) } } },
  ModeCase { .name = "tess_primitive_points", .stage = 16, .declarations = "SetTessPrimitive void %ep 0 0 1",
    .modes = { { mode(spv::ExecutionMode::PointMode) }, { mode(spv::ExecutionMode::SpacingFractionalOdd) } } },
  ModeCase { .name = "tess_primitive_cw", .stage = 16, .declarations = "SetTessPrimitive void %ep 3 1 2",
    .modes = { { mode(spv::ExecutionMode::VertexOrderCw) }, { mode(spv::ExecutionMode::SpacingFractionalEven) } } },
  ModeCase { .name = "tess_primitive_ccw", .stage = 16, .declarations = "SetTessPrimitive void %ep 3 0 0",
    .modes = { { mode(spv::ExecutionMode::VertexOrderCcw) }, { mode(spv::ExecutionMode::SpacingEqual) } } },
  ModeCase { .name = "tess_primitive_lines", .stage = 16, .declarations = "SetTessPrimitive void %ep 1 0",
    .modes = { { mode(spv::ExecutionMode::SpacingEqual) } } },
  ModeCase { .name = "early_fragment_tests", .stage = 1, .declarations = "SetPsEarlyFragmentTest void %ep",
    .modes = { { mode(spv::ExecutionMode::EarlyFragmentTests) } } },
  ModeCase { .name = "depth_greater", .stage = 1, .declarations = "SetPsDepthGreaterEqual void %ep",
    .modes = { { mode(spv::ExecutionMode::DepthGreater) } } }
), [] (const auto& info) { return std::string(info.param.name); });

// LocalSizeId takes the ids of constants instead of literals, so the size is found under
// OpExecutionModeId and not among the plain execution modes.
TEST(SpirvEntryPoint, WorkgroupSizeNamesItsConstants) {
  SpirvLowering l(test::makeShader(32, "SetCsWorkgroupSize void %ep 8 4 1"));
  ASSERT_TRUE(l.succeeded);

  auto modes = l.find(spv::Op::OpExecutionModeId);
  ASSERT_EQ(1u, modes.size());
  // The five operands are the entry point, the mode and one constant id each for x, y and z.
  ASSERT_EQ(5u, modes[0].operands.size());
  EXPECT_EQ(l.id("main"), modes[0].operands[0]);
  EXPECT_EQ(uint32_t(spv::ExecutionMode::LocalSizeId), modes[0].operands[1]);

  std::vector<uint32_t> sizes;
  // OpConstant holds its type, its own id and then the value, hence operand 2.
  for (uint32_t i = 2; i < 5; i++)
    sizes.push_back(l.definition(modes[0].operands[i]).operands.at(2));
  EXPECT_EQ((std::vector<uint32_t> { 8, 4, 1 }), sizes);

  // Requested z first.
  EXPECT_LT(modes[0].operands[4], modes[0].operands[3]);
  // The strict order can hold only because 8, 4 and 1 differ: different values need different
  // constants. Equal sizes could share one id and would not suit this check.
  EXPECT_LT(modes[0].operands[3], modes[0].operands[2]);
}

// The last operand of SetGsOutputPrimitive is a mask of streams: 1 is stream 0 alone, 3 is streams
// 0 and 1. Both passes declare the same two outputs, so the mask alone decides whether the Stream
// decorations and the capability appear.
TEST(SpirvEntryPoint, StreamsBeyondTheFirstNeedTheCapabilityAndDecorations) {
  for (uint32_t mask : { 1u, 3u }) {
    SpirvLowering l(test::makeShader(4, "SetGsOutputPrimitive void %ep 3 " + std::to_string(mask) + R"(
      %out = DclOutput f32x4 %ep 0 0 1
      %pos = DclOutputBuiltIn f32x4 %ep 0 1
    )"));
    ASSERT_TRUE(l.succeeded);

    std::vector<uint32_t> capabilities = l.capabilities();
    bool streams = mask == 3u;
    // Counting, rather than searching, also catches a capability declared twice when the mask is
    // 3.
    EXPECT_EQ(streams, std::ranges::count(capabilities, uint32_t(spv::Capability::GeometryStreams)) == 1);
    EXPECT_EQ(streams, l.hasDecoration(l.id("out"), spv::Decoration::Stream));
    EXPECT_EQ(streams, l.hasDecoration(l.id("pos"), spv::Decoration::Stream));
  }
}

// A mode op once makes a module spirv-val accepts; a second one, which the
// IR validator refuses by name, makes one spirv-val refuses as well.
struct RepeatedModeCase {
  const char* name;
  uint32_t stage;
  // Must be enough for spirv-val to accept the module without the repeated op.
  std::string declarations;
  // A single op added in the second pass. Its text up to the first space has to be the op name,
  // which is looked up in the validator's message.
  std::string repeated;
};

class SpirvRepeatedModes : public testing::TestWithParam<RepeatedModeCase> { };

TEST_P(SpirvRepeatedModes, AreRefusedByTheValidatorAndBySpirvVal) {
  const RepeatedModeCase& c = GetParam();

  // The pass without the repeated op comes first and must be accepted, which shows that a refusal
  // in the second pass is due to that op alone.
  for (bool twice : { false, true }) {
    std::string declarations = c.declarations + "\n" + (twice ? c.repeated : "");
    SpirvLowering l(c.stage == 8 ? "%ep = EntryPoint void %cp %pc 8\n" + declarations + HullFunctions
      : test::makeShader(c.stage, declarations));
    // The lowering does not look for repeated modes: it succeeds in both passes, and the refusal
    // is left to the IR validator.
    ASSERT_TRUE(l.succeeded) << l.describe();

    std::vector<std::string> errors = ir::Validator(l.program.builder).collectErrors();
    // "SetGsInstances void %ep 2" gives "SetGsInstances".
    std::string opName = c.repeated.substr(0, c.repeated.find(' '));
    EXPECT_EQ(twice ? 1u : 0u, errors.size()) << testing::PrintToString(errors);
    if (twice && !errors.empty()) {
      // The message must name the later op. For DepthGreaterAndLess that is SetPsDepthLessEqual,
      // although the conflict is with a different op before it.
      EXPECT_NE(std::string::npos, errors[0].find(" " + opName + ": entry point ")) << errors[0];
    }

    test::SpirvValidation validation = test::validateSpirv(l.words);
    if (validation.ran) {
      EXPECT_EQ(!twice, validation.passed) << validation.output << l.describe();
    }
  }
}

// A complete set of geometry modes, so that the module is valid until one of them is repeated.
const std::string GeometryModes = R"(
  SetGsInputPrimitive void %ep 3
  SetGsOutputPrimitive void %ep 3 1
  SetGsOutputVertices void %ep 3
  SetGsInstances void %ep 2
)";

// The same for the hull stage: three control points in and out, a triangle domain, and a winding
// with equal spacing.
const std::string HullModes = R"(
  SetTessControlPoints void %ep 3 3
  SetTessDomain void %ep 3
  SetTessPrimitive void %ep 3 0 0
)";

// A repeat is refused whether it agrees with the first op, as in Instances (2 and 2), or differs
// from it, as in ControlPoints (3 and 4).
INSTANTIATE_TEST_SUITE_P(Table, SpirvRepeatedModes, testing::Values(
  RepeatedModeCase { "OutputVertices", 4, GeometryModes, "SetGsOutputVertices void %ep 200" },
  RepeatedModeCase { "Instances", 4, GeometryModes, "SetGsInstances void %ep 2" },
  RepeatedModeCase { "InputPrimitive", 4, GeometryModes, "SetGsInputPrimitive void %ep 0" },
  RepeatedModeCase { "OutputPrimitive", 4, GeometryModes, "SetGsOutputPrimitive void %ep 3 1" },
  RepeatedModeCase { "ControlPoints", 8, HullModes, "SetTessControlPoints void %ep 3 4" },
  RepeatedModeCase { "Domain", 8, HullModes, "SetTessDomain void %ep 5" },
  RepeatedModeCase { "Winding", 8, HullModes, "SetTessPrimitive void %ep 3 1 0" },
  RepeatedModeCase { "WorkgroupSize", 32, "SetCsWorkgroupSize void %ep 8 1 1", "SetCsWorkgroupSize void %ep 4 2 1" },
  RepeatedModeCase { "EarlyFragmentTest", 1, "SetPsEarlyFragmentTest void %ep", "SetPsEarlyFragmentTest void %ep" },
  RepeatedModeCase { "DepthGreaterAndLess", 1, "%depth = DclOutputBuiltIn f32 %ep 20\nSetPsDepthGreaterEqual void %ep",
    "SetPsDepthLessEqual void %ep" }
), [] (const auto& info) { return std::string(info.param.name); });

// SPIR-V has a single entry function for this stage, while the IR gives two, so the lowering must
// write a third function that calls both. The test checks that function instruction by
// instruction.
TEST(SpirvEntryPoint, HullShaderGetsAGeneratedMain) {
  SpirvLowering l(R"(
    %ep = EntryPoint void %cp %pc 8
    SetTessControlPoints void %ep 3 3
    %tf = DclOutputBuiltIn f32[4] %ep 14
    %per_patch = DclOutput f32x4 %ep 0 0
    %per_point = DclOutput f32x4[3] %ep 1 0
  )" + std::string(HullFunctions));
  ASSERT_TRUE(l.succeeded) << l.describe();

  uint32_t main = l.find(spv::Op::OpEntryPoint).at(0).operands.at(1);
  EXPECT_NE(l.id("cp"), main);
  EXPECT_NE(l.id("pc"), main);
  // Execution modes have to target the generated function too, not the control-point function
  // named first in the IR.
  EXPECT_EQ(main, l.find(spv::Op::OpExecutionMode).at(0).operands[0]);

  // Per-patch outputs carry Patch; per-control-point arrays do not.
  EXPECT_TRUE(l.hasDecoration(l.id("tf"), spv::Decoration::Patch));
  EXPECT_TRUE(l.hasDecoration(l.id("per_patch"), spv::Decoration::Patch));
  // Being an array does not decide this: tf is an f32[4] and still carries Patch, while per_point
  // has one element for each of the 3 control points.
  EXPECT_FALSE(l.hasDecoration(l.id("per_point"), spv::Decoration::Patch));

  // main: call the control-point function, then the patch-constant
  // function in invocation 0 only.
  std::vector<SpirvInstruction> all = test::decodeSpirv(l.words);
  auto function = std::ranges::find_if(all, [main] (const auto& i) {
    return i.op == spv::Op::OpFunction && i.operands[1] == main;
  });
  ASSERT_NE(all.end(), function);
  std::vector<spv::Op> body;
  // Collects up to the end of the module, so the comparison below also proves that main is the
  // last function and that nothing follows it.
  for (auto i = function; i != all.end(); ++i)
    body.push_back(i->op);

  // The checks after this one address instructions by their place in this list: 2 and 8 are the
  // calls, 3 the load of the invocation id, 5 the merge, 6 the branch, 7 and 10 the labels of the
  // call block and the merge block.
  EXPECT_EQ((std::vector<spv::Op> { spv::Op::OpFunction, spv::Op::OpLabel, spv::Op::OpFunctionCall,
    spv::Op::OpLoad, spv::Op::OpIEqual, spv::Op::OpSelectionMerge, spv::Op::OpBranchConditional,
    spv::Op::OpLabel, spv::Op::OpFunctionCall, spv::Op::OpBranch, spv::Op::OpLabel, spv::Op::OpReturn,
    spv::Op::OpFunctionEnd }), body);

  EXPECT_EQ(main, function->operands[1]);
  // Operand 2 of OpFunctionCall is the callee, after the result type and the result id.
  EXPECT_EQ(l.id("cp"), function[2].operands[2]);
  EXPECT_EQ(l.id("pc"), function[8].operands[2]);

  // The invocation id is declared for it and listed in the interface.
  uint32_t invocation = function[3].operands[2];
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { uint32_t(spv::Decoration::BuiltIn),
    uint32_t(spv::BuiltIn::InvocationId) } }), l.decorations(invocation));
  auto interface = l.find(spv::Op::OpEntryPoint).at(0).operands;
  // The generated variable comes last in the interface, after the outputs the program declares.
  EXPECT_EQ(invocation, interface.back());

  // The branch goes to the call when the id is 0 and to the merge otherwise.
  EXPECT_EQ(function[7].operands[0], function[6].operands[1]);
  // OpBranchConditional holds the condition, the true label and the false label, in that order.
  EXPECT_EQ(function[10].operands[0], function[6].operands[2]);
  EXPECT_EQ(function[10].operands[0], function[5].operands[0]);
}

// When the program already declares the invocation id as an input, main has to load that variable
// instead of adding a second one for the same built-in.
TEST(SpirvEntryPoint, HullMainReusesADeclaredControlPointId) {
  SpirvLowering l(R"(
    %ep = EntryPoint void %cp %pc 8
    %id = DclInputBuiltIn u32 %ep 11
  )" + std::string(HullFunctions));
  ASSERT_TRUE(l.succeeded);
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Both functions are empty, so the first load found is the one in main; its operand 2 is the
  // pointer it reads.
  auto load = l.find(spv::Op::OpLoad).at(0);
  EXPECT_EQ(l.id("id"), load.operands[2]);
  // One variable in the whole module shows that no second invocation id was declared.
  EXPECT_EQ(1u, l.find(spv::Op::OpVariable).size());
}
