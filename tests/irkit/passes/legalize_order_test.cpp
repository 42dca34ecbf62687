#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "irkit/passes/legalize_entries.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;

namespace {

using Calls = std::vector<std::string>;

// Stand-ins for every entry: each records its name and returns the next
// scripted result and, once the script is used up, false (true for the
// scoped control-flow conversion and the function type resolution, whose
// false means malformed input, and for the entries made endless).
class RecordingPipeline {
public:
  // Results are consumed from the front, one per call, across all the places where a pass is
  // called. A pass that runs in several stages therefore needs leading entries for its earlier
  // calls.
  std::map<std::string, std::deque<bool>> script;
  std::map<std::string, bool> always;
  Calls calls;

  // Neither the log nor the used-up scripts are reset, so a pipeline is meant for one run.
  bool run() {
    LegalizationPasses passes;
    for (const auto& [member, name] : irkit::test::LegalizationEntries) {
      std::string entry = name;
      passes.*member = [this, entry](Builder&, const LegalizationOptions& options) {
        // Shows that the options passed to legalize reach each entry that is called.
        EXPECT_EQ(1, options.sync.lowerRasterizerOrderedViews);
        calls.push_back(entry);
        // The reference matters: popping from a copy would replay the first result forever. An
        // unscripted name gets an empty queue here and falls through to the default.
        auto& results = script[entry];
        if (results.empty())
          return always[entry] || entry == "convertScopedCfg" || entry == "resolveFunctionTypes";
        bool result = results.front();
        results.pop_front();
        return result;
      };
    }

    Builder builder;
    return legalize(builder, LegalizationOptions::irShaderDefaults(), passes);
  }

  size_t count(const std::string& name) const {
    return std::count(calls.begin(), calls.end(), name);
  }
};

// Tests index into this list: 0 and 2 are the passes that may reject the input, and 8 is
// lowerScratch. Reordering it means adapting them.
const Calls Head = { "convertScopedCfg", "cfgCleanup", "resolveFunctionTypes", "buildSsa", "lowerMinPrecision",
  "scalarize", "resolveConsumeAs", "cleanupVectors", "lowerScratch" };
const Calls Middle = { "propagateTypes", "inferResourceTypes", "convertBufferKinds", "removeUnused",
  "lowerConsumeAs", "propagateInvariance", "lowerArithmeticEarly" };
const Calls OptimizationRound = { "optimizeArithmetic", "cse", "cfgCleanup", "removeTrivialPhis" };
const Calls ClosingStart = { "insertLoopExitPhis", "lowerDescriptorPhis", "handleDerivatives" };
const Calls Tail = { "lowerArithmeticLate", "cleanupParameters", "removeUnused", "cleanupFpModes", "synchronize" };

Calls join(std::initializer_list<Calls> parts) {
  Calls result;
  for (const Calls& part : parts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

// With no progress reported, each loop ends after one round, which gives the shortest successful
// sequence.
TEST(IrkitLegalizeOrder, NothingChangesRunsEachLoopOnce) {
  RecordingPipeline pipeline;
  EXPECT_TRUE(pipeline.run());
  EXPECT_EQ(join({ Head, Middle, OptimizationRound, ClosingStart, { "removeTrivialPhis" }, Tail }), pipeline.calls);
}

TEST(IrkitLegalizeOrder, SecondResolveLoopOnlyAfterScratchProgress) {
  RecordingPipeline pipeline;
  pipeline.script["lowerScratch"] = { true };
  // The first resolve loop consumes the false and ends. The true falls into the first round of the
  // second loop and forces another, which makes the four expected calls.
  pipeline.script["resolveConsumeAs"] = { false, true };
  EXPECT_TRUE(pipeline.run());

  // Reversed order, repeated while either reports progress, both every round.
  Calls expected = join({ Head, { "cleanupVectors", "resolveConsumeAs", "cleanupVectors", "resolveConsumeAs" },
    Middle });
  // Compares only the start of the log, up to the end of the middle stage.
  EXPECT_EQ(expected, Calls(pipeline.calls.begin(), pipeline.calls.begin() + expected.size()));
}

TEST(IrkitLegalizeOrder, EveryIterationCallsAllItsPasses) {
  RecordingPipeline pipeline;
  pipeline.script["resolveConsumeAs"] = { true };
  pipeline.script["optimizeArithmetic"] = { true };
  EXPECT_TRUE(pipeline.run());

  Calls head = Head;
  // Position 8 is just before lowerScratch, so the repeated pair lands right after the first round
  // of the resolve loop.
  head.insert(head.begin() + 8, { "resolveConsumeAs", "cleanupVectors" });
  EXPECT_EQ(join({ head, Middle, OptimizationRound, { "removeUnused" }, OptimizationRound, ClosingStart,
    { "removeTrivialPhis" }, Tail }), pipeline.calls);
}

TEST(IrkitLegalizeOrder, DerivativeProgressWithoutCseProgressEndsTheInnerLoop) {
  RecordingPipeline pipeline;
  // The second true is never consumed here. It is a trap: a further call of the pass would report
  // progress again and lengthen the log.
  pipeline.script["handleDerivatives"] = { true, true };
  EXPECT_TRUE(pipeline.run());

  // The change sends the optimisation loop round again; the closing stage
  // does not run a second time.
  EXPECT_EQ(join({ Head, Middle, OptimizationRound, ClosingStart, { "cse", "removeTrivialPhis", "removeUnused" },
    OptimizationRound, Tail }), pipeline.calls);
  EXPECT_EQ(1u, pipeline.count("handleDerivatives"));
}

TEST(IrkitLegalizeOrder, CseProgressRerunsTheDerivativePass) {
  RecordingPipeline pipeline;
  pipeline.script["handleDerivatives"] = { true, true };
  // The false belongs to the optimisation round, the true to the first cse call after
  // handleDerivatives, which makes that pass run again, and the last false ends the inner loop.
  pipeline.script["cse"] = { false, true, false };
  EXPECT_TRUE(pipeline.run());
  EXPECT_EQ(join({ Head, Middle, OptimizationRound, ClosingStart, { "cse", "handleDerivatives", "cse",
    "removeTrivialPhis", "removeUnused" }, OptimizationRound, Tail }), pipeline.calls);
}

TEST(IrkitLegalizeOrder, DescriptorPhiProgressAloneRepeatsTheOptimisationLoop) {
  RecordingPipeline pipeline;
  pipeline.script["lowerDescriptorPhis"] = { true };
  // The calls fall in the head, the first optimisation round and the second one. Progress in the
  // second leads to removeUnused and a third round, still without another closing stage.
  pipeline.script["cfgCleanup"] = { false, false, true };
  EXPECT_TRUE(pipeline.run());
  EXPECT_EQ(join({ Head, Middle, OptimizationRound, ClosingStart, { "removeTrivialPhis", "removeUnused" },
    OptimizationRound, { "removeUnused" }, OptimizationRound, Tail }), pipeline.calls);
  EXPECT_EQ(1u, pipeline.count("insertLoopExitPhis"));
}

TEST(IrkitLegalizeOrder, MalformedInputStopsAtOnce) {
  // These are the positions of convertScopedCfg and resolveFunctionTypes in Head. Failing at 2
  // must leave exactly three calls in the log, and one error.
  for (size_t failing : { 0u, 2u }) {
    irkit::test::RecordingLogger logger;
    RecordingPipeline pipeline;
    pipeline.script[Head[failing]] = { false };
    EXPECT_FALSE(pipeline.run());
    EXPECT_EQ(Calls(Head.begin(), Head.begin() + failing + 1), pipeline.calls);
    EXPECT_EQ(1u, logger.errors.size());
  }
}

// One loop that never settles: the endless passes keep it going, the script steers the run to that
// loop, and the counted pass must have run the given number of times when legalize gives up.
struct CapCase {
  const char* name;
  std::vector<const char*> endless;
  std::map<std::string, std::deque<bool>> script;
  const char* loop;
  const char* counted;
  size_t calls;
};

class IrkitLegalizeCap : public testing::TestWithParam<CapCase> { };

TEST_P(IrkitLegalizeCap, EndsWithAWarningAndFailure) {
  irkit::test::RecordingLogger logger;
  RecordingPipeline pipeline;
  for (const char* name : GetParam().endless)
    pipeline.always[name] = true;
  pipeline.script = GetParam().script;

  EXPECT_FALSE(pipeline.run());
  // Fatal, because the next check reads the first warning.
  ASSERT_EQ(1u, logger.warnings.size());
  EXPECT_NE(std::string::npos, logger.warnings[0].find(GetParam().loop)) << logger.warnings[0];
  EXPECT_EQ(1u, logger.errors.size());
  EXPECT_EQ(GetParam().calls, pipeline.count(GetParam().counted));
  // synchronize comes last in the pipeline, so no call means that the run stopped at the loop
  // instead of carrying on after the warning.
  EXPECT_EQ(0u, pipeline.count("synchronize"));
}

// A loop is cut off after 256 rounds. SecondResolve counts 257 because cleanupVectors also runs
// once in the first resolve loop, where its scripted false lets that loop end. In Derivative, the
// scripted false for cse likewise lets the optimisation loop finish so that the closing stage is
// reached.
INSTANTIATE_TEST_SUITE_P(Loops, IrkitLegalizeCap, testing::Values(
  CapCase { "Resolve", { "resolveConsumeAs" }, { }, "the resolve loop", "cleanupVectors", 256 },
  CapCase { "SecondResolve", { "cleanupVectors" }, { { "lowerScratch", { true } }, { "cleanupVectors", { false } } },
    "second resolve loop", "cleanupVectors", 257 },
  CapCase { "Optimisation", { "removeTrivialPhis" }, { }, "optimisation loop", "optimizeArithmetic", 256 },
  CapCase { "Derivative", { "handleDerivatives", "cse" }, { { "cse", { false } } }, "derivative loop",
    "handleDerivatives", 256 },
  CapCase { "Parameter", { "cleanupParameters" }, { }, "parameter loop", "cleanupParameters", 256 }),
  [](const testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

}
