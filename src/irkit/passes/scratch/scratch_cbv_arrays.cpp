// Arrays filled element by element from consecutive constant-buffer
// elements: their reads call a function that loads the buffer directly, so
// the copy and its private memory go away.

#include "irkit/passes/scratch/scratch_pass.h"

#include <bit>

#include "irkit/ir/dominance.h"

namespace irkit::ir {

namespace {

// The written-element mask has one bit per element.
constexpr uint32_t MaxCbvArrayElements = 32;

bool isCbvCopyShape(const Type& type) {
  if (!type.isArrayType())
    return false;
  Type element = type.getSubType(0);
  return !element.isArrayType() && element.getStructMemberCount() <= 1;
}

}

bool ScratchPass::lowerCbvArrays() {
  return forEachScratchDeclaration(&ScratchPass::lowerCbvArray);
}

std::pair<SsaDef, int64_t> ScratchPass::decomposeOffset(const Op& op) const {
  if (op.getOpCode() == OpCode::Constant)
    return { SsaDef(), int64_t(op.getOperand(0).getValue()) };
  if (op.getOpCode() == OpCode::IAdd) {
    auto a = decomposeOffset(m_builder.getOperandOp(op, 0));
    auto b = decomposeOffset(m_builder.getOperandOp(op, 1));
    if (a.first && b.first)
      return { op.getDef(), 0 };
    return { a.first ? a.first : b.first, int64_t(uint64_t(a.second) + uint64_t(b.second)) };
  }
  return { op.getDef(), 0 };
}

bool ScratchPass::isOffsetBy(SsaDef a, SsaDef b, uint32_t c) const {
  auto baseA = decomposeOffset(m_builder.getOp(a));
  auto baseB = decomposeOffset(m_builder.getOp(b));
  if (baseB.first == a && uint64_t(baseB.second) == uint64_t(c))
    return true;
  if (baseB.first != baseA.first)
    return false;
  return uint64_t(baseB.second) == uint64_t(baseA.second) + uint64_t(c);
}

ScratchPass::CbvElementSource ScratchPass::classifyCbvSource(const Op& value) {
  const Op* op = &value;
  while (op->getOpCode() == OpCode::ConsumeAs)
    op = &m_builder.getOperandOp(*op, 0);

  if (op->getOpCode() == OpCode::CompositeExtract) {
    CbvElementSource result = classifyCbvSource(m_builder.getOperandOp(*op, 0));
    if (result.cbvDecl)
      result.componentIndex += uint32_t(m_builder.getOperandOp(*op, 1).getOperand(0).getValue());
    return result;
  }

  if (op->getOpCode() != OpCode::BufferLoad)
    return { };

  const Op& descriptor = m_builder.getOperandOp(*op, 0);
  if (!(descriptor.getType() == Type(ScalarType::Cbv)))
    return { };
  const Op& decl = m_builder.getOperandOp(descriptor, 0);
  if (!isCbvCopyShape(decl.getType()))
    return { };

  CbvElementSource result;
  result.cbvDecl = decl.getDef().getId();
  result.descriptorIndex = descriptor.getOperandDef(1).getId();

  const Op& address = m_builder.getOperandOp(*op, 1);
  if (address.getType().isScalarType()) {
    result.elementIndex = address.getDef().getId();
  } else if (address.getOpCode() == OpCode::Constant) {
    result.elementIndex = m_builder.makeConstantU32(uint32_t(address.getOperand(0).getValue())).getId();
    result.componentIndex = uint32_t(address.getOperand(1).getValue());
  } else if (address.getOpCode() == OpCode::CompositeConstruct && hasFixedComponent(address)) {
    result.elementIndex = address.getOperandDef(0).getId();
    result.componentIndex = uint32_t(m_builder.getOperandOp(address, 1).getOperand(0).getValue());
  } else {
    return { };
  }
  return result;
}

bool ScratchPass::storesDominateLoads(const util::small_vector<SsaDef, 256>& stores,
    const util::small_vector<SsaDef, 256>& loads) const {
  DominanceGraph dominance(m_builder);
  for (SsaDef store : stores) {
    for (SsaDef load : loads) {
      if (!dominance.dominates(store, load))
        return false;
    }
  }
  return true;
}

bool ScratchPass::lowerCbvArray(SsaDef decl) {
  Type type = m_builder.getOp(decl).getType();
  if (!isCbvCopyShape(type))
    return false;

  // The mask records written elements; a larger array could hide an
  // unwritten element from the load function's test.
  uint32_t arraySize = type.getArraySize(0);
  if (arraySize == 0 || arraySize > MaxCbvArrayElements)
    return false;

  BasicType member = type.getStructMemberCount() ? type.getBaseType(0) : BasicType();
  uint32_t componentCount = member.getVectorSize();
  if (!componentCount)
    return false;

  util::small_vector<CbvElementSource, 256> sources;
  uint32_t mask = 0;

  for (SsaDef use : m_builder.getUses(decl)) {
    const Op& store = m_builder.getOp(use);
    if (store.getOpCode() != OpCode::ScratchStore)
      continue;

    const Op& index = m_builder.getOperandOp(store, 1);
    if (index.getOpCode() != OpCode::Constant)
      return false;

    // Checked before the list grows, so no constant sizes it.
    uint32_t element = uint32_t(index.getOperand(0).getValue());
    uint32_t component = index.getOperandCount() > 1 ? uint32_t(index.getOperand(1).getValue()) : 0u;
    if (element >= arraySize || component >= componentCount)
      return false;

    mask |= 1u << element;
    uint32_t flat = element * componentCount + component;
    while (sources.size() <= flat)
      sources.push_back(CbvElementSource());

    if (sources[flat].cbvDecl)
      return false;

    sources[flat] = classifyCbvSource(m_builder.getOperandOp(store, 2));
    if (!sources[flat].cbvDecl)
      return false;
  }

  if (sources.empty() || sources.size() % componentCount)
    return false;
  uint32_t elements = sources.size() / componentCount;

  uint32_t reference = mask ? uint32_t(std::countr_zero(mask)) : 0u;
  if (reference * componentCount >= sources.size())
    return false;
  CbvElementSource r = sources[reference * componentCount];

  for (uint32_t i = 0; i < elements; i++) {
    if (mask && !(mask & (1u << (i % 32u))))
      continue;
    for (uint32_t k = 0; k < componentCount; k++) {
      const CbvElementSource& e = sources[i * componentCount + k];
      if (e.cbvDecl != r.cbvDecl || e.descriptorIndex != r.descriptorIndex || e.componentIndex != r.componentIndex + k
          || !isOffsetBy(SsaDef(r.elementIndex), SsaDef(e.elementIndex), i - reference))
        return false;
    }
  }

  // A read picks its component from the function's vector result by
  // number; a computed one keeps the array.
  util::small_vector<SsaDef, 256> loads;
  util::small_vector<SsaDef, 256> stores;
  for (SsaDef use : m_builder.getUses(decl)) {
    const Op& access = m_builder.getOp(use);
    if (access.getOpCode() == OpCode::ScratchLoad) {
      if (!hasFixedComponent(m_builder.getOperandOp(access, 1)))
        return false;
      loads.push_back(use);
    } else if (access.getOpCode() == OpCode::ScratchStore) {
      stores.push_back(use);
    }
  }

  if (!storesDominateLoads(stores, loads))
    return false;

  SsaDef function = buildCbvLoadFunction(decl, r, reference, mask);
  const Type& functionType = m_builder.getOp(function).getType();
  Type resultType = functionType.getStructMemberCount() ? Type(functionType.getBaseType(0)) : Type();
  Type resultScalar = functionType.getStructMemberCount() ? Type(functionType.getBaseType(0).getBaseType()) : Type();

  for (SsaDef load : loads) {
    Op loadOp = m_builder.getOp(load);
    const Op& index = m_builder.getOperandOp(loadOp, 1);

    SsaDef element = index.getDef();
    SsaDef component;
    const Type& indexType = index.getType();
    if (!indexType.isArrayType() && indexType.getStructMemberCount() == 1 && indexType.getBaseType(0).getVectorSize() >= 2) {
      element = m_builder.addBefore(load, Op::CompositeExtract(ScalarType::U32, index.getDef(), m_builder.makeConstantU32(0)));
      component = m_builder.addBefore(load, Op::CompositeExtract(ScalarType::U32, index.getDef(), m_builder.makeConstantU32(1)));
    }

    Op call = Op::FunctionCall(resultType, function);
    call.addOperand(SsaDef(r.elementIndex)).addOperand(element);
    if (needsDescriptorArgument(r)) {
      // The parameter is a u32; an untyped or signed index is read as one.
      SsaDef descriptorIndex(r.descriptorIndex);
      if (m_builder.getOp(descriptorIndex).getType() != Type(ScalarType::U32))
        descriptorIndex = m_builder.addBefore(load, Op::ConsumeAs(ScalarType::U32, descriptorIndex));
      call.addOperand(descriptorIndex);
    }

    Op value = std::move(call);
    if (component)
      value = Op::CompositeExtract(resultScalar, m_builder.addBefore(load, std::move(value)), component);

    if (value.getType() == loadOp.getType()) {
      m_builder.rewriteOp(load, std::move(value));
      continue;
    }

    SsaDef v = m_builder.addBefore(load, std::move(value));
    const Type& vType = m_builder.getOp(v).getType();
    if (vType.isScalarType()) {
      m_builder.rewriteOp(load, Op::ConsumeAs(loadOp.getType(), v));
      continue;
    }

    BasicType loadMember = loadOp.getType().getStructMemberCount() ? loadOp.getType().getBaseType(0) : BasicType();
    Op construct(OpCode::CompositeConstruct, loadOp.getType());
    for (uint32_t i = 0; i < loadMember.getVectorSize(); i++) {
      SsaDef x = m_builder.addBefore(load, Op::CompositeExtract(member.getBaseType(), v, m_builder.makeConstantU32(i)));
      construct.addOperand(m_builder.addBefore(load, Op::ConsumeAs(loadMember.getBaseType(), x)));
    }
    m_builder.rewriteOp(load, std::move(construct));
  }

  for (SsaDef store : stores)
    m_builder.remove(store);
  return true;
}

}
