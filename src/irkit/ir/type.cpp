/*
 * Answers shape queries on a Type and computes its scalar memory layout. Dimensions are stored
 * innermost first, so the last used entry of m_sizes is the outermost one, and the index and
 * offset queries peel that one off through getSubType() and ask the element type. Below the
 * arrays, the answer depends on whether there are no members, one or several. Only the first
 * m_dimensionCount sizes count, and hash() and operator== must agree on this.
 */
#include "irkit/ir/type.h"

#include <algorithm>
#include <stdexcept>

namespace irkit::ir {

namespace {

constexpr uint32_t alignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1u) & ~(alignment - 1u);
}

}

Type::Type(ScalarType type) {
  if (type != ScalarType::Void)
    m_members.push_back(BasicType(type));
}

Type::Type(BasicType type) {
  if (!type.isVoid())
    m_members.push_back(type);
}

Type::Type(Type&& other) noexcept
: m_dimensionCount(other.m_dimensionCount),
  m_sizes(other.m_sizes),
  m_members(std::move(other.m_members)) {
  other.m_dimensionCount = 0;
  other.m_sizes = { };
}

Type& Type::operator=(Type&& other) noexcept {
  if (this != &other) {
    m_dimensionCount = other.m_dimensionCount;
    m_sizes = other.m_sizes;
    m_members = std::move(other.m_members);
    other.m_dimensionCount = 0;
    other.m_sizes = { };
  }
  return *this;
}

Type& Type::addStructMember(BasicType type) {
  m_members.push_back(type);
  return *this;
}

Type& Type::addArrayDimension(uint32_t size) {
  // Truncating to 16 bits would turn 65536 into 0, which means runtime-sized.
  if (size > MaxArraySize)
    throw std::out_of_range("Type::addArrayDimension: array size above 65535");

  // at() throws for a fourth dimension before the count changes, leaving the Type as it was. On an
  // f32, adding 4 and then 3 gives three arrays of four.
  m_sizes.at(m_dimensionCount) = uint16_t(size);
  m_dimensionCount++;
  return *this;
}

Type Type::getSubType(uint32_t index) const {
  if (m_dimensionCount) {
    Type result = *this;
    // Lowering the count is enough; the old size stays in m_sizes past the count and is
    // overwritten by the next addArrayDimension().
    result.m_dimensionCount--;
    return result;
  }

  if (m_members.size() == 1) {
    if (m_members[0].isVector())
      return Type(m_members[0].getBaseType());
    return Type();
  }

  if (m_members.size() >= 2 && index < m_members.size())
    return Type(m_members[index]);

  return Type();
}

uint32_t Type::computeMemberComponentCount() const {
  uint32_t count = 0;
  for (BasicType member : m_members)
    count += member.getVectorSize();
  return count;
}

uint32_t Type::computeTopLevelMemberCount() const {
  if (m_dimensionCount)
    return m_sizes[m_dimensionCount - 1];
  if (m_members.size() >= 2)
    return m_members.size();
  if (m_members.size() == 1)
    return m_members[0].getVectorSize();
  return 0;
}

uint32_t Type::computeFlattenedScalarCount() const {
  uint32_t count = computeMemberComponentCount();
  for (uint32_t i = 0; i < m_dimensionCount; i++)
    count *= m_sizes[i];
  return count;
}

uint32_t Type::computeFlattenedScalarIndex(uint32_t member) const {
  if (m_dimensionCount)
    return member * getSubType(0).computeFlattenedScalarCount();

  if (m_members.size() >= 2) {
    // Clamping makes an index past the last member give the total component count.
    uint32_t end = std::min(member, m_members.size());
    uint32_t index = 0;
    for (uint32_t i = 0; i < end; i++)
      index += m_members[i].getVectorSize();
    return index;
  }

  if (m_members.size() == 1 && m_members[0].isVector())
    return member;

  return 0;
}

ScalarType Type::resolveFlattenedScalarType(uint32_t index) const {
  uint32_t total = computeMemberComponentCount();
  if (!total)
    return ScalarType::Void;

  // Array elements repeat the same members, so the index wraps: for {f32x3,u32} index 7 becomes 3,
  // and the running sums 3 and 4 pick u32.
  uint32_t k = index % total;
  uint32_t running = 0;
  for (BasicType member : m_members) {
    running += member.getVectorSize();
    if (running > k)
      return member.getBaseType();
  }
  return ScalarType::Void;
}

// Lays out the first memberCount members; members without a byte size (bool,
// the minimum-precision kinds) take no room and leave the offset alone.
uint32_t Type::computeMemberBytes(uint32_t memberCount, uint32_t& alignment) const {
  uint32_t offset = 0;
  alignment = 0;
  for (uint32_t i = 0; i < memberCount; i++) {
    uint32_t size = scalarByteSize(m_members[i].getBaseType());
    if (!size)
      continue;
    // A vector aligns to its scalar, not to its full width: {f16x3,f32} puts the f32 at 8, after 6
    // bytes, and ends at 12.
    offset = alignUp(offset, size) + size * m_members[i].getVectorSize();
    alignment = std::max(alignment, size);
  }
  return offset;
}

uint32_t Type::byteAlignment() const {
  uint32_t alignment = 0;
  for (BasicType member : m_members)
    alignment = std::max(alignment, scalarByteSize(member.getBaseType()));
  return alignment;
}

uint32_t Type::byteSize() const {
  uint32_t alignment = 0;
  uint32_t offset = computeMemberBytes(m_members.size(), alignment);
  // Tail padding keeps array elements aligned: {f64,f32} ends at 12 but takes 16.
  uint32_t size = alignment ? alignUp(offset, alignment) : 0;

  for (uint32_t i = 0; i < m_dimensionCount; i++) {
    // A runtime-sized outermost dimension leaves the size of one of its elements; one further in
    // makes the element size unknown, and the result is 0.
    if (m_sizes[i])
      size *= m_sizes[i];
    else if (i + 1 < m_dimensionCount)
      return 0;
  }
  return size;
}

uint32_t Type::byteOffset(uint32_t member) const {
  if (m_dimensionCount)
    return member * getSubType(0).byteSize();

  if (m_members.empty())
    return 0;

  if (m_members.size() == 1) {
    if (m_members[0].isVector())
      return member * scalarByteSize(m_members[0].getBaseType());
    return 0;
  }

  if (member >= m_members.size())
    return 0;

  uint32_t alignment = 0;
  // This is where the preceding members end; the member's own alignment comes on top, so in
  // {f32,f64} member 1 moves from 4 to 8.
  uint32_t offset = computeMemberBytes(member, alignment);
  uint32_t size = scalarByteSize(m_members[member].getBaseType());
  return size ? alignUp(offset, size) : offset;
}

uint32_t Type::hash() const {
  uint32_t h = m_dimensionCount;
  h = hashCombine(h, m_members.size());
  for (uint32_t i = 0; i < m_dimensionCount; i++)
    h = hashCombine(h, m_sizes[i]);
  // BasicType::hash() leaves out bit 7 just as its comparison does, so equal Types hash alike.
  for (BasicType member : m_members)
    h = hashCombine(h, member.hash());
  return h;
}

bool Type::operator==(const Type& other) const {
  if (m_dimensionCount != other.m_dimensionCount)
    return false;
  for (uint32_t i = 0; i < m_dimensionCount; i++) {
    if (m_sizes[i] != other.m_sizes[i])
      return false;
  }
  return m_members == other.m_members;
}

}
