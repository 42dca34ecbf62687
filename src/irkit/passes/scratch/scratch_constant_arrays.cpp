// Scratch arrays written only with constants before any read are tables:
// they become one array Constant read with ConstantLoad.

#include "irkit/passes/scratch/scratch_pass.h"

#include "irkit/ir/dominance.h"

namespace irkit::ir {

// Folds each array's constant stores into a flattened list of scalars and redirects its loads to
// the result. The checks and the filling of the table work on local data, so a refused array stays
// as it was; stores are removed and loads rewritten only after the last check. In a full run array
// promotion comes next and can lower the new loads further.
bool ScratchPass::convertConstantArrays() {
  return forEachScratchDeclaration(&ScratchPass::convertConstantArray);
}

bool ScratchPass::convertConstantArray(SsaDef decl) {
  Type type = m_builder.getOp(decl).getType();
  if (!type.isArrayType())
    return false;

  util::small_vector<SsaDef, 256> loads;
  util::small_vector<SsaDef, 256> stores;
  Op debugName;

  for (SsaDef use : m_builder.getUses(decl)) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() == OpCode::ScratchLoad) {
      loads.push_back(use);
    } else if (op.getOpCode() == OpCode::ScratchStore) {
      if (m_builder.getOperandOp(op, 1).getOpCode() != OpCode::Constant
          || m_builder.getOperandOp(op, 2).getOpCode() != OpCode::Constant)
        return false;
      stores.push_back(use);
    } else if (op.getOpCode() == OpCode::DebugName) {
      debugName = op;
    }
  }

  // A load reachable without passing a store could see that scalar's earlier contents, whereas the
  // Constant holds the stored value from the start. Scalars with no store read as zero.
  if (!stores.empty() && !loads.empty() && !storesDominateLoads(stores, loads))
    return false;

  uint32_t scalarCount = type.computeFlattenedScalarCount();
  Op constant(OpCode::Constant, type);
  for (uint32_t i = 0; i < scalarCount; i++)
    constant.addOperand(uint64_t(0));
  util::small_vector<uint8_t, 1024> written;
  for (uint32_t i = 0; i < scalarCount; i++)
    written.push_back(0);

  for (SsaDef store : stores) {
    const Op& storeOp = m_builder.getOp(store);
    const Op& index = m_builder.getOperandOp(storeOp, 1);
    const Op& value = m_builder.getOperandOp(storeOp, 2);

    // The index is a path from the outermost member inwards.
    Type t = type;
    // In 64 bits: an element number near 2^32 must not wrap back into the
    // array.
    uint64_t position = 0;
    const Type& indexType = index.getType();
    uint32_t pathLength = indexType.getStructMemberCount() ? indexType.getBaseType(0).getVectorSize() : 0u;
    // For a vec4[8] and the path (3, 1), the array step adds 3 * 4 and the vector step adds 1,
    // giving scalar 13.
    for (uint32_t g = 0; g < pathLength; g++) {
      uint32_t a = uint32_t(index.getOperand(g).getValue());
      position += t.isArrayType() ? uint64_t(a) * t.getSubType(0).computeFlattenedScalarCount()
                                  : t.computeFlattenedScalarIndex(a);
      t = t.getSubType(a);
    }

    uint32_t valueScalars = value.getType().computeFlattenedScalarCount();
    for (uint32_t k = 0; k < valueScalars; k++) {
      uint64_t j = position + k;
      if (j >= scalarCount)
        continue;
      // Two stores to one scalar refuse the array even when their values match: nothing here works
      // out which of them comes last.
      if (written[j])
        return false;
      constant.setOperand(uint32_t(j), value.getOperand(k));
      written[j] = 1;
    }
  }

  for (SsaDef store : stores)
    m_builder.remove(store);

  SsaDef c = m_builder.add(std::move(constant));

  for (SsaDef load : loads) {
    const Op& loadOp = m_builder.getOp(load);
    Op replacement(OpCode::ConstantLoad, loadOp.getType());
    // Carries InBounds over, which lets lowerConstantLoad leave out its zero fallback.
    replacement.setFlags(loadOp.getFlags());
    replacement.addOperand(c).addOperand(loadOp.getOperandDef(1));
    m_builder.rewriteOp(load, std::move(replacement));
  }

  if (debugName.getOpCode() == OpCode::DebugName) {
    debugName.setOperand(0, c);
    m_builder.add(std::move(debugName));
  }
  // The declaration stays in place, so forEachScratchDeclaration can step on from it.
  return true;
}

}
