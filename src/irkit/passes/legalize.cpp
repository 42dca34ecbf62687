// The fixed legalisation pipeline. Several steps repeat until they stop
// changing the program; every such loop has a round limit, so a pair of
// passes that keep undoing each other ends in a reported failure instead
// of a hang.

#include "irkit/passes/legalize.h"

#include <string>

#include "irkit/passes/cfg_cleanup_pass.h"
#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/convert_scoped_cfg_pass.h"
#include "irkit/passes/fp_mode_cleanup_pass.h"
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/passes/ssa_construction.h"
#include "irkit/passes/type_propagation_pass.h"
#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

// Takes a program through a fixed order of pass entries, read from a LegalizationPasses table, so
// a step can be replaced without touching the order. A Legalizer holds the builder, options and
// table for one call; run() makes the straight steps itself and hands the repeating ones to the
// loop methods. An entry reports back only through its bool, which means valid input for two of
// them and progress, or nothing, for the others. A failure returns at once and leaves the program
// half converted.
constexpr uint32_t MaxRounds = 256;

using Entry = LegalizationPasses::Entry;

// An entry without options whose result the pipeline ignores.
template<void (*Run)(Builder&)>
Entry plain() {
  return [](Builder& builder, const LegalizationOptions&) { Run(builder); return false; };
}

// Hands on the pass's own bool, whatever it means: run() reads it as validity for convertScopedCfg
// and resolveFunctionTypes, and the loops read it as progress.
template<bool (*Run)(Builder&)>
Entry progress() {
  return [](Builder& builder, const LegalizationOptions&) { return Run(builder); };
}

// Entries that take their pass's options record out of the pipeline's.
template<auto Options, auto Run>
Entry plainWith() {
  // Options is a pointer to a member of LegalizationOptions, so the record is looked up at each
  // call and the table is tied to no particular options object.
  return [](Builder& builder, const LegalizationOptions& options) { Run(builder, options.*Options); return false; };
}

template<auto Options, auto Run>
Entry progressWith() {
  return [](Builder& builder, const LegalizationOptions& options) { return Run(builder, options.*Options); };
}

class Legalizer {
public:
  Legalizer(Builder& builder, const LegalizationOptions& options, const LegalizationPasses& passes)
  : m_builder(builder), m_options(options), m_passes(passes) { }

  bool run();

private:
  Builder& m_builder;
  const LegalizationOptions& m_options;
  const LegalizationPasses& m_passes;

  bool call(const Entry& entry) {
    // An empty std::function throws std::bad_function_call here, so a hand-made table must fill
    // each entry the run reaches.
    return entry(m_builder, m_options);
  }

  // Runs an entry whose false means malformed input.
  bool require(const Entry& entry, const char* error);

  static bool fail(const char* loop);

  bool runResolveLoop(const char* name, const Entry& first, const Entry& second);
  bool runOptimizationLoop();
  bool runClosingStage(bool& changed);
  bool runParameterLoop();
};

bool Legalizer::fail(const char* loop) {
  std::string warning = std::string("Legalization: the ") + loop + " did not settle within "
    + std::to_string(MaxRounds) + " rounds";
  util::Logger::log(util::LogLevel::Warn, warning.c_str());
  util::Logger::log(util::LogLevel::Error, "Legalization failed");
  return false;
}

bool Legalizer::require(const Entry& entry, const char* error) {
  if (call(entry))
    return true;

  util::Logger::log(util::LogLevel::Error, error);
  return false;
}

bool Legalizer::run() {
  if (!require(m_passes.convertScopedCfg, "Legalization failed: malformed scoped control flow"))
    return false;

  call(m_passes.cfgCleanup);

  if (!require(m_passes.resolveFunctionTypes, "Legalization failed: malformed functions or calls"))
    return false;

  call(m_passes.buildSsa);
  call(m_passes.lowerMinPrecision);
  call(m_passes.scalarize);

  if (!runResolveLoop("resolve loop", m_passes.resolveConsumeAs, m_passes.cleanupVectors))
    return false;

  // The second loop runs only if lowerScratch reports a change; otherwise && stops before it. The
  // two entries swap places here, so the vector cleanup goes first.
  if (call(m_passes.lowerScratch)
   && !runResolveLoop("second resolve loop", m_passes.cleanupVectors, m_passes.resolveConsumeAs))
    return false;

  call(m_passes.propagateTypes);
  call(m_passes.inferResourceTypes);
  call(m_passes.convertBufferKinds);
  call(m_passes.removeUnused);
  call(m_passes.lowerConsumeAs);
  call(m_passes.propagateInvariance);
  call(m_passes.lowerArithmeticEarly);

  if (!runOptimizationLoop())
    return false;

  call(m_passes.lowerArithmeticLate);

  if (!runParameterLoop())
    return false;

  // The optimisation loop returns from a quiet round without a sweep, and late lowering and
  // parameter cleanup follow it, so whatever these left orphaned is removed here.
  call(m_passes.removeUnused);
  call(m_passes.cleanupFpModes);
  call(m_passes.synchronize);
  return true;
}

// Success needs one full round in which neither entry reports progress. If rounds 0 to 2 change
// something, round 3 confirms and returns; progress in all 256 rounds fails, even if the next one
// would have been quiet.
bool Legalizer::runResolveLoop(const char* name, const Entry& first, const Entry& second) {
  for (uint32_t round = 0; round < MaxRounds; round++) {
    // Both run in every round, whatever the first reported.
    bool progress = call(first);
    progress |= call(second);

    if (!progress)
      return true;
  }

  return fail(name);
}

// Repeats four steps until a round is quiet, then runs the closing stage. If that changes
// something, the rounds resume until the next quiet one. Example: rounds 0 and 1 progress, round 2
// is quiet and the stage changes the program, round 3 is quiet and returns true. The limit covers
// the rounds before and after the stage together.
bool Legalizer::runOptimizationLoop() {
  bool closed = false;

  for (uint32_t round = 0; round < MaxRounds; round++) {
    bool progress = call(m_passes.optimizeArithmetic);
    progress |= call(m_passes.eliminateCommonSubexpressions);
    progress |= call(m_passes.cfgCleanup);
    progress |= call(m_passes.removeTrivialPhis);

    if (!progress) {
      if (closed)
        return true;

      // The closing stage runs once per call.
      bool changed = false;
      if (!runClosingStage(changed))
        return false;

      closed = true;
      if (!changed)
        return true;
    }

    call(m_passes.removeUnused);
  }

  return fail("optimisation loop");
}

// The caller resumes its rounds if changed comes back true. Only descriptor phi lowering and
// derivative handling set it; inserting loop-exit phis does not count, nor does the trivial phi
// removal at the end.
bool Legalizer::runClosingStage(bool& changed) {
  call(m_passes.insertLoopExitPhis);
  changed = call(m_passes.lowerDescriptorPhis);

  uint32_t rounds = 0;

  // Derivative handling repeats only while common-subexpression elimination also finds work, so a
  // quiet elimination ends the loop even though the derivative step before it changed something.
  // Only rounds where both progress are counted, and the 256th fails.
  while (call(m_passes.handleDerivatives)) {
    changed = true;

    if (!call(m_passes.eliminateCommonSubexpressions))
      break;

    if (++rounds == MaxRounds)
      return fail("derivative loop");
  }

  call(m_passes.removeTrivialPhis);
  return true;
}

bool Legalizer::runParameterLoop() {
  for (uint32_t round = 0; round < MaxRounds; round++) {
    // False means nothing was left to change, so this is the success exit, unlike the false that
    // require() turns into an error.
    if (!call(m_passes.cleanupParameters))
      return true;
  }

  return fail("parameter loop");
}

}

// minPrecision is not set here and keeps its member defaults, both false, so minimum-precision
// types become 32-bit ones.
LegalizationOptions LegalizationOptions::irShaderDefaults() {
  LegalizationOptions options;

  options.scratch.boundsCheck = 1;
  options.scratch.cbvArraysToFunctions = 1;
  options.scratch.promoteConstantIndexed = 1;
  options.scratch.promoteDynamicIndexed = 1;
  options.scratch.maxScratchSizeDynamicLoads = 8;
  options.scratch.maxScratchSizeDynamicStores = 2;
  options.scratch.maxConstantSizeDynamicLoads = 4;

  options.arithmetic.dotProductHelpers = 1;
  options.arithmetic.msadHelper = 1;
  options.arithmetic.legacyFloatHelpers = 1;
  options.arithmetic.reserved = 1;

  options.resourceType.keepAccessTypes = true;
  options.resourceType.flattenLds = false;
  options.resourceType.flattenScratch = false;
  options.resourceType.packConstantBuffers = true;
  options.resourceType.splitStructuredBuffers = true;

  // An alignment of 0 converts no raw or structured buffer and lets typed
  // fixed-format UAVs become raw.
  options.bufferKind.sparseFeedbackToTyped = true;
  options.bufferKind.typedUavToRaw = true;

  options.scalarize.keepPackedVectors = true;

  options.sync.lowerRasterizerOrderedViews = 1;

  options.derivative.hoistDerivativeChains = 1;
  options.derivative.hoistSampleChains = 0;
  options.derivative.hoistDescriptorLoads = 1;

  options.cse.allowDescriptorLoad = 1;

  options.descriptorPhi.enabled = 0;
  return options;
}

// The wrapper chosen for a step decides whether a loop can see its changes: under plain or
// plainWith the step would look settled from the first round. Steps whose flag a loop tests
// therefore need progress or progressWith.
LegalizationPasses LegalizationPasses::defaults() {
  LegalizationPasses passes;

  passes.convertScopedCfg = progress<ConvertScopedCfgPass::runPass>();
  passes.cfgCleanup = progress<CfgCleanupPass::runPass>();
  passes.resolveFunctionTypes = progress<FunctionCleanupPass::runTypeResolvePass>();
  passes.buildSsa = [](Builder& builder, const LegalizationOptions&) {
    SsaConstruction::runPass(builder);
    return false;
  };
  passes.lowerMinPrecision = plainWith<&LegalizationOptions::minPrecision, &MinPrecisionPass::runPass>();
  passes.scalarize = plainWith<&LegalizationOptions::scalarize, &ScalarizePass::runPass>();
  passes.resolveConsumeAs = progress<ConsumeAsLowering::runResolvePass>();
  passes.cleanupVectors = progress<ScalarizePass::runVectorCleanupPass>();
  passes.lowerScratch = progressWith<&LegalizationOptions::scratch, &ScratchPass::runPass>();
  passes.propagateTypes = plain<TypePropagationPass::runPass>();
  passes.inferResourceTypes = plainWith<&LegalizationOptions::resourceType, &ResourceTypePass::runPass>();
  passes.convertBufferKinds = plainWith<&LegalizationOptions::bufferKind, &BufferKindPass::runPass>();
  passes.removeUnused = plain<RemoveUnusedPass::runPass>();
  passes.lowerConsumeAs = [](Builder& builder, const LegalizationOptions&) {
    ConsumeAsLowering::runLowerPass(builder);
    return false;
  };
  passes.propagateInvariance = plain<ArithmeticPass::runPropagateInvariancePass>();
  passes.lowerArithmeticEarly = plainWith<&LegalizationOptions::arithmetic, &ArithmeticPass::runEarlyLoweringPass>();
  passes.optimizeArithmetic = progressWith<&LegalizationOptions::arithmetic, &ArithmeticPass::runOptimizationPass>();
  passes.eliminateCommonSubexpressions = progressWith<&LegalizationOptions::cse, &CsePass::runPass>();
  passes.removeTrivialPhis = progress<SsaConstruction::runTrivialPhiPass>();
  passes.insertLoopExitPhis = plain<SsaConstruction::runLoopExitPhiPass>();
  passes.lowerDescriptorPhis = progressWith<&LegalizationOptions::descriptorPhi, &DescriptorPhiPass::runPass>();
  passes.handleDerivatives = progressWith<&LegalizationOptions::derivative, &DerivativePass::runPass>();
  passes.lowerArithmeticLate = plainWith<&LegalizationOptions::arithmetic, &ArithmeticPass::runLateLoweringPass>();
  passes.cleanupParameters = progress<FunctionCleanupPass::runParameterPass>();
  passes.cleanupFpModes = plain<FpModeCleanupPass::runPass>();
  passes.synchronize = plainWith<&LegalizationOptions::sync, &SyncPass::runPass>();
  return passes;
}

bool legalize(Builder& builder, const LegalizationOptions& options) {
  // The temporary table lives until the full expression ends, so the reference the Legalizer keeps
  // to it stays valid for the whole run.
  return legalize(builder, options, LegalizationPasses::defaults());
}

bool legalize(Builder& builder, const LegalizationOptions& options, const LegalizationPasses& passes) {
  return Legalizer(builder, options, passes).run();
}

}
