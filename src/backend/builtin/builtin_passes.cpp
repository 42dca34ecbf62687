// The finishing passes of every built-in shader. The generators emit
// structured SSA directly, so no legalisation runs: only scalarisation, the
// removal of what the generator left unused, common-subexpression
// elimination and the cleanup of float modes nothing uses any more.

#include "backend/builtin/builtin_shader_builder.h"

#include "irkit/passes/cse_pass.h"
#include "irkit/passes/fp_mode_cleanup_pass.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/passes/scalarize_pass.h"

namespace vexa {

void VexaBuiltInShaderBuilder::runPasses(irkit::ir::Builder& builder) {
  irkit::ir::ScalarizePass::runPass(builder, { .keepPackedVectors = true });

  // Each merge can orphan the ops that fed the dropped copy.
  do {
    irkit::ir::RemoveUnusedPass::runPass(builder);
  } while (irkit::ir::CsePass::runPass(builder, { .allowDescriptorLoad = 1 }));

  irkit::ir::FpModeCleanupPass::runPass(builder);
}

}  // namespace vexa
