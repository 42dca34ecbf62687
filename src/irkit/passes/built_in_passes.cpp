/*
 * Runs a fixed sequence of passes on one builder and reports after each, so a failing check points
 * at the pass that just ran.
 */
#include "irkit/passes/built_in_passes.h"

#include "irkit/passes/cse_pass.h"
#include "irkit/passes/fp_mode_cleanup_pass.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/passes/scalarize_pass.h"

namespace irkit::ir {

void runBuiltInPasses(Builder& builder, const std::function<void(const char* pass)>& check) {
  auto after = [&check] (const char* pass) {
    if (check)
      check(pass);
  };

  ScalarizePass::runPass(builder, ScalarizePass::Options { .keepPackedVectors = true });
  after("ScalarizePass");

  // Each merge can orphan the ops that fed the dropped copy.
  bool progress = true;
  // Ends on a CSE run that reports no progress, so that run leaves no newly orphaned ops for
  // another removal.
  while (progress) {
    RemoveUnusedPass::runPass(builder);
    after("RemoveUnusedPass");
    progress = CsePass::runPass(builder, CsePass::Options { .allowDescriptorLoad = 1 });
    after("CsePass");
  }

  FpModeCleanupPass::runPass(builder);
  after("FpModeCleanupPass");
}

}
