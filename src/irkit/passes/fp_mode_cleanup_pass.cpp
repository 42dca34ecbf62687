// Float-mode cleanup. After lowering and optimisation a float width may no
// longer occur anywhere; its SetFpMode declaration would still make the
// lowering declare execution modes (and capabilities) for it.

#include "irkit/passes/fp_mode_cleanup_pass.h"

#include <array>

#include "irkit/passes/remove_unused_pass.h"

namespace irkit::ir {

namespace {

constexpr std::array<ScalarType, 3> FloatWidths = { ScalarType::F16, ScalarType::F32, ScalarType::F64 };

}

void FpModeCleanupPass::runPass(Builder& builder) {
  RemoveUnusedPass pass(builder);
  pass.removeUnusedFpModes();
}

void RemoveUnusedPass::removeUnusedFpModes() {
  if (!m_builder.getFirstDef())
    return;

  std::array<SsaDef, 3> declarations = { };
  std::array<bool, 3> used = { };

  for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);

    if (op.getOpCode() == OpCode::SetFpMode) {
      for (uint32_t i = 0; i < FloatWidths.size(); i++) {
        if (op.getType() == Type(FloatWidths[i])) {
          declarations[i] = def;
          break;
        }
      }
    } else {
      const Type& type = op.getType();
      for (uint32_t m = 0; m < type.getStructMemberCount(); m++) {
        for (uint32_t i = 0; i < FloatWidths.size(); i++) {
          if (type.getBaseType(m).getBaseType() == FloatWidths[i])
            used[i] = true;
        }
      }
    }

    // Every SetFpMode precedes the first code op; once all declared widths
    // are seen in use the rest of the program cannot change the outcome.
    if (!op.isDeclarative()) {
      bool allUsed = true;
      for (uint32_t i = 0; i < FloatWidths.size(); i++)
        allUsed = allUsed && (!declarations[i] || used[i]);
      if (allUsed)
        return;
    }
  }

  for (uint32_t i = 0; i < FloatWidths.size(); i++) {
    if (declarations[i] && !used[i])
      m_builder.remove(declarations[i]);
  }
}

}
