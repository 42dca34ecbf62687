/*
 * Checks DescriptorPhiPass, which replaces a selection between samples of neighbouring registers,
 * joined by a phi, with one sample from a descriptor array indexed by the selector. Helper
 * functions build the shader text as an if/else, a ladder of them or a switch, all on top of one
 * template. Some tests stop after gatherCandidates and read the candidates, others run the whole
 * pass and follow the operands of the new ops. The differential tests run the program from before
 * and after the pass in the interpreter over many selector values and validate the lowered SPIR-V.
 * The merging of overlapping declarations, a separate entry point of the pass, is tested in the
 * same way.
 */
#include <gtest/gtest.h>

#include <set>

#include "irkit/interp/differential.h"
#include "irkit/passes/cfg_pass_test.h"
#include "irkit/passes/descriptor_phi_pass.h"
#include "irkit/passes/shader_run_util.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::countOps;
using irkit::test::listOpsBefore;
using irkit::test::substitute;
namespace interp = irkit::test::interp;

namespace descriptor_phi_pass_test {

// The test of the declaration merge uses default options instead of these.
constexpr DescriptorPhiPass::Options Enabled = { .enabled = 1 };

// A pixel shader with SRVs t0-t9 in space 0 (t5 also named), u5 in space
// 1, the coordinate %uvv, the sampler %s, the SELECTOR-typed selector %x
// from input location 1 and a float4 output; BODY follows the loads in the
// entry block %entry, whose label is LABEL.
constexpr const char* Shader = R"(
  %ep = EntryPoint void %main 1
  %smp = DclSampler void %ep 0 0 1
  %uv = DclInput f32x2 %ep 0 0
  %xin = DclInput SELECTOR %ep 1 0 1
  %pd = DclPushData i32 %ep 0 1
  %out = DclOutput f32x4 %ep 0 0
  %t0 = DclSrv f32 %ep 0 0 1 5
  %t1 = DclSrv f32 %ep 0 1 1 5
  %t2 = DclSrv f32 %ep 0 2 1 5
  %t3 = DclSrv f32 %ep 0 3 1 5
  %t4 = DclSrv f32 %ep 0 4 1 5
  %t5 = DclSrv f32 %ep 0 5 1 5
  %t6 = DclSrv f32 %ep 0 6 1 5
  %t7 = DclSrv f32 %ep 0 7 1 5
  %t8 = DclSrv f32 %ep 0 8 1 5
  %u5 = DclSrv f32 %ep 1 5 1 5
  DebugName void %t5 "five"
  %cm1 = Constant i32 -1
  %c0 = Constant i32 0
  %c1 = Constant i32 1
  %c2 = Constant i32 2
  %c3 = Constant i32 3
  %c4 = Constant i32 4
  %c5 = Constant i32 5
  %u0 = Constant u32 0
  %u1 = Constant u32 1
  %u2 = Constant u32 2
  %u3 = Constant u32 3
  %l0 = Constant i64 0
  %l1 = Constant i64 1
  %lm1 = Constant i64 -1
  %lm2 = Constant i64 -2
  %f = Constant f32x4 0.5 0.25 0.125 2.0
  %fs = Constant f32 0.75
  %main = Function void
  %entry = Label void LABEL
  %x = InputLoad SELECTOR %xin null
  %uvv = InputLoad f32x2 %uv null
  %s = DescriptorLoad void %smp null
  BODY
  Return void
  FunctionEnd void
)";

// One arm: a block that samples register REG and branches to TARGET; a
// scalar sample compares with a depth reference.
std::string arm(const std::string& name, const std::string& reg, const std::string& target,
    const std::string& type = "f32x4") {
  // The names follow from the arm's name: arm a defines the block %a, the descriptor %da and the
  // sample %va, and the phis in the callers refer to %va. The depth reference goes into the last
  // slot, operand 10.
  return substitute(R"(
  %NAME = Label void 0
  %dNAME = DescriptorLoad void %tREG null
  %vNAME = ImageSample TYPE %dNAME %s null %uvv null null null null null null DEPTH
  Branch void %TARGET
)", { { "NAME", name }, { "REG", reg }, { "TARGET", target }, { "TYPE", type },
      { "DEPTH", type == "f32" ? "%fs" : "null" } });
}

std::string shader(const std::string& label, const std::string& body, const std::string& selector = "i32") {
  return substitute(Shader, { { "LABEL", label }, { "BODY", body }, { "SELECTOR", selector } });
}

// x == 3 samples t5, else t6 or the given register.
std::string ifElse(const std::string& elseRegister) {
  // The label operands of %entry make it the header of a selection that joins in %merge. The arms
  // and the phi have to use the same names a and b.
  return shader("%merge 1", R"(
  %cond = IEq bool %x %c3
  BranchConditional void %cond %a %b
)" + arm("a", "5", "merge") + arm("b", elseRegister, "merge") + R"(
  %merge = Label void 0
  %p = Phi f32x4 %a %va %b %vb
  OutputStore void %out null %p
)");
}

// Three if/else levels: selector SEL equal to values[i] reads register
// regs[i], and none of them the fallback.
struct LadderShape {
  // The selector may also be %y, a push data value that ladder adds to %entry. The fallback has to
  // be of the same type as the samples, so a shape with f32 samples must replace the default %f.
  std::string selectorType = "i32";
  std::string selector = "%x";
  const char* values[3] = { "%c0", "%c1", "%c2" };
  const char* regs[3] = { "0", "1", "2" };
  std::string type = "f32x4";
  std::string fallback = "%f";
};

// Each else block is the header of the next level, and the phis join from the inside out: %p2
// picks between the third sample and the fallback, %p1 adds the second, %p0 the first. With the
// default shape, x = 1 fails %k0, passes %k1 and reaches the output through %p1 and %p0 as the
// sample of t1.
std::string ladder(const LadderShape& shape) {
  std::string text = R"(
  %k0 = IEq bool SEL V0
  BranchConditional void %k0 %a0 %e0
)" + arm("a0", shape.regs[0], "m0", shape.type) + R"(
  %e0 = Label void %m1 1
  %k1 = IEq bool SEL V1
  BranchConditional void %k1 %a1 %e1
)" + arm("a1", shape.regs[1], "m1", shape.type) + R"(
  %e1 = Label void %m2 1
  %k2 = IEq bool SEL V2
  BranchConditional void %k2 %a2 %e2
)" + arm("a2", shape.regs[2], "m2", shape.type) + R"(
  %e2 = Label void 0
  Branch void %m2
  %m2 = Label void 0
  %p2 = Phi TYPE %a2 %va2 %e2 FALLBACK
  Branch void %m1
  %m1 = Label void 0
  %p1 = Phi TYPE %a1 %va1 %m2 %p2
  Branch void %m0
  %m0 = Label void 0
  %p0 = Phi TYPE %a0 %va0 %m1 %p1
)" + (shape.type == "f32x4" ? "OutputStore void %out null %p0\n"
                              : "%o = CompositeConstruct f32x4 %p0 %p0 %p0 %p0\nOutputStore void %out null %o\n");
  // The scalar results are spread over a f32x4 above, because the output of the template has four
  // components.
  text = substitute(text, { { "SEL", shape.selector }, { "V0", shape.values[0] }, { "V1", shape.values[1] },
    { "V2", shape.values[2] }, { "TYPE", shape.type }, { "FALLBACK", shape.fallback } });
  // The push data load goes right behind the sampler load in %entry, ahead of the comparisons, so
  // %y is available as a selector on each level.
  return substitute(shader("%m0 1", text, shape.selectorType), { { "%s = DescriptorLoad void %smp null",
    "%s = DescriptorLoad void %smp null\n  %y = PushDataLoad i32 %pd null" } });
}

// A switch on the selector with the given (case constant, register) pairs
// and the default reading the constant %f.
std::string switchOn(const std::vector<std::pair<std::string, std::string>>& cases,
    const std::string& selector = "i32", const std::string& switched = "%x") {
  std::string targets;
  std::string arms;
  std::string incoming;
  // Arms are named by position and not by value, so cases may come in any order or repeat a
  // constant. The pair (%c2, 7) in first place adds the target %c2 %s0, an arm %s0 that samples t7
  // and the phi operands %s0 %vs0.
  for (size_t i = 0; i < cases.size(); i++) {
    std::string name = "s" + std::to_string(i);
    targets += " " + cases[i].first + " %" + name;
    arms += arm(name, cases[i].second, "merge");
    incoming += " %" + name + " %v" + name;
  }
  return shader("%merge 1", "Switch void " + switched + " %dflt" + targets + "\n" + arms + R"(
  %dflt = Label void 0
  Branch void %merge
  %merge = Label void 0
  %p = Phi f32x4 %dflt %f)" + incoming + R"(
  OutputStore void %out null %p
)", selector);
}

// Negative values are sign-extended to 64 bits before they are passed on. A type other than i64
// and u32 is taken as i32.
interp::Value selectorValue(const std::string& type, int64_t value) {
  ScalarType scalar = type == "i64" ? ScalarType::I64 : type == "u32" ? ScalarType::U32 : ScalarType::I32;
  return interp::Value::fromBits(Type(scalar), { uint64_t(value) });
}

// The pass and the removal of what it leaves unused, then the same output
// for selectors inside, below and above the range, a valid block form and
// a module that spirv-val accepts.
void expectSameSelections(const std::string& text, const std::string& selector, bool progress) {
  IrProgram program = irkit::test::parseResolved(text);
  // The copy is taken before the pass, so it still has the original control flow to compare with.
  Builder reference = program.builder;

  // A wrong progress result ends the check at once. When no progress is expected, the comparisons
  // below still run and show that the program works as it did.
  ASSERT_EQ(progress, DescriptorPhiPass::runPass(program.builder, Enabled)) << irkit::test::printIr(program.builder);
  RemoveUnusedPass::runPass(program.builder);
  ASSERT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder))
    << irkit::test::printIr(program.builder);

  // The run from -3 to 8 covers the small case ranges together with the values directly next to
  // them, where a wrong bound would show. The far values wrap or clamp once the base is
  // subtracted, and 127 is the last case of the i8 switch.
  const int64_t values[] = { -100000, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 127, 1000, int64_t(0x7fffffff) };
  for (int64_t value : values) {
    // A negative number has no u32 counterpart, and its sign-extended bits would not be a proper
    // 32-bit value.
    if (selector == "u32" && value < 0)
      continue;
    interp::Value x = selectorValue(selector, value);
    for (float u : { 0.0f, 0.25f }) {
      interp::RunResult expected = irkit::test::runSelection(reference, x, u);
      interp::RunResult actual = irkit::test::runSelection(program.builder, x, u);
      // The original program has to run without error, or the comparison would say nothing about
      // the pass.
      ASSERT_EQ(interp::Status::Ok, expected.status) << expected.message;
      EXPECT_EQ("", interp::describeMismatch(reference, expected, actual, interp::Tolerance::exact()))
        << "selector " << value << "\n" << irkit::test::printIr(program.builder);
    }
  }

  irkit::test::Lowering lowering = irkit::test::lowerProgram(program.builder);
  ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors) << irkit::test::printIr(program.builder);
  EXPECT_TRUE(irkit::test::passesSpirvVal(lowering.words)) << irkit::test::printIr(program.builder);
}

// Operand 2 is the first register and operand 3 the number of registers. The space in operand 1 is
// not compared, so a caller to whom it matters checks it. Null means that no such declaration
// exists.
const Op* findDeclaration(const Builder& builder, uint32_t reg, uint32_t count) {
  for (const Op& op : builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DclSrv && op.getOperand(2).getValue() == reg && op.getOperand(3).getValue() == count)
      return &op;
  }
  return nullptr;
}

// The selector is rebased to x - 3 and clamped to the last element as an unsigned number. So x = 3
// gives 0 and reads t5, while x = 4 gives 1 and reads t6. A selector of 0 gives -3, a huge
// unsigned number that clamps to 1 and reads t6 as well. The else arm is therefore the last
// element itself, and no Select is needed.
TEST(IrkitDescriptorPhiPass, IfElseOverNeighbourRegistersBecomesOneIndexedSample) {
  IrProgram program = irkit::test::parseResolved(ifElse("6"));
  // Taken before the pass, since the new ops are inserted in front of this branch and are found by
  // counting back from it.
  SsaDef branch = program.builder.getPrevDef(program["a"]);

  EXPECT_TRUE(DescriptorPhiPass::runPass(program.builder, Enabled));
  EXPECT_EQ(0u, countOps(program.builder, OpCode::Phi));
  EXPECT_EQ((std::vector<OpCode> { OpCode::ISub, OpCode::Cast, OpCode::UMin, OpCode::DescriptorLoad, OpCode::ImageSample }),
    listOpsBefore(program.builder, branch, 5));

  const Op& sample = program.builder.getOp(program.builder.getPrevDef(branch));
  EXPECT_EQ(program["uvv"], sample.getOperandDef(3));
  // With the phi gone, the op right behind the label of %merge is the output store, which now
  // takes the new sample.
  EXPECT_EQ(sample.getDef(), program.builder.getOp(program.builder.getNextDef(program["merge"])).getOperandDef(2));

  // The old loads of t5 and t6 lose their users through the rewrite. Their declarations go away
  // with them, and so does the unread %u5, which shares register number 5 in another space and
  // would otherwise be counted below.
  RemoveUnusedPass::runPass(program.builder);
  const Op* array = findDeclaration(program.builder, 5, 2);
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(0u, program.builder.getOp(array->getDef()).getOperand(1).getValue());
  uint32_t srvs = 0;
  for (const Op& op : program.builder.getDeclarations())
    srvs += op.getOpCode() == OpCode::DclSrv && (op.getOperand(2).getValue() == 5 || op.getOperand(2).getValue() == 6) ? 1u : 0u;
  EXPECT_EQ(1u, srvs) << irkit::test::printIr(program.builder);
  EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder));
}

// Registers 5 and 7 leave a gap, so an array over them would take in t6, which the selection never
// reads. The second half uses a pair that would be rewritten if the pass were enabled.
TEST(IrkitDescriptorPhiPass, NonNeighbourRegisterOrDisabledLeavesTheProgram) {
  IrProgram program = irkit::test::parseResolved(ifElse("7"));
  std::string before = irkit::test::printIr(program.builder);
  EXPECT_FALSE(DescriptorPhiPass::runPass(program.builder, Enabled));
  EXPECT_EQ(before, irkit::test::printIr(program.builder));

  IrProgram pair = irkit::test::parseResolved(ifElse("6"));
  before = irkit::test::printIr(pair.builder);
  DescriptorPhiPass pass(pair.builder, DescriptorPhiPass::Options { .enabled = 0 });
  EXPECT_FALSE(pass.run());
  // A disabled pass should cost nothing, so neither of the two analyses may have been built.
  EXPECT_FALSE(pass.hasDominanceGraph());
  EXPECT_FALSE(pass.hasDivergenceAnalysis());
  EXPECT_EQ(before, irkit::test::printIr(pair.builder));
}

// An if/else on x == 3 over t5 and t6 whose merge heads a switch over t0
// and t1 with the given default value; the output adds both results.
std::string sequentialSelections(const std::string& defaultValue) {
  // %m0 is both the merge block of the if/else and the header of the switch. With the default
  // value %p0 the second selection depends on the result of the first, so x = 3 takes the default
  // and adds the sample of t5 to itself.
  return substitute(shader("%m0 1", R"(
  %cond = IEq bool %x %c3
  BranchConditional void %cond %a %b
)" + arm("a", "5", "m0") + arm("b", "6", "m0") + R"(
  %m0 = Label void %merge 1
  %p0 = Phi f32x4 %a %va %b %vb
  Switch void %x %dflt %c0 %s0 %c1 %s1
)" + arm("s0", "0", "merge") + arm("s1", "1", "merge") + R"(
  %dflt = Label void 0
  Branch void %merge
  %merge = Label void 0
  %p = Phi f32x4 %dflt DEFAULT %s0 %vs0 %s1 %vs1
  %sum = FAdd f32x4 %p %p0
  OutputStore void %out null %sum
)"), { { "DEFAULT", defaultValue } });
}

// The one remaining sample and its Select go in front of the switch, so the fallback must already
// be defined there. A constant is, but %fv is computed in %dflt and does not dominate that place,
// so the whole selection is left alone.
TEST(IrkitDescriptorPhiPass, FallbackFromInsideTheSelectionDropsTheCandidate) {
  std::string text = substitute(switchOn({ { "%c0", "5" }, { "%c1", "6" } }), {
    { "%dflt = Label void 0\n", "%dflt = Label void 0\n  %fv = FMul f32x4 %f %f\n" },
    { "Phi f32x4 %dflt %f", "Phi f32x4 %dflt %fv" } });
  IrProgram program = irkit::test::parseResolved(text);
  std::string before = irkit::test::printIr(program.builder);
  EXPECT_FALSE(DescriptorPhiPass::runPass(program.builder, Enabled));
  EXPECT_EQ(before, irkit::test::printIr(program.builder));
}

// The if/else reads t5 and t6 and the switch t0 and t1, so each needs its own array of two, and
// neither rewrite may prevent the other.
TEST(IrkitDescriptorPhiPass, IndependentSelectionsAreBothRewritten) {
  IrProgram program = irkit::test::parseResolved(sequentialSelections("%f"));
  EXPECT_TRUE(DescriptorPhiPass::runPass(program.builder, Enabled));
  EXPECT_EQ(0u, countOps(program.builder, OpCode::Phi));
  RemoveUnusedPass::runPass(program.builder);
  EXPECT_NE(nullptr, findDeclaration(program.builder, 0, 2));
  EXPECT_NE(nullptr, findDeclaration(program.builder, 5, 2));
}

// A level whose else side is a selection already recognised continues it if its own value and
// register come directly before. The innermost level has just one register and no candidate of its
// own, the middle one covers the values 1 and 2, and the outer one 0 to 2.
TEST(IrkitDescriptorPhiPass, LadderExtendsItsInnerLevels) {
  IrProgram program = irkit::test::parseResolved(ladder({ }));
  DescriptorPhiPass pass(program.builder, Enabled);
  // Only gathers, so the program still has its phis and declarations for the checks below.
  pass.gatherCandidates();

  ASSERT_EQ(2u, pass.getCandidates().size());
  // The inner candidate is listed ahead of the one that contains it. The end of a range is
  // exclusive, so 1 and 3 stand for the values 1 and 2.
  const DescriptorPhiPass::Candidate& middle = pass.getCandidates()[0];
  const DescriptorPhiPass::Candidate& outer = pass.getCandidates()[1];
  EXPECT_EQ(program["p1"], middle.phis[0]);
  EXPECT_EQ(1u, middle.first);
  EXPECT_EQ(3u, middle.end);
  EXPECT_EQ(program["p0"], outer.phis[0]);
  EXPECT_EQ(0u, outer.first);
  EXPECT_EQ(3u, outer.end);
  // The base register is the one read for the first value of the range, and value v reads it plus
  // v minus first.
  EXPECT_EQ(0u, outer.baseRegister);
  EXPECT_EQ(program["f"], outer.fallbacks[0]);
  EXPECT_EQ(program["t0"], outer.declaration);
}

TEST(IrkitDescriptorPhiPass, SwitchNeedsEveryValueOfItsRangeOnce) {
  struct SwitchCase {
    std::vector<std::pair<std::string, std::string>> cases;
    bool candidate;
  };
  // The order of the cases does not matter, but the values must fill the range: the second row
  // lacks 2, although its registers fit. The third has three cases between 0 and 2 but repeats 0
  // and lacks 1, so comparing the number of cases with the width of the range is not enough. In
  // the last row the values are adjacent and the registers are not.
  const SwitchCase cases[] = {
    { { { "%c2", "7" }, { "%c0", "5" }, { "%c1", "6" } }, true },
    { { { "%c0", "5" }, { "%c1", "6" }, { "%c3", "8" } }, false },
    { { { "%c0", "5" }, { "%c0", "5" }, { "%c2", "7" } }, false },
    { { { "%c0", "5" }, { "%c1", "7" } }, false },
  };

  for (const SwitchCase& c : cases) {
    IrProgram program = irkit::test::parseResolved(switchOn(c.cases));
    DescriptorPhiPass pass(program.builder, Enabled);
    pass.gatherCandidates();
    ASSERT_EQ(c.candidate ? 1u : 0u, pass.getCandidates().size()) << c.cases[2].first;
    if (c.candidate) {
      const DescriptorPhiPass::Candidate& candidate = pass.getCandidates()[0];
      EXPECT_EQ(0u, candidate.first);
      EXPECT_EQ(3u, candidate.end);
      // Value 0 reads t5 even though its case comes second in the switch, so the base follows the
      // smallest value and not the first case.
      EXPECT_EQ(5u, candidate.baseRegister);
      EXPECT_EQ(program["t5"], candidate.declaration);
      EXPECT_EQ(program["f"], candidate.fallbacks[0]);
    }
  }
}

// Two phis over different components of the same pair of samples need just one indexed sample, so
// they have to share a candidate. Each phi is stored under the component it extracts: %p under 0
// and %q under 2.
TEST(IrkitDescriptorPhiPass, ComponentsOfOneSampleMergeIntoOneCandidate) {
  IrProgram program = irkit::test::parseResolved(shader("%merge 1", R"(
  %cond = IEq bool %x %c3
  BranchConditional void %cond %a %b
  %a = Label void 0
  %da = DescriptorLoad void %t5 null
  %va = ImageSample f32x4 %da %s null %uvv null null null null null null null
  %xa = CompositeExtract f32 %va %u0
  %ya = CompositeExtract f32 %va %u2
  Branch void %merge
  %b = Label void 0
  %db = DescriptorLoad void %t6 null
  %vb = ImageSample f32x4 %db %s null %uvv null null null null null null null
  %xb = CompositeExtract f32 %vb %u0
  %yb = CompositeExtract f32 %vb %u2
  Branch void %merge
  %merge = Label void 0
  %p = Phi f32 %a %xa %b %xb
  %q = Phi f32 %a %ya %b %yb
  %o = CompositeConstruct f32x4 %p %q %p %q
  OutputStore void %out null %o
)"));
  DescriptorPhiPass pass(program.builder, Enabled);
  pass.gatherCandidates();
  ASSERT_EQ(1u, pass.getCandidates().size());
  EXPECT_EQ(program["p"], pass.getCandidates()[0].phis[0]);
  EXPECT_EQ(program["q"], pass.getCandidates()[0].phis[2]);
}

// x == 3, 4, 5 read t3, t4, t5 as f32, else the constant; t3 named.
std::string scalarLadder(const std::string& selector) {
  // The f32 type makes arm add the depth reference, so these tests also cover samples that
  // compare.
  return ladder(LadderShape { .selector = selector, .values = { "%c3", "%c4", "%c5" }, .regs = { "3", "4", "5" },
    .type = "f32", .fallback = "%fs" });
}

// The index is x - 3 as an unsigned number. For x = 4 it is 1, which is below 3, and the sample of
// t4 is kept. For x = 2 it wraps to 0xffffffff: the clamp makes it 2 so that the load stays inside
// the array, and the failed ULt lets Select replace that sample with the fallback.
TEST(IrkitDescriptorPhiPass, RewriteRebasesClampsAndSelectsTheFallback) {
  for (bool uniform : { false, true }) {
    IrProgram program = irkit::test::parseResolved(scalarLadder(uniform ? "%y" : "%x"));
    SsaDef branch = program.builder.getPrevDef(program["a0"]);
    ASSERT_TRUE(DescriptorPhiPass::runPass(program.builder, Enabled));

    EXPECT_EQ((std::vector<OpCode> { OpCode::ISub, OpCode::Cast, OpCode::ULt, OpCode::UMin,
      OpCode::DescriptorLoad, OpCode::ImageSample, OpCode::Select }), listOpsBefore(program.builder, branch, 7));

    // The new ops are followed backwards from the branch: the select, the sample, the descriptor
    // load and its clamped index. The condition is read from the select.
    SsaDef select = program.builder.getPrevDef(branch);
    const Op& sample = program.builder.getOp(program.builder.getPrevDef(select));
    const Op& descriptor = program.builder.getOp(sample.getOperandDef(0));
    const Op& clamp = program.builder.getOp(descriptor.getOperandDef(1));
    const Op& inRange = program.builder.getOp(program.builder.getOp(select).getOperandDef(0));
    // The clamp takes the result of the Cast, whose own operand is the ISub that subtracts the
    // first value.
    const Op& rebase = program.builder.getOp(program.builder.getOperandOp(clamp, 0).getOperandDef(0));

    // The value of a pixel input can differ between pixels that run together, so the descriptor
    // load has to be marked NonUniform. Push data is the same for all of them, and the clamp keeps
    // the index within the array.
    EXPECT_EQ(uniform ? OpFlag::InBounds : OpFlag::NonUniform, descriptor.getFlags());
    // The clamp uses the last index, 2, while the range test uses the number of elements, 3. Were
    // both the same, either the last register would be lost to the fallback or the load could go
    // past the array.
    EXPECT_EQ(2u, program.builder.getOperandOp(clamp, 1).getOperand(0).getValue());
    EXPECT_EQ(3u, program.builder.getOperandOp(inRange, 1).getOperand(0).getValue());
    EXPECT_EQ(program["c3"], rebase.getOperandDef(1));
    EXPECT_EQ(program["fs"], program.builder.getOp(select).getOperandDef(2));

    // The array lies in space 0, starts at register 3 and has three elements.
    const Op& array = program.builder.getOp(descriptor.getOperandDef(0));
    EXPECT_EQ(0u, array.getOperand(1).getValue());
    EXPECT_EQ(3u, array.getOperand(2).getValue());
    EXPECT_EQ(3u, array.getOperand(3).getValue());
  }
}

// The name belongs to the declaration of t5, which the array replaces as the first register. It
// must appear on the array exactly once.
TEST(IrkitDescriptorPhiPass, RewriteCopiesTheDeclarationsName) {
  IrProgram program = irkit::test::parseResolved(switchOn({ { "%c0", "5" }, { "%c1", "6" } }));
  ASSERT_TRUE(DescriptorPhiPass::runPass(program.builder, Enabled));

  const Op* array = findDeclaration(program.builder, 5, 2);
  ASSERT_NE(nullptr, array);
  uint32_t named = 0;
  for (SsaDef use : program.builder.getUses(array->getDef())) {
    const Op& user = program.builder.getOp(use);
    if (user.getOpCode() == OpCode::DebugName) {
      EXPECT_EQ("five", user.getLiteralString(user.getFirstLiteralOperandIndex()));
      named++;
    }
  }
  EXPECT_EQ(1u, named);
}

// Declarations of the given (register, count) pairs, each read once
// through an index from push data.
std::string declarationsRead(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  // The declarations take the place of the line for %u5 in the template. Their reads share the
  // index %i, so after a merge the difference between two loads is just the offset of their
  // declarations. The ranges (5, 1) and (4, 4) become %r0 and %r1, read through %d0 and %d1.
  std::string declarations;
  std::string body;
  for (size_t i = 0; i < ranges.size(); i++) {
    std::string n = std::to_string(i);
    declarations += "%r" + n + " = DclSrv f32 %ep 0 " + std::to_string(ranges[i].first) + " "
      + std::to_string(ranges[i].second) + " 5\n";
    body += "%d" + n + " = DescriptorLoad void %r" + n + " %i\n"
      + "%v" + n + " = ImageSample f32x4 %d" + n + " %s null %uvv null null null null null null null\n"
      + "OutputStore void %out null %v" + n + "\n";
  }
  return substitute(Shader, { { "%u5 = DclSrv f32 %ep 1 5 1 5", declarations },
    { "LABEL", "0" }, { "SELECTOR", "i32" },
    { "BODY", "%ip = PushDataLoad i32 %pd null\n%i = Cast u32 %ip\n" + body } });
}

TEST(IrkitDescriptorPhiPass, OverlappingDeclarationsMergeIntoOne) {
  struct MergeCase {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t base;
    uint32_t count;
    // Per read declaration, the constant added to its index (0: none).
    std::vector<uint32_t> offsets;
  };
  // In the first case registers 4 to 7 contain 5, so the load of the single register needs 5 - 4 =
  // 1 added. In the second, 0 to 3 and 5 do not touch, but 2 to 5 overlaps both and pulls all
  // three into registers 0 to 5. A count of 0 stands for the unbounded array; register 5 is
  // element 3 of the one that starts at 2.
  const MergeCase cases[] = {
    { { { 5, 1 }, { 4, 4 } }, 4, 4, { 1, 0 } },
    { { { 0, 4 }, { 2, 4 }, { 5, 1 } }, 0, 6, { 0, 2, 5 } },
    // An unbounded array covers the rest of its space and stays unbounded.
    { { { 2, 0 }, { 5, 1 } }, 2, 0, { 0, 3 } },
  };

  for (const MergeCase& c : cases) {
    IrProgram program = irkit::test::parseResolved(declarationsRead(c.ranges));
    Builder reference = program.builder;
    EXPECT_TRUE(DescriptorPhiPass::runDeclarationMergePass(program.builder, DescriptorPhiPass::Options { }));

    // Collects the declarations that the loads refer to after the merge; a single entry proves
    // that they all read from the same one.
    std::set<SsaDef> targets;
    for (size_t i = 0; i < c.ranges.size(); i++) {
      const Op& load = program.builder.getOp(program["d" + std::to_string(i)]);
      targets.insert(load.getOperandDef(0));
      // Each merge adds its offset on top of the index the load had.
      uint32_t offset = 0;
      SsaDef index = load.getOperandDef(1);
      // Follows the additions back to the original index and sums their constants. The third load
      // of the second case may reach its 5 as 3 and 2 or in one step, and both are accepted.
      while (program.builder.getOp(index).getOpCode() == OpCode::IAdd) {
        const Op& add = program.builder.getOp(index);
        offset += uint32_t(program.builder.getOperandOp(add, 1).getOperand(0).getValue());
        index = add.getOperandDef(0);
      }
      EXPECT_EQ(program["i"], index);
      EXPECT_EQ(c.offsets[i], offset) << i;
    }
    ASSERT_EQ(1u, targets.size());
    const Op& target = program.builder.getOp(*targets.begin());
    EXPECT_EQ(c.base, target.getOperand(2).getValue());
    EXPECT_EQ(c.count, target.getOperand(3).getValue());

    for (float u : { 0.0f, 0.5f }) {
      for (int32_t i : { 0, 1 }) {
        interp::Environment environment;
        // Push data is given as bytes in little-endian order, so the first byte holds the index
        // and the other three are zero.
        environment.pushData = { uint8_t(i), 0, 0, 0 };
        environment.inputs[interp::IoSlot::user(0)] = interp::Value::fromBits(Type(BasicType(ScalarType::F32, 2)),
          { interp::writeFloat(ScalarType::F32, u), interp::writeFloat(ScalarType::F32, 0.5) });
        // Each run gets a hook made from its own builder, because the declarations and the indices
        // into them differ while the registers read have to stay the same.
        environment.hook = irkit::test::makeDistinctSampleHook(reference);
        interp::RunResult expected = interp::run(reference, environment);
        environment.hook = irkit::test::makeDistinctSampleHook(program.builder);
        interp::RunResult actual = interp::run(program.builder, environment);
        ASSERT_EQ(interp::Status::Ok, expected.status) << expected.message;
        EXPECT_EQ("", interp::describeMismatch(reference, expected, actual, interp::Tolerance::exact()));
      }
    }
  }
}

TEST(IrkitDescriptorPhiPass, SelectionsKeepTheirResults) {
  struct DifferentialCase {
    const char* name;
    std::string text;
    std::string selector;
  };
  // The interpreter still gets an i32 input, which the shader widens to i64 ahead of the switch.
  // The range -2 to 1 lies on both sides of zero and maps to t3 to t6, so x = -2 has to become
  // index 0.
  const std::string i64Switch = substitute(switchOn({ { "%lm2", "3" }, { "%lm1", "4" }, { "%l0", "5" }, { "%l1", "6" } },
    "i32", "%x64"), { { "%s = DescriptorLoad void %smp null", "%s = DescriptorLoad void %smp null\n  %x64 = ConvertItoI i64 %x" } });

  // An i8 switch over -1 to 127 on registers 0 to 128: value 127 is
  // rebased to 128, past the i8 range.
  std::vector<std::pair<std::string, std::string>> byteCases;
  std::string byteDeclarations;
  // The register is the value plus one, so -1 reads t0 and 127 reads t128. Constants are named
  // after the register, since a minus sign has no place in a name. The template already declares
  // the registers up to 8, and the loop adds the rest.
  for (int32_t value = -1; value <= 127; value++) {
    std::string reg = std::to_string(value + 1);
    byteCases.push_back({ "%b" + reg, reg });
    byteDeclarations += "\n  %b" + reg + " = Constant i8 " + std::to_string(value);
    if (value + 1 > 8)
      byteDeclarations += "\n  %t" + reg + " = DclSrv f32 %ep 0 " + reg + " 1 5";
  }
  const std::string i8Switch = substitute(switchOn(byteCases, "i32", "%x8"), {
    { "%s = DescriptorLoad void %smp null", "%s = DescriptorLoad void %smp null\n  %x8 = ConvertItoI i8 %x" },
    { "%u5 = DclSrv f32 %ep 1 5 1 5", "%u5 = DclSrv f32 %ep 1 5 1 5" + byteDeclarations } });

  // Each entry gives the type of the input %x, which the I64 and I8 cases convert inside the
  // shader. Besides the shapes tested above, Components has a Cast between the extract and one of
  // the phis, which must still be recognised, and SwitchNegative starts at -1, so its index is x +
  // 1.
  const DifferentialCase cases[] = {
    { "IfElsePair", ifElse("6"), "i32" },
    { "Ladder", ladder({ }), "i32" },
    { "LadderU32", ladder(LadderShape { .selectorType = "u32", .values = { "%u0", "%u1", "%u2" } }), "u32" },
    { "ScalarLadder", scalarLadder("%x"), "i32" },
    { "Switch", switchOn({ { "%c2", "7" }, { "%c0", "5" }, { "%c1", "6" } }), "i32" },
    { "SwitchU32", switchOn({ { "%u1", "2" }, { "%u2", "3" }, { "%u3", "4" } }, "u32"), "u32" },
    { "SwitchNegative", switchOn({ { "%cm1", "0" }, { "%c0", "1" }, { "%c1", "2" } }), "i32" },
    { "SwitchI64", i64Switch, "i32" },
    { "SwitchI8OverItsWholeRange", i8Switch, "i32" },
    { "Components", shader("%merge 1", R"(
  %cond = IEq bool %x %c3
  BranchConditional void %cond %a %b
  %a = Label void 0
  %da = DescriptorLoad void %t5 null
  %va = ImageSample f32x4 %da %s null %uvv null null null null null null null
  %xa = CompositeExtract f32 %va %u1
  %ca = Cast u32 %xa
  %ya = CompositeExtract f32 %va %u3
  Branch void %merge
  %b = Label void 0
  %db = DescriptorLoad void %t6 null
  %vb = ImageSample f32x4 %db %s null %uvv null null null null null null null
  %xb = CompositeExtract f32 %vb %u1
  %cb = Cast u32 %xb
  %yb = CompositeExtract f32 %vb %u3
  Branch void %merge
  %merge = Label void 0
  %p = Phi u32 %a %ca %b %cb
  %q = Phi f32 %a %ya %b %yb
  %pf = Cast f32 %p
  %o = CompositeConstruct f32x4 %pf %q %q %pf
  OutputStore void %out null %o
)"), "i32" },
    // The switch's default value is the phi of the if/else before it.
    { "FallbackOfAnEarlierSelection", sequentialSelections("%p0"), "i32" },
  };

  // Progress is expected in each case, so a selection that the pass quietly stopped recognising
  // fails here as well.
  for (const DifferentialCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectSameSelections(c.text, c.selector, true);
  }
}

}

namespace descriptor_phi_pass_test {

// x == 3 samples element INDEX of the array of registers 5 to 8, else t7:
// a constant index reads the array's register plus the index, a computed
// one no register the selection can name.
TEST(IrkitDescriptorPhiPass, ArrayElementsReadTheirOwnRegister) {
  // The array starts at register 5, so element 1 is register 6 and forms a neighbouring pair with
  // t7, while element 0 is register 5 and leaves a gap. The computed index is 0 or 1 depending on
  // x, so no single register can be assigned to that arm.
  struct ElementCase {
    const char* name;
    const char* load;
    bool progress;
  };
  const ElementCase cases[] = {
    { "ConstantIndexNextToT7", "%da = DescriptorLoad void %arr %u1", true },
    { "ConstantIndexBelowT7", "%da = DescriptorLoad void %arr %u0", false },
    { "ComputedIndex", "%xu = Cast u32 %x\n  %xi = UMin u32 %xu %u1\n  %da = DescriptorLoad void %arr %xi", false },
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the if/else over t5 and t7, adds the array next to the single declarations and
    // replaces the load in the first arm. The sample and the phi stay as they were, so just the
    // register behind %da decides the outcome.
    std::string text = substitute(ifElse("7"), {
      { "%u5 = DclSrv f32 %ep 1 5 1 5", "%u5 = DclSrv f32 %ep 1 5 1 5\n  %arr = DclSrv f32 %ep 0 5 4 5" },
      { "%da = DescriptorLoad void %t5 null", c.load } });
    expectSameSelections(text, "i32", c.progress);
  }
}

}
