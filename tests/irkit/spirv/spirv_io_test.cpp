/*
 * Checks how shader interface declarations become SPIR-V variables, decorations, capabilities,
 * execution modes and specialization constants, and where push data members are placed. A test
 * wraps a few declarations in a shader for one stage, lowers it and inspects the module through
 * the lowering's query methods rather than through goldens. Decoration lists are compared whole or
 * by position in many places, so the order in which decorations are emitted is part of what is
 * tested. Tables cover interpolation modes, built-ins and specialization constants.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::SpirvBuilder;
using irkit::test::SpirvLowering;

namespace {

using Decorations = std::vector<std::vector<uint32_t>>;
using irkit::test::hasCapability;

// Decoded instructions hold plain words, so the scoped enum has to be cast before it can be
// compared.
uint32_t word(spv::Decoration decoration) {
  return uint32_t(decoration);
}

// The IR type of the variable's pointee, as the SPIR-V instruction that
// defines it.
test::SpirvInstruction pointeeOf(const SpirvLowering& l, uint32_t variable) {
  // Goes from variable to pointer type to pointee. Operand 0 of OpVariable is its type, and
  // OpTypePointer lists its own id, the storage class and then the pointee, hence operand 2.
  return l.definition(l.definition(l.definition(variable).operands.at(0)).operands.at(2));
}

}

// The last two numbers of each declaration are location and component: 3 2 gives Location 3,
// Component 2.
TEST(SpirvIo, LocationsAndComponentsComeFromTheDeclaration) {
  SpirvLowering l(test::makeShader(2, R"(
    %in = DclInput f32x2 %ep 3 2
    %out = DclOutput f32x4 %ep 5 0
  )"));
  ASSERT_TRUE(l.succeeded);

  EXPECT_EQ((Decorations { { word(spv::Decoration::Location), 3 }, { word(spv::Decoration::Component), 2 } }),
    l.decorations(l.id("in")));
  // Component is written even when it is 0, so later checks can count on two placement
  // decorations.
  EXPECT_EQ((Decorations { { word(spv::Decoration::Location), 5 }, { word(spv::Decoration::Component), 0 } }),
    l.decorations(l.id("out")));
  // OpVariable lists type, result id and storage class, in that order.
  EXPECT_EQ(uint32_t(spv::StorageClass::Input), l.definition(l.id("in")).operands.at(2));
  EXPECT_EQ(uint32_t(spv::StorageClass::Output), l.definition(l.id("out")).operands.at(2));
}

// With dual-source blending both colours go to location 0 and differ by Index. The output declared
// at location 1 becomes Location 0, Index 1.
TEST(SpirvIo, DualSourceBlendingMovesPixelOutputsToAnIndex) {
  const char* outputs = "%out = DclOutput f32x4 %ep 1 0\n";
  const SpirvBuilder::Options dualSource = { .dualSourceBlending = true };

  // The vertex shader uses the same option and the third shader omits it. Together they show that
  // stage and option must both apply before the location is moved.
  SpirvLowering pixel(test::makeShader(1, outputs), dualSource);
  SpirvLowering vertex(test::makeShader(2, outputs), dualSource);
  SpirvLowering single(test::makeShader(1, outputs));

  EXPECT_EQ((Decorations { { word(spv::Decoration::Location), 0 }, { word(spv::Decoration::Index), 1 },
    { word(spv::Decoration::Component), 0 } }), pixel.decorations(pixel.id("out")));
  EXPECT_EQ((Decorations { { word(spv::Decoration::Location), 1 }, { word(spv::Decoration::Component), 0 } }),
    vertex.decorations(vertex.id("out")));
  EXPECT_EQ((Decorations { { word(spv::Decoration::Location), 1 }, { word(spv::Decoration::Component), 0 } }),
    single.decorations(single.id("out")));
}

// The mode is a set of bits written into the declaration, and the decorations are listed in the
// order expected in the module.
struct InterpolationCase {
  uint32_t mode;
  std::vector<spv::Decoration> decorations;
};

class SpirvInterpolation : public testing::TestWithParam<InterpolationCase> { };

TEST_P(SpirvInterpolation, DecoratesPixelInputs) {
  std::string mode = std::to_string(GetParam().mode);
  // The same mode goes on an ordinary input and on the position built-in, since both have to be
  // interpolated alike.
  SpirvLowering l(test::makeShader(1, "%in = DclInput f32x4 %ep 0 0 " + mode + "\n"
                                "%pos = DclInputBuiltIn f32x4 %ep 0 " + mode + "\n"));
  ASSERT_TRUE(l.succeeded);

  for (const char* name : { "in", "pos" }) {
    Decorations decorations = l.decorations(l.id(name));
    std::vector<spv::Decoration> interpolation;
    for (const auto& decoration : decorations) {
      auto value = spv::Decoration(decoration.at(0));
      // Placement and BuiltIn decorations differ between the two variables. Leaving them out lets
      // one expectation serve both.
      bool placement = value == spv::Decoration::Location || value == spv::Decoration::Component;
      if (!placement && value != spv::Decoration::BuiltIn)
        interpolation.push_back(value);
    }
    // Order counts here. Mode 10 is 2 + 8 and has to give Centroid before NoPerspective.
    EXPECT_EQ(GetParam().decorations, interpolation) << name;
  }

  // Checked in both directions: bit 4, per-sample interpolation, needs SampleRateShading, and a
  // shader without it must not declare that capability.
  bool sample = (GetParam().mode & 4u) != 0;
  EXPECT_EQ(sample, hasCapability(l, spv::Capability::SampleRateShading));
}

INSTANTIATE_TEST_SUITE_P(Table, SpirvInterpolation, testing::Values(
  InterpolationCase { .mode = 0, .decorations = { } },
  InterpolationCase { .mode = 1, .decorations = { spv::Decoration::Flat } },
  InterpolationCase { .mode = 2, .decorations = { spv::Decoration::Centroid } },
  InterpolationCase { .mode = 4, .decorations = { spv::Decoration::Sample } },
  InterpolationCase { .mode = 8, .decorations = { spv::Decoration::NoPerspective } },
  InterpolationCase { .mode = 10, .decorations = { spv::Decoration::Centroid, spv::Decoration::NoPerspective } },
  InterpolationCase { .mode = 12, .decorations = { spv::Decoration::Sample, spv::Decoration::NoPerspective } }
));

// The declaration asks for mode 1, which gives Flat in a pixel shader. In stage 2, the vertex
// shader, it must have no effect.
TEST(SpirvIo, VertexShaderInputsAreNotInterpolated) {
  SpirvLowering l(test::makeShader(2, "%in = DclInput f32x4 %ep 0 0 1\n"));
  ASSERT_TRUE(l.succeeded);
  EXPECT_FALSE(l.hasDecoration(l.id("in"), spv::Decoration::Flat));
}

// The capability lists default to empty, so a row names only what it wants checked. An unlisted
// capability is not tested, so absent exists for those that must not appear.
struct BuiltInCase {
  const char* name;
  uint32_t stage;
  const char* declaration;
  spv::BuiltIn builtIn;
  std::vector<spv::Capability> capabilities = { };
  std::vector<spv::Capability> absent = { };
};

class SpirvBuiltIns : public testing::TestWithParam<BuiltInCase> { };

// Declares a single built-in and expects BuiltIn to be its first decoration. Others may follow it,
// as with the interpolation of pixel inputs. If there were none, at(0) would throw and fail the
// test.
TEST_P(SpirvBuiltIns, MapToTheirSpirvBuiltIn) {
  SpirvLowering l(test::makeShader(GetParam().stage, std::string("%b = ") + GetParam().declaration + "\n"));
  ASSERT_TRUE(l.succeeded) << l.describe();

  EXPECT_EQ((std::vector<uint32_t> { word(spv::Decoration::BuiltIn), uint32_t(GetParam().builtIn) }),
    l.decorations(l.id("b")).at(0));

  for (spv::Capability capability : GetParam().capabilities)
    EXPECT_TRUE(hasCapability(l, capability)) << uint32_t(capability);
  for (spv::Capability capability : GetParam().absent)
    EXPECT_FALSE(hasCapability(l, capability)) << uint32_t(capability);
}

// The stage is part of the mapping. Position is FragCoord in a pixel shader and Position in a
// vertex shader. Writing Layer from a vertex shader needs ShaderLayer, while a geometry shader may
// write it without. Pixel inputs carry an extra number at the end, their interpolation mode.
INSTANTIATE_TEST_SUITE_P(Table, SpirvBuiltIns, testing::Values(
  BuiltInCase { .name = "position_in_pixel", .stage = 1, .declaration = "DclInputBuiltIn f32x4 %ep 0 0",
    .builtIn = spv::BuiltIn::FragCoord },
  BuiltInCase { .name = "position_in_vertex", .stage = 2, .declaration = "DclOutputBuiltIn f32x4 %ep 0",
    .builtIn = spv::BuiltIn::Position },
  BuiltInCase { .name = "clip_distance", .stage = 2, .declaration = "DclOutputBuiltIn f32[4] %ep 1",
    .builtIn = spv::BuiltIn::ClipDistance,
    .capabilities = { spv::Capability::ClipDistance } },
  BuiltInCase { .name = "cull_distance", .stage = 2, .declaration = "DclOutputBuiltIn f32[2] %ep 2",
    .builtIn = spv::BuiltIn::CullDistance,
    .capabilities = { spv::Capability::CullDistance } },
  BuiltInCase { .name = "vertex_id", .stage = 2, .declaration = "DclInputBuiltIn u32 %ep 3",
    .builtIn = spv::BuiltIn::VertexIndex,
    .capabilities = { spv::Capability::DrawParameters } },
  BuiltInCase { .name = "instance_id", .stage = 2, .declaration = "DclInputBuiltIn u32 %ep 4",
    .builtIn = spv::BuiltIn::InstanceIndex,
    .capabilities = { spv::Capability::DrawParameters } },
  BuiltInCase { .name = "primitive_id_in_pixel", .stage = 1, .declaration = "DclInputBuiltIn u32 %ep 5 1",
    .builtIn = spv::BuiltIn::PrimitiveId,
    .capabilities = { spv::Capability::Geometry } },
  BuiltInCase { .name = "primitive_id_in_geometry", .stage = 4, .declaration = "DclInputBuiltIn u32 %ep 5",
    .builtIn = spv::BuiltIn::PrimitiveId },
  BuiltInCase { .name = "layer_from_vertex", .stage = 2, .declaration = "DclOutputBuiltIn u32 %ep 6",
    .builtIn = spv::BuiltIn::Layer,
    .capabilities = { spv::Capability::ShaderLayer } },
  BuiltInCase { .name = "layer_from_geometry", .stage = 4, .declaration = "DclOutputBuiltIn u32 %ep 6",
    .builtIn = spv::BuiltIn::Layer,
    .capabilities = { }, .absent = { spv::Capability::ShaderLayer } },
  BuiltInCase { .name = "viewport_from_vertex", .stage = 2, .declaration = "DclOutputBuiltIn u32 %ep 7",
    .builtIn = spv::BuiltIn::ViewportIndex,
    .capabilities = { spv::Capability::MultiViewport, spv::Capability::ShaderViewportIndex } },
  BuiltInCase { .name = "viewport_from_geometry", .stage = 4, .declaration = "DclOutputBuiltIn u32 %ep 7",
    .builtIn = spv::BuiltIn::ViewportIndex,
    .capabilities = { spv::Capability::MultiViewport }, .absent = { spv::Capability::ShaderViewportIndex } },
  BuiltInCase { .name = "gs_instance_id", .stage = 4, .declaration = "DclInputBuiltIn u32 %ep 9",
    .builtIn = spv::BuiltIn::InvocationId },
  BuiltInCase { .name = "patch_vertices", .stage = 16, .declaration = "DclInputBuiltIn u32 %ep 10",
    .builtIn = spv::BuiltIn::PatchVertices },
  BuiltInCase { .name = "tess_coord", .stage = 16, .declaration = "DclInputBuiltIn f32x3 %ep 12",
    .builtIn = spv::BuiltIn::TessCoord },
  BuiltInCase { .name = "tess_inner", .stage = 16, .declaration = "DclInputBuiltIn f32[2] %ep 13",
    .builtIn = spv::BuiltIn::TessLevelInner },
  BuiltInCase { .name = "tess_outer", .stage = 16, .declaration = "DclInputBuiltIn f32[4] %ep 14",
    .builtIn = spv::BuiltIn::TessLevelOuter },
  BuiltInCase { .name = "sample_id", .stage = 1, .declaration = "DclInputBuiltIn u32 %ep 16 1",
    .builtIn = spv::BuiltIn::SampleId,
    .capabilities = { spv::Capability::SampleRateShading } },
  BuiltInCase { .name = "sample_position", .stage = 1, .declaration = "DclInputBuiltIn f32x2 %ep 17 0",
    .builtIn = spv::BuiltIn::SamplePosition,
    .capabilities = { spv::Capability::SampleRateShading } },
  BuiltInCase { .name = "sample_mask", .stage = 1, .declaration = "DclOutputBuiltIn u32 %ep 18",
    .builtIn = spv::BuiltIn::SampleMask },
  BuiltInCase { .name = "front_face", .stage = 1, .declaration = "DclInputBuiltIn bool %ep 19 0",
    .builtIn = spv::BuiltIn::FrontFacing },
  BuiltInCase { .name = "depth", .stage = 1, .declaration = "DclOutputBuiltIn f32 %ep 20",
    .builtIn = spv::BuiltIn::FragDepth },
  BuiltInCase { .name = "stencil_ref", .stage = 1, .declaration = "DclOutputBuiltIn u32 %ep 21",
    .builtIn = spv::BuiltIn::FragStencilRefEXT,
    .capabilities = { spv::Capability::StencilExportEXT } },
  BuiltInCase { .name = "fully_covered", .stage = 1, .declaration = "DclInputBuiltIn bool %ep 22 0",
    .builtIn = spv::BuiltIn::FullyCoveredEXT,
    .capabilities = { spv::Capability::FragmentFullyCoveredEXT } },
  BuiltInCase { .name = "workgroup_id", .stage = 32, .declaration = "DclInputBuiltIn u32x3 %ep 23",
    .builtIn = spv::BuiltIn::WorkgroupId },
  BuiltInCase { .name = "global_id", .stage = 32, .declaration = "DclInputBuiltIn u32x3 %ep 24",
    .builtIn = spv::BuiltIn::GlobalInvocationId },
  BuiltInCase { .name = "local_id", .stage = 32, .declaration = "DclInputBuiltIn u32x3 %ep 25",
    .builtIn = spv::BuiltIn::LocalInvocationId },
  BuiltInCase { .name = "local_index", .stage = 32, .declaration = "DclInputBuiltIn u32 %ep 26",
    .builtIn = spv::BuiltIn::LocalInvocationIndex },
  BuiltInCase { .name = "point_size", .stage = 2, .declaration = "DclOutputBuiltIn f32 %ep 27",
    .builtIn = spv::BuiltIn::PointSize },
  BuiltInCase { .name = "point_coord", .stage = 1, .declaration = "DclInputBuiltIn f32x2 %ep 29 0",
    .builtIn = spv::BuiltIn::PointCoord }
), [] (const auto& info) { return std::string(info.param.name); });

// Writing depth or stencil only takes effect when the entry point declares the matching execution
// mode, so declaring the output has to add it. OriginUpperLeft comes first.
TEST(SpirvIo, FragmentOutputsReplacingDepthOrStencilSayTheyDo) {
  SpirvLowering l(test::makeShader(1, R"(
    %depth = DclOutputBuiltIn f32 %ep 20
    %stencil = DclOutputBuiltIn u32 %ep 21
  )"));
  ASSERT_TRUE(l.succeeded);

  EXPECT_EQ((Decorations { { uint32_t(spv::ExecutionMode::OriginUpperLeft) },
    { uint32_t(spv::ExecutionMode::DepthReplacing) }, { uint32_t(spv::ExecutionMode::StencilRefReplacingEXT) } }),
    l.executionModes());
  // Stencil export is not core SPIR-V. Its extension must be named in the module, while depth
  // needs none.
  EXPECT_EQ((std::vector<std::string> { "SPV_EXT_shader_stencil_export" }), l.extensions());
}

// Vulkan's vertex and instance index include the base, so base variables are declared beside them
// even though the program asks only for the two ids.
TEST(SpirvIo, VertexAndInstanceIdsComeWithTheirBases) {
  SpirvLowering l(test::makeShader(2, R"(
    %vid = DclInputBuiltIn u32 %ep 3
    %iid = DclInputBuiltIn u32 %ep 4
  )"));
  ASSERT_TRUE(l.succeeded);

  // The IR declares the ids as u32, but the variables are signed. The bases must have the same
  // type as the ids.
  auto i32 = l.access.getTypeId(ir::ScalarType::I32);
  EXPECT_EQ(i32, pointeeOf(l, l.id("vid")).operands.at(0));
  EXPECT_EQ(i32, pointeeOf(l, l.id("iid")).operands.at(0));

  std::vector<uint32_t> bases;
  for (const auto& instruction : l.find(spv::Op::OpDecorate)) {
    // Reading operand 2 before checking the kind requires every decoration in this module to carry
    // a value, which holds because only built-ins are declared. One without a value, such as Flat,
    // would throw here.
    uint32_t builtIn = instruction.operands.at(2);
    if (instruction.operands[1] == word(spv::Decoration::BuiltIn)
     && (builtIn == uint32_t(spv::BuiltIn::BaseVertex) || builtIn == uint32_t(spv::BuiltIn::BaseInstance))) {
      bases.push_back(builtIn);
      EXPECT_EQ(i32, pointeeOf(l, instruction.operands[0]).operands.at(0));
    }
  }
  // Also fixes the order: the base for the vertex id comes before the one for the instance id.
  EXPECT_EQ((std::vector<uint32_t> { uint32_t(spv::BuiltIn::BaseVertex), uint32_t(spv::BuiltIn::BaseInstance) }),
    bases);
  // The operands are the execution model, the function, two words of name and the interface. 2 + 2
  // + 4 = 8, so both ids and both bases are in the interface list.
  EXPECT_EQ(8u, l.find(spv::Op::OpEntryPoint).at(0).operands.size());
  EXPECT_EQ(4u, l.find(spv::Op::OpVariable).size());
}

// SPIR-V defines SampleMask as an array of 32-bit words, while the IR declares a single u32. The
// variable is therefore wrapped in an array of length 1.
TEST(SpirvIo, SampleMaskIsAnArrayOfOne) {
  SpirvLowering l(test::makeShader(1, "%mask = DclOutputBuiltIn u32 %ep 18\n"));
  ASSERT_TRUE(l.succeeded);

  auto array = pointeeOf(l, l.id("mask"));
  ASSERT_EQ(spv::Op::OpTypeArray, array.op);
  // OpTypeArray lists its id, the element type and the id of the length. The length is a constant,
  // whose value is operand 2 of its own definition.
  EXPECT_EQ(l.access.getTypeId(ir::ScalarType::U32), array.operands[1]);
  EXPECT_EQ(1u, l.definition(array.operands[2]).operands.at(2));
}

// These two built-ins do not become variables, so neither may leave one behind or appear in the
// interface.
TEST(SpirvIo, BuiltInsReadAsConstantsDeclareNothing) {
  SpirvLowering l(test::makeShader(4, R"(
    %count = DclInputBuiltIn u32 %ep 8
    %limit = DclInputBuiltIn f32 %ep 28
  )"));
  ASSERT_TRUE(l.succeeded);

  EXPECT_TRUE(l.find(spv::Op::OpVariable).empty());
  // An id of 0 means that the declaration got no SPIR-V id, as 0 is never a valid one.
  EXPECT_EQ(0u, l.id("count"));
  // Model, function and two words of name, with no interface ids after them.
  EXPECT_EQ(4u, l.find(spv::Op::OpEntryPoint).at(0).operands.size());
}

// Invariant is a flag on the op, so it is set on %pos alone by rewriting the parsed declaration.
// The second output shows that it does not spread to others.
TEST(SpirvIo, InvariantOutputsAreDecorated) {
  test::IrProgram p = test::parseIr(test::makeShader(2, R"(
    %pos = DclOutputBuiltIn f32x4 %ep 0
    %other = DclOutputBuiltIn f32 %ep 27
  )"));
  p.builder.rewriteOp(p["pos"], ir::Op(p.builder.getOp(p["pos"])).setFlags(ir::OpFlag::Invariant));

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded);
  EXPECT_TRUE(l.hasDecoration(l.id("pos"), spv::Decoration::Invariant));
  EXPECT_FALSE(l.hasDecoration(l.id("other"), spv::Decoration::Invariant));
}

// A domain shader input is per patch unless it is an array over control points. %patch has no such
// array and gets Patch, %points has one and does not. The tessellation factors are arrays too but
// belong to the patch. The tessellation coordinate differs for each evaluated vertex, and outputs
// are not patch data in this stage.
TEST(SpirvIo, DomainInputsPerPatchCarryPatch) {
  SpirvLowering l(test::makeShader(16, R"(
    %outer = DclInputBuiltIn f32[4] %ep 14
    %coord = DclInputBuiltIn f32x3 %ep 12
    %patch = DclInput f32x4 %ep 0 0
    %points = DclInput f32x4[3] %ep 1 0
    %out = DclOutput f32x4 %ep 0 0
  )"));
  ASSERT_TRUE(l.succeeded);

  EXPECT_TRUE(l.hasDecoration(l.id("outer"), spv::Decoration::Patch));
  EXPECT_FALSE(l.hasDecoration(l.id("coord"), spv::Decoration::Patch));
  EXPECT_TRUE(l.hasDecoration(l.id("patch"), spv::Decoration::Patch));
  EXPECT_FALSE(l.hasDecoration(l.id("points"), spv::Decoration::Patch));
  EXPECT_FALSE(l.hasDecoration(l.id("out"), spv::Decoration::Patch));
}

// Words holds the literal that follows type and id. It stays empty for booleans, whose default is
// expressed by the opcode.
struct SpecConstantCase {
  const char* name;
  const char* declaration;
  spv::Op op;
  std::vector<uint32_t> words;
};

class SpirvSpecConstants : public testing::TestWithParam<SpecConstantCase> { };

// The declaration gives the specialization id, 7 in every row, and then the default value, which
// has to be cut or split to the width of the type.
TEST_P(SpirvSpecConstants, WriteTheDefaultInTheTypesWidth) {
  SpirvLowering l(test::makeShader(32, std::string("%s = ") + GetParam().declaration + "\n"));
  ASSERT_TRUE(l.succeeded) << l.describe();

  auto constant = l.definition(l.id("s"));
  EXPECT_EQ(GetParam().op, constant.op);
  // Skips the result type and result id, leaving only the literal words.
  EXPECT_EQ(GetParam().words, std::vector<uint32_t>(constant.operands.begin() + 2, constant.operands.end()));
  EXPECT_EQ((Decorations { { word(spv::Decoration::SpecId), 7 } }), l.decorations(l.id("s")));
}

// The boolean 0x100000000 has only its high word set and must still be true, so all 64 bits are
// tested. Narrow types keep their low bits: 0x1ff as i8 gives 0xff, and 0x12345 as u16 gives
// 0x2345. The f64 0x3ff0000000000001 is written low word first, as 1 and then 0x3ff00000.
INSTANTIATE_TEST_SUITE_P(Table, SpirvSpecConstants, testing::Values(
  SpecConstantCase { .name = "bool_false", .declaration = "DclSpecConstant bool %ep 7 0",
    .op = spv::Op::OpSpecConstantFalse, .words = { } },
  SpecConstantCase { .name = "bool_true", .declaration = "DclSpecConstant bool %ep 7 0x100000000",
    .op = spv::Op::OpSpecConstantTrue, .words = { } },
  SpecConstantCase { .name = "i8_low_bits", .declaration = "DclSpecConstant i8 %ep 7 0x1ff",
    .op = spv::Op::OpSpecConstant, .words = { 0xff } },
  SpecConstantCase { .name = "u16_low_bits", .declaration = "DclSpecConstant u16 %ep 7 0x12345",
    .op = spv::Op::OpSpecConstant, .words = { 0x2345 } },
  SpecConstantCase { .name = "f16_bits", .declaration = "DclSpecConstant f16 %ep 7 0x3c00",
    .op = spv::Op::OpSpecConstant, .words = { 0x3c00 } },
  SpecConstantCase { .name = "f32_bits", .declaration = "DclSpecConstant f32 %ep 7 1.5",
    .op = spv::Op::OpSpecConstant, .words = { 0x3fc00000u } },
  SpecConstantCase { .name = "f64_low_word_first", .declaration = "DclSpecConstant f64 %ep 7 0x3ff0000000000001",
    .op = spv::Op::OpSpecConstant, .words = { 1, 0x3ff00000u } }
), [] (const auto& info) { return std::string(info.param.name); });

// Two outputs are captured, but the capability and the execution mode belong to the module and the
// entry point and must appear only once.
TEST(SpirvIo, TransformFeedbackIsEnabledOnce) {
  SpirvLowering l(test::makeShader(2, R"(
    %a = DclOutput f32x4 %ep 0 0
    %b = DclOutput f32x4 %ep 1 0
    DclXfb void %a 0 32 0
    DclXfb void %b 1 16 8
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();

  EXPECT_EQ(1, std::ranges::count(l.capabilities(), uint32_t(spv::Capability::TransformFeedback)));
  EXPECT_EQ((Decorations { { uint32_t(spv::ExecutionMode::Xfb) } }), l.executionModes());

  // The arguments follow the order of DclXfb: buffer, stride, offset. The %b line, 1 16 8, means
  // buffer 1, 16 bytes per vertex, starting at byte 8.
  auto xfb = [] (uint32_t buffer, uint32_t stride, uint32_t offset) {
    return Decorations { { word(spv::Decoration::XfbBuffer), buffer }, { word(spv::Decoration::XfbStride), stride },
      { word(spv::Decoration::Offset), offset } };
  };
  Decorations a = l.decorations(l.id("a"));
  Decorations b = l.decorations(l.id("b"));
  // The first two decorations are Location and Component, and the capture decorations follow them.
  EXPECT_EQ(xfb(0, 32, 0), Decorations(a.begin() + 2, a.end()));
  EXPECT_EQ(xfb(1, 16, 8), Decorations(b.begin() + 2, b.end()));
}

// The last two numbers of a declaration are its offset within its own block and a mask of stages.
// 2 is the vertex shader alone, and 3 adds the pixel shader, so %shared goes into the common
// block.
TEST(SpirvIo, PushDataTakesItsPlaceThroughTheMapping) {
  SpirvLowering l(test::makeShader(2, R"(
    %late = DclPushData {f32x4,u32} %ep 16 2
    %early = DclPushData u32 %ep 0 2
    %shared = DclPushData f32 %ep 4 3
  )"));
  ASSERT_TRUE(l.succeeded);

  // Vertex data starts at 96, data of several stages at 0.
  std::vector<std::tuple<ir::SsaDef, uint32_t, uint32_t>> members;
  // Flattened to tuples so that the whole list, including its order, can be compared at once.
  for (const auto& member : l.access.getPushDataLayout().getMembers())
    members.emplace_back(member.declaration, member.member, member.offset);

  // Members come out by final offset, not in the order declared: %late is declared first and ends
  // last. %shared stays at 0 + 4 = 4, %early lands at 96 + 0 = 96 and %late at 96 + 16 = 112. Its
  // second member follows the 16 bytes of the f32x4, at 128.
  EXPECT_EQ((std::vector<std::tuple<ir::SsaDef, uint32_t, uint32_t>> {
    { l.program["shared"], 0, 4 }, { l.program["early"], 0, 96 },
    { l.program["late"], 0, 112 }, { l.program["late"], 1, 128 } }), members);

  // Nothing is declared until push data is read.
  EXPECT_TRUE(l.find(spv::Op::OpVariable).empty());
}
