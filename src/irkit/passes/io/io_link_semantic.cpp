#include <bit>

#include "irkit/passes/io/io_pass.h"
#include "irkit/passes/remove_unused_pass.h"

namespace irkit::ir {

bool IoPass::linkInputsBySemantic(const IoMap& producerOutputs) {
  bool moved = false;
  bool unmatched = false;
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclInput)
      continue;
    IoSemantic semantic = findDeclarationSemantic(m_builder, op);
    if (semantic.name.empty())
      continue;
    IoMap::KeyLookup produced = producerOutputs.findKeyBySemantic(semantic.name, semantic.index);
    IoKey own = computeDeclarationIoKey(m_stage, op);

    if (produced.found && (produced.key.location & IoKey::FlagBits) == (own.location & IoKey::FlagBits)) {
      if (produced.key.getLocation() == own.getLocation()
          && produced.key.getFirstComponent() == own.getFirstComponent())
        continue;
      Op copy = op;
      while (copy.getOperandCount() < 3u)
        copy.addOperand(uint64_t(0));
      copy.setOperand(1, uint64_t(produced.key.getLocation()));
      copy.setOperand(2, uint64_t(produced.key.getFirstComponent()));
      m_builder.rewriteOp(op.getDef(), std::move(copy));
      moved = true;
      continue;
    }

    uint32_t components = uint32_t(std::popcount(uint32_t(own.mask)));
    for (uint32_t i = 0; i < components; i++)
      redirectInputComponent(op, i, SsaDef(), SsaDef());
    unmatched = true;
  }
  if (unmatched) {
    RemoveUnusedPass::runPass(m_builder);
    return true;
  }
  return moved;
}

}
