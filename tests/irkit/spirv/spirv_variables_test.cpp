/*
 * Lowers small IR programs, written as text, to SPIR-V and checks the instructions that loads and
 * stores of variables turn into. A test builds a SpirvLowering from the text, asserts that it
 * succeeded, runs the validator over the words and then looks for a golden listing or for single
 * instructions. Names in a listing bind to the ids they meet, and GoldenBindings hands these back
 * so that a test can compare them with l.id(), the id given to a name of the IR program. The table
 * at the end covers the opposite outcome: programs whose lowering must fail with a given message.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_golden.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::SpirvBuilder;
using irkit::test::GoldenBindings;
using irkit::test::SpirvLowering;
using irkit::test::Named;
using irkit::test::computeShader;


TEST(SpirvVariables, LoadWithoutIndexReadsTheVariableItself) {
  // The stores pass null as their index and the loads leave it out. Both forms mean the whole
  // variable, so the pointer operand is the variable's own id and no access chain appears.
  SpirvLowering l(computeShader(R"(
    %s = DclScratch u32 %ep
    %lds = DclLds u32 %ep
    %one = Constant u32 1
  )", R"(
    ScratchStore void %s null %one
    %a = ScratchLoad u32 %s
    LdsStore void %lds null %a
    %b = LdsLoad u32 %lds
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Only shared memory carries NonPrivatePointer (0x20).
  EXPECT_TRUE(l.find(spv::Op::OpAccessChain).empty());
  GoldenBindings b;
  // The trailing 32 is the 0x20 from above in decimal. The two scratch lines end without a memory
  // operand.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpStore %s u32(1)
    OpLoad u32 %a %s
    OpStore %lds %a 32
    OpLoad u32 %b %lds 32
  )", &b));
  // The names inside a listing are free, so a match alone does not show which variable was
  // accessed. Comparing the bound ids ties %s and %lds to the IR declarations.
  EXPECT_EQ(l.id("s"), b["%s"]);
  EXPECT_EQ(l.id("lds"), b["%lds"]);
}

// SPIR-V requires SampleMask to be an array, while the IR declares a plain u32. A null index
// therefore still needs a chain with u32(0), for input and output alike, and the second output
// access builds a chain of its own.
TEST(SpirvVariables, SampleMaskIsReachedThroughItsOneElementArray) {
  SpirvLowering l(test::makeShader(1, R"(
    %mask_in = DclInputBuiltIn u32 %ep 18 0
    %mask_out = DclOutputBuiltIn u32 %ep 18
  )", R"(
    %m = InputLoad u32 %mask_in null
    OutputStore void %mask_out null %m
    %again = OutputLoad u32 %mask_out null
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(Input,u32) %in %mask_in u32(0)
    OpLoad u32 %m %in
    OpAccessChain ptr(Output,u32) %out %mask_out u32(0)
    OpStore %out %m
    OpAccessChain ptr(Output,u32) %out_again %mask_out u32(0)
    OpLoad u32 %again %out_again
  )", &b));
  EXPECT_EQ(l.id("mask_in"), b["%mask_in"]);
  EXPECT_EQ(l.id("mask_out"), b["%mask_out"]);
  EXPECT_EQ(l.id("m"), b["%m"]);
}

// A two-component index walks two levels of f32x4[8]: the first component picks the array element,
// the second the vector component. The constant (3, 1) thus becomes u32(3) u32(1), which is
// component 1 of element 3.
TEST(SpirvVariables, VectorIndicesGiveOneIndexPerComponent) {
  SpirvLowering l(computeShader(R"(
    %s = DclScratch f32x4[8] %ep
    %lds = DclLds u32x2 %ep
    %fixed = Constant u32x2 3 1
    %c0 = Constant u32 0
    %c2 = Constant u32 2
  )", R"(
    %pair = LdsLoad u32x2 %lds
    %x = CompositeExtract u32 %pair %c0
    %built = CompositeConstruct u32x2 %x %c2
    %a = ScratchLoad f32 %s %fixed
    %b = ScratchLoad f32 %s %built
    %c = ScratchLoad f32 %s %pair
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // A Constant needs no instruction, a CompositeConstruct lends its
  // operands, anything else is taken apart.
  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(Private,f32) %pa %s u32(3) u32(1)
    OpLoad f32 %a %pa
    OpAccessChain ptr(Private,f32) %pb %s %x u32(2)
    OpLoad f32 %b %pb
    OpCompositeExtract u32 %px %pair 0
    OpCompositeExtract u32 %py %pair 1
    OpAccessChain ptr(Private,f32) %pc %s %px %py
    OpLoad f32 %c %pc
  )", &b));
  // This %x is the result of the program's own CompositeExtract. Finding it in the chain for %b
  // shows that the operand was reused rather than extracted again from %built.
  EXPECT_EQ(l.id("x"), b["%x"]);
  EXPECT_EQ(l.id("pair"), b["%pair"]);
}

TEST(SpirvVariables, InBoundsOpsUseInBoundsChains) {
  test::IrProgram p = test::parseIr(computeShader(R"(
    %s = DclScratch u32[4] %ep
    %i = Constant u32 2
  )", "%v = ScratchLoad u32 %s %i"));
  // The flag is added by copying the parsed op, setting InBounds on the copy and writing it back
  // under the same id. This has to happen before the next statement, which moves the program into
  // the lowering.
  p.builder.rewriteOp(p["v"], ir::Op(p.builder.getOp(p["v"])).setFlags(ir::OpFlag::InBounds));

  SpirvLowering l(std::move(p), { });
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));
  EXPECT_TRUE(test::matchesGolden(l.words, "OpInBoundsAccessChain ptr(Private,u32) %p %s u32(2)"));
}

// The vertex index that SPIR-V delivers already includes the base vertex, so the lowering
// subtracts it again. With a base vertex of 100, a delivered index of 103 reads as 3.
TEST(SpirvVariables, VertexIdCountsFromTheBaseVertex) {
  SpirvLowering l(test::makeShader(2, R"(
    %vid = DclInputBuiltIn u32 %ep 3
    %out = DclOutput u32 %ep 0 0
  )", R"(
    %v = InputLoad u32 %vid null
    OutputStore void %out null %v
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Both loads are i32 whatever the IR type.
  GoldenBindings b;
  // OpISub may mix signedness as long as the widths agree, so two i32 operands give the u32 result
  // directly, without a bitcast.
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpLoad i32 %index %vid
    OpLoad i32 %base %base_vertex
    OpISub u32 %v %index %base
  )", &b));
  EXPECT_EQ(l.id("vid"), b["%vid"]);
  EXPECT_EQ(l.id("v"), b["%v"]);
  // The base vertex variable is added by the lowering and has no IR name to look up. Its BuiltIn
  // decoration identifies it, and comparing the whole list also shows that it carries no other
  // decoration.
  EXPECT_EQ((std::vector<std::vector<uint32_t>> { { uint32_t(spv::Decoration::BuiltIn),
    uint32_t(spv::BuiltIn::BaseVertex) } }), l.decorations(b["%base_vertex"]));
}

// SPIR-V gives the sample position within the pixel from 0 to 1, whereas the IR value is relative
// to the centre. Subtracting 0.5 turns (0.5, 0.5) into (0, 0) and (0.75, 0.25) into (0.25, -0.25).
TEST(SpirvVariables, SamplePositionIsCentredOnThePixel) {
  SpirvLowering l(test::makeShader(1, R"(
    %pos = DclInputBuiltIn f32x2 %ep 17 0
    %out = DclOutput f32x2 %ep 0 0
  )", R"(
    %p = InputLoad f32x2 %pos null
    OutputStore void %out null %p
  )"));
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpLoad f32x2 %raw %pos
    OpFSub f32x2 %p %raw f32x2(0.5,0.5)
  )", &b));
  EXPECT_EQ(l.id("p"), b["%p"]);
}

TEST(SpirvVariables, ConstantBuiltInsStandForTheirValue) {
  // The value of %limit comes from this option, not from the program, so 16 has to come back below
  // as f32(16). The value of %count follows from the input primitive: 4 gives 6 here, and 1 gives
  // 2 in the loop test below.
  SpirvBuilder::Options options = { .tessFactorLimit = 16.0f };
  SpirvLowering l(test::makeShader(4, R"(
    SetGsInputPrimitive void %ep 4
    SetGsOutputPrimitive void %ep 0 1
    SetGsOutputVertices void %ep 1
    SetGsInstances void %ep 1
    %count = DclInputBuiltIn u32 %ep 8
    %limit = DclInputBuiltIn f32 %ep 28
  )", R"(
    %n = InputLoad u32 %count null
    %f = InputLoad f32 %limit null
  )"), options);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  // Nothing is declared or loaded: the defs are the constants.
  EXPECT_TRUE(l.find(spv::Op::OpVariable).empty());
  EXPECT_TRUE(l.find(spv::Op::OpLoad).empty());
  // The symbols spell an id as a listing would. As no instruction defines %n or %f, their ids
  // resolve to constants.
  auto symbols = test::getSpirvSymbols(l.words);
  EXPECT_EQ("u32(6)", symbols[l.id("n")]);
  EXPECT_EQ("f32(16)", symbols[l.id("f")]);
}

// A load that resolves to a constant or a parameter normally needs no instruction, because its def
// can take over the existing id. Here the phis have already used ids for %n and %q by the time the
// continue block is lowered, so those ids must still be defined, and OpCopyObject does that.
TEST(SpirvVariables, ValuesUsedBeforeTheirLoadAreCopiedIntoTheirId) {
  // The loop header's phis name the loads of the continue block.
  SpirvLowering l(R"(
    %ep = EntryPoint void %main 4
    SetGsInputPrimitive void %ep 1
    SetGsOutputPrimitive void %ep 0 1
    SetGsOutputVertices void %ep 1
    SetGsInstances void %ep 1
    %count = DclInputBuiltIn u32 %ep 8
    %p = DclParam u32
    %c0 = Constant u32 0
    %main = Function void
    %entry = Label void 0
    %r = FunctionCall void %f %c0
    Return void
    FunctionEnd void
    %f = Function void %p
    %f_entry = Label void 0
    Branch void %header
    %header = Label void %merge %continue 2
    %a = Phi u32 %f_entry %c0 %continue %n
    %b = Phi u32 %f_entry %c0 %continue %q
    %more = ULt bool %a %b
    BranchConditional void %more %continue %merge
    %continue = Label void 0
    %n = InputLoad u32 %count null
    %q = ParamLoad u32 %f %p
    Branch void %header
    %merge = Label void 0
    Return void
    FunctionEnd void
  )");
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  GoldenBindings b;
  ASSERT_TRUE(test::matchesGolden(l.words, R"(
    OpLabel %continue
    OpCopyObject u32 %n u32(2)
    OpCopyObject u32 %q %p
    OpBranch %header
  )", &b));
  // The copies must write exactly the ids that the header's phis refer to; a copy into a fresh id
  // would leave the phi operands undefined.
  EXPECT_EQ(l.id("n"), b["%n"]);
  EXPECT_EQ(l.id("q"), b["%q"]);
}

// Each invocation writes the outputs of its own control point, so the patch constant function may
// read them only after all invocations have passed a barrier. The per-patch output is read without
// one. Both rounds use the same program apart from the load line.
TEST(SpirvVariables, HullReadsOfControlPointOutputsWaitForEveryControlPoint) {
  for (bool perPoint : { false, true }) {
    std::string load = perPoint ? "%v = OutputLoad f32x4 %per_point %c0" : "%v = OutputLoad f32x4 %per_patch null";
    SpirvLowering l(R"(
      %ep = EntryPoint void %cp %pc 8
      SetTessControlPoints void %ep 3 3
      SetTessDomain void %ep 3
      SetTessPrimitive void %ep 3 0 0
      %per_point = DclOutput f32x4[3] %ep 1 0
      %per_patch = DclOutput f32x4 %ep 2 0
      %c0 = Constant u32 0
      %cp = Function void
      %cp_block = Label void 0
      Return void
      FunctionEnd void
      %pc = Function void
      %pc_block = Label void 0
    )" + load + R"(
      Return void
      FunctionEnd void
    )");
    ASSERT_TRUE(l.succeeded) << l.describe();
    EXPECT_TRUE(test::passesSpirvVal(l.words));
    EXPECT_EQ(perPoint ? 1u : 0u, l.find(spv::Op::OpControlBarrier).size()) << perPoint;
  }
}

// An index known only at run time needs a pointer to chain from, which a constant does not have.
// The table is therefore placed in a Private variable, and both loads go through that one
// variable.
TEST(SpirvVariables, IndexedConstantsShareOneReadOnlyCopy) {
  SpirvLowering l(computeShader(R"(
    %table = Constant u32[4] 1 2 4 8
    %lds = DclLds u32 %ep
    DebugName void %table "table"
  )", R"(
    %i = LdsLoad u32 %lds
    %a = ConstantLoad u32 %table %i
    %b = ConstantLoad u32 %table %a
  )"), Named);
  ASSERT_TRUE(l.succeeded) << l.describe();
  EXPECT_TRUE(test::passesSpirvVal(l.words));

  auto variables = l.find(spv::Op::OpVariable);
  // One variable is %lds, the other the copy of the table. The next line relies on the copy being
  // declared second.
  ASSERT_EQ(2u, variables.size());
  uint32_t copy = variables[1].operands[1];
  // The operands are result type, result id, storage class and initializer. The first two are
  // taken from the instruction itself, so the comparison pins the Private class and the constant
  // %table as initializer.
  EXPECT_EQ((std::vector<uint32_t> { variables[1].operands[0], copy, uint32_t(spv::StorageClass::Private),
    l.id("table") }), variables[1].operands);
  EXPECT_TRUE(l.hasDecoration(copy, spv::Decoration::NonWritable));
  EXPECT_EQ("table", l.name(copy));

  EXPECT_TRUE(test::matchesGolden(l.words, R"(
    OpAccessChain ptr(Private,u32) %pa %copy %i
    OpLoad u32 %a %pa
    OpAccessChain ptr(Private,u32) %pb %copy %a
    OpLoad u32 %b %pb
  )"));
}

// One program that must not lower. The name becomes the end of the test's name, so it must be
// unique and use only letters, digits and underscores; error is a fragment of the expected
// message.
struct VariableFailureCase {
  const char* name;
  std::string program;
  const char* error;
};

class SpirvVariableFailures : public testing::TestWithParam<VariableFailureCase> { };

TEST_P(SpirvVariableFailures, AreReported) {
  EXPECT_TRUE(test::failsToLower(GetParam().program, GetParam().error));
}

// Four cases give an op the wrong kind of operand, and one leaves out a store's value. In the
// last, index 1 selects a u32[4] element of the buffer and the load asks for that whole array at
// once. The lambda yields names such as
// Table/SpirvVariableFailures.AreReported/store_without_value.
INSTANTIATE_TEST_SUITE_P(Table, SpirvVariableFailures, testing::Values(
  VariableFailureCase { .name = "parameter_of_another_function",
    .program = computeShader("%p = DclParam u32", "%v = ParamLoad u32 %main %p"),
    .error = "which is no parameter of" },
  VariableFailureCase { .name = "store_without_value",
    .program = computeShader("%s = DclScratch u32 %ep", "ScratchStore void %s null"),
    .error = "Store without a value" },
  VariableFailureCase { .name = "constant_load_of_a_variable",
    .program = computeShader("%s = DclScratch u32[2] %ep\n%i = Constant u32 0", "%v = ConstantLoad u32 %s %i"),
    .error = "which is no Constant" },
  VariableFailureCase { .name = "load_of_another_storage_class",
    .program = computeShader("%s = DclScratch u32 %ep", "%v = LdsLoad u32 %s"),
    .error = "LdsLoad of %" },
  VariableFailureCase { .name = "store_to_an_input",
    .program = computeShader("%in = DclInputBuiltIn u32 %ep 26\n%c = Constant u32 1", "OutputStore void %in null %c"),
    .error = "which is a DclInputBuiltIn" },
  VariableFailureCase { .name = "whole_array_of_a_block",
    .program = computeShader("%buf = DclUav u32[4][] %ep 0 0 1 1 0\n%i = Constant u32 1",
      "%d = DescriptorLoad void %buf null\n%v = BufferLoad u32[4] %d %i"),
    .error = "Access to a whole array or struct in a laid-out block" }
), [] (const auto& info) { return std::string(info.param.name); });
