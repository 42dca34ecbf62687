/*
 * Checks where the sync pass puts barriers between LDS and UAV accesses of a compute shader. Each
 * test appends its ops to a common shader head, runs the pass with LDS and UAV handling switched
 * on or off, and mostly compares the inserted barriers as text with the op each one precedes. The
 * long block test instead walks the result and checks the separation rule itself.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "irkit/ir/validator.h"
#include "irkit/passes/sync/sync_test_support.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::makeSyncOptions;

namespace {

// A compute shader of 64 invocations with one LDS array, one read-write
// and one read-only UAV, the thread index %tid and the given blocks.
IrProgram computeShader(const std::string& code) {
  // The given code continues the %entry block, so it may start with plain ops. It must bring its
  // own Return and end in a newline, since only FunctionEnd follows.
  return irkit::test::parseIr(R"(
    %ep = EntryPoint void %main 32
    SetCsWorkgroupSize void %main 64 1 1
    %lds = DclLds u32[64] %ep
    %u = DclUav u32[] %ep 0 0 1 2 0
    %ro = DclUav u32[] %ep 0 1 1 2 2
    %tidIn = DclInputBuiltIn u32 %main 26
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %main = Function void
    %entry = Label void 0
    %tid = InputLoad u32 %tidIn
  )" + code + "FunctionEnd void\n");
}

struct BarrierRun {
  std::vector<std::string> barriers;  // each inserted barrier, "Barrier void ..." after the op it precedes
  std::vector<std::string> debug;
};

BarrierRun runBarriers(IrProgram& program, const SyncPass::Options& options) {
  // The logger has to exist before the pass runs to record its messages.
  irkit::test::RecordingLogger logger;
  // Every op that is not in this list after the pass counts as inserted. An op other than a
  // barrier would therefore show up in the result too and fail the comparison.
  std::vector<SsaDef> before;
  for (SsaDef def = program.builder.getCodeStart(); def; def = program.builder.getNextDef(def))
    before.push_back(def);

  SyncPass::runPass(program.builder, options);
  EXPECT_EQ(std::vector<std::string> { }, Validator(program.builder).collectErrors());

  BarrierRun run;
  for (SsaDef def = program.builder.getCodeStart(); def; def = program.builder.getNextDef(def)) {
    if (std::find(before.begin(), before.end(), def) != before.end())
      continue;

    // Stays empty when the following op has no name in the text, so a test that expects a barrier
    // before a Return or Branch must name that op, as %ret and %br do.
    std::string next;
    for (const auto& [name, named] : program.names) {
      if (named == program.builder.getNextDef(def))
        next = name;
    }
    run.barriers.push_back(irkit::test::printOpAt(program.builder, def) + " before " + next);
  }

  for (size_t i = 0; i < logger.lines.size(); i++) {
    // Matching the text as well as the level keeps a count message logged at another level in the
    // result. Entry i of lines and of texts belong to the same message.
    if (logger.lines[i].rfind("debug", 0) == 0 || logger.lines[i].find("Inserted") != std::string::npos)
      run.debug.push_back(logger.texts[i]);
  }
  return run;
}

using Barriers = std::vector<std::string>;

TEST(IrkitSyncBarriers, StoreThenLoadInOneBlock) {
  IrProgram program = computeShader(R"(
    %st = LdsStore void %lds %tid %c1
    %ld = LdsLoad u32 %lds %c0
    %ret = Return void
  )");
  // The load conflicts with the store before it, which gives the first barrier. The second one
  // closes the block: the pair cases below likewise expect a barrier before the final op wherever
  // a load follows a store within one block.
  BarrierRun run = runBarriers(program, makeSyncOptions(true, false));
  EXPECT_EQ((Barriers { "Barrier void 3 3 1 before ld", "Barrier void 3 3 1 before ret" }), run.barriers);
  EXPECT_EQ(std::vector<std::string> { "Inserted 2 barriers." }, run.debug);
}

TEST(IrkitSyncBarriers, MessageOnlyAtDebugLevel) {
  IrProgram program = computeShader(R"(
    %st = LdsStore void %lds %tid %c1
    %ld = LdsLoad u32 %lds %c0
    Return void
  )");
  // The shader still has a conflict to report, so an empty log means that the level held the
  // message back.
  irkit::test::RecordingLogger logger(irkit::util::LogLevel::Info);
  SyncPass::runPass(program.builder, makeSyncOptions(true, false));
  EXPECT_TRUE(logger.texts.empty());
}

// A long block of stores and loads: whatever order the accesses have in
// the LDS use list, every access that follows a conflicting one without a
// barrier between them gets one, nothing else does, and two runs agree.
TEST(IrkitSyncBarriers, LongBlockSeparatesEveryConflict) {
  std::string code;
  // Two stores and one load alternate, so the kind changes at i = 2, 3, 5, 6 and so on. Barriers
  // of the input follow i = 16, 33 and 50.
  for (uint32_t i = 0; i < 60; i++) {
    std::string n = std::to_string(i);
    code += (i % 3 == 2 ? "%x" + n + " = LdsLoad u32 %lds %c0\n" : "%x" + n + " = LdsStore void %lds %tid %c1\n");
    if (i % 17 == 16)
      code += "Barrier void 3 3 1\n";
  }

  // The shuffled round puts x0 before x5, x7 before x36 and so on. An access is never its own
  // target, as 12 i + 5 is never a multiple of 60.
  for (bool shuffled : { false, true }) {
    std::string printed[2];
    for (uint32_t run = 0; run < 2; run++) {
      // Each run parses afresh, so equal output shows that the placement does not vary between
      // runs.
      IrProgram program = computeShader(code + "Return void\n");
      Builder& builder = program.builder;

      // Moving accesses keeps their use-list order but not program order.
      for (uint32_t i = 0; shuffled && i < 60; i += 7)
        builder.moveRangeBefore(program["x" + std::to_string((i * 13 + 5) % 60)], program["x" + std::to_string(i)],
          program["x" + std::to_string(i)]);

      SyncPass::runPass(builder, makeSyncOptions(true, false));
      EXPECT_EQ(std::vector<std::string> { }, Validator(builder).collectErrors());

      // Zero stands for no access seen so far, so the first access needs no barrier.
      OpCode last = OpCode(0);
      bool barrierSince = false;
      uint32_t barriers = 0;
      for (SsaDef def = builder.getCodeStart(); def; def = builder.getNextDef(def)) {
        OpCode opCode = builder.getOp(def).getOpCode();
        if (opCode == OpCode::Barrier) {
          barrierSince = true;
          barriers++;
        } else if (opCode == OpCode::LdsStore || opCode == OpCode::LdsLoad) {
          // Only a load next to a store conflicts; two loads or two stores in a row need nothing
          // between them.
          if (last != OpCode(0) && last != opCode) {
            EXPECT_TRUE(barrierSince) << irkit::test::printIr(builder);
          }
          last = opCode;
          // Reset at every access, so only a barrier directly between two neighbouring accesses
          // counts. After store, barrier, store, a load needs a new one.
          barrierSince = false;
        }
      }
      // At most one before each access and the Return, beside the three.
      EXPECT_LE(barriers, 64u);
      printed[run] = irkit::test::printIr(builder);
    }
    EXPECT_EQ(printed[0], printed[1]);
  }
}

// One shader with the pass options and the exact list of barriers to be inserted, in program
// order. Barriers already in the code are not listed, and an empty list means that none may be
// added.
struct PairCase {
  const char* name;
  const char* code;
  bool lds;
  bool uav;
  Barriers expected;
};

class IrkitSyncBarrierPairs : public testing::TestWithParam<PairCase> { };

TEST_P(IrkitSyncBarrierPairs, GetTheirBarriers) {
  IrProgram program = computeShader(GetParam().code);
  EXPECT_EQ(GetParam().expected, runBarriers(program, makeSyncOptions(GetParam().lds, GetParam().uav)).barriers);
}

// The last barrier operand follows the options: 1 with LDS only, 2 with UAV only and 3 with both,
// even where the shader touches LDS alone. The first is 3 except in
// DivergentBlockGetsSubgroupScope, where the accesses sit in a block entered depending on %tid and
// it is 2. StoreInBranchLoadAfterMerge has its store in such a block as well, but its barrier goes
// after the phi of the merge block, where 3 applies again.
INSTANTIATE_TEST_SUITE_P(Pairs, IrkitSyncBarrierPairs, testing::Values(
  PairCase { "TwoLoads", R"(
      %a = LdsLoad u32 %lds %tid
      %b = LdsLoad u32 %lds %c0
      Return void
    )", true, true, { } },
  PairCase { "TwoStores", R"(
      LdsStore void %lds %tid %c1
      LdsStore void %lds %c0 %c1
      Return void
    )", true, false, { } },
  PairCase { "SeparatedByLdsBarrier", R"(
      LdsStore void %lds %tid %c1
      Barrier void 3 3 1
      %b = LdsLoad u32 %lds %c0
      Barrier void 3 3 1
      Return void
    )", true, false, { } },
  PairCase { "UavBarrierDoesNotSeparateLds", R"(
      LdsStore void %lds %tid %c1
      Barrier void 3 4 2
      %b = LdsLoad u32 %lds %c0
      %ret = Return void
    )", true, false, { "Barrier void 3 3 1 before b", "Barrier void 3 3 1 before ret" } },
  PairCase { "UavOnlyIgnoresLds", R"(
      LdsStore void %lds %tid %c1
      %b = LdsLoad u32 %lds %c0
      Return void
    )", false, true, { } },
  PairCase { "ReadOnlyUavNeverLookedAt", R"(
      %d = DescriptorLoad void %ro null
      %x = BufferLoad u32 %d %c0 4
      %y = BufferAtomic u32 %d %c0 %c1 4
      Return void
    )", false, true, { } },
  PairCase { "UavAccessesThroughTwoDescriptors", R"(
      %d = DescriptorLoad void %u null
      BufferStore void %d %tid %c1 4
      %e = DescriptorLoad void %u null
      %y = BufferLoad u32 %e %c0 4
      %ret = Return void
    )", false, true, { "Barrier void 3 4 2 before y", "Barrier void 3 4 2 before ret" } },
  PairCase { "BothOptionsCoverBothMemories", R"(
      LdsStore void %lds %tid %c1
      %b = LdsLoad u32 %lds %c0
      %ret = Return void
    )", true, true, { "Barrier void 3 4 3 before b", "Barrier void 3 4 3 before ret" } },
  PairCase { "StoreInBranchLoadAfterMerge", R"(
      %cond = ULt bool %tid %c1
      Branch void %sel
      %sel = Label void %merge 1
      BranchConditional void %cond %then %merge
      %then = Label void 0
      LdsStore void %lds %tid %c1
      Branch void %merge
      %merge = Label void 0
      %p = Phi u32 %sel %c0 %then %c1
      %b = LdsLoad u32 %lds %p
      %ret = Return void
    )", true, false, { "Barrier void 3 3 1 before b" } },
  PairCase { "LoadNotReachableFromStore", R"(
      %cond = ULt bool %tid %c1
      Branch void %sel
      %sel = Label void %merge 1
      BranchConditional void %cond %then %else
      %then = Label void 0
      LdsStore void %lds %tid %c1
      Branch void %merge
      %else = Label void 0
      %b = LdsLoad u32 %lds %c0
      Branch void %merge
      %merge = Label void 0
      Return void
    )", true, false, { } },
  PairCase { "DivergentBlockGetsSubgroupScope", R"(
      %cond = ULt bool %tid %c1
      BranchConditional void %cond %then %merge
      %then = Label void 0
      LdsStore void %lds %tid %c1
      %b = LdsLoad u32 %lds %c0
      %br = Branch void %merge
      %merge = Label void 0
      Return void
    )", true, false, { "Barrier void 2 3 1 before b", "Barrier void 2 3 1 before br" } }),
  [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

}
