/*
 * Pins down the exact text a Disassembler produces, for single ops and for whole programs.
 * Programs come from IR text through parseIr or from a bare Builder; a Disassembler is built over
 * the builder with one set of options and its string is compared. Where columns matter the
 * expected text is padded with spaces(), elsewhere normalizeIr makes padding irrelevant. Ids such
 * as %6 follow program order, so inserting a line into a test program renumbers what comes after
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "irkit/ir/disassembler.h"
#include "irkit/util/logger.h"

#include "irkit/ir_text.h"
#include "test_corpus.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::getCorpusText;
using irkit::test::IrProgram;
using irkit::test::normalizeIr;
using irkit::test::parseIr;

namespace {

// The options the built-in shaders are logged with.
constexpr Disassembler::Options LoggingOptions = {
  .useDebugNames = true,
  .showEnumNames = true,
  .inlineConstants = true,
  .showConstants = false,
  .showDebugNames = false,
  .sortDeclarations = true,
  .showDivergence = true,
  .useColors = false,
};

// An FAdd of type f32 under def 12 reading defs 10 and 11.
Op makeWorkedExample() {
  Op op = Op::FAdd(ScalarType::F32, SsaDef(10), SsaDef(11));
  // Nothing adds this op to a builder, so its def is set by hand; the tests print it against an
  // empty builder.
  op.setDef(SsaDef(12));
  return op;
}

// Builds the padding of expected lines. The " = " follows 32 characters: 23 spaces, "f32", three
// spaces and "%12" make 23 + 3 + 3 + 3 = 32. A wider type or name takes its room from the padding.
std::string spaces(size_t count) {
  return std::string(count, ' ');
}

// Removes the sequences that switch a color on, such as ESC[36m, as well as the ESC[0m reset,
// leaving the visible characters.
std::string stripColors(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}


std::string listing(const IrProgram& p, Disassembler::Options options) {
  return Disassembler(p.builder, options).disassemble();
}

}

TEST(IrkitDisassembler, WorkedExample) {
  Builder builder;
  Op op = makeWorkedExample();

  EXPECT_EQ(spaces(23) + "f32   %12 = FAdd %10 %11\n",
    Disassembler(builder, { }).disassembleOp(op));

  Op precise = op;
  precise.setFlags(OpFlag::Precise);
  EXPECT_EQ(" [precise] " + spaces(12) + "f32   %12 = FAdd %10 %11\n",
    Disassembler(builder, { }).disassembleOp(precise));

  // 12 columns for flags, three for the two letters and their space, then 8 more: the type still
  // starts after 23 characters.
  EXPECT_EQ(spaces(12) + "uu " + spaces(8) + "f32   %12 = FAdd %10 %11\n",
    Disassembler(builder, { .showDivergence = true }).disassembleOp(op));

  EXPECT_EQ(spaces(23) + "\x1b[36mf32\x1b[0m   \x1b[33m%12\x1b[0m = FAdd \x1b[33m%10\x1b[0m \x1b[33m%11\x1b[0m\n",
    Disassembler(builder, { .useColors = true }).disassembleOp(op));
}

TEST(IrkitDisassembler, FlagsAndColorsKeepAlignment) {
  Builder builder;
  Op op = makeWorkedExample();
  op.setFlags(OpFlag::Precise | OpFlag::NoNan);

  std::string plain = Disassembler(builder, { .showDivergence = true }).disassembleOp(op);
  std::string colored = Disassembler(builder, { .showDivergence = true, .useColors = true }).disassembleOp(op);

  // The flag text takes 17 characters and overruns its 12 columns, so the gap before the type
  // shrinks from 8 to 3: 17 + 3 + 3 = 23.
  EXPECT_EQ(" [precise|nonan] uu " + spaces(3) + "f32   %12 = FAdd %10 %11\n", plain);
  // Padding has to be computed from visible characters. If escape sequences counted, the colored
  // line would lose spaces and differ here.
  EXPECT_EQ(plain, stripColors(colored));
  EXPECT_NE(std::string::npos, colored.find("\x1b[35mprecise\x1b[0m|\x1b[35mnonan\x1b[0m"));
  EXPECT_NE(std::string::npos, colored.find("\x1b[32mu\x1b[0m\x1b[32mu\x1b[0m "));
}

TEST(IrkitDisassembler, EmptyAndDeclarationOnlyPrograms) {
  Builder empty;
  EXPECT_EQ("", Disassembler(empty, LoggingOptions).disassemble());

  IrProgram p = parseIr(R"(
    %b = DclParam f32
    %a = DclParam u32
  )");
  std::string expected = spaces(23) + "f32    %1 = DclParam\n" + spaces(23) + "u32    %2 = DclParam\n";
  EXPECT_EQ(expected, listing(p, { }));
  // Two DclParam ops that differ in type are equivalent to the sort, so %1 stays ahead of %2.
  EXPECT_EQ(expected, listing(p, { .sortDeclarations = true }));
}

TEST(IrkitDisassembler, ConstantsInlineAndSuppressed) {
  IrProgram p = parseIr(R"(
    %c = Constant u32 5
    %arr = Constant u32[2] 1 2
    %u = Undef f32
    %f = Function void
    %entry = Label void 0
    %sum = IAdd u32 %c %c
    %x = FAdd f32 %u %u
    %y = CompositeExtract u32 %arr %c
  )");

  // Hidden scalars and undefs move into their uses, %c as %[u32(5)] and %u as %[f32(?)]. The array
  // constant is not inlined and keeps its line, otherwise the use of %2 would refer to nothing in
  // the listing. Ids 1 and 3 remain as gaps.
  EXPECT_EQ(normalizeIr(R"(
    u32[2] %2 = Constant 1 2
    %4 = Function
    %5 = Label None
    u32 %6 = IAdd %[u32(5)] %[u32(5)]
    f32 %7 = FAdd %[f32(?)] %[f32(?)]
    u32 %8 = CompositeExtract %2 %[u32(5)]
  )"), normalizeIr(listing(p, { .showEnumNames = true, .inlineConstants = true })));

  EXPECT_EQ(normalizeIr(R"(
    u32 %1 = Constant 5
    u32[2] %2 = Constant 1 2
    f32 %3 = Undef
    %4 = Function
    %5 = Label 0
    u32 %6 = IAdd %1 %1
    f32 %7 = FAdd %3 %3
    u32 %8 = CompositeExtract %2 %1
  )"), normalizeIr(listing(p, { .showConstants = true })));

  // Hiding applies to single ops too: the result is an empty string without a line break, so a
  // caller can't count on one line per op.
  Disassembler disassembler(p.builder, { });
  EXPECT_EQ("", disassembler.disassembleOp(p.builder.getOp(p["c"])));
  EXPECT_EQ("", disassembler.disassembleOp(p.builder.getOp(p["u"])));
}

TEST(IrkitDisassembler, DebugNames) {
  IrProgram p = parseIr(R"(
    %p = DclParam u32
    %q = DclParam f32
    %long = DclParam u32x2
    %first = DebugName void %p "x"
    DebugName void %p "ignored"
    DebugName void %q "x"
    DebugName void %long "a_name_longer_than_eight"
  )");

  // The first DebugName of a def wins, so %p prints as %x and "ignored" has no effect. Names need
  // not be unique: %q becomes %x as well, and the DebugName lines tell the two apart by using
  // numbers. The long name uses up the padding, 1 + 5 + 1 + 25 = 32, which keeps " = " in place.
  std::string text = listing(p, { .useDebugNames = true, .showDebugNames = true });
  EXPECT_EQ(
    spaces(23) + "u32    %x = DclParam\n" +
    spaces(23) + "f32    %x = DclParam\n" +
    spaces(1) + "u32x2 %a_name_longer_than_eight = DclParam\n" +
    spaces(30) + "%4 = DebugName %1 \"x\"\n" +
    spaces(30) + "%5 = DebugName %1 \"ignored\"\n" +
    spaces(30) + "%6 = DebugName %2 \"x\"\n" +
    spaces(30) + "%7 = DebugName %3 \"a_name_longer_than_eight\"  \n", text);

  // Without their own lines the names still apply.
  std::string named = listing(p, { .useDebugNames = true });
  EXPECT_EQ(3, std::count(named.begin(), named.end(), '\n'));
  EXPECT_NE(std::string::npos, named.find("%x = DclParam"));
}

TEST(IrkitDisassembler, SemanticAndMemberNames) {
  IrProgram p = parseIr(getCorpusText("debug_names"));
  std::string text = normalizeIr(listing(p, { .useDebugNames = true, .showEnumNames = true }));

  // Unlike DebugName, these lines print their target by name. A def without a name falls back to
  // its number, as %3 does below.
  EXPECT_NE(std::string::npos, text.find("%6 = Semantic %a_rather_long_output_name 0 \"SV_Target\"\n"));
  EXPECT_NE(std::string::npos, text.find("%7 = DebugMemberName %a_rather_long_output_name 1 \"member\"\n"));
  EXPECT_NE(std::string::npos, text.find("f32x4 %a_rather_long_output_name = DclOutput %main 0 0\n"));
  EXPECT_NE(std::string::npos, text.find("f32x4 %3 = DclOutputBuiltIn %main Position\n"));
}

// op is the text to the right of "%x = "; expected is the whole normalized line, including its
// line break.
struct DisassemblyCase {
  const char* op;
  const char* expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// DisassemblyCase. A failing case then shows its op text instead of raw bytes.
void PrintTo(const DisassemblyCase& c, std::ostream* os) {
  *os << c.op;
}

class IrkitDisassemblerLiteral : public testing::TestWithParam<DisassemblyCase> { };

TEST_P(IrkitDisassemblerLiteral, PrintsValue) {
  const DisassemblyCase& c = GetParam();
  // %main gets id 1 and %x id 2, which is why the expected lines define %2. showConstants is
  // needed below, as a hidden constant would print as an empty string.
  IrProgram p = parseIr(std::string("%main = Function void\n%x = ") + c.op);
  Disassembler disassembler(p.builder, { .showEnumNames = true, .showConstants = true });
  EXPECT_EQ(c.expected, normalizeIr(disassembler.disassembleOp(p.builder.getOp(p["x"]))));
}

// Constants are read through their type: 0xff is -1 as i8 but 255 as u8, a nonzero bool is True,
// and 0x3e00 as f16 is 1.5. Plain integer operands switch from decimal to hex above 65535, so
// 65536 prints as 0x10000. Enum values without a name keep their number, as in Scope(9). Bit masks
// join names with a bar, 3 giving Lds|Uav, and an empty mask prints None.
INSTANTIATE_TEST_SUITE_P(Literals, IrkitDisassemblerLiteral, testing::Values(
  DisassemblyCase { "Constant bool 2", "bool %2 = Constant True\n" },
  DisassemblyCase { "Constant bool 0", "bool %2 = Constant False\n" },
  DisassemblyCase { "Constant i8 0xff", "i8 %2 = Constant -1\n" },
  DisassemblyCase { "Constant u8 0xff", "u8 %2 = Constant 255\n" },
  DisassemblyCase { "Constant i16 0xffff", "i16 %2 = Constant -1\n" },
  DisassemblyCase { "Constant i32 0xfffffffe", "i32 %2 = Constant -2\n" },
  DisassemblyCase { "Constant u32 0xffffffff", "u32 %2 = Constant 4294967295\n" },
  DisassemblyCase { "Constant i64 -5", "i64 %2 = Constant -5\n" },
  DisassemblyCase { "Constant u64 0xffffffffffffffff", "u64 %2 = Constant 18446744073709551615\n" },
  DisassemblyCase { "Constant f16 0x3e00", "f16 %2 = Constant 1.5\n" },
  DisassemblyCase { "Constant f32 0.1", "f32 %2 = Constant 0.1\n" },
  DisassemblyCase { "Constant f32 1.0e20", "f32 %2 = Constant 1e+20\n" },
  DisassemblyCase { "Constant f64 0x3ff0000000000000", "f64 %2 = Constant 1\n" },
  DisassemblyCase { "Constant {u32,f32} 7 2.5", "{u32,f32} %2 = Constant 7 2.5\n" },
  DisassemblyCase { "Constant minf10 70000", "minf10 %2 = Constant 0x11170\n" },
  DisassemblyCase { "Constant void 3", "%2 = Constant\n" },
  DisassemblyCase { "SetCsWorkgroupSize void %main 65535 65536 1", "%2 = SetCsWorkgroupSize %1 65535 0x10000 1\n" },
  DisassemblyCase { "Barrier void 3 2 1", "%2 = Barrier Workgroup Subgroup Lds\n" },
  DisassemblyCase { "Barrier void 0 9 3", "%2 = Barrier Thread Scope(9) Lds|Uav\n" },
  DisassemblyCase { "Barrier void 1 1 0", "%2 = Barrier Quad Quad None\n" },
  DisassemblyCase { "EntryPoint void %main 32", "%2 = EntryPoint %1 Compute\n" },
  DisassemblyCase { "DclPushData u32 %main 0 3", "u32 %2 = DclPushData %1 0 Pixel|Vertex\n" },
  DisassemblyCase { "DclInputBuiltIn u32x3 %main 25 0", "u32x3 %2 = DclInputBuiltIn %1 LocalThreadId None\n" },
  DisassemblyCase { "DclInput f32 %main 0 0 9", "f32 %2 = DclInput %1 0 0 Flat|NoPerspective\n" },
  DisassemblyCase { "Label void %main 2", "%2 = Label %1 StructuredLoop\n" },
  DisassemblyCase { "DerivX f32 %main 1 7", "f32 %2 = DerivX %1 Coarse\n" },
  DisassemblyCase { "FRound f32 %main 2", "f32 %2 = FRound %1 NearestEven\n" },
  DisassemblyCase { "SetFpMode void %main 3 1", "%2 = SetFpMode %1 RoundMode(3) Flush\n" }));

TEST(IrkitDisassembler, EnumsPrintAsNumbersWithoutNames) {
  IrProgram p = parseIr("%main = Function void\n%b = Barrier void 3 2 1\n");
  EXPECT_EQ("%2 = Barrier 3 2 1\n", normalizeIr(Disassembler(p.builder, { }).disassembleOp(p.builder.getOp(p["b"]))));
}

// Names, semantics and member names come last; constants by signed value;
// equivalent declarations keep their program order.
TEST(IrkitDisassembler, SortedDeclarations) {
  IrProgram p = parseIr(R"(
    DebugName void %main "main"
    %neg = Constant i32 -1
    %pos = Constant i32 1
    %f = DclParam f32
    %u = DclParam u32
    %main = Function void
    %entry = Label void 0
    Return void
  )");

  // Having -1 before 1 requires a signed comparison, since the bits 0xffffffff would sort last as
  // unsigned. Sorting moves lines without renumbering: the DebugName was parsed first and keeps id
  // 1, though it now follows the parameters.
  EXPECT_EQ(normalizeIr(R"(
    i32 %2 = Constant -1
    i32 %3 = Constant 1
    f32 %4 = DclParam
    u32 %5 = DclParam
    %1 = DebugName %6 "main"
    %6 = Function
    %7 = Label 0
    %8 = Return
  )"), normalizeIr(listing(p, { .showConstants = true, .showDebugNames = true, .sortDeclarations = true })));
}

TEST(IrkitDisassembler, DivergenceAnnotations) {
  // Keeps the analysis' barrier warning out of the test output.
  irkit::test::RecordingLogger quiet(irkit::util::LogLevel::Error);
  IrProgram p = parseIr(getCorpusText("compute_barrier"));
  // The first letter is the scope of the def, the second that of its block, so "du" marks a
  // per-thread value in a uniformly entered block. Declarations lie outside blocks and lack the
  // second letter; Label, Barrier and Return lack the first.
  std::string text = listing(p, LoggingOptions);

  // Columns 13 and 14 hold the def and block letters; " = " starts in
  // column 33.
  EXPECT_EQ(
    spaces(30) + "%3 = EntryPoint %7 Compute\n" +
    spaces(30) + "%4 = SetCsWorkgroupSize %7 64 1 1\n" +
    spaces(12) + "d  " + spaces(6) + "u32x3    %5 = DclInputBuiltIn %7 LocalThreadId\n" +
    spaces(12) + "w  " + spaces(4) + "u32[64]    %6 = DclLds %7\n" +
    spaces(30) + "%7 = Function\n" +
    spaces(12) + " u " + spaces(15) + "%8 = Label %17 StructuredSelection\n" +
    spaces(12) + "du " + spaces(8) + "u32    %9 = InputLoad %5 %[u32(0)]\n" +
    spaces(12) + "wu " + spaces(8) + "u32   %10 = InputLoad %5 %[u32(1)]\n" +
    spaces(12) + "du " + spaces(7) + "bool   %11 = IEq %9 %[u32(0)]\n" +
    spaces(12) + "du " + spaces(14) + "%12 = BranchConditional %11 %13 %17\n" +
    spaces(12) + " d " + spaces(14) + "%13 = Label None\n" +
    spaces(12) + "dd " + spaces(14) + "%14 = LdsStore %6 %10 %9\n" +
    spaces(12) + " d " + spaces(14) + "%15 = Barrier Workgroup Workgroup Lds\n" +
    spaces(12) + "dd " + spaces(14) + "%16 = Branch %17\n" +
    spaces(12) + " u " + spaces(14) + "%17 = Label None\n" +
    spaces(12) + " u " + spaces(14) + "%18 = Barrier Workgroup Workgroup Lds\n" +
    spaces(12) + " u " + spaces(14) + "%19 = Return\n" +
    spaces(29) + "%20 = FunctionEnd\n", text);
}

// Ops added after construction lie outside the analyses; they print as
// uniform rather than reading stale records.
TEST(IrkitDisassembler, OpsAddedAfterConstruction) {
  IrProgram p = parseIr(getCorpusText("pixel_derivatives"));
  Disassembler disassembler(p.builder, { .showDivergence = true });

  SsaDef added = p.builder.add(Op::FAdd(ScalarType::F32, p["v"], p["v"]));
  std::string line = disassembler.disassembleOp(p.builder.getOp(added));
  // %v, number 6, varies per thread, yet its sum prints as uu. The three literal spaces fit a
  // two-digit id, 23 + 3 + 3 + 3 = 32; if the corpus program grew until the new op got a
  // three-digit id, this line would need one space less.
  EXPECT_EQ(spaces(12) + "uu " + spaces(8) + "f32   %" + std::to_string(added.getId()) + " = FAdd %6 %6\n", line);
}
