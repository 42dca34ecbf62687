// Finds every access of a candidate declaration, works out the type the
// access really wants (looking through the ConsumeAs, extracts and
// constructs around typed accesses of untyped memory) and enters it at the
// dword that a constant address reaches.

#include "irkit/passes/resource_type/resource_type_pass.h"
#include "irkit/passes/resource_type/resource_type_helpers.h"

#include <algorithm>

namespace irkit::ir {

using namespace resource_type;

namespace {

// Fills the dword records that the layout steps work from and looks them up again during the
// rewrite. gatherAccesses walks the users of a declaration, a helper for loads, stores or atomics
// derives the access type, and recordAccess merges it into the dword that computeDwordIndex finds.
// getDwordInfo repeats the same index computation later, so it must be given the address in its
// declared form. Accesses that resolve to no dword are kept as a flag and one merged type for the
// whole resource.
BasicType memberOf(const Type& type, uint32_t member) {
  return member < type.getStructMemberCount() ? type.getBaseType(member) : BasicType();
}

bool isAtomicAccess(OpCode opCode) {
  return opCode == OpCode::LdsAtomic || opCode == OpCode::BufferAtomic;
}

}

void ResourceTypePass::gatherAccesses(const Op& op, ResourceInfo& info) {
  for (SsaDef use : m_builder.getUses(op.getDef())) {
    const Op& access = m_builder.getOp(use);
    switch (access.getOpCode()) {
      case OpCode::LdsAtomic:
      case OpCode::BufferAtomic:
        recordAccess(access, info, getAtomicAccessType(access));
        break;
      case OpCode::ScratchLoad:
      case OpCode::LdsLoad:
      case OpCode::BufferLoad:
      case OpCode::ConstantLoad:
        recordAccess(access, info, getLoadAccessType(access));
        break;
      case OpCode::ScratchStore:
      case OpCode::LdsStore:
      case OpCode::BufferStore:
        recordAccess(access, info, getStoreAccessType(access));
        break;
      // Buffers are accessed through a descriptor, so its users are recorded against the same
      // resource.
      case OpCode::DescriptorLoad:
        gatherAccesses(access, info);
        break;
      default:
        break;
    }
  }
}

// Merges what the users make of the loaded value. When no user gives a type, the load's own type
// is returned.
BasicType ResourceTypePass::getLoadAccessType(const Op& load) const {
  // With sparse feedback the result is a pair whose member 1 holds the loaded value, so that
  // member is the type to look at.
  bool sparse = isSparseFeedbackAccess(load);
  BasicType own = memberOf(load.getType(), sparse ? 1u : 0u);
  BasicType accumulated;
  for (SsaDef use : m_builder.getUses(load.getDef())) {
    const Op& user = m_builder.getOp(use);
    if (user.getOpCode() == OpCode::ConsumeAs) {
      accumulated = unifyAccessType(accumulated, sparse ? own : getLeadingMember(user.getType()));
    } else if (user.getOpCode() == OpCode::CompositeExtract) {
      // An extract of the feedback member says nothing about the memory's type.
      if (sparse) {
        const Op& index = m_builder.getOperandOp(user, 1);
        if (index.getOpCode() != OpCode::Constant || index.getOperand(0).getValue() != 1u)
          continue;
      }
      BasicType extracted = getLoadAccessType(user);
      ScalarType scalar = unifyAccessType(accumulated, extracted).getBaseType();
      // The extract's scalar type is widened to the load's own size: if one component of a
      // four-component load is consumed as f32, the access counts as f32 with 4 components.
      accumulated = BasicType(scalar, std::max(1u, own.getVectorSize()));
    } else {
      accumulated = unifyAccessType(accumulated, own);
    }
  }
  return accumulated.isVoid() ? own : accumulated;
}

// Looks behind a ConsumeAs for the type the value had before conversion. For a construct the first
// component speaks for the whole vector, and the width stays that of the stored value.
BasicType ResourceTypePass::getStoreAccessType(const Op& store) const {
  const Op& value = m_builder.getOperandOp(store, 2);
  const Op& inner = value.getOpCode() == OpCode::CompositeConstruct ? m_builder.getOperandOp(value, 0) : value;
  BasicType stored = getLeadingMember(value.getType());
  if (inner.getOpCode() == OpCode::ConsumeAs) {
    ScalarType scalar = getLeadingMember(m_builder.getOperandOp(inner, 0).getType()).getBaseType();
    return BasicType(scalar, std::max(1u, stored.getVectorSize()));
  }
  return stored;
}

BasicType ResourceTypePass::getAtomicAccessType(const Op& atomic) const {
  // An atomic that returns nothing has a void type, so its value operand gives the type instead.
  if (!atomic.getType().isVoidType() || atomic.getType().isArrayType())
    return getLeadingMember(atomic.getType());
  return getLeadingMember(m_builder.getOperandOp(atomic, 2).getType());
}

// An empty result means that the component is not known at this point, which callers treat as a
// dynamic index.
std::optional<uint32_t> ResourceTypePass::getConstantAddressComponent(SsaDef address, uint32_t component) const {
  const Op& op = m_builder.getOp(address);
  if (component >= op.getOperandCount())
    return std::nullopt;
  if (op.getOpCode() == OpCode::Constant)
    return uint32_t(op.getOperand(component).getValue());
  if (op.getOpCode() == OpCode::CompositeConstruct) {
    const Op& part = m_builder.getOperandOp(op, component);
    if (part.getOpCode() == OpCode::Constant)
      return uint32_t(part.getOperand(0).getValue());
  }
  return std::nullopt;
}

// Walks down the type one address component at a time and adds up byte offsets. For an array of
// vec4, indices 2 and 1 give 32 + 4 = 36 bytes, which is dword 9. An address that stops early
// yields the first dword of what it names.
std::optional<uint32_t> ResourceTypePass::computeDwordIndex(Type elementType, SsaDef address,
    uint32_t firstComponent) const {
  BasicType addressType = getLeadingMember(m_builder.getOp(address).getType());
  uint32_t offset = 0;
  // Outer indices are skipped and may be dynamic, because all outer elements share one layout.
  for (uint32_t k = firstComponent; k < addressType.getVectorSize(); k++) {
    std::optional<uint32_t> index = getConstantAddressComponent(address, k);
    if (!index)
      return std::nullopt;
    offset += elementType.byteOffset(*index);
    elementType = elementType.getSubType(*index);
  }
  return offset / 4u;
}

void ResourceTypePass::recordAccess(const Op& access, ResourceInfo& info, BasicType type) {
  bool atomic = isAtomicAccess(access.getOpCode());
  ScalarType scalar = type.getBaseType();
  if (atomic) {
    info.hasAtomic = true;
    // Set for constant addresses too, since getUnifiedScalarType returns dynamicType alone once
    // there is an atomic.
    info.dynamicType = scalar;
  }

  std::optional<uint32_t> index = computeDwordIndex(info.getDeclaredElementType(), access.getOperandDef(1),
    info.declaredOuterDims);
  // A constant index beyond the element has no record to update, so it is handled like a dynamic
  // one.
  if (!index || *index >= info.dwords.size()) {
    info.hasDynamicAccess = true;
    if (!info.hasAtomic)
      info.dynamicType = unifyScalarType(info.dynamicType, scalar);
    return;
  }

  DwordInfo& dword = info.dwords[*index];
  // The order of these cases matters: an atomic overwrites whatever was recorded before, and later
  // plain accesses cannot change it.
  if (atomic) {
    dword.scalarType = scalar;
    dword.isAtomic = 1;
  } else if (dword.isAtomic) {
    // The atomic's type wins.
  } else if (dword.scalarType != ScalarType::Void) {
    dword.scalarType = unifyScalarType(dword.scalarType, scalar);
  } else if (type == BasicType(ScalarType::Unknown)) {
    // Only that the dword is read or written: a later typed access decides.
  } else if (!dword.vectorSize) {
    dword.scalarType = scalar;
  } else {
    // A size without a type means that an access of unknown type came first; the type that follows
    // is entered in its 32-bit form.
    dword.scalarType = get32BitScalarType(scalar);
  }
  // The widest access wins. This also runs for unknown scalars, and the size of 1 it leaves is
  // what lets unifyVectorRanges keep the dword.
  dword.vectorSize = uint8_t(std::max<uint32_t>(dword.vectorSize, type.getVectorSize()));
}

ResourceTypePass::DwordInfo ResourceTypePass::getDwordInfo(const ResourceInfo& info, SsaDef address) const {
  std::optional<uint32_t> index = computeDwordIndex(info.getDeclaredElementType(), address, info.declaredOuterDims);
  // A dynamic or out-of-range address falls back to dword 0, and an element without dwords gives a
  // default record.
  uint32_t entry = index && *index < info.dwords.size() ? *index : 0u;
  return entry < info.dwords.size() ? info.dwords[entry] : DwordInfo { };
}

ScalarType ResourceTypePass::getScalarTypeAt(const ResourceInfo& info, SsaDef address) const {
  // Here the memory layouts use one scalar type throughout, so the first member answers for any
  // address.
  if (info.hasDynamicAccess || info.isFlattened)
    return getLeadingMember(info.inferredType).getBaseType();
  return getDwordInfo(info, address).scalarType;
}

// Tells whether the outermost dimensions of size 1 can go. One access with a nonzero or
// non-constant index there is enough to keep them.
bool ResourceTypePass::hasOnlyZeroOuterIndices(const Op& declaration) const {
  const Type& type = declaration.getType();
  uint32_t dimensions = type.getDimensionCount();
  uint32_t units = 0;
  // The outermost dimension is stored last, hence the count from the end, while in an address it
  // comes first.
  while (units < dimensions && type.getArraySize(dimensions - 1u - units) == 1u)
    units++;
  if (!units)
    return false;

  for (SsaDef use : m_builder.getUses(declaration.getDef())) {
    const Op& access = m_builder.getOp(use);
    switch (access.getOpCode()) {
      case OpCode::ScratchLoad:
      case OpCode::ScratchStore:
      case OpCode::LdsLoad:
      case OpCode::LdsStore:
      case OpCode::ConstantLoad:
      case OpCode::LdsAtomic:
        break;
      default:
        continue;
    }
    const Op& address = m_builder.getOperandOp(access, 1);
    if (address.getOpCode() == OpCode::Constant) {
      for (uint32_t i = 0; i < units && i < address.getOperandCount(); i++) {
        if (address.getOperand(i).getValue())
          return false;
      }
    } else if (address.getOpCode() == OpCode::CompositeConstruct) {
      for (uint32_t i = 0; i < units; i++) {
        const Op& part = m_builder.getOperandOp(address, i);
        if (part.getOpCode() != OpCode::Constant || (part.getOperandCount() && part.getOperand(0).getValue()))
          return false;
      }
    } else {
      // Any other address is computed at run time, and its leading index cannot be shown to be
      // zero.
      return false;
    }
  }
  return true;
}

}
