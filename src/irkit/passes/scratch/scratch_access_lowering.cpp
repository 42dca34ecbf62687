// Reads and writes of a promoted scratch array as temporary loads and
// stores; computed indices compare against every element.

#include "irkit/passes/scratch/scratch_pass.h"

namespace irkit::ir {

namespace {

struct ArrayShape {
  uint32_t size = 0;
  uint32_t stride = 0;
  ScalarType scalar = ScalarType::Void;
};

ArrayShape getArrayShape(const Type& type) {
  ArrayShape shape;
  shape.size = type.getDimensionCount() ? type.getArraySize(0) : 0u;
  BasicType member = type.getStructMemberCount() ? type.getBaseType(0) : BasicType();
  shape.scalar = member.getBaseType();
  shape.stride = member.getVectorSize();
  return shape;
}

// The temporary of one scalar, or null past the last one: such an access
// reads 0 and writes nothing rather than reach outside the list.
SsaDef getTemporary(const util::small_vector<SsaDef, 256>& temporaries, uint64_t index) {
  return index < temporaries.size() ? temporaries[uint32_t(index)] : SsaDef();
}

}

void ScratchPass::lowerScratchLoad(const Op& load, const util::small_vector<SsaDef, 256>& temporaries) {
  ArrayAddress address = decomposeAddress(m_builder.getOperandOp(load, 1));
  ArrayShape shape = getArrayShape(m_builder.getOperandOp(load, 0).getType());
  const Type& loadType = load.getType();
  BasicType loadMember = loadType.getStructMemberCount() ? loadType.getBaseType(0) : BasicType();
  ScalarType ls = loadMember.getBaseType();
  uint32_t loadSize = loadMember.getVectorSize();
  Type scalar(ls);

  SsaDef def = load.getDef();
  auto loadTemporary = [&](uint64_t index) {
    SsaDef temporary = getTemporary(temporaries, index);
    if (!temporary)
      return m_builder.makeConstantZero(scalar);
    return m_builder.addBefore(def, Op(OpCode::TmpLoad, scalar).addOperand(temporary));
  };

  util::small_vector<SsaDef, 4> results;
  if (!address.dynamicIndex) {
    for (uint32_t k = 0; k < loadSize; k++)
      results.push_back(loadTemporary(uint64_t(shape.stride) * address.constantIndex + address.component + k));
  } else {
    bool zeroStart = m_options.boundsCheck && !hasAnyFlag(load.getFlags(), OpFlag::InBounds) && ls != ScalarType::Void;
    for (uint32_t k = 0; k < loadSize; k++)
      results.push_back(zeroStart ? m_builder.makeConstantZero(scalar) : SsaDef());

    for (uint32_t e = 0; e < shape.size; e++) {
      SsaDef condition = m_builder.addBefore(def, Op::IEq(ScalarType::Bool, address.dynamicIndex,
        m_builder.makeConstantU32(e)));
      for (uint32_t k = 0; k < loadSize; k++) {
        SsaDef value = loadTemporary(uint64_t(shape.stride) * e + address.component + k);
        results[k] = results[k] ? m_builder.addBefore(def, Op::Select(scalar, condition, value, results[k])) : value;
      }
    }
  }

  if (loadSize > 1) {
    Op construct(OpCode::CompositeConstruct, Type(BasicType(ls, loadSize)));
    for (SsaDef result : results)
      construct.addOperand(result);
    m_builder.rewriteOp(def, std::move(construct));
  } else {
    m_builder.rewriteDef(def, results.empty() ? SsaDef() : results[0]);
  }
}

void ScratchPass::lowerScratchStore(const Op& store, const util::small_vector<SsaDef, 256>& temporaries) {
  ArrayAddress address = decomposeAddress(m_builder.getOperandOp(store, 1));
  ArrayShape shape = getArrayShape(m_builder.getOperandOp(store, 0).getType());
  const Op& value = m_builder.getOperandOp(store, 2);
  BasicType valueMember = value.getType().getStructMemberCount() ? value.getType().getBaseType(0) : BasicType();
  uint32_t valueSize = valueMember.getVectorSize();
  Type scalar(shape.scalar);

  SsaDef def = store.getDef();
  util::small_vector<SsaDef, 4> values;
  for (uint32_t i = 0; i < valueSize; i++) {
    values.push_back(valueSize == 1 ? value.getDef()
      : m_builder.addBefore(def, Op::CompositeExtract(scalar, value.getDef(), m_builder.makeConstantU32(i))));
  }

  if (!address.dynamicIndex) {
    for (uint32_t i = 0; i < valueSize; i++) {
      SsaDef temporary = getTemporary(temporaries, uint64_t(shape.stride) * address.constantIndex + address.component + i);
      if (temporary)
        m_builder.addBefore(def, Op(OpCode::TmpStore, Type()).addOperand(temporary).addOperand(values[i]));
    }
  } else {
    for (uint32_t e = 0; e < shape.size; e++) {
      SsaDef condition = m_builder.addBefore(def, Op::IEq(ScalarType::Bool, address.dynamicIndex,
        m_builder.makeConstantU32(e)));
      for (uint32_t i = 0; i < valueSize; i++) {
        SsaDef temporary = getTemporary(temporaries, uint64_t(shape.stride) * e + address.component + i);
        if (!temporary)
          continue;
        SsaDef old = m_builder.addBefore(def, Op(OpCode::TmpLoad, scalar).addOperand(temporary));
        SsaDef selected = m_builder.addBefore(def, Op::Select(scalar, condition, values[i], old));
        m_builder.addBefore(def, Op(OpCode::TmpStore, Type()).addOperand(temporary).addOperand(selected));
      }
    }
  }

  m_builder.remove(def);
}

}
