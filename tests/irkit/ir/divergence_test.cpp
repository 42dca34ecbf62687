/*
 * Checks the uniform scope that DivergenceAnalysis gives to values, blocks and functions, that is,
 * how wide a group of threads shares one value or enters a block together. Analysis parses IR
 * text, builds the DominanceGraph and runs the analysis in its constructor; scopes() then folds
 * the results into one string to compare. Barrier warnings are logged during that construction, so
 * a RecordingLogger must already be alive to catch them. Tests that need enum flags or ops added
 * later drive a Builder or the analysis directly.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "irkit/ir/divergence.h"
#include "irkit/util/logger.h"

#include "irkit/ir_text.h"
#include "test_corpus.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::getCorpusText;
using irkit::test::IrProgram;
using irkit::test::parseIr;
using irkit::test::RecordingLogger;
using irkit::util::Logger;
using irkit::util::LogLevel;

namespace {


// The analysis of one program, read back as "name=letter" pairs with the
// letters of the disassembler: d thread, q quad, s subgroup, w workgroup,
// u global.
class Analysis {
public:
  explicit Analysis(const std::string& text)
  : program(parseIr(text)), graph(program.builder), divergence(program.builder, graph) { }

  // Pairs come out in the order of the names passed in, so an expected string has to list them in
  // that same order.
  std::string scopes(std::initializer_list<const char*> names) const {
    std::string result;
    for (const char* name : names) {
      if (!result.empty())
        result += " ";
      // The numeric scope picks the letter: Thread is 0 and gives d, Workgroup is 3 and gives w.
      // The string has to follow the order of the Scope enum and cover its values 0 to 4.
      result += std::string(name) + "=" + "dqswu"[uint32_t(divergence.getUniformScope(program[name]))];
    }
    return result;
  }

  // Members are initialized in declaration order: graph reads program.builder, and divergence
  // takes both. Moving one above what it depends on would hand it an object that is not yet
  // constructed.
  IrProgram program;
  DominanceGraph graph;
  DivergenceAnalysis divergence;
};

}

TEST(IrkitDivergence, UniformStraightLineCode) {
  RecordingLogger logger;
  Analysis a(R"(
    %c = Constant u32 4
    %pd = DclPushData u32 %main 0 32
    %main = Function void
    %entry = Label void 0
    %load = PushDataLoad u32 %pd %c
    %sum = IAdd u32 %load %c
    Return void
    FunctionEnd void
  )");
  EXPECT_EQ("c=u pd=u main=u entry=u load=u sum=u", a.scopes({ "c", "pd", "main", "entry", "load", "sum" }));
  EXPECT_TRUE(logger.lines.empty());
}

// A 64x1x1 workgroup: thread ids vary along x only.
TEST(IrkitDivergence, ThreadIdsAndSelection) {
  RecordingLogger logger(LogLevel::Error);
  Analysis a(getCorpusText("compute_barrier"));
  // With 64 threads along x, %x differs per thread, but the group is one thread wide in y, so %y
  // is constant within it and gets w. The branch on %cond makes %then per-thread, while %merge is
  // reached on both paths and returns to u.
  EXPECT_EQ("tid=d x=d y=w cond=d entry=u then=d merge=u lds=w",
    a.scopes({ "tid", "x", "y", "cond", "entry", "then", "merge", "lds" }));
  // The barriers in %main mark it by themselves; no call is involved.
  EXPECT_TRUE(a.divergence.isCallContextSensitive(a.program["main"]));
}

TEST(IrkitDivergence, SingleThreadWorkgroup) {
  std::string text = getCorpusText("compute_barrier");
  // The text to replace is 6 characters long and has to occur in the corpus entry, otherwise find
  // returns npos and replace throws std::out_of_range. With a single thread per workgroup the ids
  // become w, not u, as other workgroups still have other ids.
  text.replace(text.find("64 1 1"), 6, "1 1 1");
  Analysis a(text);
  EXPECT_EQ("tid=w x=w y=w cond=w then=w", a.scopes({ "tid", "x", "y", "cond", "then" }));
}

TEST(IrkitDivergence, BarrierInDivergentBlockWarnsOnce) {
  RecordingLogger logger;
  Analysis a(getCorpusText("compute_barrier"));

  std::stringstream expected;
  expected << "warn: Barrier " << a.program["barrier"] << " with scope Workgroup found in block with scope Thread";
  // The program has a second barrier in the uniform merge block, which stays silent. ASSERT_EQ
  // ends the test on a wrong count, before lines[0] could be read from an empty list.
  ASSERT_EQ(1u, logger.lines.size());
  EXPECT_EQ(expected.str(), logger.lines[0]);
}

TEST(IrkitDivergence, BarrierWarningFollowsLoggerLevel) {
  RecordingLogger logger(LogLevel::Error);
  Analysis a(getCorpusText("compute_barrier"));
  EXPECT_TRUE(logger.lines.empty());
}

// blockSource is the number of a built-in as text, spliced into the DclInputBuiltIn line;
// executionScope becomes the first Barrier operand.
struct BarrierCase {
  const char* blockSource;   // scope of the branch condition
  uint32_t executionScope;
  bool warns;
};

void PrintTo(const BarrierCase& c, std::ostream* os) {
  *os << "built-in " << c.blockSource << ", execution scope " << c.executionScope;
}

class IrkitDivergenceBarrier : public testing::TestWithParam<BarrierCase> { };

// The block is reached through a branch on a value of the given scope.
TEST_P(IrkitDivergenceBarrier, WarnsWhenWiderThanBlockAndSubgroup) {
  // The scope of the input passes through %v and %cond to the block %then. Built-in 5 makes that
  // block quad-wide, so execution scope 3, the workgroup, warns; built-in 15 makes it global, and
  // 3 is quiet. Scopes 2 and 1 are quiet even in a per-thread block, because a barrier no wider
  // than a subgroup is not reported.
  const BarrierCase& c = GetParam();
  std::string text = std::string(R"(
    %c0 = Constant u32 0
    EntryPoint void %main 1
    %in = DclInputBuiltIn u32 %main )") + c.blockSource + R"(
    %main = Function void
    %entry = Label void 0
    %v = InputLoad u32 %in
    %cond = IEq bool %v %c0
    BranchConditional void %cond %then %else
    %then = Label void 0
    Barrier void )" + std::to_string(c.executionScope) + R"( 3 1
    Return void
    %else = Label void 0
    Return void
    FunctionEnd void
  )";

  RecordingLogger logger;
  Analysis a(text);
  EXPECT_EQ(c.warns ? 1u : 0u, logger.lines.size());
}

// Built-ins of a pixel shader: 3 VertexId (thread), 5 PrimitiveId (quad),
// 15 SampleCount (global).
INSTANTIATE_TEST_SUITE_P(Scopes, IrkitDivergenceBarrier, testing::Values(
  BarrierCase { "3", 3, true },
  BarrierCase { "5", 3, true },
  BarrierCase { "5", 4, true },
  BarrierCase { "15", 3, false },
  BarrierCase { "3", 2, false },
  BarrierCase { "3", 1, false }));

TEST(IrkitDivergence, LoopContinueAndMergeBlocks) {
  // %i starts at the constant 0 and grows by the constant 1, yet it ends up as d: %x differs per
  // thread, so threads leave the loop after different numbers of rounds and don't all take the
  // back edge from %continue.
  Analysis a(R"(
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    EntryPoint void %main 32
    SetCsWorkgroupSize void %main 64 1 1
    %tid = DclInputBuiltIn u32 %main 26
    %main = Function void
    %entry = Label void 0
    %x = InputLoad u32 %tid
    Branch void %header
    %header = Label void %merge %continue 2
    %i = Phi u32 %entry %c0 %continue %next
    %cond = ULt bool %i %x
    BranchConditional void %cond %continue %merge
    %continue = Label void 0
    %next = IAdd u32 %i %c1
    Branch void %header
    %merge = Label void 0
    Return void
    FunctionEnd void
  )");
  // The exit condition varies per thread, so the continue block does; the
  // merge block post-dominates the header and gets the loop entry's scope.
  EXPECT_EQ("x=d header=d i=d cond=d continue=d merge=u", a.scopes({ "x", "header", "i", "cond", "continue", "merge" }));
}

TEST(IrkitDivergence, Derivatives) {
  // A coarse derivative is one value for the whole quad, hence q, while a fine one can differ
  // between its pixels. The default mode gets the narrower answer, d.
  Analysis a(getCorpusText("pixel_derivatives"));
  EXPECT_EQ("smooth=d flat=q v=d w=q dw=u coarse=q fine=d default=d",
    a.scopes({ "smooth", "flat", "v", "w", "dw", "coarse", "fine", "default" }));
}

// An unmarked callee is entered uniformly, but its parameter varies as the
// arguments of all its calls do, whichever comes first.
TEST(IrkitDivergence, CallOfUnmarkedFunction) {
  Analysis a(R"(
    %c2 = Constant u32 2
    EntryPoint void %main 1
    %in = DclInputBuiltIn u32 %main 3
    %param = DclParam u32
    %helper = Function u32 %param
    %hentry = Label void 0
    %arg = ParamLoad u32 %helper %param
    Return u32 %c2
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    %v = InputLoad u32 %in
    %uniform = FunctionCall u32 %helper %c2
    %varying = FunctionCall u32 %helper %v
    Return void
    FunctionEnd void
  )");
  // %helper returns the constant %c2, so helper=u, but a call also follows its own arguments:
  // passing %c2 gives u and passing %v gives d. %param has to cover both calls and takes the
  // narrower scope, d, without affecting the scope of the call that passes %c2.
  EXPECT_EQ("helper=u uniform=u varying=d param=d arg=d hentry=u",
    a.scopes({ "helper", "uniform", "varying", "param", "arg", "hentry" }));
  EXPECT_FALSE(a.divergence.isCallContextSensitive(a.program["helper"]));
}

// Parameters passed on through a chain of unmarked calls, the callers
// after their callees in program order, and a callee of uniform arguments
// alone.
TEST(IrkitDivergence, ParametersAlongACallChain) {
  Analysis a(R"(
    %c2 = Constant u32 2
    EntryPoint void %main 1
    %in = DclInputBuiltIn u32 %main 3
    %pf = DclParam u32
    %pg = DclParam u32
    %pu = DclParam u32
    %f = Function u32 %pf
    %fentry = Label void 0
    %fl = ParamLoad u32 %f %pf
    %fv = IAdd u32 %fl %c2
    Return u32 %fv
    FunctionEnd void
    %u = Function u32 %pu
    %uentry = Label void 0
    %ul = ParamLoad u32 %u %pu
    Return u32 %ul
    FunctionEnd void
    %g = Function u32 %pg
    %gentry = Label void 0
    %gl = ParamLoad u32 %g %pg
    %gv = FunctionCall u32 %f %gl
    %gu = FunctionCall u32 %u %c2
    Return u32 %gv
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    %v = InputLoad u32 %in
    %call = FunctionCall u32 %g %v
    Return void
    FunctionEnd void
  )");
  // The variation travels from %v into pg, through %gl into pf, and back out through the returned
  // %fv to f, g and call. Since %f stands before %g and %g before %main, a single pass in program
  // order would reach pf before its arguments are known. %u receives only %c2 and stays u
  // throughout.
  EXPECT_EQ("pg=d gl=d pf=d fl=d fv=d f=d g=d call=d pu=u ul=u u=u gu=u",
    a.scopes({ "pg", "gl", "pf", "fl", "fv", "f", "g", "call", "pu", "ul", "u", "gu" }));
  EXPECT_FALSE(a.divergence.isCallContextSensitive(a.program["f"]));
  EXPECT_FALSE(a.divergence.isCallContextSensitive(a.program["g"]));
}

// A marked callee takes the narrowest block and argument scopes of its call
// sites, and its callers become marked in turn.
TEST(IrkitDivergence, CallOfMarkedFunction) {
  Analysis a(R"(
    %c0 = Constant u32 0
    %c2 = Constant u32 2
    EntryPoint void %main 32
    SetCsWorkgroupSize void %main 64 1 1
    %tid = DclInputBuiltIn u32 %main 26
    %param = DclParam u32
    %main = Function void
    %entry = Label void 0
    %v = InputLoad u32 %tid
    %cond = IEq bool %v %c0
    BranchConditional void %cond %then %done
    %then = Label void 0
    %call = FunctionCall void %helper %v
    Branch void %done
    %done = Label void 0
    Return void
    FunctionEnd void
    %helper = Function void %param
    %hentry = Label void 0
    %arg = ParamLoad u32 %helper %param
    Barrier void 2 3 1
    Return void
    FunctionEnd void
  )");
  // The Barrier marks %helper, and calling it marks %main. The call sits in the per-thread block
  // %then, so hentry is d, where an unmarked callee would be entered as u. %helper also follows
  // its caller here, the reverse of the tests above.
  EXPECT_TRUE(a.divergence.isCallContextSensitive(a.program["helper"]));
  EXPECT_TRUE(a.divergence.isCallContextSensitive(a.program["main"]));
  EXPECT_EQ("then=d param=d arg=d hentry=d", a.scopes({ "then", "param", "arg", "hentry" }));
}

TEST(IrkitDivergence, ScratchStoreLowersItsArray) {
  Analysis a(R"(
    %c0 = Constant u32 0
    EntryPoint void %main 1
    %in = DclInputBuiltIn u32 %main 3
    %scratch = DclScratch u32[4] %main
    %main = Function void
    %entry = Label void 0
    %early = ScratchLoad u32 %scratch %c0
    %v = InputLoad u32 %in
    ScratchStore void %scratch %c0 %v
    %late = ScratchLoad u32 %scratch %c0
    Return void
    FunctionEnd void
  )");
  // The scope belongs to the array as a whole, not to a point in the program: one store of a
  // per-thread value makes even the load ahead of it d.
  EXPECT_EQ("scratch=d early=d late=d", a.scopes({ "scratch", "early", "late" }));
}

TEST(IrkitDivergence, OutputsByStage) {
  Analysis vertex(R"(
    %c0 = Constant u32 0
    EntryPoint void %main 2
    %in = DclInputBuiltIn u32 %main 3
    %out = DclOutput u32 %main 0 0
    %kept = DclOutput u32 %main 1 0
    %main = Function void
    %entry = Label void 0
    %v = InputLoad u32 %in
    OutputStore void %out %c0 %v
    Return void
    FunctionEnd void
  )");
  // A stored value lowers its output; %kept is not written and remains u.
  EXPECT_EQ("out=d kept=u", vertex.scopes({ "out", "kept" }));

  Analysis geometry(R"(
    EntryPoint void %main 4
    %out = DclOutput u32 %main 0 0
    %main = Function void
    %entry = Label void 0
    Return void
    FunctionEnd void
  )");
  // In this stage an output is d without a single store, so the stage alone decides.
  EXPECT_EQ("out=d", geometry.scopes({ "out" }));
}

TEST(IrkitDivergence, WritableBufferLoadsAreAtMostSubgroup) {
  // The same program is built for both flags, leaving the flag as the sole difference between the
  // two rounds.
  for (UavFlag flags : { UavFlag::Coherent, UavFlag::ReadOnly }) {
    Builder builder;
    SsaDef zero = builder.makeConstantU32(0);
    SsaDef main = builder.add(Op::Function(Type()));
    builder.add(Op(OpCode::EntryPoint, Type()).addOperand(main).addOperand(ShaderStage::Compute));
    SsaDef uav = builder.add(Op(OpCode::DclUav, Type(ScalarType::U32).addArrayDimension(0))
      .addOperand(main).addOperand(uint64_t(0)).addOperand(uint64_t(0)).addOperand(uint64_t(1))
      .addOperand(ResourceKind::BufferRaw).addOperand(flags));
    builder.add(Op::Label());
    SsaDef descriptor = builder.add(Op::DescriptorLoad(ScalarType::Uav, uav, zero));
    SsaDef load = builder.add(Op(OpCode::BufferLoad, ScalarType::U32).addOperand(descriptor)
      .addOperand(zero).addOperand(uint64_t(4)));
    builder.add(Op::Return(Type(), SsaDef()));
    builder.add(Op::FunctionEnd());

    DominanceGraph graph(builder);
    DivergenceAnalysis divergence(builder, graph);
    bool readOnly = flags == UavFlag::ReadOnly;
    // Descriptor and offset are constant, so a read-only load is the same everywhere. Writable
    // memory may change between the reads of different threads, which caps the load at Subgroup.
    EXPECT_EQ(readOnly ? Scope::Global : Scope::Subgroup, divergence.getUniformScope(load));
    // The load from writable memory also marks the function containing it, even without a barrier.
    EXPECT_EQ(!readOnly, divergence.isCallContextSensitive(main));
  }
}

TEST(IrkitDivergence, NullAndNewDefsAreGlobal) {
  IrProgram p = parseIr(getCorpusText("pixel_derivatives"));
  DominanceGraph graph(p.builder);
  DivergenceAnalysis divergence(p.builder, graph);

  SsaDef added = p.builder.add(Op::FAdd(ScalarType::F32, p["v"], p["v"]));
  EXPECT_EQ(Scope::Global, divergence.getUniformScope(SsaDef()));
  // Both operands of the new op are d in this program, yet the answer is Global: a def created
  // after the analysis ran has no result to look up and gets the same default as the null def.
  EXPECT_EQ(Scope::Global, divergence.getUniformScope(added));
}
