/*
 * Tests rewrites that change what a shader reads from: multisampled images become single-sampled,
 * specialization constants move into a constant buffer, and built-in inputs turn into buffer
 * loads. The printed result is compared with expected text, and where values matter the shader is
 * also interpreted, with buffers filled by hand. Failure means different things here.
 * Specialization constants are lowered as a whole or left untouched, whereas images are converted
 * one by one, with false returned when some had to stay multisampled.
 */
#include <gtest/gtest.h>

#include "irkit/passes/io/io_test.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

using namespace ir;

namespace {

TEST(IrkitIoMultisampledSrvs, ReadsBecomeSingleSampledAtMipZero) {
  // The last operand of an SRV is its kind; the rewrite is expected to turn 8 into 6 and 7 into 5.
  // %plain is not read by the code and still changes.
  IrProgram program = parseStage(1, R"(
    %ms = DclSrv f32 %ep 0 1 1 8
    %plain = DclSrv f32 %ep 0 2 1 7
    %o = DclOutput f32x4 %ep 0 0
    %n = DclOutput u32 %ep 1 0
    %layer = Constant u32 1
    %coord = Constant u32x2 1 0
    %sample = Constant u32 3
  )", R"(
    %d = DescriptorLoad void %ms null
    %t = ImageLoad f32x4 %d null %layer %coord %sample null
    %q = ImageQuerySize {u32x2,u32} %d null
    %count = ImageQuerySamples u32 %d
    %twice = IAdd u32 %count %count
    %more = IMul u32 %count %twice
    OutputStore void %o null %t
    OutputStore void %n null %more
  )");
  // The text above gives the descriptor load the type void; this call resolves it to the srv that
  // the expected text shows.
  irkit::test::resolveDescriptorTypes(program);
  EXPECT_TRUE(IoPass(program.builder).demoteMultisampledSrvs());
  // Three kinds of use change. The image load gets mip %21 and loses its sample operand, the size
  // query gets the same mip, and the sample count query disappears in favour of a constant one.
  // That one is the existing %6, which also happens to be the layer.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %9 1
    %2 = DclSrv f32 %1 0 1 1 6
    %3 = DclSrv f32 %1 0 2 1 5
    %4 = DclOutput f32x4 %1 0 0
    %5 = DclOutput u32 %1 1 0
    %6 = Constant u32 1
    %7 = Constant u32x2 1 0
    %8 = Constant u32 3
    %21 = Constant u32 0
    %9 = Function void
    %10 = Label void 0
    %11 = DescriptorLoad srv %2 null
    %12 = ImageLoad f32x4 %11 %21 %6 %7 null null
    %13 = ImageQuerySize {u32x2,u32} %11 %21
    %15 = IAdd u32 %6 %6
    %16 = IMul u32 %6 %15
    %17 = OutputStore void %4 null %12
    %18 = OutputStore void %5 null %16
    %19 = Return void
    %20 = FunctionEnd void
  )"), printProgram(program.builder));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));

  // The number of samples reads as the constant one.
  ComponentValues outputs = irkit::test::outputsByComponent(program.builder,
    irkit::test::runShader(program.builder, { }));
  // With a sample count of 1 the shader computes 1 * (1 + 1) = 2.
  EXPECT_EQ(2u, (outputs[{ 1, 0 }]));

  // Nothing here qualifies: an SRV of kind 5, an SRV without a kind operand, and a UAV, whose 7
  // must not be mistaken for that of an SRV.
  IrProgram none = parseStage(1, "%plain = DclSrv f32 %ep 0 2 1 5\n%short = DclSrv f32 %ep 0 4 1\n"
    "%uav = DclUav f32 %ep 0 3 1 7 0\n", "");
  std::string before = printProgram(none.builder);
  EXPECT_TRUE(IoPass(none.builder).demoteMultisampledSrvs());
  EXPECT_EQ(before, printProgram(none.builder));
}

// A descriptor handed on through a select would keep its sample operand on
// an image that no longer has samples: such an image stays multisampled.
TEST(IrkitIoMultisampledSrvs, ForwardedDescriptorsAreRefused) {
  // %a and %b reach their image load through the select, while %c is loaded directly.
  IrProgram program = parseStage(1, R"(
    %a = DclSrv f32 %ep 0 1 1 7
    %b = DclSrv f32 %ep 0 2 1 7
    %c = DclSrv f32 %ep 0 3 1 7
    %o = DclOutput f32x4 %ep 0 0
    %in = DclInput u32 %ep 0 0 1
    %coord = Constant u32x2 1 0
    %sample = Constant u32 1
    %zero = Constant u32 0
  )", R"(
    %da = DescriptorLoad void %a null
    %db = DescriptorLoad void %b null
    %dc = DescriptorLoad void %c null
    %i = InputLoad u32 %in null
    %p = IEq bool %i %zero
    %d = Select void %p %da %db
    %t = ImageLoad f32x4 %d null null %coord %sample null
    %u = ImageLoad f32x4 %dc null null %coord %sample null
    %s = FAdd f32x4 %t %u
    OutputStore void %o null %s
  )");
  // False says that some images stayed multisampled. %c is converted all the same, so a false
  // result does not mean an unchanged program.
  EXPECT_FALSE(IoPass(program.builder).demoteMultisampledSrvs());
  EXPECT_EQ(7u, program.builder.getOp(program["a"]).getOperand(4).getValue());
  EXPECT_EQ(7u, program.builder.getOp(program["b"]).getOperand(4).getValue());
  EXPECT_EQ(5u, program.builder.getOp(program["c"]).getOperand(4).getValue());
  // Operand 4 of an image load is the sample index. It stays on the image that keeps its samples
  // and is cleared on the converted one.
  EXPECT_EQ(program["sample"], program.builder.getOp(program["t"]).getOperandDef(4));
  EXPECT_FALSE(program.builder.getOp(program["u"]).getOperandDef(4));
}

TEST(IrkitIoSpecConstants, TwoIdsMakeAStructureNamedSpecData) {
  IrProgram program = parseStage(2, R"(
    %s0 = DclSpecConstant f32 %ep 0 1.5
    %s2 = DclSpecConstant u32x2 %ep 2 7 9
    DebugName void %s2 "pair"
    %o = DclOutput f32 %ep 0 0
    %p = DclOutput u32x2 %ep 1 0
  )", R"(
    %twice = FAdd f32 %s0 %s0
    OutputStore void %o null %twice
    OutputStore void %p null %s2
  )");
  // While the constants are still declared, a run without buffers uses their defaults, which gives
  // the values to reproduce later. 1.5 + 1.5 is 3.0, or 0x40400000.
  ComponentValues before = irkit::test::outputsByComponent(program.builder,
    irkit::test::runShader(program.builder, { }));
  EXPECT_EQ((ComponentValues { { { 0, 0 }, 0x40400000 }, { { 1, 0 }, 7 }, { { 1, 1 }, 9 } }), before);

  // The result has three states: no value means refused, a null definition means there was nothing
  // to lower, and otherwise it is the new buffer. 7 and 0 end up as binding operands of the
  // buffer, and 20 is the number of dwords the host supplies.
  std::optional<SsaDef> lowered = IoPass(program.builder).lowerSpecConstants(7, 0, 20);
  ASSERT_TRUE(lowered && *lowered);
  SsaDef buffer = *lowered;
  // The id serves as the member index: id 0 is the f32, the unused id 1 is filled with a u32, and
  // id 2 is the vector. An instruction that uses a constant twice shares one load, as FAdd does
  // with %18. The debug name of %s2 moves to member 2, because the constant itself is gone.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %7 2
    %5 = DclOutput f32 %1 0 0
    %6 = DclOutput u32x2 %1 1 0
    %14 = DclCbv {f32,u32,u32x2} %1 7 0 1
    %15 = DebugName void %14 7022344665330708595
    %16 = Constant u32 0
    %19 = DebugMemberName void %14 2 1919508848
    %21 = Constant u32 2
    %7 = Function void
    %8 = Label void 0
    %17 = DescriptorLoad cbv %14 %16
    %18 = BufferLoad f32 %17 %16 4
    %9 = FAdd f32 %18 %18
    %10 = OutputStore void %5 null %9
    %20 = DescriptorLoad cbv %14 %16
    %22 = BufferLoad u32x2 %20 %21 4
    %11 = OutputStore void %6 null %22
    %12 = Return void
    %13 = FunctionEnd void
  )"), printProgram(program.builder));

  // The buffer holds the defaults at the offsets lowering gives them.
  const Type& type = program.builder.getOp(buffer).getType();
  // Asking the type for its offsets keeps the test independent of how the members are aligned.
  // Member 1 is filler and stays zero.
  irkit::test::interp::Memory data = irkit::test::interp::Memory::zeroed(type.byteSize());
  data.writeU32(type.byteOffset(0), 0x3fc00000);
  data.writeU32(type.byteOffset(2), 7);
  data.writeU32(type.byteOffset(2) + 4, 9);
  irkit::test::interp::Environment environment;
  // The key has to repeat the buffer's opcode and its binding operands 7 and 0, or the shader
  // would not find the data.
  environment.buffers[{ OpCode::DclCbv, 7, 0, 0 }] = data;
  EXPECT_EQ(before, irkit::test::outputsByComponent(program.builder,
    irkit::test::runShader(program.builder, environment)));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

TEST(IrkitIoSpecConstants, OneIdIsAPlainBuffer) {
  IrProgram program = parseStage(1, R"(
    %s0 = DclSpecConstant f32 %ep 0 1.5
    DebugName void %s0 "scale"
    %o = DclOutput f32 %ep 0 0
  )", R"(
    %twice = FMul f32 %s0 %s0
    OutputStore void %o null %twice
  )");
  std::optional<SsaDef> lowered = IoPass(program.builder).lowerSpecConstants(7, 0, 20);
  ASSERT_TRUE(lowered && *lowered);
  // A lone constant at id 0 needs no structure: the buffer has the constant's own type, the load
  // has a null address, and the constant's debug name goes to the buffer itself.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %5 1
    %4 = DclOutput f32 %1 0 0
    %11 = DclCbv f32 %1 7 0 1
    %12 = DebugName void %11 435610018675
    %13 = Constant u32 0
    %5 = Function void
    %6 = Label void 0
    %14 = DescriptorLoad cbv %11 %13
    %15 = BufferLoad f32 %14 null 4
    %7 = FMul f32 %15 %15
    %8 = OutputStore void %4 null %7
    %9 = Return void
    %10 = FunctionEnd void
  )"), printProgram(program.builder));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

TEST(IrkitIoSpecConstants, GapsAreFilledAndLargeIdsRefused) {
  // A single constant, but at id 3: it still needs a structure, with three u32 members in front so
  // that the member index equals the id.
  IrProgram gap = parseStage(2, R"(
    %s3 = DclSpecConstant i32 %ep 3 5
    %o = DclOutput i32 %ep 0 0
  )", "OutputStore void %o null %s3\n");
  std::optional<SsaDef> lowered = IoPass(gap.builder).lowerSpecConstants(7, 0, 20);
  ASSERT_TRUE(lowered && *lowered);
  SsaDef buffer = *lowered;
  std::ostringstream type;
  type << gap.builder.getOp(buffer).getType();
  EXPECT_EQ("{u32,u32,u32,i32}", type.str());

  IrProgram none = parseStage(2, "%o = DclOutput i32 %ep 0 0\n", "");
  std::string before = printProgram(none.builder);
  lowered = IoPass(none.builder).lowerSpecConstants(7, 0, 20);
  // Having nothing to lower counts as success, so the value is present but null.
  ASSERT_TRUE(lowered.has_value());
  EXPECT_FALSE(*lowered);
  EXPECT_EQ(before, printProgram(none.builder));

  // Ids past the host's dwords leave the program as it was.
  IrProgram large = parseStage(2, R"(
    %s0 = DclSpecConstant i32 %ep 0 5
    %s32 = DclSpecConstant i32 %ep 32 5
    %o = DclOutput i32 %ep 0 0
  )", "%sum = IAdd i32 %s0 %s32\nOutputStore void %o null %sum\n");
  before = printProgram(large.builder);
  // %s0 alone would fit, yet it must stay as well. The ids have to be checked before the first
  // constant is replaced.
  EXPECT_FALSE(IoPass(large.builder).lowerSpecConstants(7, 0, 20).has_value());
  EXPECT_EQ(before, printProgram(large.builder));
}

// The host supplies one dword for each of its 20 ids: what lies beyond them
// is refused, and told apart from a program with no constants at all.
TEST(IrkitIoSpecConstants, IdsAndBytesBeyondTheHostsDwordsAreRefused) {
  struct Case {
    const char* declaration;
    bool lowered;
  };
  // The limit applies to the dwords a constant covers: a u32x4 at id 16 takes 16 to 19 and fits,
  // while at id 17 it reaches 20 and does not. 4294967299 is 2^32 + 3, which would pass as id 3 if
  // it were cut to 32 bits.
  const Case cases[] = {
    { "%s = DclSpecConstant u32 %ep 19 5\n%o = DclOutput u32 %ep 0 0", true },
    { "%s = DclSpecConstant u32 %ep 20 5\n%o = DclOutput u32 %ep 0 0", false },
    { "%s = DclSpecConstant u32 %ep 31 5\n%o = DclOutput u32 %ep 0 0", false },
    { "%s = DclSpecConstant u32 %ep 4294967299 5\n%o = DclOutput u32 %ep 0 0", false },
    { "%s = DclSpecConstant u32x4 %ep 16 5 6 7 8\n%o = DclOutput u32x4 %ep 0 0", true },
    { "%s = DclSpecConstant u32x4 %ep 17 5 6 7 8\n%o = DclOutput u32x4 %ep 0 0", false },
  };
  for (const Case& c : cases) {
    IrProgram program = parseStage(2, c.declaration, "OutputStore void %o null %s\n");
    std::string before = printProgram(program.builder);
    std::optional<SsaDef> lowered = IoPass(program.builder).lowerSpecConstants(7, 0, 20);
    EXPECT_EQ(c.lowered, lowered.has_value()) << c.declaration;
    if (c.lowered) {
      EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder)) << c.declaration;
    } else {
      EXPECT_EQ(before, printProgram(program.builder)) << c.declaration;
    }
  }
}

TEST(IrkitIoBuiltInToCbv, ReadsBecomeBufferLoads) {
  IrProgram program = parseStage(1, R"(
    %front = DclInputBuiltIn bool %ep 19 1
    DebugName void %front "front"
    %pos = DclInputBuiltIn f32x4 %ep 0 0
    %o = DclOutput u32 %ep 0 0
    %f = DclOutput f32 %ep 1 0
    %c2 = Constant u32 2
    %one = Constant u32 1
    %zero = Constant u32 0
  )", R"(
    %a = InputLoad bool %front null
    %b = InputLoad bool %front null
    %ab = BAnd bool %a %b
    %r = Select u32 %ab %one %zero
    OutputStore void %o null %r
    %z = InputLoad f32 %pos %c2
    OutputStore void %f null %z
  )");
  IoPass pass(program.builder);
  // The bool input becomes a u32 buffer whose loads are compared with zero. The position keeps its
  // type f32x4, and its load is still addressed by component.
  pass.lowerBuiltInInputToCbv(BuiltIn::IsFrontFace, 5, 1);
  pass.lowerBuiltInInputToCbv(BuiltIn::Position, 5, 2);
  std::string before = printProgram(program.builder);
  // The shader does not declare this built-in, so the call must not leave an unused buffer behind.
  pass.lowerBuiltInInputToCbv(BuiltIn::SampleId, 5, 3);
  EXPECT_EQ(before, printProgram(program.builder));
  // Ids of removed instructions are handed out again: %2 was the front face input and now names
  // the buffer of the position. %a and %b are not merged; each gets its own descriptor load,
  // buffer load and comparison.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %10 1
    %5 = DclOutput u32 %1 0 0
    %6 = DclOutput f32 %1 1 0
    %7 = Constant u32 2
    %8 = Constant u32 1
    %9 = Constant u32 0
    %21 = DclCbv u32 %1 5 1 1
    %22 = DebugName void %21 500069003878
    %2 = DclCbv f32x4 %1 5 2 1
    %10 = Function void
    %11 = Label void 0
    %23 = DescriptorLoad cbv %21 %9
    %24 = BufferLoad u32 %23 null 4
    %25 = INe bool %24 %9
    %12 = DescriptorLoad cbv %21 %9
    %26 = BufferLoad u32 %12 null 4
    %27 = INe bool %26 %9
    %14 = BAnd bool %25 %27
    %15 = Select u32 %14 %8 %9
    %16 = OutputStore void %5 null %15
    %3 = DescriptorLoad cbv %2 %9
    %13 = BufferLoad f32 %3 %7 4
    %18 = OutputStore void %6 null %13
    %19 = Return void
    %20 = FunctionEnd void
  )"), printProgram(program.builder));

  irkit::test::interp::Environment environment;
  environment.buffers[{ OpCode::DclCbv, 5, 1, 0 }] = irkit::test::interp::Memory::zeroed(4);
  // A nonzero value other than 1 has to read as true as well.
  environment.buffers[{ OpCode::DclCbv, 5, 1, 0 }].writeU32(0, 2);
  environment.buffers[{ OpCode::DclCbv, 5, 2, 0 }] = irkit::test::interp::Memory::zeroed(16);
  // Component 2 of the position lies at byte 8, and the bits written there are 3.0.
  environment.buffers[{ OpCode::DclCbv, 5, 2, 0 }].writeU32(8, 0x40400000);
  EXPECT_EQ((ComponentValues { { { 0, 0 }, 1 }, { { 1, 0 }, 0x40400000 } }),
    irkit::test::outputsByComponent(program.builder, irkit::test::runShader(program.builder, environment)));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

}

}
