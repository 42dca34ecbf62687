// The IR the emit helpers write, op for op, as goldens in program order.

#include <gtest/gtest.h>

#include <string>

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_io.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "irkit/ir_text.h"

namespace vexa {
namespace {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::InterpolationMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;
using irkit::test::normalizeIr;
using test::printProgram;

const BasicType U32(ScalarType::U32);
const BasicType U32x3(ScalarType::U32, 3);
const BasicType F32x2(ScalarType::F32, 2);
const BasicType F32x4(ScalarType::F32, 4);

// Gives each test a new sink, context and builder. The tests compare the IR as the helpers leave
// it and do not call finish, so declarations and loads that nothing reads still appear in the
// goldens.
class BuiltInShapes : public testing::Test {
protected:
  // Must stay ahead of the context, whose initializer takes it: members are built in the order of
  // their declaration.
  test::RecordingShaderSink sink;
  // The name shows up in the goldens as the debug name of the entry point, so changing it here
  // means changing it in each of them.
  VexaBuiltInShaderBuilder context { VexaBuiltInResourceMapping(0), "meta_test", sink };
  Builder builder;

  // Compares the fixture's own builder with the golden, then requires an empty list of validation
  // messages, so a golden cannot pin down a program that is invalid. Both are EXPECT checks, so a
  // mismatch does not hide the messages.
  void expectProgram(const std::string& expected) {
    EXPECT_EQ(normalizeIr(expected), normalizeIr(printProgram(builder)));
    EXPECT_EQ(std::vector<std::string> { }, test::validateProgram(builder)) << printProgram(builder);
  }
};

TEST_F(BuiltInShapes, EntryPointLeavesTheCursorBeforeTheReturn) {
  SsaDef entry = context.declareEntryPoint(builder, ShaderStage::Compute);
  // A marker op without operands: it shows where the cursor stands, and must come out between the
  // label and the return though nothing has moved the cursor.
  builder.add(Op(OpCode::Demote, Type()));
  EXPECT_EQ(OpCode::EntryPoint, builder.getOp(entry).getOpCode());
  // The lookup helpers have to find the same entry point that the declaration returned, and from
  // it the function.
  EXPECT_EQ(entry, findEntryPoint(builder));
  EXPECT_EQ(OpCode::Function, builder.getOp(getEntryPointFunction(builder)).getOpCode());
  expectProgram(R"(
    %1 = DebugName void %5 "main"
    %2 = EntryPoint void %5 32
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = Function void
    %6 = Label void 0
    %7 = Demote void
    %8 = Return void
    %9 = FunctionEnd void
  )");
}

// H = Label {M, StructuredSelection} ... BranchConditional {c, T, M}, T ...,
// Branch M, M, Return; a second call inside T nests with T as its header.
TEST_F(BuiltInShapes, ConditionalBlocksNest) {
  context.declareEntryPoint(builder, ShaderStage::Pixel);
  SsaDef outer = beginConditionalBlock(builder, builder.makeConstantBool(true));
  // Marks the outer block, so the golden can show that code written before the nested call stays
  // ahead of the inner branch.
  builder.add(Op::Barrier(irkit::ir::Scope::Workgroup, irkit::ir::Scope::Workgroup, irkit::ir::MemoryType::Lds));
  // Nesting splits the open block. Label %10, which holds the barrier, becomes the header of the
  // inner selection with %16 as its merge, and the outer branch to %18 ends up behind %16.
  SsaDef inner = beginConditionalBlock(builder, builder.makeConstantBool(false));
  builder.add(Op(OpCode::Demote, Type()));
  EXPECT_EQ(OpCode::Label, builder.getOp(outer).getOpCode());
  EXPECT_EQ(OpCode::Label, builder.getOp(inner).getOpCode());
  // The returned def is the merge label, so the next op goes right after %18, outside both blocks
  // and before the return.
  builder.setCursor(outer);
  builder.add(Op(OpCode::Demote, Type()));
  expectProgram(R"(
    %1 = DebugName void %7 "main"
    %2 = EntryPoint void %7 1
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = Constant bool 1
    %6 = Constant bool 0
    %7 = Function void
    %8 = Label void %18 1
    %9 = BranchConditional void %5 %10 %18
    %10 = Label void %16 1
    %11 = Barrier void 3 3 1
    %12 = BranchConditional void %6 %13 %16
    %13 = Label void 0
    %14 = Demote void
    %15 = Branch void %16
    %16 = Label void 0
    %17 = Branch void %18
    %18 = Label void 0
    %19 = Demote void
    %20 = Return void
    %21 = FunctionEnd void
  )");
}

TEST_F(BuiltInShapes, AllLessThanOfThreeComponents) {
  context.declareEntryPoint(builder, ShaderStage::Compute);
  // Vectors are loaded one component at a time and put together again, as %14 to %17 show. The
  // index constants 0, 1 and 2 are declared once and shared by both loads and the extracts.
  SsaDef a = context.loadPushData(builder, U32x3, 0, "a");
  SsaDef b = context.loadPushData(builder, U32x3, 16, "b");
  // Compares component by component and joins the results from the left: x with y gives %28, and
  // that with z gives %32, the def that is returned.
  SsaDef all = emitAllLessThan(builder, a, b, 3);
  EXPECT_EQ(OpCode::BAnd, builder.getOp(all).getOpCode());
  expectProgram(R"(
    %1 = DebugName void %12 "main"
    %2 = EntryPoint void %12 32
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclPushData u32x3 %2 0 32
    %6 = DebugName void %5 "a"
    %7 = Constant u32 0
    %8 = Constant u32 1
    %9 = Constant u32 2
    %10 = DclPushData u32x3 %2 16 32
    %11 = DebugName void %10 "b"
    %12 = Function void
    %13 = Label void 0
    %14 = PushDataLoad u32 %5 %7
    %15 = PushDataLoad u32 %5 %8
    %16 = PushDataLoad u32 %5 %9
    %17 = CompositeConstruct u32x3 %14 %15 %16
    %18 = PushDataLoad u32 %10 %7
    %19 = PushDataLoad u32 %10 %8
    %20 = PushDataLoad u32 %10 %9
    %21 = CompositeConstruct u32x3 %18 %19 %20
    %22 = CompositeExtract u32 %17 %7
    %23 = CompositeExtract u32 %21 %7
    %24 = ULt bool %22 %23
    %25 = CompositeExtract u32 %17 %8
    %26 = CompositeExtract u32 %21 %8
    %27 = ULt bool %25 %26
    %28 = BAnd bool %24 %27
    %29 = CompositeExtract u32 %17 %9
    %30 = CompositeExtract u32 %21 %9
    %31 = ULt bool %29 %30
    %32 = BAnd bool %28 %31
    %33 = Return void
    %34 = FunctionEnd void
  )");
}

TEST_F(BuiltInShapes, AllLessThanEdges) {
  context.declareEntryPoint(builder, ShaderStage::Compute);
  SsaDef a = context.loadPushData(builder, U32, 0, "a");
  SsaDef b = context.loadPushData(builder, U32, 4, "b");
  const std::string before = printProgram(builder);
  // Zero components leave nothing to compare: the result is a null def and the program text does
  // not change, so a caller gets no condition to branch on.
  EXPECT_EQ(SsaDef(), emitAllLessThan(builder, a, b, 0));
  EXPECT_EQ(before, printProgram(builder));
  // One component gives the bare comparison, with no BAnd. The scalars are its operands as they
  // are, without an extract, which is what lets callers pass plain u32 values.
  SsaDef less = emitAllLessThan(builder, a, b, 1);
  EXPECT_EQ(OpCode::ULt, builder.getOp(less).getOpCode());
  EXPECT_EQ(a, builder.getOp(less).getOperandDef(0));
  EXPECT_EQ(b, builder.getOp(less).getOperandDef(1));
}

TEST_F(BuiltInShapes, FormatComponents) {
  context.declareEntryPoint(builder, ShaderStage::Pixel);
  SsaDef value = context.loadPushData(builder, F32x4, 0, "value");
  // Components that the format lacks are filled with zero, the fourth included: (r, g, b, a)
  // becomes (r, g, 0, 0), built in %25.
  SsaDef rg = emitFormatComponents(builder, VK_FORMAT_R8G8_UNORM, value);
  // For this depth-stencil format the result is the first component alone, %26, a scalar that fits
  // the depth output.
  SsaDef depth = emitFormatComponents(builder, VK_FORMAT_D24_UNORM_S8_UINT, value);
  // A vector output is stored one component at a time, each with its index, whereas the scalar
  // depth store at %35 has null in that place.
  context.storeOutput(builder, 0, rg, "color");
  context.storeBuiltInOutput(builder, BuiltIn::Depth, depth);
  expectProgram(R"(
    %1 = DebugName void %16 "main"
    %2 = EntryPoint void %16 1
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclPushData f32x4 %2 0 3
    %6 = DebugName void %5 "value"
    %7 = Constant u32 0
    %8 = Constant u32 1
    %9 = Constant u32 2
    %10 = Constant u32 3
    %11 = Constant f32 0
    %12 = DclOutput f32x4 %2 0 0
    %13 = DebugName void %12 "color"
    %14 = DclOutputBuiltIn f32 %2 20
    %15 = DebugName void %14 "Depth"
    %16 = Function void
    %17 = Label void 0
    %18 = PushDataLoad f32 %5 %7
    %19 = PushDataLoad f32 %5 %8
    %20 = PushDataLoad f32 %5 %9
    %21 = PushDataLoad f32 %5 %10
    %22 = CompositeConstruct f32x4 %18 %19 %20 %21
    %23 = CompositeExtract f32 %22 %7
    %24 = CompositeExtract f32 %22 %8
    %25 = CompositeConstruct f32x4 %23 %24 %11 %11
    %26 = CompositeExtract f32 %22 %7
    %27 = CompositeExtract f32 %25 %7
    %28 = OutputStore void %12 %7 %27
    %29 = CompositeExtract f32 %25 %8
    %30 = OutputStore void %12 %8 %29
    %31 = CompositeExtract f32 %25 %9
    %32 = OutputStore void %12 %9 %31
    %33 = CompositeExtract f32 %25 %10
    %34 = OutputStore void %12 %10 %33
    %35 = OutputStore void %14 null %26
    %36 = Return void
    %37 = FunctionEnd void
  )");
}

TEST_F(BuiltInShapes, PushDataMembersPerStage) {
  context.declareEntryPoint(builder, ShaderStage::Compute);
  // The last number of the push data declaration depends on the stage. Compute gets 32, the number
  // its entry point carries. The vertex program below gets 3, which is 1 for pixel and 2 for
  // vertex together, and the pixel goldens show the same 3.
  context.loadPushData(builder, U32x3, 16, "extent");
  // One context writes into two builders here. The second program must hold only its own member,
  // with nothing left over from the first.
  Builder graphics;
  context.declareEntryPoint(graphics, ShaderStage::Vertex);
  context.loadPushData(graphics, U32, 0, "layer");
  expectProgram(R"(
    %1 = DebugName void %10 "main"
    %2 = EntryPoint void %10 32
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclPushData u32x3 %2 16 32
    %6 = DebugName void %5 "extent"
    %7 = Constant u32 0
    %8 = Constant u32 1
    %9 = Constant u32 2
    %10 = Function void
    %11 = Label void 0
    %12 = PushDataLoad u32 %5 %7
    %13 = PushDataLoad u32 %5 %8
    %14 = PushDataLoad u32 %5 %9
    %15 = CompositeConstruct u32x3 %12 %13 %14
    %16 = Return void
    %17 = FunctionEnd void
  )");
  // expectProgram looks only at the fixture's builder, so the second program is compared by hand.
  EXPECT_EQ(normalizeIr(R"(
    %1 = DebugName void %7 "main"
    %2 = EntryPoint void %7 2
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclPushData u32 %2 0 3
    %6 = DebugName void %5 "layer"
    %7 = Function void
    %8 = Label void 0
    %9 = PushDataLoad u32 %5 null
    %10 = Return void
    %11 = FunctionEnd void
  )"), normalizeIr(printProgram(graphics)));
}

TEST_F(BuiltInShapes, TwoHeapSamplersShareOneDeclaration) {
  // Declares and loads the sample id up front, %5 and %14, whether or not the shader reads it.
  context.beginPixelShader(builder);
  context.loadHeapSampler(builder, 0, "filter");
  // The second call reuses the sampler declaration %9 and adds only its own push data member, at
  // byte 4. The two descriptor loads differ just in their index, %15 against %17.
  context.loadHeapSampler(builder, 4, "filter2");
  expectProgram(R"(
    %1 = DebugName void %12 "main"
    %2 = EntryPoint void %12 1
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclInputBuiltIn u32 %2 16 1
    %6 = DebugName void %5 "SampleId"
    %7 = DclPushData u32 %2 0 3
    %8 = DebugName void %7 "filter"
    %9 = DclSampler void %2 0 0 0
    %10 = DclPushData u32 %2 4 3
    %11 = DebugName void %10 "filter2"
    %12 = Function void
    %13 = Label void 0
    %14 = InputLoad u32 %5 null
    %15 = PushDataLoad u32 %7 null
    %16 = DescriptorLoad sampler %9 %15
    %17 = PushDataLoad u32 %10 null
    %18 = DescriptorLoad sampler %9 %17
    %19 = Return void
    %20 = FunctionEnd void
  )");
}

// Integers cannot be interpolated: a pixel stage declares them flat whatever
// the caller asked for; other stages carry no interpolation at all.
TEST_F(BuiltInShapes, InputInterpolation) {
  context.declareEntryPoint(builder, ShaderStage::Pixel);
  // Both pixel inputs ask for the same mode, but the golden ends the integer's declaration with 1
  // and the float's with 4: only the float keeps what was asked for.
  context.loadInput(builder, U32, 1, "index", InterpolationMode::Sample);
  context.loadInput(builder, F32x2, 0, "coord", InterpolationMode::Sample);
  Builder vertex;
  context.declareEntryPoint(vertex, ShaderStage::Vertex);
  // The same request as in the pixel stage, yet the declaration ends after the location and
  // component, with no operand for the mode.
  context.loadInput(vertex, U32, 1, "index", InterpolationMode::Sample);
  expectProgram(R"(
    %1 = DebugName void %11 "main"
    %2 = EntryPoint void %11 1
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclInput u32 %2 1 0 1
    %6 = DebugName void %5 "index"
    %7 = DclInput f32x2 %2 0 0 4
    %8 = DebugName void %7 "coord"
    %9 = Constant u32 0
    %10 = Constant u32 1
    %11 = Function void
    %12 = Label void 0
    %13 = InputLoad u32 %5 null
    %14 = InputLoad f32 %7 %9
    %15 = InputLoad f32 %7 %10
    %16 = CompositeConstruct f32x2 %14 %15
    %17 = Return void
    %18 = FunctionEnd void
  )");
  EXPECT_EQ(normalizeIr(R"(
    %1 = DebugName void %7 "main"
    %2 = EntryPoint void %7 2
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclInput u32 %2 1 0
    %6 = DebugName void %5 "index"
    %7 = Function void
    %8 = Label void 0
    %9 = InputLoad u32 %5 null
    %10 = Return void
    %11 = FunctionEnd void
  )"), normalizeIr(printProgram(vertex)));
}

TEST_F(BuiltInShapes, FullscreenVertexStage) {
  // The vertex id alone yields one triangle that covers the target. The f32 constants are printed
  // as bit patterns: %11 is 2, %12 is 1 and %14 is -1. With u = id & 2 and v = (id & 1) * 2, ids
  // 0, 1 and 2 give coordinates (0, 0), (0, 2) and (2, 0). The position is 2 * u - 1 and 2 * v -
  // 1, so (-1, -1), (-1, 3) and (3, -1), and the coordinate runs from 0 to 1 across the visible
  // part.
  VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
  // The stores of the position, %36 to %42, come before this one because the begin call has
  // already written them.
  context.storeOutput(builder, 0, vertex.coord, "coord");
  // The instance id is loaded by the begin call in any case, at %26; this store is its only use.
  context.storeBuiltInOutput(builder, BuiltIn::LayerIndex, vertex.instanceId);
  expectProgram(R"(
    %1 = DebugName void %23 "main"
    %2 = EntryPoint void %23 2
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = DclInputBuiltIn u32 %2 3
    %6 = DebugName void %5 "VertexId"
    %7 = DclInputBuiltIn u32 %2 4
    %8 = DebugName void %7 "InstanceId"
    %9 = Constant u32 2
    %10 = Constant u32 1
    %11 = Constant f32 1073741824
    %12 = Constant f32 1065353216
    %13 = Constant f32 0
    %14 = Constant f32 3212836864
    %15 = DclOutputBuiltIn f32x4 %2 0
    %16 = DebugName void %15 "Position"
    %17 = Constant u32 0
    %18 = Constant u32 3
    %19 = DclOutput f32x2 %2 0 0
    %20 = DebugName void %19 "coord"
    %21 = DclOutputBuiltIn u32 %2 6
    %22 = DebugName void %21 "LayerIndex"
    %23 = Function void
    %24 = Label void 0
    %25 = InputLoad u32 %5 null
    %26 = InputLoad u32 %7 null
    %27 = IAnd u32 %25 %9
    %28 = IAnd u32 %25 %10
    %29 = ConvertItoF f32 %27
    %30 = ConvertItoF f32 %28
    %31 = FMul f32 %30 %11
    %32 = FMad f32 %31 %11 %14
    %33 = FMad f32 %29 %11 %14
    %34 = CompositeConstruct f32x4 %33 %32 %13 %12
    %35 = CompositeExtract f32 %34 %17
    %36 = OutputStore void %15 %17 %35
    %37 = CompositeExtract f32 %34 %10
    %38 = OutputStore void %15 %10 %37
    %39 = CompositeExtract f32 %34 %9
    %40 = OutputStore void %15 %9 %39
    %41 = CompositeExtract f32 %34 %18
    %42 = OutputStore void %15 %18 %41
    %43 = CompositeConstruct f32x2 %29 %31
    %44 = CompositeExtract f32 %43 %17
    %45 = OutputStore void %19 %17 %44
    %46 = CompositeExtract f32 %43 %10
    %47 = OutputStore void %19 %10 %46
    %48 = OutputStore void %21 null %26
    %49 = Return void
    %50 = FunctionEnd void
  )");
}

TEST_F(BuiltInShapes, ComputeEntryPoint) {
  // All four ids are declared and loaded at once, in the order global, workgroup, local and index,
  // though nothing uses them here. The first three are vectors read by component, the index is a
  // scalar read with null in the index place.
  context.beginComputeShader(builder, 8, 8, 1);
  expectProgram(R"(
    %1 = DebugName void %17 "main"
    %2 = EntryPoint void %17 32
    %3 = DebugName void %2 "meta_test"
    %4 = SetFpMode f32 %2 2 1
    %5 = SetCsWorkgroupSize void %2 8 8 1
    %6 = DclInputBuiltIn u32x3 %2 24
    %7 = DebugName void %6 "GlobalThreadId"
    %8 = Constant u32 0
    %9 = Constant u32 1
    %10 = Constant u32 2
    %11 = DclInputBuiltIn u32x3 %2 23
    %12 = DebugName void %11 "WorkgroupId"
    %13 = DclInputBuiltIn u32x3 %2 25
    %14 = DebugName void %13 "LocalThreadId"
    %15 = DclInputBuiltIn u32 %2 26
    %16 = DebugName void %15 "LocalThreadIndex"
    %17 = Function void
    %18 = Label void 0
    %19 = InputLoad u32 %6 %8
    %20 = InputLoad u32 %6 %9
    %21 = InputLoad u32 %6 %10
    %22 = CompositeConstruct u32x3 %19 %20 %21
    %23 = InputLoad u32 %11 %8
    %24 = InputLoad u32 %11 %9
    %25 = InputLoad u32 %11 %10
    %26 = CompositeConstruct u32x3 %23 %24 %25
    %27 = InputLoad u32 %13 %8
    %28 = InputLoad u32 %13 %9
    %29 = InputLoad u32 %13 %10
    %30 = CompositeConstruct u32x3 %27 %28 %29
    %31 = InputLoad u32 %15 null
    %32 = Return void
    %33 = FunctionEnd void
  )");
}

}  // namespace
}  // namespace vexa
