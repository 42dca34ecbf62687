#include <gtest/gtest.h>

#include "irkit/ir/dominance.h"

#include "irkit/ir_text.h"
#include "test_corpus.h"

using namespace irkit::ir;
using irkit::test::getCorpusText;
using irkit::test::IrProgram;
using irkit::test::parseIr;

namespace {

struct BlockCase {
  const char* block;
  const char* dominator;      // empty for none
  const char* postDominator;  // empty for none
};

SsaDef lookup(const IrProgram& p, const char* name) {
  return *name ? p[name] : SsaDef();
}

void expectImmediate(const char* program, std::initializer_list<BlockCase> cases) {
  IrProgram p = parseIr(getCorpusText(program));
  DominanceGraph graph(p.builder);

  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::string(program) + " block " + c.block);
    EXPECT_EQ(lookup(p, c.dominator), graph.getImmediateDominator(p[c.block]));
    EXPECT_EQ(lookup(p, c.postDominator), graph.getImmediatePostDominator(p[c.block]));
  }
}

}

TEST(IrkitDominance, Diamond) {
  expectImmediate("diamond", {
    { "entry", "", "d" },
    { "b", "entry", "d" },
    { "c", "entry", "d" },
    { "d", "entry", "" },
  });

  IrProgram p = parseIr(getCorpusText("diamond"));
  DominanceGraph graph(p.builder);
  EXPECT_EQ(p["entry"], graph.getClosestCommonDominator(p["b"], p["c"]));
  EXPECT_FALSE(graph.blockDominates(p["b"], p["d"]));
  EXPECT_TRUE(graph.blockPostDominates(p["d"], p["b"]));
  EXPECT_FALSE(graph.blockPostDominates(p["b"], p["entry"]));
}

// A row of ifs makes each merge block dominated by every merge before it;
// past 64 blocks the rows span several words, and past a thousand or so the
// matrices several chunks of rows. A block listed before its dominator
// still finds it.
namespace {

void expectIfChain(uint32_t ifs) {
  std::string text = "%t = Constant bool 1\n%f = Function void\n%m0 = Label void 0\n";
  for (uint32_t i = 1; i <= ifs; i++) {
    std::string n = std::to_string(i);
    text += "BranchConditional void %t %a" + n + " %m" + n + "\n%a" + n + " = Label void 0\nBranch void %m" + n
      + "\n%m" + n + " = Label void 0\n";
  }
  text += "Branch void %late\n%early = Label void 0\nReturn void\n%late = Label void 0\nBranch void %early\nFunctionEnd void\n";

  IrProgram p = parseIr(text);
  DominanceGraph graph(p.builder);
  for (uint32_t i = 1; i <= ifs; i++) {
    std::string n = std::to_string(i);
    std::string previous = "m" + std::to_string(i - 1);
    SCOPED_TRACE(n);
    EXPECT_EQ(p[previous.c_str()], graph.getImmediateDominator(p[("m" + n).c_str()]));
    EXPECT_EQ(p[previous.c_str()], graph.getImmediateDominator(p[("a" + n).c_str()]));
    EXPECT_EQ(p[("m" + n).c_str()], graph.getImmediatePostDominator(p[previous.c_str()]));
    EXPECT_EQ(p[("m" + n).c_str()], graph.getImmediatePostDominator(p[("a" + n).c_str()]));
  }

  std::string last = "m" + std::to_string(ifs);
  EXPECT_EQ(p["late"], graph.getImmediateDominator(p["early"]));
  EXPECT_EQ(p[last.c_str()], graph.getImmediateDominator(p["late"]));
  EXPECT_EQ(p["early"], graph.getImmediatePostDominator(p["late"]));
  EXPECT_EQ(p["late"], graph.getImmediatePostDominator(p[last.c_str()]));
  EXPECT_EQ(std::make_pair(p["late"], int32_t(2 * ifs + 2)), graph.computeImmediateDominator(p["early"]));
  EXPECT_EQ(p["m0"], graph.getClosestCommonDominator(p["a1"], p["early"]));
  EXPECT_TRUE(graph.blockDominates(p["m1"], p["early"]));
  EXPECT_FALSE(graph.blockDominates(p["a1"], p["early"]));
  EXPECT_TRUE(graph.blockPostDominates(p["early"], p["m1"]));
}

}

TEST(IrkitDominance, LongIfChainAndBlocksBeforeTheirDominator) {
  expectIfChain(40);
  expectIfChain(1100);
}

TEST(IrkitDominance, Loop) {
  expectImmediate("loop", {
    { "entry", "", "header" },
    { "header", "entry", "merge" },
    { "body", "header", "continue" },
    { "continue", "body", "header" },
    { "merge", "header", "" },
  });

  IrProgram p = parseIr(getCorpusText("loop"));
  DominanceGraph graph(p.builder);
  EXPECT_TRUE(graph.blockDominates(p["header"], p["continue"]));
  EXPECT_FALSE(graph.blockDominates(p["continue"], p["header"]));
  EXPECT_TRUE(graph.blockPostDominates(p["header"], p["continue"]));
}

// Blocks that never reach an exit lead to the virtual exit: they have no
// post-dominator, and neither has a block that branches both into such a
// loop and towards the exit.
TEST(IrkitDominance, EndlessLoopHasNoPostDominator) {
  expectImmediate("endless_loop", {
    { "entry", "", "" },
    { "loop", "entry", "" },
    { "body", "loop", "" },
    { "exit", "entry", "" },
  });

  IrProgram p = parseIr(getCorpusText("endless_loop"));
  DominanceGraph graph(p.builder);
  EXPECT_FALSE(graph.blockPostDominates(p["body"], p["loop"]));
  EXPECT_FALSE(graph.blockPostDominates(p["loop"], p["body"]));
  EXPECT_FALSE(graph.blockPostDominates(p["exit"], p["entry"]));
  EXPECT_TRUE(graph.blockPostDominates(p["loop"], p["loop"]));
}

TEST(IrkitDominance, ClosestCommonDominator) {
  IrProgram p = parseIr(getCorpusText("loop"));
  DominanceGraph graph(p.builder);

  // A block counts as dominating itself.
  EXPECT_EQ(p["body"], graph.getClosestCommonDominator(p["body"], p["body"]));
  EXPECT_EQ(p["entry"], graph.getClosestCommonDominator(p["entry"], p["entry"]));

  EXPECT_EQ(p["header"], graph.getClosestCommonDominator(p["header"], p["continue"]));
  EXPECT_EQ(p["header"], graph.getClosestCommonDominator(p["continue"], p["header"]));
  EXPECT_EQ(p["header"], graph.getClosestCommonDominator(p["continue"], p["merge"]));
  EXPECT_EQ(p["entry"], graph.getClosestCommonDominator(p["merge"], p["entry"]));
}

TEST(IrkitDominance, FunctionsShareNoDominance) {
  IrProgram p = parseIr(getCorpusText("two_functions"));
  DominanceGraph graph(p.builder);

  EXPECT_EQ(SsaDef(), graph.getClosestCommonDominator(p["a"], p["b"]));
  EXPECT_FALSE(graph.blockDominates(p["a"], p["b"]));
  EXPECT_FALSE(graph.dominates(p["sum"], p["twice"]));

  // A cycle that no entry block reaches is dominated by no other block, so
  // no op of another function can stand in for one of its ops.
  EXPECT_FALSE(graph.blockDominates(p["a"], p["u2"]));
  EXPECT_FALSE(graph.dominates(p["sum"], p["inner"]));
  EXPECT_EQ(SsaDef(), graph.getImmediateDominator(p["u1"]));
  EXPECT_EQ(SsaDef(), graph.getImmediateDominator(p["u2"]));
}

TEST(IrkitDominance, DefDominance) {
  IrProgram p = parseIr(getCorpusText("loop"));
  DominanceGraph graph(p.builder);

  // Within a block by position, the label first.
  EXPECT_TRUE(graph.dominates(p["header"], p["cond"]));
  EXPECT_TRUE(graph.dominates(p["i"], p["cond"]));
  EXPECT_TRUE(graph.dominates(p["cond"], p["cond"]));
  EXPECT_FALSE(graph.dominates(p["cond"], p["i"]));

  // Across blocks by block dominance.
  EXPECT_TRUE(graph.dominates(p["cond"], p["next"]));
  EXPECT_FALSE(graph.dominates(p["next"], p["cond"]));

  // Declarations and the null def dominate everything and nothing else
  // dominates them.
  EXPECT_TRUE(graph.dominates(p["zero"], p["i"]));
  EXPECT_TRUE(graph.dominates(SsaDef(), p["i"]));
  EXPECT_TRUE(graph.dominates(p["zero"], p["one"]));
  EXPECT_FALSE(graph.dominates(p["i"], p["zero"]));
  EXPECT_FALSE(graph.dominates(p["i"], SsaDef()));
}

TEST(IrkitDominance, ProgramWithoutLabels) {
  IrProgram p = parseIr(R"(
    %c = Constant u32 1
    %f = Function void
    %sum = IAdd u32 %c %c
    FunctionEnd void
  )");
  DominanceGraph graph(p.builder);

  EXPECT_EQ(SsaDef(), graph.getBlockForDef(p["sum"]));
  EXPECT_TRUE(graph.dominates(p["f"], p["sum"]));
  EXPECT_FALSE(graph.dominates(p["sum"], p["f"]));
  EXPECT_EQ(std::make_pair(SsaDef(), -1), graph.computeImmediateDominator(p["f"]));
}

// Blocks referenced only as merge or continue targets are entries.
TEST(IrkitDominance, LabelReferencedOnlyByHeaderIsEntry) {
  IrProgram p = parseIr(R"(
    %t = Constant bool 1
    %f = Function void
    %entry = Label void 0
    Branch void %header
    %header = Label void %merge %continue 2
    Branch void %merge
    %continue = Label void 0
    Branch void %header
    %merge = Label void 0
    Return void
    FunctionEnd void
  )");
  DominanceGraph graph(p.builder);

  EXPECT_EQ(SsaDef(), graph.getImmediateDominator(p["continue"]));
  EXPECT_FALSE(graph.blockDominates(p["entry"], p["continue"]));
}

// Two edges to one block count as two predecessors; dominance is unchanged.
TEST(IrkitDominance, DuplicateEdges) {
  IrProgram p = parseIr(R"(
    %t = Constant bool 1
    %f = Function void
    %entry = Label void 0
    BranchConditional void %t %next %next
    %next = Label void 0
    Return void
    FunctionEnd void
  )");
  DominanceGraph graph(p.builder);

  EXPECT_EQ(p["entry"], graph.getImmediateDominator(p["next"]));
  EXPECT_EQ(p["next"], graph.getImmediatePostDominator(p["entry"]));
  EXPECT_EQ(std::make_pair(p["entry"], 0), graph.computeImmediateDominator(p["next"]));
  EXPECT_EQ(std::make_pair(p["next"], 1), graph.computeImmediatePostDominator(p["entry"]));
}

// A Return before any Label lies in no block; it must not make the first
// block an exit.
TEST(IrkitDominance, TerminatorOutsideBlocks) {
  IrProgram p = parseIr(R"(
    %f = Function void
    Return void
    %a = Label void 0
    Branch void %b
    %b = Label void 0
    Return void
    FunctionEnd void
  )");
  DominanceGraph graph(p.builder);

  EXPECT_EQ(p["b"], graph.getImmediatePostDominator(p["a"]));
  EXPECT_EQ(SsaDef(), graph.getBlockTerminator(SsaDef()));
}

TEST(IrkitDominance, BlocksAndTerminators) {
  IrProgram p = parseIr(getCorpusText("diamond"));
  DominanceGraph graph(p.builder);

  EXPECT_EQ(SsaDef(), graph.getBlockForDef(p["t"]));
  EXPECT_EQ(p["d"], graph.getBlockForDef(p["phi"]));
  EXPECT_EQ(p["d"], graph.getBlockForDef(p["d"]));
  EXPECT_EQ(OpCode::BranchConditional, p.builder.getOp(graph.getBlockTerminator(p["entry"])).getOpCode());
  EXPECT_EQ(OpCode::Return, p.builder.getOp(graph.getBlockTerminator(p["d"])).getOpCode());
}

TEST(IrkitDominance, DefsAddedLaterAndMovedOps) {
  IrProgram p = parseIr(getCorpusText("diamond"));
  DominanceGraph graph(p.builder);

  p.builder.setCursor(p["phi"]);
  SsaDef added = p.builder.add(Op::IAdd(ScalarType::U32, p["c1"], p["c2"]));
  EXPECT_EQ(SsaDef(), graph.getBlockForDef(added));

  // A pass that hoists an op records its new block itself.
  graph.setBlockForDef(added, p["entry"]);
  EXPECT_EQ(p["entry"], graph.getBlockForDef(added));
  EXPECT_TRUE(graph.dominates(added, p["phi"]));

  // Several pages beyond anything the graph's table covered.
  const SsaDef far(12288);
  graph.setBlockForDef(far, p["b"]);
  EXPECT_EQ(p["b"], graph.getBlockForDef(far));
}
