/*
 * Checks a pass that moves buffers between raw, structured and typed form. Golden cases parse a
 * text program, run the pass with the case's options and compare the IR it leaves, while separate
 * tests look at its warnings and at the ops and flags of a sparse-feedback load. The value cases
 * keep one copy of a program as it was, convert and lower a second, and compare the two on random
 * inputs, which covers the address arithmetic by its effect rather than by its shape. The warning
 * test borrows its input from the golden table by index.
 */
#include <gtest/gtest.h>


#include "irkit/ir/validator.h"
#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/buffer_kind_pass.h"
#include "irkit/passes/pass_test.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

// The table fills this with designated initializers, which must keep the order of these fields.
// The strings are literals, so the copies GoogleTest makes of a case still point at valid text.
struct BufferKindCase {
  const char* name;
  BufferKindPass::Options options;
  const char* input;
  const char* golden;

  // GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
  // as a dump of the struct's bytes.
  friend void PrintTo(const BufferKindCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitBufferKindPass : public testing::TestWithParam<BufferKindCase> { };

TEST_P(IrkitBufferKindPass, LeavesTheGolden) {
  const BufferKindCase& c = GetParam();
  IrProgram program = irkit::test::parseIr(c.input);
  irkit::test::RecordingLogger logger;
  // The pass edits the program in place, so the golden describes the same builder that was parsed.
  // The lambda drops what runPass gives back and returns std::nullopt, so no progress flag takes
  // part in the comparison.
  irkit::test::expectPassResult(program, [&c] (Builder& builder) -> std::optional<bool> {
    BufferKindPass::runPass(builder, c.options);
    return std::nullopt;
  }, c.golden);
}

// The 12-byte element of StructuredQuerySize is converted even with alignment 16. Cases built on
// the 16-byte {f32x3,u32} use EveryStructuredToTyped below instead, because here the alignment
// decides which structured buffers may stay.
constexpr BufferKindPass::Options AllToTyped = {
  .rawToTyped = true, .structuredToTyped = true, .sparseFeedbackToTyped = true, .structureAlignment = 16 };

// Alignment 0: no structured element size qualifies to stay.
constexpr BufferKindPass::Options EveryStructuredToTyped = {
  .rawToTyped = true, .structuredToTyped = true, .sparseFeedbackToTyped = true, .structureAlignment = 0 };

// The position of a case matters: the warning test below takes entry 4, UnconvertibleElementsStay,
// so new cases belong after it. In the goldens a rewritten op keeps its number and new ops take
// the next free ones: in StructuredQuerySize the query moves to %10 and %7 becomes the division,
// so the debug name still names the final value. Adds of constant 0 are the offset of a vector's
// first component and are expected as they stand. In RunTimeComponentIndex, i = 2 and j = 1 give
// texel 2 * 4 + 1 + 1 + 0 = 10.
const BufferKindCase BufferKindCases[] = {
  // A 12-byte element is three texels: the size query is divided by 3.
  { .name = "StructuredQuerySize", .options = AllToTyped, .input = R"(
      %ep = EntryPoint void %main 32
      %buf = DclSrv f32x3[] %ep 0 0 1 1
      DebugName void %q "q"
      %main = Function void
      %entry = Label void 0
      %d = DescriptorLoad void %buf null
      %q = BufferQuerySize u32 %d
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %4 32
      %2 = DclSrv u32 %1 0 0 1 0
      %3 = DebugName void %7 113
      %11 = Constant u32 3
      %4 = Function void
      %5 = Label void 0
      %6 = DescriptorLoad void %2 null
      %10 = BufferQuerySize u32 %6
      %7 = UDiv u32 %10 %11
      %8 = Return void
      %9 = FunctionEnd void
    )" },

  // f32 at (i, 1) of {f32x3, u32}[]: index i*4+3, one texel load, its x
  // read as f32.
  { .name = "ScalarLoadOfStructMember", .options = EveryStructuredToTyped, .input = R"(
      %ep = EntryPoint void %main 32
      %buf = DclSrv {f32x3,u32}[] %ep 0 0 1 1
      %pi = DclPushData u32 %ep 0 1
      %c1 = Constant u32 1
      DebugName void %l "l"
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a = CompositeConstruct u32x2 %i %c1
      %d = DescriptorLoad void %buf null
      %l = BufferLoad f32 %d %a 4
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %6 32
      %2 = DclSrv u32 %1 0 0 1 0
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 1
      %5 = DebugName void %22 108
      %14 = Constant u32 4
      %16 = Constant u32 3
      %18 = Constant u32 0
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad u32 %3 null
      %9 = CompositeConstruct u32x2 %8 %4
      %10 = DescriptorLoad void %2 null
      %15 = IMul u32 %8 %14
      %17 = IAdd u32 %15 %16
      %19 = IAdd u32 %17 %18
      %20 = BufferLoad u32x4 %10 %19 0
      %21 = CompositeExtract u32 %20 %18
      %22 = ConsumeAs f32 %21
      %12 = Return void
      %13 = FunctionEnd void
    )" },

  // A raw UAV gains FixedFormat and keeps its other flags; the vector store
  // writes one texel per component, the atomic gets the dword index.
  { .name = "RawUavStoreAndAtomic", .options = AllToTyped, .input = R"(
      %ep = EntryPoint void %main 32
      %buf = DclUav u32[] %ep 0 0 1 2 3
      %pi = DclPushData u32 %ep 0 1
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %d = DescriptorLoad void %buf null
      %v = CompositeConstruct u32x2 %i %one
      BufferStore void %d %i %v 4
      %old = BufferAtomic u32 %d %i %one 0
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 32
      %2 = DclUav u32 %1 0 0 1 0 19
      %3 = DclPushData u32 %1 0 1
      %4 = Constant u32 1
      %14 = Constant u32 0
      %5 = Function void
      %6 = Label void 0
      %7 = PushDataLoad u32 %3 null
      %8 = DescriptorLoad void %2 null
      %9 = CompositeConstruct u32x2 %7 %4
      %15 = IAdd u32 %7 %14
      %16 = ConsumeAs u32 %7
      %17 = CompositeConstruct u32x4 %16 %14 %14 %14
      %18 = BufferStore void %8 %15 %17 0
      %19 = IAdd u32 %7 %4
      %20 = ConsumeAs u32 %4
      %21 = CompositeConstruct u32x4 %20 %14 %14 %14
      %22 = BufferStore void %8 %19 %21 0
      %11 = BufferAtomic u32 %8 %7 %4 0
      %12 = Return void
      %13 = FunctionEnd void
    )" },

  // A run-time vector component index adds to the member's dword offset.
  { .name = "RunTimeComponentIndex", .options = EveryStructuredToTyped, .input = R"(
      %ep = EntryPoint void %main 32
      %buf = DclSrv {u32,f32x3}[] %ep 0 0 1 1
      %pi = DclPushData u32x2 %ep 0 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      DebugName void %l "l"
      %main = Function void
      %entry = Label void 0
      %p = PushDataLoad u32x2 %pi null
      %i = CompositeExtract u32 %p %c0
      %j = CompositeExtract u32 %p %c1
      %a = CompositeConstruct u32x3 %i %c1 %j
      %d = DescriptorLoad void %buf null
      %l = BufferLoad f32 %d %a 4
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %7 32
      %2 = DclSrv u32 %1 0 0 1 0
      %3 = DclPushData u32x2 %1 0 1
      %4 = Constant u32 0
      %5 = Constant u32 1
      %6 = DebugName void %24 108
      %17 = Constant u32 4
      %7 = Function void
      %8 = Label void 0
      %9 = PushDataLoad u32x2 %3 null
      %10 = CompositeExtract u32 %9 %4
      %11 = CompositeExtract u32 %9 %5
      %12 = CompositeConstruct u32x3 %10 %5 %11
      %13 = DescriptorLoad void %2 null
      %18 = IMul u32 %10 %17
      %19 = IAdd u32 %18 %5
      %20 = IAdd u32 %19 %11
      %21 = IAdd u32 %20 %4
      %22 = BufferLoad u32x4 %13 %21 0
      %23 = CompositeExtract u32 %22 %4
      %24 = ConsumeAs f32 %23
      %15 = Return void
      %16 = FunctionEnd void
    )" },

  // f16 members would share a texel, a run-time struct member has no dword
  // offset and a whole struct no component type: the buffers keep their
  // kind.
  { .name = "UnconvertibleElementsStay", .options = EveryStructuredToTyped, .input = R"(
      %ep = EntryPoint void %main 32
      %half = DclSrv {f16,f16,u32}[] %ep 0 0 1 1
      %pick = DclSrv {u32,f32}[] %ep 0 1 1 1
      %whole = DclSrv {u32,f32}[] %ep 0 2 1 1
      %pi = DclPushData u32 %ep 0 1
      DebugName void %l "l"
      DebugName void %q "q"
      DebugName void %e "e"
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %a = CompositeConstruct u32x2 %i %i
      %d = DescriptorLoad void %pick null
      %l = BufferLoad u32 %d %a 4
      %w = DescriptorLoad void %whole null
      %e = BufferLoad {u32,f32} %w %i 4
      %h = DescriptorLoad void %half null
      %q = BufferQuerySize u32 %h
      Return void
      FunctionEnd void
    )", .golden = "" },

  // A lone fixed-format typed UAV turned raw: the vector load reads one
  // element and fills (x, 0, 0, 1) as the one-component format did; the
  // vector store writes component 0.
  { .name = "TypedUavToRaw", .options = { .typedUavToRaw = true }, .input = R"(
      %ep = EntryPoint void %main 32
      %buf = DclUav f32 %ep 0 0 1 0 17
      %pi = DclPushData u32 %ep 0 1
      DebugName void %l "l"
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %d = DescriptorLoad void %buf null
      %l = BufferLoad f32x4 %d %i 16
      BufferStore void %d %i %l 16
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %5 32
      %2 = DclUav f32[] %1 0 0 1 2 1
      %3 = DclPushData u32 %1 0 1
      %4 = DebugName void %9 108
      %14 = Constant f32 0
      %15 = Constant f32 1065353216
      %16 = Constant u32 0
      %5 = Function void
      %6 = Label void 0
      %7 = PushDataLoad u32 %3 null
      %8 = DescriptorLoad void %2 null
      %13 = BufferLoad f32 %8 %7 4
      %9 = CompositeConstruct f32x4 %13 %14 %14 %15
      %17 = CompositeExtract f32 %9 %16
      %10 = BufferStore void %8 %7 %17 4
      %11 = Return void
      %12 = FunctionEnd void
    )" },

  // Only typed, non-write-only UAVs that are read get FixedFormat.
  { .name = "LoadedUavsFixedFormat", .options = { .fixedFormatForLoadedUavs = true }, .input = R"(
      %ep = EntryPoint void %main 32
      %img = DclUav f32x4 %ep 0 0 1 5 0
      %wo = DclUav f32x4 %ep 0 1 1 5 4
      %raw = DclUav u32[] %ep 0 2 1 2 0
      %srv = DclSrv f32x4 %ep 0 3 1 5
      %c0 = Constant u32x2 0 0
      DebugName void %a "a"
      DebugName void %b "b"
      DebugName void %r "r"
      DebugName void %s "s"
      %main = Function void
      %entry = Label void 0
      %di = DescriptorLoad void %img null
      %a = ImageLoad f32x4 %di null null %c0 null null
      %dw = DescriptorLoad void %wo null
      %b = ImageLoad f32x4 %dw null null %c0 null null
      %dr = DescriptorLoad void %raw null
      %r = BufferLoad u32 %dr %c0 4
      %ds = DescriptorLoad void %srv null
      %s = ImageLoad f32x4 %ds null null %c0 null null
      Return void
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %11 32
      %2 = DclUav f32x4 %1 0 0 1 5 16
      %3 = DclUav f32x4 %1 0 1 1 5 4
      %4 = DclUav u32[] %1 0 2 1 2 0
      %5 = DclSrv f32x4 %1 0 3 1 5
      %6 = Constant u32x2 0 0
      %7 = DebugName void %14 97
      %8 = DebugName void %16 98
      %9 = DebugName void %18 114
      %10 = DebugName void %20 115
      %11 = Function void
      %12 = Label void 0
      %13 = DescriptorLoad void %2 null
      %14 = ImageLoad f32x4 %13 null null %6 null null
      %15 = DescriptorLoad void %3 null
      %16 = ImageLoad f32x4 %15 null null %6 null null
      %17 = DescriptorLoad void %4 null
      %18 = BufferLoad u32 %17 %6 4
      %19 = DescriptorLoad void %5 null
      %20 = ImageLoad f32x4 %19 null null %6 null null
      %21 = Return void
      %22 = FunctionEnd void
    )" },

  { .name = "NoOptions", .options = { }, .input = R"(
      %ep = EntryPoint void %main 32
      %raw = DclUav u32[] %ep 0 0 1 2 0
      %st = DclSrv {f32x3,u32}[] %ep 0 0 1 1
      %typed = DclUav f32 %ep 0 1 1 0 16
      %main = Function void
      %entry = Label void 0
      Return void
      FunctionEnd void
    )", .golden = "" },
};

// The case name becomes the end of the test name, as in
// Cases/IrkitBufferKindPass.LeavesTheGolden/NoOptions. It must be unique in the table and free of
// characters such as spaces and dashes, or GoogleTest refuses to register the tests.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitBufferKindPass, testing::ValuesIn(BufferKindCases),
  [] (const testing::TestParamInfo<BufferKindCase>& info) { return std::string(info.param.name); });

// Each buffer that keeps its kind says why, once.
TEST(IrkitBufferKindWarnings, OneWarningPerBufferThatStays) {
  // Index 4 is UnconvertibleElementsStay, the case with three buffers that each fail for a
  // different reason. Inserting a case before it would silently point this test at another
  // program.
  IrProgram program = irkit::test::parseIr(BufferKindCases[4].input);
  // The logger is not handed to the pass, yet it receives the pass's warnings, so it has to be
  // constructed before runPass and stay alive until they are read.
  irkit::test::RecordingLogger logger;
  BufferKindPass::runPass(program.builder, BufferKindCases[4].options);
  // This is an ASSERT because the checks below index the list and would read past its end if a
  // warning were absent.
  ASSERT_EQ(3u, logger.warnings.size());
  // %ep is %1, so %half, %pick and %whole are %2, %3 and %4. The warnings are expected in the
  // order of the declarations, although the code touches %pick first and %half last.
  EXPECT_EQ("BufferKindPass: %2 stays a structured buffer: its element {f16,f16,u32} is not made of 32-bit scalars",
    logger.warnings[0]);
  EXPECT_EQ("BufferKindPass: %3 stays a structured buffer: an access selects a struct member at run time",
    logger.warnings[1]);
  EXPECT_EQ("BufferKindPass: %4 stays a structured buffer: an access moves more than one scalar or vector",
    logger.warnings[2]);
}

// A sparse-feedback f32x2 load: two fetches with their codes; the data come
// through the (1, 0) path, the codes merge with CheckSparseAccess and Select,
// and even a raw buffer without rawToTyped becomes typed for it.
TEST(IrkitBufferKindSparse, FeedbackCodesMerge) {
  // The result type {u32,f32x2} holds the feedback code in member 0 and the data in member 1. The
  // address is a dword index, so an f32x2 at i = 5 covers texels 5 and 6 and needs two fetches.
  IrProgram program = irkit::test::parseIr(R"(
      %ep = EntryPoint void %main 32
      %buf = DclSrv u32[] %ep 0 0 1 2
      %pi = DclPushData u32 %ep 0 1
      DebugName void %l "l"
      %main = Function void
      %entry = Label void 0
      %i = PushDataLoad u32 %pi null
      %d = DescriptorLoad void %buf null
      %l = BufferLoad {u32,f32x2} %d %i 4
      Return void
      FunctionEnd void
    )");
  // The flags are set on a copy of the parsed op, which then goes back under the same def, so the
  // debug name and the lookup by "l" stay valid. NonUniform has no part in the feedback itself; it
  // is there to show that a flag the pass does not act on still reaches the new loads.
  Op load = program.builder.getOp(program["l"]);
  load.setFlags(OpFlag::SparseFeedback | OpFlag::NonUniform);
  program.builder.rewriteOp(program["l"], std::move(load));

  BufferKindPass::runPass(program.builder, { .sparseFeedbackToTyped = true });
  // The mismatch shows the validator's messages, so a malformed result is reported before the more
  // detailed checks below.
  EXPECT_EQ(std::vector<std::string> { }, Validator(program.builder).collectErrors());

  // Each of the first two rows is one fetch: its index, the load, the code, the x component and
  // that component read as f32. The last row joins the two floats, merges the two codes and
  // rebuilds the {u32,f32x2} that users of the load expect.
  EXPECT_EQ("IAdd u32 | BufferLoad {u32,u32x4} | CompositeExtract u32 | CompositeExtract u32 | ConsumeAs f32"
            " | IAdd u32 | BufferLoad {u32,u32x4} | CompositeExtract u32 | CompositeExtract u32 | ConsumeAs f32"
            " | CompositeConstruct f32x2 | CheckSparseAccess bool | Select u32 | CompositeConstruct {u32,f32x2}",
    irkit::test::listOpsAfter(program.builder, program["d"]));

  // The op list above shows types and order but neither flags nor operands, so those are checked
  // here op by op.
  for (const Op& op : program.builder.getCode()) {
    if (op.getOpCode() == OpCode::BufferLoad) {
      // Both fetches must carry both flags: each returns its own feedback code, and each uses the
      // same possibly non-uniform descriptor.
      EXPECT_EQ(OpFlag::SparseFeedback | OpFlag::NonUniform, op.getFlags());
    }
    if (op.getOpCode() == OpCode::Select) {
      const Op& check = program.builder.getOperandOp(op, 0);
      // Operand 2 of the Select is the value taken when the check fails. If the later code fails,
      // it is the result itself; if it passes, the result is the first code, whether that one
      // passes or fails. The merged code therefore passes only when both fetches do. Checking one
      // code and returning the same one on success would lose a failure of the other.
      EXPECT_EQ(op.getOperandDef(2), check.getOperandDef(0)) << "the later code is checked";
    }
    // Extracts of the feedback code use the constant 0 and are skipped here; the remaining ones
    // read data. Comparing defs instead of values relies on the constant 0 having a single def in
    // the program.
    if (op.getOpCode() == OpCode::CompositeExtract && op.getOperandDef(1) != program.builder.makeConstantU32(0u)) {
      const Op& path = program.builder.getOperandOp(op, 1);
      // The path has two steps, member 1 of {u32,u32x4} and then component 0 of that vector, so
      // its constant is a u32x2 of (1, 0).
      EXPECT_EQ(Type(BasicType(ScalarType::U32, 2)), path.getType());
      EXPECT_EQ(1u, path.getOperand(0).getValue());
      EXPECT_EQ(0u, path.getOperand(1).getValue());
    }
  }
}

// A compute shader over one read-write buffer %buf and a raw result buffer
// %out: i and j are element indices within the 16 elements the random
// environments give, k a component index; the code loads at i and stores at
// j so that every load shows in the bytes.
std::string bufferKindShader(const std::string& declaration, const std::string& code) {
  // The declaration must define %buf and comes after %ep, which it names. The code may use %i, %j,
  // %k, %d, %o and the constants but must not define those names again. The mask keeps indices in
  // 0 to 15, so a push value of 35 gives 35 & 15 = 3, and UMin keeps k in 0 to 2, the components
  // of an f32x3. Slot 0 of %out already holds the size query, so the snippets write slots 1 and 2.
  return R"(
      %ep = EntryPoint void %main 32
    )" + declaration + R"(
      %out = DclUav u32[] %ep 0 1 1 2 0
      %pi = DclPushData u32x4 %ep 0 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      %c2 = Constant u32 2
      %c3 = Constant u32 3
      %c15 = Constant u32 15
      %main = Function void
      %entry = Label void 0
      %p = PushDataLoad u32x4 %pi null
      %p0 = CompositeExtract u32 %p %c0
      %p1 = CompositeExtract u32 %p %c1
      %p2 = CompositeExtract u32 %p %c2
      %i = IAnd u32 %p0 %c15
      %j = IAnd u32 %p1 %c15
      %k = UMin u32 %p2 %c2
      %d = DescriptorLoad void %buf null
      %o = DescriptorLoad void %out null
      %q = BufferQuerySize u32 %d
      BufferStore void %o %c0 %q 4
    )" + code + R"(
      Return void
      FunctionEnd void
    )";
}

// The program is an owned std::string, unlike the literals of BufferKindCase, because
// bufferKindShader builds it at run time and a pointer into that temporary would dangle.
struct BufferValuesCase {
  const char* name;
  std::string program;

  // Prints the name alone, so a failure message is not flooded with the whole program text.
  friend void PrintTo(const BufferValuesCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitBufferKindValues : public testing::TestWithParam<BufferValuesCase> { };

// The typed view reads and writes the same bytes: every load gives the same
// values and every store leaves the same buffer, before and after the pass
// and the lowering of the ConsumeAs it leaves.
TEST_P(IrkitBufferKindValues, SameValuesAndBytes) {
  // The program is parsed twice because the pass works in place: the reference must stay in its
  // first form to have something to compare with.
  IrProgram reference = irkit::test::parseIr(GetParam().program);
  IrProgram candidate = irkit::test::parseIr(GetParam().program);
  BufferKindPass::runPass(candidate.builder, EveryStructuredToTyped);
  // This has to follow the buffer pass, which is what introduces the ConsumeAs ops for values that
  // are not u32. Run the other way round, it would leave them in the candidate.
  ConsumeAsLowering::runLowerPass(candidate.builder);
  // Stops here on an invalid candidate, since comparing its values would say nothing useful.
  ASSERT_EQ(std::vector<std::string> { }, Validator(candidate.builder).collectErrors());

  // Without this check the comparison below would also succeed if the pass converted nothing. A
  // raw or structured declaration has an array type such as u32[], a typed one the plain scalar.
  // The lookup by name works after the pass because a rewritten declaration keeps its def.
  for (const char* name : { "buf", "out" })
    EXPECT_EQ(Type(ScalarType::U32), candidate.builder.getOp(candidate[name]).getType()) << name << " is typed";

  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, candidate.builder));
}

// The structured cases are named after their element size in bytes, giving strides of 1, 3, 4 and
// 5 dwords. In Element20, member 2 lies after f32x3 and u32 at dword 4, so i = 3 reads texel 3 * 5
// + 4 = 19; in Element12, component 2 of element 3 is texel 3 * 3 + 2 = 11. Every loaded value
// must end in %buf or %out, or a wrong load would go unnoticed. Floats bound for %out are cast to
// u32 first, because its elements are u32.
const BufferValuesCase BufferValuesCases[] = {
  { "Raw", bufferKindShader("%buf = DclUav u32[] %ep 0 0 1 2 0", R"(
      %a = BufferLoad u32 %d %i 4
      %b = BufferLoad u32x2 %d %k 4
      BufferStore void %d %j %b 4
      BufferStore void %o %c1 %a 4
      %old = BufferAtomic u32 %d %i %a 4
      BufferStore void %o %c2 %old 4
    )") },

  { "Element4", bufferKindShader("%buf = DclUav f32[] %ep 0 0 1 1 0", R"(
      %a = BufferLoad f32 %d %i 4
      BufferStore void %d %j %a 4
    )") },

  { "Element12", bufferKindShader("%buf = DclUav f32x3[] %ep 0 0 1 1 0", R"(
      %ik = CompositeConstruct u32x2 %i %k
      %i2 = CompositeConstruct u32x2 %i %c2
      %jk = CompositeConstruct u32x2 %j %k
      %v = BufferLoad f32x3 %d %i 4
      %x = BufferLoad f32 %d %ik 4
      %z = BufferLoad f32 %d %i2 4
      BufferStore void %d %j %v 4
      BufferStore void %d %jk %z 4
      %xb = Cast u32 %x
      BufferStore void %o %c1 %xb 4
    )") },

  { "Element16", bufferKindShader("%buf = DclUav {f32x3,u32}[] %ep 0 0 1 1 0", R"(
      %i0 = CompositeConstruct u32x2 %i %c0
      %i1 = CompositeConstruct u32x2 %i %c1
      %j0 = CompositeConstruct u32x2 %j %c0
      %j1 = CompositeConstruct u32x2 %j %c1
      %i0k = CompositeConstruct u32x3 %i %c0 %k
      %v = BufferLoad f32x3 %d %i0 4
      %u = BufferLoad u32 %d %i1 4
      %x = BufferLoad f32 %d %i0k 4
      BufferStore void %d %j0 %v 4
      BufferStore void %d %j1 %u 4
      %xb = Cast u32 %x
      BufferStore void %o %c1 %xb 4
      %old = BufferAtomic u32 %d %i1 %u 4
      BufferStore void %o %c2 %old 4
    )") },

  { "Element20", bufferKindShader("%buf = DclUav {f32x3,u32,i32}[] %ep 0 0 1 1 0", R"(
      %i2 = CompositeConstruct u32x2 %i %c2
      %j2 = CompositeConstruct u32x2 %j %c2
      %i01 = CompositeConstruct u32x3 %i %c0 %c1
      %j0k = CompositeConstruct u32x3 %j %c0 %k
      %s = BufferLoad i32 %d %i2 4
      %y = BufferLoad f32 %d %i01 4
      BufferStore void %d %j2 %s 4
      BufferStore void %d %j0k %y 4
    )") },
};

// A test reads as Buffers/IrkitBufferKindValues.SameValuesAndBytes/Element12, which lets a filter
// pick one element size.
INSTANTIATE_TEST_SUITE_P(Buffers, IrkitBufferKindValues, testing::ValuesIn(BufferValuesCases),
  [] (const testing::TestParamInfo<BufferValuesCase>& info) { return std::string(info.param.name); });

}
