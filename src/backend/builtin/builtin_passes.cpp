// The finishing passes of every built-in shader. The generators emit
// structured SSA directly, so no legalisation runs: only scalarisation, the
// removal of what the generator left unused, common-subexpression
// elimination and the cleanup of float modes nothing uses any more.

#include "backend/builtin/builtin_shader_builder.h"

#include "irkit/passes/built_in_passes.h"

namespace vexa {

void VexaBuiltInShaderBuilder::runPasses(irkit::ir::Builder& builder) {
  irkit::ir::runBuiltInPasses(builder);
}

}  // namespace vexa
