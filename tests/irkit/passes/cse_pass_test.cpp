/*
 * Runs CsePass on textual IR and checks which repeated ops merge into an earlier copy, which move
 * to a place that dominates both uses, and which stay. Two tables drive it: snippets that
 * parseShaderBlock wraps into one %main, and whole programs for loops and calls. Both paths parse
 * the text, resolve descriptor types, and then give expectPassResult a lambda that runs the pass,
 * together with the golden. A last test builds a long program in code and counts the ops that are
 * left instead of comparing a listing.
 */
#include <gtest/gtest.h>

#include <string>

#include "irkit/passes/cse_pass.h"
#include "irkit/passes/pass_test.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
using irkit::test::IrProgram;

namespace {

// The declarations and code of a pixel shader's %main (see parseShaderBlock),
// descriptor loads typed by their declarations.
struct CseCase {
  const char* name;
  // Goes straight into the pass option of the same name, so that two rows with the same code can
  // show both settings, as the rows built on DescriptorArms do.
  uint8_t allowDescriptorLoad;
  // Ops that end up ahead of %main; they may refer to %ep, which the row does not define. A
  // DebugName here points at a value in code, and after a merge it shows which op took that
  // value's place.
  const char* declarations;
  // A std::string where the neighbours are pointers, because some rows join a literal with one of
  // the arm strings, and the joined text would otherwise be a temporary that nobody keeps.
  std::string code;
  const char* golden;
  // Return value expected from the pass. EqualPhis is the one row that sets it, to false; the
  // default lets the other rows leave it out.
  std::optional<bool> progress = std::nullopt;

  friend void PrintTo(const CseCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitCsePass : public testing::TestWithParam<CseCase> { };

TEST_P(IrkitCsePass, LeavesTheGolden) {
  const CseCase& c = GetParam();
  IrProgram program = irkit::test::parseShaderBlock(c.declarations, c.code);
  // Has to come before the pass: the snippets write DescriptorLoad void, while the goldens list
  // the loads as srv or uav, following the declaration.
  irkit::test::resolveDescriptorTypes(program);
  irkit::test::expectPassResult(program, [&c] (Builder& builder) -> std::optional<bool> {
    return CsePass::runPass(builder, CsePass::Options { .allowDescriptorLoad = c.allowDescriptorLoad });
  }, c.golden, c.progress);
}

// Two arms of an if in %entry that join in %endif; the arms hold the code
// given in their place.
constexpr const char* Arms = R"(
      %cond = PushDataLoad bool %c null
      BranchConditional void %cond %then %else
      %then = Label void 0
      %a = ARM
      Branch void %endif
      %else = Label void 0
      %b = ARM
      Branch void %endif
      %endif = Label void 0
)";

// Both markers of the template get the same text, so %a and %b are equal ops that differ only in
// name and block. The search starts from the front after each replacement, so arm must not contain
// the marker itself, or the loop would never end.
std::string arms(const std::string& arm) {
  std::string text = Arms;
  for (size_t at = text.find("ARM"); at != std::string::npos; at = text.find("ARM"))
    text.replace(at, 3, arm);
  return text;
}

// Each of these three strings leaves values for the row to supply: %x, or %v with %c0, or %tex,
// besides the %c that the template loads its condition from. They must stay above CseCases,
// because namespace-scope objects of one file are initialised from top to bottom and the rows read
// these strings while they are built.
const std::string FMulArms = arms("FMul f32 %x %x");
const std::string ExtractArms = arms("CompositeExtract f32 %v %c0");
const std::string DescriptorArms = arms("DescriptorLoad void %tex null");

// A merged op leaves a gap in the numbers and its DebugName moves to the survivor. In
// EqualOpsInOneBlock the two FAdd were parsed as %7 and %8; %8 is gone and the DebugName of %b now
// refers to %7. In DescriptorLoadsInOneBlockWithoutOption the second load, %7, still merges into
// %6 with the option at 0: the option decides about loads in different blocks, not about repeats
// within one.
const CseCase CseCases[] = {
  { .name = "EqualOpsInOneBlock", .allowDescriptorLoad = 1, .declarations = R"(
      %p = DclPushData f32 %ep 0 1
      DebugName void %b "b"
    )", .code = R"(
      %x = PushDataLoad f32 %p null
      %a = FAdd f32 %x %x
      %b = FAdd f32 %x %x
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = DclPushData f32 %1 0 1
      %3 = DebugName void %7 98
      %4 = Function void
      %5 = Label void 0
      %6 = PushDataLoad f32 %2 null
      %7 = FAdd f32 %6 %6
      %9 = Return void
      %10 = FunctionEnd void
    )" },

  // Neither arm dominates the other and arithmetic does not move.
  { .name = "ArithmeticInBothArms", .allowDescriptorLoad = 1, .declarations = R"(
      %p = DclPushData f32 %ep 0 1
      %c = DclPushData bool %ep 4 1
      DebugName void %a "a"
      DebugName void %b "b"
    )", .code = "%x = PushDataLoad f32 %p null\n" + FMulArms, .golden = "" },

  // The first extract moves before the branch and serves both arms.
  { .name = "ExtractInBothArms", .allowDescriptorLoad = 1, .declarations = R"(
      %p = DclPushData f32x2 %ep 0 1
      %c = DclPushData bool %ep 8 1
      %c0 = Constant u32 0
      DebugName void %a "a"
      DebugName void %b "b"
    )", .code = "%v = PushDataLoad f32x2 %p null\n" + ExtractArms, .golden = R"(
      %1 = EntryPoint void %7 1
      %2 = DclPushData f32x2 %1 0 1
      %3 = DclPushData bool %1 8 1
      %4 = Constant u32 0
      %5 = DebugName void %13 97
      %6 = DebugName void %13 98
      %7 = Function void
      %8 = Label void 0
      %9 = PushDataLoad f32x2 %2 null
      %10 = PushDataLoad bool %3 null
      %13 = CompositeExtract f32 %9 %4
      %11 = BranchConditional void %10 %12 %15
      %12 = Label void 0
      %14 = Branch void %18
      %15 = Label void 0
      %17 = Branch void %18
      %18 = Label void 0
      %19 = Return void
      %20 = FunctionEnd void
    )" },

  { .name = "DescriptorLoadsMoveWithOption", .allowDescriptorLoad = 1, .declarations = R"(
      %tex = DclSrv f32 %ep 0 0 1 5
      %c = DclPushData bool %ep 0 1
      DebugName void %a "a"
      DebugName void %b "b"
    )", .code = DescriptorArms, .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = DclSrv f32 %1 0 0 1 5
      %3 = DclPushData bool %1 0 1
      %4 = DebugName void %11 97
      %5 = DebugName void %11 98
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad bool %3 null
      %11 = DescriptorLoad srv %2 null
      %9 = BranchConditional void %8 %10 %13
      %10 = Label void 0
      %12 = Branch void %16
      %13 = Label void 0
      %15 = Branch void %16
      %16 = Label void 0
      %17 = Return void
      %18 = FunctionEnd void
    )" },

  { .name = "DescriptorLoadsStayWithoutOption", .allowDescriptorLoad = 0, .declarations = R"(
      %tex = DclSrv f32 %ep 0 0 1 5
      %c = DclPushData bool %ep 0 1
      DebugName void %a "a"
      DebugName void %b "b"
    )", .code = DescriptorArms, .golden = "" },

  { .name = "DescriptorLoadsInOneBlockWithoutOption", .allowDescriptorLoad = 0, .declarations = R"(
      %tex = DclSrv f32 %ep 0 0 1 5
      DebugName void %b "b"
    )", .code = R"(
      %a = DescriptorLoad void %tex null
      %b = DescriptorLoad void %tex null
    )", .golden = R"(
      %1 = EntryPoint void %4 1
      %2 = DclSrv f32 %1 0 0 1 5
      %3 = DebugName void %6 98
      %4 = Function void
      %5 = Label void 0
      %6 = DescriptorLoad srv %2 null
      %8 = Return void
      %9 = FunctionEnd void
    )" },

  // A UAV may change between two loads; a read-only resource may not.
  { .name = "ImageLoadsBySourceKind", .allowDescriptorLoad = 1, .declarations = R"(
      %srv = DclSrv f32 %ep 0 0 1 5
      %uav = DclUav f32 %ep 0 1 1 5 0
      %xy = Constant u32x2 1 2
      DebugName void %s2 "s2"
      DebugName void %u1 "u1"
      DebugName void %u2 "u2"
    )", .code = R"(
      %s = DescriptorLoad void %srv null
      %u = DescriptorLoad void %uav null
      %s1 = ImageLoad f32x4 %s null null %xy null null
      %s2 = ImageLoad f32x4 %s null null %xy null null
      %u1 = ImageLoad f32x4 %u null null %xy null null
      %u2 = ImageLoad f32x4 %u null null %xy null null
    )", .golden = R"(
      %1 = EntryPoint void %8 1
      %2 = DclSrv f32 %1 0 0 1 5
      %3 = DclUav f32 %1 0 1 1 5 0
      %4 = Constant u32x2 1 2
      %5 = DebugName void %12 12915
      %6 = DebugName void %14 12661
      %7 = DebugName void %15 12917
      %8 = Function void
      %9 = Label void 0
      %10 = DescriptorLoad srv %2 null
      %11 = DescriptorLoad uav %3 null
      %12 = ImageLoad f32x4 %10 null null %4 null null
      %14 = ImageLoad f32x4 %11 null null %4 null null
      %15 = ImageLoad f32x4 %11 null null %4 null null
      %16 = Return void
      %17 = FunctionEnd void
    )" },

  // Equal phis of one block merge without reporting progress.
  { .name = "EqualPhis", .allowDescriptorLoad = 1, .declarations = R"(
      %c = DclPushData bool %ep 0 1
      %c0 = Constant u32 0
      %c1 = Constant u32 1
      DebugName void %q "q"
    )", .code = R"(
      %cond = PushDataLoad bool %c null
      BranchConditional void %cond %left %merge
      %left = Label void 0
      Branch void %merge
      %merge = Label void 0
      %p = Phi u32 %entry %c0 %left %c1
      %q = Phi u32 %entry %c0 %left %c1
    )", .golden = R"(
      %1 = EntryPoint void %6 1
      %2 = DclPushData bool %1 0 1
      %3 = Constant u32 0
      %4 = Constant u32 1
      %5 = DebugName void %13 113
      %6 = Function void
      %7 = Label void 0
      %8 = PushDataLoad bool %2 null
      %9 = BranchConditional void %8 %10 %12
      %10 = Label void 0
      %11 = Branch void %12
      %12 = Label void 0
      %13 = Phi u32 %7 %3 %10 %4
      %15 = Return void
      %16 = FunctionEnd void
    )", .progress = false },

  { .name = "TemporaryLoads", .allowDescriptorLoad = 1, .declarations = R"(
      %t = DclTmp u32 %ep
      DebugName void %a "a"
      DebugName void %b "b"
    )", .code = R"(
      %a = TmpLoad u32 %t
      %b = TmpLoad u32 %t
    )", .golden = "" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitCsePass, testing::ValuesIn(CseCases),
  [] (const auto& info) { return std::string(info.param.name); });

// Rows of this suite are whole programs and not the body of one %main, so they can define further
// functions or, as NoCode does, no function at all.
class IrkitCsePrograms : public testing::TestWithParam<irkit::test::PassCase> { };

TEST_P(IrkitCsePrograms, LeavesTheGolden) {
  IrProgram program = irkit::test::parseIr(GetParam().input);
  irkit::test::resolveDescriptorTypes(program);
  irkit::test::expectPassResult(program, [] (Builder& builder) -> std::optional<bool> {
    // The option is fixed because it decides nothing in this table: Calls has the only
    // DescriptorLoad, and a single load has no partner to merge with.
    return CsePass::runPass(builder, CsePass::Options { .allowDescriptorLoad = 1 });
  }, GetParam().golden);
}

// An input load in both arms of an if that every iteration of a loop
// passes: with its index defined ahead of the loop it moves ahead of the
// loop; with the index computed in the loop nothing moves.
constexpr const char* LoopTemplate = R"(
  %ep = EntryPoint void %main 1
  %in = DclInput f32x4[4] %ep 0 0 0
  %pn = DclPushData u32 %ep 0 1
  %pc = DclPushData bool %ep 4 1
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  DebugName void %v "v"
  %main = Function void
  %entry = Label void 0
  %n = PushDataLoad u32 %pn null
  %cond = PushDataLoad bool %pc null
  Branch void %header
  %header = Label void %merge %continue 2
  %i = Phi u32 %entry %c0 %continue %next
  Branch void %body
  %body = Label void %endif 1
  BranchConditional void %cond %then %else
  %then = Label void 0
  %a = InputLoad f32x4 %in INDEX
  Branch void %endif
  %else = Label void 0
  %b = InputLoad f32x4 %in INDEX
  Branch void %endif
  %endif = Label void 0
  %v = Phi f32x4 %then %a %else %b
  Branch void %continue
  %continue = Label void 0
  %next = IAdd u32 %i %c1
  %more = ULt bool %next %n
  BranchConditional void %more %header %merge
  %merge = Label void 0
  Return void
  FunctionEnd void
)";

// Both InputLoad ops get the same index, so they are equal, and what varies between two calls is
// where that index is defined. As in arms, the replacement must not contain the marker.
std::string loopWithIndex(const std::string& index) {
  std::string text = LoopTemplate;
  for (size_t at = text.find("INDEX"); at != std::string::npos; at = text.find("INDEX"))
    text.replace(at, 5, index);
  return text;
}

// %n is loaded in %entry, ahead of the loop, so a load that uses it can stand there too. In the
// golden %19 comes before the Branch %12 into the loop, and the phi %25 takes %19 from both arms.
const std::string LoopIndexOutside = loopWithIndex("%n");
// %i is the phi of the loop header and changes with each iteration, so a load indexed by it cannot
// stand ahead of the loop. Both strings are named constants because the table takes their c_str(),
// which is valid only while the string lives.
const std::string LoopIndexInside = loopWithIndex("%i");

// In Calls the first pair merges: %34 is gone and %33 stands in for it. The pairs starting at %35,
// %37 and %40 stay because of what the called functions do. The pair at %42 stays although %later
// holds no barrier, because that function, %46, comes after %main. NoCode gives the pass
// declarations without a single block to work on.
const irkit::test::PassCase Programs[] = {
  { .name = "InputLoadLeavesLoop", .input = LoopIndexOutside.c_str(), .golden = R"(
      %1 = EntryPoint void %8 1
      %2 = DclInput f32x4[4] %1 0 0 0
      %3 = DclPushData u32 %1 0 1
      %4 = DclPushData bool %1 4 1
      %5 = Constant u32 0
      %6 = Constant u32 1
      %7 = DebugName void %25 118
      %8 = Function void
      %9 = Label void 0
      %10 = PushDataLoad u32 %3 null
      %11 = PushDataLoad bool %4 null
      %19 = InputLoad f32x4 %2 %10
      %12 = Branch void %13
      %13 = Label void %31 %27 2
      %14 = Phi u32 %9 %5 %27 %28
      %15 = Branch void %16
      %16 = Label void %24 1
      %17 = BranchConditional void %11 %18 %21
      %18 = Label void 0
      %20 = Branch void %24
      %21 = Label void 0
      %23 = Branch void %24
      %24 = Label void 0
      %25 = Phi f32x4 %18 %19 %21 %19
      %26 = Branch void %27
      %27 = Label void 0
      %28 = IAdd u32 %14 %6
      %29 = ULt bool %28 %10
      %30 = BranchConditional void %29 %13 %31
      %31 = Label void 0
      %32 = Return void
      %33 = FunctionEnd void
    )" },
  { .name = "InputLoadStaysInLoop", .input = LoopIndexInside.c_str(), .golden = "" },

  // Calls merge only into a call of a function without barriers that ends
  // earlier. Reading or writing a temporary, or a UAV, is such a barrier:
  // the temporary changes between the two calls of %reads_tmp.
  { .name = "Calls", .input = R"(
      %ep = EntryPoint void %main 1
      %tmp = DclTmp u32 %ep
      %uav = DclUav u32 %ep 0 0 1 0 0
      %c1 = Constant u32 1
      DebugName void %a2 "a2"
      DebugName void %b2 "b2"
      DebugName void %t2 "t2"
      DebugName void %u2 "u2"
      DebugName void %l2 "l2"
      %pure = Function u32
      %pure_block = Label void 0
      %p = IAdd u32 %c1 %c1
      Return void %p
      FunctionEnd void
      %fenced = Function u32
      %fenced_block = Label void 0
      Barrier void 3 3 1
      Return void %c1
      FunctionEnd void
      %reads_tmp = Function u32
      %reads_tmp_block = Label void 0
      %t = TmpLoad u32 %tmp
      Return void %t
      FunctionEnd void
      %reads_uav = Function u32
      %reads_uav_block = Label void 0
      %d = DescriptorLoad void %uav null
      %texel = BufferLoad u32 %d %c1
      Return void %texel
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %a1 = FunctionCall u32 %pure
      %a2 = FunctionCall u32 %pure
      %b1 = FunctionCall u32 %fenced
      %b2 = FunctionCall u32 %fenced
      %t1 = FunctionCall u32 %reads_tmp
      TmpStore void %tmp %c1
      %t2 = FunctionCall u32 %reads_tmp
      %u1 = FunctionCall u32 %reads_uav
      %u2 = FunctionCall u32 %reads_uav
      %l1 = FunctionCall u32 %later
      %l2 = FunctionCall u32 %later
      Return void
      FunctionEnd void
      %later = Function u32
      %later_block = Label void 0
      Return void %c1
      FunctionEnd void
    )", .golden = R"(
      %1 = EntryPoint void %31 1
      %2 = DclTmp u32 %1
      %3 = DclUav u32 %1 0 0 1 0 0
      %4 = Constant u32 1
      %5 = DebugName void %33 12897
      %6 = DebugName void %36 12898
      %7 = DebugName void %39 12916
      %8 = DebugName void %41 12917
      %9 = DebugName void %43 12908
      %10 = Function u32
      %11 = Label void 0
      %12 = IAdd u32 %4 %4
      %13 = Return void %12
      %14 = FunctionEnd void
      %15 = Function u32
      %16 = Label void 0
      %17 = Barrier void 3 3 1
      %18 = Return void %4
      %19 = FunctionEnd void
      %20 = Function u32
      %21 = Label void 0
      %22 = TmpLoad u32 %2
      %23 = Return void %22
      %24 = FunctionEnd void
      %25 = Function u32
      %26 = Label void 0
      %27 = DescriptorLoad uav %3 null
      %28 = BufferLoad u32 %27 %4
      %29 = Return void %28
      %30 = FunctionEnd void
      %31 = Function void
      %32 = Label void 0
      %33 = FunctionCall u32 %10
      %35 = FunctionCall u32 %15
      %36 = FunctionCall u32 %15
      %37 = FunctionCall u32 %20
      %38 = TmpStore void %2 %4
      %39 = FunctionCall u32 %20
      %40 = FunctionCall u32 %25
      %41 = FunctionCall u32 %25
      %42 = FunctionCall u32 %46
      %43 = FunctionCall u32 %46
      %44 = Return void
      %45 = FunctionEnd void
      %46 = Function u32
      %47 = Label void 0
      %48 = Return void %4
      %49 = FunctionEnd void
    )" },

  { .name = "NoCode", .input = R"(
      %c1 = Constant u32 1
      %u = Undef f32
    )", .golden = "" },
};

INSTANTIATE_TEST_SUITE_P(Programs, IrkitCsePrograms, testing::ValuesIn(Programs), irkit::test::PassCaseName());

}

// Hundreds of distinct values fill the op table past several growths; each
// one computed again later, after all of them, still finds its first copy,
// and values that only share operands stay apart.
TEST(IrkitCseTable, RepeatsFoundAfterTheTableGrew) {
  // Each number yields one IAdd and one ISub, so the text holds 2000 such ops, of which 1000 are
  // distinct.
  const uint32_t values = 500;
  std::string text = R"(
    %ep = EntryPoint void %main 1
    %pa = DclPushData u32 %ep 0 1
    %main = Function void
    %entry = Label void 0
    %a = PushDataLoad u32 %pa null
  )";
  // The first round writes the originals, with suffix _0, and the second the repeats, with suffix
  // _1. Separate rounds make sure that even the first repeat, %s0_1, comes after the last
  // original, %t499_0.
  for (uint32_t pass = 0; pass < 2; pass++) {
    for (uint32_t i = 0; i < values; i++) {
      std::string n = std::to_string(i);
      // Each round defines a constant of its own, such as %k7_0 and %k7_1 for 7, so a repeat can
      // match only if equal constants count as the same operand.
      text += "%k" + n + "_" + std::to_string(pass) + " = Constant u32 " + n + "\n";
      text += "%s" + n + "_" + std::to_string(pass) + " = IAdd u32 %a %k" + n + "_" + std::to_string(pass) + "\n";
      // Takes the same operands as the IAdd before it, so only the opcode keeps the two apart.
      text += "%t" + n + "_" + std::to_string(pass) + " = ISub u32 %a %k" + n + "_" + std::to_string(pass) + "\n";
    }
  }
  text += "Return void\nFunctionEnd void\n";

  IrProgram program = irkit::test::parseIr(text);
  // Merging these repeats counts as progress, unlike the phi merge in EqualPhis, so the pass must
  // return true. Default options are enough, as the text has no descriptor loads.
  ASSERT_TRUE(CsePass::runPass(program.builder, CsePass::Options { }));

  uint32_t adds = 0;
  uint32_t subs = 0;
  for (const Op& op : program.builder.getCode()) {
    adds += op.getOpCode() == OpCode::IAdd ? 1u : 0u;
    subs += op.getOpCode() == OpCode::ISub ? 1u : 0u;
  }
  // 1000 IAdd went in. More than 500 left would mean that a repeat missed its first copy, and
  // fewer that sums with different constants were merged.
  EXPECT_EQ(values, adds);
  EXPECT_EQ(values, subs);
  // The counts do not tell which copy was kept, so the last sum is looked up by name: the original
  // must still be an IAdd, and its repeat must be gone, which reads back as OpCode(0).
  EXPECT_EQ(OpCode::IAdd, program.builder.getOp(program["s499_0"]).getOpCode());
  EXPECT_EQ(OpCode(0), program.builder.getOp(program["s499_1"]).getOpCode());
}
