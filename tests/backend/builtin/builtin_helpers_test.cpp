// The free helpers: mappings of formats and view types, component access,
// constants, vector composition and typed descriptors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_io.h"
#include "backend/builtin/builtin_resource_mapping.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "util/format.h"

namespace vexa {
namespace {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;
using irkit::ir::UavFlag;

// For every kind but Sampler the set is the lowest bit of the layout flags, and the binding number
// passes through unchanged.
TEST(BuiltInResourceMapping, SamplersReadSetZeroEverythingElseTheLayoutsSet) {
  const ScalarType kinds[] = { ScalarType::Sampler, ScalarType::Cbv, ScalarType::Srv, ScalarType::Uav,
    ScalarType::UavCounter, ScalarType::InputTarget };
  // 0xff and 0xfe differ only in the lowest bit: 0xff & 1 selects set 1, 0xfe & 1 selects set 0,
  // so the upper seven bits must have no effect.
  for (uint8_t flags : { uint8_t(0), uint8_t(1), uint8_t(0xff), uint8_t(0xfe) }) {
    VexaBuiltInResourceMapping mapping(flags);
    for (ScalarType kind : kinds) {
      // Both spaces expect the same set, so a mapping that let the space leak into the set would
      // fail at space 3.
      for (uint32_t space : { 0u, 3u }) {
        const irkit::spirv::DescriptorBinding binding = mapping.mapDescriptor(kind, space, 7);
        const uint32_t set = kind == ScalarType::Sampler ? 0u : flags & 1u;
        EXPECT_EQ(set, binding.set) << "flags " << int(flags) << " kind " << kind << " space " << space;
        EXPECT_EQ(7u, binding.binding);
      }
    }
    // A single stage and a combined mask both map to 0, whatever the flags are.
    for (ShaderStage stages : { ShaderStage::Compute, ShaderStage::Pixel | ShaderStage::Vertex })
      EXPECT_EQ(0u, mapping.mapPushData(stages));
  }
}

TEST(BuiltInHelpers, FormatScalarTypes) {
  struct Case {
    VkFormat format;
    VkImageAspectFlags aspect;
    ScalarType expected;
  };
  // The aspect is weighed before the format. R8G8B8A8_UINT gives U32 with aspect 0 but F32 with
  // the depth aspect, stencil alone gives U32, and depth together with stencil gives F32. That is
  // also why the unknown format still yields U32 for stencil: its record is not needed there.
  const Case cases[] = {
    { VK_FORMAT_R8G8B8A8_UINT, 0, ScalarType::U32 },
    { VK_FORMAT_R16G16B16A16_SINT, 0, ScalarType::I32 },
    { VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, ScalarType::F32 },
    { VK_FORMAT_D32_SFLOAT, 0, ScalarType::F32 },
    { VK_FORMAT_R8G8B8A8_UINT, VK_IMAGE_ASPECT_DEPTH_BIT, ScalarType::F32 },
    { VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_STENCIL_BIT, ScalarType::U32 },
    { VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, ScalarType::F32 },
    // No record: nothing to read, so no type rather than a guess.
    { VkFormat(0x7fffffff), 0, ScalarType::Void },
    { VkFormat(0x7fffffff), VK_IMAGE_ASPECT_STENCIL_BIT, ScalarType::U32 },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, getFormatScalarType(c.format, c.aspect)) << c.format << " aspect " << c.aspect;
}

TEST(BuiltInHelpers, ImageResourceKinds) {
  struct Case {
    VkImageViewType viewType;
    uint32_t samples;
    ResourceKind expected;
  };
  // The sample count matters only for 2D and 2D array views, where anything above 1 picks the MS
  // kind; a 1D view with 4 samples stays Image1D. The value 7 lies just past CUBE_ARRAY, which is
  // 6, and falls back to BufferTyped like MAX_ENUM.
  const Case cases[] = {
    { VK_IMAGE_VIEW_TYPE_1D, 4, ResourceKind::Image1D },
    { VK_IMAGE_VIEW_TYPE_2D, 1, ResourceKind::Image2D },
    { VK_IMAGE_VIEW_TYPE_2D, 2, ResourceKind::Image2DMS },
    { VK_IMAGE_VIEW_TYPE_3D, 1, ResourceKind::Image3D },
    { VK_IMAGE_VIEW_TYPE_CUBE, 1, ResourceKind::ImageCube },
    { VK_IMAGE_VIEW_TYPE_1D_ARRAY, 1, ResourceKind::Image1DArray },
    { VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1, ResourceKind::Image2DArray },
    { VK_IMAGE_VIEW_TYPE_2D_ARRAY, 4, ResourceKind::Image2DMSArray },
    { VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 1, ResourceKind::ImageCubeArray },
    { VkImageViewType(7), 1, ResourceKind::BufferTyped },
    { VK_IMAGE_VIEW_TYPE_MAX_ENUM, 1, ResourceKind::BufferTyped },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, getImageResourceKind(c.viewType, c.samples)) << c.viewType << " x" << c.samples;
}

// A program of one compute entry point whose code lands before its Return.
class BuiltInProgram : public testing::Test {
protected:
  // Must stay above the context, whose initializer receives it: members are constructed in the
  // order of their declaration.
  test::RecordingShaderSink sink;
  VexaBuiltInShaderBuilder context { VexaBuiltInResourceMapping(0), "meta_test", sink };
  Builder builder;

  // The declaration helpers attach what they declare to the entry point they find in the builder,
  // so it has to exist before a test body calls them.
  void SetUp() override { context.declareEntryPoint(builder, ShaderStage::Compute); }

  // Loads from offset 0 a value that is known only at run time, so the helpers have to emit ops
  // for it instead of folding a constant. Tests that need several distinct values load the others
  // at offsets of their own.
  SsaDef pushData(BasicType type) { return context.loadPushData(builder, type, 0, "value"); }

  // Walks every def in the builder, constants and declarations included. An equal count before and
  // after a call therefore shows that the helper added nothing at all, not even an unused
  // constant.
  uint32_t countOps() const {
    uint32_t count = 0;
    for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
      count++;
    return count;
  }

  const Op& op(SsaDef def) const { return builder.getOp(def); }
  BasicType type(SsaDef def) const { return getValueType(builder, def); }
};

// A builder without an entry point gives the null def from both lookups, which callers can test
// for.
TEST_F(BuiltInProgram, NoEntryPointWithoutOne) {
  Builder empty;
  EXPECT_EQ(SsaDef(), findEntryPoint(empty));
  EXPECT_EQ(SsaDef(), getEntryPointFunction(empty));
}

TEST_F(BuiltInProgram, ExtractComponents) {
  const SsaDef value = pushData(BasicType(ScalarType::F32, 4));
  const uint32_t before = countOps();
  // Asking for all four components returns the same def, not a copy rebuilt from extracts.
  EXPECT_EQ(value, extractComponents(builder, value, 0, 4));
  EXPECT_EQ(before, countOps());

  const SsaDef one = extractComponents(builder, value, 2, 1);
  EXPECT_EQ(OpCode::CompositeExtract, op(one).getOpCode());
  EXPECT_EQ(value, op(one).getOperandDef(0));
  // Comparing defs compares the index values, because the builder hands back the existing def when
  // an equal constant is requested again.
  EXPECT_EQ(builder.makeConstantU32(2), op(one).getOperandDef(1));

  // First component 1 and count 2 give a construct of two extracts, with the indices 1 and 2.
  const SsaDef two = extractComponents(builder, value, 1, 2);
  EXPECT_EQ(OpCode::CompositeConstruct, op(two).getOpCode());
  EXPECT_EQ(BasicType(ScalarType::F32, 2), type(two));
  EXPECT_EQ(builder.makeConstantU32(1), op(op(two).getOperandDef(0)).getOperandDef(1));
  EXPECT_EQ(builder.makeConstantU32(2), op(op(two).getOperandDef(1)).getOperandDef(1));

  // A scalar has no component to index, so component 0 of it is the scalar itself.
  const SsaDef scalar = pushData(BasicType(ScalarType::U32));
  EXPECT_EQ(scalar, extractComponent(builder, scalar, 0));
  // The validator returns its complaints as strings, so an empty list means that the program built
  // by the whole test is well formed.
  EXPECT_EQ(std::vector<std::string> { }, test::validateProgram(builder));
}

TEST_F(BuiltInProgram, SplatConstantReusesEqualConstants) {
  const SsaDef scalar = builder.makeConstantF32(0.5f);
  const SsaDef splat = splatConstant(builder, scalar, BasicType(ScalarType::F32, 3));
  EXPECT_EQ(Type(BasicType(ScalarType::F32, 3)), op(splat).getType());
  ASSERT_EQ(3u, op(splat).getOperandCount());
  // A vector constant holds its components as literal operands, not as references to scalar defs,
  // so each one is compared with the literal of the source constant.
  for (uint32_t i = 0; i < 3; i++)
    EXPECT_EQ(op(scalar).getOperand(0), op(splat).getOperand(i));
  EXPECT_EQ(splat, splatConstant(builder, scalar, BasicType(ScalarType::F32, 3)));
}

TEST_F(BuiltInProgram, BroadcastAndConcat) {
  const SsaDef u = pushData(BasicType(ScalarType::U32));
  const uint32_t before = countOps();
  // Broadcasting to a scalar type has nothing to widen and returns its input without adding an op.
  EXPECT_EQ(u, emitBroadcast(builder, BasicType(ScalarType::U32), u));
  EXPECT_EQ(before, countOps());

  const SsaDef f = context.loadPushData(builder, BasicType(ScalarType::F32), 4, "f");
  const SsaDef f4 = emitBroadcast(builder, BasicType(ScalarType::F32, 4), f);
  EXPECT_EQ(BasicType(ScalarType::F32, 4), type(f4));
  EXPECT_EQ(4u, op(f4).getOperandCount());
  for (uint32_t i = 0; i < 4; i++)
    EXPECT_EQ(f, op(f4).getOperandDef(i));

  const SsaDef f2 = context.loadPushData(builder, BasicType(ScalarType::F32, 2), 8, "f2");
  // The vector is taken apart into two extracts, while the scalar goes in directly as the third
  // operand: 2 + 1 components make an F32 vector of 3.
  const SsaDef f3 = emitConcat(builder, f2, f);
  EXPECT_EQ(BasicType(ScalarType::F32, 3), type(f3));
  ASSERT_EQ(3u, op(f3).getOperandCount());
  EXPECT_EQ(OpCode::CompositeExtract, op(op(f3).getOperandDef(0)).getOpCode());
  EXPECT_EQ(OpCode::CompositeExtract, op(op(f3).getOperandDef(1)).getOpCode());
  EXPECT_EQ(f, op(f3).getOperandDef(2));

  // The same def may stand on both sides, and two scalars make a vector of 2.
  const SsaDef u2 = emitConcat(builder, u, u);
  EXPECT_EQ(BasicType(ScalarType::U32, 2), type(u2));
  EXPECT_EQ(std::vector<std::string> { }, test::validateProgram(builder));
}

// For colour formats the result is a vector of four in the value's own base type. A component
// survives only if both the format and the value have it: R8 keeps one of f4's four, and the
// four-component SFLOAT format keeps just the two that f2 offers. The rest become zero.
TEST_F(BuiltInProgram, FormatComponentsKeepWhatTheFormatHas) {
  const SsaDef f4 = pushData(BasicType(ScalarType::F32, 4));
  // The offsets keep the loads apart: f4 fills bytes 0 to 15, u4 bytes 16 to 31, f2 bytes 32 to
  // 39, and the depth scalar below starts at 48.
  const SsaDef u4 = context.loadPushData(builder, BasicType(ScalarType::U32, 4), 16, "u4");
  const SsaDef f2 = context.loadPushData(builder, BasicType(ScalarType::F32, 2), 32, "f2");
  const SsaDef zero = builder.makeConstantZero(Type(ScalarType::F32));

  struct Case {
    VkFormat format;
    SsaDef value;
    std::vector<bool> kept;  // component i is the value's, else zero
  };
  const Case cases[] = {
    { VK_FORMAT_R8_UNORM, f4, { true, false, false, false } },
    { VK_FORMAT_R8G8B8A8_UINT, u4, { true, true, true, true } },
    { VK_FORMAT_B8G8R8A8_UNORM, f4, { true, true, true, true } },
    { VK_FORMAT_R16G16B16A16_SFLOAT, f2, { true, true, false, false } },
  };
  for (const Case& c : cases) {
    const SsaDef result = emitFormatComponents(builder, c.format, c.value);
    ASSERT_EQ(OpCode::CompositeConstruct, op(result).getOpCode()) << c.format;
    EXPECT_EQ(BasicType(type(c.value).getBaseType(), 4), type(result)) << c.format;
    for (uint32_t i = 0; i < 4; i++) {
      const Op& component = op(op(result).getOperandDef(i));
      if (c.kept[i]) {
        EXPECT_EQ(OpCode::CompositeExtract, component.getOpCode()) << c.format << " " << i;
        // Component i stays at position i even for B8G8R8A8, so the helper does not reorder the
        // channels.
        EXPECT_EQ(builder.makeConstantU32(i), component.getOperandDef(1)) << c.format << " " << i;
      } else {
        EXPECT_EQ(OpCode::Constant, component.getOpCode()) << c.format << " " << i;
        EXPECT_EQ(0u, component.getOperand(0).getValue());
      }
    }
  }
  EXPECT_EQ(zero, op(emitFormatComponents(builder, VK_FORMAT_R8_UNORM, f4)).getOperandDef(1));

  // Depth formats yield a single scalar instead of a vector of four: a vector is cut down to one
  // component, and a value that is already scalar comes back as the same def.
  const SsaDef depth = emitFormatComponents(builder, VK_FORMAT_D32_SFLOAT, f4);
  EXPECT_EQ(BasicType(ScalarType::F32), type(depth));
  const SsaDef scalar = context.loadPushData(builder, BasicType(ScalarType::F32), 48, "depth");
  EXPECT_EQ(scalar, emitFormatComponents(builder, VK_FORMAT_D16_UNORM, scalar));

  const uint32_t before = countOps();
  // An unknown format gives the null def and leaves the program untouched.
  EXPECT_EQ(SsaDef(), emitFormatComponents(builder, VkFormat(0x7fffffff), f4));
  EXPECT_EQ(before, countOps());
  EXPECT_EQ(std::vector<std::string> { }, test::validateProgram(builder));
}

TEST_F(BuiltInProgram, TypedDescriptors) {
  struct Case {
    // Also the debug name that the declaration is expected to carry.
    const char* name;
    // What the helper returns: the DescriptorLoad, whose operand 0 leads back to the declaration.
    SsaDef descriptor;
    OpCode declaration;
    ScalarType texel;
    ResourceKind kind;
  };
  // The initializers run in the order they are written, so the program gains the declarations in
  // table order with bindings 0 to 7. The two D24_UNORM_S8_UINT rows differ in aspect and so in
  // texel type, U32 for stencil and F32 for depth. Four samples turn the array view into
  // Image2DMSArray and the attachment into Image2DMS.
  const Case cases[] = {
    { "buffer_srv", declareBufferSrv(builder, 0, "buffer_srv", VK_FORMAT_R8G8B8A8_UINT),
      OpCode::DclSrv, ScalarType::U32, ResourceKind::BufferTyped },
    { "buffer_uav", declareBufferUav(builder, 1, "buffer_uav", VK_FORMAT_R16G16B16A16_SINT),
      OpCode::DclUav, ScalarType::I32, ResourceKind::BufferTyped },
    { "stencil", declareImageSrv(builder, 2, "stencil", VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D24_UNORM_S8_UINT,
      VK_IMAGE_ASPECT_STENCIL_BIT, VK_SAMPLE_COUNT_4_BIT),
      OpCode::DclSrv, ScalarType::U32, ResourceKind::Image2DMSArray },
    { "depth", declareImageSrv(builder, 3, "depth", VK_IMAGE_VIEW_TYPE_CUBE, VK_FORMAT_D24_UNORM_S8_UINT,
      VK_IMAGE_ASPECT_DEPTH_BIT, VK_SAMPLE_COUNT_1_BIT),
      OpCode::DclSrv, ScalarType::F32, ResourceKind::ImageCube },
    { "image_uav", declareImageUav(builder, 4, "image_uav", VK_IMAGE_VIEW_TYPE_CUBE, VK_FORMAT_B8G8R8A8_UNORM),
      OpCode::DclUav, ScalarType::F32, ResourceKind::ImageCube },
    { "image_uav_2d", declareImageUav(builder, 5, "image_uav_2d", VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R32_UINT),
      OpCode::DclUav, ScalarType::U32, ResourceKind::Image2DArray },
    { "structured", declareStructuredBufferSrv(builder, 6, "structured", BasicType(ScalarType::U32, 4)),
      OpCode::DclSrv, ScalarType::U32, ResourceKind::BufferStructured },
    { "attachment", declareInputTarget(builder, 7, "attachment", 2, VK_FORMAT_R8G8B8A8_SINT, 4),
      OpCode::DclInputTarget, ScalarType::I32, ResourceKind::Image2DMS },
  };

  // Counts along with the table, so a new row needs the next free binding number.
  uint32_t binding = 0;
  for (const Case& c : cases) {
    const Op& load = op(c.descriptor);
    ASSERT_EQ(OpCode::DescriptorLoad, load.getOpCode()) << c.name;
    EXPECT_EQ(builder.makeConstantU32(0), load.getOperandDef(1));
    const Op& declaration = op(load.getOperandDef(0));
    EXPECT_EQ(c.declaration, declaration.getOpCode()) << c.name;
    // The base type drops the vector size, so the structured buffer of U32 vectors is compared as
    // plain U32.
    EXPECT_EQ(c.texel, declaration.getType().getBaseType(0).getBaseType()) << c.name;
    EXPECT_EQ(findEntryPoint(builder), declaration.getOperandDef(0)) << c.name;
    EXPECT_EQ(0u, declaration.getOperand(1).getValue()) << c.name;
    EXPECT_EQ(binding++, declaration.getOperand(2).getValue()) << c.name;
    EXPECT_EQ(1u, declaration.getOperand(3).getValue()) << c.name;
    EXPECT_EQ(c.kind, declaration.getOperand(4).as<ResourceKind>()) << c.name;
    const ScalarType loadType = load.getType().getBaseType(0).getBaseType();
    // Operand 5 depends on the kind of declaration: a UAV has its write-only flag there, an input
    // target has the attachment index (2 in the table), and an SRV ends after five operands.
    if (c.declaration == OpCode::DclUav) {
      EXPECT_EQ(ScalarType::Uav, loadType);
      EXPECT_EQ(UavFlag::WriteOnly, declaration.getOperand(5).as<UavFlag>()) << c.name;
    } else if (c.declaration == OpCode::DclSrv) {
      EXPECT_EQ(ScalarType::Srv, loadType);
      EXPECT_EQ(5u, declaration.getOperandCount()) << c.name;
    } else {
      EXPECT_EQ(ScalarType::InputTarget, loadType);
      EXPECT_EQ(2u, declaration.getOperand(5).getValue());
    }
    // The declaration is used by its debug name and by the DescriptorLoad. Index 0 relies on the
    // name being listed first.
    const SsaDef name = builder.getUses(declaration.getDef())[0];
    EXPECT_EQ(c.name, op(name).getLiteralString(1));
  }
  EXPECT_EQ(std::vector<std::string> { }, test::validateProgram(builder));
}

// A format the table does not know reads no record: nothing is declared.
TEST_F(BuiltInProgram, UnknownFormatsDeclareNothing) {
  // The largest value of the enum, which names no real format.
  const VkFormat unknown = VkFormat(0x7fffffff);
  const uint32_t before = countOps();
  EXPECT_EQ(SsaDef(), declareBufferSrv(builder, 0, "a", unknown));
  EXPECT_EQ(SsaDef(), declareBufferUav(builder, 0, "a", unknown));
  EXPECT_EQ(SsaDef(), declareImageUav(builder, 0, "a", VK_IMAGE_VIEW_TYPE_2D, unknown));
  // Aspect 0 leaves the texel type to the format. With the stencil aspect getFormatScalarType
  // returns U32 even for this format.
  EXPECT_EQ(SsaDef(), declareImageSrv(builder, 0, "a", VK_IMAGE_VIEW_TYPE_2D, unknown, 0, VK_SAMPLE_COUNT_1_BIT));
  EXPECT_EQ(SsaDef(), declareInputTarget(builder, 0, "a", 0, unknown, 1));
  // Covers all five calls at once: no declaration, name or constant may be left behind by a helper
  // that gives up.
  EXPECT_EQ(before, countOps());
}

}  // namespace
}  // namespace vexa
