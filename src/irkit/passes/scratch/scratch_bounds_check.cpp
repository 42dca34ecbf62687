// Computed indices that reach the remaining arrays: reads are clamped into
// an array grown by one element per dimension, writes run in a block that
// only an in-range index enters.

#include "irkit/passes/scratch/scratch_pass.h"

#include <algorithm>
#include <sstream>

#include "irkit/ir/phi_utils.h"
#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

// The largest index a read may be clamped to: the size, which the growth
// makes valid, except for a dimension too large to grow, whose last element
// is the limit.
uint32_t getClampLimit(uint32_t size) {
  return size > MaxGrowableArraySize ? size - 1u : size;
}

Type growArrayType(const Type& type) {
  Type grown = type;
  for (uint32_t i = 0; i < type.getDimensionCount(); i++)
    grown = grown.getSubType(0);
  for (uint32_t i = 0; i < type.getDimensionCount(); i++) {
    uint32_t size = type.getArraySize(i);
    grown.addArrayDimension(size && size <= MaxGrowableArraySize ? size + 1u : size);
  }
  return grown;
}

}

bool ScratchPass::boundsCheckArrays() {
  bool progress = false;
  SsaDef def = m_builder.getFirstDef();
  while (def && def != m_builder.getCodeStart()) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() == OpCode::DclScratch) {
      progress |= boundsCheckArray(def);
    } else if (op.getOpCode() == OpCode::Constant && op.getType().isArrayType() && boundsCheckArray(def)) {
      progress = true;
      def = growConstantArray(m_builder.getOp(def));
      continue;
    }
    def = m_builder.getNextDef(def);
  }
  return progress;
}

bool ScratchPass::boundsCheckArray(SsaDef decl) {
  Type type = m_builder.getOp(decl).getType();
  uint32_t dimCount = type.getDimensionCount();

  util::small_vector<SsaDef, 256> uses;
  m_builder.getUses(decl, uses);

  bool changed = false;
  bool readChanged = false;

  for (SsaDef use : uses) {
    Op access = m_builder.getOp(use);
    OpCode opCode = access.getOpCode();
    if ((opCode != OpCode::ScratchLoad && opCode != OpCode::ScratchStore && opCode != OpCode::ConstantLoad)
        || hasAnyFlag(access.getFlags(), OpFlag::InBounds))
      continue;

    const Op& index = m_builder.getOperandOp(access, 1);
    const Type& indexType = index.getType();
    BasicType indexMember = indexType.getStructMemberCount() ? indexType.getBaseType(0) : BasicType();
    uint32_t width = indexMember.getVectorSize();
    uint32_t tested = std::min(width, dimCount);
    if (!width || !tested)
      continue;

    // An unsized dimension has no bound to check against.
    auto dimensionSize = [&](uint32_t i) { return type.getArraySize(dimCount - 1u - i); };
    auto isChecked = [&](uint32_t i) { return dimensionSize(i) != 0; };

    if (index.getOpCode() == OpCode::Constant) {
      bool inRange = true;
      for (uint32_t i = 0; i < tested; i++)
        inRange = inRange && (!isChecked(i) || uint32_t(index.getOperand(i).getValue()) < dimensionSize(i));
      if (inRange)
        continue;
    }

    Type indexScalar(indexMember.getBaseType());
    SsaDef indexDef = index.getDef();
    auto extract = [&](uint32_t i) {
      return width == 1 ? indexDef
        : m_builder.addBefore(use, Op::CompositeExtract(indexScalar, indexDef, m_builder.makeConstantU32(i)));
    };

    bool anyChecked = false;
    for (uint32_t i = 0; i < tested; i++)
      anyChecked = anyChecked || isChecked(i);
    if (!anyChecked)
      continue;

    if (opCode == OpCode::ScratchStore) {
      SsaDef block = findContainingBlock(m_builder, use);
      if (!block) {
        std::ostringstream message;
        message << "Scratch store " << use << " is outside a block and stays unchecked";
        util::Logger::log(util::LogLevel::Error, message.str().c_str());
        continue;
      }

      SsaDef condition;
      for (uint32_t i = 0; i < tested; i++) {
        if (!isChecked(i))
          continue;
        SsaDef inRange = m_builder.addBefore(use, Op::ULt(ScalarType::Bool, extract(i),
          m_builder.makeConstantU32(dimensionSize(i))));
        condition = condition ? m_builder.addBefore(use, Op::BAnd(ScalarType::Bool, condition, inRange)) : inRange;
      }

      Op labelCopy = m_builder.getOp(block);
      SsaDef merge = m_builder.addAfter(use, std::move(labelCopy));
      m_builder.addBefore(merge, Op::Branch(merge));
      SsaDef guarded = m_builder.addBefore(use, Op::Label());
      m_builder.addBefore(guarded, Op::BranchConditional(condition, guarded, merge));
      m_builder.rewriteOp(block, Op(OpCode::Label, Type()).addOperand(merge).addOperand(uint64_t(Construct::StructuredSelection)));
      rewritePhiPredecessor(m_builder, block, merge);
      changed = true;
      continue;
    }

    util::small_vector<SsaDef, 4> components;
    for (uint32_t i = 0; i < tested; i++) {
      components.push_back(!isChecked(i) ? extract(i) : m_builder.addBefore(use, Op::UMin(indexScalar, extract(i),
        m_builder.makeConstantU32(getClampLimit(dimensionSize(i))))));
    }
    for (uint32_t i = tested; i < width; i++)
      components.push_back(extract(i));

    SsaDef newIndex = components[0];
    if (width > 1) {
      Op construct(OpCode::CompositeConstruct, Type(indexMember));
      for (SsaDef component : components)
        construct.addOperand(component);
      newIndex = m_builder.addBefore(use, std::move(construct));
    }

    access.setOperand(1, newIndex);
    access.setFlags(access.getFlags() | OpFlag::InBounds);
    m_builder.rewriteOp(use, std::move(access));
    changed = true;
    readChanged = true;
  }

  const Op& declOp = m_builder.getOp(decl);
  if (readChanged && declOp.getOpCode() == OpCode::DclScratch)
    m_builder.rewriteOp(decl, Op(declOp).setType(growArrayType(type)));
  return changed;
}

SsaDef ScratchPass::growConstantArray(const Op& constant) {
  const Type& type = constant.getType();
  uint32_t dimCount = type.getDimensionCount();
  Type grown = growArrayType(type);

  // Nothing could grow: the same constant would come back from the
  // de-duplication, and replacing it by itself would remove it.
  if (grown == type)
    return m_builder.getNextDef(constant.getDef());
  Type element = type;
  for (uint32_t i = 0; i < dimCount; i++)
    element = element.getSubType(0);
  uint32_t elementScalars = element.computeFlattenedScalarCount();

  Op result(OpCode::Constant, grown);
  util::small_vector<uint32_t, 3> counters;
  for (uint32_t i = 0; i < dimCount; i++)
    counters.push_back(0);

  uint32_t source = 0;
  bool done = dimCount == 0;
  while (!done) {
    bool inRange = true;
    for (uint32_t k = 0; k < dimCount; k++)
      inRange = inRange && counters[k] < type.getArraySize(k);

    for (uint32_t e = 0; e < elementScalars; e++)
      result.addOperand(inRange ? constant.getOperand(source + e) : Operand());
    if (inRange)
      source += elementScalars;

    done = true;
    for (uint32_t k = 0; k < dimCount; k++) {
      if (++counters[k] < grown.getArraySize(k)) {
        done = false;
        break;
      }
      counters[k] = 0;
    }
  }

  SsaDef replacement = m_builder.add(std::move(result));
  return m_builder.rewriteDef(constant.getDef(), replacement);
}

}
