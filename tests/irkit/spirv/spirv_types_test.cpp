/*
 * Calls the builder's type helpers directly through the test access and checks the ids they return
 * against the instructions they emit. Most tests start from an empty program, ask for a type, and
 * decode the sections as they stand at that moment. The words member of SpirvLowering is a
 * snapshot from construction, so a test has to assign it again before it uses queries such as
 * definition or memberDecorations on later output. The last two tests lower real IR first, to
 * follow addresses through a type and to combine descriptors.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::ir::ScalarType;
using irkit::ir::Type;
using irkit::spirv::SpirvFunctionTypeKey;
using irkit::test::SpirvInstruction;
using irkit::test::SpirvLowering;

namespace {

// An empty program: the helpers are driven directly.
class SpirvTypes : public testing::Test {
protected:
  // The constructor has already run a build on the empty text, so the helpers add to sections that
  // hold the builder's baseline, such as its capabilities.
  SpirvLowering l { "" };

  // Reads the sections anew on each call, unlike l.words, so instructions emitted since the last
  // call are included.
  std::vector<uint32_t> words() const { return l.access.getWords(); }

  std::vector<SpirvInstruction> find(spv::Op op) const { return test::findInstructions(words(), op); }

  // Index of the instruction defining the id among all instructions.
  size_t position(uint32_t id) const {
    std::vector<SpirvInstruction> all = test::decodeSpirv(words());
    for (size_t i = 0; i < all.size(); i++) {
      // The opcode range limits the match to type declarations, whose operand 0 is their own id.
      // Without it, a decoration of the same id would match too, since its operand 0 is the
      // target.
      if (!all[i].operands.empty() && all[i].op >= spv::Op::OpTypeVoid && all[i].op <= spv::Op::OpTypeFunction
       && all[i].operands[0] == id)
        return i;
    }
    return SIZE_MAX;
  }
};

// The element is taken by value and each size wraps what is there already, so the last size is the
// outermost dimension. A size of 0 stands for an unsized one.
Type arrayOf(Type element, std::initializer_list<uint32_t> sizes) {
  for (uint32_t size : sizes)
    element.addArrayDimension(size);
  return element;
}

}

TEST_F(SpirvTypes, HalfFloatTypeIsEmittedOnceWithItsCapability) {
  uint32_t id = l.access.getTypeId(ScalarType::F16);
  EXPECT_EQ(id, l.access.getTypeId(ScalarType::F16));

  auto floats = find(spv::Op::OpTypeFloat);
  ASSERT_EQ(1u, floats.size());
  EXPECT_EQ((std::vector<uint32_t> { id, 16 }), floats[0].operands);

  // capabilities() reads the snapshot, which was taken before the half-float type was requested.
  l.words = words();
  // The first three capabilities come with the empty module; the one for F16 is appended after
  // them.
  EXPECT_EQ((std::vector<uint32_t> { 1, 5347, 5345, uint32_t(spv::Capability::Float16) }), l.capabilities());
}

// The operands leave out the result id, which is known only at run time. A type that needs no
// capability of its own lists VulkanMemoryModel, the last one of the baseline.
struct ScalarCase {
  ScalarType type;
  spv::Op op;
  std::vector<uint32_t> operands;
  spv::Capability capability;
};

class SpirvScalarTypes : public testing::TestWithParam<ScalarCase> { };

TEST_P(SpirvScalarTypes, EmitTheirInstructionAndCapability) {
  // Each case gets its own lowering, so a type or capability requested by another case cannot
  // affect the count or the last entry.
  SpirvLowering l("");
  uint32_t id = l.access.getTypeId(GetParam().type);

  std::vector<uint32_t> expected = { id };
  expected.insert(expected.end(), GetParam().operands.begin(), GetParam().operands.end());

  auto instructions = test::findInstructions(l.access.getWords(), GetParam().op);
  ASSERT_EQ(1u, instructions.size());
  EXPECT_EQ(expected, instructions[0].operands);

  auto capabilities = test::findInstructions(l.access.getWords(), spv::Op::OpCapability);
  // Looks at the last capability: a newly enabled one is at the end, and when nothing was added
  // the last baseline entry is still there.
  EXPECT_EQ(uint32_t(GetParam().capability), capabilities.back().operands[0]);
}

INSTANTIATE_TEST_SUITE_P(Table, SpirvScalarTypes, testing::Values(
  ScalarCase { .type = ScalarType::Bool, .op = spv::Op::OpTypeBool, .operands = { },
    .capability = spv::Capability::VulkanMemoryModel },
  ScalarCase { .type = ScalarType::I8, .op = spv::Op::OpTypeInt, .operands = { 8, 1 },
    .capability = spv::Capability::Int8 },
  ScalarCase { .type = ScalarType::U8, .op = spv::Op::OpTypeInt, .operands = { 8, 0 },
    .capability = spv::Capability::Int8 },
  ScalarCase { .type = ScalarType::I16, .op = spv::Op::OpTypeInt, .operands = { 16, 1 },
    .capability = spv::Capability::Int16 },
  ScalarCase { .type = ScalarType::U16, .op = spv::Op::OpTypeInt, .operands = { 16, 0 },
    .capability = spv::Capability::Int16 },
  ScalarCase { .type = ScalarType::I32, .op = spv::Op::OpTypeInt, .operands = { 32, 1 },
    .capability = spv::Capability::VulkanMemoryModel },
  ScalarCase { .type = ScalarType::U32, .op = spv::Op::OpTypeInt, .operands = { 32, 0 },
    .capability = spv::Capability::VulkanMemoryModel },
  ScalarCase { .type = ScalarType::I64, .op = spv::Op::OpTypeInt, .operands = { 64, 1 },
    .capability = spv::Capability::Int64 },
  ScalarCase { .type = ScalarType::U64, .op = spv::Op::OpTypeInt, .operands = { 64, 0 },
    .capability = spv::Capability::Int64 },
  ScalarCase { .type = ScalarType::F32, .op = spv::Op::OpTypeFloat, .operands = { 32 },
    .capability = spv::Capability::VulkanMemoryModel },
  ScalarCase { .type = ScalarType::F64, .op = spv::Op::OpTypeFloat, .operands = { 64 },
    .capability = spv::Capability::Float64 }
));

// Ids and instructions run in opposite orders here. The vector reserves its id first, but SPIR-V
// needs a type declared before it is used, so the scalar's instruction has to come first.
TEST_F(SpirvTypes, NewVectorTakesItsIdBeforeItsComponent) {
  uint32_t vector = l.access.getTypeId(ir::BasicType(ScalarType::F32, 3));
  uint32_t scalar = l.access.getTypeId(ScalarType::F32);

  EXPECT_LT(vector, scalar);
  EXPECT_LT(position(scalar), position(vector));

  auto vectors = find(spv::Op::OpTypeVector);
  ASSERT_EQ(1u, vectors.size());
  EXPECT_EQ((std::vector<uint32_t> { vector, scalar, 3 }), vectors[0].operands);
}

TEST_F(SpirvTypes, ArraysNestOutermostFirst) {
  // Dimension list 2, 4: an array of 4 arrays of 2.
  uint32_t outer = l.access.getTypeId(arrayOf(ScalarType::U32, { 2, 4 }));
  // These requests come after the array was built and should return the ids it already uses. The
  // constant count at the end confirms that asking for 4 and 2 again added nothing.
  uint32_t u32 = l.access.getTypeId(ScalarType::U32);
  uint32_t four = l.access.getConstantU32Id(4);
  uint32_t two = l.access.getConstantU32Id(2);

  auto arrays = find(spv::Op::OpTypeArray);
  ASSERT_EQ(2u, arrays.size());
  // The inner array is declared first because the outer one refers to it, so it is entry 0 even
  // though the outer id was the one requested.
  uint32_t inner = arrays[0].operands[0];
  EXPECT_EQ((std::vector<uint32_t> { inner, u32, two }), arrays[0].operands);
  EXPECT_EQ((std::vector<uint32_t> { outer, inner, four }), arrays[1].operands);
  EXPECT_EQ(2u, find(spv::Op::OpConstant).size());
}

// A runtime array has no length operand, so the expected operands are just its id and its element
// type.
TEST_F(SpirvTypes, UnsizedOutermostDimensionIsARuntimeArray) {
  uint32_t id = l.access.getTypeId(arrayOf(ScalarType::F32, { 0 }));

  auto arrays = find(spv::Op::OpTypeRuntimeArray);
  ASSERT_EQ(1u, arrays.size());
  EXPECT_EQ((std::vector<uint32_t> { id, l.access.getTypeId(ScalarType::F32) }), arrays[0].operands);
}

TEST_F(SpirvTypes, LaidOutStructsAreNewTypesWithOwnOffsets) {
  // The u32x2 member follows the 4-byte float directly at offset 4, not at a multiple of its own 8
  // bytes.
  Type type = Type(ScalarType::F32).addStructMember(ir::BasicType(ScalarType::U32, 2));

  uint32_t first = l.access.defineType(type, true);
  uint32_t second = l.access.defineType(type, true);
  uint32_t plain = l.access.getTypeId(type);

  // Offsets are attached to a struct's id, so a laid-out struct must not share its id with the
  // plain one, or the plain type would carry them too. Two laid-out requests and one cached plain
  // type make the three structs counted below.
  EXPECT_NE(first, second);
  EXPECT_NE(first, plain);
  EXPECT_EQ(plain, l.access.getTypeId(type));
  EXPECT_EQ(3u, find(spv::Op::OpTypeStruct).size());

  std::vector<std::vector<uint32_t>> expected = {
    { 0, uint32_t(spv::Decoration::Offset), 0 }, { 1, uint32_t(spv::Decoration::Offset), 4 } };
  std::vector<std::vector<uint32_t>> none;

  l.words = words();
  EXPECT_EQ(expected, l.memberDecorations(first));
  EXPECT_EQ(expected, l.memberDecorations(second));
  EXPECT_EQ(none, l.memberDecorations(plain));
}

TEST_F(SpirvTypes, LaidOutArraysCarryTheirStride) {
  // The struct of two floats takes 8 bytes, which is the stride of the inner array of 3. The outer
  // runtime array steps over whole inner arrays, so its stride is 3 * 8 = 24.
  Type type = arrayOf(Type(ScalarType::F32).addStructMember(ScalarType::F32), { 3, 0 });
  uint32_t outer = l.access.defineType(type, true);

  l.words = words();
  auto runtime = l.definition(outer);
  ASSERT_EQ(spv::Op::OpTypeRuntimeArray, runtime.op);
  // Operand 0 is the array's own id and operand 1 its element type, so this walks from the runtime
  // array to the inner array and then to the struct.
  uint32_t inner = runtime.operands[1];
  ASSERT_EQ(spv::Op::OpTypeArray, l.definition(inner).op);
  uint32_t element = l.definition(inner).operands[1];

  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { uint32_t(spv::Decoration::ArrayStride), 24 } }),
    l.decorations(outer));
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { uint32_t(spv::Decoration::ArrayStride), 8 } }),
    l.decorations(inner));
  EXPECT_EQ(2u, l.memberDecorations(element).size());
}

TEST_F(SpirvTypes, PointerAndFunctionTypesAreShared) {
  uint32_t f32 = l.access.getTypeId(ScalarType::F32);
  // A default key means a void return and no parameters, which is why one OpTypeVoid is expected
  // at the end. The lookup goes by value: a second default key gives the same id.
  SpirvFunctionTypeKey voidKey;
  SpirvFunctionTypeKey floatKey = { .returnType = ScalarType::F32, .parameterTypes = { ScalarType::F32 } };

  uint32_t voidFunction = l.access.getFunctionTypeId(voidKey);
  uint32_t floatFunction = l.access.getFunctionTypeId(floatKey);
  EXPECT_NE(voidFunction, floatFunction);
  EXPECT_EQ(voidFunction, l.access.getFunctionTypeId(SpirvFunctionTypeKey { }));
  EXPECT_EQ(floatFunction, l.access.getFunctionTypeId(floatKey));

  auto functions = find(spv::Op::OpTypeFunction);
  ASSERT_EQ(2u, functions.size());
  // The void function was requested first, so the float one is entry 1. Its operands are its id,
  // the return type and then the parameter types.
  EXPECT_EQ((std::vector<uint32_t> { floatFunction, f32, f32 }), functions[1].operands);
  EXPECT_EQ(1u, find(spv::Op::OpTypeVoid).size());
}

TEST(SpirvAddressedType, FollowsTheAddressComponents) {
  SpirvLowering l(R"(
    %c10 = Constant u32x2 1 0
    %one = Constant u32 1
    %dynamic = Undef u32
  )");
  ASSERT_TRUE(l.succeeded);
  // Added after the build, since the helper reads the IR and does not need this op to be lowered.
  // It mixes a constant index with one that is not known.
  ir::SsaDef composite = l.program.builder.add(ir::Op::CompositeConstruct(
    ir::BasicType(ScalarType::U32, 2), l.program["one"], l.program["dynamic"]));

  // With this struct the address (1, 0) picks member 1, the u32x2, and then its component 0, which
  // gives U32. The single index 1 stops at the whole vector, and a null address returns the type
  // unchanged.
  Type record = Type(ScalarType::F32).addStructMember(ir::BasicType(ScalarType::U32, 2));
  Type records = Type(record).addArrayDimension(8);

  EXPECT_EQ(record, l.access.getAddressedType(record, ir::SsaDef()));
  EXPECT_EQ(Type(ScalarType::U32), l.access.getAddressedType(record, l.program["c10"]));
  EXPECT_EQ(Type(ir::BasicType(ScalarType::U32, 2)), l.access.getAddressedType(record, l.program["one"]));
  EXPECT_EQ(record, l.access.getAddressedType(records, l.program["one"]));

  // A computed index reads as 0: element 0 of an array, member 0 of a struct.
  EXPECT_EQ(Type(ScalarType::F32), l.access.getAddressedType(record, l.program["dynamic"]));
  // The constant 1 picks an array element, and the undefined second index reads as 0 and picks the
  // float member.
  EXPECT_EQ(Type(ScalarType::F32), l.access.getAddressedType(records, composite));
}

TEST(SpirvSampledImage, CombinesTheDescriptorsAndKeepsNonUniformity) {
  test::IrProgram p = test::parseIr(R"(
    %ep = EntryPoint void %main 1
    %tex = DclSrv f32 %ep 0 0 1 5
    %smp = DclSampler void %ep 0 0 1
    %t = DescriptorLoad void %tex null
    %s = DescriptorLoad void %smp null
    %u = DescriptorLoad void %tex null
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )");
  // Replaces %u with the same load plus the NonUniform flag, so %t and %u differ in nothing but
  // that flag.
  p.builder.rewriteOp(p["u"], ir::Op(ir::OpCode::DescriptorLoad, Type())
    .addOperand(p["tex"]).addOperand(ir::SsaDef()).setFlags(ir::OpFlag::NonUniform));

  // This constructor does not call resolveDescriptorTypes, so the loads keep the void type they
  // were given. The program is moved, and its names are looked up through l.program from here on.
  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();

  uint32_t plain = l.access.emitSampledImage(l.program["t"], l.program["s"]);
  uint32_t nonUniform = l.access.emitSampledImage(l.program["u"], l.program["s"]);
  // The two combined images were emitted after the build, so the snapshot is taken again before it
  // is searched.
  l.words = l.access.getWords();

  auto combined = l.find(spv::Op::OpSampledImage);
  ASSERT_EQ(2u, combined.size());
  // Operand 0 of the image's load is its result type, which the sampled image type has to wrap.
  uint32_t imageType = l.definition(l.id("t")).operands[0];
  uint32_t sampledType = combined[0].operands[0];
  EXPECT_EQ((std::vector<uint32_t> { sampledType, plain, l.id("t"), l.id("s") }), combined[0].operands);
  EXPECT_EQ((std::vector<uint32_t> { sampledType, imageType }), l.definition(sampledType).operands);
  // Both combinations use the same image type, so they share one sampled image type.
  EXPECT_EQ(1u, l.find(spv::Op::OpTypeSampledImage).size());

  // The flag has to be carried over from the image load to the new combined id; the plain pair
  // shows that it is not added without cause.
  EXPECT_FALSE(l.hasDecoration(plain, spv::Decoration::NonUniform));
  EXPECT_TRUE(l.hasDecoration(nonUniform, spv::Decoration::NonUniform));
}
