/*
 * Checks the interpreter by running small IR programs, written as text or taken from the corpus,
 * and comparing status, return value, buffers or images with known results. Single ops go through
 * a parameterized table, whose rows callFunctionText wraps into a function %f; the other tests
 * cover variables, control flow, resources, calls, atomics and the external hook. Most of them
 * assert Status::Ok first, with the message as output, since the values of a failed run mean
 * nothing.
 */
#include "irkit/interp/interpreter.h"

#include <gtest/gtest.h>

#include "irkit/ir_text.h"
#include "irkit/spirv/spirv_corpus.h"

namespace irkit::test::interp {

namespace {

// One value op on constant operands, returned by a function %f.
struct SemanticsCase {
  // Also becomes the suffix of the test's name, so it must be unique in the table and made of
  // characters that gtest accepts there.
  const char* name;
  // Text placed before the function, such as constants and variable declarations.
  const char* declarations;
  // Body of the function's single starting block. It must define %r, which the wrapper returns.
  const char* code;
  // Type of %r in IR text, used for both the Function and its Return.
  const char* type;
  // Expected scalars of the result; empty for an undefined result.
  std::vector<uint64_t> expected;

  // Lets gtest print the row's name instead of the raw bytes of the struct when a test fails.
  friend void PrintTo(const SemanticsCase& c, std::ostream* os) { *os << c.name; }
};

// Builds a complete function in block form around the code and runs it directly. An EntryPoint in
// the declarations is not what starts it; tests add one because variable declarations refer to it,
// and it may name %f before %f is defined.
RunResult callFunctionText(const std::string& declarations, const std::string& code, const std::string& type) {
  IrProgram program = parseIr(declarations + "\n%f = Function " + type + "\n%entry = Label void 0\n" + code +
    "\nReturn " + type + " %r\nFunctionEnd void\n");
  return call(program.builder, program["f"], { });
}

class InterpreterSemantics : public testing::TestWithParam<SemanticsCase> { };

TEST_P(InterpreterSemantics, GivesTheResultSpirvDefines) {
  const SemanticsCase& c = GetParam();
  RunResult result = callFunctionText(c.declarations, c.code, c.type);
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  // An undefined result is still a run with Status::Ok. What marks it is the cleared defined bit
  // of its scalars, so their bits are not compared.
  if (c.expected.empty()) {
    for (const Scalar& scalar : result.returnValue.scalars)
      EXPECT_FALSE(scalar.defined) << result.returnValue;
    return;
  }
  // The expected value takes its type from the result, so a row lists nothing but scalar bits, in
  // flattened order.
  EXPECT_EQ(Value::fromBits(result.returnValue.type, c.expected), result.returnValue);
}

// Floats are expected as bit patterns, 2.0 being 0x40000000, and negative integers as 64-bit
// casts. Some rows worked out: MaskedSad adds the byte differences 3, 1, 1 and 3 to 10, giving 18.
// SBitExtract takes bits 4 to 7 of 240, which are 1111, hence -1. 1.00048828125 lies halfway
// between two f16 values and goes to the even one, 0x3c00. ConsumeAs turns 1.5, bits 0x3fc00000,
// into its low half, 0. CompositeExtract with indices 1 1 picks member 1, component 1, which is
// 2.0.
INSTANTIATE_TEST_SUITE_P(Table, InterpreterSemantics, testing::Values(
  SemanticsCase { "FNeIsUnordered", "%nan = Constant f32 0x7fc00000\n%one = Constant f32 1.0",
    "%r = FNe bool %nan %one", "bool", { 1 } },
  SemanticsCase { "FEqIsOrdered", "%nan = Constant f32 0x7fc00000",
    "%r = FEq bool %nan %nan", "bool", { 0 } },
  SemanticsCase { "FMinNonNanWins", "%nan = Constant f32 0x7fc00000\n%two = Constant f32 2.0",
    "%r = FMin f32 %nan %two", "f32", { 0x40000000 } },
  SemanticsCase { "FMaxNonNanWinsSecond", "%nan = Constant f32 0x7fc00000\n%two = Constant f32 -2.0",
    "%r = FMax f32 %two %nan", "f32", { 0xc0000000 } },
  SemanticsCase { "FClampOfNanGivesTheLowBound",
    "%nan = Constant f32 0x7fc00000\n%lo = Constant f32 0.25\n%hi = Constant f32 1.0",
    "%r = FClamp f32 %nan %lo %hi", "f32", { 0x3e800000 } },
  SemanticsCase { "IShlByMoreThanTheWidthIsUndefined", "%one = Constant i32 1\n%n = Constant u32 33",
    "%r = IShl i32 %one %n", "i32", { } },
  SemanticsCase { "UShrByTheWidthIsUndefined", "%one = Constant u32 1\n%n = Constant u32 32",
    "%r = UShr u32 %one %n", "u32", { } },
  SemanticsCase { "SShrKeepsTheSign", "%v = Constant i32 -8\n%n = Constant u32 1",
    "%r = SShr i32 %v %n", "i32", { uint64_t(-4) } },
  SemanticsCase { "UBitExtractOfTheWholeWord", "%v = Constant u32 0x89abcdef\n%o = Constant u32 0\n%n = Constant u32 32",
    "%r = UBitExtract u32 %v %o %n", "u32", { 0x89abcdef } },
  SemanticsCase { "SBitExtractSignExtends", "%v = Constant i32 240\n%o = Constant u32 4\n%n = Constant u32 4",
    "%r = SBitExtract i32 %v %o %n", "i32", { uint64_t(-1) } },
  SemanticsCase { "BitExtractBeyondTheWidthIsUndefined", "%v = Constant u32 7\n%o = Constant u32 30\n%n = Constant u32 4",
    "%r = UBitExtract u32 %v %o %n", "u32", { } },
  SemanticsCase { "BitInsert", "%b = Constant u32 0xffffffff\n%i = Constant u32 0\n%o = Constant u32 8\n%n = Constant u32 4",
    "%r = IBitInsert u32 %b %i %o %n", "u32", { 0xfffff0ff } },
  SemanticsCase { "UDivByZeroIsUndefined", "%a = Constant u32 7\n%z = Constant u32 0",
    "%r = UDiv u32 %a %z", "u32", { } },
  SemanticsCase { "UModByZeroIsUndefined", "%a = Constant u32 7\n%z = Constant u32 0",
    "%r = UMod u32 %a %z", "u32", { } },
  SemanticsCase { "ConvertFtoIOfNanIsUndefined", "%nan = Constant f32 0x7fc00000",
    "%r = ConvertFtoI i32 %nan", "i32", { } },
  SemanticsCase { "ConvertFtoIOutOfRangeIsUndefined", "%big = Constant f32 3000000000.0",
    "%r = ConvertFtoI i32 %big", "i32", { } },
  SemanticsCase { "ConvertFtoITruncates", "%v = Constant f32 -1.75",
    "%r = ConvertFtoI i32 %v", "i32", { uint64_t(-1) } },
  SemanticsCase { "ConvertFtoFRoundsToNearestEven", "%v = Constant f32 1.00048828125",
    "%r = ConvertFtoF f16 %v", "f16", { 0x3c00 } },
  SemanticsCase { "FindLsbOfZero", "%z = Constant u32 0",
    "%r = IFindLsb i32 %z", "i32", { uint64_t(-1) } },
  SemanticsCase { "SFindMsbOfMinusOne", "%v = Constant i32 -1",
    "%r = SFindMsb i32 %v", "i32", { uint64_t(-1) } },
  SemanticsCase { "IAddCarry", "%a = Constant u32 0xffffffff\n%b = Constant u32 1",
    "%r = IAddCarry u32x2 %a %b", "u32x2", { 0, 1 } },
  SemanticsCase { "MaskedSad", "%a = Constant u32 0x01020304\n%b = Constant u32 0x04030201\n%c = Constant u32 10",
    "%r = UMSad u32 %a %b %c", "u32", { 18 } },
  SemanticsCase { "SelectPerComponent",
    "%c = Constant boolx2 1 0\n%a = Constant u32x2 1 2\n%b = Constant u32x2 3 4",
    "%r = Select u32x2 %c %a %b", "u32x2", { 1, 4 } },
  SemanticsCase { "CastSplitsAWordIntoHalves", "%w = Constant u32 0x3c004000",
    "%r = Cast f16x2 %w", "f16x2", { 0x4000, 0x3c00 } },
  SemanticsCase { "ConsumeAsOfEqualSizeCasts", "%h = Constant f16 0x3c00",
    "%r = ConsumeAs u16 %h", "u16", { 0x3c00 } },
  SemanticsCase { "ConsumeAsWidensCastsAndNarrows", "%v = Constant f32 1.5",
    "%r = ConsumeAs u16 %v", "u16", { 0 } },
  SemanticsCase { "PackHalves", "%v = Constant f32x2 1.0 2.0",
    "%r = ConvertF32toPackedF16 u32 %v", "u32", { 0x40003c00 } },
  SemanticsCase { "LegacyProductOfZeroAndInfinity", "%z = Constant f32 0.0\n%inf = Constant f32 0x7f800000",
    "%r = FMulLegacy f32 %z %inf", "f32", { 0 } },
  SemanticsCase { "UndefPropagates", "%u = Undef u32\n%one = Constant u32 1",
    "%r = IAdd u32 %u %one", "u32", { } },
  SemanticsCase { "CompositeExtractOfAStruct",
    "%s = Constant {u32,f32x2} 5 1.0 2.0\n%i = Constant u32x2 1 1",
    "%r = CompositeExtract f32 %s %i", "f32", { 0x40000000 } }
), [](const testing::TestParamInfo<SemanticsCase>& info) { return std::string(info.param.name); });

// Nothing stores to %t, so the load reads storage created by that very access. The run itself must
// succeed; just the scalar is undefined.
TEST(Interpreter, UnwrittenTemporaryReadsUndefined) {
  RunResult result = callFunctionText("%ep = EntryPoint void %f 32\n%t = DclTmp u32 %ep", "%r = TmpLoad u32 %t", "u32");
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  EXPECT_FALSE(result.returnValue.scalars.at(0).defined);
}

// Index 1 is written and read back as 5, while index 9 lies outside the four elements. Putting
// both loads into one vector also shows that definedness is kept per scalar: component 0 stays
// defined beside an undefined component 1.
TEST(Interpreter, OutOfRangeScratchReadIsUndefined) {
  RunResult result = callFunctionText(
    "%ep = EntryPoint void %f 32\n%s = DclScratch u32[4] %ep\n%c1 = Constant u32 1\n%c9 = Constant u32 9\n%v = Constant u32 5",
    "ScratchStore void %s %c1 %v\n%a = ScratchLoad u32 %s %c1\n%b = ScratchLoad u32 %s %c9\n"
    "%r = CompositeConstruct u32x2 %a %b", "u32x2");
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  EXPECT_EQ(5u, asU32(result.returnValue, 0));
  EXPECT_FALSE(result.returnValue.scalars.at(1).defined);
}

// Runs the corpus loop with its limit in push data and one 4-byte buffer for the result. The
// budget is a parameter so that the same program can serve both a run that finishes and one that
// is cut off.
RunResult runLoopWithPhis(uint32_t limit, uint64_t budget) {
  IrProgram program = parseCorpusProgram(LoopWithPhis);
  Environment environment;
  // Push data is raw bytes, so the limit is split with the low byte first: 10 becomes 0a 00 00 00.
  environment.pushData = { uint8_t(limit), uint8_t(limit >> 8), uint8_t(limit >> 16), uint8_t(limit >> 24) };
  // The slot must match the kind, space and register of the program's declaration, or the lookup
  // finds no buffer.
  environment.buffers[ResourceSlot { .kind = ir::OpCode::DclUav, .space = 0, .index = 0, .element = 0 }] = Memory::zeroed(4);
  environment.stepBudget = budget;
  return run(program.builder, environment);
}

TEST(Interpreter, LoopWithPhisSumsItsTerms) {
  RunResult result = runLoopWithPhis(10, 1u << 20);
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  // The sum is read from the result, because the run works on its own copy of the environment.
  // There is a single buffer, so the first entry is the right one.
  EXPECT_EQ(70u, result.buffers.begin()->second.readU32(0));
}

// The limit is far too high to reach within 1000 steps. The count ends at 1001 because the op that
// exceeds the budget is counted before it is refused.
TEST(Interpreter, StepBudgetEndsALongLoop) {
  RunResult result = runLoopWithPhis(0xffffffffu, 1000);
  EXPECT_EQ(Status::StepLimit, result.status);
  EXPECT_EQ(1001u, result.steps);
}

TEST(Interpreter, ComputeClearImageWritesInsideTheExtentOnly) {
  IrProgram program = parseCorpusProgram(ComputeClearImage);
  Environment environment;
  environment.pushData.resize(24);
  // A Memory serves as a convenient writer of little-endian words; its bytes then become the push
  // data.
  Memory push = Memory::zeroed(24);
  // Fills bytes 0 to 15 with the floats 0.25, 0.5, 0.75 and 1.0, the color to clear to.
  for (uint32_t i = 0; i < 4; i++)
    push.writeU32(4 * i, std::bit_cast<uint32_t>(0.25f * float(i + 1)));
  // The two words after the color give an extent of 2 by 2, smaller than the 4 by 4 image, so that
  // some texels must stay untouched.
  push.writeU32(16, 2);
  push.writeU32(20, 2);
  environment.pushData = push.bytes;
  ResourceSlot slot { .kind = ir::OpCode::DclUav, .space = 0, .index = 0, .element = 0 };
  environment.images[slot] = Image::filled(4, 4, 1, ir::BasicType(ir::ScalarType::F32, 4));

  // Thread (1, 1) lies inside the extent and thread (3, 3) outside. Both runs start from the same
  // zeroed image, since run leaves the caller's environment unchanged.
  for (uint32_t id : { 1u, 3u }) {
    environment.inputs[IoSlot::of(ir::BuiltIn::GlobalThreadId)] = Value::fromBits(ir::BasicType(ir::ScalarType::U32, 3), { id, id, 0 });
    RunResult result = run(program.builder, environment);
    ASSERT_EQ(Status::Ok, result.status) << result.message;
    // Texels are stored row by row, so column id of row id in an image 4 wide is id * 4 + id: 5
    // for the first thread and 15 for the second.
    const Value& texel = result.images.at(slot).texels[id * 4 + id];
    // Component 1 tells the cases apart: 0.5 from the clear color where the thread wrote, 0 from
    // the initial fill where it did not.
    EXPECT_EQ(id == 1 ? 0.5f : 0.0f, asF32(texel, 1));
  }
}

TEST(Interpreter, MalformedProgramsGiveAStatus) {
  // The branch goes to a constant, which enterBlock rejects. The IAdd is never reached; it is
  // there because the wrapper's Return needs a %r.
  RunResult notALabel = callFunctionText("%c = Constant u32 1", "Branch void %c\n%r = IAdd u32 %c %c", "u32");
  EXPECT_EQ(Status::Malformed, notALabel.status);

  // This function has a block but no Return, so control runs into FunctionEnd. In a scoped body,
  // without the Label, the same end would be accepted.
  IrProgram empty = parseIr("%f = Function void\n%entry = Label void 0\nFunctionEnd void\n");
  RunResult fallsOff = call(empty.builder, empty["f"], { });
  EXPECT_EQ(Status::Malformed, fallsOff.status);

  // Both targets are the same block, so the condition could not change the path. The run must end
  // all the same, as the condition is checked before a target is chosen.
  RunResult undefinedBranch = callFunctionText("%u = Undef bool\n%c = Constant u32 1",
    "BranchConditional void %u %a %a\n%a = Label void 0\n%r = IAdd u32 %c %c", "u32");
  EXPECT_EQ(Status::UndefinedControl, undefinedBranch.status);
}

// Buffers of registers 3 and 4 hold 3 and 4; a declaration of the given
// register and size reads word 0 through a load of the given index.
TEST(Interpreter, DescriptorsReadTheRegisterTheyName) {
  // One declaration and load to try: the first register, the number of descriptors and the index
  // operand as text, either a constant or null for none.
  struct ReadCase {
    uint32_t reg;
    uint32_t count;
    const char* index;
    Status status;
    uint32_t value;
  };
  // In the second row, register 3 plus element 1 matches the buffer bound at register 4, element
  // 0, so the load gives 4. In the fourth row 2 + 1 leads to the buffer at 3. A null index is
  // accepted for a count of 1, but for counts of 2 and 0 the run must end as Malformed.
  const ReadCase cases[] = {
    { 3, 1, "null", Status::Ok, 3 },
    { 3, 2, "%c1", Status::Ok, 4 },
    // Element 1 of an array at register 3 is register 4.
    { 2, 2, "%c1", Status::Ok, 3 },
    { 3, 2, "null", Status::Malformed, 0 },
    { 3, 0, "null", Status::Malformed, 0 },
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reg << " " << c.count << " " << c.index);
    IrProgram program = parseIr("%ep = EntryPoint void %f 32\n%c0 = Constant u32 0\n%c1 = Constant u32 1\n"
      "%b = DclUav u32[] %ep 0 " + std::to_string(c.reg) + " " + std::to_string(c.count) + " 2 0\n"
      "%f = Function u32\n%entry = Label void 0\n%d = DescriptorLoad void %b " + c.index + "\n"
      "%r = BufferLoad u32 %d %c0 4\nReturn u32 %r\nFunctionEnd void\n");
    Environment environment;
    // Each buffer holds its own register number, so the loaded value tells which of them was read.
    for (uint32_t reg : { 3u, 4u }) {
      Memory memory = Memory::zeroed(4);
      memory.writeU32(0, reg);
      environment.buffers[ResourceSlot { .kind = ir::OpCode::DclUav, .space = 0, .index = reg, .element = 0 }] = memory;
    }
    RunResult result = call(program.builder, program["f"], { }, environment);
    ASSERT_EQ(c.status, result.status) << result.message;
    // Malformed has many causes, so the failing rows also check the message; otherwise an
    // unrelated error in the program text could pass for the expected one.
    if (c.status == Status::Ok)
      EXPECT_EQ(c.value, asU32(result.returnValue));
    else
      EXPECT_NE(std::string::npos, result.message.find("undefined descriptor element")) << result.message;
  }
}

// %two holds 20, so the call through %f returns 21. Calling %inc directly with 6 gives 7, which
// shows that arguments from outside and from a FunctionCall reach ParamLoad the same way.
TEST(Interpreter, FunctionCallsPassArgumentsAndReturnValues) {
  IrProgram program = parseIr(R"(
    %p = DclParam u32
    %one = Constant u32 1
    %two = Constant u32 20
    %inc = Function u32 %p
    %ie = Label void 0
    %x = ParamLoad u32 %inc %p
    %y = IAdd u32 %x %one
    Return u32 %y
    FunctionEnd void
    %f = Function u32
    %fe = Label void 0
    %r = FunctionCall u32 %inc %two
    Return u32 %r
    FunctionEnd void
  )");
  RunResult result = call(program.builder, program["f"], { });
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  EXPECT_EQ(21u, asU32(result.returnValue));
  EXPECT_EQ(7u, asU32(call(program.builder, program["inc"], { makeU32(6) }).returnValue));
}

// The cases store different values in %t and meet in %merge, which loads it without a phi. So the
// test needs both the right case and a temporary that survives the change of block.
TEST(Interpreter, SwitchesPickTheirCaseAndTemporariesKeepWhatWasStored) {
  const char* declarations = R"(
    %ep = EntryPoint void %f 32
    %p = DclParam u32
    %t = DclTmp u32 %ep
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %ten = Constant u32 10
    %twenty = Constant u32 20
    %thirty = Constant u32 30
  )";
  IrProgram program = parseIr(std::string(declarations) + R"(
    %f = Function u32 %p
    %entry = Label void %merge 1
    %v = ParamLoad u32 %f %p
    Switch void %v %other %c1 %one %c2 %two
    %one = Label void 0
    TmpStore void %t %ten
    Branch void %merge
    %two = Label void 0
    TmpStore void %t %twenty
    Branch void %merge
    %other = Label void 0
    TmpStore void %t %thirty
    Branch void %merge
    %merge = Label void 0
    %r = TmpLoad u32 %t
    Return u32 %r
    FunctionEnd void
  )");
  // 1 and 2 match a case, and 7 matches none and takes the default, storing 30. Each call starts
  // with a new Machine, so nothing stored for one selector remains for the next.
  for (auto [selector, expected] : { std::pair(1u, 10u), std::pair(2u, 20u), std::pair(7u, 30u) }) {
    RunResult result = call(program.builder, program["f"], { makeU32(selector) });
    ASSERT_EQ(Status::Ok, result.status) << result.message;
    EXPECT_EQ(expected, asU32(result.returnValue)) << selector;
  }
}

// Element 1 holds 5 and the atomic adds 5 to it: the op itself returns the 5 from before, and the
// load after it sees 10.
TEST(Interpreter, AtomicsReturnTheOldValue) {
  RunResult result = callFunctionText(
    "%ep = EntryPoint void %f 32\n%lds = DclLds u32[2] %ep\n%c1 = Constant u32 1\n%five = Constant u32 5",
    "LdsStore void %lds %c1 %five\n%old = LdsAtomic u32 %lds %c1 %five 4\n%now = LdsLoad u32 %lds %c1\n"
    "%r = CompositeConstruct u32x2 %old %now", "u32x2");
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  EXPECT_EQ(makeU32x2(5, 10), result.returnValue);
}

// Memory read as a signed type compares all of its bits, no more.
TEST(Interpreter, SignedAtomicsCompareThirtyTwoBits) {
  struct Case {
    // A line of IR text that must define %old from element 1 of %lds, which holds -5 at that
    // point.
    const char* atomic;
    // The word expected in memory after the atomic, as unsigned bits.
    uint32_t now;
  };
  // The first atomic gets the pair -5 and 7: the stored -5 equals the first component, so 7
  // replaces it. The second gets -1 and must leave -5, which is 0xfffffffb.
  for (const Case& c : {
      Case { .atomic = "%old = LdsAtomic i32 %lds %c1 %pair 3", .now = 7u },
      Case { .atomic = "%old = LdsAtomic i32 %lds %c1 %minusOne 8", .now = 0xfffffffbu } }) {
    // Old and new value are cast to u32 so that both fit into one u32x2 and compare as plain bits.
    // The old value must be 0xfffffffb in either case.
    RunResult result = callFunctionText(
      "%ep = EntryPoint void %f 32\n%lds = DclLds i32[2] %ep\n%c1 = Constant u32 1\n%minusFive = Constant i32 -5\n"
      "%minusOne = Constant i32 -1\n%pair = Constant i32x2 -5 7",
      std::string("LdsStore void %lds %c1 %minusFive\n") + c.atomic + "\n%now = LdsLoad i32 %lds %c1\n"
      "%oldu = Cast u32 %old\n%nowu = Cast u32 %now\n%r = CompositeConstruct u32x2 %oldu %nowu", "u32x2");
    ASSERT_EQ(Status::Ok, result.status) << result.message;
    EXPECT_EQ(makeU32x2(0xfffffffbu, c.now), result.returnValue) << c.atomic;
  }
}

// A single invocation has no neighbors to take a difference with, so DerivX is left to the
// environment. The hook's answer is deliberately no real derivative: doubling 1.5 to 3.0 proves
// that the value came from the hook and that it received the operand.
TEST(Interpreter, DerivativesComeFromTheHook) {
  IrProgram program = parseIr(R"(
    %x = DclParam f32
    %f = Function f32 %x
    %entry = Label void 0
    %v = ParamLoad f32 %f %x
    %d = DerivX f32 %v 0
    Return f32 %d
    FunctionEnd void
  )");
  Environment environment;
  environment.hook = [](const ir::Op& op, std::span<const Value> operands) -> std::optional<Value> {
    // Returning nothing marks an op the hook does not handle, and the run then ends as
    // unsupported.
    if (op.getOpCode() != ir::OpCode::DerivX)
      return std::nullopt;
    return makeF32(asF32(operands[0]) * 2.0f);
  };
  RunResult result = call(program.builder, program["f"], { makeF32(1.5f) }, environment);
  ASSERT_EQ(Status::Ok, result.status) << result.message;
  EXPECT_EQ(3.0f, asF32(result.returnValue));
  // The same call with a default environment has no hook, so the derivative cannot be answered and
  // the status must say so.
  EXPECT_EQ(Status::Unsupported, call(program.builder, program["f"], { makeF32(1.5f) }).status);
}

}

}
