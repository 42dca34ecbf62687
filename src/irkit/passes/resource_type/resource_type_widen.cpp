// Makes every vector buffer load start at the first component of a vector
// member: it loads the whole member and picks the components it needs, so
// the lowering only meets loads of whole rows and members.

#include "irkit/passes/resource_type/resource_type_pass.h"
#include "irkit/passes/resource_type/resource_type_helpers.h"

namespace irkit::ir {

using namespace resource_type;

void ResourceTypePass::widenBufferLoads() {
  for (const Op& declaration : m_builder.getDeclarations()) {
    bool buffer = declaration.getOpCode() == OpCode::DclCbv
      || ((declaration.getOpCode() == OpCode::DclSrv || declaration.getOpCode() == OpCode::DclUav)
          && isStructuredOrRawBuffer(declaration));
    if (!buffer)
      continue;
    Type type = declaration.getType();
    util::small_vector<SsaDef, 256> users;
    m_builder.getUses(declaration.getDef(), users);
    for (SsaDef user : users) {
      if (m_builder.getOp(user).getOpCode() == OpCode::DescriptorLoad)
        widenDescriptorBufferLoads(type, user);
    }
  }
}

void ResourceTypePass::widenDescriptorBufferLoads(const Type& bufferType, SsaDef descriptor) {
  // The users are gathered before the loop because widening adds and rewrites ops while it runs.
  util::small_vector<SsaDef, 256> users;
  m_builder.getUses(descriptor, users);
  for (SsaDef user : users) {
    if (m_builder.getOp(user).getOpCode() == OpCode::BufferLoad)
      widenVectorBufferLoad(bufferType, user);
  }
}

// The address holds one index per outer buffer dimension, then the indices that lead to a member,
// then the component. Each early return comes before the first new op, so a load that can't be
// widened stays exactly as it was.
void ResourceTypePass::widenVectorBufferLoad(const Type& bufferType, SsaDef load) {
  Op old = m_builder.getOp(load);
  bool sparse = isSparseFeedbackAccess(old);
  Type value = sparse ? old.getType().getSubType(1) : old.getType();
  // Scalars need no widening; struct and array values have no components
  // to pick.
  if (!value.isVectorType())
    return;

  SsaDef address = old.getOperandDef(1);
  const Type& addressType = m_builder.getOp(address).getType();
  if (!addressType.getStructMemberCount() || addressType.getBaseType(0).isVoid())
    return;
  uint32_t n = addressType.getBaseType(0).getVectorSize();
  uint32_t dims = bufferType.getDimensionCount();
  if (n <= dims)
    return;

  Type element = stripOuterDimensions(bufferType, dims);
  // An array or a struct of several members needs at least two indices past the outer dimensions,
  // one for the member and one for the component. With fewer, the last index names a member and
  // there is no component to move.
  if ((element.isArrayType() || element.getStructMemberCount() > 1u) && n < dims + 2u)
    return;
  if (element.getStructMemberCount() <= 1u
      && (!element.getStructMemberCount() || !element.getBaseType(0).isVector()))
    return;
  // Only a member and a component known here can be widened: a run-time
  // index could name any member, or any start inside the member.
  for (uint32_t i = dims; i + 1u < n; i++) {
    std::optional<uint32_t> index = getConstantAddressComponent(address, i);
    if (!index)
      return;
    element = element.getSubType(*index);
  }
  if (!element.isVectorType())
    return;
  uint32_t width = element.getBaseType(0).getVectorSize();

  uint32_t last = n - 1u;
  std::optional<uint32_t> first = getConstantAddressComponent(address, last);
  ScalarType scalar = value.getBaseType(0).getBaseType();
  uint32_t count = value.getBaseType(0).getVectorSize();
  // A load reaching past its member would name components the widened
  // load lacks.
  if (!first || *first + count > width)
    return;

  // The address pieces go in ahead of the load, since the widened load that uses them is placed
  // there too.
  m_builder.setCursor(m_builder.getPrevDef(load));
  SsaDef rowAddress;
  // The row address is the old one without its component. When the component was the only index,
  // rowAddress stays null and the widened load addresses the buffer as a whole.
  if (last == 1u) {
    rowAddress = extractAddressComponent(address, 0);
  } else if (last > 1u) {
    Op construct(OpCode::CompositeConstruct, Type(BasicType(ScalarType::U32, last)));
    for (uint32_t i = 0; i < last; i++)
      construct.addOperand(extractAddressComponent(address, i));
    rowAddress = m_builder.add(std::move(construct));
  }

  Type rowType(BasicType(scalar, width));
  Op wide = old;
  wide.setOperand(1, rowAddress);
  uint32_t alignment = old.getFirstLiteralOperandIndex();
  // The literal is reset to the size of one component, because the access now starts at the member
  // and no longer at the old component.
  if (alignment < wide.getOperandCount())
    wide.setOperand(alignment, uint64_t(scalarByteSize(scalar)));
  if (sparse) {
    Type feedback(ScalarType::U32);
    feedback.addStructMember(BasicType(scalar, width));
    wide.setType(std::move(feedback));
  } else {
    wide.setType(rowType);
  }
  SsaDef row = m_builder.addBefore(load, std::move(wide));

  Op construct(OpCode::CompositeConstruct, value);
  // Picks the components the old load returned: a two-component load starting at 1 in a
  // four-component member extracts 1 and 2.
  for (uint32_t j = *first; j < *first + count; j++) {
    SsaDef index;
    if (sparse) {
      // The sparse result is a struct of feedback code and data, so the index is a pair: member 1,
      // then component j.
      Op pair(OpCode::Constant, Type(BasicType(ScalarType::U32, 2)));
      pair.addOperand(uint64_t(1)).addOperand(uint64_t(j));
      index = m_builder.add(std::move(pair));
    } else {
      index = m_builder.makeConstantU32(j);
    }
    construct.addOperand(m_builder.addBefore(load, Op::CompositeExtract(Type(scalar), row, index)));
  }

  if (!sparse) {
    m_builder.rewriteOp(load, std::move(construct));
    return;
  }
  SsaDef code = m_builder.addBefore(load,
    Op::CompositeExtract(Type(ScalarType::U32), row, m_builder.makeConstantU32(0)));
  SsaDef data = m_builder.addBefore(load, std::move(construct));
  // The load's own def takes over the rebuilt struct with the old type, so existing extracts of
  // code and data still fit.
  m_builder.rewriteOp(load, Op::CompositeConstruct(old.getType(), code, data));
}

}
