/*
 * Scalarizes vectors once, alternates removal of unused ops with CSE until CSE reports no
 * progress, then cleans up FP modes, calling the optional check after each pass.
 */
#include "irkit/passes/built_in_passes.h"

#include "irkit/passes/cse_pass.h"
#include "irkit/passes/fp_mode_cleanup_pass.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/passes/scalarize_pass.h"

namespace irkit::test {

void runBuiltInPasses(ir::Builder& builder, const std::function<void(const char* pass)>& check) {
  auto after = [&check] (const char* pass) {
    if (check)
      check(pass);
  };

  ir::ScalarizePass::runPass(builder, ir::ScalarizePass::Options { .keepPackedVectors = true });
  after("ScalarizePass");

  // The last CSE changes nothing, so the removal before it needs no repeat.
  bool progress = true;
  while (progress) {
    ir::RemoveUnusedPass::runPass(builder);
    after("RemoveUnusedPass");
    progress = ir::CsePass::runPass(builder, ir::CsePass::Options { .allowDescriptorLoad = 1 });
    after("CsePass");
  }

  ir::FpModeCleanupPass::runPass(builder);
  after("FpModeCleanupPass");
}

}
